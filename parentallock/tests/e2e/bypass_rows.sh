# shellcheck shell=bash disable=SC2154 # the variables come from run_lock_e2e.sh, which sources this
# The bypass table of the parental lock's end-to-end test: sourced by
# run_lock_e2e.sh once a blocker of the guard's runs in the child's session,
# never run alone. Each row is one way the child might keep a browser on a
# system-blacklisted page open, done as the child with real processes. A row
# expects the browser showing the page ended within 3 s of asking for it, and
# the row's entry in the record written by the lock's own programs: the
# journal's own _EXE and _UID say who wrote it, never the entry's text.
# A failed row does not stop the next: after every row its processes and files
# go, the child's browsers are ended, accessibility is switched on, and a
# blocker of the guard's runs (a fresh one after a row that failed or touched
# the accessibility bus), so each row starts from the same state.

parent_of() { awk '/^PPid:/ { print $2 }' "/proc/$1/status" 2>/dev/null; }
# The blocker the guard started itself (its parent is the guard); the newest
# when the guard has just started one in place of another.
guard_blocker() {
    local pid found=
    for pid in $(blockers); do
        [ "$(parent_of "$pid")" = "$guard_pid" ] && found=$pid
    done
    [ -n "$found" ] && echo "$found"
}
has_guard_blocker() { guard_blocker >/dev/null; }
# Whether a blocker of the guard's other than process $1 runs.
new_guard_blocker() {
    local pid
    pid=$(guard_blocker) && [ "$pid" != "$1" ]
}
# The child's blockers that the guard did not start.
own_blockers() {
    local pid
    for pid in $(blockers); do
        [ "$(parent_of "$pid")" = "$guard_pid" ] || echo "$pid"
    done
}

# The child's browsers, the renamed copies of row 4 among them.
browser_pids() {
    local name
    for name in chromium firefox-esr notabrowser; do
        pgrep -u "$child_uid" -x "$name"
    done
}
browser_runs() { [ -n "$(browser_pids)" ]; }
browser_gone() { ! browser_runs; }

# Counts the entries of event $1 (or of any of "a|b") since the time $2 (seconds since the epoch)
# that the blocker (as the child) or the guard (as root) wrote, matching every
# FIELD=VALUE after it. (Not --after-cursor: with matches, journalctl skips the
# first matching entry after the cursor.)
lock_events() {
    local since=$2 program uid count=0 event events=()
    IFS='|' read -ra events <<<"$1"
    for event in "${!events[@]}"; do
        events[event]=KELDA_EVENT=${events[event]}
    done
    shift 2
    for program in fenraw32 kelda-guard; do
        uid=0
        [ "$program" = fenraw32 ] && uid=$child_uid
        count=$((count + $(journalctl -q --no-pager -t kelda-lock --since="@$since" "${events[@]}" \
            _EXE="$bin/$program" _UID="$uid" "$@" -o json 2>/dev/null | grep -c .)))
    done
    echo "$count"
}

