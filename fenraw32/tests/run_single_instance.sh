#!/usr/bin/env bash
# Ten copies of the blocker started at the same moment, as an autostart entry
# and a click on the launcher at log-in might: exactly one of them runs.
#   run_single_instance.sh FENRAW32
# A copy that runs reaches its event loop, where it takes over SIGTERM to end
# like Exit; the others wait in the "Another copy" box until they are killed.
# SIGTERM to all ten then leaves exactly one log block behind.
set -uo pipefail

program=${1:?program}
copies=10

fail() { echo "FAILED: $*"; exit 1; }

work=$(mktemp -d /tmp/fenraw32_instance.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/app"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$program" "$work/app/fenraw32"
: >"$work/app/blacklst.txt"
printf '[Windows]\r\nRunOnWindowsStart=No\r\nStatisticsToLogFile=Yes\r\n' >"$work/app/fenraw32.ini"
# A private session bus, so no copy talks to the caller's desktop.
if command -v dbus-daemon >/dev/null; then
    eval "$(dbus-daemon --session --address="unix:path=$work/bus" --fork --print-address=1 --print-pid=1 | {
        read -r address
        read -r pid
        echo "export DBUS_SESSION_BUS_ADDRESS='$address'; bus_pid=$pid"
    })"
fi

cd "$work/app" || fail "no work folder"
for i in $(seq "$copies"); do
    ./fenraw32 >"$work/out-$i" 2>&1 &
    pids+=($!)
done

# Whether process $1 has a handler for SIGTERM (bit 15 of SigCgt).
handles_term() {
    local mask
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
}
running_copies() {
    local n=0 pid
    for pid in "${pids[@]}"; do handles_term "$pid" && n=$((n + 1)); done
    echo "$n"
}
alive() {
    local n=0 pid
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && n=$((n + 1)); done
    echo "$n"
}

deadline=$((SECONDS + 90))
until [ "$(running_copies)" -ge 1 ]; do
    [ $SECONDS -ge $deadline ] && fail "no copy runs: $(cat "$work"/out-*)"
    [ "$(alive)" -eq 0 ] && fail "every copy ended: $(cat "$work"/out-*)"
    sleep 0.2
done
# The others have had their chance to start too.
sleep 5
[ "$(alive)" -eq "$copies" ] || fail "$(alive) of $copies copies are left; the others ended: $(cat "$work"/out-*)"
[ "$(running_copies)" -eq 1 ] || fail "$(running_copies) copies run"

for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
deadline=$((SECONDS + 30))
until [ "$(alive)" -eq 0 ]; do
    [ $SECONDS -ge $deadline ] && fail "$(alive) copies did not end on SIGTERM"
    sleep 0.2
done
log=$work/app/fenraw32.log
[ -f "$log" ] || fail "the running copy wrote no log"
[ "$(grep -c 'Blocked URLs: 0' "$log")" -eq 1 ] && [ "$(grep -c 'Fenra for' "$log")" -eq 1 ] ||
    fail "not exactly one log block: $(cat -A "$log")"
echo "passed: of $copies copies started together exactly one ran"
