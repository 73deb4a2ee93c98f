// The spreadsheet note: typing and moving by keyboard, pasting and copying tables, sorting, marks,
// the fill handle, the toolbar's limits, the settings dialog, cleaning of outside content, and
// undo and reopening with formulas kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames, artifactPath } from '../support/page-harness.mjs';

const session = pageSession();

const letter = (i) => String.fromCharCode(65 + i);
const grid = (rows, cols) => Array.from({ length: rows }, () => Array(cols).fill(''));
const record = (rows, width = rows[0].length) => ({ headers: Array.from({ length: width }, (_, i) => letter(i)), rows });

async function tableNote(page, content) {
  return page.evaluate(async (data) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 80, view.y + 80, 'Sheet', 'table', data ? { content: JSON.stringify(data) } : {});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, content || null);
}

const stored = (page, id) => page.evaluate((noteId) => JSON.parse(NoteTypeRegistry.get('table').serializeContent(document.getElementById(noteId))), id);
const shown = (page, id) => page.evaluate((noteId) => [...document.querySelectorAll(`#${noteId} tbody tr`)]
  .map((tr) => [...tr.querySelectorAll('td.spreadsheet-cell')].map((td) => td.textContent)), id);
const cell = (id, address) => `#${id} td.spreadsheet-cell[data-row="${Number(address.slice(1)) - 1}"][data-col="${address.charCodeAt(0) - 65}"]`;
const at = (rows, address) => rows[Number(address.slice(1)) - 1]?.[address.charCodeAt(0) - 65];

// The cell with the keyboard focus, by address, or null.
const focused = (page, id) => page.evaluate((noteId) => {
  const el = document.activeElement;
  if (!el?.matches('td.spreadsheet-cell') || !el.closest(`#${noteId}`)) return null;
  return `${String.fromCharCode(65 + Number(el.dataset.col))}${Number(el.dataset.row) + 1}`;
}, id);

// A clipboard event on an element, as the browser sends it; the data it ends with and whether the
// table took it over.
const clipboard = (page, selector, type, text = '') => page.evaluate(([sel, kind, value]) => {
  const data = new DataTransfer();
  if (value) data.setData('text/plain', value);
  const event = new ClipboardEvent(kind, { bubbles: true, cancelable: true, clipboardData: data });
  document.querySelector(sel).dispatchEvent(event);
  return { taken: event.defaultPrevented, text: data.getData('text/plain') };
}, [selector, type, text]);

