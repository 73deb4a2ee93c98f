// The text comparison note: what a pair of texts compares to, the buttons, typing in the panes,
// cleaning of outside content, and the bound on the work for large texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames } from '../support/page-harness.mjs';

const session = pageSession();

async function diffNote(page, record) {
  return page.evaluate(async (content) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 60, view.y + 60, 'Diff', 'diff', content ? { content: JSON.stringify(content) } : {});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, record || null);
}

const shown = (page, id) => page.evaluate((noteId) => {
  const note = document.getElementById(noteId);
  return {
    rows: [...note.querySelectorAll('.diff-result .diff-line')].map((row) => [row.className.replace('diff-line', '').trim(), row.querySelector('.diff-line-text').textContent]),
    stats: note.querySelector('.diff-stats').textContent,
    panes: [...note.querySelectorAll('.diff-pane-content')].map((pane) => pane.textContent),
    labels: [...note.querySelectorAll('.diff-pane-header')].map((header) => header.textContent),
  };
}, id);

const lines = (count, prefix = 'line') => Array.from({ length: count }, (_, i) => `${prefix} ${i}`).join('\n');

test('pairs of texts compare line by line', async () => {
  const page = await session.openBoard();
  // [what, left, right, rows, stats]
  const cases = [
    ['one changed line', 'a\nb\nc', 'a\nx\nc',
      [['', '  a'], ['diff-line-remove', '- b'], ['diff-line-add', '+ x'], ['', '  c']], '+1 -1 ~2'],
    ['a changed stretch lists removals before additions', 'a\nb\nc\nd', 'a\nx\ny\nd',
      [['', '  a'], ['diff-line-remove', '- b'], ['diff-line-remove', '- c'], ['diff-line-add', '+ x'], ['diff-line-add', '+ y'], ['', '  d']], '+2 -2 ~2'],
    ['lines added at the end', 'a', 'a\nb\nc', [['', '  a'], ['diff-line-add', '+ b'], ['diff-line-add', '+ c']], '+2 -0 ~1'],
    ['only a left text', 'gone', '', [['diff-line-remove', '- gone'], ['diff-line-add', '+ ']], '+1 -1 ~0'],
    ['lines compare exactly: case and spaces count', 'Same\nx ', 'same\nx', [['diff-line-remove', '- Same'], ['diff-line-remove', '- x '], ['diff-line-add', '+ same'], ['diff-line-add', '+ x']], '+2 -2 ~0'],
    ['a right text of 1,000 lines against 1,001 is too large to compare', lines(1001), lines(1000),
      [['diff-line-remove', '- (left: 1001 lines)'], ['diff-line-add', '+ (right: 1000 lines — diff too large)']], '+1 -1 ~0'],
  ];
  for (const [what, left, right, rows, stats] of cases) {
    const id = await diffNote(page, { left, right, leftLabel: 'L', rightLabel: 'R' });
    const result = await shown(page, id);
    assert.deepEqual(result.rows, rows, what);
    assert.equal(result.stats, stats, what);
  }

  // Two empty texts are compared only on request: one unchanged empty line.
  const empty = await diffNote(page, null);
  assert.equal((await shown(page, empty)).stats, '');
  await page.click(`#${empty} .diff-compare-btn`);
  assert.deepEqual(await shown(page, empty), { rows: [['', '  ']], stats: '+0 -0 ~1', panes: ['', ''], labels: ['Original', 'Modified'] });
});

test('a 20,000-line pair and a table just within the bound stay quick', async () => {
  const page = await session.openBoard();
  const timing = await page.evaluate(([big, edge, other]) => {
    const { computeDiff } = NoteTypeRegistry.get('diff');
    const time = (left, right) => {
      const start = performance.now();
      const result = computeDiff(left, right);
      return { ms: performance.now() - start, count: result.length, first: result[0] };
    };
    return { huge: time(big, big), edge: time(edge, other) };
  }, [lines(20000), lines(20000), lines(50, 'other')]);
  assert.equal(timing.huge.count, 2);
  assert.equal(timing.huge.first.text, '(left: 20000 lines)');
  assert.ok(timing.huge.ms < 200, `20,000 lines took ${timing.huge.ms} ms`);
  // 20,000 × 50 lines fill the largest table allowed.
  assert.equal(timing.edge.count, 20050);
  assert.ok(timing.edge.ms < 1500, `the largest table took ${timing.edge.ms} ms`);
});

