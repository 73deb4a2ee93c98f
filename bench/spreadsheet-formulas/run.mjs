// Spreadsheet formula benchmark: how long recalculating a table's shown values takes in the page
// (headless Chromium), for a 100 x 26 table whose every cell is a formula over the previous row
// (two cells of it, or the whole row summed), for a chain of 1,000 formula cells (each refers to the
// next, so the first has to follow all of them), and for a 100 x 26 table of plain numbers. A
// recalculation must fit in one frame (16 ms). Every table gets a fresh page: the first
// recalculation there also reads each formula text; the others reuse what was read, as every
// render after the first does. For the table note itself it then times what a user waits for on
// the 100 x 26 table of pairs: the whole grid rebuilt (after a sort, a paste or the formula bar's
// Enter) and an edited cell left (every other cell's value brought up to date), each with layout.
// Usage: node bench/spreadsheet-formulas/run.mjs [recalculations]     (builds quorvane-web in
// build-bench, or in the folder named by QUORVANE_BENCH_BUILD)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, ROOT, build, format, summary } from '../support.mjs';

const RECALCULATIONS = Number(process.argv[2] || 30);
const FRAME_MS = 16;

build(['quorvane-web']);
process.env.QUORVANE_WEB_SERVER = join(BUILD, 'quorvane-web');
const { startWebServer, launchChromium } = await import('../../tests/support/page-harness.mjs');

const server = await startWebServer();
const browser = await launchChromium();

// The tables, built in the page. kind: previous-pairs, previous-sums, chain, numbers.
function buildTable(kind) {
  const letter = (c) => String.fromCharCode(65 + c);
  const headers = Array.from({ length: 26 }, (_, c) => letter(c));
  const grid = (rowCount, cellAt) => Array.from({ length: rowCount }, (_, r) => Array.from({ length: 26 }, (__, c) => cellAt(r, c)));
  if (kind === 'numbers') return { headers, rows: grid(100, (r, c) => String(r * 26 + c)) };
  if (kind === 'previous-pairs') {
    return { headers, rows: grid(100, (r, c) => (r === 0 ? `=${c + 1}*2` : `=${letter(c)}${r}+${letter((c + 1) % 26)}${r}`)) };
  }
  if (kind === 'previous-sums') {
    return { headers, rows: grid(100, (r, c) => (r === 0 ? `=${c + 1}*2` : `=SUM(A${r}:Z${r})`)) };
  }
  const address = (k) => `${letter(k % 26)}${Math.floor(k / 26) + 1}`;
  return {
    headers,
    rows: grid(Math.ceil(1000 / 26), (r, c) => {
      const k = r * 26 + c;
      if (k >= 1000) return '';
      return k === 999 ? '1' : `=${address(k + 1)}+1`;
    }),
  };
}

async function timeRecalculations(kind) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(`${server.origin}/canvas/index.html`);
    await page.waitForFunction(() => window.TableFormulas && !document.getElementById('boot-loading-overlay'), null, { timeout: 60000 });
    return await page.evaluate(({ source, kind, count }) => {
      const data = new Function(`return (${source})`)()(kind);
      const times = [];
      let shown = null;
      for (let i = 0; i <= count; i += 1) {
        const started = performance.now();
        shown = window.TableFormulas.shownValues(data);
        times.push(performance.now() - started);
      }
      return { firstMs: times[0], times: times.slice(1), corner: shown[0][0] };
    }, { source: buildTable.toString(), kind, count: RECALCULATIONS });
  } finally {
    await page.close();
  }
}

