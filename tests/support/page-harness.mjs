// Page tests: the C++ web server with the production policy, driven in Debian's Chromium.
// Every test fails on a page error, a policy violation or a request the page makes in vain.
import { after, afterEach, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

const SOURCE_DIR = process.env.QUORVANE_SOURCE_DIR || process.cwd();
const WEB_SERVER = process.env.QUORVANE_WEB_SERVER || join(SOURCE_DIR, 'build/quorvane-web');
export const ARTIFACTS = process.env.QUORVANE_ARTIFACTS || join(SOURCE_DIR, 'tests/.artifacts');

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--no-first-run', '--disable-quic', '--disable-sync',
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'];

// `fileLimit` starts it with that many open files at most, as a desktop session's default
// (1024) would; the process keeps its id through the shell's exec. `backend` ({ url, anonKey })
// is the cloud backend it points the page at, as ./run.sh hands it over.
export async function startWebServer({ fileLimit, backend, port = 0 } = {}) {
  const options = { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env } };
  delete options.env.QUORVANE_CLOUD_URL;
  delete options.env.QUORVANE_CLOUD_ANON_KEY;
  if (backend) Object.assign(options.env, { QUORVANE_CLOUD_URL: backend.url, QUORVANE_CLOUD_ANON_KEY: backend.anonKey });
  const server = fileLimit
    ? spawn('/bin/sh', ['-c', `ulimit -n ${Number(fileLimit)} && exec "$0" --port ${Number(port)}`, WEB_SERVER], options)
    : spawn(WEB_SERVER, ['--port', String(port)], options);
  const origin = await new Promise((resolve, reject) => {
    let output = '';
    server.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /http:\/\/127\.0\.0\.1:(\d+)/.exec(output);
      if (match) resolve(`http://127.0.0.1:${match[1]}`);
    });
    server.on('exit', (code) => reject(new Error(`web server exited with ${code}`)));
  });
  return { origin, pid: server.pid, stop: () => server.kill() };
}

export function freePort() {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

export async function launchChromium() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

// Records what must never happen on a page: uncaught errors, policy violations, failed requests.
const FAVICON = /^\/(ico\/\d+\.ico|assets\/quorvane\.svg)$/;

export function watchPage(page) {
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.stack || error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy|Refused to/i.test(message.text())) {
      problems.push(`policy: ${message.text()}`);
    }
  });
  // A reload or navigation the test makes aborts what the old document still had in flight (an
  // icon, say): that is the navigation's doing, not a failed request of the page.
  let generation = 0;
  const startedIn = new WeakMap();
  let abortedThisGeneration = [];
  page.on('request', (request) => startedIn.set(request, generation));
  page.on('framenavigated', (frame) => {
    if (frame !== page.mainFrame()) return;
    generation += 1;
    for (const entry of abortedThisGeneration) {
      const index = problems.indexOf(entry);
      if (index >= 0) problems.splice(index, 1);
    }
    abortedThisGeneration = [];
  });
  page.on('requestfailed', (request) => {
    if (request.url().startsWith('data:') || request.url().startsWith('blob:')) return;
    const errorText = request.failure()?.errorText;
    const aborted = errorText === 'net::ERR_ABORTED';
    if (aborted && startedIn.get(request) < generation) return;
    // A frame's page load cut off because the frame was taken away or pointed elsewhere (an embed
    // redrawn, undone or cleared) is the board's doing, not a failed request.
    if (aborted && request.isNavigationRequest() && request.frame() !== page.mainFrame()) return;
    // The browser fetches the page's icon for its own tab whenever it gets round to it (late on a
    // busy machine, maybe after a test cut the connection): not a request of the page.
    if (request.resourceType() === 'other' && FAVICON.test(new URL(request.url()).pathname)) return;
    const entry = `request failed: ${request.url()} ${errorText}`;
    problems.push(entry);
    if (aborted) abortedThisGeneration.push(entry);
  });
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  return problems;
}

// The browser reports (and blocks) every handler attribute of hostile markup, even while the
// sanitiser parses it in an inert document. Tests that feed such markup on purpose expect these.
export const HANDLER_REPORTS = /script-src-attr/;

const BOOT_TIMEOUT_MS = 30000;

export async function frames(page, count = 2) {
  await page.evaluate((n) => new Promise((resolve) => {
    const step = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
    step(n);
  }), count);
}

// Waits until the board is ready: its load sequence has run (settings, hotkeys, the element
// cache, the board's handlers) and the boot overlay, which takes every press, has gone with the
// view centred. Under a fake clock the overlay leaves only as the test runs the clock, so only
// the load sequence is waited for there.
export async function waitForBoard(page, { clock = false } = {}) {
  await page.waitForFunction(() => document.readyState === 'complete' && Boolean(window.state?.elements?.viewport),
    null, { timeout: BOOT_TIMEOUT_MS });
  if (clock) return;
  await page.waitForFunction(() => !document.getElementById('boot-loading-overlay')
    && !document.body.classList.contains('boot-loading-active'), null, { timeout: BOOT_TIMEOUT_MS });
  await frames(page);
}

