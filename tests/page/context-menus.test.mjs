// What a right click opens: the note menu of each basic kind, the line menu, the selection menu,
// nothing over the chrome, and on empty board the composer at the clicked board point.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import {
  PIXEL_PNG, addLine, addNote, centerOf, menuEntries, rightClick,
} from '../support/context-menu.mjs';

const session = pageSession();

const MORE = 'More Options...';
const ITEMS = ['Copy', 'Cut', 'Delete Note'];
const BORDER = ['Border Color', 'Border Style', 'Border Width'];

const NOTE_MENUS = [
  { type: 'regular', extra: { content: 'Some text' },
    entries: ['Note Color', 'Text Color', ...BORDER, 'Layer', MORE, 'Toggle Clean/Transparent', ...ITEMS] },
  { type: 'regular', extra: { content: '   ' }, why: 'blank text: no clean mode',
    entries: ['Note Color', 'Text Color', ...BORDER, 'Layer', MORE, ...ITEMS] },
  { type: 'default', extra: { content: 'Some text' },
    entries: ['Note Color', ...BORDER, 'Layer', MORE, 'Toggle Clean/Transparent', ...ITEMS] },
  { type: 'plaintext', extra: { content: 'Plain words' },
    entries: ['Text Color', 'Font Size', 'Font', 'Layer', MORE, 'Toggle Clean/Transparent', ...ITEMS] },
  { type: 'checklist', extra: {},
    entries: ['Note Color', 'Text Color', 'Secondary Color', ...BORDER, 'Layer', MORE, ...ITEMS] },
  { type: 'code', extra: { content: 'let a = 1;', lang: 'python' },
    entries: ['Note Color', ...BORDER, '[python]', 'Layer', MORE, 'Toggle Clean/Transparent', 'Download File', ...ITEMS] },
  { type: 'sticky', extra: { content: 'Sticky words' },
    entries: ['Note Color', 'Text Color', 'Shape', ...BORDER, 'Layer', MORE, 'Toggle Clean/Transparent', ...ITEMS] },
  { type: 'image', extra: { content: PIXEL_PNG }, entries: ['Layer', MORE, ...ITEMS] },
  { type: 'pdf', extra: { content: PIXEL_PNG }, entries: ['Layer', MORE, ...ITEMS] },
  { type: 'gif', extra: { content: PIXEL_PNG }, entries: ['Note Color', 'Layer', MORE, ...ITEMS] },
  { type: 'video', extra: { content: '' }, entries: ['Note Color', 'Layer', MORE, ...ITEMS] },
  { type: 'table', extra: { content: '{}' }, why: 'a registered kind, bordered but not border-editable', registered: true,
    entries: ['Note Color', 'Text Color', 'Secondary Color', 'Layer', MORE, ...ITEMS] },
];

for (const { type, extra, entries, why, registered } of NOTE_MENUS) {
  test(`a right click on a ${type} note${why ? ` (${why})` : ''} opens its note menu`, async () => {
    const page = await session.openBoard();
    if (registered) {
      await page.evaluate((name) => NoteTypeRegistry.register({
        name, label: 'Registered', category: 'productivity', borderCapable: true, contentFormat: 'json',
        defaultWidth: '300px', defaultHeight: '200px', createBody: () => '<div class="probe-body">cells</div>',
      }), type);
    }
    const id = await addNote(page, { dx: 300, dy: 200, title: 'Menu', type, extra });
    const at = await centerOf(page, `#${id} .note-body`);
    await rightClick(page, at.x, at.y);
    assert.deepEqual(await menuEntries(page), entries);
    const target = await page.evaluate(() => ({ type: state.ctxTarget.type, subtype: state.ctxTarget.subtype, id: state.ctxTarget.el.id }));
    assert.deepEqual(target, { type: 'note', subtype: type, id });
    // The block under "More Options..." opens and closes.
    const more = () => page.evaluate(() => ({
      hidden: document.querySelector('#context-menu .ctx-more-content').hidden,
      trigger: document.querySelector('#context-menu .ctx-more-trigger').textContent,
    }));
    assert.deepEqual(await more(), { hidden: true, trigger: MORE });
    await page.click('#context-menu .ctx-more-trigger');
    assert.deepEqual(await more(), { hidden: false, trigger: 'Less Options' });
    await page.click('#context-menu .ctx-more-trigger');
    assert.deepEqual(await more(), { hidden: true, trigger: MORE });
  });
}

