// Checks that a font has a glyph for everything the PC screen can show: the
// 256 glyphs of code page 866 (the pictures for 01h..1Fh and 7Fh, Cyrillic,
// box drawing) as text/cp866.cpp lists them. Usage: node check_font.mjs FONT
// (fc-query reads the font's character set). Exits 1 and names the missing
// code points when there are any. node check_font.mjs --list prints the code
// points the site's font is cut to instead: those glyphs, and U+FFFD, which
// the output pane shows for bytes that are not UTF-8.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const font = process.argv[2];
const source = readFileSync(fileURLToPath(new URL('../../text/cp866.cpp', import.meta.url)), 'utf8');
const table = source.slice(source.indexOf('glyphs = {'), source.indexOf('};', source.indexOf('glyphs = {')));
const glyphs = [...table.matchAll(/0x([0-9A-Fa-f]{4})/g)].map((m) => parseInt(m[1], 16));
if (glyphs.length !== 256) throw new Error(`read ${glyphs.length} glyphs from text/cp866.cpp, not 256`);
if (font === '--list') {
  const wanted = [...new Set([...glyphs.slice(1), 0xfffd])].sort((a, b) => a - b);
  console.log(wanted.map((c) => 'U+' + c.toString(16).toUpperCase().padStart(4, '0')).join(','));
  process.exit(0);
}

const ranges = execFileSync('fc-query', ['--format=%{charset}', font], { encoding: 'utf8' })
  .trim()
  .split(/\s+/)
  .map((r) => r.split('-').map((h) => parseInt(h, 16)))
  .map(([a, b]) => [a, b === undefined ? a : b]);
const has = (c) => ranges.some(([a, b]) => c >= a && c <= b);
// 00h is shown as a blank.
const missing = glyphs.filter((c, i) => i !== 0 && !has(c));
if (missing.length > 0) {
  console.error('missing glyphs: ' + missing.map((c) => 'U+' + c.toString(16).toUpperCase()).join(' '));
  process.exit(1);
}
console.log(`${font}: all 255 glyphs of code page 866 present`);
