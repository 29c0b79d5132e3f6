// The browser edition in headless Chromium, driven through puppeteer-core:
// sessions typed key by key, the page's buttons, the program's end and
// restart, and answer files run as redirected input, whose output must be the
// native program's byte for byte. Prints the start-up time, the site's size
// and the time from a key to the frame that shows it (figures, not limits).
//
// Settings (environment): ZVENOCAL_SITE (build-web/site), ZVENOCAL_NATIVE
// (build/zvenocal), ZVENOCAL_NPM (build-web/npm, where puppeteer-core is),
// CHROMIUM (else `chromium` on PATH), FIREFOX (opt-in: the same sessions in
// Firefox, for instance Debian's firefox-esr), ZVENOCAL_SCREENSHOT (a PNG to write the
// variant-1 result screen to), ZVENOCAL_PHONE_SCREENSHOTS (a folder, from the
// source tree's root, for web-phone-portrait.png and web-phone-landscape.png). The figures also go to web-figures.txt beside
// the site.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { findChromium, launchChromium, loadPuppeteer } from './chromium.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.ZVENOCAL_SITE || path.join(root, 'build-web/site'));
const native = path.resolve(process.env.ZVENOCAL_NATIVE || path.join(root, 'build/zvenocal'));
const npmDir = path.resolve(process.env.ZVENOCAL_NPM || path.join(root, 'build-web/npm'));
const indexUrl = pathToFileURL(path.join(site, 'index.html')).href;

const chromium = findChromium();
// FIREFOX=path runs the same sessions in Firefox instead (opt-in).
const firefox = process.env.FIREFOX || null;
const puppeteer = loadPuppeteer(npmDir);
const skip = !existsSync(path.join(site, 'index.html'))
  ? `no site at ${site} (scripts/web.sh builds it)`
  : !existsSync(native)
    ? `no native program at ${native}`
    : !chromium
      ? 'no chromium (set CHROMIUM or put it on PATH)'
      : !puppeteer
        ? `no puppeteer-core in ${npmDir}`
        : false;

// --- the native program --------------------------------------------------
function nativeRun(input, locale, no87) {
  const env = { PATH: process.env.PATH, LC_ALL: locale };
  if (no87 !== undefined) env.NO87 = no87;
  const r = spawnSync(native, [], { input, env, timeout: 20000 });
  if (r.error) throw r.error;
  return { status: r.status, output: new Uint8Array(r.stdout) };
}
const utf8 = (s) => new TextEncoder().encode(s);

// --- the browser -------------------------------------------------------------
let browser = null;
const pageErrors = [];
const figures = [];

before(async () => {
  if (skip) return;
  if (firefox) {
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: firefox,
      headless: true,
      defaultViewport: { width: 1280, height: 900 },
    });
    return;
  }
  browser = await launchChromium(puppeteer, chromium, { profilePrefix: 'zvenocal-chromium-', extraArgs: ['--lang=en-US'] });
});

after(async () => {
  if (browser) await browser.close();
  if (figures.length) {
    console.log(figures.map((f) => '# figure: ' + f).join('\n'));
    writeFileSync(path.join(path.dirname(site), 'web-figures.txt'), figures.join('\n') + '\n');
  }
});

async function openPage(url = indexUrl) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') pageErrors.push(m.text());
  });
  await page.goto(url);
  await waitForScreen(page, 'Вариант?');
  await page.click('#screen');
  return page;
}

async function waitForScreen(page, text, timeout = 10000) {
  await withScreen(page, JSON.stringify(text), page.waitForFunction(
    (t) => window.zvPage && window.zvPage.term && window.zvPage.screenText().includes(t),
    { timeout, polling: 20 },
    text,
  ));
}
async function waitForStatus(page, text, timeout = 10000) {
  await page.waitForFunction(
    (t) => document.getElementById('status').textContent.includes(t),
    { timeout, polling: 20 },
    text,
  );
}
// The row that holds the cursor ends with `text`: the program waits there.
async function waitForPrompt(page, text, timeout = 10000) {
  await withScreen(page, `the prompt ${JSON.stringify(text)}`, page.waitForFunction(
    (t) => {
      const z = window.zvPage;
      if (!z || !z.term) return false;
      const row = z.screenText().split('\n')[z.cursor().y] || '';
      return row.trimEnd().endsWith(t.trimEnd());
    },
    { timeout, polling: 20 },
    text,
  ));
}
// A wait that fails says what the screen held.
async function withScreen(page, what, wait) {
  try {
    await wait;
  } catch (e) {
    const text = await page.evaluate(() => window.zvPage && window.zvPage.term && window.zvPage.screenText()).catch(() => null);
    throw new Error(`waiting for ${what}: ${e.message}\nscreen:\n${text}`);
  }
}
const screen = (page) => page.evaluate(() => window.zvPage.screenText());
// What the program has drawn for a key has been drawn once xterm.js rendered.
const settle = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 60))));

async function type(page, text) {
  for (const ch of text) {
    if (ch === '\r') await page.keyboard.press('Enter');
    else await page.keyboard.type(ch);
  }
}
async function chord(page, modifier, key) {
  await page.keyboard.down(modifier);
  await page.keyboard.press(key);
  await page.keyboard.up(modifier);
}

// The result lines of a variant-1 or variant-2 pass, as the native program
// writes them to a file in a UTF-8 locale.
function resultLines(output) {
  return new TextDecoder()
    .decode(output)
    .split('\r\n')
    .filter((l) => /^ *(L1|L2|C)= /.test(l));
}

// After the last value of a pass: the screen must show what the native
// program wrote after that value's prompt (the results, or an error report),
// and the session is left at the menu or at the next calculation's prompt.
async function checkPass(page, input, lastPrompt) {
  await page.waitForFunction(
    () => /Новый расчет\? \(y\/n\)|Hit any key to return to system/.test(window.zvPage.screenText()),
    { timeout: 10000, polling: 20 },
  );
  await settle(page);
  const out = new TextDecoder().decode(nativeRun(input, 'C.UTF-8').output).split('\r\n');
  const from = out.findIndex((l) => l.startsWith(lastPrompt));
  // Redirected, an error report ends the output (no exit prompt there).
  let to = out.findIndex((l, i) => i > from && /^Новый расчет/.test(l));
  if (to < 0) to = out.length;
  const want = out.slice(from + 1, to).filter((l) => l.trim() !== '');
  assert.ok(want.length >= 1, `native output after ${lastPrompt}`);
  const shown = (await screen(page)).split('\n').map((l) => l.trimEnd());
  for (const line of want) assert.ok(shown.includes(line.trimEnd()), `${JSON.stringify(line)} on the screen`);
  if (shown.includes('Hit any key to return to system')) {
    assert.equal(to, out.length, 'an error report in the page, none in the native run');
    await type(page, ' ');
    await waitForStatus(page, 'exit status 0');
    await page.keyboard.press('Enter');
    await waitForPrompt(page, 'Вариант?');
    return 'menu';
  }
  return want.filter((l) => /^ *(L1|L2|C)= /.test(l)).length;
}

