#!/usr/bin/env bash
# The single-copy lock the parental lock's guard hands to the blocker it
# starts, tried with the real program against a child that holds the
# account's own lock file:
#   run_guard_lock.sh FENRAW32
# - the guard's copy runs whatever the account holds, and keeps the lock from
#   the programs it starts;
# - a second copy given the same lock ends at once, quietly;
# - a copy the session starts later meets "Another copy" as ever.
# The guard's folder is root's, so this runs as root in a mount namespace of
# its own, with a private /run; elsewhere it is skipped (77).
set -uo pipefail

program=${1:?program}

if [ "${GUARD_LOCK_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "skipped: needs root for the guard's folder"; exit 77; }
    command -v unshare >/dev/null || { echo "skipped: no unshare"; exit 77; }
    unshare -m --propagation private true 2>/dev/null || { echo "skipped: no mount namespaces"; exit 77; }
    GUARD_LOCK_INSIDE=1 exec unshare -m --propagation private "$0" "$@"
fi

source "$(dirname "$0")/guard_test_common.sh"

mount -t tmpfs none /run || fail "cannot mount a private /run"
mkdir -m 755 /run/kelda
lock=/run/kelda/instance-$(id -u).lock
install -m 600 /dev/null "$lock"

prepare_program "$program"

# Whether process $1 has reached its event loop (it handles SIGTERM there).
handles_term() {
    local mask
    mask=$(awk '/^SigCgt:/ { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
}
wait_running() {
    local deadline=$((SECONDS + 60))
    until handles_term "$1"; do
        kill -0 "$1" 2>/dev/null || return 1
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

# The child holds the account's own lock file.
(exec 6>"$XDG_RUNTIME_DIR/kelda/fenraw32.lock" && flock -n 6 && exec sleep 600) &
pids+=($!)
sleep 0.5

exec 3<>"$lock"
KELDA_LOCK_FD=3 ./fenraw32 >"$work/out-guard" 2>&1 &
guard=$!
pids+=($guard)
exec 3<&-
wait_running "$guard" || fail "the guard's copy does not run: $(cat "$work/out-guard")"
flags=$(awk '/^flags:/ { print $2 }' "/proc/$guard/fdinfo/3")
(( (8#${flags:-0} & 8#2000000) != 0 )) || fail "the guard's lock would be inherited (flags ${flags:-none})"

exec 4<>"$lock"
KELDA_LOCK_FD=4 timeout 60 ./fenraw32 >"$work/out-second" 2>&1
status=$?
exec 4<&-
[ "$status" -eq 0 ] || fail "a second copy of the guard's ended with $status: $(cat "$work/out-second")"
grep -q 'another copy holds' "$work/out-second" || fail "the second copy said nothing: $(cat "$work/out-second")"
[ -e "$work/app/fenraw32.log" ] && fail "the second copy wrote a log"

# The child's own descriptor, named by the variable, is no guard's lock.
exec 5<>"$XDG_RUNTIME_DIR/kelda/fenraw32.lock"
KELDA_LOCK_FD=5 ./fenraw32 >"$work/out-child" 2>&1 &
child=$!
pids+=($child)
exec 5<&-
sleep 5
kill -0 "$child" 2>/dev/null || fail "the child's copy ended: $(cat "$work/out-child")"
handles_term "$child" && fail "the child's copy runs beside the guard's"
echo "passed: the guard's copy runs whatever the account holds; others end or wait as before"
