// The design view in the page, in headless Chromium through puppeteer-core:
// the panel fills itself after a typed pass of either variant, follows
// edits, draws the sweep plot and the Smith chart, saves its four downloads,
// keeps the design in the address (a copied link opens it again; a tampered
// one opens an empty panel), and its state() is zvenocal-design's JSON for
// the same arguments. Prints the panel's update time and a 601-point run of
// the module (figures, not limits).
//
// Settings (environment): ZVENOCAL_SITE (build-web/site), ZVENOCAL_DESIGN
// (build/zvenocal-design), ZVENOCAL_NPM (build-web/npm), CHROMIUM (else
// `chromium` on PATH), ZVENOCAL_DESIGN_SCREENSHOT (a PNG to write the panel
// to).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { findChromium, launchChromium, loadPuppeteer } from './chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.ZVENOCAL_SITE || path.join(root, 'build-web/site'));
const tool = path.resolve(process.env.ZVENOCAL_DESIGN || path.join(root, 'build/zvenocal-design'));
const npmDir = path.resolve(process.env.ZVENOCAL_NPM || path.join(root, 'build-web/npm'));
const indexUrl = pathToFileURL(path.join(site, 'index.html')).href;

const chromium = findChromium();
const puppeteer = loadPuppeteer(npmDir);
const skip = !existsSync(path.join(site, 'zvdesign.js'))
  ? `no design view in ${site} (scripts/web.sh builds it)`
  : !existsSync(tool)
    ? `no zvenocal-design at ${tool}`
    : !chromium
      ? 'no chromium (set CHROMIUM or put it on PATH)'
      : !puppeteer
        ? `no puppeteer-core in ${npmDir}`
        : false;

function toolRun(args) {
  const r = spawnSync(tool, args, { env: { PATH: process.env.PATH }, timeout: 20000, maxBuffer: 1 << 28 });
  if (r.error) throw r.error;
  return { status: r.status, out: r.stdout.toString(), err: r.stderr.toString() };
}
const toolJson = (args) => {
  const r = toolRun(args);
  assert.equal(r.status, 0, r.err);
  return JSON.parse(r.out);
};

let browser = null;
const pageErrors = [];
const figures = [];

before(async () => {
  if (skip) return;
  browser = await launchChromium(puppeteer, chromium, { profilePrefix: 'zvenocal-design-chromium-' });
});
after(async () => {
  if (browser) await browser.close();
  if (figures.length) console.log(figures.map((f) => '# figure: ' + f).join('\n'));
});

async function openPage(url = indexUrl) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') pageErrors.push(m.text());
  });
  page.on('dialog', (d) => {
    pageErrors.push('dialog: ' + d.message());
    d.dismiss();
  });
  await page.goto(url);
  await page.waitForFunction(() => window.zvPage && window.zvPage.term && window.zvPage.screenText().includes('Вариант?'),
    { timeout: 10000, polling: 20 });
  await page.evaluate(() => window.zvDesign.ready);
  return page;
}
async function typeOnScreen(page, text) {
  await page.click('#screen');
  for (const ch of text) {
    if (ch === '\r') await page.keyboard.press('Enter');
    else await page.keyboard.type(ch);
  }
}
const state = (page) => page.evaluate(() => window.zvDesign.state());
const args = (page) => page.evaluate(() => window.zvDesign.args());
async function waitForState(page, check, what) {
  try {
    await page.waitForFunction(check, { timeout: 10000, polling: 20 });
  } catch (e) {
    const msg = await page.evaluate(() => document.getElementById('design-message').textContent);
    throw new Error(`waiting for ${what}: ${e.message}; panel says: ${msg}`);
  }
}
async function setField(page, key, value) {
  const sel = '#design-' + key;
  await page.click(sel, { clickCount: 3 });
  await page.keyboard.press('Backspace');
  if (value !== '') await page.type(sel, value);
}
const close = (a, b, rel) => Math.abs(a - b) <= rel * Math.abs(b);

