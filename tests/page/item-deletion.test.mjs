// Deleting board items with the Delete key, the context menu's target and Cut: what leaves the
// board, what undo brings back, and that several items are one undo step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const LINE_RECORD = {
  stroke: '#0f766e', fill: 'none', width: 3, layerOrder: null, dash: false, arrow: false, opacity: 1,
  fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, points: null,
};

async function openBoard() {
  const page = await session.openBoard();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.url('') });
  return page;
}

// What of the given ids is on the board, in `state`, and the newest undo step.
function boardState(page, ids) {
  return page.evaluate((list) => ({
    elements: list.filter((id) => document.getElementById(id)).length,
    records: list.filter((id) => state.notes[id] || state.lines[id]).length,
    selected: state.selectedIds.length,
    connections: (state.connections || []).length + Connections.getConnections().size,
    steps: HistoryManager.undoStack.length,
    last: HistoryManager.undoStack.at(-1) && [HistoryManager.undoStack.at(-1).type, HistoryManager.undoStack.at(-1).label,
      HistoryManager.undoStack.at(-1).icon],
  }), ids);
}

test('the Delete key removes one selected note; undo brings it back whole', async () => {
  const page = await openBoard();
  const id = await page.evaluate(() => {
    const noteId = createNote(500000, 500000, 'Gone soon', 'regular', { w: '220px', h: '140px', bg: '#3366ff' });
    selectNote(noteId);
    return noteId;
  });
  const before = await boardState(page, [id]);
  await page.keyboard.press('Delete');
  const after = await boardState(page, [id]);
  assert.deepEqual({ ...after, steps: after.steps - before.steps },
    { elements: 0, records: 0, selected: 0, connections: 0, steps: 1, last: ['DELETE_NOTE', 'Delete Note', 'delete'] });
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('selection-gizmo')).display), 'none');
  const restored = await page.evaluate((noteId) => {
    historyUndo();
    const note = document.getElementById(noteId);
    return { title: note?.querySelector('.note-title').textContent, width: note?.style.width, height: note?.style.height, record: Boolean(state.notes[noteId]) };
  }, id);
  assert.deepEqual(restored, { title: 'Gone soon', width: '220px', height: '140px', record: true });
});

test('notes and a drawing selected together go in one step "Delete 3 items" with their connections; one undo restores all', async () => {
  const page = await openBoard();
  const ids = await page.evaluate((record) => {
    const a = createNote(500000, 500000, 'A', 'regular', { w: '200px' });
    const b = createNote(500400, 500000, 'B', 'sticky');
    const line = ItemRecords.buildDrawing({ ...record, d: 'M 500000 500300 L 500300 500300' }, 'line-deleted').id;
    Connections.connect([a, b]);
    selectNote(a);
    selectNote(b, true);
    selectNote(line, true);
    return [a, b, line];
  }, LINE_RECORD);
  assert.equal((await boardState(page, ids)).selected, 3);
  const before = await boardState(page, ids);
  assert.equal(before.connections, 2, "one saved and one drawn connection");
  await page.keyboard.press('Delete');
  const after = await boardState(page, ids);
  assert.deepEqual({ ...after, steps: after.steps - before.steps },
    { elements: 0, records: 0, selected: 0, connections: 0, steps: 1, last: ['BATCH', 'Delete 3 items', 'delete'] });
  const members = await page.evaluate(() => HistoryManager.undoStack.at(-1).commands.map((command) => command.type));
  assert.deepEqual(members, ['DELETE_NOTE', 'DELETE_NOTE', 'DELETE_DRAWING']);
  await page.evaluate(() => historyUndo());
  const undone = await boardState(page, ids);
  assert.deepEqual([undone.elements, undone.records, undone.steps], [3, 3, before.steps]);
  await page.evaluate(() => historyRedo());
  assert.equal((await boardState(page, ids)).elements, 0);
});

test('with nothing selected the context menu target is deleted with its connections', async () => {
  const page = await openBoard();
  const ids = await page.evaluate(() => {
    const a = createNote(500000, 500000, 'Target', 'regular');
    const b = createNote(500400, 500000, 'Stays', 'regular');
    Connections.connect([a, b]);
    deselectNote();
    state.ctxTarget = { type: 'note', subtype: 'regular', el: document.getElementById(a) };
    deleteTarget();
    return [a, b];
  });
  const result = await page.evaluate(([a, b]) => ({
    target: Boolean(document.getElementById(a)), other: Boolean(document.getElementById(b)),
    connections: (state.connections || []).length + Connections.getConnections().size, ctxTarget: state.ctxTarget,
    last: HistoryManager.undoStack.at(-1).type,
  }), ids);
  assert.deepEqual(result, { target: false, other: true, connections: 0, ctxTarget: null, last: 'DELETE_NOTE' });
  // Nothing selected and no target: nothing happens.
  const steps = await page.evaluate(() => { const n = HistoryManager.undoStack.length; deleteTarget(); return HistoryManager.undoStack.length - n; });
  assert.equal(steps, 0);
});

test('Cut removes the selection in one step and Paste brings it back as new items', async () => {
  const page = await openBoard();
  const ids = await page.evaluate((record) => {
    const a = createNote(500000, 500000, 'Cut note', 'regular', { w: '200px' });
    const line = ItemRecords.buildDrawing({ ...record, d: 'M 500000 500300 L 500300 500300' }, 'line-cut').id;
    selectNote(a);
    selectNote(line, true);
    return [a, line];
  }, LINE_RECORD);
  const before = await boardState(page, ids);
  await page.keyboard.press('Control+x');
  await page.waitForFunction((list) => list.every((id) => !document.getElementById(id)), ids);
  const cut = await boardState(page, ids);
  assert.deepEqual([cut.steps - before.steps, cut.last[1]], [1, 'Delete 2 items']);
  await page.keyboard.press('Control+v');
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 1
    && document.querySelectorAll('#drawing-layer .drawn-line').length === 1);
  const pasted = await page.evaluate(() => ({
    title: document.querySelector('#canvas-content > .note .note-title').textContent,
    stroke: document.querySelector('#drawing-layer .drawn-line').getAttribute('stroke'),
  }));
  assert.deepEqual(pasted, { title: 'Cut note', stroke: '#0f766e' });
});
