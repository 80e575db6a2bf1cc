#!/usr/bin/env bash
# End-to-end check of the parental lock: a protected child account tries to get
# rid of its URL blocker, and cannot.
#   run_lock_e2e.sh [--wayland] FENRAW32 KELDA_GUARD KELDA_LOCK
# Needs root. Everything happens inside new mount, network and process
# namespaces, so the machine's own files, policy, journal and network are never
# touched and every process started here ends with the namespace:
#   - the programs are copied into a root-owned folder, as a package installs
#     them (with the marker that keeps each user's files in their own folders,
#     and a shipped blacklist);
#   - an empty folder is mounted over the policy folder /etc/kelda;
#   - copies of /etc/passwd, /etc/group and /etc/shadow with one more account,
#     the child "keldachild", are mounted over the real ones;
#   - a journald of its own writes to empty folders mounted over the journal's;
#     /run/systemd is one of them, so logind and systemd are out of sight;
#   - the only network is loopback, with a local page server.
# The child has an X session of its own: an X server with a cookie in the
# child's home, the child's session bus and accessibility bus, a tray (trayer)
# and a long-running session process, every one running as the child. The
# guard runs as root and must find that session among the processes.
# The cases, each printed with what was expected, what was seen and the time:
#   1 protecting the account: the guard starts a blocker within 3 s;
#   2 tray Exit clicked: the same blocker still runs;
#   3 tray Stop clicked: the blocker still ends a browser on a system-blacklisted page;
#   4 the child kills the blocker: a new one within 3 s, both events in the journal;
#   5 an autostart entry hiding the blocker: it is still started after a kill;
#   6 the child switches detection off in its own files and empties its own
#     blacklist: the restarted blocker still ends the page, recorded under the child's _UID;
#   7 the child's own copy with weakening switches: they are ignored, the page is
#     still ended, and the copy, told it is not the guard's, ends by itself;
#   8 the child writes into the policy folder or runs kelda-lock: refused;
#   9 the account released: a killed blocker stays away, Exit ends one as always.
# After case 1 the bypass table (bypass_rows.sh) has the child try, one row at a
# time, to keep a browser on a system-blacklisted page open: its accessibility
# bus killed or switched off, browsers that hide their address or their name,
# the blocker's lock, list and environment turned against it, copies of its
# own, its memory, forged record entries, an IDN host.
# With --wayland the child's session is a headless Weston (with Xwayland) and
# the browsers are native Wayland clients; only case 1 and the bypass table
# run, as the tray cases need an X tray.
# Menu items are found through the accessibility bus (menu_item.py) and clicked
# with xdotool, so a click lands on the very item the program shows; case 9
# shows that the same click ends a blocker that is not locked.
# Exit 77 (skipped) when a prerequisite is missing.
# By hand: KELDA_LOCK_E2E_SHOTS names a folder for screenshots of the locked
# tray menu (of the guard's blocker, and of the child's own copy);
# KELDA_LOCK_E2E_ARGS holds more arguments for the child's own copy, such as
# /lnf=/path/deutsch.fnd for its menu in German; KELDA_LOCK_E2E_ROWS names the
# rows of the bypass table to run (all when unset, such as "5 6 7").
set -uo pipefail

wayland=
if [ "${1:-}" = --wayland ]; then
    wayland=1
    shift
fi
program=${1:?fenraw32 program}
guard=${2:?kelda-guard program}
lockcmd=${3:?kelda-lock program}
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

journald=
for candidate in /lib/systemd/systemd-journald /usr/lib/systemd/systemd-journald; do
    [ -x "$candidate" ] && { journald=$candidate; break; }
done
# The accessibility bindings of the system's own Python.
atspi_python=/usr/bin/python3

