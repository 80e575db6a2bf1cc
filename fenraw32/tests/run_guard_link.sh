#!/usr/bin/env bash
# The real program as the guard starts it for a protected account, attacked
# from another process of that account:
#   run_guard_link.sh FENRAW32
# A policy protecting "nobody" is put over /etc/kelda and a stand-in guard
# listens in a private /run/kelda, both in a mount namespace of this test's
# own. The blocker, run as nobody with the guard's lock as descriptor 3,
# - beats to the guard once it is accepted, in the beat's format;
# - cannot be opened through /proc/PID/mem by another process of nobody.
# Skipped (77) without root, mount namespaces, setpriv, python3, an account
# "nobody" or a folder /etc/kelda to mount over.
set -uo pipefail

program=${1:?program}

if [ "${GUARD_LINK_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "skipped: needs root for the guard's folder"; exit 77; }
    for tool in unshare setpriv python3; do
        command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
    done
    id nobody >/dev/null 2>&1 || { echo "skipped: no account nobody"; exit 77; }
    [ -d /etc/kelda ] || { echo "skipped: no /etc/kelda to put a policy over"; exit 77; }
    unshare -m --propagation private true 2>/dev/null || { echo "skipped: no mount namespaces"; exit 77; }
    GUARD_LINK_INSIDE=1 exec unshare -m --propagation private "$0" "$@"
fi

source "$(dirname "$0")/guard_test_common.sh"

uid=$(id -u nobody)
gid=$(id -g nobody)
# A command, not a function: started in the background, $! must be the process itself.
as_nobody=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)

mkdir -m 755 "$work/policy"
printf '[Lock]\nAccounts=nobody\n' >"$work/policy/lock.ini"
chmod 644 "$work/policy/lock.ini"
mount --bind "$work/policy" /etc/kelda || fail "cannot put the policy over /etc/kelda"
mount -t tmpfs -o mode=755 none /run || fail "cannot mount a private /run"
mkdir -m 755 /run/kelda
lock=/run/kelda/instance-$uid.lock
install -m 600 /dev/null "$lock"

# The stand-in guard: accepts the first connection and writes down what it hears.
python3 - "$work/heard" <<'PY' &
import os, socket, sys
listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
listener.bind("/run/kelda/guard.sock")
os.chmod("/run/kelda/guard.sock", 0o666)
listener.listen(4)
listener.settimeout(60)
connection, _ = listener.accept()
connection.send(b"accepted")
connection.settimeout(30)
with open(sys.argv[1], "w") as heard:
    while True:
        try:
            message = connection.recv(600)
        except OSError:
            break
        if not message:
            break
        heard.write(message.decode("ascii", "replace") + "\n")
        heard.flush()
PY
pids+=($!)

prepare_program "$program" "$uid" "$gid"

deadline=$((SECONDS + 10))
until [ -S /run/kelda/guard.sock ]; do
    [ $SECONDS -ge $deadline ] && fail "the stand-in guard does not listen"
    sleep 0.1
done
exec 3<>"$lock"
KELDA_LOCK_FD=3 "${as_nobody[@]}" ./fenraw32 >"$work/out" 2>&1 &
blocker=$!
pids+=($blocker)
exec 3<&-

deadline=$((SECONDS + 60))
beats() { cat "$work/heard" 2>/dev/null | grep -c '^beat '; }
until [ "$(beats)" -ge 2 ]; do
    kill -0 "$blocker" 2>/dev/null || fail "the blocker ended: $(cat "$work/out")"
    [ $SECONDS -ge $deadline ] && fail "the guard heard no beats: $(cat "$work/heard" 2>/dev/null) $(cat "$work/out")"
    sleep 0.2
done
grep -qvE '^beat ticks=[0-9]+ browsers=[0-9]+ readable=[0-9]+ a11y=(on|off|gone) blind=[01] why=' "$work/heard" &&
    fail "the guard heard other than beats: $(cat "$work/heard")"

# Another process of the same account tries to write into the blocker.
[ "$(awk '/^Uid:/ { print $2 }' "/proc/$blocker/status")" = "$uid" ] || fail "the blocker does not run as nobody"
if "${as_nobody[@]}" sh -c "exec 4<>/proc/$blocker/mem" 2>/dev/null; then
    fail "another process of the protected account opened the blocker's memory"
fi
# ... which works on a process of that account that is not the blocker: the attack itself is sound.
"${as_nobody[@]}" sleep 60 &
ordinary=$!
pids+=($ordinary)
sleep 0.2
"${as_nobody[@]}" sh -c "exec 4<>/proc/$ordinary/mem" 2>/dev/null || fail "the attack fails even on an ordinary process"
echo "passed: $(beats) beats heard; the blocker's memory is closed to its own account"
