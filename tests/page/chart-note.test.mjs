// The chart note: what each chart type draws from the note's table, the legend, the data editor,
// the settings dialog's controls and cleaning of outside content.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

async function chartNote(page, record) {
  return page.evaluate(async (content) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 60, view.y + 60, 'Chart', 'chart', content ? { content: JSON.stringify(content) } : {});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, record || null);
}

const drawing = (page, id) => page.evaluate((noteId) => {
  const root = document.querySelector(`#${noteId} .chart-svg svg`);
  const texts = (selector) => [...root.querySelectorAll(selector)].map((el) => el.textContent);
  return {
    viewBox: root.getAttribute('viewBox'),
    bars: [...root.querySelectorAll('.chart-bar')].map((bar) => ({
      height: Number(bar.getAttribute('height')), width: Number(bar.getAttribute('width')), tip: bar.querySelector('title').textContent })),
    grid: texts('text[font-size="7"][text-anchor="end"]'),
    categories: texts('.chart-category'),
    wedges: [...root.querySelectorAll('.chart-wedge')].map((wedge) => wedge.querySelector('title').textContent),
    percents: texts('.chart-percent'),
    lines: root.querySelectorAll('.chart-line').length,
    empty: texts('text').includes('No data'),
    legend: [...document.querySelectorAll(`#${noteId} .chart-legend-item`)].map((item) => [item.textContent, item.classList.contains('is-hidden')]),
  };
}, id);

const series = (label, values, hidden = false) => ({ label, values, hidden });

test('each chart type draws its table', async () => {
  const page = await session.openBoard();
  const h = (value, max) => Math.round((value / max) * 140 * 100) / 100;
  // [what, record, check]
  const cases = [
    ['the default chart: bars relative to the largest value, gridline values', null, (d) => {
      assert.deepEqual(d.bars.map((bar) => bar.height), [12, 19, 8, 15].map((v) => h(v, 19)));
      assert.deepEqual(d.grid, ['19', '14', '10', '5', '0']);
      assert.deepEqual(d.categories, ['A', 'B', 'C', 'D']);
      assert.equal(d.bars[1].tip, 'Series 1: B = 19');
      assert.deepEqual(d.legend, [['Series 1', false]]);
    }],
    ['fifty labels still draw bars at least 1 px wide', { chartType: 'bar', labels: Array.from({ length: 50 }, (_, i) => `L${i}`), datasets: [series('a', Array(50).fill(3)), series('b', Array(50).fill(4))] }, (d) => {
      assert.equal(d.bars.length, 100);
      assert.ok(d.bars.every((bar) => bar.width >= 1), `narrowest ${Math.min(...d.bars.map((bar) => bar.width))}`);
    }],
    ['negative values draw no bar; values beyond the labels are ignored', { chartType: 'bar', labels: ['x', 'y'], datasets: [series('', [-5, 10, 99])] }, (d) => {
      assert.deepEqual(d.bars.map((bar) => bar.height), [0, 140]);
      assert.equal(d.bars[0].tip, 'Series 1: x = -5');
    }],
    ['hiding the only series draws "No data" and keeps its legend item, struck through', { chartType: 'bar', labels: ['a'], datasets: [series('S', [1], true)] }, (d) => {
      assert.equal(d.empty, true);
      assert.deepEqual(d.legend, [['S', true]]);
    }],
    ['a line per shown series', { chartType: 'line', labels: ['a', 'b', 'c'], datasets: [series('p', [1, 2, 3]), series('q', [3, 2, 1]), series('r', [1, 1, 1], true)] }, (d) => {
      assert.equal(d.lines, 2);
      assert.deepEqual(d.categories, ['a', 'b', 'c']);
    }],
    ['pie wedges with shares; small shares get no percentage', { chartType: 'pie', labels: ['a', 'b', 'c'], datasets: [series('s', [60, 38, 2])] }, (d) => {
      assert.deepEqual(d.wedges, ['a: 60 (60.0%)', 'b: 38 (38.0%)', 'c: 2 (2.0%)']);
      assert.deepEqual(d.percents, ['60%', '38%']);
      assert.deepEqual(d.legend, [['a (60)', false], ['b (38)', false], ['c (2)', false]]);
    }],
    ['one value holding the whole pie', { chartType: 'pie', labels: ['all', 'none'], datasets: [series('s', [5, 0])] }, (d) => {
      assert.deepEqual(d.wedges, ['all: 5 (100.0%)']);
    }],
    ['a pie of zeros is empty', { chartType: 'pie', labels: ['a'], datasets: [series('s', [0])] }, (d) => {
      assert.equal(d.empty, true);
      assert.equal(d.viewBox, '0 0 220 220');
    }],
  ];
  for (const [what, record, check] of cases) {
    const id = await chartNote(page, record);
    const shown = await drawing(page, id);
    try {
      check(shown);
    } catch (error) {
      error.message = `${what}: ${error.message}`;
      throw error;
    }
  }
});