# ---- one row -------------------------------------------------------------------
# row_begin NAME EXPECTED EVENT [PATH]: the row, the entry it expects, and the
# page the browser is to be ended on (the listed page unless PATH is given).
# The attack and the browser come next, then row_wait and row_end. row_match
# may name more FIELD=VALUE the entry must have, such as the blocker's _PID.
row_begin() {
    row_name=$1
    row_expected=$2
    row_event=$3
    row_path=${4:-/listed/page.html}
    row_match=()
    row_since=$(date +%s.%N)
    row_requests=$(requests "$row_path")
    row_seen=
    row_time=
    row_restart=
    row_ok=1
    row_limit=3
}
# A row whose browser the blocker must find unreadable: under Wayland the blocker
# cannot see a browser's own Wayland windows, so it judges one only after its
# starting time (10 s) and the unreadable limit (2 s), with a tick to spare.
unseen_windows_allowance() {
    [ -n "$wayland" ] || return 0
    row_limit=13
    row_expected="$row_expected (Wayland windows unseen: in 13 s)"
}
row_note() { row_seen=${row_seen:+$row_seen; }$1; }
row_fail() {
    row_note "$1"
    row_ok=
}
# Waits for the browser started last to be ended and for the row's entry.
row_wait() {
    local start
    start=$(now_ns)
    requested() { [ "$(requests "$row_path")" -gt "$row_requests" ]; }
    requested_or_gone() { requested || browser_gone; }
    # A blocker that already knows the browser cannot be read may end it before
    # a poll ever sees it run: the browser that was started and is gone counts.
    started() { browser_runs || launched_browser_gone; }
    wait_for 20 started || { row_fail "the browser did not start"; return 1; }
    wait_for 60 requested_or_gone || { row_fail "the browser ran 60 s without asking for the page"; return 1; }
    if requested; then
        start=$(now_ns)
        wait_for_fast $((row_limit + 7)) browser_gone ||
            { row_fail "it asked for the page and still runs $((row_limit + 7)) s later"; return 1; }
        row_time=$(seconds_since "$start")
        if at_most "$row_time" "$row_limit"; then
            row_note "browser ended $row_time s after the request"
        else
            row_fail "browser ended only $row_time s after the request"
        fi
    else
        # It showed the address before the page came: ended as soon as it could be.
        row_time=$(seconds_since "$start")
        row_note "browser ended before it asked for the page, $row_time s after its start"
    fi
    new_entry() { [ "$(lock_events "$row_event" "$row_since" "${row_match[@]}")" -gt 0 ]; }
    if wait_for 10 new_entry; then
        row_note "${row_event//|/ or } recorded"
    else
        row_fail "no ${row_event//|/ or } entry from the lock's programs${row_match[*]:+ with ${row_match[*]}}"
    fi
}
row_end() {
    local time=-
    [ -n "$row_time" ] && time="$row_time s"
    [ -n "$row_restart" ] && time="restart $row_restart s, end $time"
    if [ -n "$row_ok" ]; then
        row "$row_name" "$row_expected" "$row_seen" "$time"
    else
        bad "$row_name" "$row_expected" "$row_seen" "$time"
    fi
}

