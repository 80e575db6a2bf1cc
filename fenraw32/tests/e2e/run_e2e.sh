#!/usr/bin/env bash
# End-to-end check of the URL blocker against real browsers.
#   run_e2e.sh [--wayland] PROBE [FENRAW32]
# Runs inside new network and process namespaces: the only network is loopback,
# so the browsers can reach nothing but the local page server, and every process
# started here ends with the namespace. Exit 77 (skipped) when a prerequisite
# is missing.
#
# The display is Xvfb (X11), or with --wayland a headless Weston compositor
# with XWayland, where both browsers and the program are native Wayland clients.
# Headless Weston has no seat, so no keyboard: it activates no window. Stage 2
# opens the keyword page in a second window of a running Chromium whose first
# window shows a harmless page: the run shows that without a keyboard the
# window read is still the one opened last (the probe shows the address read
# moving to each new Chromium window), not the first one.
#
# Stage 1, with the probe (the engine without windows): Firefox showing a page
# whose address holds a keyword is detected and ended; Chromium showing a
# harmless page is read and left alone.
# Stage 2, with the program: Firefox showing a blacklisted page and then Chromium
# showing a keyword page are ended, Chromium's harmless page before that is left
# alone, and the log written at exit holds one line per detection.
# Stage 3: the display server is killed under the program, as a logout does:
# the log still gets the summary of the two blocks, once.
# The time from a page's request to its browser being gone and the idle CPU of
# the probe and the program are printed.
# By hand: FENRAW32_E2E_ARGS holds more arguments for the program (such as
# /lnf=/path/deutsch.fnd), and with --wayland FENRAW32_E2E_SHOTS names a folder
# for screenshots of the screen with the main window and with the warning.
set -uo pipefail

wayland=
if [ "${1:-}" = --wayland ]; then
    wayland=1
    shift
fi
probe=${1:?probe program}
program=${2:-}

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

if [ "${FENRAW32_E2E_INSIDE:-}" != 1 ]; then
    tools=(unshare ip dbus-daemon python3 firefox-esr chromium)
    if [ -n "$wayland" ]; then
        tools+=(weston Xwayland)
    else
        tools+=(Xvfb)
    fi
    for tool in "${tools[@]}"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    if [ -n "$wayland" ] && ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
        skip "Qt's Wayland platform plugin is not installed"
    fi
    [ -x "$probe" ] || skip "no probe program at $probe"
    unshare --net --pid --fork --mount-proc true 2>/dev/null || skip "cannot create namespaces here"
    FENRAW32_E2E_INSIDE=1 exec unshare --net --pid --fork --mount-proc --kill-child "$0" ${wayland:+--wayland} "$@"
fi

# ---- inside the namespaces: this shell is process 1 ----------------------
ip link set lo up || fail "cannot bring up loopback"
if ip -o addr show | grep -v ' lo ' | grep -q inet; then
    fail "the namespace has a network other than loopback"
fi