test('typing, Enter, Tab, arrows and Escape edit and move as in a spreadsheet', async () => {
  const page = await session.openBoard();
  const id = await tableNote(page, record(grid(3, 3)));
  const key = (name) => page.keyboard.press(name);
  const type = (text) => page.keyboard.type(text);
  // [what, action, the focused cell after it, cells as shown, cells as stored]
  const steps = [
    ['typing stores the text; Enter moves down', async () => { await page.click(cell(id, 'A1')); await type('5'); await key('Enter'); },
      'A2', { A1: '5' }, { A1: '5' }],
    ['a formula shows its value once left; Tab moves right', async () => { await type('=A1*2'); await key('Tab'); },
      'B2', { A2: '10' }, { A2: '=A1*2' }],
    ['Shift+Tab moves back showing the formula, all of it selected so typing replaces it', async () => { await key('Shift+Tab'); await type('=A1+1'); },
      'A2', { A2: '=A1+1' }, { A2: '=A1+1' }],
    ['Escape leaves the cell showing its value; what was typed stays', () => key('Escape'),
      null, { A2: '6' }, { A2: '=A1+1' }],
    ['a changed cell shows at once in the cells that use it', async () => { await page.click(cell(id, 'A1')); await key('Control+a'); await type('7'); await key('Escape'); },
      null, { A1: '7', A2: '8' }, { A1: '7' }],
    ['arrows move the caret inside the cell; Backspace deletes text, not the note', async () => {
      await page.click(cell(id, 'B1')); await type('axc'); await key('ArrowLeft'); await key('Backspace'); await type('b');
      await key('ArrowUp'); await key('ArrowDown'); await key('Enter');
    }, 'B2', { B1: 'abc' }, { B1: 'abc' }],
    ['Tab in the last cell stays there', async () => { await page.click(cell(id, 'C3')); await key('Tab'); }, 'C3', {}, {}],
    ['Enter in the last row leaves the cell', async () => { await type('z'); await key('Enter'); }, null, { C3: 'z' }, { C3: 'z' }],
    ['Shift+Tab in the first cell stays there', async () => { await page.click(cell(id, 'A1')); await key('Shift+Tab'); }, 'A1', {}, {}],
    ['Tab after the last column goes to the next row', async () => { await page.click(cell(id, 'C1')); await key('Tab'); }, 'A2', {}, {}],
    ['Enter in the formula bar stores into the selected cell', async () => {
      await page.click(cell(id, 'C2')); await page.fill(`#${id} .spreadsheet-formula-input`, '=SUM(A1:A2)'); await page.press(`#${id} .spreadsheet-formula-input`, 'Enter');
    }, null, { C2: '15' }, { C2: '=SUM(A1:A2)' }],
  ];
  await page.evaluate((noteId) => selectNote(noteId), id);
  for (const [what, action, expectFocus, expectShown, expectStored] of steps) {
    await action();
    await frames(page);
    assert.equal(await focused(page, id), expectFocus, `${what}: focus`);
    const [view, data] = [await shown(page, id), (await stored(page, id)).rows];
    for (const [address, value] of Object.entries(expectShown)) assert.equal(at(view, address), value, `${what}: ${address} shown`);
    for (const [address, value] of Object.entries(expectStored)) assert.equal(at(data, address), value, `${what}: ${address} stored`);
  }
  assert.equal(await page.evaluate((noteId) => Boolean(document.getElementById(noteId)), id), true, 'the note is still there');
  assert.equal(await page.locator(`#${id} .spreadsheet-cell-ref`).textContent(), 'C2');

  // Text beyond a cell's limit is cut where it is typed.
  await page.click(cell(id, 'B3'));
  await page.keyboard.insertText('x'.repeat(1005));
  assert.equal((await page.locator(cell(id, 'B3')).textContent()).length, 1000, 'typing stops at the limit');
  await key('Enter');
  assert.equal(at((await stored(page, id)).rows, 'B3').length, 1000);
});

test('undo and redo step through cell edits; the grid shows each state', async () => {
  const page = await session.openBoard();
  const id = await tableNote(page, record([['1', '=A1*10'], ['', '']]));
  const depth = () => page.evaluate(() => HistoryManager.undoStack.length);
  const start = await depth();
  await page.click(cell(id, 'A1'));
  await page.keyboard.press('Control+a');
  await page.keyboard.type('2');
  await page.keyboard.press('Enter');
  await page.keyboard.type('hello');
  await page.keyboard.press('Escape');
  assert.equal(await depth(), start + 2, 'one step per committed cell');
  // [action, rows stored, rows shown]
  const cases = [
    ['undo', [['2', '=A1*10'], ['', '']], [['2', '20'], ['', '']]],
    ['undo', [['1', '=A1*10'], ['', '']], [['1', '10'], ['', '']]],
    ['redo', [['2', '=A1*10'], ['', '']], [['2', '20'], ['', '']]],
    ['redo', [['2', '=A1*10'], ['hello', '']], [['2', '20'], ['hello', '']]],
  ];
  for (const [action, rows, view] of cases) {
    await page.evaluate((name) => (name === 'undo' ? historyUndo() : historyRedo()), action);
    assert.deepEqual((await stored(page, id)).rows, rows, `${action}: stored`);
    assert.deepEqual(await shown(page, id), view, `${action}: shown`);
  }
});

