// The appearance commands of the note and line menus, run from the menu as a user runs them:
// what each changes, that it marks the board unsaved, and that undo and redo take it back and
// forth in one step (the accent colour and the plain-text size and font record no step).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { frames, pageSession, pauseClock } from '../support/page-harness.mjs';
import { addLine, addNote, centerOf, rightClick } from '../support/context-menu.mjs';
import { recordCollaboration } from '../support/collab-recorder.mjs';

const session = pageSession();

// ---- acting on the open menu ----

const rowSelector = (label) => `#context-menu .ctx-row:has(> .ctx-label:text-is("${label}"))`;

// What the colour picker does when a colour is chosen: writes the input, then "input" and "change".
async function pickColor(page, label, values) {
  await page.evaluate(([rowLabel, list]) => {
    const row = [...document.querySelectorAll('#context-menu .ctx-row')]
      .find((candidate) => candidate.querySelector('.ctx-label')?.textContent === rowLabel);
    const input = row.querySelector('input.ctx-color-picker');
    list.forEach((value, index) => {
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      if (index === list.length - 1) input.dispatchEvent(new Event('change', { bubbles: true }));
    });
  }, [label, values]);
}

async function choose(page, label, option) {
  const trigger = label ? `${rowSelector(label)} .cd-trigger` : '#context-menu .ctx-row:not(:has(.ctx-label)) .cd-trigger';
  await page.click(trigger);
  await page.click(`.cd-panel.cd-visible .cd-option:text-is("${option}")`);
}

async function step(page, label, times) {
  for (let i = 0; i < times; i++) await page.click(`${rowSelector(label)} .ctx-stepper-btn[aria-label="More"]`);
}

async function typeValue(page, label, value) {
  await page.fill(`${rowSelector(label)} .ctx-stepper-value`, String(value));
  await page.press(`${rowSelector(label)} .ctx-stepper-value`, 'Tab');
}

async function moreItem(page, label) {
  await page.click('#context-menu .ctx-more-trigger');
  await page.click(`#context-menu .ctx-item:text-is("${label}")`);
}

// ---- reading the item ----

const READERS = {
  noteColors: (el) => [ItemRecords.noteHeaderColor(el), ItemRecords.noteBodyColor(el), el.classList.contains('clean-mode')],
  stickyFill: (el) => [ItemRecords.noteHeaderColor(el), el.dataset.stickyFill],
  voiceColors: (el) => ['--voice-bg', '--voice-text'].map((name) => el.querySelector('.voice-note-container').style.getPropertyValue(name)),
  textColors: (el) => [getNotePrimaryTextColor(el), getNoteTitleColor(el)],
  editorColor: (el) => getNotePrimaryTextColor(el),
  border: (el) => getNoteBorderStyle(el),
  shape: (el) => [el.dataset.shape, el.classList.contains('sticky-heart')],
  lang: (el) => [el.dataset.lang, el.querySelector('.note-lang-label').textContent],
  clean: (el) => el.classList.contains('clean-mode'),
  stroke: (el) => el.getAttribute('stroke'),
  width: (el) => el.getAttribute('stroke-width'),
  dash: (el) => el.getAttribute('stroke-dasharray'),
  accent: (el) => [el.dataset.secondaryColor, el.querySelector('.note-body').style.getPropertyValue('--text-secondary')],
  fontSize: (el) => el.querySelector('.text-editor').style.fontSize,
  font: (el) => el.querySelector('.text-editor').style.fontFamily,
};

const TEXT = { content: 'Some words' };
const BORDERED = { ...TEXT, borderWidth: 2, borderColor: '#222222', borderStyle: 'solid' };