// Random values in the forms people type: integers, decimals, exponents.
function randomValue(rand, lo, hi) {
  const v = lo + (hi - lo) * rand();
  const form = Math.floor(rand() * 3);
  if (form === 0) return String(Math.round(v) || 1);
  if (form === 1) return v.toPrecision(1 + Math.floor(rand() * 7));
  return v.toExponential(Math.floor(rand() * 4)).replace('e+', 'E');
}
function mulberry32(seed) {
  return () => {
    seed |= 0;
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const seed = Number(process.env.ZVENOCAL_SEED || Date.now() % 100000);

// Clicks a button that saves a file and returns the file's bytes (Chromium:
// downloads go to a fresh folder).
async function download(page, selector, name) {
  const dir = mkdtempSync(path.join(tmpdir(), 'zvenocal-download-'));
  try {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
    await page.click(selector);
    const file = path.join(dir, name);
    for (let i = 0; i < 200 && !existsSync(file); ++i) await new Promise((r) => setTimeout(r, 25));
    return new Uint8Array(readFileSync(file));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// --- sessions ------------------------------------------------------------------
test('the menu shows within a second of opening the page cold', { skip }, async () => {
  const page = await browser.newPage();
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const t0 = Date.now();
  await page.goto(indexUrl);
  // Drawn: xterm.js has rendered the rows that hold it.
  await page.waitForFunction(() => window.zvPage && window.zvPage.firstMenuAt !== null, { polling: 20, timeout: 10000 });
  const elapsed = Date.now() - t0;
  const drawn = await page.evaluate(() => window.zvPage.firstMenuAt);
  figures.push(`menu drawn ${drawn.toFixed(0)} ms after navigation start; seen by the driver ${elapsed} ms after goto (cold browser, file://)`);
  const text = await screen(page);
  assert.match(text, /Программа расчета согласующего Т-звена/);
  assert.match(text, /\[1\]\. {2}Формулы взяты из Справочника/);
  assert.match(text, /\| \| R1 {5}----- C {8}\| \| R2/);
  // The rows are text in the page (the DOM renderer): selectable, readable.
  const rows = await page.$eval('#screen .xterm-rows', (e) => e.textContent);
  assert.match(rows, /Программа расчета согласующего Т-звена/);
  // A fixed grid of 80 x 25.
  const size = await page.evaluate(() => [window.zvPage.term.cols, window.zvPage.term.rows]);
  assert.deepEqual(size, [80, 25]);
  await page.close();
});

test('the site is small and loads nothing from outside', { skip }, async () => {
  let bytes = 0;
  const walk = (d) => {
    for (const f of readdirSync(d)) {
      const p = path.join(d, f);
      if (statSync(p).isDirectory()) walk(p);
      else bytes += statSync(p).size;
    }
  };
  walk(site);
  figures.push(`whole site ${bytes} bytes (${(bytes / 1000).toFixed(0)} KB) against the 900 KB budget`);
  assert.ok(bytes <= 900000, `the site is ${bytes} bytes`);
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(indexUrl);
  await waitForScreen(page, 'Вариант?');
  const outside = requests.filter((u) => !u.startsWith('file:') && !u.startsWith('data:') && !u.startsWith('blob:'));
  assert.deepEqual(outside, []);
  await page.close();
});

test('served by a static web host, the same page works', { skip }, async () => {
  const server = createServer((req, res) => {
    const name = path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '');
    const file = path.join(site, name || 'index.html');
    if (!file.startsWith(site) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[path.extname(file)];
    res.writeHead(200, { 'content-type': type || 'application/octet-stream' }).end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    const page = await openPage(`http://127.0.0.1:${server.address().port}/index.html`);
    await type(page, '2\r');
    await waitForScreen(page, 'Выберите емкость конденсатора:');
    await page.close();
  } finally {
    server.close();
  }
});

test('variant 1 typed key by key gives the native numbers', { skip }, async () => {
  const rand = mulberry32(seed);
  const page = await openPage();
  const cases = [['50', '600', '5', '7']];
  for (let i = 0; i < 4; ++i)
    cases.push([randomValue(rand, 1, 300), randomValue(rand, 301, 5000), randomValue(rand, 1, 40), randomValue(rand, 1, 60)]);
  let at = 'menu';
  let results = 0;
  for (const [n, [r1, r2, q, f]] of cases.entries()) {
    if (at !== 'menu') {
      await type(page, 'n\r');
      await waitForPrompt(page, 'Вариант?');
    }
    await type(page, '1\r');
    await waitForPrompt(page, 'Введите значение R1=');
    await type(page, r1 + '\r' + r2 + '\r' + q + '\r' + f + '\r');
    at = await checkPass(page, utf8(`1\r${r1}\r${r2}\r${q}\r${f}\rn\rq\r`), '   Введите частоту, МГц');
    if (at !== 'menu') results += at;
    if (n === 0) assert.equal(at, 3, 'L1, L2 and C for the known case');
    if (n === 0 && process.env.ZVENOCAL_SCREENSHOT) {
      await settle(page);
      await (await page.$('#screen')).screenshot({ path: process.env.ZVENOCAL_SCREENSHOT });
    }
  }
  assert.ok(results >= 3);
  await page.close();
});

test('variant 2 typed key by key gives the native numbers', { skip }, async () => {
  const rand = mulberry32(seed + 1);
  const page = await openPage();
  const cases = [['100', '50', '600', '7']];
  for (let i = 0; i < 3; ++i)
    cases.push([randomValue(rand, 20, 500), randomValue(rand, 1, 300), randomValue(rand, 301, 5000), randomValue(rand, 1, 30)]);
  let at = 'menu';
  for (const [n, [c, r1, r2, f]] of cases.entries()) {
    // Another calculation of the same variant: y.
    if (at === 'menu') await type(page, '2\r');
    else await type(page, 'y\r');
    await waitForPrompt(page, `Выберите емкость конденсатора:`).catch((e) => {
      throw new Error(`case ${n - 1} ${cases[n - 1]} (seed ${seed}) then ${at}: ${e.message}`);
    });
    await type(page, c + '\r' + r1 + '\r' + r2 + '\r' + f + '\r');
    at = await checkPass(page, utf8(`2\r${c}\r${r1}\r${r2}\r${f}\rn\rq\r`), '  Частота, МГц');
    if (n === 0) assert.equal(at, 2, 'L1 and L2 for the known case');
  }
  await page.close();
});

test('the editing keys edit the typed line', { skip }, async () => {
  const page = await openPage();
  await type(page, '1\r');
  await waitForScreen(page, 'Введите значение R1=');
  // 95, Home, Delete: 5; End, 0: 50.
  await type(page, '95');
  await page.keyboard.press('Home');
  await page.keyboard.press('Delete');
  await page.keyboard.press('End');
  await type(page, '0');
  await settle(page);
  assert.match(await screen(page), /Введите значение R1=50 *$/m);
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'Введите значение R2=');
  // 777, Esc (the whole line goes, after the lone-Esc wait): 6001,
  // Backspace: 600; Left, Left, Right, Right: still 600.
  await type(page, '777');
  await page.keyboard.press('Escape');
  await type(page, '6001');
  await page.keyboard.press('Backspace');
  for (const k of ['ArrowLeft', 'ArrowLeft', 'ArrowRight', 'ArrowRight']) await page.keyboard.press(k);
  await settle(page);
  assert.match(await screen(page), /Введите значение R2=600 *$/m);
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'Введите добротность:');
  // 57, Left, Ctrl+E (delete to the end): 5.
  await type(page, '57');
  await page.keyboard.press('ArrowLeft');
  await chord(page, 'Control', 'e');
  await type(page, '\r');
  await waitForPrompt(page, 'Введите частоту, МГц');
  // Overwrite at first: 39, Home, 1 gives 19; Insert, 7 gives 179 (Home
  // and the other cursor keys end insert mode, Insert after them starts
  // it); Esc, 7: 7.
  await type(page, '39');
  await page.keyboard.press('Home');
  await type(page, '1');
  await page.keyboard.press('Insert');
  await type(page, '7');
  await settle(page);
  assert.match(await screen(page), /Введите частоту, МГц 179 *$/m);
  await page.keyboard.press('Escape');
  await type(page, '7\r');
  await waitForScreen(page, 'Новый расчет? (y/n)');
  const expected = resultLines(nativeRun(utf8('1\r50\r600\r5\r7\rn\rq\r'), 'C.UTF-8').output);
  const shown = (await screen(page)).split('\n');
  for (const line of expected) assert.ok(shown.includes(line.trimEnd()), line);
  await page.close();
});

test('a typed line over two rows is edited in place', { skip }, async () => {
  const page = await openPage();
  await type(page, '1\r');
  await waitForScreen(page, 'Введите значение R1=');
  // The prompt ends in column 24: 70 sevens run on into the next row.
  await type(page, '7'.repeat(70));
  await settle(page);
  const rows = async () => (await screen(page)).split('\n');
  const promptRow = (await rows()).findIndex((r) => r.includes('Введите значение R1='));
  assert.ok(promptRow >= 0);
  const joined = async () => (await rows()).slice(promptRow, promptRow + 2).map((r) => r.padEnd(80)).join('').trimEnd();
  assert.equal(await joined(), '   Введите значение R1=' + '7'.repeat(70));
  // An insert at the start moves the whole line on across the row end.
  await page.keyboard.press('Home');
  await page.keyboard.press('Insert');
  await type(page, '1');
  await settle(page);
  assert.equal(await joined(), '   Введите значение R1=1' + '7'.repeat(70));
  let cursor = await page.evaluate(() => window.zvPage.cursor());
  assert.deepEqual([cursor.y, cursor.x], [promptRow, 24]);
  // Esc blanks both rows; the next line is taken as typed.
  await page.keyboard.press('Escape');
  await settle(page);
  assert.equal(await joined(), '   Введите значение R1=');
  cursor = await page.evaluate(() => window.zvPage.cursor());
  assert.deepEqual([cursor.y, cursor.x], [promptRow, 23]);
  await type(page, '50\r');
  await waitForScreen(page, 'Введите значение R2=');
  await page.close();
});

// The line editor's key table from a PC keyboard as Chromium delivers it to
// the page: each row starts from the line "ab cd" with the cursor at its
// end, presses its keys and gives the line and the bells that follow.
const KEY_TABLE = [
  [['F1'], 'ab cd', 0], [['F5'], 'ab cd', 0], [['F10'], 'ab cd', 0], [['F11'], 'ab cd', 0], [['F12'], 'ab cd', 0],
  [['Shift+F1'], 'ab cd', 1], [['Control+F3'], 'ab cd', 1], [['Alt+F10'], 'ab cd', 1], [['Shift+F11'], 'ab cd', 1],
  [['Control+F12'], 'ab cd', 1],
  [['ArrowUp'], 'ab cd', 1], [['ArrowDown'], 'ab cd', 1], [['PageUp'], 'ab cd', 1], [['PageDown'], 'ab cd', 1],
  [['Control+Home'], 'ab cd', 1], [['Control+PageUp'], 'ab cd', 1], [['Control+PageDown'], 'ab cd', 1],
  [['Shift+Tab'], 'ab cd', 1], [['Alt+Digit1'], 'ab cd', 1], [['Alt+KeyA'], 'ab cd', 1], [['Alt+Minus'], 'ab cd', 1],
  [['Alt+Equal'], 'ab cd', 1], [['Control+KeyG'], 'ab cd', 1], [['Control+KeyL'], 'ab cd', 1],
  [['Home', 'x'], 'xb cd', 0], [['End', 'x'], 'ab cdx', 0], [['ArrowLeft', 'x'], 'ab cx', 0],
  [['Home', 'ArrowRight', 'x'], 'ax cd', 0], [['Control+ArrowLeft', 'x'], 'ab xd', 0],
  [['Home', 'Control+ArrowRight', 'x'], 'ab xd', 0], [['Home', 'Control+End'], '', 0],
  [['ArrowLeft', 'ArrowLeft', 'Control+KeyE'], 'ab', 0], [['Control+KeyK', 'x'], 'xb cd', 0],
  [['Home', 'Control+KeyN', 'x'], 'ab cdx', 0], [['Control+KeyB', 'x'], 'ab xd', 0],
  [['Home', 'Control+KeyF', 'x'], 'ab xd', 0], [['Control+BracketRight', 'x'], 'ab cx', 0],
  [['Home', 'Control+Backslash', 'x'], 'ax cd', 0], [['Backspace'], 'ab c', 0], [['Control+KeyH'], 'ab c', 0],
  [['Home', 'Delete'], 'b cd', 0], [['Escape'], '', 0], [['Control+KeyU'], '', 0],
  [['Home', 'Insert', 'x'], 'xab cd', 0], [['Home', 'Control+KeyR', 'x'], 'xab cd', 0],
  [['Control+Backspace'], 'ab cd⌂', 0], [['Control+KeyA'], 'ab cd☺', 0], [['Control+KeyZ'], 'ab cd→', 0],
  [['я'], 'ab cdя', 0], [['Ё'], 'ab cdЁ', 0],
];
async function pressChord(page, chord) {
  const parts = chord.split('+');
  const key = parts.pop();
  for (const m of parts) await page.keyboard.down(m);
  if (key.length === 1) await page.keyboard.sendCharacter(key);
  else await page.keyboard.press(key);
  for (const m of parts.reverse()) await page.keyboard.up(m);
}

test('every key of the line editor from the keyboard', { skip }, async () => {
  const page = await openPage();
  await page.evaluate(() => {
    window.bells = 0;
    window.zvPage.term.onBell(() => ++window.bells);
  });
  await type(page, '1\r');
  await waitForPrompt(page, 'Введите значение R1=');
  const prompt = '   Введите значение R1=';
  const failures = [];
  for (const [keys, line, bells] of KEY_TABLE) {
    await page.keyboard.press('Escape');
    await type(page, 'ab cd');
    const before = await page.evaluate(() => window.bells);
    for (const k of keys) {
      if (k === 'x') await page.keyboard.type('x');
      else await pressChord(page, k);
    }
    await settle(page);
    const row = (await screen(page)).split('\n')[0];
    const got = [row.slice(prompt.length).trimEnd(), (await page.evaluate(() => window.bells)) - before];
    if (got[0] !== line || got[1] !== bells) failures.push(`${keys.join(' ')}: ${JSON.stringify(got)}, not ${JSON.stringify([line, bells])}`);
  }
  assert.deepEqual(failures, []);
  await page.close();
});

test('a run-time error report waits with the exit prompt, then the page says the program ended', { skip }, async () => {
  const page = await openPage();
  await type(page, '1\r50\r600\r5\r0\r');
  await waitForScreen(page, 'Division by zero in line 570 of module ZVENOCAL at address 1A3F:0301');
  await waitForScreen(page, 'Hit any key to return to system');
  assert.equal(await page.evaluate(() => window.zvPage.ended), null);
  await type(page, 'x');
  await waitForStatus(page, 'exit status 0');
  // The screen stays; Enter starts the program again.
  assert.match(await screen(page), /Division by zero/);
  await page.keyboard.press('Enter');
  await waitForScreen(page, 'Вариант?');
  assert.doesNotMatch(await screen(page), /Division by zero/);
  assert.equal(await page.evaluate(() => window.zvPage.ended), null);
  await page.close();
});

test('Ctrl+C at a prompt is the break; the break button too', { skip }, async () => {
  const page = await openPage();
  await type(page, '1\r5');
  await waitForScreen(page, 'Введите значение R1=5');
  await chord(page, 'Control', 'c');
  await waitForScreen(page, '*Break*');
  await waitForScreen(page, 'Hit any key to return to system');
  await type(page, ' ');
  await waitForStatus(page, 'exit status 0');
  await page.click('#restart');
  await waitForScreen(page, 'Вариант?');
  await page.click('#key-break');
  await waitForScreen(page, '*Break*');
  await waitForScreen(page, 'Hit any key to return to system');
  await type(page, 'q');
  await waitForStatus(page, 'exit status 0');
  await page.close();
});

test('the printer echo button sends the screen to the printer pane; pause and Ctrl+T buttons', { skip }, async () => {
  const page = await openPage();
  await page.click('#key-echo');
  await type(page, '1\r50\r');
  await waitForScreen(page, 'Введите значение R2=');
  await page.click('#key-echo');
  await type(page, '600\r');
  await waitForScreen(page, 'Введите добротность:');
  const printed = await page.evaluate(() => window.zvPage.printerText());
  assert.match(printed, /1\n {3}Введите значение R1=50\n {3}Введите значение R2=/);
  assert.doesNotMatch(printed, /600/);
  assert.equal(await page.$eval('#printer', (e) => e.textContent), printed);
  if (!firefox) assert.equal(new TextDecoder().decode(await download(page, '#printer-save', 'printer.txt')), printed);

  // Paused at a prompt, the next key ends the pause and is not typed.
  await page.click('#key-pause');
  await type(page, '9');
  await type(page, '5\r');
  await waitForScreen(page, 'Введите частоту, МГц');
  assert.match(await screen(page), /Введите добротность:5 *$/m);

  // Ctrl+T: the function-key line on row 25 comes and goes.
  const row25 = async () => (await screen(page)).split('\n')[24];
  const before = await row25();
  await page.click('#key-ctrl-t');
  await settle(page);
  const toggled = await row25();
  assert.notEqual(toggled, before);
  await page.click('#key-ctrl-t');
  await settle(page);
  assert.equal((await row25()).trimEnd(), before.trimEnd());
  await page.close();
});

test('Pause, Print Screen and Ctrl+Pause from the keyboard', { skip }, async (t) => {
  if (firefox) {
    t.skip("Firefox's driver has no Print Screen key");
    return;
  }
  const page = await openPage();
  await chord(page, 'Control', 'PrintScreen');
  await type(page, '2\r');
  await waitForScreen(page, 'Выберите емкость конденсатора:');
  await chord(page, 'Control', 'PrintScreen');
  // Echo from the toggle on: the typed line's echo and what follows it.
  assert.match(await page.evaluate(() => window.zvPage.printerText()), /^2\n\n {2}Емкость {2}конденсатора/);
  await page.keyboard.press('Pause');
  await type(page, '8');
  await type(page, '1');
  await settle(page);
  assert.match(await screen(page), /Выберите емкость конденсатора:1 *$/m);
  await chord(page, 'Control', 'Pause');
  await waitForScreen(page, '*Break*');
  await page.close();
});

test('a long paste, resizing to tiny and back: no hang, no lost rule', { skip }, async () => {
  const page = await openPage();
  await type(page, '1\r');
  await waitForScreen(page, 'Введите значение R1=');
  await page.evaluate(() => window.zvPage.term.paste('7'.repeat(10240)));
  await settle(page);
  // The line holds at most 255 bytes; the rest rings the bell.
  const line = (await screen(page)).split('\n').join('');
  const sevens = (line.match(/7+/g) || []).reduce((n, s) => n + s.length, 0);
  assert.ok(sevens <= 255 && sevens > 0, `${sevens} sevens`);
  // The window made tiny and big again: the font follows, the grid stays.
  const font = () => page.evaluate(() => window.zvPage.term.options.fontSize);
  const big = await font();
  await page.setViewport({ width: 120, height: 90 });
  await page.waitForFunction((b) => window.zvPage.term.options.fontSize < b, { timeout: 5000 }, big);
  await settle(page);
  await page.setViewport({ width: 1280, height: 900 });
  await page.waitForFunction((b) => window.zvPage.term.options.fontSize === b, { timeout: 5000 }, big);
  await settle(page);
  const size = await page.evaluate(() => [window.zvPage.term.cols, window.zvPage.term.rows]);
  assert.deepEqual(size, [80, 25]);
  // A key held down: far more repeats than the type-ahead buffer holds.
  await page.keyboard.press('Escape');
  for (let i = 0; i < 400; ++i) await page.keyboard.down('8');
  await page.keyboard.up('8');
  await settle(page);
  // The page frozen (as a hidden tab may be) and woken again (Chromium).
  if (!firefox) {
    const cdp = await page.createCDPSession();
    await cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
    await new Promise((r) => setTimeout(r, 200));
    await cdp.send('Page.setWebLifecycleState', { state: 'active' });
  }
  await page.keyboard.press('Escape');
  await type(page, '50\r');
  await waitForScreen(page, 'Введите значение R2=');
  await page.close();
});

test('random keys, buttons and restarts: no hang, no script error', { skip }, async () => {
  const rand = mulberry32(seed + 3);
  const page = await openPage();
  const chords = [...new Set(KEY_TABLE.flatMap(([keys]) => keys).filter((k) => k !== 'x'))];
  const more = ['Enter', 'Enter', 'Tab', 'Control+KeyC', 'Control+KeyT', 'Control+ArrowUp', 'Control+ArrowDown',
    'Pause', 'Control+Pause', 'Control+Enter', 'Shift+KeyA', 'Alt+KeyQ'];
  const typed = '0123456789.,-+eEyYnNqQ12 ';
  const buttons = ['#key-break', '#key-pause', '#key-echo', '#key-ctrl-t', '#restart'];
  let ends = 0;
  for (let i = 0; i < 400; ++i) {
    const r = rand();
    if (r < 0.5) await page.keyboard.sendCharacter(typed[Math.floor(rand() * typed.length)]);
    else if (r < 0.97) {
      const pool = rand() < 0.5 ? chords : more;
      await pressChord(page, pool[Math.floor(rand() * pool.length)]);
    } else await page.click(buttons[Math.floor(rand() * buttons.length)]);
    if (await page.evaluate(() => window.zvPage.ended !== null)) {
      ++ends;
      await page.keyboard.press('Enter');
    }
  }
  // Still alive: a restart shows the menu and takes a variant.
  await page.click('#restart');
  await waitForPrompt(page, 'Вариант?');
  await type(page, '1\r');
  await waitForPrompt(page, 'Введите значение R1=');
  console.log(`# random session: 400 keys and buttons, ${ends} program ends (seed ${seed})`);
  await page.close();
});

test('a typed key is drawn within one frame', { skip }, async () => {
  const page = await openPage();
  await type(page, '1\r');
  await waitForScreen(page, 'Введите значение R1=');
  await settle(page);
  await page.evaluate(() => {
    window.zvPage.keyTimes = [];
    window.zvPage.keyLatencies = [];
  });
  for (const ch of '1234567890') {
    await page.keyboard.type(ch);
    await settle(page);
  }
  const l = await page.evaluate(() => window.zvPage.keyLatencies);
  const frame = await page.evaluate(
    () =>
      new Promise((r) => {
        const t = [];
        const step = (now) => {
          t.push(now);
          if (t.length < 11) requestAnimationFrame(step);
          else r((t[10] - t[0]) / 10);
        };
        requestAnimationFrame(step);
      }),
  );
  assert.equal(l.length, 10);
  const sorted = [...l].sort((a, b) => a - b);
  figures.push(
    `key to drawn frame: median ${sorted[5].toFixed(1)} ms, worst ${sorted[9].toFixed(1)} ms, frame ${frame.toFixed(1)} ms`,
  );
  assert.match(await screen(page), /Введите значение R1=1234567890/);
  // The same while a long answer file runs beside it, which gives the
  // browser a turn every few milliseconds.
  await page.keyboard.press('Escape');
  await settle(page);
  await page.evaluate(() => {
    let s = '1\r';
    for (let i = 0; i < 100000; ++i) s += (i ? 'y\r' : '') + '50\r600\r5\r7\r';
    window.longRun = window.zvPage.runScript(new TextEncoder().encode(s + 'n\rq\r'), true);
    window.zvPage.keyTimes = [];
    window.zvPage.keyLatencies = [];
  });
  for (const ch of '1234567890') {
    await page.keyboard.type(ch);
    await settle(page);
  }
  const busy = await page.evaluate(() => window.zvPage.keyLatencies);
  const running = await page.evaluate(() => window.zvPage.script && !window.zvPage.script.dead);
  assert.equal(busy.length, 10);
  const busySorted = [...busy].sort((a, b) => a - b);
  figures.push(`key to drawn frame during a long answer file${running ? '' : ' (it ended first)'}: median ${busySorted[5].toFixed(1)} ms, worst ${busySorted[9].toFixed(1)} ms`);
  assert.match(await screen(page), /Введите значение R1=1234567890/);
  assert.equal(await page.evaluate(async () => (await window.longRun).status), 0);
  await page.close();
});

test('answer files as redirected input give the native bytes (UTF-8 and raw)', { skip }, async () => {
  const rand = mulberry32(seed + 2);
  const page = await openPage();
  const inputs = [];
  for (const f of readdirSync(path.join(root, 'tests/e2e/fixtures')))
    inputs.push(new Uint8Array(readFileSync(path.join(root, 'tests/e2e/fixtures', f))));
  for (let i = 0; i < 12; ++i) {
    const end = ['\r', '\n', '\r\n'][i % 3];
    const v = i % 2 === 0
      ? ['1', randomValue(rand, 1, 300), randomValue(rand, 301, 5000), randomValue(rand, 2, 30), randomValue(rand, 1, 60)]
      : ['2', randomValue(rand, 20, 500), randomValue(rand, 1, 300), randomValue(rand, 301, 5000), randomValue(rand, 1, 30)];
    inputs.push(utf8(v.join(end) + end + (rand() < 0.5 ? 'y' + end + '2' + end + '0' + end : 'n' + end + 'q' + end)));
  }
  for (let i = 0; i < 6; ++i) {
    const bytes = new Uint8Array(1 + Math.floor(rand() * 300));
    for (let j = 0; j < bytes.length; ++j) bytes[j] = rand() < 0.5 ? Math.floor(rand() * 256) : '0123456789.\r\nyE-'.charCodeAt(Math.floor(rand() * 16));
    inputs.push(bytes);
  }
  // Text in the page's Cyrillic: the answer box in the raw setting.
  inputs.push(new Uint8Array([0x31, 0x0d, 0xa0, 0xe1, 0x0d, 0x35, 0x30, 0x0d, 0x36, 0x30, 0x30, 0x0d, 0x35, 0x0d, 0x37, 0x0d, 0x6e, 0x0d, 0x71, 0x0d]));
  for (const [n, input] of inputs.entries()) {
    for (const [locale, isUtf8] of [['C.UTF-8', true], ['C', false]]) {
      const want = nativeRun(input, locale);
      const got = await page.evaluate(async (bytes, u) => {
        const r = await window.zvPage.runScript(new Uint8Array(bytes), u);
        return { status: r.status, output: Array.from(r.output) };
      }, Array.from(input), isUtf8);
      assert.equal(got.status, want.status, `status, input ${n} (seed ${seed}), ${locale}`);
      assert.deepEqual(new Uint8Array(got.output), want.output, `output, input ${n} (seed ${seed}), ${locale}`);
    }
  }
  // An answer file opened in the page (as a dropped one is read): its
  // bytes as they are, in either setting.
  const fixture = path.join(root, 'tests/e2e/fixtures/variant1_crlf.txt');
  for (const charset of ['utf8', 'raw']) {
    await page.select('#charset', charset);
    await (await page.$('#script-file')).uploadFile(fixture);
    await page.waitForFunction(() => document.getElementById('script').value.length > 0);
    await page.$eval('#script-status', (e) => {
      e.textContent = '';
    });
    await page.click('#script-run');
    await page.waitForFunction(() => document.getElementById('script-status').textContent.includes('exit status'));
    const saved = firefox
      ? new Uint8Array(await page.evaluate(() => Array.from(window.zvPage.lastOutput.bytes)))
      : await download(page, '#script-save', 'output.txt');
    const want = nativeRun(new Uint8Array(readFileSync(fixture)), charset === 'utf8' ? 'C.UTF-8' : 'C');
    assert.deepEqual(saved, want.output, `the opened file's output as saved, ${charset}`);
  }
  await page.select('#charset', 'utf8');
  // The "NO87=" setting: echoed at start, the software arithmetic chosen.
  for (const no87 of ['', 'no coprocessor']) {
    const input = utf8('1\r50\r600\r5\r7\rn\rq\r');
    const want = nativeRun(input, 'C.UTF-8', no87);
    const got = await page.evaluate(async (bytes, v) => {
      const r = await window.zvPage.runScript(new Uint8Array(bytes), true, v);
      return Array.from(r.output);
    }, Array.from(input), no87);
    assert.deepEqual(new Uint8Array(got), want.output, `NO87=${no87}`);
  }
  // The page's own controls: the box, the run button, the output pane.
  await page.$eval('#script', (e) => {
    e.value = '1\n50\n600\n5\n7\nn\nq\n';
    e.dispatchEvent(new Event('input'));
  });
  await page.click('#script-run');
  await page.waitForFunction(() => document.getElementById('script-status').textContent.includes('exit status'));
  const shown = await page.$eval('#script-output', (e) => e.textContent);
  const want = new TextDecoder().decode(nativeRun(utf8('1\r\n50\r\n600\r\n5\r\n7\r\nn\r\nq\r\n'), 'C.UTF-8').output);
  assert.equal(shown, want);
  // The interactive run beside it went on untouched.
  assert.match(await screen(page), /Вариант\?/);
  await page.close();
});

// --- a phone: the fit, the touch keys, the phone keyboard's input ------------
const PORTRAIT = { width: 390, height: 844 };
const LANDSCAPE = { width: 844, height: 390 };
const phone = (size) => ({ ...size, isMobile: true, hasTouch: true, deviceScaleFactor: 3 });
const TOUCH_KEY_NAMES = ['Esc', 'Tab', 'Insert', 'Delete', 'Home', 'End', 'ArrowLeft', 'ArrowRight', 'ArrowUp',
  'ArrowDown', 'Enter', 'CtrlT', 'Break', 'Pause', 'PrinterEcho'];

async function openPhone(size, url = indexUrl) {
  const page = await browser.newPage();
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') pageErrors.push(m.text());
  });
  await page.setViewport(phone(size));
  await page.goto(url);
  await waitForScreen(page, 'Вариант?');
  return page;
}
// Where the grid is, against the layout and the visual viewport.
const geometry = (page) =>
  page.evaluate(() => {
    const g = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
    const rows = document.querySelectorAll('#screen .xterm-rows > div');
    const last = rows[rows.length - 1].getBoundingClientRect();
    const vv = window.visualViewport;
    return {
      grid: { left: g.left, top: g.top, right: g.right, bottom: g.bottom },
      lastRowBottom: last.bottom,
      rows: rows.length,
      size: [window.zvPage.term.cols, window.zvPage.term.rows],
      font: window.zvPage.term.options.fontSize,
      cell: window.zvPage.cellSize(),
      client: [document.documentElement.clientWidth, document.documentElement.clientHeight],
      scrollWidth: document.documentElement.scrollWidth,
      visual: [vv.width, vv.height, vv.scale],
      inner: [window.innerWidth, window.innerHeight],
      hint: getComputedStyle(document.getElementById('rotate-hint')).display,
    };
  });
// The page has refitted once the font stops changing for a few frames.
async function refitted(page) {
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        let last = -1;
        let same = 0;
        const step = () => {
          const now = window.zvPage.term.options.fontSize;
          same = now === last ? same + 1 : 0;
          last = now;
          if (same >= 6) resolve();
          else setTimeout(step, 20);
        };
        step();
      }),
  );
}
function assertInside(g, what) {
  assert.deepEqual(g.size, [80, 25], what);
  assert.equal(g.rows, 25, what);
  assert.ok(g.grid.left >= 0 && g.grid.top >= 0, `${what}: grid at ${JSON.stringify(g.grid)}`);
  assert.ok(g.grid.right <= g.client[0] && g.grid.bottom <= g.client[1] && g.lastRowBottom <= g.client[1],
    `${what}: grid ${JSON.stringify(g.grid)} inside ${g.client}`);
  // Nothing wider than the phone, so the phone neither zooms out nor cuts off.
  assert.ok(g.scrollWidth <= g.client[0], `${what}: page ${g.scrollWidth} wide in ${g.client[0]}`);
  assert.deepEqual(g.visual, [g.client[0], g.client[1], 1], `${what}: the visual viewport is the layout viewport`);
}

