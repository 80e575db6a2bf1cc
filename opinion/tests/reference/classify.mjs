// Runs the published classifier itself (nsfwjs with TensorFlow.js on the CPU) on pixels written
// by opinion_dump_pixels, and prints one tab-separated line per picture: the name given, then the
// probabilities of Drawing, Hentai, Neutral, Porn and Sexy with six decimals.
// Usage: node classify.mjs PIXEL_DIR NAME...  (NAME number n belongs to PIXEL_DIR/n.rgb)
import fs from 'node:fs';
import path from 'node:path';
import * as tf from '@tensorflow/tfjs';
import * as nsfwjs from 'nsfwjs';

const [pixelDir, ...names] = process.argv.slice(2);
await tf.setBackend('cpu');
// The package's default model, as load() without arguments gives it.
const quiet = console.info;
console.info = () => {};
const model = await nsfwjs.load();
console.info = quiet;
const order = ['Drawing', 'Hentai', 'Neutral', 'Porn', 'Sexy'];
for (let i = 0; i < names.length; ++i) {
    const file = path.join(pixelDir, `${i}.rgb`);
    if (!fs.existsSync(file))
        continue;
    const bytes = fs.readFileSync(file);
    const width = bytes.readUInt32LE(0);
    const height = bytes.readUInt32LE(4);
    const pixels = tf.tensor3d(new Int32Array(bytes.subarray(8)), [height, width, 3], 'int32');
    const classes = await model.classify(pixels);
    pixels.dispose();
    const probability = Object.fromEntries(classes.map((c) => [c.className, c.probability]));
    console.log([names[i], ...order.map((name) => probability[name].toFixed(6))].join('\t'));
}
