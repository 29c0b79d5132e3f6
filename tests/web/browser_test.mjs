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
// variant-1 result screen to). The figures also go to web-figures.txt beside
// the site.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const site = path.resolve(process.env.ZVENOCAL_SITE || path.join(root, 'build-web/site'));
const native = path.resolve(process.env.ZVENOCAL_NATIVE || path.join(root, 'build/zvenocal'));
const npmDir = path.resolve(process.env.ZVENOCAL_NPM || path.join(root, 'build-web/npm'));
const indexUrl = pathToFileURL(path.join(site, 'index.html')).href;

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  return null;
}

const chromium = findChromium();
// FIREFOX=path runs the same sessions in Firefox instead (opt-in).
const firefox = process.env.FIREFOX || null;
let puppeteer = null;
try {
  puppeteer = createRequire(path.join(npmDir, 'package.json'))('puppeteer-core');
} catch {
  puppeteer = null;
}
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
let profile = null;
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
  profile = mkdtempSync(path.join(tmpdir(), 'zvenocal-chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
    `--user-data-dir=${profile}`,
    '--window-size=1280,900',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: chromium,
    ignoreDefaultArgs: true,
    args,
    pipe: true,
    defaultViewport: { width: 1280, height: 900 },
  });
});

after(async () => {
  if (browser) await browser.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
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
  figures.push(`whole site ${bytes} bytes (${(bytes / 1048576).toFixed(2)} MiB) against the 2 MiB budget`);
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

test('no script error in any session', { skip }, () => {
  assert.deepEqual(pageErrors, []);
});
