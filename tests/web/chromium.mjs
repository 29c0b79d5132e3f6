// What the browser tests share: finding Chromium and puppeteer-core, and
// starting a headless Chromium with a profile of its own that is removed
// when it is closed.
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

// CHROMIUM, else `chromium` or `chromium-browser` on PATH; null when none.
export function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (existsSync(p)) return p;
    }
  }
  return null;
}

// puppeteer-core as scripts/web.sh --tests installs it into `npmDir`; null
// when it is not there.
export function loadPuppeteer(npmDir) {
  try {
    return createRequire(path.join(npmDir, 'package.json'))('puppeteer-core');
  } catch {
    return null;
  }
}

// A headless Chromium with the flags that keep it off the network, a
// 1280 x 900 window and `extraArgs`. Its close() also removes the profile.
export async function launchChromium(puppeteer, chromium, { profilePrefix, extraArgs = [] }) {
  const profile = mkdtempSync(path.join(tmpdir(), profilePrefix));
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
    ...extraArgs,
  ];
  // Root gets no sandbox from Chromium; users keep theirs.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: chromium,
      ignoreDefaultArgs: true,
      args,
      pipe: true,
      defaultViewport: { width: 1280, height: 900 },
    });
  } catch (e) {
    rmSync(profile, { recursive: true, force: true });
    throw e;
  }
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      rmSync(profile, { recursive: true, force: true });
    }
  };
  return browser;
}