const COMMANDS = [
  { name: 'note colour', type: 'regular', extra: TEXT, read: 'noteColors', act: (p) => pickColor(p, 'Note Color', ['#3366ff']),
    after: ['#3366ff', '#3163f7', false] },
  { name: 'note colour of a see-through note', type: 'regular', extra: TEXT, read: 'noteColors', clean: true,
    act: (p) => pickColor(p, 'Note Color', ['#3366ff']), after: ['#3366ff', '#3163f7', false] },
  { name: 'sticky note colour', type: 'sticky', extra: TEXT, read: 'stickyFill', act: (p) => pickColor(p, 'Note Color', ['#ff8a80']),
    after: ['#ff8a80', '#ff8a80'] },
  { name: 'voice note colour', type: 'voice', extra: { bg: '#203040' }, read: 'voiceColors',
    act: (p) => pickColor(p, 'Note Color', ['#f0f0f0']), after: ['#f0f0f0', '#000000'] },
  { name: 'text colour', type: 'regular', extra: TEXT, read: 'textColors', act: (p) => pickColor(p, 'Text Color', ['#aa0000']),
    after: ['#aa0000', '#aa0000'] },
  { name: 'plain-text colour', type: 'plaintext', extra: TEXT, read: 'editorColor', act: (p) => pickColor(p, 'Text Color', ['#225588']),
    after: '#225588' },
  { name: 'border colour', type: 'regular', extra: BORDERED, read: 'border', act: (p) => pickColor(p, 'Border Color', ['#ff0000']),
    after: { borderColor: '#ff0000', borderStyle: 'solid', borderWidth: 2 } },
  { name: 'border style', type: 'regular', extra: BORDERED, read: 'border', act: (p) => choose(p, 'Border Style', 'Dashed'),
    after: { borderColor: '#222222', borderStyle: 'dashed', borderWidth: 2 } },
  { name: 'border width typed from 2 to 5', type: 'regular', extra: BORDERED, read: 'border', act: (p) => typeValue(p, 'Border Width', 5),
    after: { borderColor: '#222222', borderStyle: 'solid', borderWidth: 5 } },
  { name: 'border width stepped', type: 'sticky', extra: BORDERED, read: 'border', act: (p) => step(p, 'Border Width', 1),
    after: { borderColor: '#222222', borderStyle: 'solid', borderWidth: 3 } },
  { name: 'sticky shape', type: 'sticky', extra: TEXT, read: 'shape', act: (p) => choose(p, 'Shape', 'Heart'),
    after: ['heart', true] },
  { name: 'code language', type: 'code', extra: { content: 'x = 1', lang: 'javascript' }, read: 'lang',
    act: (p) => choose(p, null, 'PYTHON'), after: ['python', 'python'] },
  { name: 'clean mode', type: 'regular', extra: TEXT, read: 'clean', act: (p) => moreItem(p, 'Toggle Clean/Transparent'), after: true },
  { name: 'line colour', line: true, read: 'stroke', act: (p) => pickColor(p, 'Color', ['#c026d3']), after: '#c026d3' },
  { name: 'line width', line: true, read: 'width', act: (p) => step(p, 'Width', 1), after: '7' },
  { name: 'line dash', line: true, read: 'dash', act: (p) => moreItem(p, 'Toggle Dashed'), after: '8, 8' },
  { name: 'accent colour', type: 'checklist', extra: {}, read: 'accent', undoable: false,
    act: (p) => pickColor(p, 'Secondary Color', ['#0ea5e9']), after: ['#0ea5e9', '#0ea5e9'] },
  { name: 'plain-text size', type: 'plaintext', extra: TEXT, read: 'fontSize', undoable: false,
    act: (p) => step(p, 'Font Size', 2), after: '20px' },
  { name: 'plain-text font', type: 'plaintext', extra: TEXT, read: 'font', undoable: false,
    act: (p) => choose(p, 'Font', 'Poppins'), after: 'Poppins' },
];

async function setUp(page, { type, extra, line, clean }) {
  const id = line ? await addLine(page, { dx: 200, dy: 300 }) : await addNote(page, { dx: 300, dy: 200, title: 'Look', type, extra });
  if (clean) await page.evaluate((noteId) => document.getElementById(noteId).classList.add('clean-mode'), id);
  return id;
}

// Readers run in the page as expressions: the page's policy allows no eval of its own.
const read = (page, id, reader) => page.evaluate(`(${READERS[reader]})(document.getElementById(${JSON.stringify(id)}))`);

for (const command of COMMANDS) {
  const { name, read: reader, act, after, undoable = true } = command;
  test(`${name}: changes the item, marks the board unsaved${undoable ? ', one undo step back and forth' : ''}`, async () => {
    const page = await session.openBoard();
    const id = await setUp(page, command);
    await frames(page, 2);
    const before = await read(page, id, reader);
    const steps = await page.evaluate(() => { markProjectClean(); return HistoryManager.undoStack.length; });
    const at = await centerOf(page, command.line ? `#${id}` : `#${id} .note-body`);
    await rightClick(page, at.x, at.y);
    await act(page);
    assert.deepEqual(await read(page, id, reader), after);
    const recorded = await page.evaluate(() => ({ dirty: state.isProjectDirty, steps: HistoryManager.undoStack.length }));
    assert.deepEqual(recorded, { dirty: true, steps: steps + (undoable ? 1 : 0) });
    if (!undoable) return;
    await page.evaluate(() => historyUndo());
    assert.deepEqual(await read(page, id, reader), before, 'undo');
    await page.evaluate(() => historyRedo());
    assert.deepEqual(await read(page, id, reader), after, 'redo');
  });
}

