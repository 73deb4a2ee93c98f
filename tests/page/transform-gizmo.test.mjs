// The transform gizmo driven by the mouse through the page's own input routing: resizing at zoom,
// the minimum size, rotation snapping, mirroring, group scaling, vertex drags with undo, handle
// size at low zoom, and what a drag that changes nothing leaves in the undo history.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

async function openBoard() {
  const page = await session.openBoard();
  await page.evaluate(() => {
    // Board point under a window point, for placing items where the mouse can reach them.
    window.boardAt = (clientX, clientY) => {
      const origin = document.getElementById('canvas-content').getBoundingClientRect();
      return { x: (clientX - origin.left) / state.scale, y: (clientY - origin.top) / state.scale };
    };
  });
  return page;
}

async function handleCentre(page, selector) {
  return page.evaluate((sel) => {
    const rect = document.querySelector(sel).getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }, selector);
}

// Pointer moves are taken once per frame, so the final position is sent again after a frame.
async function drag(page, from, to, { shift = false } = {}) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  if (shift) await page.keyboard.down('Shift');
  await page.mouse.move(to.x, to.y, { steps: 6 });
  await page.waitForTimeout(50);
  await page.mouse.move(to.x, to.y);
  await page.waitForTimeout(50);
  await page.mouse.up();
  if (shift) await page.keyboard.up('Shift');
}

const handle = (name) => `#selection-gizmo .gizmo-handle[data-handle="${name}"]`;

const LINE_RECORD = {
  stroke: '#e11d48', fill: 'none', width: 3, layer: '', layerOrder: null, dash: false, arrow: false,
  opacity: 1, fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, points: null,
};

test('the right handle at zoom 2 widens a note by the board distance, and undo restores its automatic height', async () => {
  const page = await openBoard();
  const id = await page.evaluate(() => {
    applyCanvasZoom(2);
    const at = boardAt(300, 300);
    const noteId = createNote(at.x, at.y, 'Wide', 'regular', { w: '200px' });
    selectNote(noteId);
    return noteId;
  });
  const start = await handleCentre(page, handle('br'));
  await drag(page, start, { x: start.x + 100, y: start.y });
  const resized = await page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    return { width: note.style.width, height: note.style.height, steps: HistoryManager.undoStack.length, last: HistoryManager.undoStack.at(-1).type };
  }, id);
  assert.equal(resized.width, '250px');
  assert.equal(resized.last, 'TRANSFORM');
  const undone = await page.evaluate((noteId) => {
    historyUndo();
    const note = document.getElementById(noteId);
    return { width: note.style.width, height: note.style.height };
  }, id);
  assert.deepEqual(undone, { width: '200px', height: '' }, 'the height is automatic again, not frozen');
});

test('shrinking stops at 50 px and the far edges stay put; a rotated note does not jump when resized', async () => {
  const page = await openBoard();
  const id = await page.evaluate(() => {
    const at = boardAt(400, 300);
    const noteId = createNote(at.x, at.y, 'Shrink', 'regular', { w: '200px', h: '150px' });
    selectNote(noteId);
    return noteId;
  });
  const before = await page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    return { right: parseFloat(note.style.left) + 200, bottom: parseFloat(note.style.top) + 150 };
  }, id);
  const tl = await handleCentre(page, handle('tl'));
  await drag(page, tl, { x: tl.x + 400, y: tl.y + 400 });
  const shrunk = await page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    return { w: note.style.width, h: note.style.height, right: parseFloat(note.style.left) + 50, bottom: parseFloat(note.style.top) + 50 };
  }, id);
  assert.deepEqual(shrunk, { w: '50px', h: '50px', right: before.right, bottom: before.bottom });

  const rotated = await page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    note.style.width = '200px';
    note.style.height = '150px';
    note.style.transform = 'rotate(30deg)';
    state.notes[noteId].rotation = 30;
    updateGizmo();
    return { left: note.style.left, top: note.style.top };
  }, id);
  const br = await handleCentre(page, handle('br'));
  await page.mouse.move(br.x, br.y);
  await page.mouse.down();
  await page.mouse.move(br.x + 1, br.y);
  await page.waitForTimeout(50);
  const during = await page.evaluate((noteId) => ({ left: document.getElementById(noteId).style.left, top: document.getElementById(noteId).style.top }), id);
  await page.mouse.up();
  assert.deepEqual(during, rotated);
});