// --- filled from the program --------------------------------------------------
test('after a typed variant-1 pass the panel holds its inputs and printed parts', { skip }, async () => {
  const page = await openPage();
  await typeOnScreen(page, '1\r50\r600\r5\r7\r');
  await waitForState(page, () => {
    const s = window.zvDesign.state();
    return s && s.inputs.q === 5;
  }, 'the panel filled from variant 1');
  const fields = await page.evaluate(() =>
    Object.fromEntries(['r1', 'r2', 'f', 'q', 'mode', 'l1', 'l2', 'c'].map((k) => [k, document.getElementById('design-' + k).value])));
  assert.deepEqual(fields, { r1: '50', r2: '600', f: '7', q: '5', mode: 'q', l1: '5.682283', l2: '14.73016', c: '106.3046' });
  const s = await state(page);
  assert.ok(close(s.parts.l1_uh, 5.682283, 1e-6) && close(s.parts.l2_uh, 14.73016, 1e-6) && close(s.parts.c_pf, 106.3046, 1e-6));
  // The tool's JSON for the same arguments, member for member.
  const a = await args(page);
  assert.deepEqual(a, ['--r1', '50', '--r2', '600', '--f', '7', '--q', '5', '--power', '100', '--series', 'E12',
    '--span', '30', '--points', '601', '--omega', 'program', '--ref', '50', '--format', 'json']);
  assert.deepEqual(s, toolJson(a));
  assert.match(await page.evaluate(() => document.getElementById('design-message').textContent), /0\.032 % above F/);
  await page.close();
});

test('after a typed variant-2 pass the panel designs from its C', { skip }, async () => {
  const page = await openPage();
  await typeOnScreen(page, '2\r100\r50\r600\r7\r');
  await waitForState(page, () => {
    const s = window.zvDesign.state();
    return s && s.inputs.mode === 'c';
  }, 'the panel filled from variant 2');
  const s = await state(page);
  assert.equal(s.inputs.c_pf, 100);
  assert.ok(close(s.parts.l1_uh, 6.131818, 1e-6) && close(s.parts.l2_uh, 16.75434, 1e-6), JSON.stringify(s.parts));
  assert.deepEqual(s, toolJson(await args(page)));
  // A second pass refills the panel.
  await typeOnScreen(page, 'y\r56\r50\r50\r3.5\r');
  await waitForState(page, () => window.zvDesign.state().inputs.c_pf === 56, 'the second pass');
  assert.ok(close((await state(page)).parts.l1_uh, 73.73186, 1e-6));
  await page.close();
});

test('an answer file\'s run fills the panel from its last pass', { skip }, async () => {
  const page = await openPage();
  // Variant 1 twice (the second with a value typed again after "Redo from
  // start"), then variant 2, then a variant-1 pass that ends in an error:
  // the last pass with a result is variant 2's.
  const answers = ['1', '50', '600', '5', '7', 'y', '50', 'abc', '200', '3', '14', 'n',
    '2', '56', '50', '50', '3.5', 'n', '1', '50', '600', '3', '7'].join('\n');
  await page.evaluate((text) => {
    document.getElementById('script').value = text;
    document.getElementById('script').dispatchEvent(new Event('input'));
  }, answers);
  await page.click('#script-run');
  await waitForState(page, () => window.zvDesign.state()?.inputs.mode === 'c', 'the panel filled from the answer file');
  let s = await state(page);
  assert.equal(s.inputs.c_pf, 56);
  assert.equal(s.inputs.f_mhz, 3.5);
  assert.ok(close(s.parts.l1_uh, 73.73186, 1e-6));
  // Without the variant-2 pass, the second variant-1 pass is the last.
  await page.evaluate((text) => {
    document.getElementById('script').value = text;
    document.getElementById('script').dispatchEvent(new Event('input'));
  }, answers.split('\n').slice(0, 12).concat(['q']).join('\n'));
  await page.click('#script-run');
  await waitForState(page, () => window.zvDesign.state()?.inputs.mode === 'q', 'the second file');
  s = await state(page);
  assert.deepEqual([s.inputs.r2_ohm, s.inputs.q, s.inputs.f_mhz], [200, 3, 14]);
  assert.deepEqual(s, toolJson(await args(page)));
  await page.close();
});

