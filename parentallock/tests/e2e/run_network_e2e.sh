#!/usr/bin/env bash
# End-to-end check of the parental lock's network layer: a protected account's
# lookups go through the filtering resolver and cannot go around it; another
# account's are untouched.
#   run_network_e2e.sh KELDA_LOCK KELDA_RESOLVER KELDA_GUARD
# Needs root. Everything happens inside new mount, network and process
# namespaces, so the machine's own files, firewall and network are never touched
# and every process started here ends with the namespace:
#   - a copy of /etc is mounted over /etc (two more accounts, a resolv.conf
#     naming the stub resolver, an empty policy folder), an empty /run over /run
#     and over /var/cache;
#   - the programs are copied into a root-owned folder, as a package installs
#     them, with a shipped list beside them;
#   - the network is loopback with a stub upstream DNS server on 127.0.0.53
#     (answering every name with 127.0.0.80), a page server on 127.0.0.80:80, a
#     listener on 127.0.0.80:853, and a default route over loopback, so
#     outside addresses are routable but nothing answers there;
#   - a journald of its own keeps the record.
# Each case prints what was expected, what was seen and, where it counts, the time.
# Exit 77 (skipped) when a prerequisite is missing.
set -uo pipefail

lockcmd=${1:?kelda-lock program}
resolver=${2:?kelda-resolver program}
guard=${3:?kelda-guard program}
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

journald=
for candidate in /lib/systemd/systemd-journald /usr/lib/systemd/systemd-journald; do
    [ -x "$candidate" ] && { journald=$candidate; break; }
done