test('rotation: straight above the centre is 0 degrees, shift snaps to 45, and undo brings the angle back', async () => {
  const page = await openBoard();
  const id = await page.evaluate(() => {
    const at = boardAt(500, 350);
    const noteId = createNote(at.x, at.y, 'Turn', 'regular', { w: '200px', h: '120px' });
    selectNote(noteId);
    return noteId;
  });
  const centre = await page.evaluate((noteId) => {
    const rect = document.getElementById(noteId).getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }, id);
  const rot = await handleCentre(page, handle('rot'));
  // 40 degrees clockwise from straight up, 150 px from the centre.
  const angle = (40 * Math.PI) / 180;
  const target = { x: centre.x + 150 * Math.sin(angle), y: centre.y - 150 * Math.cos(angle) };
  await drag(page, rot, target, { shift: true });
  const snapped = await page.evaluate((noteId) => ({ rotation: state.notes[noteId].rotation, transform: document.getElementById(noteId).style.transform }), id);
  assert.deepEqual(snapped, { rotation: 45, transform: 'rotate(45deg)' });

  const rotAgain = await handleCentre(page, handle('rot'));
  await drag(page, rotAgain, { x: centre.x, y: centre.y - 200 });
  const upright = await page.evaluate((noteId) => state.notes[noteId].rotation, id);
  assert.ok(Math.abs(upright) < 1e-9, `straight above is 0, got ${upright}`);

  const undone = await page.evaluate((noteId) => {
    historyUndo();
    const rotateOnly = HistoryManager.redoStack.at(-1).data;
    return { rotation: state.notes[noteId].rotation, sizes: [rotateOnly.before.items[0].h, rotateOnly.after.items[0].h] };
  }, id);
  assert.equal(undone.rotation, 45);
  assert.deepEqual(undone.sizes, ['120px', '120px'], 'a rotation records no change of size');
});