work=$(mktemp -d /tmp/fenraw32_e2e.XXXXXX)
cleanup() {
    # Everything else ends with this namespace; only files are left to remove.
    kill -KILL -1 2>/dev/null
    umount /tmp/.X11-unix 2>/dev/null
    [ -n "${made_x11_folder:-}" ] && rmdir /tmp/.X11-unix 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Browsers put their own temporary folders in TMPDIR: keep them in the work folder too.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$TMPDIR" "$work/www/adult-videos" "$work/www/listed" "$work/www/news"
chmod 700 "$XDG_RUNTIME_DIR"
page() { printf '<!DOCTYPE html><html><head><title>%s</title></head><body><h1>%s</h1></body></html>\n' "$2" "$2" > "$work/www/$1"; }
page adult-videos/index.html "Keyword page"
page listed/page.html "Listed page"
page news/today.html "Harmless page"
port=8765
base=http://127.0.0.1:$port
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >"$work/http.log" 2>&1 &
disown

# A private display. The socket folder is this namespace's own, so the display
# number chosen can never be another server's; and no lock file is written:
# its process number would mean nothing outside this namespace, so another
# server could take the lock for stale. Nothing is left behind in /tmp.
# XWayland puts its socket there too.
[ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && made_x11_folder=1; }
mount -t tmpfs -o mode=1777 fenraw32-e2e-x11 /tmp/.X11-unix || fail "cannot make a private X socket folder"

# wait_for and wait_for_fast.
. "$(dirname "$0")/e2e_wait.sh"

if [ -n "$wayland" ]; then
    # The socket lives in the private runtime folder. Nothing may fall back to
    # X11 unseen: DISPLAY stays unset, and each client is told to use Wayland.
    unset DISPLAY
    export WAYLAND_DISPLAY=wayland-fenraw32 QT_QPA_PLATFORM=wayland MOZ_ENABLE_WAYLAND=1
    # Screenshots need Weston's debugging protocol, which nothing else gets.
    debug=()
    [ -n "${FENRAW32_E2E_SHOTS:-}" ] && debug=(--debug)
    weston --backend=headless-backend.so --use-pixman --xwayland --idle-time=0 "${debug[@]}" \
        --socket="$WAYLAND_DISPLAY" --width=1280 --height=1024 >"$work/display-server.log" 2>&1 &
    display_pid=$!
    disown
    has_display() { [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; }
    wait_for 20 has_display || fail "Weston did not start: $(cat "$work/display-server.log")"
else
    # Without -noreset the server resets when its last client leaves, and a
    # browser starting just then loses its display.
    exec 3>"$work/display"
    Xvfb -displayfd 3 -nolock -noreset -nolisten tcp -screen 0 1280x1024x24 >"$work/display-server.log" 2>&1 &
    display_pid=$!
    disown
    exec 3>&-
    has_display() { [ -s "$work/display" ]; }
    wait_for 20 has_display || fail "Xvfb did not start: $(cat "$work/display-server.log")"
    export DISPLAY=:$(head -n1 "$work/display")
fi
server_up() { python3 -c "import urllib.request; urllib.request.urlopen('$base/news/today.html', timeout=1)" 2>/dev/null; }
wait_for 20 server_up || fail "the page server did not start"

# A fresh session bus per stage, so each stage starts with accessibility off.
# Its socket lives in the work folder, which the cleanup removes.
bus_count=0
new_session_bus() {
    bus_count=$((bus_count + 1))
    eval "$(dbus-daemon --session --address="unix:path=$work/bus-$bus_count" --fork --print-address=1 --print-pid=1 | {
        read -r address
        read -r pid
        echo "DBUS_SESSION_BUS_ADDRESS='$address'; bus_pid=$pid"
    })"
    export DBUS_SESSION_BUS_ADDRESS
}

# Counts running processes whose executable file is named $1.
running() {
    local count=0 exe
    for exe in /proc/[0-9]*/exe; do
        [ "$(basename "$(readlink "$exe" 2>/dev/null)")" = "$1" ] && count=$((count + 1))
    done
    echo $count
}
is_running() { [ "$(running "$1")" -gt 0 ]; }
is_gone() { [ "$(running "$1")" -eq 0 ]; }