test('type buttons, legend clicks and the data editor change the chart as one undo step each', async () => {
  const page = await session.openBoard();
  const id = await chartNote(page);
  const record = () => page.evaluate((noteId) => JSON.parse(captureNoteData(document.getElementById(noteId)).content), id);
  const depth = () => page.evaluate(() => HistoryManager.undoStack.length);
  const start = await depth();

  await page.click(`#${id} .chart-type-btn[data-chart-type="pie"]`);
  assert.equal((await record()).chartType, 'pie');
  await page.click(`#${id} .chart-type-btn[data-chart-type="bar"]`);
  await page.click(`#${id} .chart-legend-item`);
  assert.equal((await record()).datasets[0].hidden, true);
  assert.equal(await depth(), start + 3);
  await page.evaluate(() => historyUndo());
  assert.equal((await record()).datasets[0].hidden, false, 'undo shows the series again');

  await page.click(`#${id} .chart-edit-btn`);
  assert.equal(await page.inputValue(`#${id} .chart-data-input`), 'Label,Series 1\nA,12\nB,19\nC,8\nD,15');
  // [what, typed table, expected labels, expected series]
  const cases = [
    ['a header names the series', 'Month,Sales,Costs\nJan,5,3\nFeb,x', ['Jan', 'Feb'], [['Sales', [5, 0]], ['Costs', [3, 0]]]],
    ['without a header every line is data, names kept by position', '1,2\n3,4,5', ['1', '3'], [['Sales', [2, 4]], ['Costs', [0, 5]]]],
    ['at most five series', 'L,a,b,c,d,e,f,g\nx,1,2,3,4,5,6,7', ['x'], [['a', [1]], ['b', [2]], ['c', [3]], ['d', [4]], ['e', [5]]]],
  ];
  for (const [what, typed, labels, expected] of cases) {
    if (!(await page.locator(`#${id} .chart-data-input`).count())) await page.click(`#${id} .chart-edit-btn`);
    await page.fill(`#${id} .chart-data-input`, typed);
    await page.click(`#${id} .chart-data-apply`);
    const now = await record();
    assert.deepEqual(now.labels, labels, what);
    assert.deepEqual(now.datasets.map((s) => [s.label, s.values]), expected, what);
    assert.equal(await page.locator(`#${id} .chart-data-editor`).count(), 0, `${what}: the render closed the editor`);
  }
  await page.click(`#${id} .chart-edit-btn`);
  await page.fill(`#${id} .chart-data-input`, Array.from({ length: 60 }, (_, i) => `r${i},${i}`).join('\n'));
  await page.click(`#${id} .chart-data-apply`);
  assert.equal((await record()).labels.length, 50, 'lines beyond fifty are dropped');
});

test('settings reach the record; outside content is cleaned to its limits', async () => {
  const page = await session.openBoard();
  const id = await chartNote(page);
  const result = await page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    const definition = NoteTypeRegistry.get('chart');
    const controls = definition.getModalControls(note);
    definition.applyModalChanges(note, { chartType: 'line', title: 'Sales', showGridlines: false, xAxisLabel: 'Month', yAxisLabel: 'Revenue' });
    const clean = (content) => definition.sanitizeContent(content);
    return {
      keys: [...controls.matchAll(/data-key="(\w+)"/g)].map((m) => m[1]),
      record: JSON.parse(definition.serializeContent(note)),
      title: note.querySelector('.chart-svg svg text').textContent,
      cleaned: JSON.parse(clean(JSON.stringify({
        chartType: 'radar', title: 't'.repeat(300), labels: Array(60).fill('l'.repeat(150)),
        datasets: Array(7).fill({ label: 'n'.repeat(150), values: ['3', 'x', null, ...Array(60).fill(1)], hidden: 'yes' }),
        options: { showGridlines: 0, showLabels: false, xAxisLabel: 'c'.repeat(150) },
      }))),
      broken: [clean('nope'), clean('[]')],
    };
  }, id);
  assert.deepEqual(result.keys, ['chartType', 'title', 'showGridlines', 'showLabels', 'showPercentages', 'xAxisLabel', 'yAxisLabel']);
  assert.equal(result.record.chartType, 'line');
  assert.equal(result.record.title, 'Sales');
  assert.deepEqual(result.record.options, { showGridlines: false, showLabels: true, showPercentages: true, xAxisLabel: 'Month', yAxisLabel: 'Revenue' });
  assert.equal(result.title, 'Sales');
  const c = result.cleaned;
  assert.deepEqual([c.chartType, c.title.length, c.labels.length, c.labels[0].length, c.datasets.length, c.datasets[0].label.length],
    ['bar', 200, 50, 100, 5, 100]);
  assert.deepEqual(c.datasets[0].values.slice(0, 3), [3, 0, 0]);
  assert.equal(c.datasets[0].values.length, 50);
  assert.equal(c.datasets[0].hidden, false);
  assert.deepEqual(c.options, { showGridlines: true, showLabels: false, showPercentages: true, xAxisLabel: 'c'.repeat(100), yAxisLabel: '' });
  assert.deepEqual(result.broken, ['{}', '{}']);
});
