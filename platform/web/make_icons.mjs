// Draws the site's icons: a T-network (two coils along the line, a
// capacitor to ground between them) in the screen's colours, as PNG files
// of the sizes an installed web page needs. Usage: node make_icons.mjs DIR
// writes icon-192.png, icon-512.png and icon-maskable-512.png (the drawing
// inside the middle 80 %, which a launcher's mask leaves whole).
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { deflateSync } from 'node:zlib';

const BACKGROUND = [0x00, 0x00, 0xaa];  // the PC's blue
const FRAME = [0x20, 0x20, 0x20];
const LINE = [0xff, 0xff, 0x55];         // bright yellow
const COIL = [0x55, 0xff, 0xff];         // bright cyan

// Rectangles in a unit square: [x0, y0, x1, y1, colour].
const DRAWING = [
  [0.08, 0.33, 0.92, 0.37, LINE],                       // the line
  [0.18, 0.28, 0.40, 0.42, COIL],                       // L1
  [0.60, 0.28, 0.82, 0.42, COIL],                       // L2
  [0.48, 0.35, 0.52, 0.56, LINE],                       // down to C
  [0.34, 0.56, 0.66, 0.60, LINE], [0.34, 0.65, 0.66, 0.69, LINE],  // C
  [0.48, 0.69, 0.52, 0.80, LINE],                       // down to ground
  [0.34, 0.80, 0.66, 0.83, LINE], [0.40, 0.86, 0.60, 0.89, LINE], [0.46, 0.92, 0.54, 0.95, LINE],
];

function draw(size, inset) {
  const px = new Uint8Array(size * size * 4);
  const fill = (x0, y0, x1, y1, [r, g, b]) => {
    for (let y = Math.round(y0); y < Math.round(y1); ++y)
      for (let x = Math.round(x0); x < Math.round(x1); ++x) {
        const i = (y * size + x) * 4;
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = 255;
      }
  };
  // A maskable icon is coloured to its edges; the plain one has a frame.
  fill(0, 0, size, size, inset ? BACKGROUND : FRAME);
  const edge = inset ? 0 : size * 0.04;
  fill(edge, edge, size - edge, size - edge, BACKGROUND);
  const from = inset ? size * 0.1 : size * 0.04;
  const span = size - 2 * from;
  for (const [x0, y0, x1, y1, c] of DRAWING) fill(from + x0 * span, from + y0 * span, from + x1 * span, from + y1 * span, c);
  return px;
}

const CRC = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'latin1');
  Buffer.from(data).copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
function png(size, px) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8;  // bits per sample
  header[9] = 6;  // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; ++y) Buffer.from(px.buffer, y * size * 4, size * 4).copy(raw, y * (size * 4 + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const dir = process.argv[2];
if (!dir) throw new Error('usage: node make_icons.mjs DIR');
writeFileSync(path.join(dir, 'icon-192.png'), png(192, draw(192, false)));
writeFileSync(path.join(dir, 'icon-512.png'), png(512, draw(512, false)));
writeFileSync(path.join(dir, 'icon-maskable-512.png'), png(512, draw(512, true)));