# Counts the page server's answers to requests for the path $1.
requests() { grep -c "\"GET $1 " "$work/http.log"; }
# Prints how long after the request for path $2 the browser $3 was gone, the
# request being the one after $1 earlier ones; $4 names the case. A browser
# shows the address in its address field while it starts the process that will
# ask for the page, and the program reads that field: on a busy machine it may
# end the browser before the request, which is a block like any other (the log
# checked at the end must hold it). The words after $4, if any, start that
# browser on that page once more: only for a browser that still runs and never
# asked for the page, which is its own start-up failing, as the program ends
# every browser whose address field or page shows a blocked address. A browser
# that asked for the page and was not ended is never given a second start.
block_latency() {
    local earlier=$1 path=$2 exe=$3 name=$4 start end
    shift 4
    start=$(date +%s%N)
    wait_for 20 is_running "$exe" || { echo "$name: $exe did not start"; return 1; }
    requested() { [ "$(requests "$path")" -gt "$earlier" ]; }
    requested_or_gone() { requested || is_gone "$exe"; }
    wait_for 60 requested_or_gone || {
        echo "$name: the page $path was never requested; $exe running: $(running "$exe")"
        tail -n 5 "$work"/firefox-*.log "$work"/chromium-*.log 2>/dev/null
        [ $# -gt 0 ] || return 1
        echo "BROWSER START-UP FAILED, STARTING IT ONCE MORE: $exe ran for 60 s without asking for $path or showing it to the program; this is not the program's fault"
        pkill -KILL -x "$exe" 2>/dev/null
        wait_for 20 is_gone "$exe" || return 1
        earlier=$(requests "$path")
        start=$(date +%s%N)
        "$@"
        wait_for 20 is_running "$exe" || { echo "$name: $exe did not start again"; return 1; }
        wait_for 60 requested_or_gone || {
            echo "$name: the page $path was not requested at the second start either; $exe running: $(running "$exe")"
            return 1
        }
    }
    if ! requested; then
        end=$(date +%s%N)
        awk -v n="$name" -v ns="$((end - start))" \
            'BEGIN { printf "%s: ended %.2f s after its start, before the page was requested\n", n, ns / 1e9 }'
        return 0
    fi
    start=$(date +%s%N)
    wait_for_fast 60 is_gone "$exe" || {
        echo "$name: the page was requested, but $exe still runs after 60 s; program: $(tail -n 5 "$work/fenraw32.out")"
        return 1
    }
    end=$(date +%s%N)
    awk -v n="$name" -v ns="$((end - start))" 'BEGIN { printf "%s: ended %.2f s after the page was requested\n", n, ns / 1e9 }'
}
# Each start gets a profile of its own ($1 names it), never used before.
start_firefox() {
    local profile=$work/ff-$1
    [ -e "$profile" ] && fail "the Firefox profile $1 was used before"
    mkdir -p "$profile"
    # Firefox loads the address it was started with only once its window has
    # been painted, and on Wayland it paints on the compositor's frame
    # callbacks; its own timer keeps that first paint from waiting on a
    # headless compositor that has no input to wake it. The rest keeps start-up short on two
    # busy cores and keeps Firefox from calling home. The address field shows
    # the whole address, scheme and all, so what the program logs is the same
    # whether it read the field or the loaded page.
    cp "$(dirname "$0")/firefox-user.js" "$profile/user.js"
    # Never hand the address to another running Firefox, nor take one from it.
    firefox-esr --new-instance --no-remote --profile "$profile" "$2" >"$work/firefox-$1.log" 2>&1 &
    disown
}

start_chromium() {
    # Root needs --no-sandbox; the rest keeps it from calling home.
    local platform=()
    [ -n "$wayland" ] && platform=(--ozone-platform=wayland)
    chromium "${platform[@]}" --no-sandbox --user-data-dir="$work/chromium-$1" --no-first-run --no-default-browser-check \
        --disable-background-networking --disable-component-update --disable-sync --disable-gpu \
        --password-store=basic "$2" >"$work/chromium-$1.log" 2>&1 &
    disown
}

# Saves a picture of the whole screen as $1.png in FENRAW32_E2E_SHOTS.
shot() {
    [ -n "$wayland" ] && [ -n "${FENRAW32_E2E_SHOTS:-}" ] || return 0
    local made
    (cd "$work" && weston-screenshooter >"$work/screenshot.log" 2>&1)
    made=$(ls -t "$work"/wayland-screenshot-*.png 2>/dev/null | head -n1)
    if [ -n "$made" ]; then
        mv "$made" "$FENRAW32_E2E_SHOTS/$1.png"
    else
        echo "no screenshot $1: $(cat "$work/screenshot.log")"
    fi
}

if [ -n "$wayland" ]; then
    echo "display: headless Weston, Wayland socket $WAYLAND_DISPLAY"
else
    echo "display: Xvfb $DISPLAY"
fi

# ---- stage 1: the engine through the probe --------------------------------
new_session_bus
printf '127.0.0.1:%s/listed/\r\n' "$port" >"$work/blacklst.txt"
"$probe" --ticks 90 --terminate --blacklist "$work/blacklst.txt" >"$work/probe.log" 2>&1 &
probe_pid=$!
wait_for 20 grep -q '^STARTED' "$work/probe.log" || fail "probe did not start: $(cat "$work/probe.log")"
start_chromium 1 "$base/news/today.html"
start_firefox 1 "$base/adult-videos/index.html"

read_ok() { grep -q "^READ	Chromium	$base/news/today.html	" "$work/probe.log"; }
wait_for 60 read_ok || {
    [ -n "${FENRAW32_E2E_DEBUG:-}" ] && gdb -p "$probe_pid" -batch -ex 'thread apply all bt' 2>&1 | grep -E '^#|^Thread' | head -60
    fail "probe never read Chromium's page: $(tail -n 20 "$work/probe.log")"
}
ended_ok() { grep -q "^ENDED	Mozilla FireFox	[1-9]" "$work/probe.log"; }
wait_for 60 ended_ok || fail "probe never ended Firefox: $(tail -n 20 "$work/probe.log")"
grep -q "^DETECTED	Mozilla FireFox	$base/adult-videos/index.html	KeyWord$" "$work/probe.log" ||
    fail "Firefox's detection was not recorded as a keyword hit"
wait_for 20 is_gone firefox-esr || fail "Firefox still runs after it was ended"
grep -q "^DETECTED	Chromium" "$work/probe.log" && fail "the harmless page was detected"
is_running chromium || fail "Chromium, showing a harmless page, was ended"
grep '^READ' "$work/probe.log" | awk -F'\t' '$3 != "" { n++; s += $4; if ($4 > m) m = $4 } END { if (n) printf "probe: %d reads, %.1f ms mean, %.1f ms max\n", n, s / n, m }'
# Only the harmless page is open now: what watching costs while nothing happens.
idle_cpu "$probe_pid" probe 5
echo "stage 1 passed: keyword page in Firefox ended, harmless page in Chromium left alone"
kill "$probe_pid" 2>/dev/null
pkill -KILL -x chromium 2>/dev/null
wait_for 20 is_gone chromium
kill "$bus_pid" 2>/dev/null

# ---- stage 2: the program --------------------------------------------------
if [ -z "$program" ]; then
    echo "stage 2 not run: no program given"
    exit 0
fi
[ -x "$program" ] || fail "no program at $program"
new_session_bus
app=$work/app
mkdir -p "$app"
cp "$program" "$app/fenraw32"
printf '127.0.0.1:%s/listed/\r\n' "$port" >"$app/blacklst.txt"
printf '[Windows]\r\nURLDenyAccess=Yes\r\nShowWarningOnBlockedURL=Yes\r\nStatisticsToLogFile=Yes\r\nRunOnWindowsStart=No\r\n' >"$app/fenraw32.ini"
# shellcheck disable=SC2086 # the extra arguments are words
(cd "$app" && exec ./fenraw32 ${FENRAW32_E2E_ARGS:-} >"$work/fenraw32.out" 2>&1) &
program_pid=$!
a11y_on() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
        string:org.a11y.Status string:IsEnabled 2>/dev/null | grep -q 'boolean true'
}
wait_for 30 a11y_on || fail "the program did not switch accessibility on: $(cat "$work/fenraw32.out")"
if [ -n "${FENRAW32_E2E_SHOTS:-}" ]; then
    sleep 3 # the splash window goes, and without a tray the main window comes
    shot main-window