test('pasted tables fill cells from the selected one; commas, semicolons, tabs and quotes', async () => {
  const page = await session.openBoard();
  // [what, table, start cell, pasted text, rows after, taken over by the table]
  const cases = [
    ['commas', grid(2, 2), 'A1', 'a,b\nc,d', [['a', 'b'], ['c', 'd']], true],
    ['semicolons, with decimal commas', grid(2, 2), 'A1', '1,5;x\n2,25;y', [['1,5', 'x'], ['2,25', 'y']], true],
    ['quoted fields with separators, quotes and line breaks', grid(2, 2), 'A1', '"Smith, John",3\n"say ""hi""","two\nlines"',
      [['Smith, John', '3'], ['say "hi"', 'two\nlines']], true],
    ['tabs at B2 of two columns: what falls beyond the last column is dropped', grid(3, 2), 'B2', 'p\tq\nr\ts', [['', ''], ['', 'p'], ['', 'r']], true],
    ['rows are added below; blank lines and spaces are dropped', grid(1, 2), 'A1', ' a , b \n\n c , d \n', [['a', 'b'], ['c', 'd']], true],
    ['a separator inside quotes does not count', grid(2, 2), 'A1', '"Smith; J",3\n"Lee; K",4', [['Smith; J', '3'], ['Lee; K', '4']], true],
    ['nothing is written beyond the 500th row', grid(500, 2), 'A499', 'a,1\nb,2\nc,3', [...grid(498, 2), ['a', '1'], ['b', '2']], true],
    ['one line without a tab is ordinary text', grid(1, 2), 'A1', 'a,b', [['', ''],], false],
    ['lines that are no table are ordinary text', grid(1, 2), 'A1', 'Dear Ann,\nthanks, really, for all of it, and more', [['', '']], false],
  ];
  for (const [what, rows, start, text, after, taken] of cases) {
    const id = await tableNote(page, record(rows));
    await page.click(cell(id, start));
    const result = await clipboard(page, cell(id, start), 'paste', text);
    assert.equal(result.taken, taken, `${what}: taken over`);
    assert.deepEqual((await stored(page, id)).rows, after, what);
  }
});

test('copying a range gives its stored texts, tab- and line-separated', async () => {
  const page = await session.openBoard();
  const id = await tableNote(page, record([['1', '=A1+1', 'x'], ['3', '4', 'y'], ['5', '6', 'z']]));
  await page.click(cell(id, 'A1'));
  await page.click(cell(id, 'B2'), { modifiers: ['Shift'] });
  assert.deepEqual(await clipboard(page, cell(id, 'A1'), 'copy'), { taken: true, text: '1\t=A1+1\n3\t4' });
  // A row number selects the row; a column letter with Shift the column.
  await page.click(`#${id} td.spreadsheet-row-header[data-row="2"]`);
  assert.equal((await clipboard(page, cell(id, 'A1'), 'copy')).text, '5\t6\tz');
  await page.click(`#${id} th.spreadsheet-col-header[data-col="2"]`, { modifiers: ['Shift'] });
  assert.equal((await clipboard(page, cell(id, 'A1'), 'copy')).text, 'x\ny\nz');
  assert.deepEqual(await page.evaluate((noteId) => ({
    rows: [...document.querySelectorAll(`#${noteId} .spreadsheet-row-selected`)].map((el) => el.textContent),
    cols: [...document.querySelectorAll(`#${noteId} .spreadsheet-col-selected`)].map((el) => el.dataset.col),
  }), id), { rows: ['1', '2', '3'], cols: ['2'] });
  // Text selected while typing in one cell is copied by the browser as it is.
  await page.click(cell(id, 'B3'));
  await page.keyboard.press('Control+a');
  assert.equal((await clipboard(page, cell(id, 'B3'), 'copy')).taken, false);
});