test('dragging the note colour previews each colour and records one step from the first colour to the last', async () => {
  const page = await session.openBoard();
  const id = await setUp(page, { type: 'regular', extra: TEXT });
  const before = await read(page, id, 'noteColors');
  const steps = await page.evaluate(() => { markProjectClean(); return HistoryManager.undoStack.length; });
  const at = await centerOf(page, `#${id} .note-body`);
  await rightClick(page, at.x, at.y);
  await pickColor(page, 'Note Color', ['#111111', '#777777', '#3366ff']);
  const after = await page.evaluate(() => ({ steps: HistoryManager.undoStack.length, dirty: state.isProjectDirty }));
  assert.deepEqual(after, { steps: steps + 1, dirty: true });
  await page.evaluate(() => historyUndo());
  assert.deepEqual(await read(page, id, 'noteColors'), before);
});

test('a plain-text size stepper goes 16, 18, 20 per click and never above 120', async () => {
  const page = await session.openBoard();
  const id = await setUp(page, { type: 'plaintext', extra: TEXT });
  const at = await centerOf(page, `#${id} .note-body`);
  await rightClick(page, at.x, at.y);
  const field = `${rowSelector('Font Size')} .ctx-stepper-value`;
  const seen = [await page.inputValue(field)];
  for (let i = 0; i < 2; i++) {
    await step(page, 'Font Size', 1);
    seen.push(await page.inputValue(field));
  }
  assert.deepEqual(seen, ['16', '18', '20']);
  await typeValue(page, 'Font Size', 119);
  await step(page, 'Font Size', 1);
  assert.deepEqual([await page.inputValue(field), await read(page, id, 'fontSize')], ['120', '120px']);
  for (const [typed, size] of [[500, '120px'], [3, '8px']]) {
    await typeValue(page, 'Font Size', typed);
    assert.equal(await read(page, id, 'fontSize'), size, String(typed));
  }
});

test('choosing from a row\'s dropdown keeps the menu open for the next change', async () => {
  const page = await session.openBoard();
  const id = await setUp(page, { type: 'regular', extra: BORDERED });
  const at = await centerOf(page, `#${id} .note-body`);
  await rightClick(page, at.x, at.y);
  await choose(page, 'Border Style', 'Dashed');
  await frames(page, 2);
  const open = await page.evaluate(() => {
    const menu = document.getElementById('context-menu');
    return menu.classList.contains('is-open') && !menu.classList.contains('hiding');
  });
  assert.equal(open, true);
  await step(page, 'Border Width', 1);
  assert.deepEqual(await read(page, id, 'border'), { borderColor: '#222222', borderStyle: 'dashed', borderWidth: 3 });
});

test('the layer row moves the item to the chosen layer and marks the board unsaved', async () => {
  const page = await session.openBoard();
  const id = await setUp(page, { type: 'regular', extra: TEXT });
  const layers = await page.evaluate(() => {
    LayerPanel.addLayer();
    markProjectClean();
    return LayerPanel.getLayersSorted(true).map((layer) => ({ id: layer.id, name: layer.name }));
  });
  const current = await page.evaluate((noteId) => document.getElementById(noteId).dataset.layer, id);
  const other = layers.find((layer) => layer.id !== current);
  const at = await centerOf(page, `#${id} .note-body`);
  await rightClick(page, at.x, at.y);
  await choose(page, 'Layer', other.name);
  await frames(page, 2);
  const seen = await page.evaluate((noteId) => {
    const menu = document.getElementById('context-menu');
    return {
      layer: document.getElementById(noteId).dataset.layer,
      dirty: state.isProjectDirty,
      // On its way out, or already gone on a slow machine.
      leaving: menu.classList.contains('hiding') || !menu.classList.contains('visible'),
    };
  }, id);
  assert.deepEqual(seen, { layer: other.id, dirty: true, leaving: true });
});

test('a saved colour step holding no colours changes nothing when undone', async () => {
  const page = await session.openBoard();
  const id = await setUp(page, { type: 'regular', extra: TEXT });
  const record = (noteId) => page.evaluate((key) => [state.notes[key].bg, state.notes[key].bodyBg], noteId);
  const before = [await read(page, id, 'noteColors'), await record(id)];
  await page.evaluate((noteId) => {
    const hostile = { bg: 'red; background-image: url(https://example.com/x.png)', bodyBg: { nested: true }, clean: 'yes' };
    historyDeserialize({ undoStack: [{ type: 'MODIFY_PROPERTY', data: { id: noteId, property: 'note-color', before: hostile, after: hostile } }],
      redoStack: [], maxSize: 50 });
    historyUndo();
    historyRedo();
  }, id);
  assert.deepEqual([await read(page, id, 'noteColors'), await record(id)], before);
});

test("a sticky heart's border style offers dashed only as unavailable", async () => {
  const page = await session.openBoard();
  const id = await setUp(page, { type: 'sticky', extra: { ...TEXT, shape: 'heart' } });
  const at = await centerOf(page, `#${id} .note-body`);
  await rightClick(page, at.x, at.y);
  await page.click(`${rowSelector('Border Style')} .cd-trigger`);
  const options = await page.$$eval('.cd-panel.cd-visible .cd-option',
    (list) => list.map((option) => [option.textContent, option.classList.contains('cd-disabled')]));
  assert.deepEqual(options, [['Solid', false], ['Dashed (N/A)', true]]);
});

