#!/usr/bin/env bash
# End-to-end check of the parental lock's services under a real systemd: the guard's and
# the resolver's units as the package installs them (only their programs' folder differs),
# switched by kelda-lock as an administrator would, while a protected account looks hosts up.
#   run_systemd_e2e.sh KELDA_LOCK KELDA_RESOLVER KELDA_GUARD GUARD_UNIT RESOLVER_UNIT
# Needs root. systemd runs as process 1 of new pid, mount and network namespaces, with a
# target that starts nothing of the machine's own, over private copies of everything it or
# the lock writes (/etc, /run, /tmp, /var/tmp, /var/cache, /var/log, /var/lib/systemd), so
# the machine's own files, services and firewall are never touched.
# Exit 77 (skipped) when a prerequisite is missing or systemd cannot run here.
set -uo pipefail

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

systemd=
for candidate in /lib/systemd/systemd /usr/lib/systemd/systemd; do
    [ -x "$candidate" ] && { systemd=$candidate; break; }
done

# ---- process 1 of the new namespaces: private mounts, then systemd ----------------------
if [ "${KELDA_SYSTEMD_E2E_BOOT:-}" = 1 ]; then
    work=${KELDA_SYSTEMD_E2E_WORK:?}
    mount -t tmpfs -o mode=0755 kelda-systemd-e2e /run || exit 1
    mkdir /run/e2e && mount --bind "$work" /run/e2e || exit 1
    for path in /tmp /var/tmp /var/cache /var/log /var/lib/systemd; do
        mount -t tmpfs -o mode=0755 kelda-systemd-e2e "$path" || exit 1
    done
    chmod 1777 /tmp /var/tmp
    mount --bind /run/e2e/etc /etc || exit 1
    ip link set lo up && ip addr add 127.0.0.53/8 dev lo || exit 1
    mkdir -p /run/systemd/system
    exec env container=other "$systemd" --system --unit=kelda-e2e.target --log-target=console --log-level=warning \
        --show-status=no
fi

lockcmd=${1:?kelda-lock program}
resolver=${2:?kelda-resolver program}
guard=${3:?kelda-guard program}
guard_unit=${4:?kelda-guard.service}
resolver_unit=${5:?kelda-resolver.service}
here=$(cd "$(dirname "$0")" && pwd)

[ "$(id -u)" -eq 0 ] || skip "needs root: systemd runs as process 1 of private namespaces"
[ -n "$systemd" ] || skip "systemd is not installed"
for tool in unshare nsenter setpriv ip nft python3 systemctl journalctl getent; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x /usr/sbin/dnsmasq ] || skip "dnsmasq (the dnsmasq-base package) is not installed"
getent passwd dnsmasq >/dev/null || skip "the dnsmasq account is missing"
for file in "$lockcmd" "$resolver" "$guard" "$guard_unit" "$resolver_unit"; do
    [ -e "$file" ] || skip "no file at $file"
done
unshare --mount --net --pid --fork --mount-proc true 2>/dev/null || skip "cannot create namespaces here"

