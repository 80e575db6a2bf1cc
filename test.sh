#!/usr/bin/env bash
# Installs what is missing, builds the suite with sanitizers and runs every test; then, unless
# arguments choose tests, builds what judges pictures on several threads with ThreadSanitizer
# and runs its tests again.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake --preset ci >/dev/null
cmake --build --preset ci
export LSAN_OPTIONS="suppressions=$PWD/cmake/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --preset ci "$@"
if [ $# -eq 0 ]; then
    cmake --preset tsan >/dev/null
    cmake --build --preset tsan
    ctest --preset tsan
fi