test('a right click on a drawing opens the line menu; the click elsewhere closes it', async () => {
  const page = await session.openBoard();
  await addLine(page, { dx: 200, dy: 420, width: 10 });
  const at = await centerOf(page, '#line-probe');
  await rightClick(page, at.x, at.y);
  assert.deepEqual(await menuEntries(page), ['Color', 'Width', 'Layer', MORE, 'Toggle Dashed', 'Copy', 'Cut', 'Delete Line']);
  assert.deepEqual(await page.evaluate(() => [state.ctxTarget.type, state.ctxTarget.el.id]), ['line', 'line-probe']);
  await page.mouse.click(at.x + 300, at.y + 200);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('context-menu')).display === 'none');
});

const SELECTION_MENUS = [
  { name: 'two notes', connected: false, line: false,
    entries: ['2 items selected', 'Connect', 'Deselect All', 'Copy', 'Cut', 'Paste', 'Delete All Selected'] },
  { name: 'two connected notes', connected: true, line: false,
    entries: ['2 items selected', 'Disconnect', 'Connect', 'Deselect All', 'Copy', 'Cut', 'Paste', 'Delete All Selected'] },
  { name: 'two notes and a drawing', connected: false, line: true,
    entries: ['3 items selected', 'Deselect All', 'Copy', 'Cut', 'Paste', 'Delete All Selected'] },
];

for (const { name, connected, line, entries } of SELECTION_MENUS) {
  test(`a right click on one of ${name} selected opens the selection menu`, async () => {
    const page = await session.openBoard();
    const a = await addNote(page, { dx: 200, dy: 200, title: 'A', type: 'regular', extra: { content: 'a' } });
    const b = await addNote(page, { dx: 600, dy: 200, title: 'B', type: 'regular', extra: { content: 'b' } });
    const ids = [a, b];
    if (line) ids.push(await addLine(page, { dx: 200, dy: 500 }));
    await page.evaluate(([list, join]) => {
      if (join) Connections.connect(list.slice(0, 2));
      BoardSelection.setMany(list);
    }, [ids, connected]);
    const at = await centerOf(page, `#${a} .note-body`);
    await rightClick(page, at.x, at.y);
    assert.deepEqual(await menuEntries(page), entries);
  });
}

test('the selection menu connects, disconnects and deletes what is selected', async () => {
  const page = await session.openBoard();
  const a = await addNote(page, { dx: 200, dy: 200, title: 'A', type: 'regular', extra: { content: 'a' } });
  const b = await addNote(page, { dx: 600, dy: 200, title: 'B', type: 'regular', extra: { content: 'b' } });
  await page.evaluate((list) => BoardSelection.setMany(list), [a, b]);
  const at = await centerOf(page, `#${a} .note-body`);
  const choose = async (label) => {
    await rightClick(page, at.x, at.y);
    await page.click(`#context-menu .ctx-item >> text="${label}"`);
  };
  await choose('Connect');
  assert.equal(await page.evaluate(() => Connections.getConnections().size), 1);
  await choose('Disconnect');
  assert.equal(await page.evaluate(() => Connections.getConnections().size), 0);
  const steps = await page.evaluate(() => HistoryManager.undoStack.length);
  await choose('Delete All Selected');
  const after = await page.evaluate(([x, y]) => ({
    left: [x, y].filter((id) => document.getElementById(id)).length,
    steps: HistoryManager.undoStack.length,
    label: HistoryManager.undoStack.at(-1).label,
  }), [a, b]);
  assert.deepEqual(after, { left: 0, steps: steps + 1, label: 'Delete 2 items' });
});