// The table note's own paths, in a note on the board: `render` rebuilds the grid from the record,
// `leave` edits one cell of the first row and leaves it. Both are timed with the layout they cause.
async function timeTableNote(mode) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await page.goto(`${server.origin}/canvas/index.html`);
    await page.waitForFunction(() => window.NoteTypeRegistry?.get('table') && !document.getElementById('boot-loading-overlay'), null, { timeout: 60000 });
    return await page.evaluate(async ({ source, mode, count }) => {
      const data = new Function(`return (${source})`)()('previous-pairs');
      const view = getVisibleViewport();
      const id = createNote(view.x + 40, view.y + 40, 'Bench', 'table', { content: JSON.stringify(data) });
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const note = document.getElementById(id);
      const table = NoteTypeRegistry.get('table');
      const times = [];
      for (let i = 0; i <= count; i += 1) {
        let started = 0;
        if (mode === 'render') {
          const record = JSON.parse(table.serializeContent(note));
          started = performance.now();
          table.renderTable(note, record);
        } else {
          const cell = note.querySelector(`td.spreadsheet-cell[data-row="0"][data-col="${i % 26}"]`);
          cell.focus();
          cell.textContent = `=${i + 1}*3`;
          cell.dispatchEvent(new InputEvent('input', { bubbles: true }));
          started = performance.now();
          cell.blur();
        }
        void note.offsetHeight;
        times.push(performance.now() - started);
      }
      const corner = note.querySelector('td.spreadsheet-cell[data-row="99"][data-col="0"]').textContent;
      return { firstMs: times[0], times: times.slice(1), corner };
    }, { source: buildTable.toString(), mode, count: RECALCULATIONS });
  } finally {
    await page.close();
  }
}

const CASES = [
  ['previous-pairs', '100 x 26, each cell = two cells of the row above'],
  ['previous-sums', '100 x 26, each cell = SUM of the row above'],
  ['chain', '1,000-cell chain, each cell = the next + 1'],
  ['numbers', '100 x 26 plain numbers'],
];
const results = {};
for (const [kind] of CASES) {
  const { firstMs, times, corner } = await timeRecalculations(kind);
  results[kind] = { first: firstMs, recalculation: summary(times), corner };
}
const NOTE_CASES = [
  ['render', 'table note: 100 x 26 pairs, grid rebuilt'],
  ['leave', 'table note: 100 x 26 pairs, edited cell left'],
];
for (const [mode] of NOTE_CASES) {
  const { firstMs, times, corner } = await timeTableNote(mode);
  results[`note-${mode}`] = { first: firstMs, recalculation: summary(times), corner };
}
const plain = results.numbers.recalculation.median;
const rows = [...CASES, ...NOTE_CASES.map(([mode, label]) => [`note-${mode}`, label])].map(([kind, label]) => {
  const { first, recalculation } = results[kind];
  return [label, `${first.toFixed(2)} ms`, `${format(recalculation, 2)} ms`, kind === 'numbers' ? '1' : (recalculation.median / plain).toFixed(1)];
});
const heads = ['table', 'first', 'recalculation', 'x plain'];
const widths = heads.map((head, i) => Math.max(head.length, ...rows.map((row) => row[i].length)));
const line = (cells) => cells.map((cell, i) => cell.padEnd(widths[i])).join('  ');
console.log(`Spreadsheet recalculation, median [min-max] of ${RECALCULATIONS} after the first`);
console.log(line(heads));
for (const row of rows) console.log(line(row));
const withinFrame = results['previous-pairs'].recalculation.median < FRAME_MS && results['previous-sums'].recalculation.median < FRAME_MS;
console.log(`100 x 26 formula tables within one frame (${FRAME_MS} ms): ${withinFrame ? 'yes' : 'NO'}`);
const noteWithinFrame = NOTE_CASES.every(([mode]) => results[`note-${mode}`].recalculation.median < FRAME_MS);
console.log(`table note rebuilt and cell left within one frame (${FRAME_MS} ms): ${noteWithinFrame ? 'yes' : 'NO'}`);
console.log(`corner values: ${[...CASES.map(([kind]) => kind), ...NOTE_CASES.map(([mode]) => `note-${mode}`)].map((kind) => `${kind} ${results[kind].corner}`).join(', ')}`);
mkdirSync(join(ROOT, 'bench/results'), { recursive: true });
writeFileSync(join(ROOT, 'bench/results/spreadsheet-formulas.json'),
  `${JSON.stringify({ recalculations: RECALCULATIONS, results }, null, 2)}\n`);
await browser.close();
server.stop();