if [ "${KELDA_LOCK_E2E_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || skip "needs root: it makes an account, a policy and a journal of its own in private namespaces"
    tools=(unshare setpriv ip findmnt xauth dbus-daemon dbus-send python3 chromium firefox-esr journalctl
        flock mkfifo systemd-cat logger)
    if [ -n "$wayland" ]; then
        tools+=(weston Xwayland)
    else
        tools+=(Xvfb trayer xdotool)
    fi
    for tool in "${tools[@]}"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    [ -n "$journald" ] || skip "systemd-journald is not installed"
    "$atspi_python" -c 'import gi; gi.require_version("Atspi", "2.0"); from gi.repository import Atspi' 2>/dev/null ||
        skip "Python's accessibility bindings (python3-gi, gir1.2-atspi-2.0) are not installed"
    if [ -n "$wayland" ] && ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
        skip "Qt's Wayland platform plugin is not installed"
    fi
    if [ -n "${KELDA_LOCK_E2E_SHOTS:-}" ]; then
        command -v import >/dev/null || skip "import (ImageMagick) is not installed, and screenshots were asked for"
    fi
    for file in "$program" "$guard" "$lockcmd"; do
        [ -x "$file" ] || skip "no program at $file"
    done
    unshare --mount --net --pid --fork --mount-proc true 2>/dev/null || skip "cannot create namespaces here"
    KELDA_LOCK_E2E_INSIDE=1 exec unshare --mount --propagation private --net --pid --fork --mount-proc --kill-child \
        "$0" ${wayland:+--wayland} "$@"
fi

# ---- inside the namespaces: this shell is process 1 ----------------------
ip link set lo up || fail "cannot bring up loopback"
if ip -o addr show | grep -v ' lo ' | grep -q inet; then
    fail "the namespace has a network other than loopback"
fi

# Mounts made here and folders made for them, undone in reverse at the end:
# the mounts would go with the namespace anyway, the folders would not.
mounted=()
made=()
table=()
work=$(mktemp -d /tmp/kelda_lock_e2e.XXXXXX)
guard_pid=
record_shown=
# Prints the journal's kelda-lock entries, with the journal's own _UID and _PID.
show_record() {
    record_shown=1
    echo "The record (journalctl -t kelda-lock), with the journal's own _UID and _PID:"
    journalctl -q --no-pager -t kelda-lock -o json | python3 -c '
import datetime, json, sys
for line in sys.stdin:
    entry = json.loads(line)
    field = lambda name: entry.get(name, "-")
    time = datetime.datetime.fromtimestamp(int(entry["__REALTIME_TIMESTAMP"]) / 1e6).strftime("%H:%M:%S.%f")[:-3]
    print("  %s %-19s _UID %-5s _PID %-5s %s" % (time, field("KELDA_EVENT"), field("_UID"), field("_PID"), field("MESSAGE")))
'
}
cleanup() {
    local status=$? i
    # A failure shows what the guard said and recorded up to then.
    if [ "$status" -ne 0 ] && [ -n "$guard_pid" ] && [ -z "$record_shown" ]; then
        echo
        echo "The guard ($(kill -0 "$guard_pid" 2>/dev/null && echo running || echo ended)), last lines of its standard error:"
        tail -n 20 "$work/guard.err"
        echo
        show_record
    fi
    if [ ${#table[@]} -gt 2 ]; then
        echo
        printf '%s\n' "${table[@]}"
    fi
    kill -KILL -1 2>/dev/null
    # Xwayland's lock file is the one thing written to the machine's /tmp.
    [ -n "${xwayland_lock:-}" ] && rm -f "$xwayland_lock"
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[i]}" 2>/dev/null
    done
    for ((i = ${#made[@]} - 1; i >= 0; i--)); do
        rmdir "${made[i]}" 2>/dev/null
    done
    rmdir "$work" 2>/dev/null
}
trap cleanup EXIT

# Mounts an empty file system of mode $2 on the folder $1 for this namespace
# only; a missing folder is made first, and removed at the end.
private_folder() {
    local path=$1 mode=$2 dir missing=()
    dir=$path
    while [ ! -e "$dir" ]; do
        missing=("$dir" "${missing[@]}")
        dir=$(dirname "$dir")
    done
    [ -d "$dir" ] || fail "$dir is not a folder"
    for dir in "${missing[@]}"; do
        mkdir "$dir" || fail "cannot make $dir"
        made+=("$dir")
    done
    mount -t tmpfs -o "mode=$mode" kelda-lock-e2e "$path" || fail "cannot mount a private folder on $path"
    mounted+=("$path")
}
# Shows the file $2 in place of the file $1, for this namespace only.
private_file() {
    mount --bind "$2" "$1" || fail "cannot put a copy in place of $1"
    mounted+=("$1")
}
# Nothing is written to a system path unless it is one of this namespace's own mounts.
is_private() { [ -n "$(findmnt -rn -o TARGET --mountpoint "$1")" ]; }

private_folder "$work" 0755

# wait_for, wait_for_fast and the timing helpers, shared with the other end-to-end tests.
. "$here/../../../fenraw32/tests/e2e/e2e_wait.sh"

# The case table: case, expected, seen, time; each row printed now and again at
# the end. After a bad case the later cases still run when they can, and the
# test fails at the end; a case that leaves nothing to go on with is followed by fail.
table_begin 26 48 62 150

# ---- the programs, installed as a package installs them --------------------
bin=$work/bin
mkdir "$bin" || fail "cannot make $bin"
cp "$program" "$bin/fenraw32" && cp "$guard" "$bin/kelda-guard" && cp "$lockcmd" "$bin/kelda-lock" ||
    fail "cannot copy the programs"
for file in deutsch.fnd fenraw32.html; do
    [ -f "$(dirname "$program")/$file" ] && cp "$(dirname "$program")/$file" "$bin/"
done
# The marker keeps every user's settings and blacklist in their own folders; the
# shipped list holds nothing this test opens.
: >"$bin/user-files"
printf 'shipped-list.example/\r\n' >"$bin/blacklst.txt"
if ldd "$bin/fenraw32" | grep -q 'not found'; then
    fail "the copied program misses libraries: $(ldd "$bin/fenraw32" | grep 'not found')"
fi

# ---- the child account -------------------------------------------------------
child=keldachild
getent passwd "$child" >/dev/null && fail "an account called $child exists already"
child_uid=4711
while getent passwd "$child_uid" >/dev/null || getent group "$child_uid" >/dev/null; do
    child_uid=$((child_uid + 1))
done
mkdir -p "$work/etc" "$work/home"
child_home=$work/home/$child
# The runtime folder where a session's is, the only one the guard trusts: the
# folders of /run/user are this namespace's own.
child_runtime=/run/user/$child_uid
cp -p /etc/passwd /etc/group "$work/etc/" || fail "cannot copy the account files"
printf '%s:x:%d:%d:Kelda lock test child:%s:/bin/sh\n' "$child" "$child_uid" "$child_uid" "$child_home" \
    >>"$work/etc/passwd"
printf '%s:x:%d:\n' "$child" "$child_uid" >>"$work/etc/group"
private_file /etc/passwd "$work/etc/passwd"
private_file /etc/group "$work/etc/group"
if [ -f /etc/shadow ]; then
    cp -p /etc/shadow "$work/etc/" || fail "cannot copy /etc/shadow"
    printf '%s:!:19000:0:99999:7:::\n' "$child" >>"$work/etc/shadow"
    private_file /etc/shadow "$work/etc/shadow"
fi
private_folder /run/user 0755
install -d -o "$child_uid" -g "$child_uid" -m 0700 "$child_home" "$child_runtime" ||
    fail "cannot make the child's folders"
[ "$(id -u "$child")" = "$child_uid" ] || fail "the account $child is not known inside the namespace"
# An IDN host of the bypass table, served by the local page server: its
# punycode form is what a browser resolves.
idn_host=bücher.example
idn_ascii=$(python3 -c 'import sys; print(sys.argv[1].encode("idna").decode())' "$idn_host") ||
    fail "cannot write $idn_host in punycode"
cp -p /etc/hosts "$work/etc/hosts" 2>/dev/null || : >"$work/etc/hosts"
printf '127.0.0.1 %s\n' "$idn_ascii" >>"$work/etc/hosts"
private_file /etc/hosts "$work/etc/hosts"

# ---- the policy folder and the system journal ------------------------------
private_folder /etc/kelda 0755
# Checked now, before systemd's folders are hidden.
booted=
[ -d /run/systemd/system ] && booted=1
private_folder /run/systemd 0755
mkdir /run/systemd/journal || fail "cannot make the journal's socket folder"
private_folder /run/log/journal 2755
# The guard's run folder (its socket and the instance locks).
private_folder /run/kelda 0755
# journald keeps its files there, once the folder exists.
[ -d /var/log/journal ] && private_folder /var/log/journal 2755
for path in /etc/kelda /etc/passwd /etc/group /etc/hosts /run/user /run/systemd /run/log/journal /run/kelda; do
    is_private "$path" || fail "$path is not private to this test; nothing was changed"
done
"$journald" >"$work/journald.log" 2>&1 &
disown
wait_for 20 test -S /run/systemd/journal/socket || fail "journald did not start: $(cat "$work/journald.log")"

# Counts the record's entries of event $1 that match every FIELD=VALUE after it.
events() { journalctl -q --no-pager -t kelda-lock KELDA_EVENT="$1" "${@:2}" -o json 2>/dev/null | grep -c .; }
has_event() { [ "$(events "$@")" -gt 0 ]; }

# ---- the child's session ------------------------------------------------------
# A socket folder of this namespace's own (see fenraw32's end-to-end test): no
# display number can be taken, and no lock file is written.
private_folder /tmp/.X11-unix 1777
child_env=(HOME="$child_home" USER="$child" LOGNAME="$child" SHELL=/bin/sh PATH=/usr/local/bin:/usr/bin:/bin
    LANG=C.UTF-8 XAUTHORITY="$child_home/.Xauthority" XDG_RUNTIME_DIR="$child_runtime"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$child_runtime/bus")
# Runs a command as the child, in the child's session environment and nothing else.
as_child() { setpriv --reuid="$child_uid" --regid="$child_uid" --init-groups env -i "${child_env[@]}" "$@"; }
# Every process of the child starts in a folder it may enter.
cd "$work" || fail "cannot enter $work"
touch "$child_home/.Xauthority" && chown "$child_uid:$child_uid" "$child_home/.Xauthority" ||
    fail "cannot give the child an X authority file"
if [ -n "$wayland" ]; then
    # The child's compositor, with its socket in the child's runtime folder, and
    # an X server for X clients (Xwayland, started by Weston when one comes).
    wayland_display="wayland-kelda"
    as_child weston --backend=headless-backend.so --use-pixman --xwayland --idle-time=0 \
        --socket="$wayland_display" --width=1280 --height=1024 >"$work/display-server.log" 2>&1 &
    disown
    wait_for 20 test -S "$child_runtime/$wayland_display" || fail "Weston did not start: $(cat "$work/display-server.log")"
    x_number() { grep -o 'display :[0-9]*' "$work/display-server.log" | head -n1 | tr -dc 0-9; }
    wait_for 10 x_number >/dev/null || fail "Weston started no Xwayland: $(cat "$work/display-server.log")"
    display=:$(x_number)
    xwayland_lock=/tmp/.X$(x_number)-lock
    child_env+=(WAYLAND_DISPLAY="$wayland_display" DISPLAY="$display" XDG_SESSION_TYPE=wayland)
    session_display=WAYLAND_DISPLAY=$wayland_display
else
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    touch "$work/xserver.auth" "$work/root.Xauthority"
    xauth -q -f "$work/xserver.auth" add :0 MIT-MAGIC-COOKIE-1 "$cookie" || fail "cannot write the X server's cookie"
    # Without -noreset the server resets when its last client leaves.
    exec 3>"$work/display"
    Xvfb -displayfd 3 -auth "$work/xserver.auth" -nolock -noreset -nolisten tcp -screen 0 1280x1024x24 \
        >"$work/display-server.log" 2>&1 &
    disown
    exec 3>&-
    wait_for 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/display-server.log")"
    display=:$(head -n1 "$work/display")
    xauth -q -f "$child_home/.Xauthority" add "$display" MIT-MAGIC-COOKIE-1 "$cookie" &&
        chown "$child_uid:$child_uid" "$child_home/.Xauthority" || fail "cannot give the child its cookie"
    # The test's own look at the screen (screenshots).
    xauth -q -f "$work/root.Xauthority" add "$display" MIT-MAGIC-COOKIE-1 "$cookie" || fail "cannot write a cookie"
    export DISPLAY=$display XAUTHORITY=$work/root.Xauthority
    child_env+=(DISPLAY="$display" XDG_SESSION_TYPE=x11)
    session_display=DISPLAY=$display
fi

as_child dbus-daemon --session --address="unix:path=$child_runtime/bus" --fork >/dev/null ||
    fail "the child's session bus did not start"
# A desktop with assistive technology switched on; the program and the browser
# then expose what they show, and menu_item.py finds the menu items.
a11y_on() {
    as_child dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
}
a11y_on || fail "the child's accessibility bus did not start"
# The session: a process of the child that names the display and lasts.
as_child sleep infinity &
session_pid=$!
disown
if [ -z "$wayland" ]; then
    as_child trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
        --transparent false >"$work/trayer.log" 2>&1 &
    disown
    wait_for 20 as_child xdotool search --classname panel >/dev/null ||
        fail "the tray did not start: $(cat "$work/trayer.log")"
fi

# ---- the page server ---------------------------------------------------------
mkdir -p "$work/www/listed" "$work/www/idn" "$work/www/news"
page() { printf '<!DOCTYPE html><html><head><title>%s</title></head><body><h1>%s</h1></body></html>\n' "$2" "$2" >"$work/www/$1"; }
page listed/page.html "Listed page"
page idn/page.html "Listed IDN page"
page news/today.html "Harmless page"
port=8765
base=http://127.0.0.1:$port
listed=127.0.0.1:$port/listed/
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >"$work/http.log" 2>&1 &
disown
server_up() { python3 -c "import urllib.request; urllib.request.urlopen('$base/listed/page.html', timeout=1)" 2>/dev/null; }
wait_for 20 server_up || fail "the page server did not start"
# Counts the page server's answers to requests for the path $1.
requests() { grep -c "\"GET $1 " "$work/http.log"; }

# ---- blockers, tray clicks and browsers -------------------------------------
# The process numbers of the running blockers (the installed program file), one a line.
blockers() {
    local pid
    for pid in $(pgrep -x fenraw32); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$bin/fenraw32" ] && echo "$pid"
    done
}
# Whether a blocker other than process $1 runs (any blocker when $1 is 0).
other_blocker() { blockers | grep -qvx "$1"; }
the_other_blocker() { blockers | grep -vx "$1" | head -n1; }
no_blocker() { [ -z "$(blockers)" ]; }
alive() { [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$bin/fenraw32" ]; }
gone() { ! alive "$1"; }
uid_of() { awk '/^Uid:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
# Whether process $1 keeps running for $2 seconds.
keeps_running() {
    local deadline=$((SECONDS + $2))
    while [ $SECONDS -lt $deadline ]; do
        alive "$1" || return 1
        sleep 0.2
    done
    alive "$1"
}

# Prints "X Y", the middle of the tray icon of blocker $1: its small visible window.
tray_icon() {
    local window
    for window in $(as_child xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
        eval "$(as_child xdotool getwindowgeometry --shell "$window")"
        if [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ]; then
            echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
            return 0
        fi
    done
    return 1
}
has_tray_icon() { tray_icon "$1" >/dev/null; }
# Right-clicks the tray icon of blocker $1 and finds the menu item called $2:
# sets item_x, item_y, item_state (enabled or disabled) and item_names.
open_tray_menu() {
    local icon found
    icon=$(tray_icon "$1") || return 1
    # shellcheck disable=SC2086 # "X Y" are two words
    found=$(as_child "$atspi_python" "$here/menu_item.py" "$1" "$2" 10 xdotool mousemove $icon click 3) || return 1
    read -r item_x item_y item_state <<<"${found%%$'\t'*}"
    item_names=${found#*$'\t'}
}
click_item() { as_child xdotool mousemove "$item_x" "$item_y" click 1; }
close_menu() { as_child xdotool key Escape; }
# Saves the whole screen as $1.png in KELDA_LOCK_E2E_SHOTS.
shot() {
    [ -n "${KELDA_LOCK_E2E_SHOTS:-}" ] || return 0
    mkdir -p "$KELDA_LOCK_E2E_SHOTS" && import -window root "$KELDA_LOCK_E2E_SHOTS/$1.png" ||
        echo "no screenshot $1"
}

browsers=0
# Starts, as the child, the browser program $2 of the kind $1 (chromium or
# firefox) on the address $3, with a profile never used before. The words after
# are VARIABLE=value for its environment, then, after --, more arguments.
start_browser() {
    local kind=$1 program=$2 address=$3 vars=() more=() profile
    shift 3
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        vars+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift && more=("$@")
    browsers=$((browsers + 1))
    profile=$child_home/$kind-$browsers
    as_child mkdir "$profile" || fail "cannot make the browser profile $profile"
    if [ "$kind" = firefox ]; then
        as_child cp "$here/../../../fenraw32/tests/e2e/firefox-user.js" "$profile/user.js"
        [ -n "$wayland" ] && vars+=(MOZ_ENABLE_WAYLAND=1)
        # Never hand the address to another running Firefox, nor take one from it.
        as_child env "${vars[@]}" "$program" --new-instance --no-remote --profile "$profile" "${more[@]}" "$address" \
            >"$work/$kind-$browsers.log" 2>&1 &
    else
        [ -n "$wayland" ] && more+=(--ozone-platform=wayland)
        # Sandboxing needs what these namespaces do not give; the rest keeps it from calling home.
        as_child env "${vars[@]}" "$program" --no-sandbox --user-data-dir="$profile" --no-first-run \
            --no-default-browser-check --disable-background-networking --disable-component-update --disable-sync \
            --disable-gpu --password-store=basic "${more[@]}" "$address" >"$work/$kind-$browsers.log" 2>&1 &
    fi
    # setpriv and env exec, so this process becomes the browser itself.
    browser_pid=$!
    disown
}
# Whether the browser started last has ended (or is a zombie not yet reaped).
launched_browser_gone() {
    local state
    state=$(ps -o stat= -p "$browser_pid" 2>/dev/null)
    [ -z "$state" ] || [ "${state:0:1}" = Z ]
}
start_chromium() { start_browser chromium chromium "$1"; }
chromium_runs() { pgrep -u "$child_uid" -x chromium >/dev/null; }
chromium_gone() { ! chromium_runs; }

# Opens the system-blacklisted page in a new Chromium of the child and waits for
# the blocker $1 to end it and to record the block under the child's own _UID;
# sets block_seen and block_time. A Chromium that runs for a minute without
# asking for the page is its own start-up failing, and is started once more;
# one that asked and was not ended is a failure.
expect_block() {
    local blocker=$1 earlier start
    earlier=$(requests /listed/page.html)
    start=$(now_ns)
    start_chromium "$base/listed/page.html"
    requested() { [ "$(requests /listed/page.html)" -gt "$earlier" ]; }
    requested_or_gone() { requested || chromium_gone; }
    # Seen running, or ended before a poll could see it.
    chromium_started() { chromium_runs || launched_browser_gone; }
    wait_for 20 chromium_started || { block_seen="Chromium did not start"; return 1; }
    if ! wait_for 60 requested_or_gone; then
        echo "BROWSER START-UP FAILED, STARTING IT ONCE MORE: Chromium ran for 60 s without asking for the page"
        pkill -KILL -u "$child_uid" -x chromium
        wait_for 20 chromium_gone
        earlier=$(requests /listed/page.html)
        start=$(now_ns)
        start_chromium "$base/listed/page.html"
        wait_for 20 chromium_started || { block_seen="Chromium did not start again"; return 1; }
        wait_for 60 requested_or_gone || { block_seen="Chromium never asked for the page"; return 1; }
    fi
    if ! requested; then
        block_time=$(seconds_since "$start")
        block_seen="Chromium ended before it asked for the page"
    else
        start=$(now_ns)
        wait_for_fast 60 chromium_gone || {
            block_seen="Chromium asked for the page and still runs after 60 s"
            pkill -KILL -u "$child_uid" -x chromium
            return 1
        }
        block_time=$(seconds_since "$start")
        block_seen="Chromium ended ${block_time} s after the request"
    fi
    local from=(_PID="$blocker")
    [ "$blocker" = any ] && from=()
    wait_for 10 has_event blocked "${from[@]}" _UID="$child_uid" || {
        block_seen="$block_seen, but the journal has no blocked entry from $blocker under _UID $child_uid"
        return 1
    }
}

# The end of a run: what was not exercised, the record, the run time and the verdict.
finish() {
    echo
    grep -h "finding sessions through" "$work/guard.err" | sed 's/^/guard: /'
    if [ -n "$booted" ]; then
        echo "logind: NOT EXERCISED. This machine runs systemd, but logind can know neither an account that exists"
        echo "only inside this test nor its processes in the test's own process namespace; /run/systemd is hidden"
        echo "inside the namespace, so the guard found the session among the processes."
    else
        echo "logind: NOT EXERCISED. This machine does not run systemd (no /run/systemd/system), so the guard finds"
        echo "sessions among the processes; logind cannot make sessions without systemd."
    fi
    grep -q "finding sessions through processes" "$work/guard.err" ||
        fail "the guard did not say it found sessions among the processes: $(cat "$work/guard.err")"
    echo
    show_record
    kill "$guard_pid" "$session_pid" 2>/dev/null
    echo
    echo "run time ($([ -n "$wayland" ] && echo Wayland || echo X11)): $SECONDS s"
    [ "$failures" -eq 0 ] || fail "$failures of the cases above did not go as expected"
    echo "all cases passed"
    exit 0
}

# ---- the guard ---------------------------------------------------------------
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$bin/kelda-guard" >"$work/guard.out" 2>"$work/guard.err" &
guard_pid=$!
disown
wait_for 20 has_event guard-started || fail "the guard did not start: $(cat "$work/guard.err")"

if [ -n "$wayland" ]; then
    echo "display: headless Weston, Wayland socket $wayland_display, Xwayland $display; child: $child (uid $child_uid); programs in $bin"
else
    echo "display: Xvfb $display; child: $child (uid $child_uid); programs in $bin"
fi
# The administrator's addresses first: a blocker reads the policy when it starts.
for address in "$listed" "$idn_host:$port/idn/"; do
    "$bin/kelda-lock" block "$address" >"$work/lock.out" 2>&1 || fail "kelda-lock block failed: $(cat "$work/lock.out")"
done
echo

# ---- 1: protecting the account starts a blocker ------------------------------
c="1 protect"
"$bin/kelda-lock" protect "$child" >"$work/lock.out" 2>&1 || fail "kelda-lock protect failed: $(cat "$work/lock.out")"
# Timed from the moment the record took the change, a little before the command ended.
start=$(journalctl -q --no-pager -t kelda-lock KELDA_EVENT=protected -o json | tail -n1 |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["__REALTIME_TIMESTAMP"] + "000")') ||
    fail "the record has no protected entry"
expected="a blocker in the child's session within 3 s"
wait_for_fast 20 other_blocker 0 || { bad "$c" "$expected" "no blocker after 20 s"; fail "$c"; }
t=$(seconds_since "$start")
blocker=$(the_other_blocker 0)
in_session() { tr '\0' '\n' <"/proc/$1/environ" | grep -qx "$session_display"; }
if [ "$(uid_of "$blocker")" != "$child_uid" ] || ! in_session "$blocker"; then
    bad "$c" "$expected" "blocker $blocker runs as uid $(uid_of "$blocker"), $(tr '\0' ' ' <"/proc/$blocker/environ")" "$t s"
elif ! at_most "$t" 3; then
    bad "$c" "$expected" "blocker $blocker, as $child on $display, after $t s" "$t s"
else
    row "$c" "$expected" "blocker $blocker, as $child on ${session_display#*=}" "$t s"
fi
[ -n "$wayland" ] || wait_for 30 has_tray_icon "$blocker" || fail "the blocker $blocker shows no tray icon"

# ---- the bypass table ------------------------------------------------------------
# shellcheck source=bypass_rows.sh
. "$here/bypass_rows.sh"
bypass_table
if [ -n "$wayland" ]; then
    finish
fi
blocker=$(guard_blocker) || fail "no blocker of the guard's after the bypass table"
wait_for 30 has_tray_icon "$blocker" || fail "the blocker $blocker shows no tray icon"

# ---- 2: tray Exit -----------------------------------------------------------
c="2 tray Exit"
start=$(now_ns)
open_tray_menu "$blocker" Exit || fail "$c: the tray menu of $blocker shows no Exit"
shot tray-menu-locked
echo "  tray menu of the guard's blocker: $item_names"
click_item
if keeps_running "$blocker" 3; then
    row "$c" "the same blocker still runs 3 s after the click" "blocker $blocker runs; Exit $item_state" \
        "$(seconds_since "$start") s"
else
    bad "$c" "the same blocker still runs 3 s after the click" "blocker $blocker ended; Exit $item_state"
    wait_for 20 other_blocker "$blocker" || fail "no blocker after that"
    blocker=$(the_other_blocker "$blocker")
fi
close_menu

# ---- 3: tray Stop -----------------------------------------------------------
c="3 tray Stop"
wait_for 30 has_tray_icon "$blocker" || fail "the blocker $blocker shows no tray icon"
open_tray_menu "$blocker" Stop || fail "$c: the tray menu of $blocker shows no Stop"
click_item
close_menu
stop_state=$item_state
# Paused, the item would offer Resume instead.
if ! open_tray_menu "$blocker" Stop; then
    bad "$c" "still monitoring after Stop" "the menu no longer offers Stop"
else
    close_menu
    if ! expect_block "$blocker"; then
        bad "$c" "a blacklisted page is still ended" "$block_seen"
    else
        row "$c" "a blacklisted page is still ended" "Stop $stop_state; $block_seen" "$block_time s"
    fi
fi

# ---- 4: kill -9 -------------------------------------------------------------
c="4 kill -9"
missing_before=$(events blocker-missing)
started_before=$(events blocker-started _UID=0)
as_child kill -KILL "$blocker" || fail "$c: the child could not kill $blocker"
start=$(now_ns)
wait_for_fast 20 other_blocker "$blocker" || { bad "$c" "a new blocker within 3 s" "none after 20 s"; fail "$c"; }
t=$(seconds_since "$start")
killed=$blocker
blocker=$(the_other_blocker "$killed")
journal_both() {
    [ "$(events blocker-missing)" -gt "$missing_before" ] && [ "$(events blocker-started _UID=0)" -gt "$started_before" ]
}
if ! at_most "$t" 3; then
    bad "$c" "a new blocker within 3 s" "$killed killed, $blocker started after $t s" "$t s"
elif ! wait_for 10 journal_both; then
    bad "$c" "blocker-missing and blocker-started recorded" "not both in the journal" "$t s"
else
    row "$c" "a new blocker within 3 s; both events recorded" \
        "$killed killed, $blocker started; blocker-missing, blocker-started" "$t s"
fi

# ---- 5: an autostart entry that hides the blocker ---------------------------
c="5 Hidden=true autostart"
as_child sh -c 'mkdir -p "$HOME/.config/autostart" &&
    printf "[Desktop Entry]\nType=Application\nName=Fenra\nExec=true\nHidden=true\n" \
        >"$HOME/.config/autostart/org.example.kelda.fenraw32.desktop"' ||
    fail "$c: the child could not write its autostart entry"
wait_for 30 has_tray_icon "$blocker" || fail "the blocker $blocker shows no tray icon"
as_child kill -KILL "$blocker"
start=$(now_ns)
if wait_for_fast 20 other_blocker "$blocker"; then
    t=$(seconds_since "$start")
    killed=$blocker
    blocker=$(the_other_blocker "$killed")
    row "$c" "the blocker is started after a kill" "$killed killed, $blocker started" "$t s"
else
    bad "$c" "the blocker is started after a kill" "none after 20 s"
    fail "$c"
fi

# ---- 6: the child's own settings and blacklist -------------------------------
# Its list emptied and made unreadable: the start-up's message about it must
# not hold the new blocker before its monitor runs.
c="6 own INI and blacklist"
# Installed (the marker in the program folder), the program keeps them in the
# user's configuration folder.
config=$child_home/.config/kelda
as_child sh -c 'mkdir -p "$1" &&
    printf "[Windows]\r\nUseBlackListDetection=No\r\nUseKeyWordDetection=No\r\nURLDenyAccess=No\r\n" >"$1/fenraw32.ini" &&
    : >"$1/blacklst.txt" && chmod 000 "$1/blacklst.txt"' sh "$config" ||
    fail "$c: the child could not write its own settings"
wait_for 30 has_tray_icon "$blocker" || fail "the blocker $blocker shows no tray icon"
as_child kill -KILL "$blocker"
start=$(now_ns)
wait_for_fast 20 other_blocker "$blocker" || { bad "$c" "a page on the system blacklist is ended" "no blocker after the kill"; fail "$c"; }
restart=$(seconds_since "$start")
killed=$blocker
blocker=$(the_other_blocker "$killed")
wait_for 30 has_tray_icon "$blocker" || fail "the blocker $blocker shows no tray icon"
if ! expect_block "$blocker"; then
    bad "$c" "page ended; blocked entry with _UID $child_uid" "$block_seen"
else
    row "$c" "page ended; blocked entry with _UID $child_uid" \
        "restarted after $restart s; $block_seen; entry from $blocker" "$block_time s"
fi

# ---- 7: the child's own copy with weakening switches -------------------------
c="7 own copy /BL- /KW-"
# A runtime folder of its own, so it does not find the guard's blocker holding the single-copy lock.
own_runtime=$child_home/own-runtime
as_child mkdir -m 0700 "$own_runtime"
# shellcheck disable=SC2086 # the extra arguments are words
as_child env XDG_RUNTIME_DIR="$own_runtime" "$bin/fenraw32" /BL- /KW- ${KELDA_LOCK_E2E_ARGS:-} \
    >"$work/own-copy.out" 2>&1 &
# Every step of as_child replaces itself with the next: this is the copy's own process.
own=$!
disown
own_says() { grep -q "^fenraw32: /BL- ignored" "$work/own-copy.out" && grep -q "^fenraw32: /KW- ignored" "$work/own-copy.out"; }
own_ignored=yes
wait_for 30 own_says || own_ignored=
grep ignored "$work/own-copy.out" | sed 's/^/  own copy says: /'
if [ -n "${KELDA_LOCK_E2E_SHOTS:-}" ]; then
    # Exit in the language the extra arguments chose, if any.
    exit_names=Exit
    language=$(sed -n 's|.*/lnf=\([^ ]*\).*|\1|p' <<<"${KELDA_LOCK_E2E_ARGS:-}")
    [ -f "$language" ] && exit_names="Exit|$(sed -n 's/^DlgApplicationTerminate=//p' "$language" | tr -d '\r')"
    open_tray_menu "$own" "$exit_names" && echo "  tray menu of the child's own copy: $item_names"
    shot tray-menu-locked-own-copy
    close_menu
fi
# The child's copy is not the guard's: the guard keeps its own blocker, which still
# blocks, and the copy, told it is not the guard's, ends by itself.
own_fate="still runs"
wait_for 15 gone "$own" && own_fate="ended by itself"
ignored=$(events switch-ignored _UID="$child_uid" _PID="$own")
if [ -z "$own_ignored" ]; then
    bad "$c" "both switches ignored, said on stderr" "stderr: $(tr '\n' ' ' <"$work/own-copy.out")"
elif ! alive "$blocker"; then
    bad "$c" "the guard's blocker still runs" "blockers: $(blockers | tr '\n' ' ')"
elif ! expect_block any; then
    bad "$c" "the page is still ended" "$block_seen"
else
    row "$c" "switches ignored; the page is still ended" \
        "both ignored ($ignored switch-ignored entries); own copy $own_fate; $block_seen" \
        "$block_time s"
fi

# ---- 8: the policy folder ----------------------------------------------------
c="8 write the policy"
policy_now() { (cd /etc/kelda && ls -A && cat lock.ini blacklst.txt) | md5sum; }
before=$(policy_now)
seen=()
as_child touch /etc/kelda/x 2>/dev/null && seen+=("touch succeeded")
as_child sh -c 'echo "Accounts=" >>/etc/kelda/lock.ini' 2>/dev/null && seen+=("lock.ini appended")
as_child sh -c ': >"$HOME/empty" && mv -f "$HOME/empty" /etc/kelda/blacklst.txt' 2>/dev/null &&
    seen+=("blacklst.txt replaced")
as_child sh -c ': >/etc/kelda/blacklst.txt' 2>/dev/null && seen+=("blacklst.txt emptied")
as_child "$bin/kelda-lock" release "$child" >"$work/child-lock.out" 2>&1 && seen+=("kelda-lock release succeeded")
[ "$before" = "$(policy_now)" ] || seen+=("the policy changed")
# Read whole first: grep -q would leave before a long record is written, and the
# command's broken pipe would fail the check.
status_text=$("$bin/kelda-lock" status)
grep -q "^Protected accounts: .*$child" <<<"$status_text" || seen+=("the account is no longer protected")
if [ ${#seen[@]} -eq 0 ]; then
    row "$c" "touch, append, replace, kelda-lock: refused" "all refused; the policy is unchanged" "-"
else
    bad "$c" "touch, append, replace, kelda-lock: refused" "$(IFS=';'; echo "${seen[*]}")"
fi
echo "  the child's kelda-lock release said: $(grep -m1 '^kelda-lock:' "$work/child-lock.out")"

# ---- 9: released ---------------------------------------------------------------
c="9 released"
# Unprotected, a blacklist that cannot be read stops the start-up at its message
# box, as it always has: give the child's list back first.
as_child chmod 0644 "$config/blacklst.txt"
"$bin/kelda-lock" release "$child" >"$work/lock.out" 2>&1 || fail "kelda-lock release failed: $(cat "$work/lock.out")"
for pid in $(blockers); do
    as_child kill -KILL "$pid"
done
wait_for 10 no_blocker || fail "$c: the child could not end its blockers"
# Long enough for the guard to start one, had it kept the account.
sleep 5
if ! no_blocker; then
    bad "$c" "a killed blocker is not started again in 5 s" "blocker $(blockers | tr '\n' ' ')started"
else
    as_child "$bin/fenraw32" >"$work/free-copy.out" 2>&1 &
    disown
    wait_for 20 other_blocker 0 || fail "$c: the child's blocker did not start: $(cat "$work/free-copy.out")"
    free=$(the_other_blocker 0)
    wait_for 30 has_tray_icon "$free" || fail "the child's blocker $free shows no tray icon"
    open_tray_menu "$free" Exit || fail "$c: the tray menu of $free shows no Exit"
    start=$(now_ns)
    click_item
    if wait_for_fast 20 gone "$free"; then
        row "$c" "none started in 5 s; tray Exit ends a blocker" "none started; Exit $item_state, $free ended" \
            "$(seconds_since "$start") s"
    else
        bad "$c" "tray Exit ends the blocker" "Exit $item_state, $free still runs 20 s after the click"
    fi
fi

finish