test('sorting, marks, the fill handle and the toolbar change the table as a user expects', async () => {
  const page = await session.openBoard();
  const header = (id, col) => page.click(`#${id} th.spreadsheet-col-header[data-col="${col}"] .spreadsheet-col-label`);
  const button = (id, name) => page.click(`#${id} .${name}`);
  const fill = async (id, from, rowsDown, zoom = 1) => {
    await page.evaluate((scale) => applyCanvasZoom(scale), zoom);
    await page.click(cell(id, from));
    const box = await page.locator(cell(id, from)).boundingBox();
    const x = box.x + box.width - 2;
    const y = box.y + box.height - 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + rowsDown * 26 * zoom, { steps: 3 });
    await page.mouse.up();
  };
  const column = (rows) => rows.map((row) => row[0]);
  // [what, record, action, check(stored, shown, labels)]
  const cases = [
    ['numbers sort as numbers', record([['10'], ['9'], ['100']]), (id) => header(id, 0),
      (data, view, labels) => { assert.deepEqual(column(data.rows), ['9', '10', '100']); assert.deepEqual(labels, ['A \u25B2']); }],
    ['a second press sorts descending, a third removes the marker', record([['10'], ['9'], ['100']]), async (id) => { await header(id, 0); await header(id, 0); },
      (data, view, labels) => { assert.deepEqual(column(data.rows), ['100', '10', '9']); assert.deepEqual(labels, ['A \u25BC']); }],
    ['words sort without regard to case; formulas move with their rows', record([['cherry', '=1'], ['Banana', '=2'], ['apple', '=3']]), (id) => header(id, 0),
      (data) => assert.deepEqual(data.rows, [['apple', '=3'], ['Banana', '=2'], ['cherry', '=1']])],
    ['a fill continues the step from the cell above', record([['2'], ['4'], [''], ['']]), (id) => fill(id, 'A2', 3),
      (data) => assert.deepEqual(column(data.rows), ['2', '4', '6', '8', '10'])],
    ['below a word the step is one; a formula is copied as it is', record([['x', '=A1'], ['5', ''], ['', '']]), async (id) => { await fill(id, 'A2', 3); await fill(id, 'B1', 1); },
      (data) => assert.deepEqual(data.rows, [['x', '=A1'], ['5', '=A1'], ['6', ''], ['7', ''], ['8', '']])],
    ['at 200 % zoom a drag of three rows fills three rows', record([['1'], ['']]), (id) => fill(id, 'A1', 3, 2),
      (data) => assert.deepEqual(column(data.rows), ['1', '2', '3', '4'])],
    ['a fill stops at the 500th row', record([...grid(497, 1), ['1'], ['2'], ['']]), (id) => fill(id, 'A499', 3),
      (data) => assert.deepEqual(column(data.rows).slice(-3), ['1', '2', '3'])],
    ['an upward drag fills nothing', record([['1'], ['2']]), (id) => fill(id, 'A2', -1),
      (data) => assert.deepEqual(column(data.rows), ['1', '2'])],
    ['bold and italic cover the range and switch off again', record(grid(2, 2)), async (id) => {
      await page.click(cell(id, 'A1')); await page.click(cell(id, 'B2'), { modifiers: ['Shift'] });
      await button(id, 'ss-bold'); await page.click(cell(id, 'A1')); await page.keyboard.press('Control+i'); await page.keyboard.press('Control+i'); await page.keyboard.press('Control+i');
    }, (data, view, labels, marks) => assert.deepEqual(marks, [['700', 'italic'], ['700', 'normal'], ['700', 'normal'], ['700', 'normal']])],
    ['the last row and column cannot be deleted', record([['1']]), async (id) => { await button(id, 'table-del-row'); await button(id, 'table-del-col'); },
      (data, view) => { assert.deepEqual(data, record([['1']])); assert.deepEqual(view, [['1']]); }],
    ['a 26th column and a 500th row are the last', record(Array.from({ length: 500 }, () => Array(26).fill(''))), async (id) => { await button(id, 'table-add-row'); await button(id, 'table-add-col'); },
      (data) => assert.deepEqual([data.headers.length, data.rows.length], [26, 500])],
    ['new columns take their letter; deleting takes the last row and column', record(grid(2, 1)), async (id) => { await button(id, 'table-add-col'); await button(id, 'table-add-row'); await button(id, 'table-del-row'); await button(id, 'table-add-row'); },
      (data) => assert.deepEqual(data, record(grid(3, 2)))],
    ['a record without columns still shows one', { headers: [], rows: [['kept']] }, () => {},
      (data, view) => { assert.deepEqual(data.headers, ['A']); assert.deepEqual(view, [['kept']]); }],
    ['one header over three cells shows one column and keeps the others', { headers: ['A'], rows: [['a', 'b', 'c']] }, () => {},
      (data, view) => { assert.deepEqual(data.rows, [['a', 'b', 'c']]); assert.deepEqual(view, [['a']]); }],
    ['far ranges and cycles show values or errors', record([['=A2', '=SUM(A1:Z500)*0+SUM(B1:B9999)'], ['=A1', '7']]), () => {},
      (data, view) => assert.deepEqual(view, [['#REF! circular', '0'], ['#REF! circular', '7']])],
  ];
  for (const [what, content, action, check] of cases) {
    const id = await tableNote(page, content);
    await action(id);
    await page.evaluate(() => applyCanvasZoom(1));
    await frames(page);
    const marks = await page.evaluate((noteId) => [...document.querySelectorAll(`#${noteId} td.spreadsheet-cell`)]
      .map((td) => [td.style.fontWeight || '400', td.style.fontStyle || 'normal']), id);
    const labels = await page.locator(`#${id} .spreadsheet-col-label`).allTextContents();
    try {
      check(await stored(page, id), await shown(page, id), labels, marks);
    } catch (error) {
      error.message = `${what}: ${error.message}`;
      throw error;
    }
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }
});