// --- edits, drawing, downloads, the address ------------------------------------
test('an edit reanalyses, the plot and the Smith chart are drawn, the downloads are the tool\'s', { skip }, async () => {
  const page = await openPage();
  await typeOnScreen(page, '1\r50\r600\r5\r7\r');
  await waitForState(page, () => window.zvDesign.state() !== null, 'the panel filled');
  await setField(page, 'coil-q', '200');
  await setField(page, 'cap-q', '1000');
  await waitForState(page, () => {
    const s = window.zvDesign.state();
    return s && s.inputs.coil_q === 200 && s.inputs.cap_q === 1000;
  }, 'the losses taken');
  let s = await state(page);
  assert.ok(s.stress.l1.loss_w > 0 && s.stress.c.loss_w > 0 && s.stress.efficiency < 1);
  assert.ok(s.at_f.swr > s.lossless.at_f.swr, 'the losses move the match');
  assert.deepEqual(s, toolJson(await args(page)));
  // Editing a printed part analyses the parts as given.
  await setField(page, 'l2', '15');
  await waitForState(page, () => window.zvDesign.state()?.inputs.mode === 'parts', 'parts as given');
  s = await state(page);
  assert.equal(s.parts.l2_uh, 15);
  assert.equal(s.parts.l1_uh, 5.682283);
  assert.deepEqual(s, toolJson(await args(page)));
  await setField(page, 'l2', '14.73016');
  await waitForState(page, () => window.zvDesign.state()?.parts.l2_uh === 14.73016, 'L2 back');
  // The best rounded set as the panel writes it, from the JSON.
  s = await state(page);
  const best = await page.evaluate(() => document.getElementById('design-best-set').textContent);
  assert.ok(best.includes(`C ${s.standard.c_pf} pF`) && best.includes(`L2 ${s.standard.l2_uh} µH`), best);

  // The plot: a canvas with drawing on it, and the band edges marked.
  const plot = await page.evaluate(() => {
    const c = document.querySelector('#design-plot canvas');
    const ctx = c.getContext('2d');
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 0 && (d[i] > 60 || d[i + 1] > 60 || d[i + 2] > 60)) ++lit;
    return { w: c.width, h: c.height, lit, edges: window.zvDesign.plotEdges(), series: document.querySelectorAll('#design-plot .u-series').length };
  });
  assert.ok(plot.w > 200 && plot.h > 100 && plot.lit > 2000, JSON.stringify(plot));
  assert.equal(plot.edges, 6, 'both edges of the three bands');
  assert.equal(plot.series, 5);
  // The Smith chart: Gamma over the 601 points, lossy and lossless, and the
  // SWR circles of |Gamma| 0.2 and 1/3.
  const smith = await page.evaluate(() => ({
    gamma: (document.querySelector('#design-smith .design-gamma').getAttribute('d').match(/[ML]/g) || []).length,
    lossless: (document.querySelector('#design-smith .design-gamma-lossless').getAttribute('d').match(/[ML]/g) || []).length,
    circles: [...document.querySelectorAll('#design-smith .design-swr-circle')].map((c) => Number(c.getAttribute('r'))),
  }));
  assert.equal(smith.gamma, 601);
  assert.equal(smith.lossless, 601);
  assert.ok(close(smith.circles[0], 0.2, 1e-12) && close(smith.circles[1], 1 / 3, 1e-12), JSON.stringify(smith.circles));

  if (process.env.ZVENOCAL_DESIGN_SCREENSHOT) {
    await page.setViewport({ width: 1280, height: 1400 });
    await page.evaluate(() => window.zvDesign.update());
    await new Promise((r) => setTimeout(r, 200));
    const panel = await page.$('#design');
    await panel.screenshot({ path: process.env.ZVENOCAL_DESIGN_SCREENSHOT });
  }

  // The downloads, saved by the browser into a fresh folder.
  const dir = mkdtempSync(path.join(tmpdir(), 'zvenocal-design-download-'));
  try {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    const a = (await args(page)).slice(0, -2);
    for (const [button, name, format] of [['#design-csv', 'sweep.csv', 'csv'], ['#design-spice', 'network.cir', 'spice'],
      ['#design-touchstone', 'network.s2p', 'touchstone'], ['#design-png', 'sweep.png', null]]) {
      await page.click(button);
      const file = path.join(dir, name);
      for (let i = 0; i < 200 && !(existsSync(file) && statSync(file).size > 0); ++i) await new Promise((r) => setTimeout(r, 25));
      assert.ok(existsSync(file), `${name} saved (${readdirSync(dir)})`);
      const bytes = readFileSync(file);
      if (format) assert.equal(bytes.toString(), toolRun(a.concat(['--format', format])).out, name);
      else assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], 'a PNG');
    }
    assert.match(readFileSync(path.join(dir, 'sweep.csv')).toString(), /^f_mhz,swr,return_loss_db,zin_re,zin_im/);
    assert.match(readFileSync(path.join(dir, 'network.s2p')).toString(), /^# MHz S RI R 50$/m);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }

  // The address holds the design (written a moment after the last edit); a
  // copied link opens the same design.
  await page.waitForFunction(() => location.hash === window.zvDesign.address(), { timeout: 5000 });
  assert.match(await page.evaluate(() => location.hash), /^#design:r1=50&r2=600&f=7&mode=parts&q=5&c=106.3046&l1=5.682283&l2=14.73016&coil-q=200&cap-q=1000$/);
  const url = page.url();
  const before = await state(page);
  const again = await openPage(url);
  await waitForState(again, () => window.zvDesign.state() !== null, 'the design from the address');
  assert.deepEqual(await state(again), before);
  await again.close();

  // Figures: the panel's whole update (analysis, tables, plot, chart) and a
  // 601-point sweep run through the module, in the page.
  const times = await page.evaluate(() => {
    const t = (f, n) => {
      f();
      const t0 = performance.now();
      for (let i = 0; i < n; ++i) f();
      return (performance.now() - t0) / n;
    };
    const a = window.zvDesign.args().slice(0, -2);
    return {
      update: t(() => window.zvDesign.update(), 20),
      parts: window.zvDesign.lastTimes(),
      sweep: t(() => window.zvDesign.run(a.concat(['--format', 'csv'])), 20),
    };
  });
  const parts = Object.entries(times.parts).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', ');
  figures.push(`design panel update ${times.update.toFixed(2)} ms (the last: ${parts} ms); ` +
    `601-point sweep with its analysis in the module ${times.sweep.toFixed(2)} ms`);
  await page.close();
  assert.deepEqual(pageErrors, []);
});

