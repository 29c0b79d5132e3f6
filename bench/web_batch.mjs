// A scripted run of many variant-1 passes in the browser edition against the
// native program on the same answer file, in one run of this script: the
// native program with "NO87=" set (the software arithmetic, as in the page)
// and without it (the x87 path), and the page's runScript in headless
// Chromium, in turn, so that a change in the machine's load touches all
// alike. The page's time is from the call to the resolved result (the page
// loaded already); the native times are whole processes. Prints medians and
// the ratios of the medians; the outputs must be the same bytes.
//
//   node bench/web_batch.mjs
//
// Settings (environment): PASSES (100000), REPS (5), SEED (20240611),
// ZVENOCAL_SITE (build-web/site), ZVENOCAL_NATIVE (build/zvenocal),
// ZVENOCAL_NPM (build-web/npm), CHROMIUM (else chromium on PATH).
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const site = path.resolve(process.env.ZVENOCAL_SITE || path.join(root, 'build-web/site'));
const native = path.resolve(process.env.ZVENOCAL_NATIVE || path.join(root, 'build/zvenocal'));
const npmDir = path.resolve(process.env.ZVENOCAL_NPM || path.join(root, 'build-web/npm'));
const passes = Number(process.env.PASSES || 100000);
const reps = Number(process.env.REPS || 5);
let seed = Number(process.env.SEED || 20240611);

function rand() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

// Valid variant-1 passes, as bench/batch.sh makes them.
const parts = ['1\r\n'];
for (let i = 0; i < passes; ++i) {
  if (i) parts.push('y\r\n');
  const r1 = 1 + rand() * 4999;
  const r2 = 1 + rand() * 4999;
  const q = (r2 > r1 ? Math.sqrt(r2 / r1 - 1) : 0) + 0.01 + rand() * 30;
  parts.push(`${r1.toFixed(2)}\r\n${r2.toFixed(2)}\r\n${q.toFixed(3)}\r\n${(1.8 + rand() * 28.2).toFixed(4)}\r\n`);
}
parts.push('n\r\nq\r\n');
const input = Buffer.from(parts.join(''), 'latin1');

function nativeRun(no87) {
  const env = { PATH: process.env.PATH, LC_ALL: 'C.UTF-8' };
  if (no87) env.NO87 = '';
  const t0 = process.hrtime.bigint();
  const r = spawnSync(native, [], { input, env, maxBuffer: 1 << 30 });
  const s = Number(process.hrtime.bigint() - t0) / 1e9;
  if (r.error) throw r.error;
  return { s, output: r.stdout };
}

const puppeteer = createRequire(path.join(npmDir, 'package.json'))('puppeteer-core');
const profile = mkdtempSync(path.join(tmpdir(), 'zvenocal-bench-'));
const args = ['--headless', '--disable-gpu', '--no-first-run', `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  ignoreDefaultArgs: true,
  args,
  pipe: true,
  protocolTimeout: 600000,
});
try {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
  await page.waitForFunction(() => window.zvPage && window.zvPage.term, { timeout: 20000 });
  await page.evaluate((b64) => {
    window.benchInput = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  }, input.toString('base64'));
  const pageRun = async (no87) => {
    const r = await page.evaluate(async (v) => {
      const t0 = performance.now();
      const r = await window.zvPage.runScript(window.benchInput, true, v);
      return { s: (performance.now() - t0) / 1000, status: r.status, size: r.output.length, head: Array.from(r.output.subarray(0, 4096)) };
    }, no87);
    return r;
  };
  const times = { web: [], no87: [], x87: [] };
  let first = null;
  for (let i = 0; i < reps; ++i) {
    const a = nativeRun(true);
    const b = nativeRun(false);
    const w = await pageRun('');
    times.no87.push(a.s);
    times.x87.push(b.s);
    times.web.push(w.s);
    if (!first) {
      first = w;
      const same = w.size === a.output.length && Buffer.from(w.head).equals(a.output.subarray(0, 4096));
      if (!same) throw new Error(`the page's output (${w.size} bytes) differs from the native program's (${a.output.length})`);
    }
  }
  const median = (v) => [...v].sort((x, y) => x - y)[Math.floor(v.length / 2)];
  const m = { web: median(times.web), no87: median(times.no87), x87: median(times.x87) };
  console.log(`variant 1, ${passes} passes, ${reps} runs each (medians, seconds)`);
  console.log(`page runScript      ${m.web.toFixed(3)}`);
  console.log(`native, NO87= set   ${m.no87.toFixed(3)}`);
  console.log(`native, x87         ${m.x87.toFixed(3)}`);
  console.log(`ratio page / native NO87=: ${(m.web / m.no87).toFixed(2)}`);
  console.log(`ratio page / native x87:   ${(m.web / m.x87).toFixed(2)}`);
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}