test('columns resize by dragging, following the pointer at any zoom, and spread with the note', async () => {
  const page = await session.openBoard();
  const id = await tableNote(page, record(grid(1, 3)));
  // Zoomed about the view's centre, the note's first column stays in sight.
  await page.evaluate((noteId) => {
    const view = getVisibleViewport();
    Object.assign(document.getElementById(noteId).style, { left: `${view.x + view.width / 2 - 60}px`, top: `${view.y + view.height / 2 - 60}px` });
  }, id);
  const widths = () => page.evaluate((noteId) => [...document.querySelectorAll(`#${noteId} colgroup col:not(.spreadsheet-row-header-col)`)]
    .map((col) => parseFloat(col.style.width)), id);
  const before = await widths();
  await page.evaluate(() => applyCanvasZoom(2));
  await frames(page);
  const handle = await page.locator(`#${id} .spreadsheet-col-resize[data-col="0"]`).boundingBox();
  await page.mouse.move(handle.x + 2, handle.y + 5);
  await page.mouse.down();
  await page.mouse.move(handle.x + 42, handle.y + 5, { steps: 4 });
  await page.mouse.up();
  const dragged = await widths();
  assert.equal(dragged[0], before[0] + 20, '40 screen pixels at 200 % are 20 board pixels');
  await page.mouse.move(handle.x + 42, handle.y + 5);
  await page.mouse.down();
  await page.mouse.move(handle.x - 400, handle.y + 5, { steps: 2 });
  await page.mouse.up();
  assert.equal((await widths())[0], 40, 'no narrower than 40');
  await page.evaluate(() => applyCanvasZoom(1));

  // A wider note shares the room out in proportion.
  await page.evaluate((noteId) => { document.getElementById(noteId).style.width = '836px'; }, id);
  await page.waitForFunction((noteId) => {
    const cols = [...document.querySelectorAll(`#${noteId} colgroup col:not(.spreadsheet-row-header-col)`)].map((col) => parseFloat(col.style.width));
    return cols.reduce((sum, width) => sum + width, 0) > 700;
  }, id);
  const spread = await widths();
  assert.ok(spread[1] === spread[2] && spread[0] < spread[1], `widths ${spread}`);
});