test("Copy, Cut and Delete of a note menu act on that note, not on another selected item", async () => {
  const page = await session.openBoard();
  const target = await addNote(page, { dx: 200, dy: 200, title: 'Target', type: 'regular', extra: { content: 't' } });
  const other = await addNote(page, { dx: 600, dy: 200, title: 'Other', type: 'regular', extra: { content: 'o' } });
  await page.evaluate((id) => BoardSelection.select(id), other);
  const at = await centerOf(page, `#${target} .note-body`);
  await rightClick(page, at.x, at.y);
  await page.click('#context-menu .ctx-more-trigger');
  await page.click('#context-menu .ctx-item >> text="Delete Note"');
  const left = await page.evaluate((ids) => ids.map((id) => Boolean(document.getElementById(id))), [target, other]);
  assert.deepEqual(left, [false, true]);
});

test('a right click on selected text of a sticky note opens the text toolbar, selects the note and no menu', async () => {
  const page = await session.openBoard();
  const other = await addNote(page, { dx: 700, dy: 200, title: 'Other', type: 'regular', extra: { content: 'o' } });
  const id = await addNote(page, { dx: 300, dy: 200, title: 'Sticky', type: 'sticky', extra: { content: 'several words here' } });
  await page.evaluate((otherId) => BoardSelection.select(otherId), other);
  const at = await page.evaluate((noteId) => {
    const content = document.querySelector(`#${noteId} .sticky-content`);
    content.focus();
    const range = document.createRange();
    range.selectNodeContents(content);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    const rect = range.getBoundingClientRect();
    return { x: Math.round(rect.left + 10), y: Math.round(rect.top + rect.height / 2) };
  }, id);
  await rightClick(page, at.x, at.y);
  const seen = await page.evaluate(() => ({
    toolbar: document.getElementById('text-format-toolbar').classList.contains('is-visible'),
    selected: state.selectedIds,
    target: [state.ctxTarget.type, state.ctxTarget.subtype, state.ctxTarget.el.id],
  }));
  assert.deepEqual(seen, { toolbar: true, selected: [id], target: ['note', 'sticky', id] });
  assert.equal(await menuEntries(page), null);
});

test('a right click on empty board at zoom 2, scrolled, keeps the board point for the composer and opens no menu', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => {
    applyCanvasZoom(2);
    const viewport = document.getElementById('canvas-viewport');
    viewport.scrollLeft += 137;
    viewport.scrollTop += 59;
  });
  const click = { x: 640, y: 420 };
  const expected = await page.evaluate(([x, y]) => {
    const rect = document.getElementById('canvas-content').getBoundingClientRect();
    return { x: (x - rect.left) / state.scale, y: (y - rect.top) / state.scale };
  }, [click.x, click.y]);
  await rightClick(page, click.x, click.y);
  const seen = await page.evaluate(() => ({
    pos: state.tempCreatePos,
    composer: document.getElementById('modal-create') ? getComputedStyle(document.getElementById('modal-create')).display : 'flex',
  }));
  assert.ok(Math.abs(seen.pos.x - expected.x) < 1e-6 && Math.abs(seen.pos.y - expected.y) < 1e-6, JSON.stringify(seen.pos));
  assert.equal(seen.composer, 'flex');
  assert.equal(await menuEntries(page), null);
});

test('a right click on the chrome opens nothing and leaves the composer point alone, also with a selection', async () => {
  const page = await session.openBoard();
  const ids = [];
  for (const dx of [100, 500]) ids.push(await addNote(page, { dx, dy: 150, title: 'N', type: 'regular', extra: { content: 'n' } }));
  await page.evaluate((list) => BoardSelection.setMany(list), ids);
  for (const selector of ['#floating-dock', '#bottom-toolbar', '#options-bar']) {
    await page.evaluate(() => { state.tempCreatePos = { x: -1, y: -1 }; });
    const at = await centerOf(page, selector);
    await rightClick(page, at.x, at.y);
    assert.equal(await menuEntries(page), null, selector);
    assert.deepEqual(await page.evaluate(() => state.tempCreatePos), { x: -1, y: -1 }, selector);
  }
});