test('a tampered address opens an empty panel and says so', { skip }, async () => {
  const cases = [
    '#design:r1=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E&r2=600&f=7&q=5',
    '#design:r1=50&r2=600&f=7&q=5&script=alert(1)',
    '#design:r1=50&r1=60&r2=600&f=7&q=5',
    '#design:r1=50&r2=600&f=7&mode=eval',
    '#design:r1=' + '9'.repeat(40),
    '#design:%E0%A4%A',
    '#design:',
  ];
  for (const hash of cases) {
    const page = await openPage(indexUrl + hash);
    const got = await page.evaluate(() => ({
      state: window.zvDesign.state(),
      message: document.getElementById('design-message').textContent,
      hidden: document.getElementById('design-results').hidden,
      images: document.querySelectorAll('#design img, #design script').length,
      r1: document.getElementById('design-r1').value,
    }));
    assert.equal(got.state, null, hash);
    assert.match(got.message, /could not be read/, hash);
    assert.equal(got.hidden, true, hash);
    assert.equal(got.images, 0, hash);
    assert.equal(got.r1, '', hash);
    await page.close();
  }
  // Well-formed, but no network exists: the limit is said.
  const page = await openPage(indexUrl + '#design:r1=50&r2=600&f=7&q=3');
  assert.equal(await state(page), null);
  assert.match(await page.evaluate(() => document.getElementById('design-message').textContent), /least Q is 3\.316625/);
  await page.close();
  assert.deepEqual(pageErrors, []);
});

test('the panel\'s words follow the page\'s language, its figures stay', { skip }, async () => {
  const page = await openPage(indexUrl + '#design:r1=50&r2=600&f=7&q=5&coil-q=200');
  const before = await state(page);
  const words = () => page.evaluate(() => ({
    title: document.getElementById('design-title').textContent,
    power: document.querySelector('#design-form [data-word="power"]').textContent,
    headers: [...document.querySelectorAll('#design-standard th[scope="col"]')].map((e) => e.textContent),
    button: document.getElementById('design-csv').textContent,
    plot: document.querySelector('#design-plot .u-title').textContent,
  }));
  const english = await words();
  assert.equal(english.title, 'Design view');
  const other = await page.evaluate(() => document.documentElement.lang === 'en' ? 'ru' : 'en');
  await page.evaluate(() => document.querySelector('[data-action="language"]').click());
  await page.waitForFunction((l) => document.documentElement.lang === l, { timeout: 5000 }, other);
  const switched = await words();
  if (other === 'ru') {
    assert.deepEqual(switched, {
      title: 'Анализ звена', power: 'Мощность, Вт',
      headers: ['', 'Ближайшие L1 / L2 / C', 'КСВ', 'Лучшие из соседних', 'КСВ'],
      button: 'Скачать CSV', plot: 'КСВ и возвратные потери',
    });
  }
  assert.deepEqual(await state(page), before);
  await page.evaluate(() => document.querySelector('[data-action="language"]').click());
  await page.waitForFunction(() => document.getElementById('design-title').textContent === 'Design view' ||
    document.documentElement.lang === 'ru', { timeout: 5000 });
  assert.deepEqual(await state(page), before);
  await page.close();
  assert.deepEqual(pageErrors, []);
});