test('compare, swap, clear and typing in the panes', async () => {
  const page = await session.openBoard();
  const id = await diffNote(page, { left: 'a\nb', right: 'a\nc', leftLabel: 'Before', rightLabel: 'After' });
  const content = () => page.evaluate((noteId) => JSON.parse(NoteTypeRegistry.get('diff').serializeContent(document.getElementById(noteId))), id);

  await page.click(`#${id} .diff-swap-btn`);
  let result = await shown(page, id);
  assert.deepEqual([result.panes, result.labels, result.stats], [['a\nc', 'a\nb'], ['After', 'Before'], '+1 -1 ~1']);
  await page.click(`#${id} .diff-swap-btn`);
  result = await shown(page, id);
  assert.deepEqual([result.panes, result.labels], [['a\nb', 'a\nc'], ['Before', 'After']], 'swapping twice restores');

  // Typing recompares after a pause; the typed text is the record's at once.
  const right = page.locator(`#${id} .diff-pane-content`).nth(1);
  await right.click();
  await page.keyboard.press('End');
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('d');
  assert.equal((await content()).right, 'a\nc\nd');
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .diff-stats`).textContent === '+2 -1 ~1', id);
  assert.equal(await page.evaluate(() => document.activeElement.className), 'diff-pane-content', 'keys stay in the pane');

  // A label is typed in its header.
  const header = page.locator(`#${id} .diff-pane-header`).first();
  await header.click();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('Draft');
  assert.equal((await content()).leftLabel, 'Draft');

  await page.click(`#${id} .diff-clear-btn`);
  result = await shown(page, id);
  assert.deepEqual([result.panes, result.stats], [['', ''], '+0 -0 ~1']);
  const cleared = await content();
  assert.deepEqual([cleared.left, cleared.right, cleared.leftLabel], ['', '', 'Draft']);
});

test('outside content is bounded and filled with defaults', async () => {
  const page = await session.openBoard();
  const results = await page.evaluate(() => {
    const clean = (content) => JSON.parse(NoteSecurity.sanitizeContentForType('diff', content));
    return [
      clean('{"left":"x","leftLabel":"","rightLabel":""}'),
      clean('not json'),
      clean(JSON.stringify({ left: 'a'.repeat(60000), right: 5, leftLabel: 'L'.repeat(150), rightLabel: ['x'] })),
    ].map((record) => [record.left.length, record.right, record.leftLabel.length > 20 ? record.leftLabel.length : record.leftLabel, record.rightLabel]);
  });
  assert.deepEqual(results, [
    [1, '', 'Original', 'Modified'],
    [0, '', 'Original', 'Modified'],
    [50000, '', 100, 'Modified'],
  ]);
});

test('the settings dialog explains the note and changes nothing', async () => {
  const page = await session.openBoard();
  const id = await diffNote(page, { left: 'x', right: 'y', leftLabel: 'L', rightLabel: 'R' });
  const result = await page.evaluate((noteId) => {
    const definition = NoteTypeRegistry.get('diff');
    const note = document.getElementById(noteId);
    const before = definition.serializeContent(note);
    const holder = document.createElement('div');
    holder.innerHTML = definition.getModalControls(note);
    definition.applyModalChanges(note, {});
    return {
      label: holder.querySelector('.nts-group-label').textContent,
      lines: [...holder.querySelectorAll('.diff-help-line')].map((line) => line.textContent),
      bold: [...holder.querySelectorAll('b')].map((b) => b.textContent),
      inputs: holder.querySelectorAll('input, select, textarea').length,
      same: definition.serializeContent(note) === before,
    };
  }, id);
  assert.deepEqual(result, {
    label: 'Diff Info',
    lines: ['Paste or type text in each pane, then click Compare (or auto-compares on type).', 'Drag text from other notes into either pane.',
      '⇄ swaps left and right.', 'Copy copies unified diff to clipboard.'],
    bold: ['Compare', '⇄', 'Copy'],
    inputs: 0,
    same: true,
  });
  await frames(page);
});
