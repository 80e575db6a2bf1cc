#!/usr/bin/env bash
# End-to-end check of the URL blocker against real browsers.
#   run_e2e.sh PROBE [FENRAW32]
# Runs inside new network and process namespaces: the only network is loopback,
# so the browsers can reach nothing but the local page server, and every process
# started here ends with the namespace. Exit 77 (skipped) when a prerequisite
# is missing.
#
# Stage 1, with the probe (the engine without windows): Firefox showing a page
# whose address holds a keyword is detected and ended; Chromium showing a
# harmless page is read and left alone.
# Stage 2, with the program: Firefox showing a blacklisted page and then Chromium
# showing a keyword page are ended, Chromium's harmless page before that is left
# alone, and the log written at exit holds one line per detection.
set -uo pipefail

probe=${1:?probe program}
program=${2:-}

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

if [ "${FENRAW32_E2E_INSIDE:-}" != 1 ]; then
    for tool in unshare ip Xvfb dbus-daemon python3 firefox-esr chromium; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    [ -x "$probe" ] || skip "no probe program at $probe"
    unshare --net --pid --fork --mount-proc true 2>/dev/null || skip "cannot create namespaces here"
    FENRAW32_E2E_INSIDE=1 exec unshare --net --pid --fork --mount-proc --kill-child "$0" "$@"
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
[ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && made_x11_folder=1; }
mount -t tmpfs -o mode=1777 fenraw32-e2e-x11 /tmp/.X11-unix || fail "cannot make a private X socket folder"
# Without -noreset the server resets when its last client leaves, and a
# browser starting just then loses its display.
exec 3>"$work/display"
Xvfb -displayfd 3 -nolock -noreset -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
disown
exec 3>&-

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local limit=$1
    shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

has_display() { [ -s "$work/display" ]; }
wait_for 20 has_display || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n1 "$work/display")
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

start_firefox() {
    local profile=$work/ff-$1
    mkdir -p "$profile"
    cat >"$profile/user.js" <<'PREFS'
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("extensions.update.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
PREFS
    firefox-esr --no-remote --profile "$profile" "$2" >"$work/firefox-$1.log" 2>&1 &
    disown
}

start_chromium() {
    # Root needs --no-sandbox; the rest keeps it from calling home.
    chromium --no-sandbox --user-data-dir="$work/chromium-$1" --no-first-run --no-default-browser-check \
        --disable-background-networking --disable-component-update --disable-sync --disable-gpu \
        --password-store=basic "$2" >"$work/chromium-$1.log" 2>&1 &
    disown
}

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
(cd "$app" && exec ./fenraw32 >"$work/fenraw32.out" 2>&1) &
program_pid=$!
a11y_on() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
        string:org.a11y.Status string:IsEnabled 2>/dev/null | grep -q 'boolean true'
}
wait_for 30 a11y_on || fail "the program did not switch accessibility on: $(cat "$work/fenraw32.out")"

start_chromium 2 "$base/news/today.html"
start_firefox 2 "$base/listed/page.html"
wait_for 60 is_running firefox-esr || fail "Firefox did not start"
firefox_ended() { is_gone firefox-esr; }
wait_for 60 firefox_ended || {
    if [ -n "${FENRAW32_E2E_DEBUG:-}" ]; then
        cat "$work/fenraw32.out"
        "$probe" --ticks 2
        gdb -p "$program_pid" -batch -ex 'thread 1' -ex 'bt' 2>&1 | grep -E '^#' | head -40
    fi
    fail "the program did not end Firefox showing a blacklisted page"
}
is_running chromium || fail "Chromium, showing a harmless page, was ended"

# The running Chromium opens the keyword page in a new window.
start_chromium 2 "$base/adult-videos/index.html"
chromium_ended() { is_gone chromium; }
wait_for 60 chromium_ended || fail "the program did not end Chromium showing a keyword page"

kill -TERM "$program_pid"
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
wait_for 20 program_ended || fail "the program did not exit on SIGTERM"
log=$app/fenraw32.log
[ -f "$log" ] || fail "no log file written at exit: $(ls "$app")"
# $1 is an extended regular expression for one whole log line without its CR LF.
expect_line() {
    grep -qE "^$1"$'\r$' "$log" || fail "log lacks: $1 | log: $(cat -A "$log")"
}
host='127\.0\.0\.1:'$port
expect_line "URL \(http://$host/listed/page\.html\) - Application terminated\. --> BlackList detection"
# Chromium may be caught while the new window still loads: its address field
# then shows the address without the scheme.
expect_line "URL \((http://)?$host/adult-videos/index\.html\) - Application terminated\. --> KeyWord detection"
grep -q "news/today" "$log" && fail "the harmless page got into the log"
echo "stage 2 passed: blacklisted page in Firefox and keyword page in Chromium ended and logged"
exit 0
