// Host tests: the real desktop program under Xvfb (with a window manager, so maximise and
// system moves behave as on a desktop), its page driven over the remote-debugging port.
import { spawn, execFile } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';

const run = promisify(execFile);
const SOURCE_DIR = process.env.QUORVANE_SOURCE_DIR || process.cwd();
export const HOST = process.env.QUORVANE_HOST || join(SOURCE_DIR, 'build/quorvane');

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(check, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch { /* not yet */ }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

async function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function startDisplayOnce(width, height) {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  let wm = null;
  const stop = () => {
    wm?.kill();
    xvfb.kill();
  };
  try {
    const number = await new Promise((resolve, reject) => {
      xvfb.stdout.once('data', (chunk) => resolve(String(chunk).trim()));
      xvfb.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    });
    const display = `:${number}`;
    wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
    await waitFor(async () => (await run('xprop', ['-display', display, '-root', '_NET_SUPPORTING_WM_CHECK'])).stdout
      .includes('window id'), { what: 'the window manager' });
    return { display, stop };
  } catch (error) {
    // Nothing may outlive a failed start: a running server would keep the test process alive.
    stop();
    throw error;
  }
}

// An X server of our own with a window manager on it. A busy machine now and then loses a start,
// so it is tried again before the test is failed.
export async function startDisplay({ width = 1920, height = 1080 } = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startDisplayOnce(width, height);
    } catch (error) {
      if (attempt === 3) throw error;
    }
  }
}

// A fresh user: home and XDG folders of its own, so nothing of another run leaks in.
export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'quorvane-home-'));
  for (const folder of ['data', 'config', 'cache', 'runtime', 'Documents', 'Downloads', 'Desktop']) {
    mkdirSync(join(home, folder), { recursive: true, mode: 0o700 });
  }
  return home;
}

export function homeEnvironment(home) {
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'runtime'),
    XDG_DOCUMENTS_DIR: join(home, 'Documents'),
    XDG_DOWNLOAD_DIR: join(home, 'Downloads'),
    XDG_DESKTOP_DIR: join(home, 'Desktop'),
  };
}

// A user who has been here before: the welcome and the tutorial are behind them. Written as soon
// as the page has loaded, before the welcome's start (350 ms later) looks for them; on a machine
// too slow for that, the welcome that came up is taken away unseen.
const RETURNING_USER = () => {
  const done = (version) => JSON.stringify({ completed: true, version, completedAt: '2026-01-01T00:00:00.000Z' });
  localStorage.setItem('quorvane.onboarding.v1', done(1));
  localStorage.setItem('quorvane.tutorial.v2', done(2));
  if (!document.body.classList.contains('onboarding-active')) return;
  document.getElementById('onboarding-overlay')?.remove();
  document.body.classList.remove('onboarding-active');
};

// Starts the host and connects to its page. Resolves once the page has loaded. Unless `firstRun`,
// the user has already been welcomed.
export async function startHost({ display, home, args = [], env = {}, firstRun = false }) {
  const port = await freePort();
  const child = spawn(HOST, args, {
    env: {
      ...process.env,
      ...homeEnvironment(home),
      DISPLAY: display,
      QT_QPA_PLATFORM: 'xcb',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      QTWEBENGINE_CHROMIUM_FLAGS: '--no-sandbox --disable-gpu',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  const browser = await waitFor(async () => puppeteer.connect({
    browserURL: `http://127.0.0.1:${port}`, defaultViewport: null, protocolTimeout: 20000,
  }), { what: `the host's debugging port (output: ${output})`, timeout: 30000 });
  const page = await waitFor(async () => {
    const pages = await browser.pages();
    return pages.find((candidate) => candidate.url().startsWith('host://host.localhost/'));
  }, { what: 'the host page' });
  await waitFor(() => page.evaluate(() => document.readyState === 'complete'), { what: 'page load', timeout: 60000 });
  if (!firstRun) await page.evaluate(RETURNING_USER);

  return {
    child,
    browser,
    page,
    exited,
    output: () => output,
    async stop() {
      browser.disconnect();
      if (child.exitCode === null && child.signalCode === null) child.kill();
      return exited;
    },
  };
}

// The host's visible top-level window as the X server sees it.
export async function windowGeometry(display, pid) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Quorvane$'],
    { env: { ...process.env, DISPLAY: display } });
  const id = stdout.trim().split('\n')[0];
  const info = (await run('xwininfo', ['-id', id], { env: { ...process.env, DISPLAY: display } })).stdout;
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    id,
    x: read('Absolute upper-left X'),
    y: read('Absolute upper-left Y'),
    width: read('Width'),
    height: read('Height'),
  };
}

