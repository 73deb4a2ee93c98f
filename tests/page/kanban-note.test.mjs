// The kanban note: its record's limits, columns and cards edited on the board, the short undo of
// removals, card moves by dragging, work-in-progress limits and the settings dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames, artifactPath, pauseClock } from '../support/page-harness.mjs';

const session = pageSession();

async function kanbanNote(page, record, { x = 40, width = '620px' } = {}) {
  return page.evaluate(async ([content, offset, w]) => {
    const view = getVisibleViewport();
    const extra = { w, h: '420px', ...(content ? { content: JSON.stringify(content) } : {}) };
    const id = createNote(view.x + offset, view.y + 40, 'Board', 'kanban', extra);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, [record || null, x, width]);
}

const recordOf = (page, id) => page.evaluate((noteId) => JSON.parse(NoteTypeRegistry.get('kanban').serializeContent(document.getElementById(noteId))), id);
const cardTexts = (record) => record.columns.map((column) => column.cards.map((card) => card.text));
const column = (title, cards = [], more = {}) => ({ title, collapsed: false, wipLimit: 0, cards: cards.map((text) => ({ text, color: '', priority: 'none' })), ...more });
const undoDepth = (page) => page.evaluate(() => HistoryManager.undoStack.length);

test('records are bounded and repaired by every road in', async () => {
  const page = await session.openBoard();
  const cases = [
    ['ten columns keep the first eight',
      { columns: Array.from({ length: 10 }, (_, i) => ({ title: `C${i}`, cards: [] })) },
      (r) => [r.columns.length, r.columns[7].title], [8, 'C7']],
    ['150 cards keep the first 100',
      { columns: [{ title: 'Many', cards: Array.from({ length: 150 }, (_, i) => ({ text: `t${i}` })) }] },
      (r) => [r.columns[0].cards.length, r.columns[0].cards[99].text], [100, 't99']],
    ['empty or missing titles, odd flags and limits',
      { columns: [{ title: '', collapsed: 'yes', wipLimit: '3.9', cards: 'none' }, { wipLimit: -4 }, { title: 'x'.repeat(150), wipLimit: 'lots' }] },
      (r) => r.columns.map((c) => [c.title.length > 10 ? c.title.length : c.title, c.collapsed, c.wipLimit, c.cards.length]),
      [['Column', false, 3, 0], ['Column', false, 0, 0], [100, false, 0, 0]]],
    ['card text, colours and priorities',
      { columns: [{ title: 'A', cards: [
        { text: 'y'.repeat(300), color: '#ABC', priority: 'urgent' },
        { text: 5, color: 'red', priority: 'high' },
        { color: '#12345678' },
        { color: 'url(x)' },
      ] }] },
      (r) => r.columns[0].cards.map((c) => [c.text.length, c.color, c.priority]),
      [[200, '#aabbcc', 'none'], [0, '', 'high'], [0, '#123456', 'none'], [0, '', 'none']]],
    ['no column list gives the default board',
      { lanes: [] },
      (r) => r.columns.map((c) => [c.title, c.cards.map((card) => card.text)]),
      [['To Do', ['New task']], ['In Progress', []], ['Done', []]]],
  ];
  const results = await page.evaluate((records) => records.map((record) => {
    const content = JSON.stringify(record);
    const view = getVisibleViewport();
    const made = createNote(view.x, view.y, 'k', 'kanban', { content });
    const applied = createNote(view.x, view.y, 'k', 'kanban', {});
    NoteTypeRegistry.get('kanban').applyContent(document.getElementById(applied), content);
    const read = (id) => JSON.parse(NoteTypeRegistry.get('kanban').serializeContent(document.getElementById(id)));
    return [JSON.parse(NoteSecurity.sanitizeContentForType('kanban', content)), read(made), read(applied)];
  }), cases.map(([, record]) => record));
  cases.forEach(([name, , pick, want], i) => {
    for (const [road, record] of results[i].entries()) assert.deepEqual(pick(record), want, `${name} (road ${road})`);
  });
  assert.equal(await page.evaluate(() => NoteSecurity.sanitizeContentForType('kanban', '{broken')), '{}');
});

test('the board shows counts, limits, warnings and a remove button only beside another column', async () => {
  const page = await session.openBoard();
  const shown = async (record) => {
    const id = await kanbanNote(page, record);
    return page.evaluate((noteId) => [...document.querySelectorAll(`#${noteId} .kanban-column`)].map((el) => ({
      count: el.querySelector('.kanban-count').textContent,
      red: el.querySelector('.kanban-count').style.color === 'rgb(231, 76, 60)',
      exceeded: el.classList.contains('kanban-wip-exceeded'),
      warning: el.querySelector('.kanban-wip-warning')?.textContent ?? null,
      remove: Boolean(el.querySelector('.kanban-col-remove')),
      addCard: Boolean(el.querySelector('.kanban-add-card-btn')),
    })), id);
  };
  assert.deepEqual(await shown({ columns: [column('Only', ['a'])] }),
    [{ count: '1', red: false, exceeded: false, warning: null, remove: false, addCard: true }]);
  const limited = await shown({ columns: [column('Over', ['a', 'b', 'c'], { wipLimit: 2 }), column('At', ['a', 'b'], { wipLimit: 2 }),
    column('Full', Array(100).fill('x'))] });
  assert.deepEqual(limited, [
    { count: '3/2', red: true, exceeded: true, warning: 'WIP limit exceeded', remove: true, addCard: true },
    { count: '2/2', red: false, exceeded: false, warning: null, remove: true, addCard: true },
    { count: '100', red: false, exceeded: false, warning: null, remove: true, addCard: false },
  ]);
  const tinted = await kanbanNote(page, { columns: [{ title: 'Tint', cards: [{ text: 'c', color: '#ABC' }] }] });
  assert.equal(await page.evaluate((noteId) => getComputedStyle(document.querySelector(`#${noteId} .kanban-card-text`)).backgroundColor, tinted),
    'rgba(170, 187, 204, 0.094)', 'the card is tinted with its own colour');
  const eight = await kanbanNote(page, { columns: Array.from({ length: 8 }, (_, i) => column(`C${i}`)) });
  assert.equal(await page.locator(`#${eight} .kanban-add-col-btn`).count(), 0, 'no ninth column is offered');

  await page.evaluate(() => clearCanvas({ skipDirtyMark: true }));
  await kanbanNote(page, { columns: [
    { title: 'To Do', cards: [{ text: 'Write the brief', color: '#3498db', priority: 'high' }, { text: 'Plain card' }] },
    { title: 'Doing', wipLimit: 1, cards: [{ text: 'Review', color: '#f1c40f', priority: 'low' }, { text: 'Test', priority: 'medium' }] },
    { title: 'Parked', collapsed: true, cards: [{ text: 'hidden' }] },
    { title: 'Done', cards: [] },
  ] });
  await page.screenshot({ path: artifactPath('kanban-note.png'), clip: { x: 0, y: 60, width: 700, height: 480 } });
  await kanbanNote(page, { columns: [column('Narrow', ['a']), column('Board')] }, { x: 720, width: '230px' });
  await page.screenshot({ path: artifactPath('kanban-note-narrow.png'), clip: { x: 700, y: 60, width: 300, height: 480 } });
});

test('columns and cards are edited by their controls, each change one undo step', async () => {
  const page = await session.openBoard();
  const id = await kanbanNote(page, { columns: [column('To Do', ['first']), column('Done')] });
  const card = `#${id} .kanban-card`;
  // Each press, and what the record holds after it.
  const steps = [
    [`${card} .kanban-priority-dot`, (r) => r.columns[0].cards[0].priority, 'low'],
    [`${card} .kanban-priority-dot`, (r) => r.columns[0].cards[0].priority, 'medium'],
    [`${card} .kanban-priority-dot`, (r) => r.columns[0].cards[0].priority, 'high'],
    [`${card} .kanban-priority-dot`, (r) => r.columns[0].cards[0].priority, 'none'],
    ...['#e74c3c', '#f1c40f', '#2ecc71', '#3498db', '#9b59b6', ''].map((color) =>
      [`${card} .kanban-color-dot`, (r) => r.columns[0].cards[0].color, color]),
    [`#${id} .kanban-column >> nth=1 >> .kanban-add-card-btn`, (r) => r.columns[1].cards, [{ text: 'New task', color: '', priority: 'none' }]],
    [`#${id} .kanban-add-col-btn`, (r) => r.columns[2], column('New Column')],
    [`#${id} .kanban-column >> nth=2 >> .kanban-collapse-chevron`, (r) => r.columns[2].collapsed, true],
  ];
  for (const [selector, pick, want] of steps) {
    const depth = await undoDepth(page);
    await page.locator(selector).first().click();
    assert.deepEqual(pick(await recordOf(page, id)), want, selector);
    assert.equal(await undoDepth(page), depth + 1, `${selector}: one step`);
  }
  assert.equal(await page.locator(`#${id} .kanban-column-collapsed .kanban-cards`).count(), 0, 'a collapsed column shows only its header');
  assert.equal(await page.getAttribute(`#${id} .kanban-column-collapsed .kanban-collapse-chevron`, 'title'), 'Expand column');

  // A colour from outside the presets starts them over.
  await page.evaluate((noteId) => {
    const definition = NoteTypeRegistry.get('kanban');
    const note = document.getElementById(noteId);
    const record = JSON.parse(definition.serializeContent(note));
    record.columns[0].cards[0].color = '#101010';
    definition.applyContent(note, JSON.stringify(record));
  }, id);
  await page.locator(`${card} .kanban-color-dot`).first().click();
  assert.equal((await recordOf(page, id)).columns[0].cards[0].color, '#e74c3c');

  await page.evaluate(() => historyUndo());
  assert.equal((await recordOf(page, id)).columns[0].cards[0].color, '#101010');
});

test('typing: titles keep 100 characters, cards 200 with a red counter; a pause is one step', async () => {
  const page = await session.openBoard();
  const id = await kanbanNote(page, { columns: [column('Title', ['short'])] });
  const depth = await undoDepth(page);
  const text = page.locator(`#${id} .kanban-card-text`);
  await text.click();
  assert.equal(await page.textContent(`#${id} .kanban-char-count`), '5/200');
  await page.keyboard.press('Control+a');
  await page.keyboard.insertText('p'.repeat(300));
  const shown = await page.evaluate((noteId) => {
    const counter = document.querySelector(`#${noteId} .kanban-char-count`);
    return [document.querySelector(`#${noteId} .kanban-card-text`).textContent.length, counter.textContent, counter.style.color, counter.hidden];
  }, id);
  assert.deepEqual(shown, [200, '200/200', 'rgb(231, 76, 60)', false]);
  await page.keyboard.type('q');
  assert.equal((await recordOf(page, id)).columns[0].cards[0].text, 'p'.repeat(200), 'the caret stays at the end and the text at 200');

  await page.locator(`#${id} .kanban-column-title`).click();
  assert.equal(await page.locator(`#${id} .kanban-char-count`).isHidden(), true, 'leaving the card hides its counter');
  await page.keyboard.press('Control+a');
  await page.keyboard.insertText('T'.repeat(120));
  assert.equal((await recordOf(page, id)).columns[0].title, 'T'.repeat(100));
  await page.evaluate(() => document.activeElement.blur());
  assert.equal(await undoDepth(page), depth + 2, 'the card and the title are one step each');
  await page.evaluate(() => historyUndo());
  assert.equal((await recordOf(page, id)).columns[0].title, 'Title');
});

test('the undo toast brings back a removed column or card for three seconds, within the limits', async () => {
  const page = await session.openBoard({ clock: true });
  await page.clock.runFor(2500);
  const id = await kanbanNote(page, { columns: [column('Todo', ['t']), column('Doing', ['a', 'b', 'c']), column('Empty')] });
  await pauseClock(page);
  const toast = () => page.evaluate((noteId) => document.querySelector(`#${noteId} .kanban-undo-toast span`)?.textContent ?? null, id);
  const titles = async () => (await recordOf(page, id)).columns.map((c) => c.title);

  await page.locator(`#${id} .kanban-column >> nth=2 >> .kanban-col-remove`).click();
  assert.equal(await toast(), null, 'an empty column goes without a toast');
  await page.locator(`#${id} .kanban-column >> nth=1 >> .kanban-col-remove`).click();
  assert.equal(await toast(), 'Removed "Doing" (3 cards)');
  await page.clock.runFor(2900);
  await page.click(`#${id} .kanban-undo-btn`);
  assert.deepEqual(await titles(), ['Todo', 'Doing']);
  assert.deepEqual(cardTexts(await recordOf(page, id)), [['t'], ['a', 'b', 'c']]);
  assert.equal(await toast(), null);

  await page.locator(`#${id} .kanban-column >> nth=1 >> .kanban-col-remove`).click();
  await page.clock.runFor(3000);
  assert.equal(await toast(), null, 'gone after three seconds');

  // Two deletions in a row: only the second is offered back.
  await page.evaluate((noteId) => NoteTypeRegistry.get('kanban').applyContent(document.getElementById(noteId),
    JSON.stringify({ columns: [{ title: 'A', cards: [{ text: 'one' }, { text: 'two' }, { text: 'three' }] }] })), id);
  await page.locator(`#${id} .kanban-card-delete`).first().click();
  assert.equal(await toast(), 'Card deleted');
  await page.locator(`#${id} .kanban-card-delete`).first().click();
  await page.click(`#${id} .kanban-undo-btn`);
  assert.deepEqual(cardTexts(await recordOf(page, id)), [['two', 'three']]);

  // Limits reached meanwhile: the undo is refused rather than overfilling the board.
  const refusals = [
    ['a ninth column', { columns: [column('Gone', ['x']), ...Array.from({ length: 7 }, (_, i) => column(`C${i}`))] },
      '.kanban-col-remove', async () => page.click(`#${id} .kanban-add-col-btn`), (r) => r.columns.length, 8],
    ['a 101st card', { columns: [column('Full', [...Array(99).fill('x'), 'gone'])] },
      '.kanban-card-delete >> nth=99', async () => page.click(`#${id} .kanban-add-card-btn`), (r) => r.columns[0].cards.length, 100],
  ];
  for (const [name, record, remove, fill, pick, want] of refusals) {
    await page.evaluate(([noteId, content]) => NoteTypeRegistry.get('kanban').applyContent(document.getElementById(noteId), content), [id, JSON.stringify(record)]);
    await page.locator(`#${id} ${remove}`).first().click();
    await fill();
    await page.click(`#${id} .kanban-undo-btn`);
    assert.equal(pick(await recordOf(page, id)), want, name);
  }
});

test('cards move to the end of the column they are dropped on, never from another board', async () => {
  const page = await session.openBoard();
  const record = { columns: [column('A', ['a1', 'a2']), column('B', ['b1'])] };
  const first = await kanbanNote(page, record, { x: 20 });
  const second = await kanbanNote(page, record, { x: 660 });
  const drag = (fromNote, fromCard, toNote, toColumn) => page.evaluate(([a, i, b, j]) => {
    const data = new DataTransfer();
    const handle = document.querySelectorAll(`#${a} .kanban-drag-handle`)[i];
    const area = document.querySelectorAll(`#${b} .kanban-cards`)[j];
    handle.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
    const dragging = handle.closest('.kanban-card').classList.contains('dragging');
    const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data });
    area.dispatchEvent(over);
    const marked = area.classList.contains('drag-over');
    area.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
    handle.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: data }));
    return [dragging, over.defaultPrevented, marked];
  }, [fromNote, fromCard, toNote, toColumn]);

  assert.deepEqual(await drag(first, 0, second, 1), [true, true, true]);
  assert.deepEqual(cardTexts(await recordOf(page, second)), [['a1', 'a2'], ['b1']], 'a card from another board is refused');
  assert.deepEqual(cardTexts(await recordOf(page, first)), [['a1', 'a2'], ['b1']]);

  const depth = await undoDepth(page);
  await drag(first, 0, first, 1);
  assert.deepEqual(cardTexts(await recordOf(page, first)), [['a2'], ['b1', 'a1']]);
  await drag(first, 0, first, 1);
  assert.deepEqual(cardTexts(await recordOf(page, first)), [[], ['b1', 'a1', 'a2']]);
  await drag(first, 0, first, 1);
  assert.deepEqual(cardTexts(await recordOf(page, first)), [[], ['a1', 'a2', 'b1']], 'dropped on its own column it goes to the end');
  assert.equal(await undoDepth(page), depth + 3);
  assert.equal(await page.locator('.kanban-card.dragging, .kanban-cards.drag-over').count(), 0, 'no drag marks are left');

  // Indices that name nothing, and a full column, change nothing.
  const moves = await page.evaluate((noteId) => {
    const { moveCard, normalizeData } = NoteTypeRegistry.get('kanban');
    const note = document.getElementById(noteId);
    const board = () => normalizeData({ columns: [{ title: 'A', cards: [{ text: 'a' }] }, { title: 'Full', cards: Array(100).fill({ text: 'f' }) }] });
    return [[0, 0, 1], [0, 'x', 1], [5, 0, 1], [0, 3, 0], [0, 0, 7], [1, 0, 0]].map(([c, k, t]) => moveCard(note, board(), c, k, t));
  }, first);
  assert.deepEqual(moves, [false, false, false, false, false, true]);
});

