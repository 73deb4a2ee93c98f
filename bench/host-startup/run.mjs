// Start-up benchmark: the desktop host against Chromium loading the same page from the web server,
// and against a bare Qt WebEngine window loading it from disk. Each run starts every program cold
// on the same X display, in a rotating order, so that a busy machine weighs on all of them alike:
// the ratios are the figures to read, the absolute times say how busy the machine was.
// Reports, as median [min-max]: process start to first paint, to DOMContentLoaded, to the load
// event and to the boot overlay's removal; navigation start to DOMContentLoaded and to load; how
// many runs ended the overlay by its failsafe instead of the page being ready; peak memory of the
// process tree.
// Usage: node bench/host-startup/run.mjs [runs]     (builds into build-bench first)
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { freshHome, homeEnvironment, sleep, startDisplay, waitFor } from '../../tests/support/host-harness.mjs';
import { startWebServer } from '../../tests/support/page-harness.mjs';
import { BUILD, ROOT, build, format, summary, treeRssBytes } from '../support.mjs';

const RUNS = Number(process.argv[2] || 7);
const SETTLE_MS = 2000;
const SCREEN = { width: 1920, height: 1080 };
const FAILSAFE_WARNING = '[Boot] Failsafe release of loading overlay after timeout';
const ENGINE_FLAGS = '--no-sandbox --disable-gpu';
// Headless, as the page tests run it, in a window the size of the host's maximised one.
const CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
  '--disable-background-networking', '--disable-component-update', '--disable-sync', '--password-store=basic'];

// How each program is started with its debugging port, and which of its pages is the one measured.
function launcher(kind, { display, origin }) {
  const qtEnvironment = (home, port) => ({
    ...process.env, ...homeEnvironment(home), DISPLAY: display, QT_QPA_PLATFORM: 'xcb',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, QTWEBENGINE_CHROMIUM_FLAGS: ENGINE_FLAGS,
  });
  switch (kind) {
  case 'host':
    return { program: join(BUILD, 'quorvane'), args: () => [], env: qtEnvironment, page: 'host://host.localhost/' };
  case 'bare':
    return {
      program: join(BUILD, 'bare-webengine'), args: () => [join(ROOT, 'canvas/index.html')], env: qtEnvironment,
      page: 'file://',
    };
  case 'chromium':
    return {
      program: '/usr/bin/chromium',
      args: (home, port) => [...CHROMIUM_FLAGS, `--window-size=${SCREEN.width},${SCREEN.height}`,
        `--user-data-dir=${join(home, 'chromium')}`,
        `--remote-debugging-port=${port}`, `${origin}/canvas/index.html`],
      env: (home) => ({ ...process.env, ...homeEnvironment(home), DISPLAY: display }),
      page: origin,
    };
  default:
    throw new Error(`unknown program ${kind}`);
  }
}

// Runs in the page as soon as it is reachable: resolves once the load event has passed and the
// boot overlay is gone, with the page's own timestamps (ms since its navigation started).
const BOOT_PROBE = () => new Promise((resolve) => {
  const overlayGone = () => document.readyState !== 'loading' && !document.getElementById('boot-loading-overlay');
  const report = (overlayGoneAt) => {
    const nav = performance.getEntriesByType('navigation')[0];
    if (!nav || !nav.loadEventEnd) {
      setTimeout(() => report(overlayGoneAt), 50);
      return;
    }
    const paint = performance.getEntriesByName('first-paint')[0];
    resolve({
      origin: performance.timeOrigin, firstPaint: paint ? paint.startTime : null,
      domContentLoaded: nav.domContentLoadedEventEnd, load: nav.loadEventEnd, overlayGone: overlayGoneAt,
    });
  };
  // Gone before this probe could watch: its time is unknown.
  if (overlayGone()) {
    report(null);
    return;
  }
  new MutationObserver((records, observer) => {
    if (!overlayGone()) return;
    observer.disconnect();
    report(performance.now());
  }).observe(document, { childList: true, subtree: true });
});

