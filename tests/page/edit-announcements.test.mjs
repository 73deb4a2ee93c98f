// Every edit reaches collaborators through the collaboration hooks, in the form each kind of edit
// sends, and none does while no session is active. The hooks are a recorder installed before the
// page loads, standing where the collaboration session puts its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { frames, drag, moveTo } from '../support/board-pointer.mjs';
import { recordCollaboration } from '../support/collab-recorder.mjs';

const session = pageSession();

async function openRecordedBoard() {
  const page = await session.openBoard({ beforeLoad: recordCollaboration });
  await page.evaluate(() => {
    window.at = (x, y) => {
      const view = getVisibleViewport();
      return { x: view.x + x, y: view.y + y };
    };
    window.line = (id, x, y) => ItemRecords.buildDrawing({
      d: `M ${x} ${y} L ${x + 120} ${y + 40}`, stroke: '#333333', fill: 'none', width: 3, layer: '', layerOrder: null,
      dash: false, arrow: false, opacity: 1, fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 },
      translate: { x: 0, y: 0 }, points: null,
    }, id).id;
    window.sent = () => window.__sent.splice(0);
  });
  return page;
}

const headerCentre = (page, id) => page.evaluate((noteId) => {
  const rect = document.querySelector(`#${noteId} .note-header`).getBoundingClientRect();
  return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
}, id);

test('each kind of edit sends its own message, once, in the form its kind sends', async () => {
  const page = await openRecordedBoard();
  const cases = [
    ['a new note is sent as the board holds it', () => {
      const p = at(100, 100);
      const id = createNote(p.x, p.y, 'New', 'regular', { w: '200px' });
      return { id, sent: sent() };
    }, ({ id }) => [['noteCreate', id, { id, from: 'board' }]]],
    ['a renamed title sends the title and its markup', () => {
      const p = at(100, 100);
      const id = createNote(p.x, p.y, 'Old', 'regular', { w: '200px' });
      sent();
      enableInlineRename(id);
      const title = document.querySelector(`#${id} .note-title`);
      title.textContent = 'Renamed';
      title.blur();
      return { id, sent: sent() };
    }, ({ id }) => [['noteUpdate', id, { titleHtml: 'Renamed', title: 'Renamed' }]]],
    ['a deleted note and drawing are sent as deletions', () => {
      const p = at(100, 100);
      const id = createNote(p.x, p.y, 'Gone', 'regular', { w: '200px' });
      const path = line('line-gone', p.x + 300, p.y);
      BoardSelection.setMany([id, path]);
      sent();
      deleteTarget();
      return { id, path, sent: sent() };
    }, ({ id, path }) => [['noteDelete', id], ['pathDelete', path]]],
    ['undoing the deletion sends the snapshots the step carries, newest first', () => {
      historyUndo();
      const [note, path] = HistoryManager.redoStack.at(-1).commands.map((command) => command.data);
      return { note, path, sent: sent() };
    }, ({ note, path }) => [['pathCreate', path.id, path], ['noteCreate', note.id, note]]],
  ];
  for (const [name, act, expected] of cases) {
    const result = await page.evaluate(act);
    assert.deepEqual(result.sent, expected(result), name);
  }
});

test('a drag sends positions only, a gizmo drag the whole box, and a gizmo drag back to the start no step but a message', async () => {
  const page = await openRecordedBoard();
  const id = await page.evaluate(() => {
    const p = at(200, 160);
    const noteId = createNote(p.x, p.y, 'Moved', 'regular', { w: '200px' });
    sent();
    return noteId;
  });
  const header = await headerCentre(page, id);
  await drag(page, [[header.x, header.y], [header.x + 40, header.y + 20], [header.x + 80, header.y + 30]]);
  const moved = await page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    return { sent: sent(), x: parseFloat(note.style.left), y: parseFloat(note.style.top) };
  }, id);
  assert.deepEqual(moved.sent, [['noteUpdate', id, { x: moved.x, y: moved.y }]]);

  const corner = await page.evaluate(() => {
    const rect = document.querySelector('#selection-gizmo .gizmo-handle[data-handle="br"]').getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  });
  const steps = await page.evaluate(() => HistoryManager.undoStack.length);
  await drag(page, [[corner.x, corner.y], [corner.x + 60, corner.y + 40], [corner.x, corner.y]]);
  const still = await page.evaluate(() => ({ sent: sent(), steps: HistoryManager.undoStack.length }));
  assert.equal(still.steps, steps, 'no undo step');
  assert.deepEqual(still.sent.map(([name, noteId, changes]) => [name, noteId, Object.keys(changes)]),
    [['noteUpdate', id, ['x', 'y', 'w', 'h', 'rotation']]]);
});