test('the settings dialog sets WIP limits per column and shows colours and priorities', async () => {
  const page = await session.openBoard();
  const id = await kanbanNote(page, { columns: [column('<b>Todo</b>', ['a', 'b', 'c']), column('Done')] });
  await page.evaluate((noteId) => NoteTypeModal.open(document.getElementById(noteId)), id);
  await page.locator('#nts-controls input[type="number"]').first().waitFor();
  const controls = await page.evaluate(() => ({
    rows: [...document.querySelectorAll('#nts-controls .nts-row')].map((row) => [row.querySelector('label').textContent, row.querySelector('input').value]),
    groups: [...document.querySelectorAll('#nts-controls .nts-group-label')].map((el) => el.textContent),
    swatches: document.querySelectorAll('#nts-controls .kanban-swatch').length,
    levels: [...document.querySelectorAll('#nts-controls .kanban-level')].map((el) => el.textContent),
  }));
  assert.deepEqual(controls, {
    rows: [['<b>Todo</b>', '0'], ['Done', '0']],
    groups: ['WIP Limits', 'Card Colors', 'Priority Levels'],
    swatches: 6,
    levels: ['None', 'Low', 'Medium', 'High'],
  });
  const limits = page.locator('#nts-controls input[type="number"]');
  await limits.nth(0).fill('2');
  await limits.nth(1).fill('-3');
  await page.click('#nts-apply');
  await frames(page);
  assert.deepEqual((await recordOf(page, id)).columns.map((c) => c.wipLimit), [2, 0]);
  assert.equal(await page.textContent(`#${id} .kanban-column >> nth=0 >> .kanban-count`), '3/2');
});
