// The rich note settings dialog and the long right press that opens it. No rich kind ships yet, so
// the test registers small kinds through the registry, as a kind's module does when it loads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, pauseClock } from '../support/page-harness.mjs';
import { recordCollaboration } from '../support/collab-recorder.mjs';

const session = pageSession();

// A spreadsheet-like kind with settings of every control form, and a bookmark kind (which has
// controls but is not a kind the dialog takes).
function registerKinds() {
  const escape = (text) => NoteSecurity.escapeHtml(text);
  const controls = () => [
    '<div class="nts-row"><label>Rows</label><input type="number" data-key="rows" value="3"></div>',
    '<div class="nts-row"><label>Frozen</label><label class="nts-toggle"><input type="checkbox" name="frozen"><span class="nts-toggle-slider"></span></label></div>',
    '<select data-key="sort" name="ignored-name"><option value="none">None</option><option value="asc">Ascending</option></select>',
    '<textarea data-key="notes"></textarea>',
    '<input type="text" class="unkeyed" value="x">',
    '<div id="control-with-id">controls</div>',
  ].join('');
  const body = (extra) => `<div class="probe-container" data-probe-data="${escape(extra.content || '{}')}"><span id="inner-id">body</span></div>`;
  const base = {
    category: 'productivity',
    contentFormat: 'json',
    createBody: body,
    serializeContent: (note) => note.querySelector('.probe-container').dataset.probeData,
    getModalControls: controls,
    applyModalChanges: (note, settings) => {
      window.__applied.push(settings);
      const container = note.querySelector('.probe-container');
      container.dataset.probeData = JSON.stringify({ ...JSON.parse(container.dataset.probeData), settings });
    },
  };
  window.__applied = [];
  NoteTypeRegistry.register({ ...base, name: 'table', label: 'Spreadsheet', defaultWidth: '300px', defaultHeight: '200px' });
  NoteTypeRegistry.register({ ...base, name: 'bookmark', label: 'Bookmark', category: 'media', defaultWidth: '300px', defaultHeight: '200px' });
  NoteTypeRegistry.register({ name: 'poll', label: 'Poll', category: 'productivity', createBody: body, defaultWidth: '300px', defaultHeight: '200px' });
}

async function openBoardWithNote(kind) {
  const page = await session.openBoard({ clock: true });
  await page.clock.runFor(2500);
  await pauseClock(page);
  await page.evaluate(registerKinds);
  const box = await page.evaluate((type) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 200, view.y + 200, 'Probe', type, { content: '{"a":1}' });
    const note = document.getElementById(id);
    note.dataset.probe = 'note';
    const rect = note.getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }, kind);
  return { page, box };
}

const dialogState = (page) => page.evaluate(() => {
  const modal = document.getElementById('modal-note-type-settings');
  return {
    open: getComputedStyle(modal).display !== 'none' && modal.classList.contains('is-open'),
    title: document.getElementById('nts-title').textContent,
    badge: document.getElementById('nts-type-badge').textContent,
  };
});

test('a right press held 650 ms on an accepted kind opens its settings, with a copy of the note', async () => {
  const { page, box } = await openBoardWithNote('table');
  await page.mouse.move(box.x, box.y);
  await page.mouse.down({ button: 'right' });
  await page.clock.runFor(640);
  assert.equal((await dialogState(page)).open, false, 'not before 650 ms');
  await page.clock.runFor(20);
  assert.deepEqual(await dialogState(page), { open: true, title: 'Spreadsheet Settings', badge: 'Spreadsheet' });
  await page.mouse.up({ button: 'right' });
  assert.equal(await page.evaluate(() => NoteTypeModal.longPressFired()), true, 'the menu of this click stays shut');
  await page.clock.runFor(60);
  assert.equal(await page.evaluate(() => NoteTypeModal.longPressFired()), false, 'the next click is an ordinary one');

  const preview = await page.evaluate(() => {
    const copy = document.querySelector('#nts-preview > .note');
    return {
      ids: copy.id + [...copy.querySelectorAll('[id]')].length,
      probe: copy.dataset.probe,
      position: copy.style.position,
      width: copy.style.width,
      controls: document.querySelectorAll('#nts-controls input, #nts-controls select, #nts-controls textarea').length,
      original: Boolean(document.getElementById('inner-id')),
    };
  });
  assert.deepEqual(preview, { ids: '0', probe: 'note', position: 'relative', width: '100%', controls: 5, original: true });
});

test('presses that do not open the dialog', async () => {
  const cases = [
    { name: 'moved 6 px before 650 ms', kind: 'table', move: [6, 0], button: 'right', hold: 700 },
    { name: 'moved 6 px down', kind: 'table', move: [0, -6], button: 'right', hold: 700 },
    { name: 'released at 600 ms', kind: 'table', move: [0, 0], button: 'right', hold: 600, release: true },
    { name: 'left button', kind: 'table', move: [0, 0], button: 'left', hold: 700 },
    { name: 'a kind the dialog does not take', kind: 'bookmark', move: [0, 0], button: 'right', hold: 700 },
    { name: 'an accepted kind without controls', kind: 'poll', move: [0, 0], button: 'right', hold: 700 },
    { name: 'a basic note', kind: 'regular', move: [0, 0], button: 'right', hold: 700 },
  ];
  for (const entry of cases) {
    const { page, box } = await openBoardWithNote(entry.kind);
    await page.mouse.move(box.x, box.y);
    await page.mouse.down({ button: entry.button });
    await page.mouse.move(box.x + entry.move[0], box.y + entry.move[1]);
    await page.clock.runFor(entry.hold);
    await page.mouse.up({ button: entry.button });
    if (entry.release) await page.clock.runFor(200);
    assert.equal((await dialogState(page)).open, false, entry.name);
    assert.equal(await page.evaluate(() => NoteTypeModal.longPressFired()), false, entry.name);
  }
  // Within 5 px the press still counts.
  const { page, box } = await openBoardWithNote('table');
  await page.mouse.move(box.x, box.y);
  await page.mouse.down({ button: 'right' });
  await page.mouse.move(box.x + 5, box.y - 5);
  await page.clock.runFor(700);
  assert.equal((await dialogState(page)).open, true, 'a 5 px wobble');
});