const VIOLATION_PROBE = () => {
  document.addEventListener('securitypolicyviolation', (event) => {
    console.error(`Refused to load ${event.blockedURI} (Content Security Policy ${event.violatedDirective})`);
  });
};

// A user who has been here before: the welcome, the tutorial and the cookie question are behind
// them, so they cover nothing a test clicks. Tests of those start with `firstVisit`.
export const RETURNING_USER = () => {
  try {
    if (sessionStorage.getItem('__returning')) return;
    sessionStorage.setItem('__returning', '1');
  } catch {
    return; // a document without storage of its own (a frame the policy refused)
  }
  const done = (version) => JSON.stringify({ completed: true, version, completedAt: '2026-01-01T00:00:00.000Z' });
  localStorage.setItem('quorvane.onboarding.v1', done(1));
  localStorage.setItem('quorvane.tutorial.v2', done(2));
  localStorage.setItem('quorvane.cookieConsent.v1',
    JSON.stringify({ version: 1, choice: 'reject_non_essential', updatedAt: '2026-01-01T00:00:00.000Z' }));
};

// One server and one browser per test file; every page opened in a test is checked after it.
// With `backend: true` the page is pointed at a throwaway cloud backend (`session.backend`, on a
// cluster of its own, `session.cluster`), as ./run.sh points it at the local one.
export function pageSession({ backend = false } = {}) {
  const session = { server: null, browser: null, cluster: null, backend: null, opened: [] };

  before(async () => {
    // The identity provider sends the browser back only to the page's own origin, known before
    // the backend starts.
    const port = backend ? await freePort() : 0;
    if (backend) {
      const { startBackend, startCluster } = await import('./backend-harness.mjs');
      session.cluster = startCluster();
      session.backend = await startBackend(session.cluster, { redirectUrls: [`http://127.0.0.1:${port}`] });
    }
    session.server = await startWebServer({ backend: session.backend, port });
    session.browser = await launchChromium();
  });
  afterEach(async () => {
    const opened = session.opened.splice(0);
    for (const { context } of opened) await context.close().catch(() => {});
    const problems = opened.flatMap(({ problems, expected }) =>
      problems.filter((problem) => !expected.some((pattern) => pattern.test(problem))));
    assert.deepEqual(problems, [], 'the page reported problems');
  });
  after(async () => {
    await session.browser?.close();
    session.server?.stop();
    await session.backend?.stop();
    session.cluster?.stop();
  });

  // options: path, viewport, device (further browser-context options: touch, user agent, scale),
  // storage (local storage to seed), firstVisit (no welcome, tutorial or
  // cookie choice done yet), clock (install a fake clock), timezoneId (the browser's local zone),
  // expectProblems (patterns of problems the test provokes on purpose), beforeLoad(page).
  session.open = async (options = {}) => {
    const context = await session.browser.newContext({
      viewport: options.viewport || { width: 1280, height: 800 },
      colorScheme: options.colorScheme || 'light',
      ...(options.timezoneId ? { timezoneId: options.timezoneId } : {}),
      ...(options.device || {}),
    });
    const page = await context.newPage();
    const problems = watchPage(page);
    session.opened.push({ context, problems, expected: options.expectProblems || [] });
    await page.addInitScript(VIOLATION_PROBE);
    if (!options.firstVisit) await page.addInitScript(RETURNING_USER);
    if (options.storage) {
      await page.addInitScript((entries) => {
        if (sessionStorage.getItem('__seeded')) return;
        sessionStorage.setItem('__seeded', '1');
        for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
      }, options.storage);
    }
    if (options.clock) await page.clock.install(options.clock === true ? {} : options.clock);
    if (options.beforeLoad) await options.beforeLoad(page);
    await page.goto(`${session.server.origin}${options.path || '/canvas/index.html'}`,
      { waitUntil: options.waitUntil || 'load' });
    return page;
  };
  // The page as a user meets it; every test of the board starts here.
  session.openBoard = async (options = {}) => {
    const page = await session.open(options);
    await waitForBoard(page, { clock: Boolean(options.clock) });
    return page;
  };
  session.url = (path) => `${session.server.origin}${path}`;
  return session;
}

// Pauses a page's installed fake clock a moment ahead of its time. Time runs on until the pause
// takes hold, so on a busy machine the moment may already have passed: then a later one is taken.
export async function pauseClock(page) {
  for (let ahead = 1000; ; ahead *= 4) {
    try {
      await page.clock.pauseAt(await page.evaluate(() => Date.now()) + ahead);
      return;
    } catch (error) {
      if (!/past/.test(String(error?.message)) || ahead >= 64000) throw error;
    }
  }
}

export function artifactPath(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  return join(ARTIFACTS, name);
}

// Tests send traffic only to loopback: every request for another host is answered here, by
// `respond(url)` ({ status, contentType, body }) or with an empty page, and listed in the result.
export async function answerOutside(page, respond = () => ({})) {
  const asked = [];
  await page.route((url) => !['127.0.0.1', 'localhost'].includes(url.hostname), (route) => {
    asked.push(route.request().url());
    const { status = 200, contentType = 'text/html', body = '' } = respond(route.request().url()) || {};
    return route.fulfill({ status, contentType, body });
  });
  return asked;
}
