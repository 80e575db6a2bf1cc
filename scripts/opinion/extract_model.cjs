// Writes the default classifier model bundled in an unpacked nsfwjs package as plain files:
// model.json (the Keras layer topology and weight manifest) and weights.bin (the weight bytes as
// stored, still quantized). Usage: node extract_model.cjs PACKAGE_DIR OUT_DIR
'use strict';
const fs = require('fs');
const path = require('path');

const [packageDir, outDir] = process.argv.slice(2);
if (!packageDir || !outDir) {
    console.error('usage: node extract_model.cjs PACKAGE_DIR OUT_DIR');
    process.exit(2);
}
const modelDir = path.join(packageDir, 'dist', 'models', 'mobilenet_v2');
const modelJson = require(path.resolve(modelDir, 'model.min.js'));
const manifest = modelJson.weightsManifest;
const chunks = [];
for (const group of manifest) {
    for (const p of group.paths) {
        const base64 = require(path.resolve(modelDir, p + '.min.js'));
        chunks.push(Buffer.from(base64, 'base64'));
    }
}
fs.mkdirSync(outDir, { recursive: true });
fs.writeFileSync(path.join(outDir, 'model.json'), JSON.stringify(modelJson));
fs.writeFileSync(path.join(outDir, 'weights.bin'), Buffer.concat(chunks));