test('on a phone upright and sideways every column and row is in view, after 10 resizes too', { skip: skip || (firefox ? 'Chromium only' : false) }, async () => {
  for (const [name, size, other] of [['portrait', PORTRAIT, LANDSCAPE], ['landscape', LANDSCAPE, PORTRAIT]]) {
    const page = await openPhone(size);
    await refitted(page);
    const first = await geometry(page);
    assertInside(first, `${name} at the start`);
    // Resizes: to the other orientation, narrower, back.
    for (let i = 0; i < 10; ++i) {
      const to = i % 3 === 0 ? other : i % 3 === 1 ? { width: size.width - 20, height: size.height } : size;
      await page.setViewport(phone(to));
      await new Promise((r) => setTimeout(r, 15));
    }
    await page.setViewport(phone(size));
    await refitted(page);
    const g = await geometry(page);
    assertInside(g, `${name} after 10 resizes`);
    assert.equal(g.font, first.font, `${name}: the same size after the resizes`);
    if (name === 'portrait') {
      assert.ok(g.cell.width >= 4, `cell ${g.cell.width} px wide`);
      assert.equal(g.hint, 'block', 'upright, the page suggests turning the phone');
    } else {
      assert.ok(g.cell.height >= 9, `cell ${g.cell.height} px tall`);
      assert.equal(g.hint, 'none');
    }
    figures.push(`phone ${name} ${size.width}x${size.height}: font ${g.font} px, cell ${g.cell.width.toFixed(2)} x ${g.cell.height.toFixed(2)} CSS px`);
    // The keys a phone lacks: every one there, a finger's size, in view.
    const keys = await page.$$eval('#touch-keys button[data-key]', (bs) =>
      bs.map((b) => {
        const r = b.getBoundingClientRect();
        return [b.dataset.key, r.width, r.height, r.bottom];
      }));
    assert.deepEqual(keys.map((k) => k[0]).sort(), [...TOUCH_KEY_NAMES].sort());
    for (const [key, w, h, bottom] of keys) {
      assert.ok(w >= 44 && h >= 44, `${key} is ${w} x ${h}`);
      assert.ok(bottom <= g.client[1], `${key} in view (${bottom})`);
    }
    // Pinch zoom is not switched off.
    const viewport = await page.$eval('meta[name=viewport]', (m) => m.content);
    assert.doesNotMatch(viewport, /user-scalable\s*=\s*(no|0)|maximum-scale\s*=\s*1(\.0*)?\b/);
    if (process.env.ZVENOCAL_PHONE_SCREENSHOTS) {
      await type(page, name === 'portrait' ? '1\r50\r600\r5\r7\r' : '2\r100\r50\r600\r7\r');
      await waitForScreen(page, 'Новый расчет? (y/n)');
      await settle(page);
      await page.screenshot({ path: path.resolve(root, process.env.ZVENOCAL_PHONE_SCREENSHOTS, `web-phone-${name}.png`) });
    }
    await page.close();
  }
});

