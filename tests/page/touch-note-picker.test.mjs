// The touch note picker and composer: searching and filtering the types, the grid's columns per
// device, each touch form creating its kind with what was typed (as text), and the desktop
// composer, in a sheet, for every other type.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames } from '../support/page-harness.mjs';
import { openTouchBoard } from '../support/touch-input.mjs';
import { tap, waitForSheet, waitForSheetGone, isSheetOpen } from '../support/touch-sheets.mjs';

const session = pageSession();
const PICKER = 'm-note-picker';
const COMPOSER = 'm-composer-sheet';
const PNG_1X1 = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

async function openPicker(page, atPoint) {
  await page.evaluate((point) => window.MobileNotePicker.open(point ? { atPoint: point } : undefined), atPoint);
  await waitForSheet(page, PICKER);
}

const tiles = (page) => page.evaluate(() =>
  [...document.querySelectorAll('.m-note-picker-grid .m-note-picker-tile')].map((tile) => tile.dataset.type));

const gridText = (page) => page.evaluate(() => document.querySelector('.m-note-picker-grid').textContent);

async function search(page, text) {
  await page.locator('.m-note-picker-search input').tap();
  await page.locator('.m-note-picker-search input').fill(text);
  await frames(page);
}

test('searching and the category chips choose the tiles; a search nothing matches says so', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await openPicker(page);
  const all = await tiles(page);
  assert.ok(all.length > 10 && all.includes('kanban') && all.includes('checklist'), all.join());
  const cases = [
    { query: 'check', chip: 'all', has: ['checklist'], lacks: ['regular', 'sticky'] },
    { query: '  CHECK ', chip: 'all', has: ['checklist'], why: 'trimmed and lower-cased' },
    { query: 'waveform', chip: 'all', exactly: ['voice'], why: 'the description is searched' },
    { query: '', chip: 'media', has: ['image', 'voice'], lacks: ['regular', 'checklist'] },
    { query: 'check', chip: 'media', exactly: [], empty: true, why: 'the chosen category limits the search' },
    { query: 'zzqx-no-such-type', chip: 'all', exactly: [], empty: true },
  ];
  for (const { query, chip, has = [], lacks = [], exactly, empty, why } of cases) {
    await tap(page, `.m-note-picker-chips .m-chip[data-category="${chip}"]`);
    await search(page, query);
    const shown = await tiles(page);
    const label = `"${query}" in ${chip}${why ? ` (${why})` : ''}: ${shown.join()}`;
    if (exactly) assert.deepEqual(shown, exactly, label);
    for (const type of has) assert.ok(shown.includes(type), label);
    for (const type of lacks) assert.ok(!shown.includes(type), label);
    assert.equal((await gridText(page)).includes('No note types match.'), Boolean(empty), label);
    const active = await page.evaluate(() => [...document.querySelectorAll('.m-note-picker-chips .m-chip.is-active')].map((c) => c.dataset.category));
    assert.deepEqual(active, [chip], label);
  }
});

test('the picker grid has 2 columns on a phone, 3 in landscape (also on a tablet), 4 on a tablet upright', async () => {
  const cases = [
    ['phonePortrait', 2], ['phoneLandscape', 3], ['tabletLandscape', 3], ['tabletPortrait', 4],
  ];
  for (const [device, columns] of cases) {
    const page = await openTouchBoard(session, device);
    await openPicker(page);
    const layout = await page.evaluate(() => {
      const grid = document.querySelector('.m-note-picker-grid');
      const tile = grid.querySelector('.m-note-picker-tile');
      return {
        columns: getComputedStyle(grid).gridTemplateColumns.split(' ').length,
        tall: tile.getBoundingClientRect().height >= 120,
        icon: [tile.querySelector('.m-note-picker-tile-icon').getBoundingClientRect().width,
          tile.querySelector('.m-note-picker-tile-icon svg, .m-note-picker-tile-icon img').getBoundingClientRect().width],
      };
    });
    assert.deepEqual(layout, { columns, tall: true, icon: [40, 24] }, device);
  }
});

