#!/usr/bin/env bash
# Writes ../data/reference.tsv: the published classifier's own probabilities for every picture
# the agreement test uses, on pixels from the suite's decoders. Run by hand when the set or the
# decoders change; the test needs only the table. Needs Node.js and npm (npm ci installs the
# pinned packages into this folder) and a build folder with opinion_dump_pixels.
# Usage: make_table.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="$(cd "${1:?usage: make_table.sh BUILD_DIR}" && pwd)"
cd "$root"
mapfile -t pictures < <(
    { ls samples/*; ls keldalib/tests/data/*.* keldalib/tests/data/portrait/*.* opinion/tests/data/pictures/*.jpg; } |
        grep -v -e '\.md$' | LC_ALL=C sort)
pixels=$(mktemp -d)
trap 'rm -rf "$pixels"' EXIT
# Pictures our decoders refuse have no row; the test expects the same refusal.
"$build/tests/opinion_dump_pixels" "$pixels" "${pictures[@]}" || true
(cd "$here" && npm ci --no-audit --no-fund >/dev/null)
{
    printf '# Probabilities of nsfwjs 4.4.0 (default model) under TensorFlow.js 4.22.0 on the CPU\n'
    printf '# path\tDrawing\tHentai\tNeutral\tPorn\tSexy\n'
    node "$here/classify.mjs" "$pixels" "${pictures[@]}"
} > "$root/opinion/tests/data/reference.tsv"