test('a drawing scaled to nothing keeps a factor of 0.01 and mirrors when dragged further', async () => {
  const page = await openBoard();
  const id = await page.evaluate((record) => {
    const a = boardAt(400, 300);
    const path = ItemRecords.buildDrawing({ ...record, d: `M ${a.x} ${a.y} L ${a.x + 200} ${a.y + 100}` }, 'line-mirror');
    selectNote(path.id);
    return path.id;
  }, LINE_RECORD);
  const frame = await page.evaluate(() => document.getElementById('selection-gizmo').getBoundingClientRect().toJSON());
  const br = await handleCentre(page, handle('br'));
  // Width of the local box: the opposite edge is one frame width to the left.
  await page.mouse.move(br.x, br.y);
  await page.mouse.down();
  await page.mouse.move(br.x - frame.width, br.y, { steps: 4 });
  await page.waitForTimeout(50);
  await page.mouse.move(br.x - frame.width, br.y);
  await page.waitForTimeout(50);
  const flat = await page.evaluate((lineId) => state.lines[lineId].scale.x, id);
  await page.mouse.move(br.x - frame.width * 2, br.y, { steps: 4 });
  await page.waitForTimeout(50);
  await page.mouse.move(br.x - frame.width * 2, br.y);
  await page.waitForTimeout(50);
  await page.mouse.up();
  const mirrored = await page.evaluate((lineId) => ({ scale: state.lines[lineId].scale, transform: document.getElementById(lineId).getAttribute('transform') }), id);
  assert.equal(flat, 0.01);
  assert.ok(Math.abs(mirrored.scale.x + 1) < 0.02, `mirrored to about -1, got ${mirrored.scale.x}`);
  assert.match(mirrored.transform, /scale\(-/);
});

test('a drawing moved with the gizmo is hit where it now is, not where its earlier hit test found it', async () => {
  const page = await openBoard();
  const before = await page.evaluate((record) => {
    const a = boardAt(400, 300);
    const path = ItemRecords.buildDrawing({ ...record, width: 6, d: `M ${a.x} ${a.y} L ${a.x + 200} ${a.y}` }, 'line-moved');
    selectNote(path.id);
    window.__boxes = { old: [a.x + 90, a.y - 10, 20, 20], moved: [a.x + 240, a.y + 140, 20, 20] };
    // Fills the cache of the hit tests for the drawing's present place.
    return [lineIntersectsRect(path, state.lines[path.id], ...__boxes.old), lineIntersectsRect(path, state.lines[path.id], ...__boxes.moved)];
  }, LINE_RECORD);
  assert.deepEqual(before, [true, false]);
  const centre = await handleCentre(page, '#selection-gizmo');
  await drag(page, centre, { x: centre.x + 150, y: centre.y + 150 });
  const after = await page.evaluate(() => {
    const path = document.getElementById('line-moved');
    return { translate: state.lines[path.id].translate,
      hits: [lineIntersectsRect(path, state.lines[path.id], ...__boxes.old), lineIntersectsRect(path, state.lines[path.id], ...__boxes.moved)] };
  });
  assert.deepEqual(after, { translate: { x: 150, y: 150 }, hits: [false, true] });
});

test('a group of a note and a drawing scaled with a left handle grows to the right of its top-left corner', async () => {
  const page = await openBoard();
  const ids = await page.evaluate((record) => {
    const a = boardAt(300, 250);
    const note = createNote(a.x, a.y, 'Group', 'regular', { w: '200px', h: '100px' });
    const path = ItemRecords.buildDrawing({ ...record, d: `M ${a.x + 300} ${a.y + 20} L ${a.x + 400} ${a.y + 80}` }, 'line-group');
    selectNote(note);
    selectNote(path.id, true);
    return { note, path: path.id, left: parseFloat(document.getElementById(note).style.left), translate: { ...state.lines[path.id].translate } };
  }, LINE_RECORD);
  const bl = await handleCentre(page, handle('bl'));
  await drag(page, bl, { x: bl.x - 100, y: bl.y });
  const result = await page.evaluate(({ note, path }) => ({
    left: parseFloat(document.getElementById(note).style.left),
    width: parseFloat(document.getElementById(note).style.width),
    translateX: state.lines[path].translate.x,
    scale: state.lines[path].scale,
    mode: state.multiSelectMode,
    step: HistoryManager.undoStack.at(-1).data.after.items.length,
  }), ids);
  assert.equal(result.left, ids.left, 'the top-left corner is the pivot');
  assert.ok(result.width > 200, `the note grew: ${result.width}`);
  assert.ok(result.translateX > ids.translate.x, 'the drawing moved right');
  assert.ok(result.scale.x > 1 && result.scale.y === 1);
  assert.equal(result.mode, true);
  assert.equal(result.step, 2);
});

// The frame is placed from what the gesture already knows (no measuring between frames), so it
// must still match the items as the browser lays them out, mid-gesture and after it.
test('while a group is turned or dragged its frame matches the measured items', async () => {
  const page = await openBoard();
  await page.evaluate(() => {
    const a = boardAt(380, 300);
    const first = createNote(a.x, a.y, 'One', 'regular', { w: '180px', h: '90px' });
    const second = createNote(a.x + 240, a.y + 60, 'Two', 'regular', { w: '160px' });
    document.getElementById(second).style.transform = 'rotate(30deg)';
    state.notes[second].rotation = 30;
    selectNote(first);
    selectNote(second, true);
    window.frameMismatch = () => {
      const origin = document.getElementById('canvas-content').getBoundingClientRect();
      const boxes = state.selectedIds.map((id) => document.getElementById(id).getBoundingClientRect());
      const measured = {
        left: (Math.min(...boxes.map((r) => r.left)) - origin.left) / state.scale,
        top: (Math.min(...boxes.map((r) => r.top)) - origin.top) / state.scale,
        right: (Math.max(...boxes.map((r) => r.right)) - origin.left) / state.scale,
        bottom: (Math.max(...boxes.map((r) => r.bottom)) - origin.top) / state.scale,
      };
      // Where the frame is shown, however it is placed.
      const shown = document.getElementById('selection-gizmo').getBoundingClientRect();
      const frame = {
        left: (shown.left - origin.left) / state.scale,
        top: (shown.top - origin.top) / state.scale,
        right: (shown.right - origin.left) / state.scale,
        bottom: (shown.bottom - origin.top) / state.scale,
      };
      return Math.max(...Object.keys(measured).map((side) => Math.abs(measured[side] - frame[side])));
    };
  });
  const rot = await handleCentre(page, handle('rot'));
  await page.mouse.move(rot.x, rot.y);
  await page.mouse.down();
  await page.mouse.move(rot.x + 120, rot.y + 60, { steps: 5 });
  await page.waitForTimeout(50);
  const turning = await page.evaluate(() => window.frameMismatch());
  await page.mouse.up();
  const turned = await page.evaluate(() => window.frameMismatch());
  const grip = await page.evaluate(() => {
    const rect = document.querySelector(`#${state.selectedIds[0]} .note-header`).getBoundingClientRect();
    return { x: rect.left + 20, y: rect.top + rect.height / 2 };
  });
  await page.mouse.move(grip.x, grip.y);
  await page.mouse.down();
  await page.mouse.move(grip.x + 90, grip.y + 40, { steps: 5 });
  await page.waitForTimeout(50);
  const dragging = await page.evaluate(() => window.frameMismatch());
  await page.mouse.up();
  const dragged = await page.evaluate(() => window.frameMismatch());
  for (const [when, mismatch] of Object.entries({ turning, turned, dragging, dragged })) {
    assert.ok(mismatch <= 1, `${when}: the frame is ${mismatch} px off the items`);
  }
});

test('dragging a vertex edits the line; undo restores its points and path data exactly', async () => {
  const page = await openBoard();
  const before = await page.evaluate((record) => {
    const a = boardAt(400, 300);
    const points = [{ x: a.x, y: a.y }, { x: a.x + 100, y: a.y + 60 }, { x: a.x + 220, y: a.y + 20 }];
    const path = ItemRecords.buildDrawing({ ...record, d: 'M 0 0', rotation: 15, points }, 'line-vertex');
    selectNote(path.id);
    return { d: path.getAttribute('d'), points: state.lines[path.id].points.map((p) => ({ ...p })), handles: document.querySelectorAll('.vertex-handle').length };
  }, LINE_RECORD);
  assert.equal(before.handles, 3);
  const middle = await handleCentre(page, '.vertex-handle[data-vertex-index="1"]');
  await drag(page, middle, { x: middle.x + 40, y: middle.y + 70 });
  const edited = await page.evaluate(() => {
    const path = document.getElementById('line-vertex');
    const handleRect = document.querySelector('.vertex-handle[data-vertex-index="1"]').getBoundingClientRect();
    return { d: path.getAttribute('d'), points: state.lines['line-vertex'].points, last: HistoryManager.undoStack.at(-1).type, handle: { x: handleRect.left + handleRect.width / 2, y: handleRect.top + handleRect.height / 2 } };
  });
  assert.equal(edited.last, 'LINE_VERTEX_EDIT');
  assert.notEqual(edited.d, before.d);
  assert.ok(Math.abs(edited.handle.x - (middle.x + 40)) < 1 && Math.abs(edited.handle.y - (middle.y + 70)) < 1, 'the point follows the pointer');
  assert.deepEqual(edited.points[0], before.points[0]);
  const undone = await page.evaluate(() => {
    historyUndo();
    return { d: document.getElementById('line-vertex').getAttribute('d'), points: state.lines['line-vertex'].points };
  });
  assert.deepEqual(undone, { d: before.d, points: before.points });
});

test('at zoom 0.25 the handles are drawn at scale 4 and keep their size on screen', async () => {
  const page = await openBoard();
  const result = await page.evaluate(() => {
    applyCanvasZoom(0.25);
    const at = boardAt(500, 400);
    const noteId = createNote(at.x, at.y, 'Small', 'regular', { w: '400px', h: '300px' });
    selectNote(noteId);
    const corner = document.querySelector('#selection-gizmo .gizmo-handle[data-handle="tl"]');
    const rot = document.querySelector('#selection-gizmo .gizmo-handle[data-handle="rot"]');
    return {
      corner: corner.style.transform,
      rot: rot.style.transform,
      border: document.getElementById('selection-gizmo').style.borderWidth,
      screen: corner.getBoundingClientRect().width,
    };
  });
  assert.deepEqual(result, { corner: 'scale(4)', rot: 'translateX(-50%) scale(4)', border: '6px', screen: 12 });
});

test('a handle drag that ends where it started records no undo step', async () => {
  const page = await openBoard();
  await page.evaluate((record) => {
    const a = boardAt(400, 300);
    const note = createNote(a.x, a.y, 'Still', 'regular', { w: '200px' });
    const path = ItemRecords.buildDrawing({ ...record, d: `M ${a.x + 300} ${a.y} L ${a.x + 400} ${a.y + 80}` }, 'line-still');
    selectNote(note);
    window.__steps = () => HistoryManager.undoStack.length;
    window.__note = note;
    window.__path = path.id;
  }, LINE_RECORD);
  const cases = [
    ['note', 'br', async () => page.evaluate(() => selectNote(window.__note))],
    ['note rotation', 'rot', async () => page.evaluate(() => selectNote(window.__note))],
    ['drawing', 'tr', async () => page.evaluate(() => selectNote(window.__path))],
    ['group', 'tl', async () => page.evaluate(() => { selectNote(window.__note); selectNote(window.__path, true); })],
  ];
  for (const [name, which, select] of cases) {
    await select();
    const steps = await page.evaluate(() => window.__steps());
    const start = await handleCentre(page, handle(which));
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x + 60, start.y + 40, { steps: 3 });
    await page.waitForTimeout(50);
    await page.mouse.move(start.x, start.y);
    await page.waitForTimeout(50);
    await page.mouse.move(start.x, start.y);
    await page.waitForTimeout(50);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.__steps()), steps, `${name}: no step`);
  }
});

test('under a drawing tool or the eraser the gizmo shows the selection but takes no presses', async () => {
  const page = await openBoard();
  const result = await page.evaluate((record) => {
    const a = boardAt(400, 300);
    const path = ItemRecords.buildDrawing({ ...record, width: 8, d: `M ${a.x} ${a.y} L ${a.x + 200} ${a.y}` }, 'line-under-eraser');
    const hit = () => {
      const box = path.getBoundingClientRect();
      return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.id;
    };
    selectNote(path.id);
    const moveTool = hit();
    setTool('eraser');
    document.getElementById('interaction-layer').style.display = 'none';
    selectNote(path.id);
    return { moveTool, eraser: hit(), shown: document.getElementById('selection-gizmo').style.display };
  }, LINE_RECORD);
  assert.deepEqual(result, { moveTool: 'selection-gizmo', eraser: 'line-under-eraser', shown: 'block' });
});