export async function windowState(display, id) {
  const { stdout } = await run('xprop', ['-display', display, '-id', id, '_NET_WM_STATE']);
  return {
    maximized: stdout.includes('_NET_WM_STATE_MAXIMIZED_VERT') && stdout.includes('_NET_WM_STATE_MAXIMIZED_HORZ'),
    minimized: stdout.includes('_NET_WM_STATE_HIDDEN'),
  };
}

// Page problems seen from now on: uncaught errors and policy violations.
export async function watchHostPage(page) {
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy|Refused to/i.test(message.text())) {
      problems.push(`policy: ${message.text()}`);
    }
  });
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  await page.evaluateOnNewDocument(() => {
    document.addEventListener('securitypolicyviolation', (event) => {
      console.error(`Refused to load ${event.blockedURI} (Content Security Policy ${event.violatedDirective})`);
    });
  });
  return problems;
}

export function xdotool(display, ...args) {
  return run('xdotool', args.map(String), { env: { ...process.env, DISPLAY: display } });
}

// Stand-ins for the desktop's handlers: an `xdg-open` early on PATH that notes what it was asked
// to open, so the host's hand-overs to the system can be seen without starting a browser.
export function systemHandlers(home) {
  const bin = join(home, 'fake-bin');
  const log = join(home, 'opened.log');
  mkdirSync(bin, { recursive: true });
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${log}'\n`, { mode: 0o755 });
  return {
    env: { PATH: `${bin}:${process.env.PATH}`, DEFAULT_BROWSER: join(bin, 'xdg-open') },
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

// Answers the host's file dialogs in place of a user (a test-only setting of the host) and shows
// what the host would have asked.
export function dialogAnswers(home) {
  const file = join(home, 'dialog-answers.json');
  return {
    env: { QUORVANE_TEST_DIALOG_ANSWERS: file },
    answer(paths) {
      writeFileSync(file, JSON.stringify({ answer: paths }));
      rmSync(`${file}.asked`, { force: true });
    },
    asked: () => (existsSync(`${file}.asked`) ? JSON.parse(readFileSync(`${file}.asked`, 'utf8')) : null),
  };
}

// A host for a fresh user whose system handlers and file dialogs are stand-ins.
export async function startHostWithStandIns({ display, env = {}, firstRun = false }) {
  const home = freshHome();
  const handlers = systemHandlers(home);
  const dialogs = dialogAnswers(home);
  const host = await startHost({ display, home, env: { ...handlers.env, ...dialogs.env, ...env }, firstRun });
  return { host, home, handlers, dialogs };
}

// The page once its boot overlay has gone (it takes every press until then).
export async function waitForShell(page) {
  await waitFor(() => page.evaluate(() => !document.getElementById('boot-loading-overlay')), { what: 'the boot overlay to leave' });
}

// Where an element is drawn, in page pixels: this engine reports a zoomed element's rectangle in
// its own pixels, and the automatic UI scale zooms the chrome of any window smaller than the
// reference screen, so the engine's own click point can miss.
export async function drawnCentre(page, selector) {
  const handle = await page.waitForSelector(selector);
  try {
    return await handle.evaluate((el) => {
      const rect = window.getChromeScreenRect(el);
      return { x: (rect.left + rect.right) / 2, y: (rect.top + rect.bottom) / 2 };
    });
  } finally {
    await handle.dispose();
  }
}

export async function clickDrawn(page, selector) {
  const at = await drawnCentre(page, selector);
  await page.mouse.click(at.x, at.y);
}

// The window's geometry once it is the given width (maximised or restored), as the X server sees it.
export async function waitForWindowWidth(display, pid, width, what = `a window ${width} px wide`) {
  return waitFor(async () => {
    const seen = await windowGeometry(display, pid);
    return seen.width === width ? seen : null;
  }, { what });
}

// Alt+F4 through the window manager, as a user closes the window: the exit code and how long it took.
export async function closeFromDesktop(display, host) {
  const { id } = await windowGeometry(display, host.child.pid);
  await xdotool(display, 'windowactivate', '--sync', id);
  const started = Date.now();
  await xdotool(display, 'key', '--window', id, 'alt+F4');
  const { code } = await host.exited;
  return { code, ms: Date.now() - started };
}

// A press (once the pointer has settled), held for `hold` ms, then ten moves of (dx, dy) `pause` ms
// apart, then the release.
export async function dragPointer(display, from, { dx, dy, hold = 300, pause = 40 }) {
  await xdotool(display, 'mousemove', from.x, from.y);
  await sleep(200);
  await xdotool(display, 'mousedown', 1);
  await sleep(hold);
  for (let step = 1; step <= 10; step++) {
    await xdotool(display, 'mousemove', from.x + step * dx, from.y + step * dy);
    await sleep(pause);
  }
  await xdotool(display, 'mouseup', 1);
}