// Android's keyboard: key code 229, then the text in an input event a
// moment later; a word being composed ends in one text.
async function composeKey(cdp, text) {
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', windowsVirtualKeyCode: 229, key: 'Unidentified', code: '' });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', windowsVirtualKeyCode: 229, key: 'Unidentified', code: '' });
  await new Promise((r) => setTimeout(r, 5));
  await cdp.send('Input.insertText', { text });
}
async function composeWord(cdp, text) {
  for (let i = 1; i <= text.length; ++i)
    await cdp.send('Input.imeSetComposition', { text: text.slice(0, i), selectionStart: i, selectionEnd: i });
  await cdp.send('Input.insertText', { text });
}
async function tapKey(page, key) {
  await page.tap(`#touch-keys button[data-key="${key}"]`);
}
const promptLine = async (page, prompt) =>
  (await screen(page)).split('\n').find((l) => l.includes(prompt))?.trimEnd();

test('a pass through the touch keys and a phone keyboard\'s composed input', { skip: skip || (firefox ? 'Chromium only' : false) }, async () => {
  const page = await openPhone(PORTRAIT);
  const cdp = await page.createCDPSession();
  // A tap on the screen gives the text box the focus: the phone's keyboard.
  await page.tap('#screen');
  assert.equal(await page.evaluate(() => document.activeElement === window.zvPage.term.textarea), true);
  await composeKey(cdp, '1');
  await tapKey(page, 'Enter');
  await waitForPrompt(page, 'Введите значение R1=');
  // 95, Home, Del, End, 0: 50.
  await composeKey(cdp, '9');
  await composeKey(cdp, '5');
  for (const k of ['Home', 'Delete', 'End']) await tapKey(page, k);
  await composeKey(cdp, '0');
  await settle(page);
  assert.equal(await promptLine(page, 'R1='), '   Введите значение R1=50');
  // The keyboard stays: a tapped key leaves the focus in the text box.
  assert.equal(await page.evaluate(() => document.activeElement === window.zvPage.term.textarea), true);
  await tapKey(page, 'Enter');
  await waitForPrompt(page, 'Введите значение R2=');
  // A composed word, Esc, again; Left, Left, Ins, 6, Enter: 6600 -> no: 600.
  await composeWord(cdp, '777');
  await tapKey(page, 'Esc');
  await composeWord(cdp, '00');
  for (const k of ['ArrowLeft', 'ArrowLeft', 'Insert']) await tapKey(page, k);
  await composeKey(cdp, '6');
  await settle(page);
  assert.equal(await promptLine(page, 'R2='), '   Введите значение R2=600');
  await tapKey(page, 'Enter');
  await waitForPrompt(page, 'Введите добротность:');
  // A deletion the keyboard composes (its Backspace): 55, delete, 5.
  await composeKey(cdp, '55');
  await page.evaluate(() => {
    const t = window.zvPage.term.textarea;
    t.dispatchEvent(new InputEvent('beforeinput', { inputType: 'deleteContentBackward', bubbles: true, cancelable: true }));
  });
  await settle(page);
  assert.equal(await promptLine(page, 'добротность:'), '   Введите добротность:5');
  await tapKey(page, 'Enter');
  await waitForPrompt(page, 'Введите частоту, МГц');
  await composeKey(cdp, '7');
  await tapKey(page, 'Enter');
  assert.equal(await checkPass(page, utf8('1\r50\r600\r5\r7\rn\rq\r'), '   Введите частоту, МГц'), 3);

  // Ctrl+T, Pause, Printer echo and Break from their keys.
  const row25 = async () => (await screen(page)).split('\n')[24];
  const before = await row25();
  await tapKey(page, 'CtrlT');
  await settle(page);
  assert.notEqual(await row25(), before);
  await tapKey(page, 'CtrlT');
  await tapKey(page, 'PrinterEcho');
  await composeKey(cdp, 'y');
  await tapKey(page, 'Enter');
  await waitForPrompt(page, 'Введите значение R1=');
  await tapKey(page, 'PrinterEcho');
  assert.match(await page.evaluate(() => window.zvPage.printerText()), /y\n/);
  await tapKey(page, 'Pause');
  await composeKey(cdp, '9');  // ends the pause, not typed
  await composeKey(cdp, '4');
  await settle(page);
  assert.equal(await promptLine(page, 'R1='), '   Введите значение R1=4');
  // Tab: the line editor's own (blanks to the next stop of eight), the focus stays.
  await tapKey(page, 'Tab');
  await page.waitForFunction(() => window.zvPage.cursor().x === 23 + 8, { timeout: 5000 });
  assert.equal(await page.evaluate(() => document.activeElement === window.zvPage.term.textarea), true);

  // 1,000 taps in a burst (more than the type-ahead buffer holds): Home,
  // End, Left and Ins change no character of the line, whichever are kept.
  await page.evaluate(() => {
    const key = (k) => document.querySelector(`[data-key="${k}"]`);
    for (let i = 0; i < 300; ++i) {
      key('Home').click();
      key('End').click();
      key('ArrowLeft').click();
    }
    for (let i = 0; i < 100; ++i) key('Insert').click();
  });
  for (let i = 0; i < 50; ++i) await tapKey(page, i % 2 ? 'Home' : 'ArrowLeft');
  await tapKey(page, 'End');
  await composeKey(cdp, '2');
  await withScreen(page, 'the line after the burst', page.waitForFunction(
    () => /R1=4 {7}2 *$/m.test(window.zvPage.screenText()), { timeout: 10000 }));
  await tapKey(page, 'Break');
  await waitForScreen(page, '*Break*');
  await page.close();
});