fi

start_chromium 2 "$base/news/today.html"
harmless_read() { [ "$(requests /news/today.html)" -gt 1 ]; }
wait_for 60 harmless_read || fail "Chromium did not ask for the harmless page"
sleep 2
idle_cpu "$program_pid" program 5
is_running chromium || fail "Chromium, showing a harmless page, was ended"

before=$(requests /listed/page.html)
start_firefox 2 "$base/listed/page.html"
block_latency "$before" /listed/page.html firefox-esr "Firefox, blacklisted page" \
    start_firefox 2-again "$base/listed/page.html" || {
    if [ -n "${FENRAW32_E2E_DEBUG:-}" ]; then
        cat "$work/fenraw32.out"
        "$probe" --ticks 2
        gdb -p "$program_pid" -batch -ex 'thread 1' -ex 'bt' 2>&1 | grep -E '^#' | head -40
    fi
    fail "the program did not end Firefox showing a blacklisted page"
}
is_running chromium || fail "Chromium, showing a harmless page, was ended"
sleep 1
shot warning

# The running Chromium opens the keyword page in a new window.
before=$(requests /adult-videos/index.html)
start_chromium 2 "$base/adult-videos/index.html"
block_latency "$before" /adult-videos/index.html chromium "Chromium, keyword page" ||
    fail "the program did not end Chromium showing a keyword page"
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
program_ended && fail "the program ended by itself: $(cat "$work/fenraw32.out")"
echo "stage 2 passed: blacklisted page in Firefox and keyword page in Chromium ended"

# ---- stage 3: the display server goes away under the program ---------------
kill -KILL "$display_pid"
wait_for 20 program_ended || fail "the program did not end when its display server went away"
log=$app/fenraw32.log
[ -f "$log" ] || fail "no log file written when the display went away: $(ls "$app"); $(cat "$work/fenraw32.out")"
# $1 is an extended regular expression for one whole log line without its CR LF.
expect_line() {
    grep -qE "^$1"$'\r$' "$log" || fail "log lacks: $1 | log: $(cat -A "$log")"
}
host='127\.0\.0\.1:'$port
expect_line "URL \(http://$host/listed/page\.html\) - Application terminated\. --> BlackList detection"
# Chromium may be caught while the new window still loads: its address field
# then shows the address without the scheme.
expect_line "URL \((http://)?$host/adult-videos/index\.html\) - Application terminated\. --> KeyWord detection"
expect_line "-{78}"
expect_line "Blocked URLs: 2"
# One block: one header, one summary.
[ "$(grep -c 'Fenra for' "$log")" -eq 1 ] && [ "$(grep -c 'Blocked URLs: ' "$log")" -eq 1 ] ||
    fail "the log holds more than one block: $(cat -A "$log")"
grep -q "news/today" "$log" && fail "the harmless page got into the log"
echo "stage 3 passed: with its display server killed, the program wrote its log once, with both blocks"
exit 0
