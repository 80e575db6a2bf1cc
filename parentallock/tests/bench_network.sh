#!/usr/bin/env bash
# Benchmark of the parental lock's network layer: how long the filtering resolver
# takes to start and how much memory it uses with the default list and a large
# system blacklist, and what a cached lookup through the layer costs against one
# without it. Prints the figures; checks nothing.
#   bench_network.sh KELDA_LOCK KELDA_RESOLVER DEFAULT_LIST [HOSTS]
# DEFAULT_LIST: the package's blacklst.txt (build target fenraw32_default_blacklist);
# HOSTS: the system blacklist's hosts (1000000), each written as //HOST/ and .HOST/.
# Needs root; runs in private mount, network and process namespaces, as the
# end-to-end test does, so the machine's /etc and firewall are never touched.
set -uo pipefail

lockcmd=${1:?kelda-lock program}
resolver=${2:?kelda-resolver program}
default_list=${3:?the default blacklist}
count=${4:-1000000}
here=$(cd "$(dirname "$0")" && pwd)

if [ "${KELDA_NETWORK_BENCH_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "needs root"; exit 77; }
    [ -x /usr/sbin/dnsmasq ] || { echo "dnsmasq (dnsmasq-base) is not installed"; exit 77; }
    KELDA_NETWORK_BENCH_INSIDE=1 exec unshare --mount --propagation private --net --pid --fork --mount-proc \
        --kill-child "$0" "$@"
fi
fail() { echo "FAILED: $*"; exit 1; }
ip link set lo up && ip addr add 127.0.0.53/8 dev lo || fail "no loopback"
work=$(mktemp -d /tmp/kelda_network_bench.XXXXXX)
trap 'kill -KILL -1 2>/dev/null; umount -l /etc /run "$work" 2>/dev/null; rm -rf "$work"' EXIT
mount -t tmpfs -o mode=0755 kelda-network-bench "$work" || fail "no private folder"
cp -a /etc/. "$work/etc/" 2>/dev/null
kid=keldabench uid=4731
while getent passwd "$uid" >/dev/null; do uid=$((uid + 1)); done
printf '%s:x:%d:%d::/:/bin/sh\n' "$kid" "$uid" "$uid" >>"$work/etc/passwd"
rm -f "$work/etc/resolv.conf"
printf 'nameserver 127.0.0.53\n' >"$work/etc/resolv.conf"
rm -rf "$work/etc/kelda" "$work/etc/chromium/policies" "$work/etc/firefox/policies"
mkdir -m 0755 "$work/etc/kelda"
python3 -c '
import sys
with open(sys.argv[1], "w") as f:
    for i in range(int(sys.argv[2])):
        h = "h%x.n%d.example" % (i * 2654435761 % 4294967296, i % 997)
        f.write("//%s/\n.%s/\n" % (h, h))' "$work/etc/kelda/blacklst.txt" "$count"
printf '[Lock]\nAccounts=%s\n[Forced]\n' "$kid" >"$work/etc/kelda/lock.ini"
mount --bind "$work/etc" /etc && mount -t tmpfs -o mode=0755 kelda-network-bench /run &&
    mount -t tmpfs -o mode=0755 kelda-network-bench /var/cache || fail "cannot mount"
mkdir "$work/bin" && cp "$lockcmd" "$work/bin/kelda-lock" && cp "$resolver" "$work/bin/kelda-resolver" &&
    cp "$default_list" "$work/bin/blacklst.txt" || fail "cannot copy the programs"

python3 "$here/e2e/dns_stub.py" 127.0.0.53 53 127.0.0.80 "$work/stub.log" >/dev/null 2>&1 &
sleep 1
"$work/bin/kelda-lock" network on >"$work/on.out" 2>&1 || fail "network on: $(cat "$work/on.out")"

echo "Lists: default $(grep -c . "$default_list") lines, system blacklist $((count * 2)) lines ($count hosts)"
# Starts the resolver and waits until it answers, asking every 10 ms (each try given 50 ms).
start_resolver() {
    local start end utime stime
    start=$(date +%s%N)
    "$work/bin/kelda-resolver" >"$work/resolver.log" 2>&1 &
    pid=$!
    python3 "$here/e2e/dns_ask.py" "127.0.0.1#5391" use-application-dns.net udp --until 30 >/dev/null ||
        fail "the resolver did not answer: $(cat "$work/resolver.log")"
    end=$(date +%s%N)
    read -r utime stime < <(awk '{ print $14, $15 }' "/proc/$pid/stat")
    echo "  $(head -n1 "$work/resolver.log")"
    printf '  Resolver start, %s: %.2f s until it answers (CPU %.2f s; the machine load average was %s)\n' "$1" \
        "$(awk -v s="$start" -v e="$end" 'BEGIN { print (e - s) / 1e9 }')" \
        "$(awk -v u="$utime" -v s="$stime" -v t="$(getconf CLK_TCK)" 'BEGIN { print (u + s) / t }')" \
        "$(cut -d' ' -f1 /proc/loadavg)"
}
# At the first start, or after a list changed, the lists are read; at every other start (each boot
# included) the list kept in /var/cache/kelda-resolver is current. "network on" wrote it already.
rm -rf /var/cache/kelda-resolver
start_resolver "lists read (first start, or a list changed)"
kill "$pid" && wait "$pid" 2>/dev/null
start_resolver "list kept from the last start"
echo "Resolver memory: dnsmasq resident $(awk '/VmRSS/ { print int($2 / 1024) }' "/proc/$pid/status") MB, peak $(awk '/VmHWM/ { print int($2 / 1024) }' "/proc/$pid/status") MB"

# A cached lookup: the same name many times, by the protected account (through the
# layer: redirected to the resolver, answered from its cache) and by root (straight
# to the system's resolver, here the stub).
lookups() {
    setpriv --reuid="$1" --regid="$1" --clear-groups /usr/bin/python3 -c '
import socket, statistics, struct, time
q = struct.pack(">HHHHHH", 7, 0x0100, 1, 0, 0, 0) + b"\x04fine\x07example\x00\x00\x01\x00\x01"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(2)
times = []
for i in range(3000):
    t = time.perf_counter(); s.sendto(q, ("127.0.0.53", 53)); s.recv(512); times.append((time.perf_counter() - t) * 1e6)
times = times[100:]
times.sort()
print("%.0f %.0f %.0f" % (statistics.mean(times), times[len(times) // 2], times[int(len(times) * 0.99)]))'
}
read -r mean_off p50_off p99_off < <(lookups 0)
read -r mean_on p50_on p99_on < <(lookups "$uid")
echo "Cached lookup, 2900 queries: without the layer mean $mean_off µs (median $p50_off, 99th $p99_off);" \
    "through the layer mean $mean_on µs (median $p50_on, 99th $p99_on);" \
    "difference $((mean_on - mean_off)) µs"