test('a kanban tile opens the desktop composer in a sheet "New Kanban" with kanban chosen, not the picker again', async () => {
  const page = await openTouchBoard(session, 'tabletLandscape');
  await openPicker(page, { x: 1234, y: 5678 });
  await tap(page, '.m-note-picker-tile[data-type="kanban"]');
  await waitForSheet(page, 'm-adapter-modal-create');
  const shown = await page.evaluate(() => {
    const panel = document.querySelector('.m-sheet[data-sheet-id="m-adapter-modal-create"]');
    return {
      title: panel.querySelector('.m-sheet-title')?.textContent,
      composerInside: Boolean(panel.querySelector('#modal-create')),
      type: document.getElementById('new-note-type').value,
      picker: window.MobileSheets.isOpen('m-note-picker'),
      bypass: window.__mobileBypassCreateRedirect,
      point: state.tempCreatePos,
    };
  });
  assert.deepEqual(shown, {
    title: 'New Kanban', composerInside: true, type: 'kanban', picker: false, bypass: false, point: { x: 1234, y: 5678 },
  });
  await waitForSheetGone(page, PICKER);
  assert.equal(await isSheetOpen(page, PICKER), false, 'the picker does not come back');
  // The desktop composer creates the board at the picker's point and its sheet goes with it.
  await tap(page, '#nc-create');
  await waitForSheetGone(page, 'm-adapter-modal-create');
  const note = await newestNote(page);
  assert.deepEqual([note.type, note.left, note.top], ['kanban', 1234, 5678]);
});

// Each touch form: what is typed, and what the new note holds. Text is text: tags show as typed.
const FORMS = [
  {
    type: 'regular', title: 'New Text Note',
    fill: { '#m-composer-title': 'Shopping', '#m-composer-body': '<b>milk</b> & eggs', '#m-composer-color': '#336699' },
    want: { type: 'regular', title: 'Shopping', text: '<b>milk</b> & eggs', bold: false, bodyBg: '#336699' },
  },
  {
    type: 'checklist', title: 'New Checklist',
    fill: { '#m-composer-title': 'Todo', '#m-composer-body': 'first\n   \n<b>x</b>' },
    want: { type: 'checklist', title: 'Todo', items: [['first', false], ['<b>x</b>', false]], bold: false },
  },
  {
    type: 'sticky', title: 'New Sticky Note',
    fill: { '#m-composer-title': 'Love it', '#m-composer-color': '#ff88aa' }, select: { '#m-composer-shape': 'heart' },
    want: { type: 'sticky', text: 'Love it', shape: 'heart', fill: '#ff88aa' },
  },
  {
    type: 'plaintext', title: 'New Plain Text',
    fill: { '#m-composer-body': 'Just <i>words</i>\nsecond line', '#m-composer-color': '#aa2200' },
    want: { type: 'plaintext', text: 'Just <i>words</i>\nsecond line', color: '#aa2200' },
  },
  {
    type: 'code', title: 'New Code Snippet',
    fill: { '#m-composer-title': 'Loop', '#m-composer-body': 'for x in y:\n    print(x) # <ok>' }, select: { '#m-composer-lang': 'python' },
    want: { type: 'code', title: 'Loop', lang: 'python', code: 'for x in y:\n    print(x) # <ok>' },
  },
  {
    type: 'image', title: 'New Image', fill: { '#m-composer-title': 'A dot' }, file: true,
    want: { type: 'image', title: 'A dot', image: true },
  },
];

