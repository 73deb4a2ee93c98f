// Paste benchmark: how long a paste holds the page, from the paste to the second frame after it
// (the pasted items painted), for 1,000 and 10,000 notes and drawings (10,000 items is the most
// one paste may carry) and for one note holding an unbroken word of 10,000 and 100,000
// characters. Every paste runs in a fresh page (headless Chromium at 1280 x 800). Besides the
// times, the cost per item (per character for the word) at the large size over the small one:
// near 1 means the paste grows linearly.
// Usage: node bench/paste/run.mjs [runs]     (builds quorvane-web in build-bench, or in the
// folder named by QUORVANE_BENCH_BUILD)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, ROOT, build, format, summary } from '../support.mjs';

const RUNS = Number(process.argv[2] || 3);
const CASES = [
  { kind: 'notes', sizes: [1000, 10000], unit: 'note' },
  { kind: 'drawings', sizes: [1000, 10000], unit: 'drawing' },
  { kind: 'word', sizes: [10000, 100000], unit: 'character' },
];

build(['quorvane-web']);
process.env.QUORVANE_WEB_SERVER = join(BUILD, 'quorvane-web');
const { startWebServer, launchChromium } = await import('../../tests/support/page-harness.mjs');

const server = await startWebServer();
const browser = await launchChromium();

// The clipboard contents of one case, built in the page as a copy would hold them.
function contentsFor(kind, size) {
  const token = `clip-bench-${kind}-${size}`;
  if (kind === 'word') {
    return { notes: [{ noteType: 'regular', title: 'Word', x: 0, y: 0, w: '240px', content: 'w'.repeat(size) }], drawings: [], __token: token };
  }
  const at = (i) => ({ x: (i % 100) * 260, y: Math.floor(i / 100) * 200 });
  if (kind === 'notes') {
    const notes = Array.from({ length: size }, (_, i) => ({
      noteType: 'regular', title: `Note ${i}`, ...at(i), w: '220px', content: `<p>Item ${i}: a line of text to paste.</p>`,
    }));
    return { notes, drawings: [], __token: token };
  }
  const drawings = Array.from({ length: size }, (_, i) => {
    const { x, y } = at(i);
    const points = Array.from({ length: 20 }, (__, k) => `${x + k * 8} ${y + Math.round(Math.sin(k / 3) * 30)}`);
    return {
      d: `M ${points.join(' L ')}`, stroke: '#0f766e', fill: 'none', width: 3, dash: false, arrow: false,
      opacity: 1, fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 },
    };
  });
  return { notes: [], drawings, __token: token };
}

async function timePaste(kind, size) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(`${server.origin}/canvas/index.html`);
    await page.waitForFunction(() => typeof window.pasteFromClipboard === 'function'
      && !document.getElementById('boot-loading-overlay'), null, { timeout: 60000 });
    return await page.evaluate(async ({ contents, count }) => {
      state.clipboard = contents;
      const started = performance.now();
      await pasteFromClipboard();
      const built = performance.now();
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const pasted = document.querySelectorAll('#canvas-content > .note, #drawing-layer > .drawn-line').length;
      if (pasted !== count) throw new Error(`pasted ${pasted} items of ${count}`);
      return { builtMs: built - started, paintedMs: performance.now() - started };
    }, { contents: contentsFor(kind, size), count: kind === 'word' ? 1 : size });
  } finally {
    await page.close();
  }
}

const results = {};
for (const { kind, sizes, unit } of CASES) {
  results[kind] = { unit, sizes: {} };
  for (const size of sizes) {
    const runs = [];
    for (let run = 0; run < RUNS; run += 1) runs.push(await timePaste(kind, size));
    results[kind].sizes[size] = {
      builtMs: summary(runs.map((r) => r.builtMs)),
      paintedMs: summary(runs.map((r) => r.paintedMs)),
    };
  }
  const [small, large] = sizes;
  const perItem = (size) => results[kind].sizes[size].paintedMs.median / size;
  results[kind].growth = perItem(large) / perItem(small);
}

const rows = [];
for (const [kind, { unit, sizes, growth }] of Object.entries(results)) {
  for (const [size, figures] of Object.entries(sizes)) {
    rows.push([`${kind} x ${Number(size).toLocaleString('en-US')}`, `${format(figures.builtMs, 0)} ms`,
      `${format(figures.paintedMs, 0)} ms`]);
  }
  rows.push([`${kind}: cost per ${unit}, large over small`, '', growth.toFixed(2)]);
}
const widths = [0, 1, 2].map((i) => Math.max(...rows.map((row) => row[i].length), ['paste', 'built', 'painted'][i].length));
const line = (cells) => cells.map((cell, i) => cell.padEnd(widths[i])).join('  ');
console.log(`Paste, median [min-max] of ${RUNS} runs`);
console.log(line(['paste', 'built', 'painted']));
for (const row of rows) console.log(line(row));
mkdirSync(join(ROOT, 'bench/results'), { recursive: true });
writeFileSync(join(ROOT, 'bench/results/paste.json'), `${JSON.stringify({ runs: RUNS, results }, null, 2)}\n`);
await browser.close();
server.stop();