test('a group dragged or turned is written once, at release, where it was shown: one step, one message per item', async () => {
  // Its connections follow it all the while.
  const page = await openRecordedBoard();
  await page.evaluate(() => {
    // Where each item is shown, in board pixels, however it is placed.
    window.shownBoxes = (ids) => {
      const origin = document.getElementById('canvas-content').getBoundingClientRect();
      return ids.map((id) => {
        const rect = document.getElementById(id).getBoundingClientRect();
        return [rect.left - origin.left, rect.top - origin.top, rect.right - origin.left, rect.bottom - origin.top]
          .map((value) => value / state.scale);
      });
    };
    window.gripOf = (selector) => {
      const rect = document.querySelector(selector).getBoundingClientRect();
      return { x: rect.left + Math.min(rect.width / 2, 30), y: rect.top + rect.height / 2 };
    };
  });
  const offBy = (a, b) => Math.max(...a.flat().map((value, index) => Math.abs(value - b.flat()[index])));
  const cases = [
    ['drag', (note) => `#${note} .note-header`, [[60, 30], [140, 70]], ['x', 'y']],
    ['turn', () => '#selection-gizmo .gizmo-handle[data-handle="rot"]', [[80, 40], [160, 140]], ['x', 'y', 'w', 'h', 'rotation']],
  ];
  for (const [name, gripSelector, moves, fields] of cases) {
    const ids = await page.evaluate((suffix) => {
      const p = at(160, 220);
      const note = createNote(p.x, p.y, suffix, 'regular', { w: '200px' });
      const path = line(`line-${suffix}`, p.x + 260, p.y + 30);
      const q = at(700, 560);
      Connections.connect([note, createNote(q.x, q.y, 'Still', 'regular', { w: '150px' })]);
      BoardSelection.setMany([note, path]);
      sent();
      return { note, path, steps: HistoryManager.undoStack.length, start: shownBoxes([note, path]) };
    }, name);
    const from = await page.evaluate((selector) => gripOf(selector), gripSelector(ids.note));
    await moveTo(page, from.x, from.y);
    await page.mouse.down();
    for (const [dx, dy] of moves) await moveTo(page, from.x + dx, from.y + dy);
    await frames(page, 2);
    const during = await page.evaluate(({ note, path }) => {
      const end = document.querySelector(`#connection-layer line[data-note-a="${note}"]`);
      return { boxes: shownBoxes([note, path]), sent: sent(), end: [Number(end.getAttribute('x1')), Number(end.getAttribute('y1'))] };
    }, ids);
    await page.mouse.up();
    await frames(page, 2);
    const after = await page.evaluate(({ note, path }) => {
      const element = document.getElementById(note);
      const line = state.lines[path];
      return {
        boxes: shownBoxes([note, path]),
        // A drawing batch's delivery options are not what this is about.
        sent: sent().map(([hook, ...args]) => [hook, ...args.slice(0, hook === 'pathUpdateBatch' ? 1 : 2)]),
        steps: HistoryManager.undoStack.length,
        note: {
          x: parseFloat(element.style.left), y: parseFloat(element.style.top), w: element.style.width,
          h: element.style.height, rotation: state.notes[note].rotation || 0,
        },
        path: { rotation: line.rotation, scale: line.scale, translate: line.translate },
      };
    }, ids);
    assert.ok(offBy(during.boxes, ids.start) > 20, `${name}: the items moved while the gesture lasted`);
    assert.deepEqual(during.sent, [], `${name}: nothing is sent before the release`);
    const [left, top, right, bottom] = during.boxes[0];
    assert.ok(offBy([during.end], [[(left + right) / 2, (top + bottom) / 2]]) < 0.5, `${name}: the connection follows the note`);
    assert.ok(offBy(after.boxes, during.boxes) < 0.5, `${name}: the release leaves the items where they were shown`);
    assert.equal(after.steps, ids.steps + 1, `${name}: one undo step`);
    assert.deepEqual(after.sent, [
      ['noteUpdate', ids.note, Object.fromEntries(fields.map((field) => [field, after.note[field]]))],
      ['pathUpdateBatch', [{ id: ids.path, changes: after.path }]],
    ], `${name}: each item is sent once, as it now stands`);
    const undone = await page.evaluate(({ note, path }) => {
      historyUndo();
      const back = shownBoxes([note, path]);
      historyRedo();
      return { back, again: shownBoxes([note, path]) };
    }, ids);
    assert.ok(offBy(undone.back, ids.start) < 0.5, `${name}: undo puts the items back`);
    assert.ok(offBy(undone.again, after.boxes) < 0.5, `${name}: redo brings them where they were shown`);
  }
});

test('a paste is one message per note and one batch for its drawings, once the pasted notes are set up', async () => {
  const page = await openRecordedBoard();
  await page.evaluate(() => {
    const p = at(100, 100);
    const note = createNote(p.x, p.y, 'Copied', 'code', { content: 'let a = 1;' });
    BoardSelection.setMany([note, line('line-a', p.x + 300, p.y), line('line-b', p.x + 300, p.y + 100)]);
    return copySelectedItems();
  });
  await frames(page, 4);
  const result = await page.evaluate(async () => {
    sent();
    await pasteFromClipboard();
    const early = sent();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    return { early, late: sent(), ids: [...state.selectedIds] };
  });
  assert.deepEqual(result.early, [], 'nothing before the notes have set themselves up');
  const [noteId, ...lineIds] = result.ids;
  assert.deepEqual(result.late, [
    ['noteCreate', noteId, { id: noteId, from: 'board' }],
    ['pathCreateBatch', lineIds.map((lineId) => ({ id: lineId, data: { id: lineId, from: 'board' } }))],
  ]);
});

test('no session, no message: edits and their undo leave the hooks alone', async () => {
  const page = await openRecordedBoard();
  const result = await page.evaluate(async () => {
    window.__sessionActive = false;
    const p = at(100, 100);
    const id = createNote(p.x, p.y, 'Quiet', 'code', { content: 'x' });
    line('line-quiet', p.x + 300, p.y);
    BoardSelection.setMany([id, 'line-quiet']);
    deleteTarget();
    historyUndo();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    return { sent: sent(), steps: HistoryManager.undoStack.length };
  });
  assert.deepEqual(result.sent, []);
  assert.equal(result.steps, 1, 'the note\'s creation is still an undo step');
});