work=$(mktemp -d /tmp/kelda_systemd_e2e.XXXXXX)
unshare_pid=
cleanup() {
    local status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne 77 ] && [ -n "${pid1:-}" ]; then
        echo
        for unit in kelda-resolver kelda-guard; do
            echo "--- $unit ($(nsenter -t "$pid1" -a systemctl show -P Result "$unit" 2>/dev/null)," \
                "$(nsenter -t "$pid1" -a systemctl show -P ExecMainCode "$unit" 2>/dev/null)" \
                "$(nsenter -t "$pid1" -a systemctl show -P ExecMainStatus "$unit" 2>/dev/null)), last lines:"
            nsenter -t "$pid1" -a journalctl -q --no-pager -u "$unit" 2>/dev/null | tail -n 30
        done
    fi
    [ ${#table[@]} -gt 2 ] && { echo; printf '%s\n' "${table[@]}"; }
    # Process 1 ends, and with it every process and mount of the namespaces.
    [ -n "$unshare_pid" ] && kill -KILL "$unshare_pid" 2>/dev/null && wait "$unshare_pid" 2>/dev/null
    rm -rf "$work"
}
table=()
trap cleanup EXIT

. "$here/../../../fenraw32/tests/e2e/e2e_wait.sh"

table_begin 44 30 44 140

# ---- what the namespaces get: /etc with one more account, the programs and units ----------
cp -a /etc/. "$work/etc/" 2>/dev/null
[ -f "$work/etc/passwd" ] || fail "cannot copy /etc"
kid=keldakid uid=4761
getent passwd "$kid" >/dev/null && fail "an account called $kid exists already"
while getent passwd "$uid" >/dev/null; do uid=$((uid + 1)); done
printf '%s:x:%d:%d:Kelda systemd test:/:/bin/sh\n' "$kid" "$uid" "$uid" >>"$work/etc/passwd"
printf '%s:x:%d:\n' "$kid" "$uid" >>"$work/etc/group"
rm -f "$work/etc/resolv.conf"
printf 'nameserver 127.0.0.53\noptions timeout:2 attempts:1\n' >"$work/etc/resolv.conf"
rm -rf "$work/etc/kelda" "$work/etc/chromium/policies" "$work/etc/firefox/policies"
rm -rf "$work"/etc/systemd/system/kelda-*.service "$work"/etc/systemd/system/*/kelda-*.service \
    "$work"/etc/systemd/system/kelda-*.service.d
# The programs in a root-only folder, as a package installs them, with a shipped list beside.
bin=/run/e2e/bin
mkdir "$work/bin" && cp "$lockcmd" "$work/bin/kelda-lock" && cp "$resolver" "$work/bin/kelda-resolver" &&
    cp "$guard" "$work/bin/kelda-guard" || fail "cannot copy the programs"
printf '//shipped.example/\n' >"$work/bin/blacklst.txt"
# The test's own helpers beside them: the source tree may lie under /tmp, which is private inside.
cp "$here/dns_ask.py" "$here/dns_stub.py" "$work/" && chmod 0755 "$work" || fail "cannot copy the test's helpers"
helpers=/run/e2e
# The units as installed, starting the programs from that folder.
for unit in "$guard_unit" "$resolver_unit"; do
    name=$(basename "$unit")
    sed -E "s|^ExecStart=.*/([^/]+)$|ExecStart=$bin/\\1|" "$unit" >"$work/etc/systemd/system/$name"
    grep -q "^ExecStart=$bin/kelda-" "$work/etc/systemd/system/$name" || fail "$name starts no program of the lock"
done
# A stop sends SIGTERM and then SIGCONT. A sanitizer build's guard can get to its leak check
# between the two; the check stops the process to scan it, the SIGCONT cancels that stop, and
# the check waits for it until systemd kills the guard 90 s later and the unit has failed. The
# guard's code is checked for leaks by its unit tests instead.
mkdir "$work/etc/systemd/system/kelda-guard.service.d" &&
    printf '[Service]\nEnvironment=ASAN_OPTIONS=detect_leaks=0\n' \
        >"$work/etc/systemd/system/kelda-guard.service.d/no-leak-check.conf" || fail "cannot write the guard's drop-in"
printf '[Unit]\nDescription=Kelda end-to-end test: nothing else\nDefaultDependencies=no\n' \
    >"$work/etc/systemd/system/kelda-e2e.target"

# ---- systemd as process 1 ----------------------------------------------------------------
KELDA_SYSTEMD_E2E_BOOT=1 KELDA_SYSTEMD_E2E_WORK="$work" setsid unshare --pid --fork --mount --propagation private \
    --mount-proc --net --kill-child "$0" >"$work/systemd.log" 2>&1 &
unshare_pid=$!
wait_for 10 pgrep -P "$unshare_pid" || skip "the namespaces did not start: $(tail -n 5 "$work/systemd.log")"
pid1=$(pgrep -P "$unshare_pid" | head -n 1)
inside() { nsenter -t "$pid1" -a "$@"; }
wait_for 30 inside systemctl is-system-running ||
    skip "systemd does not come up as process 1 here: $(tail -n 5 "$work/systemd.log")"
# Where systemd comes up but cannot start services (no cgroups of its own), the test cannot run.
started=$(inside systemctl start systemd-journald.socket systemd-journald.service 2>&1) ||
    skip "systemd cannot start services here: $started"
started=$(inside systemd-run --quiet --unit=kelda-e2e-stub python3 "$helpers/dns_stub.py" 127.0.0.53 53 127.0.0.80 \
    /run/e2e/stub.log 2>&1) || skip "systemd cannot start services here: $started"
wait_for 20 inside python3 "$helpers/dns_ask.py" 127.0.0.53 up.example || fail "the stub resolver does not answer"

lock() { inside "$bin/kelda-lock" "$@" >"$work/lock.out" 2>&1; }
# What account $1 hears from the system's resolver address for host $2 (port 53, redirected for the protected).
ask() { inside setpriv --reuid="$1" --regid="$1" --clear-groups /usr/bin/python3 "$helpers/dns_ask.py" 127.0.0.53 "$2"; }
# Whether the resolver answers NXDOMAIN for the canary now (asking for at most 0.2 s).
refuses_canary() {
    [ "$(inside python3 "$helpers/dns_ask.py" "127.0.0.1#5391" use-application-dns.net udp --until 0.2)" = NXDOMAIN ]
}
# "current" when the resolver's last start found its kept list current, else what it said.
list_at_start() {
    local said
    said=$(inside journalctl -q --no-pager -u kelda-resolver.service -o cat | grep 'kelda-resolver:' | tail -n 1)
    [[ "$said" == *"the list of the last start is current"* ]] && echo current || echo "$said"
}

# ---- the guard and the resolver as services ----------------------------------------------
lock protect "$kid" || fail "protect: $(cat "$work/lock.out")"
check "protect: the guard runs" "active" "$(inside systemctl is-active kelda-guard.service)"
lock block //listed.example/ || fail "block: $(cat "$work/lock.out")"
started=$(now_ns)
lock network on
status=$?
check "network on: kelda-lock's own checks" "exit 0" "exit $status: $(grep 'kelda-lock:' "$work/lock.out" | head -n 1)" \
    "$(seconds_since "$started") s"
check "network on: the resolver runs, enabled" "active enabled" \
    "$(inside systemctl is-active kelda-resolver.service) $(inside systemctl is-enabled kelda-resolver.service)"
check "resolver start: list written by kelda-lock" "current" "$(list_at_start)"
check "listed host, protected account" "NXDOMAIN" "$(ask "$uid" listed.example)"
check "shipped list's host, protected account" "NXDOMAIN" "$(ask "$uid" www.shipped.example)"
check "listed host, root" "NOERROR 127.0.0.80" "$(ask 0 listed.example)"

# A changed list: kelda-lock writes the resolver's list first, then restarts it.
started=$(now_ns)
lock block //later.example/
status=$?
check "block with the layer on: restarted" "exit 0 Restarted" \
    "exit $status $(grep -o 'Restarted the resolver' "$work/lock.out")" "$(seconds_since "$started") s"
check "newly listed host, protected account" "NXDOMAIN" "$(ask "$uid" later.example)"
check "resolver start after the change" "current" "$(list_at_start)"

# dnsmasq ended by force: systemd starts the resolver again.
old=$(inside systemctl show -P MainPID kelda-resolver.service)
inside kill -KILL "$old"
started=$(now_ns)
wait_for_fast 10 refuses_canary
check "resolver killed: answers again" "NXDOMAIN" "$(refuses_canary && echo NXDOMAIN || echo "no answer")" \
    "$(seconds_since "$started") s (systemd waits 1 s)"

# As at a new boot: /run is empty, the list kept in /var/cache serves.
inside systemctl stop kelda-resolver.service
inside rm -rf /run/kelda-resolver
inside systemctl start kelda-resolver.service
wait_for_fast 10 refuses_canary
check "start with an empty /run: list kept" "current" "$(list_at_start)"
check "listed host after it, protected" "NXDOMAIN" "$(ask "$uid" listed.example)"
check "the kept list is root's alone" "root 755 root 644" \
    "$(inside stat -c '%U %a' /var/cache/kelda-resolver) $(inside stat -c '%U %a' /var/cache/kelda-resolver/blocked.conf)"

# ---- off: nothing left ---------------------------------------------------------------
lock network off || fail "network off: $(cat "$work/lock.out")"
check "network off: the resolver" "inactive disabled" \
    "$(inside systemctl is-active kelda-resolver.service) $(inside systemctl is-enabled kelda-resolver.service)"
left=$(inside sh -c 'ls -d /run/kelda-resolver /var/cache/kelda-resolver 2>/dev/null' | tr '\n' ' ')
check "network off: files left" "none" "${left:-none}"
check "network off: listed host, protected" "NOERROR 127.0.0.80" "$(ask "$uid" listed.example)"
lock release "$kid" || fail "release: $(cat "$work/lock.out")"
check "release: the guard" "inactive" "$(inside systemctl is-active kelda-guard.service)"

[ "$failures" -eq 0 ] || exit 1
echo "all cases passed"
