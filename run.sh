#!/usr/bin/env bash
# Installs what is missing, builds a release of the suite and scans the bundled
# sample pictures with the console scanner.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release
exec scripts/demo.sh build/release/bin "$@"
