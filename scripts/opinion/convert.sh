#!/usr/bin/env bash
# Makes opinion/model/secondopinion.onnx and its licence file from the npm package nsfwjs 4.4.0:
#   1. npm pack fetches the package (into a scratch folder, nothing is installed);
#   2. extract_model.cjs writes its default model (MobileNetV2, what load() without arguments
#      gives) as model.json and weights.bin;
#   3. convert_model.py expands the 8-bit weights as TensorFlow.js does and writes the ONNX file.
# Needs npm, node and Debian's python3-onnx and python3-numpy.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
model="$here/../../opinion/model"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent nsfwjs@4.4.0 >/dev/null && tar xzf nsfwjs-4.4.0.tgz)
node "$here/extract_model.cjs" "$work/package" "$work/extracted"
/usr/bin/python3 "$here/convert_model.py" "$work/extracted" "$model/secondopinion.onnx"
{
    echo "The model in secondopinion.onnx is the default model (MobileNetV2) of the npm package nsfwjs 4.4.0,"
    echo "converted to ONNX by scripts/opinion/convert_model.py. Its licence:"
    echo
    cat "$work/package/LICENSE"
} > "$model/secondopinion-LICENSE.txt"