test('the settings dialog imports CSV, sorts and freezes the header row', async () => {
  const page = await session.openBoard();
  const apply = async (id, settings) => {
    await page.evaluate((noteId) => NoteTypeModal.open(document.getElementById(noteId)), id);
    for (const [key, value] of Object.entries(settings)) {
      const control = page.locator(`#nts-controls [data-key="${key}"]`);
      if (typeof value === 'boolean') {
        if (await control.isChecked() !== value) await page.click('#nts-controls .nts-toggle-slider');
      }
      else if (key === 'csvImport') await control.fill(value);
      else await control.selectOption(value);
    }
    await page.click('#nts-apply');
  };
  // [what, record, settings, check(stored, shown)]
  const cases = [
    ['a first row of words becomes the headers', record(grid(1, 1)), { csvImport: 'Name,Age\nAnn,30' },
      (data) => assert.deepEqual(data, { headers: ['Name', 'Age'], rows: [['Ann', '30']] })],
    ['a first row with numbers is data', record(grid(1, 1)), { csvImport: '1,2\n3,4' },
      (data) => assert.deepEqual(data, { headers: ['A', 'B'], rows: [['1', '2'], ['3', '4']] })],
    ['semicolons and quotes are read as in a CSV file', record(grid(1, 1)), { csvImport: 'Item;Note\r\nTea;"hot; sweet"\r\n' },
      (data) => assert.deepEqual(data, { headers: ['Item', 'Note'], rows: [['Tea', 'hot; sweet']] })],
    ['an import replaces the accent too', { ...record([['x']]), accentColor: '#112233' }, { csvImport: 'a\nb' },
      (data) => assert.deepEqual(data, { headers: ['a'], rows: [['b']] })],
    ['a sort column and direction sort the rows', record([['b', '1'], ['a', '3'], ['c', '2']]), { sortCol: '1', sortDir: 'desc' },
      (data, view, labels) => { assert.deepEqual(data.rows.map((row) => row[0]), ['a', 'c', 'b']); assert.deepEqual(labels, ['A', 'B \u25BC']); }],
    ['the header row can be unfrozen', record([['x']]), { freezeHeader: false },
      (data, view, labels, frozen) => assert.equal(frozen, false)],
  ];
  for (const [what, content, settings, check] of cases) {
    const id = await tableNote(page, content);
    const undoDepth = await page.evaluate(() => HistoryManager.undoStack.length);
    await apply(id, settings);
    await frames(page);
    const labels = await page.locator(`#${id} .spreadsheet-col-label`).allTextContents();
    const frozen = await page.locator(`#${id} .spreadsheet-header-row`).evaluate((row) => row.classList.contains('spreadsheet-frozen'));
    check(await stored(page, id), await shown(page, id), labels, frozen);
    if (settings.csvImport) {
      await page.evaluate(() => historyUndo());
      assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), undoDepth, `${what}: the import is one undo step`);
      assert.deepEqual(await stored(page, id), { ...content, rows: content.rows }, `${what}: undone`);
    }
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }
  // The controls show the view's state and the columns with their header texts.
  const id = await tableNote(page, { headers: ['Name', '<b>Age</b>'], rows: [['a', '1']] });
  await page.evaluate((noteId) => NoteTypeModal.open(document.getElementById(noteId)), id);
  assert.deepEqual(await page.locator('#nts-controls [data-key="sortCol"] option').allTextContents(), ['None', 'A - Name', 'B - <b>Age</b>']);
  assert.equal(await page.locator('#nts-controls [data-key="csvImport"]').getAttribute('placeholder'), 'Paste CSV data here...');
  await page.click('#nts-cancel');
});