async function measure(kind, setting) {
  const { program, args, env, page: pagePrefix } = launcher(kind, setting);
  const home = freshHome();
  const port = 20000 + Math.floor(Math.random() * 20000);
  const started = Date.now();
  const child = spawn(program, args(home, port), { env: env(home, port), stdio: 'ignore' });
  let peak = 0;
  const sampler = setInterval(() => { peak = Math.max(peak, treeRssBytes(child.pid)); }, 50);
  try {
    const browser = await waitFor(() => puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null }),
      { timeout: 30000, what: `${kind}: debugging port` });
    const page = await waitFor(async () => (await browser.pages()).find((p) => p.url().startsWith(pagePrefix)),
      { timeout: 30000, what: `${kind}: page` });
    // A session of its own: enabling its runtime replays what the page logged before it connected.
    const session = await page.createCDPSession();
    let failsafe = false;
    session.on('Runtime.consoleAPICalled', (call) => {
      if (call.args.some((arg) => String(arg.value).includes(FAILSAFE_WARNING))) failsafe = true;
    });
    await session.send('Runtime.enable');
    const boot = await waitFor(() => page.evaluate(BOOT_PROBE), { timeout: 60000, what: `${kind}: boot` });
    await sleep(SETTLE_MS);
    browser.disconnect();
    const sinceStart = (at) => (at === null ? NaN : boot.origin + at - started);
    return {
      firstPaintMs: sinceStart(boot.firstPaint),
      domContentLoadedMs: sinceStart(boot.domContentLoaded),
      loadMs: sinceStart(boot.load),
      overlayGoneMs: sinceStart(boot.overlayGone),
      navigationToDomContentLoadedMs: boot.domContentLoaded,
      navigationToLoadMs: boot.load,
      failsafe,
      peakMiB: peak / 1048576,
    };
  } finally {
    clearInterval(sampler);
    child.kill();
    await new Promise((done) => child.once('exit', done));
  }
}

const FIGURES = [
  ['firstPaintMs', 'start to first paint (ms)', 0],
  ['domContentLoadedMs', 'start to DOMContentLoaded (ms)', 0],
  ['loadMs', 'start to load (ms)', 0],
  ['overlayGoneMs', 'start to overlay gone (ms)', 0],
  ['navigationToDomContentLoadedMs', 'navigation to DOMContentLoaded (ms)', 0],
  ['navigationToLoadMs', 'navigation to load (ms)', 0],
  ['peakMiB', 'peak memory (MiB)', 0],
];
const KINDS = ['host', 'chromium', 'bare'];

build();
const screen = await startDisplay(SCREEN);
const server = await startWebServer();
const results = Object.fromEntries(KINDS.map((kind) => [kind, []]));
try {
  for (let run = 0; run < RUNS; run++) {
    // Rotated, so that no program always runs right after the same other one.
    for (let slot = 0; slot < KINDS.length; slot++) {
      const kind = KINDS[(run + slot) % KINDS.length];
      results[kind].push(await measure(kind, { display: screen.display, origin: server.origin }));
    }
  }
} finally {
  server.stop();
  screen.stop();
}

const report = { runs: RUNS };
for (const kind of KINDS) {
  report[kind] = Object.fromEntries(FIGURES.map(([key]) => [key, summary(results[kind].map((r) => r[key]))]));
  report[kind].failsafeRuns = results[kind].filter((r) => r.failsafe).length;
}
const ratio = (key, other) => report.host[key].median / report[other][key].median;
report.ratio = Object.fromEntries(FIGURES.map(([key]) => [key, { chromium: ratio(key, 'chromium'), bare: ratio(key, 'bare') }]));

console.log(`runs: ${RUNS} each, interleaved, median [min-max]; chromium loads the page from the web server`);
console.log(`${'figure'.padEnd(38)}${'host'.padEnd(22)}${'chromium'.padEnd(22)}${'bare'.padEnd(22)}host/chromium  host/bare`);
for (const [key, label, digits] of FIGURES) {
  const cells = KINDS.map((kind) => format(report[kind][key], digits).padEnd(22)).join('');
  console.log(`${label.padEnd(38)}${cells}${report.ratio[key].chromium.toFixed(2).padEnd(15)}${report.ratio[key].bare.toFixed(2)}`);
}
console.log(`${'overlay ended by its failsafe (runs)'.padEnd(38)}${KINDS.map((kind) => `${report[kind].failsafeRuns}/${RUNS}`.padEnd(22)).join('')}`);
mkdirSync(join(ROOT, 'bench/results'), { recursive: true });
writeFileSync(join(ROOT, 'bench/results/host-startup.json'), `${JSON.stringify(report, null, 2)}\n`);