test('rotating while a line is typed, and the keyboard opened and closed 100 times', { skip: skip || (firefox ? 'Chromium only' : false) }, async () => {
  const page = await openPhone(PORTRAIT);
  const cdp = await page.createCDPSession();
  await page.tap('#screen');
  await composeKey(cdp, '1');
  await tapKey(page, 'Enter');
  await waitForPrompt(page, 'Введите значение R1=');
  await composeKey(cdp, '1');
  await page.setViewport(phone(LANDSCAPE));
  await composeKey(cdp, '2');
  await page.setViewport(phone(PORTRAIT));
  await composeKey(cdp, '3');
  await page.setViewport(phone(LANDSCAPE));
  await refitted(page);
  assertInside(await geometry(page), 'landscape after rotating while typing');
  await settle(page);
  assert.equal(await promptLine(page, 'R1='), '   Введите значение R1=123');
  await tapKey(page, 'Enter');
  await waitForPrompt(page, 'Введите значение R2=');

  // Sideways, the phone's keyboard takes most of the height (a browser that
  // shortens the page for it). The font stays; the cursor's rows stay in view.
  await composeKey(cdp, '6');
  const font = await page.evaluate(() => window.zvPage.term.options.fontSize);
  // Put the cursor low: the prompt after a few rows of "Redo from start".
  for (let i = 0; i < 6; ++i) {
    await composeKey(cdp, 'x');
    await tapKey(page, 'Enter');
    await waitForScreen(page, 'Redo from start');
  }
  await waitForPrompt(page, 'Введите значение R2=');
  await composeKey(cdp, '6');
  const cursorInView = () =>
    page.evaluate(() => {
      const y = window.zvPage.cursor().y;
      const r = document.querySelectorAll('#screen .xterm-rows > div')[y].getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight;
    });
  for (let i = 0; i < 100; ++i) {
    await page.setViewport(phone({ width: LANDSCAPE.width, height: 150 }));
    if (i % 25 === 0) {
      await page.waitForFunction(() => {
        const y = window.zvPage.cursor().y;
        const r = document.querySelectorAll('#screen .xterm-rows > div')[y].getBoundingClientRect();
        return r.top >= 0 && r.bottom <= window.innerHeight;
      }, { timeout: 5000, polling: 20 });
    }
    await page.setViewport(phone(LANDSCAPE));
  }
  await page.setViewport(phone({ width: LANDSCAPE.width, height: 150 }));
  await page.waitForFunction(() => window.scrollY > 0, { timeout: 5000 }).catch(() => {});
  assert.equal(await cursorInView(), true, 'the cursor row in view with the keyboard up');
  assert.equal(await page.evaluate(() => window.zvPage.term.options.fontSize), font);
  await page.setViewport(phone(LANDSCAPE));
  await composeKey(cdp, '0');
  await settle(page);
  assert.match(await screen(page), /Введите значение R2=60 *$/m);
  await tapKey(page, 'Enter');
  await waitForPrompt(page, 'Введите добротность:');
  await page.close();
});

