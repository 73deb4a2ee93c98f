// Start-up benchmark: the desktop host against a bare Qt WebEngine window loading the same page from
// disk. Reports time from process start to the page's first paint and the peak memory of the
// process tree, each as median [min-max] over several runs, and the host/bare ratios.
// Usage: node bench/host-startup/run.mjs [runs]     (builds into build-bench first)
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';
import { freshHome, homeEnvironment, sleep, startDisplay, waitFor } from '../../tests/support/host-harness.mjs';
import { BUILD, ROOT, build, format, summary, treeRssBytes } from '../support.mjs';

const RUNS = Number(process.argv[2] || 7);
const SETTLE_MS = 2000;

async function measure(display, program, args) {
  const home = freshHome();
  const port = 20000 + Math.floor(Math.random() * 20000);
  const started = Date.now();
  const child = spawn(program, args, {
    env: {
      ...process.env, ...homeEnvironment(home), DISPLAY: display, QT_QPA_PLATFORM: 'xcb',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, QTWEBENGINE_CHROMIUM_FLAGS: '--no-sandbox --disable-gpu',
    },
    stdio: 'ignore',
  });
  let peak = 0;
  const sampler = setInterval(() => { peak = Math.max(peak, treeRssBytes(child.pid)); }, 50);
  try {
    const browser = await waitFor(() => puppeteer.connect({ browserURL: `http://127.0.0.1:${port}`, defaultViewport: null }),
      { timeout: 30000, what: 'debugging port' });
    const page = await waitFor(async () => (await browser.pages())[0], { what: 'page' });
    const paintedAt = await waitFor(() => page.evaluate(() => {
      const paint = performance.getEntriesByName('first-paint')[0];
      return paint ? performance.timeOrigin + paint.startTime : 0;
    }), { what: 'first paint' });
    await sleep(SETTLE_MS);
    browser.disconnect();
    return { firstPaintMs: paintedAt - started, peakMiB: peak / 1048576 };
  } finally {
    clearInterval(sampler);
    child.kill();
    await new Promise((done) => child.once('exit', done));
  }
}

build();
const screen = await startDisplay();
const results = { host: [], bare: [] };
try {
  for (let run = 0; run < RUNS; run++) {
    results.host.push(await measure(screen.display, join(BUILD, 'quorvane'), []));
    results.bare.push(await measure(screen.display, join(BUILD, 'bare-webengine'), [join(ROOT, 'canvas/index.html')]));
  }
} finally {
  screen.stop();
}

const report = {};
for (const kind of ['host', 'bare']) {
  report[kind] = {
    firstPaintMs: summary(results[kind].map((r) => r.firstPaintMs)),
    peakMiB: summary(results[kind].map((r) => r.peakMiB)),
  };
}
report.ratio = {
  firstPaint: report.host.firstPaintMs.median / report.bare.firstPaintMs.median,
  peakMemory: report.host.peakMiB.median / report.bare.peakMiB.median,
};
console.log(`runs: ${RUNS} each, median [min-max]`);
console.log(`figure                     host               bare               host/bare`);
console.log(`start to first paint (ms)  ${format(report.host.firstPaintMs, 0).padEnd(19)}${format(report.bare.firstPaintMs, 0).padEnd(19)}${report.ratio.firstPaint.toFixed(2)}`);
console.log(`peak memory (MiB)          ${format(report.host.peakMiB, 0).padEnd(19)}${format(report.bare.peakMiB, 0).padEnd(19)}${report.ratio.peakMemory.toFixed(2)}`);
mkdirSync(join(ROOT, 'bench/results'), { recursive: true });
writeFileSync(join(ROOT, 'bench/results/host-startup.json'), `${JSON.stringify(report, null, 2)}\n`);