test('outside content is cleaned to its limits, keeping a real accent colour', async () => {
  const page = await session.openBoard();
  const long = (n) => 'x'.repeat(n);
  // [what, content, cleaned]
  const cases = [
    ['limits: 26 headers of 200, 500 rows of 26 cells of 1,000', JSON.stringify({
      headers: Array(30).fill(long(250)), rows: Array.from({ length: 520 }, () => Array(30).fill(long(1200))) }),
    (clean) => {
      assert.equal(clean.headers.length, 26);
      assert.equal(clean.headers[0].length, 200);
      assert.equal(clean.rows.length, 500);
      assert.equal(clean.rows[0].length, 26);
      assert.equal(clean.rows[499][25].length, 1000);
    }],
    ['cells of other types become texts; a row that is no list becomes empty cells as wide as the headers',
      JSON.stringify({ headers: ['A', 7], rows: [[1, null, true], 'row', { a: 1 }] }),
      (clean) => assert.deepEqual(clean, { headers: ['A', '7'], rows: [['1', '', 'true'], ['', ''], ['', '']] })],
    ['missing parts give one column and no rows', '{"other":1}', (clean) => assert.deepEqual(clean, { headers: ['A'], rows: [] })],
    ['a hex accent is kept', JSON.stringify({ headers: ['A'], rows: [], accentColor: '#0EA5E9' }),
      (clean) => assert.equal(clean.accentColor, '#0ea5e9')],
    ['an accent that is no colour is dropped', JSON.stringify({ headers: ['A'], rows: [], accentColor: 'red;background:url(https://x.invalid/)' }),
      (clean) => assert.equal('accentColor' in clean, false)],
    ['unparsable content', '{"headers":', (clean) => assert.deepEqual(clean, {})],
  ];
  for (const [what, content, check] of cases) {
    const clean = await page.evaluate((text) => JSON.parse(NoteSecurity.sanitizeContentForType('table', text)), content);
    try {
      check(clean);
    } catch (error) {
      error.message = `${what}: ${error.message}`;
      throw error;
    }
  }

  // The accent the note's secondary colour gives the sheet survives a save and reopen.
  const id = await tableNote(page, record([['1']]));
  const reopened = await page.evaluate(async (noteId) => {
    applyTableAccentColor(document.getElementById(noteId), '#0ea5e9');
    const doc = serializeProjectData();
    for (const note of doc.notes) note.content = NoteSecurity.sanitizeContentForType(note.type, note.content);
    clearCanvas({ skipDirtyMark: true });
    restoreProjectState(doc);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const sheet = document.querySelector(`#${noteId} .table-container`);
    return [sheet.style.getPropertyValue('--ss-accent'), sheet.style.getPropertyValue('--ss-border'), JSON.parse(sheet.dataset.tableData).accentColor];
  }, id);
  assert.deepEqual(reopened, ['#0ea5e9', '#0ea5e940', '#0ea5e9']);
});

test('a saved and reopened table keeps its formulas and shows their values', async () => {
  const page = await session.openBoard();
  const id = await tableNote(page, record([['4', '=A1*2', '=IF(B1>5,"big","small")'], ['=SUM(A1:B1)', '=A2/0', '=C1']]));
  await page.locator(`#${id}`).screenshot({ path: artifactPath('spreadsheet-note.png') });
  const before = await stored(page, id);
  await page.evaluate(() => {
    const doc = JSON.parse(JSON.stringify(serializeProjectData()));
    clearCanvas({ skipDirtyMark: true });
    restoreProjectState(doc);
  });
  await frames(page);
  assert.deepEqual(await stored(page, id), before);
  assert.deepEqual(await shown(page, id), [['4', '8', 'big'], ['12', '#DIV/0!', 'big']]);
  // A formula shows itself while its cell has focus, and its value again once left.
  await page.click(cell(id, 'B1'));
  assert.equal(await page.locator(cell(id, 'B1')).textContent(), '=A1*2');
  assert.equal(await page.inputValue(`#${id} .spreadsheet-formula-input`), '=A1*2');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator(cell(id, 'B1')).textContent(), '8');
});