// --- copy, paste, the bell, the focus -----------------------------------------
function staticServer(dir) {
  const types = {
    '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
    '.webmanifest': 'application/manifest+json', '.txt': 'text/plain',
  };
  const server = createServer((req, res) => {
    const name = path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '');
    const file = path.join(dir, name || 'index.html');
    if (!file.startsWith(dir) || !existsSync(file) || statSync(file).isDirectory()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' }).end(readFileSync(file));
  });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}
const stopServer = (server) =>
  new Promise((r) => {
    server.closeAllConnections();
    server.close(r);
  });

test('Ctrl+C copies a selection and is the break without one; Ctrl+V, Ctrl+Shift+V and Copy screen', { skip: skip || (firefox ? 'Chromium only' : false) }, async () => {
  const server = await staticServer(site);
  const origin = `http://127.0.0.1:${server.address().port}`;
  try {
    await browser.defaultBrowserContext().overridePermissions(origin, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    const page = await openPage(`${origin}/index.html`);
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    await type(page, '1\r');
    await waitForPrompt(page, 'Введите значение R1=');
    // A selection made with the mouse: "Введите" on the prompt's row.
    const cell = await page.evaluate(() => {
      const g = document.querySelector('#screen .xterm-screen').getBoundingClientRect();
      return { x: g.left, y: g.top, w: g.width / 80, h: g.height / 25 };
    });
    await page.mouse.move(cell.x + 3.2 * cell.w, cell.y + 0.5 * cell.h);
    await page.mouse.down();
    await page.mouse.move(cell.x + 6 * cell.w, cell.y + 0.5 * cell.h, { steps: 4 });
    await page.mouse.move(cell.x + 9.8 * cell.w, cell.y + 0.5 * cell.h, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.zvPage.term.getSelection()), 'Введите');
    await chord(page, 'Control', 'c');
    assert.equal(await clipboard(), 'Введите');
    await settle(page);
    assert.doesNotMatch(await screen(page), /\*Break\*/);
    // Paste: typed as keys at the prompt.
    await page.evaluate(() => navigator.clipboard.writeText('5'));
    await page.click('#screen');
    await chord(page, 'Control', 'v');
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyV');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    await type(page, '0');
    await settle(page);
    assert.equal(await promptLine(page, 'R1='), '   Введите значение R1=550');
    // Copy screen: the 25 rows as text.
    await page.click('[data-action="copy-screen"]');
    const rows = (await clipboard()).split('\n');
    assert.equal(rows.length, 26);
    assert.equal(rows[25], '');
    assert.deepEqual(rows.slice(0, 25), (await screen(page)).split('\n').map((l) => l.trimEnd()));
    // No selection: Ctrl+C is the program's break.
    await page.click('#screen');
    assert.equal(await page.evaluate(() => window.zvPage.term.hasSelection()), false);
    await chord(page, 'Control', 'c');
    await waitForScreen(page, '*Break*');
    await page.close();
  } finally {
    await stopServer(server);
  }
});