async function openDialog() {
  const { page, box } = await openBoardWithNote('table');
  await page.mouse.move(box.x, box.y);
  await page.mouse.down({ button: 'right' });
  await page.clock.runFor(700);
  await page.mouse.up({ button: 'right' });
  await page.evaluate(() => { state.isProjectDirty = false; });
  return page;
}

test('Apply hands every keyed control to the kind and marks the project unsaved', async () => {
  const page = await openDialog();
  await page.fill('#nts-controls [data-key="rows"]', '');
  await page.click('#nts-controls .nts-toggle-slider');
  await page.selectOption('#nts-controls [data-key="sort"]', 'asc');
  await page.fill('#nts-controls [data-key="notes"]', 'hello');
  await page.fill('#nts-controls .unkeyed', 'ignored');
  const before = await page.evaluate(() => JSON.parse(document.querySelector('[data-probe="note"] .probe-container').dataset.probeData));
  assert.deepEqual(before, { a: 1 }, 'nothing reaches the note before Apply');
  await page.click('#nts-apply');
  await page.clock.runFor(300);
  const after = await page.evaluate(() => ({
    applied: window.__applied,
    data: JSON.parse(document.querySelector('[data-probe="note"] .probe-container').dataset.probeData),
    dirty: state.isProjectDirty,
    open: getComputedStyle(document.getElementById('modal-note-type-settings')).display !== 'none',
  }));
  const settings = { rows: 0, frozen: true, sort: 'asc', notes: 'hello' };
  assert.deepEqual(after, { applied: [settings], data: { a: 1, settings }, dirty: true, open: false });
});

test('every way out but Apply leaves the note as it was', async () => {
  const exits = {
    Escape: (page) => page.keyboard.press('Escape'),
    Cancel: (page) => page.click('#nts-cancel'),
    'close button': (page) => page.click('#nts-close'),
    'press on the backdrop': (page) => page.mouse.click(5, 5),
  };
  for (const [name, leave] of Object.entries(exits)) {
    const page = await openDialog();
    await page.fill('#nts-controls [data-key="notes"]', 'changed');
    await leave(page);
    await page.clock.runFor(300);
    const result = await page.evaluate(() => ({
      applied: window.__applied.length,
      data: document.querySelector('[data-probe="note"] .probe-container').dataset.probeData,
      dirty: state.isProjectDirty,
      open: getComputedStyle(document.getElementById('modal-note-type-settings')).display !== 'none',
    }));
    assert.deepEqual(result, { applied: 0, data: '{"a":1}', dirty: false, open: false }, name);
    // A later Apply without a current note does nothing.
    await page.evaluate(() => NoteTypeModal.apply());
    assert.equal(await page.evaluate(() => window.__applied.length), 0, name);
  }
});

test('a dialog Apply on a real kind is one undo step, told to collaborators once', async () => {
  const page = await session.openBoard({ beforeLoad: recordCollaboration });
  const cases = [
    ['chart', (p) => p.selectOption('#nts-controls [data-key="chartType"]', 'pie'), (record) => record.chartType, ['bar', 'pie']],
    ['poll', (p) => p.click('#nts-controls .nts-toggle-slider'), (record) => record.locked, [false, true]],
  ];
  for (const [kind, change, read, [was, becomes]] of cases) {
    const id = await page.evaluate((type) => {
      const view = getVisibleViewport();
      const noteId = createNote(view.x + 200, view.y + 200, 'Settings', type, {});
      window.__sent.splice(0);
      return noteId;
    }, kind);
    const record = () => page.evaluate((noteId) => JSON.parse(captureNoteData(document.getElementById(noteId)).content), id);
    assert.equal(read(await record()), was, `${kind}: as made`);
    await page.evaluate((noteId) => NoteTypeModal.open(document.getElementById(noteId)), id);
    await change(page);
    await page.click('#nts-apply');
    const sent = await page.evaluate((noteId) => window.__sent.splice(0).filter(([hook, target]) => hook === 'noteUpdate' && target === noteId), id);
    assert.equal(sent.length, 1, `${kind}: told once`);
    assert.equal(read(JSON.parse(sent[0][2].content)), becomes, `${kind}: told the new settings`);
    assert.equal(read(await record()), becomes, `${kind}: applied`);
    await page.evaluate(() => historyUndo());
    assert.equal(read(await record()), was, `${kind}: undone`);
    await page.evaluate(() => historyRedo());
    assert.equal(read(await record()), becomes, `${kind}: redone`);
  }
});