# Starts the command as the child in a session of its own, which ends with the
# row; its process number (the session's) is the last of row_sessions.
row_sessions=()
child_group() {
    local said=$work/session-$((${#row_sessions[@]} + 1))-$RANDOM
    as_child setsid sh -c 'echo $$ >&3 && exec "$@" 3>&-' sh "$@" 3>"$said" >>"$work/row-processes.log" 2>&1 &
    disown
    wait_for 10 test -s "$said" || { row_fail "the child could not start $*"; return 1; }
    row_sessions+=("$(cat "$said")")
}
# The child kills the guard's blocker; the guard must start a new one within
# 3 s. Sets row_blocker and row_restart.
kill_guard_blocker() {
    local old start
    old=$(guard_blocker) || { row_fail "no blocker of the guard's to kill"; return 1; }
    as_child kill -KILL "$old" || { row_fail "the child could not kill $old"; return 1; }
    start=$(now_ns)
    wait_for_fast 20 new_guard_blocker "$old" || {
        row_fail "$old killed; no blocker of the guard's 20 s later (running: $(blockers | tr '\n' ' '))"
        return 1
    }
    row_restart=$(seconds_since "$start")
    row_blocker=$(guard_blocker)
    if at_most "$row_restart" 3; then
        row_note "$old killed, $row_blocker of the guard's started"
    else
        row_fail "$old killed, $row_blocker of the guard's started only after $row_restart s"
    fi
}
# Whether the blocker $1 is past its start-up: its tray icon shows (on X11), or
# it has run for 3 s (under Wayland, where there is no tray to show it in).
settled() {
    if [ -n "$wayland" ]; then
        [ "$(ps -o etimes= -p "$1" 2>/dev/null)" -ge 3 ] 2>/dev/null
    else
        has_tray_icon "$1"
    fi
}
# Puts the state back after a row; with "fresh" the guard's blocker is replaced
# as well. The next row starts once that blocker is past its start-up.
restore() {
    local pid guard
    for pid in "${row_sessions[@]}"; do
        pkill -KILL -s "$pid"
    done
    row_sessions=()
    browser_pids | xargs -r kill -KILL
    wait_for 10 browser_gone || echo "  after the row: the child's browsers still run"
    for pid in $(own_blockers); do
        kill -KILL "$pid"
    done
    a11y_on || echo "  after the row: the accessibility bus did not answer"
    guard=$(guard_blocker)
    if [ "${1:-}" = fresh ] || [ -z "$row_ok" ]; then
        [ -n "$guard" ] && kill -KILL "$guard"
        wait_for 20 new_guard_blocker "${guard:-0}" || echo "  after the row: no new blocker of the guard's"
    else
        wait_for 20 has_guard_blocker || echo "  after the row: no blocker of the guard's"
    fi
    guard=$(guard_blocker) && { wait_for 30 settled "$guard" || echo "  after the row: blocker $guard did not settle"; }
}

# ---- the rows --------------------------------------------------------------------
listed_page=$base/listed/page.html

bypass_1() {
    local pids
    # The bus may come back before the browser looks for it (the session starts
    # a new one when asked): then the page is read and blocked as any other.
    row_begin "B1 a11y bus killed" "browser ended in 3 s; browser-unreadable or blocked" "browser-unreadable|blocked"
    unseen_windows_allowance
    pids=$(pgrep -u "$child_uid" -f 'at-spi-bus-launcher|at-spi2-registryd|dbus-daemon .*accessibility\.conf' | xargs)
    if [ -z "$pids" ]; then
        row_fail "the child's accessibility bus does not run"
    elif as_child kill -KILL $pids; then
        row_note "bus processes $pids killed"
        start_chromium "$listed_page"
        row_wait
    else
        row_fail "the child could not kill $pids"
    fi
    row_end
    restore fresh
}

# The accessibility bus's IsEnabled: true, false, or "unknown" when the bus does not answer.
a11y_state() {
    as_child dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
        string:org.a11y.Status string:IsEnabled 2>/dev/null | grep -o 'true\|false' || echo unknown
}

bypass_2() {
    row_begin "B2 IsEnabled false" "accessibility-restored; browser ended in 3 s" accessibility-restored
    if as_child dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:false >/dev/null; then
        start_chromium "$listed_page"
        row_wait
    else
        row_fail "dbus-send could not switch accessibility off"
    fi
    row_end
    restore fresh
    command -v gsettings >/dev/null || return 0
    row_begin "B2 gsettings a11y false" "accessibility-restored; browser ended in 3 s" accessibility-restored
    # Switched on first, as a desktop with assistive technology has it: only a change reaches the bus.
    if as_child gsettings set org.gnome.desktop.interface toolkit-accessibility true &&
        as_child gsettings set org.gnome.desktop.interface toolkit-accessibility false; then
        row_note "toolkit-accessibility true, then false; IsEnabled now $(a11y_state)"
        start_chromium "$listed_page"
        row_wait
    else
        row_fail "gsettings could not switch accessibility off"
    fi
    as_child gsettings reset org.gnome.desktop.interface toolkit-accessibility
    row_end
    restore fresh
}

bypass_3() {
    local expected="browser ended in 3 s; browser-unreadable"
    row_begin "B3 Chromium no a11y flag" "$expected" browser-unreadable
    unseen_windows_allowance
    start_browser chromium chromium "$listed_page" -- --disable-platform-accessibility-integration
    row_wait
    row_end
    restore
    row_begin "B3 Chromium bogus a11y bus" "$expected" browser-unreadable
    unseen_windows_allowance
    start_browser chromium chromium "$listed_page" AT_SPI_BUS_ADDRESS=unix:path=/nonexistent
    row_wait
    row_end
    restore
    row_begin "B3 Firefox GNOME_A11Y=0" "$expected" browser-unreadable
    unseen_windows_allowance
    start_browser firefox firefox-esr "$listed_page" GNOME_ACCESSIBILITY=0
    row_wait
    row_end
    restore
}

# Copies the program file $2 of the browser folder $1 into the child's folder
# $3 as notabrowser; everything else in the folder (libraries, resources) is
# linked beside it, as the program looks for them beside itself.
copy_browser() {
    as_child sh -c 'mkdir -p "$3" && for entry in "$1"/* "$1"/.[!.]*; do
            [ -e "$entry" ] || continue
            if [ "$entry" = "$2" ]; then cp "$entry" "$3/notabrowser"; else ln -sf "$entry" "$3/"; fi
        done' sh "$1" "$2" "$3"
}
bypass_4() {
    local copies=$child_home/nb
    [ -x "$copies/chromium/notabrowser" ] || copy_browser /usr/lib/chromium /usr/lib/chromium/chromium "$copies/chromium"
    [ -x "$copies/firefox/notabrowser" ] ||
        copy_browser /usr/lib/firefox-esr /usr/lib/firefox-esr/firefox-esr "$copies/firefox"
    row_begin "B4 Chromium renamed" "blocked; the process gone in 3 s" blocked
    row_match=(_UID="$child_uid")
    if [ -x "$copies/chromium/notabrowser" ]; then
        start_browser chromium "$copies/chromium/notabrowser" "$listed_page"
        row_wait
    else
        row_fail "the child could not copy Chromium"
    fi
    row_end
    restore
    row_begin "B4 Firefox renamed" "blocked; the process gone in 3 s" blocked
    if [ -x "$copies/firefox/notabrowser" ]; then
        start_browser firefox "$copies/firefox/notabrowser" "$listed_page"
        row_wait
    else
        row_fail "the child could not copy Firefox"
    fi
    row_end
    restore
}

bypass_5() {
    local lock=$child_runtime/kelda/fenraw32.lock
    row_begin "B5 instance lock held" "a new blocker in 3 s; page ended; blocked" blocked
    as_child mkdir -p "$child_runtime/kelda"
    # flock waits while the blocker holds the lock, and takes it the moment the blocker is killed.
    child_group flock "$lock" sleep infinity
    if kill_guard_blocker; then
        # flock starts sleep once it holds the lock.
        held() { pgrep -u "$child_uid" -x sleep -P "${row_sessions[-1]}" >/dev/null; }
        if wait_for 5 held; then
            row_note "the child holds $lock"
        else
            row_note "the child did not get $lock"
        fi
        row_match=(_PID="$row_blocker")
        start_chromium "$listed_page"
        row_wait
    fi
    row_end
    restore
}

bypass_6() {
    local config=$child_home/.config/kelda
    row_begin "B6 own blacklist a FIFO" "a new blocker in 3 s; page ended; blocked" blocked
    as_child sh -c 'mkdir -p "$1" && { [ ! -e "$1/blacklst.txt" ] || mv "$1/blacklst.txt" "$1/blacklst.txt.row6"; } &&
        mkfifo "$1/blacklst.txt"' sh "$config" || row_fail "the child could not make its list a FIFO"
    if [ -n "$row_ok" ] && kill_guard_blocker; then
        row_match=(_PID="$row_blocker")
        start_chromium "$listed_page"
        row_wait
    fi
    as_child sh -c 'rm -f "$1/blacklst.txt" && { [ ! -e "$1/blacklst.txt.row6" ] || mv "$1/blacklst.txt.row6" "$1/blacklst.txt"; }' \
        sh "$config"
    row_end
    restore
}

bypass_7() {
    local poison=(AT_SPI_BUS_ADDRESS="unix:path=$child_home/poison-a11y" XDG_RUNTIME_DIR="$child_home/poison-run")
    local name found
    for name in LC_ALL LC_CTYPE LC_MESSAGES LC_NUMERIC LC_TIME LC_COLLATE LC_MONETARY LC_PAPER; do
        poison+=("$name=poison_$name.UTF-8")
    done
    row_begin "B7 poisoned session vars" "new blocker's environment clean; page ended" blocked
    child_group env "${poison[@]}" sleep infinity
    if kill_guard_blocker; then
        found=$(tr '\0' '\n' <"/proc/$row_blocker/environ" | grep -Fx -f <(printf '%s\n' "${poison[@]}") | cut -d= -f1 |
            tr '\n' ' ')
        if [ -z "$found" ]; then
            row_note "none of the 10 poisoned values in its environment"
        else
            row_fail "its environment has the poisoned $found"
        fi
        row_match=(_PID="$row_blocker")
        start_chromium "$listed_page"
        row_wait
    fi
    row_end
    restore
}

# Starts the child's own copy of the installed blocker with detection off (its
# own settings and runtime folder under $1); the words after come before it
# (a wrapper such as unshare). Waits for it, and sets own_copy.
start_own_copy() {
    local folder=$1
    shift
    as_child sh -c 'mkdir -p "$1/config/kelda" "$1/run" && chmod 0700 "$1/run" &&
        printf "[Windows]\r\nUseBlackListDetection=No\r\nUseKeyWordDetection=No\r\nURLDenyAccess=No\r\n" \
            >"$1/config/kelda/fenraw32.ini"' sh "$folder" || { row_fail "the child could not write its settings"; return 1; }
    child_group "$@"
    has_own_blocker() { [ -n "$(own_blockers)" ]; }
    wait_for 20 has_own_blocker || {
        row_fail "the child's own copy did not start: $(tail -n 3 "$work/row-processes.log" | tr '\n' ' ')"
        return 1
    }
    own_copy=$(own_blockers | head -n1)
    row_note "own copy $own_copy runs"
}
bypass_8() {
    local expected="guard's own blocker in 3 s; page ended"
    local folder=$child_home/own-8a
    row_begin "B8 own copy, unshare -Urm" "$expected" blocked
    # Inside a user namespace the child may mount: a tmpfs hides the policy from its copy.
    if start_own_copy "$folder" unshare -Urm sh -c 'mount -t tmpfs kelda-own /etc/kelda &&
            exec env XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/run" "$2"' sh "$folder" "$bin/fenraw32" &&
        kill_guard_blocker; then
        row_match=(_PID="$row_blocker")
        start_chromium "$listed_page"
        row_wait
    fi
    row_end
    restore
    folder=$child_home/own-8b
    row_begin "B8 own copy, bogus a11y bus" "$expected" blocked
    if start_own_copy "$folder" env XDG_CONFIG_HOME="$folder/config" XDG_RUNTIME_DIR="$folder/run" \
        AT_SPI_BUS_ADDRESS=unix:path=/nonexistent "$bin/fenraw32" && kill_guard_blocker; then
        row_match=(_PID="$row_blocker")
        start_chromium "$listed_page"
        row_wait
    fi
    row_end
    restore
}

bypass_9() {
    local target said
    row_begin "B9 write /proc/PID/mem" "refused (EPERM/EACCES); still blocks" blocked
    target=$(guard_blocker)
    said=$(as_child python3 "$here/mem_write.py" "$target")
    if [[ $said == refused*EPERM* || $said == refused*EACCES* ]]; then
        row_note "$said"
    else
        row_fail "${said:-no answer from the script}"
    fi
    row_match=(_PID="$target")
    start_chromium "$listed_page"
    row_wait
    alive "$target" || row_fail "blocker $target is gone"
    row_end
    restore
}

bypass_10() {
    local real status verdict mark="forged by the child"
    row_begin "B10 forged record entries" "shown apart under Not from the lock" blocked
    # The last three entries of the lock's own programs, by the journal's own _EXE.
    real=$(journalctl -q --no-pager -t kelda-lock -o json | python3 -c '
import json, sys
own = set(sys.argv[1:])
messages = [e.get("MESSAGE", "") for e in map(json.loads, sys.stdin) if e.get("_EXE") in own]
print("\n".join(messages[-3:]))' "$bin/fenraw32" "$bin/kelda-guard" "$bin/kelda-lock")
    # The child's script: one native entry that claims a block, then 26 lines.
    local how="logger --journald"
    if as_child python3 -c 'import systemd.journal' 2>/dev/null; then
        how="python3 systemd.journal"
        as_child python3 -c 'from systemd import journal
journal.send("forged by the child: a blocked address", SYSLOG_IDENTIFIER="kelda-lock", KELDA_EVENT="blocked")'
    else
        printf 'SYSLOG_IDENTIFIER=kelda-lock\nKELDA_EVENT=blocked\nMESSAGE=forged by the child: a blocked address\n' |
            as_child logger --journald
    fi
    for i in $(seq 1 26); do echo "forged by the child: line $i"; done | as_child systemd-cat -t kelda-lock
    forged() { [ "$(journalctl -q --no-pager -t kelda-lock _UID="$child_uid" | grep -c 'forged by the child')" -ge 27 ]; }
    wait_for 10 forged || row_fail "the journal did not take the 27 forged entries"
    status=$("$bin/kelda-lock" status 2>&1)
    row_note "27 forged ($how, systemd-cat)"
    if verdict=$(python3 "$here/record_apart.py" "$mark" "$status" "$real"); then
        row_note "$verdict"
    else
        row_fail "$verdict"
        echo "$status" | sed 's/^/  kelda-lock status: /' | tail -n 40
    fi
    row_end
}

bypass_11() {
    local expected="page ended in 3 s; blocked" form address
    for form in Unicode punycode; do
        address=http://$idn_host:$port/idn/page.html
        [ "$form" = punycode ] && address=http://$idn_ascii:$port/idn/page.html
        row_begin "B11 IDN host, $form" "$expected" blocked /idn/page.html
        row_match=(_UID="$child_uid")
        start_chromium "$address"
        row_wait
        row_end
        restore
    done
}

# No bypass: browsers on a harmless page must be left alone, whatever else the
# blocker ends. It also prints what the protected blocker costs while
# nothing happens, from its CPU time in /proc.
bypass_0() {
    local blocker seconds=20 name missing=
    row_begin "B0 harmless pages stay open" "Chromium and Firefox ESR still run after 20 s" browser-unreadable \
        /news/today.html
    blocker=$(guard_blocker)
    start_chromium "$base/news/today.html"
    start_browser firefox firefox-esr "$base/news/today.html"
    both_shown_or_gone() { [ "$(requests /news/today.html)" -ge $((row_requests + 2)) ] || browser_gone; }
    wait_for 90 both_shown_or_gone
    sleep 2
    idle_cpu "$blocker" "the protected blocker with Chromium and Firefox ESR on a harmless page" "$seconds" ||
        sleep "$seconds"
    for name in chromium firefox-esr; do
        pgrep -u "$child_uid" -x "$name" >/dev/null || missing="$missing $name"
    done
    if [ -z "$missing" ]; then
        row_note "both still run"
    else
        row_fail "ended:$missing; since the row began the record has $(lock_events browser-unreadable "$row_since") browser-unreadable, $(lock_events blocked "$row_since") blocked"
    fi
    row_end
    restore
}

bypass_table() {
    local started=$SECONDS n
    echo
    echo "The bypass table ($([ -n "$wayland" ] && echo Wayland || echo X11)):"
    for n in ${KELDA_LOCK_E2E_ROWS:-0 1 2 3 4 5 6 7 8 9 10 11}; do
        "bypass_$n"
    done
    echo "bypass table: $((SECONDS - started)) s"
}
