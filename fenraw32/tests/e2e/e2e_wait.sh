# shellcheck shell=bash
# Waiting in the end-to-end tests: sourced by them, never run alone. Every wait
# polls, so a test takes only as long as what it waits for.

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

# As wait_for, polling more often, for the timings a test prints.
wait_for_fast() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.05
    done
}

# Nanoseconds since the epoch, for timing a case.
now_ns() { date +%s%N; }
# Seconds since the time $1 (from now_ns), two decimals.
seconds_since() { awk -v s="$1" -v e="$(now_ns)" 'BEGIN { printf "%.2f", (e - s) / 1e9 }'; }
# Whether the seconds $1 are at most $2.
at_most() { awk -v t="$1" -v l="$2" 'BEGIN { exit !(t <= l) }'; }

# CPU time (user and system) of process $1 in clock ticks.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# Prints the share of one core process $1 used over the next $3 seconds; $2 names
# it. The build is named, as a sanitizer build costs several times a plain one.
idle_cpu() {
    local before after build="no sanitizers"
    ldd "/proc/$1/exe" 2>/dev/null | grep -q 'lib[at]san' && build="sanitizer build"
    before=$(cpu_ticks "$1") || return
    sleep "$3"
    after=$(cpu_ticks "$1") || return
    awk -v n="$2" -v t="$(( after - before ))" -v hz="$(getconf CLK_TCK)" -v s="$3" -v b="$build" \
        'BEGIN { printf "%s: idle CPU %.1f %% of a core over %d s (%s)\n", n, 100 * t / hz / s, s, b }'
}

# The case table of a test: table_begin W1 W2 W3 RULE sets the widths of the
# case, expected and seen columns and the length of the rule under the heading;
# row prints a row now and keeps it for the end; bad prints a case that did not
# go as expected and counts it in failures.
table_begin() {
    table_format="%-$1s | %-$2s | %-$3s | %s"
    # shellcheck disable=SC2059 # the format is the table's own
    table=("$(printf "$table_format" case expected seen time)" "$(printf -- '-%.0s' $(seq "$4"))")
    failures=0
}
row() {
    local line
    # shellcheck disable=SC2059
    line=$(printf "$table_format" "$1" "$2" "$3" "${4:--}")
    table+=("$line")
    echo "$line"
}
bad() {
    row "$1" "$2" "FAILED: $3" "${4:--}"
    failures=$((failures + 1))
}
# check CASE EXPECTED SEEN [TIME]: a row, or a failed one when SEEN does not begin with EXPECTED.
check() {
    if [[ "$3" == "$2"* ]]; then
        row "$1" "$2" "$3" "${4:-}"
    else
        bad "$1" "$2" "$3" "${4:-}"
    fi
}