function newestNote(page) {
  return page.evaluate(() => {
    const note = [...document.querySelectorAll('#canvas-content .note')].at(-1);
    if (!note) return null;
    const hex = (rgb) => `#${(rgb.match(/\d+/g) || []).slice(0, 3).map((n) => Number(n).toString(16).padStart(2, '0')).join('')}`;
    const editor = note.querySelector('.text-editor, .sticky-content');
    return {
      id: note.id,
      type: note.dataset.type,
      left: parseFloat(note.style.left),
      top: parseFloat(note.style.top),
      title: note.querySelector('.note-title')?.textContent,
      text: editor?.textContent,
      bold: note.querySelector('.note-body b, .note-body i') ? true : false,
      items: [...note.querySelectorAll('.chk-item')].map((row) => [row.querySelector('.chk-text').textContent, row.querySelector('.chk-checkbox').checked]),
      bodyBg: hex(getComputedStyle(note.querySelector('.note-body')).backgroundColor),
      shape: note.dataset.shape,
      fill: note.style.getPropertyValue('--sticky-fill-color') || undefined,
      color: editor ? hex(getComputedStyle(editor).color) : undefined,
      lang: note.dataset.lang,
      code: note.querySelector('.code-editor')?.textContent,
      image: Boolean(note.querySelector('img[data-res-id]')),
    };
  });
}

test('each touch form creates its kind with the values of its fields, at the picker\'s point', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  for (const { type, title, fill, select = {}, file, want } of FORMS) {
    const atPoint = await page.evaluate(() => {
      const view = getVisibleViewport();
      return { x: Math.round(view.x + 20), y: Math.round(view.y + 40) };
    });
    await openPicker(page, atPoint);
    await tap(page, `.m-note-picker-tile[data-type="${type}"]`);
    await waitForSheet(page, COMPOSER);
    assert.equal(await page.locator(`.m-sheet[data-sheet-id="${COMPOSER}"] .m-sheet-title`).textContent(), title);
    for (const [selector, value] of Object.entries(fill)) await page.locator(selector).fill(value);
    for (const [selector, value] of Object.entries(select)) await page.locator(selector).selectOption(value);
    if (file) {
      await page.setInputFiles('#m-composer-file', { name: 'dot.png', mimeType: 'image/png', buffer: PNG_1X1 });
      await page.waitForSelector('.m-composer-preview img');
      assert.equal(await page.locator('.m-composer-file-btn').textContent(), 'dot.png');
    }
    const before = await page.evaluate(() => HistoryManager.undoStack.length);
    await tap(page, `.m-sheet[data-sheet-id="${COMPOSER}"] .m-btn-primary`);
    await waitForSheetGone(page, COMPOSER);
    const note = await newestNote(page);
    const picked = Object.fromEntries(Object.keys(want).map((key) => [key, note?.[key]]));
    assert.deepEqual(picked, want, type);
    assert.deepEqual([note.left, note.top], [atPoint.x, atPoint.y], `${type} lands at the point`);
    assert.equal(await page.evaluate(() => HistoryManager.undoStack.length) - before, 1, `${type}: one undo step`);
  }
});

test('Cancel creates nothing; an image form without a file creates an image note without content', async () => {
  const page = await openTouchBoard(session, 'tabletPortrait');
  const count = () => page.evaluate(() => document.querySelectorAll('#canvas-content .note').length);
  const before = await count();
  await page.evaluate(() => window.MobileComposer.openForType('regular'));
  await waitForSheet(page, COMPOSER);
  await page.locator('#m-composer-title').fill('Never');
  await tap(page, `.m-sheet[data-sheet-id="${COMPOSER}"] .m-btn-ghost`);
  await waitForSheetGone(page, COMPOSER);
  assert.equal(await count(), before);

  await page.evaluate(() => window.MobileComposer.openForType('image'));
  await waitForSheet(page, COMPOSER);
  assert.equal(await page.locator('.m-composer-preview').textContent(), 'No image selected');
  await tap(page, `.m-sheet[data-sheet-id="${COMPOSER}"] .m-btn-primary`);
  await waitForSheetGone(page, COMPOSER);
  const note = await newestNote(page);
  assert.deepEqual([await count() - before, note.type, note.image], [1, 'image', false]);
  // Without a point the note lands in the middle of the visible board.
  const centre = await page.evaluate(() => {
    const view = getVisibleViewport();
    return [view.x + view.width / 2, view.y + view.height / 2];
  });
  assert.deepEqual([note.left, note.top], centre);
});