test('state() is the tool\'s JSON for the same inputs', { skip }, async () => {
  const designs = [
    'r1=50&r2=600&f=7&q=5',
    'r1=75&r2=12.5&f=14.2&q=2.5&coil-q=150&cap-q=800&series=E24&power=400',
    'r1=50&r2=200&f=21&mode=c&c=60&omega=2pi&span=10&points=201',
    'r1=50&r2=50&f=3.6&mode=parts&l1=2.2&l2=2.7&c=820&series=E96&ref=75',
    'r1=300&r2=50&f=1.85&q=0.8&coil-q=90&points=1000000',
  ];
  const page = await openPage();
  for (const d of designs) {
    // The panel's own listener runs first, and analyses at once.
    await page.evaluate((h) => new Promise((resolve) => {
      window.addEventListener('hashchange', resolve, { once: true });
      location.hash = h;
    }), '#design:' + d);
    const s = await state(page);
    assert.notEqual(s, null, d);
    assert.deepEqual(s, toolJson(await args(page)), d);
  }
  const capped = await state(page);
  assert.equal(capped.sweep.length, 20001);
  assert.match(capped.notes.join(' '), /capped at 20001/);
  await page.close();
});

// The module's parts are the native tool's to the last bit: the calculator's
// binary32 statements (--omega program) and double precision (2pi), on random
// designs of both ways, with frequencies on 1/8 MHz among them, where a value
// in Hz can lie halfway between two binary32 ones.
test('the module designs every random network as the native tool does', { skip }, async () => {
  let seed = 20261225;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const digits = (x, n) => x.toFixed(Math.max(0, n - 1 - Math.floor(Math.log10(x))));
  const runs = [];
  for (let i = 0; i < 120; i++) {
    const r1 = 0.05 * 2e7 ** random(), r2 = 0.05 * 2e7 ** random();
    const f = i % 4 === 0 ? Math.ceil(random() * 8000) / 8 : 0.01 * 1e5 ** random();
    const omega = i % 3 === 2 ? '2pi' : 'program';
    const a = ['--r1', digits(r1, 2 + (i % 6)), '--r2', digits(r2, 2 + (i % 5)), '--f', digits(f, 7)];
    const w = omega === '2pi' ? 2 * Math.PI : 6.2852;
    if (i % 2 === 0) {
      a.push('--q', digits(Math.sqrt(Math.max(r2 / r1 - 1, 0)) + 0.01 + 20 * random(), 6));
    } else {
      const largest = 1e6 / (w * Number(a[5]) * Math.sqrt(Number(a[1]) * Number(a[3])));
      a.push('--c', digits(largest * (0.05 + 0.9 * random()), 6));
    }
    runs.push(a.concat(['--omega', omega, '--points', '3', '--format', 'json']));
  }
  const page = await openPage();
  const results = await page.evaluate((all) => all.map((a) => window.zvDesign.run(a)), runs);
  await page.close();
  let same = 0;
  for (let i = 0; i < runs.length; i++) {
    const native = toolRun(runs[i]);
    assert.equal(results[i].status, native.status, runs[i].join(' '));
    assert.equal(results[i].err, native.err, runs[i].join(' '));
    assert.equal(results[i].out, native.out, runs[i].join(' '));
    if (native.status === 0) same++;
  }
  figures.push(`${same} of ${runs.length} random designs: the module's JSON is the native tool's, byte for byte`);
  assert.ok(same > runs.length * 0.9, `${same} designs`);
  assert.deepEqual(pageErrors, []);
});