test('a code note downloads as its title with the extension of its language', async () => {
  const page = await session.openBoard();
  const id = await setUp(page, { type: 'code', extra: { content: 'print(1)', lang: 'python' } });
  await page.evaluate((noteId) => { document.querySelector(`#${noteId} .note-title`).textContent = 'script'; }, id);
  await frames(page, 3);
  const at = await centerOf(page, `#${id} .note-body`);
  await rightClick(page, at.x, at.y);
  const [download] = await Promise.all([page.waitForEvent('download'), moreItem(page, 'Download File')]);
  assert.equal(download.suggestedFilename(), 'script.py');
});

test('a note colour dragged for a second reaches collaborators at most four times, ending on the last colour', async () => {
  const page = await session.openBoard({ clock: true, beforeLoad: recordCollaboration });
  await page.clock.runFor(3000);
  const id = await setUp(page, { type: 'regular', extra: TEXT });
  const at = await centerOf(page, `#${id} .note-body`);
  await rightClick(page, at.x, at.y);
  await pauseClock(page);
  await page.evaluate(() => { window.__sent.length = 0; });
  // The picker's live colour, once a frame for a second, then the release.
  const colours = Array.from({ length: 60 }, (_, i) => `#${(0x102030 + i * 0x030201).toString(16)}`);
  for (const [index, colour] of colours.entries()) {
    await page.evaluate(([value, last]) => {
      const input = [...document.querySelectorAll('#context-menu .ctx-row')]
        .find((row) => row.querySelector('.ctx-label')?.textContent === 'Note Color').querySelector('input');
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      if (last) input.dispatchEvent(new Event('change', { bubbles: true }));
    }, [colour, index === colours.length - 1]);
    await page.clock.runFor(16);
  }
  await page.clock.runFor(1000);
  const sent = await page.evaluate(() => window.__sent.filter(([hook, , changes]) => hook === 'noteUpdate' && 'bg' in changes)
    .map(([, noteId, changes]) => [noteId, changes.bg]));
  assert.ok(sent.length >= 2 && sent.length <= 4, `${sent.length} colour updates`);
  assert.deepEqual(sent[0], [id, colours[0]], 'the first colour goes at once');
  assert.deepEqual(sent.at(-1), [id, colours.at(-1)], 'the last colour arrives');
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.at(-1).label), 'Edit Color');
});

// A table kind registered as its module registers it: its sheet keeps its record in its container.
function registerTable() {
  NoteTypeRegistry.register({
    name: 'table', label: 'Spreadsheet', category: 'productivity', contentFormat: 'json', borderCapable: true,
    defaultWidth: '320px', defaultHeight: '200px',
    createBody: (extra) => `<div class="table-container" data-table-data="${NoteSecurity.escapeHtml(extra.content || '')}">cells</div>`,
    serializeContent: (note) => note.querySelector('.table-container').dataset.tableData,
  });
}

const TABLE_ACCENTS = [
  { name: 'a table record takes the accent', content: '{"headers":["A"],"rows":[["1"]]}',
    record: '{"headers":["A"],"rows":[["1"]],"accentColor":"#0ea5e9"}' },
  { name: 'a record that does not parse is left alone', content: '{"headers":',
    record: '{"headers":' },
];

for (const { name, content, record } of TABLE_ACCENTS) {
  test(`a table's accent colour also colours its sheet and reaches collaborators with its content: ${name}`, async () => {
    const page = await session.openBoard({ beforeLoad: recordCollaboration });
    await page.evaluate(registerTable);
    const id = await setUp(page, { type: 'table', extra: { content } });
    await page.evaluate(() => { markProjectClean(); window.__sent.length = 0; });
    const at = await centerOf(page, `#${id} .note-body`);
    await rightClick(page, at.x, at.y);
    await pickColor(page, 'Secondary Color', ['#0ea5e9']);
    const seen = await page.evaluate((noteId) => {
      const sheet = document.querySelector(`#${noteId} .table-container`);
      return {
        sheet: [sheet.style.getPropertyValue('--ss-accent'), sheet.style.getPropertyValue('--ss-border'), sheet.dataset.tableData],
        accent: document.getElementById(noteId).dataset.secondaryColor,
        dirty: state.isProjectDirty,
        sent: window.__sent.filter(([hook]) => hook === 'noteUpdate'),
      };
    }, id);
    assert.deepEqual(seen, {
      sheet: ['#0ea5e9', '#0ea5e940', record],
      accent: '#0ea5e9',
      dirty: true,
      sent: [['noteUpdate', id, { secondaryColor: '#0ea5e9', content: record }]],
    });
  });
}
