#!/usr/bin/env bash
# Builds the Debian package of the suite (release build in build/package) and prints
# the path of the .deb. --no-setup leaves out installing missing Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--no-setup" ]; then
    scripts/setup.sh >&2
fi
cmake --preset package >&2
cmake --build --preset package >&2
rm -f build/package/kelda_*.deb
cpack --config build/package/CPackConfig.cmake -B build/package >&2
deb=(build/package/kelda_*.deb)
[ -f "${deb[0]}" ] || { echo "no package was made" >&2; exit 1; }
echo "$PWD/${deb[0]}"
