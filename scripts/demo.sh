#!/usr/bin/env bash
# Runs the main job on the bundled sample pictures: $1 is the folder of the built programs.
set -euo pipefail
bin=$(cd "$1" && pwd)
samples=$(cd "$(dirname "$0")/../samples" && pwd)
if [ -x "$bin/keldaw32c" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    cp -r "$samples" "$work/samples"
    cd "$work"
    # The scan renames nothing by default; it only reports, on a copy of the samples.
    "$bin/keldaw32c" "$work/samples" </dev/null
    echo
    echo "Log file:"
    cat "$work/keldaw32c.log"
else
    "$bin/keldalib_demo" "$samples"/*
fi
