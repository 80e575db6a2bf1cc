#!/usr/bin/python3
"""Finds an item of a popup menu on screen through the accessibility bus.

    menu_item.py PID NAME SECONDS COMMAND...

Runs COMMAND (the click that opens the menu), waits up to SECONDS for a popup
menu of the program with process id PID to show, and prints the centre of its
item called NAME (or any of the names NAME lists, separated by "|", such as
the same item in two languages) in screen coordinates, whether that item is
enabled, and the names of all items:
    X Y enabled|disabled<TAB>item one|item two|...
Exit 1 when no such menu shows in time, or the menu has no such item (it is
then left open).

A program's popup menus are not among its windows on the accessibility bus;
they are announced when they show, as they are to a screen reader. The
end-to-end test of the parental lock clicks where this says, so the click lands
on the very item the program shows, whatever its style, font or language.
"""
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

MENU_ROLES = (Atspi.Role.POPUP_MENU, Atspi.Role.MENU)


def menu_items(menu):
    items = []
    for index in range(menu.get_child_count()):
        child = menu.get_child_at_index(index)
        if child is not None and child.get_role() in (Atspi.Role.MENU_ITEM, Atspi.Role.CHECK_MENU_ITEM):
            items.append(child)
    return items


def main():
    if len(sys.argv) < 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    pid = int(sys.argv[1])
    names = sys.argv[2].split("|")
    limit_ms = int(float(sys.argv[3]) * 1000)
    command = sys.argv[4:]
    outcome = {"code": 1, "why": f"no popup menu of process {pid} showed"}

    def on_showing(event):
        menu = event.source
        try:
            if event.detail1 != 1 or menu.get_role() not in MENU_ROLES or menu.get_process_id() != pid:
                return
            items = menu_items(menu)
            shown = "|".join(item.get_name() for item in items)
            for item in items:
                if item.get_name() not in names:
                    continue
                box = item.get_extents(Atspi.CoordType.SCREEN)
                enabled = item.get_state_set().contains(Atspi.StateType.ENABLED)
                print(box.x + box.width // 2, box.y + box.height // 2,
                      "enabled" if enabled else "disabled", end="\t")
                print(shown, flush=True)
                outcome["code"] = 0
                Atspi.event_quit()
                return
            outcome["why"] = f"the menu that showed has no item {sys.argv[2]!r}: {shown}"
        except GLib.Error as error:
            outcome["why"] = f"the menu could not be read: {error.message}"
        Atspi.event_quit()

    listener = Atspi.EventListener.new(on_showing)
    listener.register("object:state-changed:showing")

    def open_menu():
        subprocess.run(command, check=False)
        return False

    def give_up():
        Atspi.event_quit()
        return False

    GLib.idle_add(open_menu)
    GLib.timeout_add(limit_ms, give_up)
    Atspi.event_main()
    if outcome["code"] != 0:
        print(outcome["why"], file=sys.stderr)
    return outcome["code"]


if __name__ == "__main__":
    sys.exit(main())
