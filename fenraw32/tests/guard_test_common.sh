# Sourced by the tests that start the real blocker as the parental lock's guard
# would: the way out on failure, a work folder removed at the end with every
# process noted in pids, and a program folder of its own for a session in it.

fail() { echo "FAILED: $*"; exit 1; }

work=$(mktemp -d /tmp/fenraw32_guard.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Copies the program $1 into $work/app with an empty blacklist and settings
# that leave the session's autostart alone, gives the session its own home and
# runtime folder (owned by $2:$3 when given), and changes into the program folder.
prepare_program() {
    export HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
    unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME KELDA_LOCK_FD
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR/kelda" "$work/app"
    chmod 700 "$XDG_RUNTIME_DIR"
    cp "$1" "$work/app/fenraw32"
    : >"$work/app/blacklst.txt"
    printf '[Windows]\r\nRunOnWindowsStart=No\r\n' >"$work/app/fenraw32.ini"
    [ $# -ge 3 ] && chown -R "$2:$3" "$HOME" "$XDG_RUNTIME_DIR" "$work/app"
    cd "$work/app" || fail "no work folder"
}