if [ "${KELDA_NETWORK_E2E_INSIDE:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || skip "needs root: it makes accounts, a policy and firewall rules in private namespaces"
    for tool in unshare setpriv ip nft curl python3 chromium journalctl getent; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    [ -x /usr/sbin/dnsmasq ] || skip "dnsmasq (the dnsmasq-base package) is not installed"
    getent passwd dnsmasq >/dev/null || skip "the dnsmasq account is missing"
    [ -n "$journald" ] || skip "systemd-journald is not installed"
    for file in "$lockcmd" "$resolver" "$guard"; do
        [ -x "$file" ] || skip "no program at $file"
    done
    unshare --mount --net --pid --fork --mount-proc true 2>/dev/null || skip "cannot create namespaces here"
    KELDA_NETWORK_E2E_INSIDE=1 exec unshare --mount --propagation private --net --pid --fork --mount-proc \
        --kill-child "$0" "$@"
fi

# ---- inside the namespaces: this shell is process 1 ----------------------
ip link set lo up || fail "cannot bring up loopback"
if ip -o addr show | grep -v ' lo ' | grep -q inet; then
    fail "the namespace has a network other than loopback"
fi
# Outside addresses get a route that leads nowhere (loopback, which forwards
# nothing): a query sent there is lost unless the rules send it to the resolver.
ip route add default dev lo || fail "cannot add the default route"
ip -6 route add default dev lo 2>/dev/null

work=$(mktemp -d /tmp/kelda_network_e2e.XXXXXX)
mounts=()
table=()
cleanup() {
    local status=$? i
    if [ "$status" -ne 0 ]; then
        echo
        for log in guard resolver; do
            [ -f "$work/$log.log" ] && { echo "--- $log, last lines:"; tail -n 15 "$work/$log.log"; }
        done
    fi
    [ ${#table[@]} -gt 2 ] && { echo; printf '%s\n' "${table[@]}"; }
    kill -KILL -1 2>/dev/null
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount -l "${mounts[i]}" 2>/dev/null
    done
    rm -rf "$work" 2>/dev/null
}
trap cleanup EXIT
mount -t tmpfs -o mode=0755 kelda-network-e2e "$work" || fail "cannot mount a private folder on $work"
mounts+=("$work")

. "$here/../../../fenraw32/tests/e2e/e2e_wait.sh"

table_begin 44 30 44 140

# ---- a private /etc and /run ----------------------------------------------
cp -a /etc/. "$work/etc/" 2>/dev/null
[ -f "$work/etc/passwd" ] || fail "cannot copy /etc"
kid=keldakid other=keldaother
for account in "$kid" "$other"; do
    getent passwd "$account" >/dev/null && fail "an account called $account exists already"
done
uid=4721
while getent passwd "$uid" >/dev/null || getent passwd "$((uid + 1))" >/dev/null; do uid=$((uid + 2)); done
kid_uid=$uid other_uid=$((uid + 1))
mkdir -p "$work/home/$kid" "$work/home/$other"
for pair in "$kid:$kid_uid" "$other:$other_uid"; do
    name=${pair%%:*} id=${pair##*:}
    printf '%s:x:%d:%d:Kelda network test:%s:/bin/sh\n' "$name" "$id" "$id" "$work/home/$name" >>"$work/etc/passwd"
    printf '%s:x:%d:\n' "$name" "$id" >>"$work/etc/group"
    [ -f "$work/etc/shadow" ] && printf '%s:!:19000:0:99999:7:::\n' "$name" >>"$work/etc/shadow"
    chown "$id:$id" "$work/home/$name"
done
rm -f "$work/etc/resolv.conf" "$work/etc/hosts"
printf 'nameserver 127.0.0.53\noptions timeout:2 attempts:1\n' >"$work/etc/resolv.conf"
printf '127.0.0.1 localhost\n::1 localhost\n' >"$work/etc/hosts"
sed -i 's/^hosts:.*/hosts: files dns/' "$work/etc/nsswitch.conf"
rm -rf "$work/etc/kelda" "$work/etc/chromium/policies" "$work/etc/firefox/policies"
mount --bind "$work/etc" /etc || fail "cannot put the copy of /etc in place"
mounts+=(/etc)
mount -t tmpfs -o mode=0755 kelda-network-e2e /run || fail "cannot mount a private /run"
mounts+=(/run)
mount -t tmpfs -o mode=0755 kelda-network-e2e /var/cache || fail "cannot mount a private /var/cache"
mounts+=(/var/cache)
for path in /etc /run /var/cache; do
    [ -n "$(findmnt -rn -o TARGET --mountpoint "$path")" ] || fail "$path is not private to this test"
done
[ "$(id -u "$kid")" = "$kid_uid" ] || fail "the account $kid is not known inside the namespace"
nft list ruleset | grep -q . && fail "the namespace has firewall rules already"

mkdir -p /run/systemd/journal /run/log/journal
[ -d /var/log/journal ] && { mount -t tmpfs kelda-network-e2e /var/log/journal && mounts+=(/var/log/journal); }
"$journald" >"$work/journald.log" 2>&1 &
disown
wait_for 20 test -S /run/systemd/journal/socket || fail "journald did not start: $(cat "$work/journald.log")"
events() { journalctl -q --no-pager -t kelda-lock KELDA_EVENT="$1" "${@:2}" -o json 2>/dev/null | grep -c .; }

# ---- the programs, as a package installs them ----------------------------
bin=$work/bin
mkdir "$bin" && cp "$lockcmd" "$bin/kelda-lock" && cp "$resolver" "$bin/kelda-resolver" &&
    cp "$guard" "$bin/kelda-guard" || fail "cannot copy the programs"
printf '//shipped.example/\r\n.shipped.example/\r\n//pathonly.example/videos/\r\n' >"$bin/blacklst.txt"
for program in kelda-lock kelda-resolver kelda-guard; do
    ldd "$bin/$program" | grep -q 'not found' && fail "$program misses libraries: $(ldd "$bin/$program" | grep 'not found')"
done

# ---- the stub upstream resolver and the servers ----------------------------
ip addr add 127.0.0.53/8 dev lo 2>/dev/null
python3 "$here/dns_stub.py" 127.0.0.53 53 127.0.0.80 "$work/stub.log" >"$work/stub.err" 2>&1 &
disown
mkdir -p "$work/www"
echo '<html><body>Served page</body></html>' >"$work/www/index.html"
python3 -m http.server 80 --bind 127.0.0.80 --directory "$work/www" >"$work/http.log" 2>&1 &
disown
python3 -c '
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.80", 853)); s.listen(16)
while True:
    c, _ = s.accept(); c.close()' >/dev/null 2>&1 &
disown
wait_for 20 python3 "$here/dns_ask.py" 127.0.0.53 up.example || fail "the stub resolver did not start: $(cat "$work/stub.err")"
wait_for 20 curl -sf -o /dev/null http://127.0.0.80/ || fail "the page server did not start"

cd "$work" || fail "cannot enter $work"
env_of() { echo "HOME=$work/home/$1" "USER=$1" "LOGNAME=$1" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8; }
# as ACCOUNT COMMAND...: runs the command as that account, with nothing of root's.
as() {
    local id
    id=$(id -u "$1")
    # shellcheck disable=SC2046
    setpriv --reuid="$id" --regid="$id" --init-groups env -i $(env_of "$1") "${@:2}"
}
# What the system's resolver (glibc) gives account $1 for host $2: its address, or "refused".
lookup() { as "$1" getent ahostsv4 "$2" | awk 'NR == 1 { print $1; found = 1 } END { if (!found) print "refused" }'; }
# A direct query of account $1 to server $2 for $3 (over $4: udp or tcp).
ask() { as "$1" python3 "$here/dns_ask.py" "$2" "$3" "${4:-udp}"; }
# What curl fetches as account $1 from $2: the page's text, or its exit status.
fetch() {
    local out status
    out=$(as "$1" curl -s --max-time 5 "$2")
    status=$?
    if [ $status -eq 0 ]; then echo "$out" | sed 's/<[^>]*>//g' | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; else echo "curl exit $status"; fi
}
# What headless Chromium shows account $1 for the page $2: "page shown", or
# "no page" and whether the page server was asked at all.
browse() {
    local dom asked
    # Only the page counts: the stub resolver answers every name, so Chromium's own
    # background requests reach the page server too.
    asked=$(grep -c '"GET / ' "$work/http.log")
    dom=$(as "$1" timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions \
        --disable-background-networking --disable-component-update \
        --user-data-dir="$work/home/$1/chromium" --dump-dom "$2" 2>"$work/chromium-$1.err")
    if grep -q 'Served page' <<<"$dom"; then
        echo "page shown"
    elif [ "$(grep -c '"GET / ' "$work/http.log")" -eq "$asked" ]; then
        echo "no page, server never asked"
    else
        echo "no page, but the server was asked for it"
    fi
    [ -n "$dom" ] || grep -v '^$' "$work/chromium-$1.err" | tail -n 3 >&2
}
# Whether account $1 reaches $2 port $3 over TCP: "connected", "refused" or "timed out".
connect() {
    as "$1" python3 -c '
import socket, sys
s = socket.socket(socket.AF_INET6 if ":" in sys.argv[1] else socket.AF_INET); s.settimeout(2)
try:
    s.connect((sys.argv[1], int(sys.argv[2]))); print("connected")
except ConnectionRefusedError: print("refused")
except socket.timeout: print("timed out")
except OSError as e: print(e.strerror)' "$2" "$3"
}

# ---- before: the layer off ---------------------------------------------------
check "before: listed host, protected account" "127.0.0.80" "$(lookup "$kid" listed.example)"

"$bin/kelda-lock" protect "$kid" >"$work/lock.out" 2>&1 || fail "protect: $(cat "$work/lock.out")"
"$bin/kelda-lock" block //listed.example/ >>"$work/lock.out" 2>&1 &&
    "$bin/kelda-lock" block .listed.example/ >>"$work/lock.out" 2>&1 &&
    "$bin/kelda-lock" block //bücher.example/ >>"$work/lock.out" 2>&1 &&
    "$bin/kelda-lock" block //listed-path.example/videos/ >>"$work/lock.out" 2>&1 || fail "block: $(cat "$work/lock.out")"
nft list ruleset | grep -q . && fail "protecting and blocking with the layer off made firewall rules"
check "layer off: protected account's lookup" "127.0.0.80" "$(lookup "$kid" listed.example)"

# An administrator's own browser policies, which the layer must give back unchanged.
mkdir -p /etc/chromium/policies/managed /etc/firefox/policies
printf '{ "HomepageLocation": "http://fine.example/" }\n' >/etc/chromium/policies/managed/school.json
printf '{"policies":{"DisableTelemetry":true}}' >/etc/firefox/policies/policies.json
cp -a /etc/chromium/policies "$work/chromium-policies.before"
cp -a /etc/firefox/policies "$work/firefox-policies.before"

# ---- the layer on ----------------------------------------------------------
"$bin/kelda-lock" network on >"$work/network-on.out" 2>&1 || fail "network on: $(cat "$work/network-on.out")"
grep -q "start it as root now and at every start-up: $bin/kelda-resolver" "$work/network-on.out" ||
    fail "network on did not say how to start the resolver: $(cat "$work/network-on.out")"
started=$(now_ns)
"$bin/kelda-resolver" >"$work/resolver.log" 2>&1 &
resolver_pid=$!
disown
wait_for_fast 20 python3 "$here/dns_ask.py" "127.0.0.1#5391" use-application-dns.net ||
    fail "the resolver did not answer: $(cat "$work/resolver.log")"
row "resolver answers after start" "within 2 s" "answers" "$(seconds_since "$started") s"
"$bin/kelda-guard" >"$work/guard.log" 2>&1 &
disown

check "Chromium policy: DoH off" '"DnsOverHttpsMode": "off"' \
    "$(grep -o '"DnsOverHttpsMode": "off"' /etc/chromium/policies/managed/zz-kelda-lock-network.json 2>/dev/null || echo missing)"
check "Firefox policy: DoH locked off, own kept" "both" "$(python3 -c '
import json
p = json.load(open("/etc/firefox/policies/policies.json"))["policies"]
print("both" if p.get("DNSOverHTTPS") == {"Enabled": False, "Locked": True} and p.get("DisableTelemetry") else p)')"
check "listed host, protected account" "refused" "$(lookup "$kid" listed.example)"
check "listed host, other account" "127.0.0.80" "$(lookup "$other" listed.example)"
check "subdomain of a listed host, protected" "refused" "$(lookup "$kid" www.listed.example)"
check "subdomain of a listed host, other" "127.0.0.80" "$(lookup "$other" www.listed.example)"
check "shipped list's host, protected" "refused" "$(lookup "$kid" a.shipped.example)"
check "international name (punycode), protected" "refused" "$(lookup "$kid" xn--bcher-kva.example)"
check "entry with a path: host left alone" "127.0.0.80" "$(lookup "$kid" listed-path.example)"
check "unlisted host, protected" "127.0.0.80" "$(lookup "$kid" fine.example)"
check "unlisted host, other" "127.0.0.80" "$(lookup "$other" fine.example)"
check "curl listed host, protected" "curl exit 6" "$(fetch "$kid" http://listed.example/)"
check "curl listed host, other" "Served page" "$(fetch "$other" http://listed.example/)"
check "curl unlisted host, protected" "Served page" "$(fetch "$kid" http://fine.example/)"
check "Chromium listed host, protected" "no page, server never asked" "$(browse "$kid" http://listed.example/)"
check "Chromium listed host, other" "page shown" "$(browse "$other" http://listed.example/)"
check "Chromium unlisted host, protected" "page shown" "$(browse "$kid" http://fine.example/)"
check "outside resolver 9.9.9.9, listed, protected" "NXDOMAIN" "$(ask "$kid" 9.9.9.9 listed.example)"
check "outside resolver 9.9.9.9, unlisted, protected" "NOERROR 127.0.0.80" "$(ask "$kid" 9.9.9.9 fine.example)"
check "outside resolver 9.9.9.9, other (not sent)" "no answer" "$(ask "$other" 9.9.9.9 fine.example)"
check "outside resolver over TCP, protected" "NXDOMAIN" "$(ask "$kid" 9.9.9.9 listed.example tcp)"
check "stub resolver 127.0.0.53 over TCP, protected" "NXDOMAIN" "$(ask "$kid" 127.0.0.53 listed.example tcp)"
check "IPv6 resolver ::1, protected" "NXDOMAIN" "$(ask "$kid" ::1 listed.example)"
check "IPv6 resolver ::1, other (none there)" "no answer" "$(ask "$other" ::1 listed.example)"
check "canary domain, protected" "NXDOMAIN" "$(ask "$kid" 127.0.0.53 use-application-dns.net)"
check "canary domain, other" "NOERROR" "$(ask "$other" 127.0.0.53 use-application-dns.net)"
check "DNS over TLS port 853, protected" "refused" "$(connect "$kid" 127.0.0.80 853)"
check "DNS over TLS port 853, other" "connected" "$(connect "$other" 127.0.0.80 853)"
check "DoH server 1.1.1.1:443, protected" "refused" "$(connect "$kid" 1.1.1.1 443)"
check "DoH server 1.1.1.1:443, other (not refused)" "timed out" "$(connect "$other" 1.1.1.1 443)"

# ---- the table deleted by root ----------------------------------------------
wait_for 10 nft list table inet kelda >/dev/null 2>&1 || fail "the table is not there"
before_restored=$(events network-restored)
nft delete table inet kelda || fail "cannot delete the table"
deleted=$(now_ns)
if wait_for_fast 10 nft list table inet kelda >/dev/null 2>&1; then
    took=$(seconds_since "$deleted")
    at_most "$took" 3 && seen="back" || seen="back, but late"
    check "table deleted by root" "back" "$seen" "$took s"
else
    check "table deleted by root" "back" "still gone after 10 s"
fi
wait_for 5 test "$(events network-restored)" -gt "$before_restored"
check "restoring recorded" "network-restored" "$([ "$(events network-restored)" -gt "$before_restored" ] &&
    echo network-restored || echo "no entry")"
check "listed host after the restore, protected" "refused" "$(lookup "$kid" listed.example)"
wait_for 5 test "$(events dns-blocked KELDA_ACCOUNT="$kid")" -gt 0
check "blocked lookup recorded with the account" "dns-blocked $kid" "$([ "$(events dns-blocked KELDA_ACCOUNT="$kid")" -gt 0 ] &&
    echo "dns-blocked $kid" || echo "no entry")"
# IPv6 has one loopback address: the account is known by the source ports the rules give it.
before_six=$(events dns-blocked KELDA_ACCOUNT="$kid" KELDA_URL=six.listed.example)
check "IPv6 lookup of a listed host, protected" "NXDOMAIN" "$(ask "$kid" ::1 six.listed.example)"
wait_for 5 test "$(events dns-blocked KELDA_ACCOUNT="$kid" KELDA_URL=six.listed.example)" -gt "$before_six"
check "IPv6 blocked lookup recorded with the account" "dns-blocked $kid" \
    "$([ "$(events dns-blocked KELDA_ACCOUNT="$kid" KELDA_URL=six.listed.example)" -gt "$before_six" ] &&
        echo "dns-blocked $kid" || echo "no entry")"

# ---- the layer off ------------------------------------------------------------
"$bin/kelda-lock" network off >"$work/network-off.out" 2>&1 || fail "network off: $(cat "$work/network-off.out")"
# Without systemd the resolver started by hand is ended by hand, as kelda-lock said.
grep -q "end the resolver you started by hand" "$work/network-off.out" ||
    fail "network off did not say to end the resolver: $(cat "$work/network-off.out")"
kill "$resolver_pid" 2>/dev/null
wait_for 5 test ! -e "/proc/$resolver_pid"
check "network off: firewall rules" "none" "$(nft list ruleset | grep -q . && echo "rules left" || echo none)"
check "network off: resolver's files" "none" "$([ -e /run/kelda-resolver ] && echo "left: $(ls /run/kelda-resolver)" || echo none)"
check "network off: resolver's list" "none" \
    "$([ -e /var/cache/kelda-resolver ] && echo "left: $(ls /var/cache/kelda-resolver)" || echo none)"
check "network off: policy" "no Network line" "$(grep -q '^Network' /etc/kelda/lock.ini && echo 'Network line left' || echo 'no Network line')"
check "network off: browser policies as before" "unchanged" "$(diff -r "$work/chromium-policies.before" /etc/chromium/policies >/dev/null &&
    diff -r "$work/firefox-policies.before" /etc/firefox/policies >/dev/null && echo unchanged || echo changed)"
check "network off: nothing left in /etc/kelda" "blacklst.txt lock.ini" "$(ls /etc/kelda | tr '\n' ' ' | sed 's/ $//')"
check "network off: listed host, protected" "127.0.0.80" "$(lookup "$kid" listed.example)"
check "network off: outside resolver, protected" "no answer" "$(ask "$kid" 9.9.9.9 fine.example)"
check "network off: port 853, protected" "connected" "$(connect "$kid" 127.0.0.80 853)"

echo
if [ "$failures" -gt 0 ]; then
    echo "FAILED: $failures cases"
    exit 1
fi
echo "All cases passed."