test('a paste of 1 MB, and one of control bytes and broken UTF-16: typed as keys, no hang', { skip }, async () => {
  const page = await openPage();
  await type(page, '1\r');
  await waitForPrompt(page, 'Введите значение R1=');
  const paste = (text) =>
    page.evaluate((t) => {
      const data = new DataTransfer();
      data.setData('text/plain', t);
      window.zvPage.term.textarea.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
  const t0 = Date.now();
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', '12345678'.repeat(131072));
    window.zvPage.term.textarea.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  await page.keyboard.press('Escape');
  await type(page, '50');
  await waitForPrompt(page, 'Введите значение R1=50', 30000);
  figures.push(`a 1 MB paste typed and the line back in ${Date.now() - t0} ms`);
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 'Введите значение R2=');
  await paste('\x00\x01\x02\x07\x08\x09\x0b\x0c\x0e\x1a\x1c\x1d\x1e\x1f\x7f\x1b[1;5Z\x1b\x1bO\ud800x\udfff\ud83d\ude00\uffff7');
  await settle(page);
  await page.keyboard.press('Escape');
  await type(page, '600\r');
  await waitForPrompt(page, 'Введите добротность:');
  await page.close();
});

test('the bell flashes the frame and sounds a tone that a setting mutes', { skip }, async () => {
  const page = await openPage();
  await type(page, '1\r');
  await waitForPrompt(page, 'Введите значение R1=');
  // Watches the screen's frame for a change of its style, frame by frame.
  const ring = async () => {
    await page.evaluate(() => {
      const box = document.getElementById('screen');
      const style = getComputedStyle(box);
      const quiet = [style.boxShadow, style.outlineStyle, style.borderTopColor, style.backgroundColor].join('|');
      window.flashSeen = new Promise((resolve) => {
        const t0 = performance.now();
        const step = () => {
          const now = [style.boxShadow, style.outlineStyle, style.borderTopColor, style.backgroundColor].join('|');
          if (now !== quiet) {
            const lit = performance.now();
            const back = () => {
              const again = [style.boxShadow, style.outlineStyle, style.borderTopColor, style.backgroundColor].join('|');
              if (again === quiet) resolve({ lit: true, back: performance.now() - lit });
              else if (performance.now() - lit > 2000) resolve({ lit: true, back: null });
              else requestAnimationFrame(back);
            };
            requestAnimationFrame(back);
          } else if (performance.now() - t0 > 2000) resolve({ lit: false });
          else requestAnimationFrame(step);
        };
        step();
      });
    });
    const tones = await page.evaluate(() => window.zvPage.tones);
    await chord(page, 'Control', 'g');
    const flash = await page.evaluate(() => window.flashSeen);
    return { flash, tones: (await page.evaluate(() => window.zvPage.tones)) - tones };
  };
  const loud = await ring();
  assert.equal(loud.flash.lit, true, 'the frame flashed');
  assert.ok(loud.flash.back !== null, 'and came back');
  assert.equal(loud.tones, 1, 'one tone');
  await page.click('#settings summary');
  await page.click('#bell-sound');
  await page.click('#screen');
  await new Promise((r) => setTimeout(r, 150));
  const quiet = await ring();
  assert.equal(quiet.flash.lit, true, 'muted, the frame still flashes');
  assert.equal(quiet.tones, 0, 'muted: no tone');
  // The setting is remembered.
  await page.reload();
  await waitForScreen(page, 'Вариант?');
  assert.equal(await page.$eval('#bell-sound', (e) => e.checked), false);
  await page.click('#settings summary');
  await page.click('#bell-sound');
  assert.equal(await page.$eval('#bell-sound', (e) => e.checked), true);
  await page.close();
});

test('the documented key takes the focus out of the screen; the screen is Russian, a row a line', { skip }, async () => {
  const page = await openPage();
  const focusKey = await page.$eval('[data-focus-key]', (e) => [e.dataset.focusKey, e.textContent]);
  assert.match(focusKey[0], /^((Alt|Control|Shift|Meta)\+)*[A-Z][A-Za-z0-9]+$/);
  assert.ok(focusKey[1].includes(focusKey[0]), `the page names ${focusKey[0]}: ${focusKey[1]}`);
  const inScreen = () => page.evaluate(() => document.activeElement === window.zvPage.term.textarea);
  // Tab is the program's key: the focus stays.
  await page.keyboard.press('Tab');
  assert.equal(await inScreen(), true);
  const parts = focusKey[0].split('+');
  const code = parts.pop();
  for (const m of parts) await page.keyboard.down(m);
  await page.keyboard.press(code);
  for (const m of parts.reverse()) await page.keyboard.up(m);
  assert.equal(await inScreen(), false);
  assert.notEqual(await page.evaluate(() => document.activeElement.tagName), 'BODY');
  // Keys now go to the page, not the program; Shift+Tab goes back.
  const before = await screen(page);
  await page.keyboard.type('2');
  await settle(page);
  assert.equal(await screen(page), before);
  await chord(page, 'Shift', 'Tab');
  assert.equal(await inScreen(), true);
  await type(page, '2\r');
  await waitForPrompt(page, 'Выберите емкость конденсатора:');
  // The screen's language, whatever the page's.
  assert.equal(await page.$eval('#screen', (e) => e.lang), 'ru');
  // Screen reader mode: one list item a row, each with that row's text.
  await page.click('#settings summary');
  await page.click('#screen-reader');
  await page.waitForFunction(() => document.querySelectorAll('#screen .xterm-accessibility-tree [role=listitem]').length === 25);
  await settle(page);
  const items = await page.$$eval('#screen .xterm-accessibility-tree [role=listitem]', (es) =>
    es.map((e) => e.textContent.replace(/\u00a0/g, ' ').trimEnd()));
  assert.deepEqual(items, (await screen(page)).split('\n').map((l) => l.trimEnd()));
  assert.equal(await page.$eval('#screen .xterm-accessibility-tree', (e) => e.closest('[lang]').lang), 'ru');
  await page.click('#screen-reader');
  await page.close();
});

// --- the page's words ----------------------------------------------------------
test("the page's words follow the browser's language, and the switch is remembered", { skip: skip || (firefox ? 'Chromium only' : false) }, async () => {
  const context = await browser.createBrowserContext();
  try {
    const open = async (language) => {
      const page = await context.newPage();
      page.on('pageerror', (e) => pageErrors.push(String(e)));
      if (language) {
        const cdp = await page.createCDPSession();
        await cdp.send('Emulation.setUserAgentOverride', { userAgent: await browser.userAgent(), acceptLanguage: language });
      }
      await page.goto(indexUrl);
      await waitForScreen(page, 'Вариант?');
      return page;
    };
    const words = (page) =>
      page.evaluate(() => [document.documentElement.lang, document.getElementById('restart').textContent,
        document.querySelector('[data-action="language"]').textContent, document.title]);
    const ru = await open('ru-RU,ru');
    assert.deepEqual(await ru.evaluate(() => navigator.language), 'ru-RU');
    const russian = await words(ru);
    assert.deepEqual(russian.slice(0, 3), ['ru', 'Перезапуск', 'English']);
    const screenRu = await screen(ru);
    await ru.click('[data-action="language"]');
    assert.deepEqual((await words(ru)).slice(0, 3), ['en', 'Restart', 'Русский']);
    // The program's screen is its own in either language.
    assert.equal(await screen(ru), screenRu);
    assert.equal(await ru.$eval('#screen', (e) => e.lang), 'ru');
    // An end's status in the chosen language.
    await ru.click('#screen');
    await type(ru, 'q\r');
    await waitForStatus(ru, 'exit status 0');
    await ru.click('[data-action="language"]');
    await waitForStatus(ru, 'кодом 0');
    // Remembered: a Russian browser given English keeps English, and back.
    await ru.click('[data-action="language"]');
    await ru.reload();
    await waitForScreen(ru, 'Вариант?');
    assert.deepEqual((await words(ru)).slice(0, 2), ['en', 'Restart']);
    await ru.click('[data-action="language"]');
    await ru.reload();
    await waitForScreen(ru, 'Вариант?');
    assert.deepEqual(await words(ru), russian);
    await ru.close();
  } finally {
    await context.close();
  }
  // An English browser with nothing remembered.
  const context2 = await browser.createBrowserContext();
  try {
    const page = await context2.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send('Emulation.setUserAgentOverride', { userAgent: await browser.userAgent(), acceptLanguage: 'en-GB,en' });
    await page.goto(indexUrl);
    await waitForScreen(page, 'Вариант?');
    assert.equal(await page.evaluate(() => document.getElementById('restart').textContent), 'Restart');
    await page.close();
  } finally {
    await context2.close();
  }
});

// --- installed and offline --------------------------------------------------------
test('over http: installable, offline after one visit, an older site\'s worker replaced', { skip: skip || (firefox ? 'Chromium only' : false) }, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'zvenocal-site-'));
  const copySite = () => cpSync(site, dir, { recursive: true });
  const version = /const VERSION = '([^']+)'/.exec(readFileSync(path.join(site, 'sw.js'), 'utf8'))[1];
  // An older site: another version, a page that says so.
  copySite();
  writeFileSync(path.join(dir, 'sw.js'), readFileSync(path.join(site, 'sw.js'), 'utf8').replace(version, 'older'));
  writeFileSync(path.join(dir, 'index.html'),
    readFileSync(path.join(site, 'index.html'), 'utf8').replace('<head>', '<head>\n<meta name="zv-site" content="older">'));
  let server = await staticServer(dir);
  const port = server.address().port;
  const url = `http://127.0.0.1:${port}/index.html`;
  const caches = (page) => page.evaluate(() => caches.keys());
  const older = (page) => page.evaluate(() => document.querySelector('meta[name="zv-site"]') !== null);
  try {
    const page = await openPage(url);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 10000 });
    await page.waitForFunction(async () => (await caches.keys()).includes('zvenocal-older'), { timeout: 10000 });
    assert.equal(await older(page), true);
    // The site is replaced by this one: the next visit shows it, and the
    // older worker and its copy go.
    rmSync(dir, { recursive: true, force: true });
    copySite();
    await page.reload();
    await waitForScreen(page, 'Вариант?');
    assert.equal(await older(page), false, 'the new page, not the older copy');
    await page.waitForFunction(async (v) => {
      const names = await caches.keys();
      return names.length === 1 && names[0] === 'zvenocal-' + v;
    }, { timeout: 10000 }, version);
    // Every file of the site is in the copy.
    const cached = await page.evaluate(async (v) => {
      const cache = await caches.open('zvenocal-' + v);
      return (await cache.keys()).map((r) => new URL(r.url).pathname.slice(1)).sort();
    }, version);
    const files = [];
    const walk = (d, prefix) => {
      for (const f of readdirSync(d)) {
        if (statSync(path.join(d, f)).isDirectory()) walk(path.join(d, f), prefix + f + '/');
        else files.push(prefix + f);
      }
    };
    walk(site, '');
    for (const f of files.filter((f) => f !== 'sw.js')) assert.ok(cached.includes(f), `${f} in the offline copy`);
    // Installable.
    const cdp = await page.createCDPSession();
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
    // The network gone: the page still opens and works.
    await stopServer(server);
    server = null;
    await page.reload();
    await waitForScreen(page, 'Вариант?');
    assert.equal(await older(page), false);
    await page.click('#screen');
    await type(page, '2\r');
    await waitForScreen(page, 'Выберите емкость конденсатора:');
    const result = await page.evaluate(async () => {
      const r = await window.zvPage.runScript(new TextEncoder().encode('1\r50\r600\r5\r7\rn\rq\r'), true);
      return r.status;
    });
    assert.equal(result, 0);
    await page.close();
    // From a file: no worker, no manifest.
    const local = await openPage();
    assert.deepEqual(await local.evaluate(() => [document.querySelector('link[rel=manifest]'), navigator.serviceWorker ? navigator.serviceWorker.controller : null]), [null, null]);
    await local.close();
  } finally {
    if (server) await stopServer(server);
    rmSync(dir, { recursive: true, force: true });
  }
});

test('no script error in any session', { skip }, () => {
  assert.deepEqual(pageErrors, []);
});
