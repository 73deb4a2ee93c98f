// Selecting and dragging notes with the real mouse: the 3 px threshold, one undo step per drag,
// the release applying the last move, and presses on items that cannot be selected.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

// A note placed inside the visible board; returns its id and the centre of its header on screen.
async function placeNote(page, type = 'regular', offset = { x: 200, y: 160 }, extra = {}) {
  return page.evaluate(({ type, offset, extra }) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + offset.x, view.y + offset.y, 'Drag me', type, extra);
    const el = document.getElementById(id);
    const grip = el.querySelector('.note-header') || el.querySelector('.note-body');
    const rect = grip.getBoundingClientRect();
    return { id, x: rect.left + rect.width / 2, y: rect.top + Math.min(rect.height / 2, 15) };
  }, { type, offset, extra });
}

const positionOf = (page, id) => page.evaluate((noteId) => {
  const el = document.getElementById(noteId);
  return { x: parseFloat(el.style.left), y: parseFloat(el.style.top) };
}, id);

test('a press that moves 3 px or less neither drags nor records a step', async () => {
  const page = await session.openBoard();
  const note = await placeNote(page);
  const start = await positionOf(page, note.id);
  const steps = await page.evaluate(() => HistoryManager.undoStack.length);
  await page.mouse.move(note.x, note.y);
  await page.mouse.down();
  await page.mouse.move(note.x + 2, note.y + 2, { steps: 2 });
  await page.mouse.up();
  assert.deepEqual(await positionOf(page, note.id), start);
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), steps);
  assert.deepEqual(await page.evaluate(() => [state.selectedIds, state.isDragging]), [[note.id], false]);
});

test('dragging by the header moves the note by the pointer delta over the zoom, as one undoable step', async () => {
  const page = await session.openBoard();
  const note = await placeNote(page);
  const start = await positionOf(page, note.id);
  await page.evaluate(() => { window.__dragClasses = []; });
  await page.mouse.move(note.x, note.y);
  await page.mouse.down();
  await page.mouse.move(note.x + 40, note.y + 10, { steps: 5 });
  await page.evaluate((id) => window.__dragClasses.push(document.getElementById(id).classList.contains('dragging'), state.isDragging), note.id);
  await page.mouse.move(note.x + 120, note.y + 60, { steps: 5 });
  await page.mouse.up();
  const scale = await page.evaluate(() => state.scale);
  const end = await positionOf(page, note.id);
  assert.deepEqual(await page.evaluate(() => window.__dragClasses), [true, true]);
  assert.ok(Math.abs(end.x - (start.x + 120 / scale)) < 0.01, `x ${end.x}`);
  assert.ok(Math.abs(end.y - (start.y + 60 / scale)) < 0.01, `y ${end.y}`);
  const step = await page.evaluate(() => {
    const last = HistoryManager.undoStack.at(-1);
    return { type: last.type, before: last.data.before.items, after: last.data.after.items, dragging: document.querySelector('.note.dragging') !== null };
  });
  assert.equal(step.type, 'TRANSFORM');
  assert.equal(step.dragging, false);
  assert.deepEqual([step.before[0].x, step.before[0].y], [start.x, start.y]);
  assert.deepEqual([step.after[0].x, step.after[0].y], [end.x, end.y]);
  assert.equal(await page.evaluate((id) => state.notes[id].translateX, note.id), end.x);
  await page.evaluate(() => historyUndo());
  assert.deepEqual(await positionOf(page, note.id), start);
  await page.evaluate(() => historyRedo());
  assert.deepEqual(await positionOf(page, note.id), end);
});

test('connection lines follow a dragged note at either end; lines between other notes stay put', async () => {
  const page = await session.openBoard();
  const dragged = await placeNote(page, 'regular', { x: 300, y: 200 });
  const ids = await page.evaluate((id) => {
    const view = getVisibleViewport();
    const before = createNote(view.x + 40, view.y + 40, 'Before', 'regular');
    const after = createNote(view.x + 600, view.y + 60, 'After', 'regular');
    const other = createNote(view.x + 600, view.y + 400, 'Other', 'regular');
    // The dragged note is the first end of one line and the second end of another.
    Connections.connect([id, after]);
    Connections.connect([before, id]);
    Connections.connect([before, other]);
    return { before, after, other };
  }, dragged.id);
  const ends = () => page.evaluate(() => Array.from(document.querySelectorAll('#connection-layer line'), (line) => ({
    pair: [line.dataset.noteA, line.dataset.noteB],
    at: ['x1', 'y1', 'x2', 'y2'].map((name) => Number(line.getAttribute(name))),
  })));
  const centreOf = (id) => page.evaluate((noteId) => {
    const el = document.getElementById(noteId);
    return [parseFloat(el.style.left) + el.offsetWidth / 2, parseFloat(el.style.top) + el.offsetHeight / 2];
  }, id);
  const start = await ends();
  await page.mouse.move(dragged.x, dragged.y);
  await page.mouse.down();
  await page.mouse.move(dragged.x + 90, dragged.y + 70, { steps: 6 });
  await page.mouse.up();
  const moved = await centreOf(dragged.id);
  const lines = await ends();
  const cases = [
    { pair: [dragged.id, ids.after], want: [...moved, ...(await centreOf(ids.after))] },
    { pair: [ids.before, dragged.id], want: [...(await centreOf(ids.before)), ...moved] },
    { pair: [ids.before, ids.other], want: start.find((line) => line.pair[1] === ids.other).at },
  ];
  for (const { pair, want } of cases) {
    const line = lines.find((entry) => entry.pair[0] === pair[0] && entry.pair[1] === pair[1]);
    assert.ok(line, `line ${pair}`);
    line.at.forEach((value, index) => assert.ok(Math.abs(value - want[index]) < 0.01, `line ${pair}: ${line.at} vs ${want}`));
  }
});

test('a note of automatic height keeps it through a drag and its undo, and grows with its text again', async () => {
  const page = await session.openBoard();
  const note = await placeNote(page);
  await page.mouse.move(note.x, note.y);
  await page.mouse.down();
  await page.mouse.move(note.x + 80, note.y + 40, { steps: 5 });
  await page.mouse.up();
  const heights = await page.evaluate((id) => {
    const el = document.getElementById(id);
    const inline = () => el.style.height;
    const dragged = inline();
    historyUndo();
    const undone = inline();
    const before = el.offsetHeight;
    el.querySelector('.text-editor').innerHTML = 'one<br>two<br>three<br>four<br>five<br>six<br>seven<br>eight';
    const grown = el.offsetHeight > before;
    historyRedo();
    return { dragged, undone, grown, redone: inline() };
  }, note.id);
  assert.deepEqual(heights, { dragged: '', undone: '', grown: true, redone: '' });
});

test('releasing right after a move applies that move before recording the step', async () => {
  const page = await session.openBoard();
  const note = await placeNote(page);
  const start = await positionOf(page, note.id);
  // Press, move and release within one task: the move's animation frame has not run yet.
  const result = await page.evaluate(({ id, x, y }) => {
    const header = document.getElementById(id).querySelector('.note-header');
    const fire = (target, type, cx, cy) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: cx, clientY: cy, button: 0 }));
    fire(header, 'mousedown', x, y);
    fire(window, 'mousemove', x + 50, y + 20);
    fire(window, 'mousemove', x + 90, y + 30);
    fire(window, 'mouseup', x + 90, y + 30);
    const el = document.getElementById(id);
    const last = HistoryManager.undoStack.at(-1);
    return { x: parseFloat(el.style.left), y: parseFloat(el.style.top), after: last.data.after.items[0], type: last.type };
  }, note);
  const scale = await page.evaluate(() => state.scale);
  assert.equal(result.type, 'TRANSFORM');
  assert.ok(Math.abs(result.x - (start.x + 90 / scale)) < 0.01);
  assert.deepEqual([result.after.x, result.after.y], [result.x, result.y]);
  await page.waitForTimeout(100);
  assert.deepEqual(await positionOf(page, note.id), { x: result.x, y: result.y }, 'no late frame moves it again');
});

test('every selected note moves together; a press on a note of a hidden layer never drags the old selection', async () => {
  const page = await session.openBoard();
  const first = await placeNote(page, 'regular', { x: 150, y: 150 });
  const second = await placeNote(page, 'regular', { x: 420, y: 150 });
  await page.evaluate(({ a, b }) => { selectNote(a); selectNote(b, true); }, { a: first.id, b: second.id });
  const before = [await positionOf(page, first.id), await positionOf(page, second.id)];
  await page.mouse.move(first.x, first.y);
  await page.mouse.down();
  await page.mouse.move(first.x + 30, first.y + 30, { steps: 4 });
  await page.mouse.up();
  const scale = await page.evaluate(() => state.scale);
  const moved = [await positionOf(page, first.id), await positionOf(page, second.id)];
  moved.forEach((position, index) => assert.ok(Math.abs(position.x - before[index].x - 30 / scale) < 0.01));
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.at(-1).data.after.items.length), 2);

  const hidden = await page.evaluate(() => {
    const layerId = LayerPanel.addLayer('Hidden');
    const view = getVisibleViewport();
    const id = createNote(view.x + 150, view.y + 420, 'Hidden', 'regular', { layer: layerId });
    LayerPanel.selectLayer(LayerPanel.ALL_LAYER_ID);
    LayerPanel.toggleVisibility(layerId);
    const header = document.getElementById(id).querySelector('.note-header');
    const rect = header.getBoundingClientRect();
    return { id, layerId, x: rect.left + 30, y: rect.top + 10 };
  });
  const steps = await page.evaluate(() => HistoryManager.undoStack.length);
  const beforeHidden = [await positionOf(page, first.id), await positionOf(page, second.id)];
  await page.evaluate(({ id, x, y }) => {
    const header = document.getElementById(id).querySelector('.note-header');
    header.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0 }));
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: x + 60, clientY: y + 60 }));
    window.dispatchEvent(new MouseEvent('mouseup', { clientX: x + 60, clientY: y + 60 }));
  }, hidden);
  assert.deepEqual([await positionOf(page, first.id), await positionOf(page, second.id)], beforeHidden);
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), steps);
  assert.deepEqual(await page.evaluate(() => state.selectedIds), [first.id, second.id]);
});

test('pointer rules: image bodies select and drag, text bodies keep the caret, sticky strips drag', async () => {
  const page = await session.openBoard();
  const png = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
  const image = await page.evaluate((content) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 150, view.y + 150, 'Pic', 'image', { content, w: '200px', h: '120px' });
    const rect = document.getElementById(id).getBoundingClientRect();
    return { id, x: rect.left + 100, y: rect.top + 60 };
  }, png);
  const start = await positionOf(page, image.id);
  await page.mouse.move(image.x, image.y);
  await page.mouse.down();
  await page.mouse.move(image.x + 25, image.y, { steps: 3 });
  await page.mouse.up();
  assert.ok((await positionOf(page, image.id)).x > start.x);
  assert.deepEqual(await page.evaluate(() => state.selectedIds.length), 1);

  const text = await page.evaluate(() => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 450, view.y + 150, 'Text', 'regular', { content: 'hello' });
    const rect = document.getElementById(id).querySelector('.text-editor').getBoundingClientRect();
    return { id, x: rect.left + 20, y: rect.top + 12 };
  });
  const textStart = await positionOf(page, text.id);
  await page.mouse.move(text.x, text.y);
  await page.mouse.down();
  await page.mouse.move(text.x + 40, text.y, { steps: 3 });
  await page.mouse.up();
  assert.deepEqual(await positionOf(page, text.id), textStart);

  const sticky = await page.evaluate(() => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 700, view.y + 150, '', 'sticky', { content: 'note' });
    const rect = document.getElementById(id).getBoundingClientRect();
    return { id, x: rect.left + 75, y: rect.top + 10 };
  });
  const stickyStart = await positionOf(page, sticky.id);
  await page.mouse.move(sticky.x, sticky.y);
  await page.mouse.down();
  await page.mouse.move(sticky.x + 30, sticky.y + 30, { steps: 3 });
  await page.mouse.up();
  assert.ok((await positionOf(page, sticky.id)).y > stickyStart.y);
});

test('shift or ctrl with a press on a header adds the note to the selection, in the move and select tools', async () => {
  const page = await session.openBoard();
  const first = await placeNote(page, 'regular', { x: 150, y: 150 });
  const second = await placeNote(page, 'regular', { x: 450, y: 150 });
  const rows = [['move', 'Shift', [first.id, second.id]], ['move', 'Control', [first.id, second.id]],
    ['select', 'Shift', [first.id, second.id]], ['select', 'Control', [first.id, second.id]], ['move', null, [second.id]]];
  for (const [tool, key, selected] of rows) {
    await page.evaluate(([name, id]) => {
      window.setTool(name);
      selectNote(id);
    }, [tool, first.id]);
    await page.mouse.move(second.x, second.y);
    if (key) await page.keyboard.down(key);
    await page.mouse.down();
    await page.mouse.up();
    if (key) await page.keyboard.up(key);
    const now = await page.evaluate(() => ({
      ids: state.selectedIds.slice(),
      marked: Array.from(document.querySelectorAll('.note.selected'), (note) => note.id),
    }));
    assert.deepEqual(now, { ids: selected, marked: selected }, `${tool} tool, ${key || 'no key'}`);
  }
});

// The desktop program's engine has no translate and rotate properties: there the shown move is put
// in front of the item's own transform, which is given back at the end.
const OLDER_ENGINE = () => {
  const supports = CSS.supports.bind(CSS);
  CSS.supports = (...args) => (['translate', 'rotate'].includes(args[0]) ? false : supports(...args));
  for (const name of ['translate', 'rotate']) {
    Object.defineProperty(CSSStyleDeclaration.prototype, name, { configurable: true, get: () => undefined, set: () => {} });
  }
};

for (const engine of ['current', 'older']) {
  test(`a drag shows the selection moved while it lasts and gives back each item's own transform (${engine} engine)`, async () => {
    const page = await session.openBoard(engine === 'older' ? { beforeLoad: (p) => p.addInitScript(OLDER_ENGINE) } : {});
    const note = await placeNote(page);
    const items = await page.evaluate((noteId) => {
      const el = document.getElementById(noteId);
      el.style.transform = 'rotate(30deg)';
      state.notes[noteId].rotation = 30;
      const view = getVisibleViewport();
      const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
      path.id = 'line-shown-moved';
      path.setAttribute('class', 'drawn-line');
      path.setAttribute('d', `M ${view.x + 400} ${view.y + 400} L ${view.x + 500} ${view.y + 450}`);
      path.setAttribute('stroke', '#333');
      path.setAttribute('stroke-width', '4');
      path.setAttribute('transform', 'translate(5 7)');
      document.getElementById('drawing-layer').appendChild(path);
      state.lines[path.id] = { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 5, y: 7 } };
      BoardSelection.setMany([noteId, path.id]);
      return [noteId, path.id];
    }, note.id);
    const rects = () => page.evaluate((ids) => ids.map((id) => {
      const rect = document.getElementById(id).getBoundingClientRect();
      return { x: rect.left, y: rect.top };
    }), items);
    const before = await rects();
    const grip = await page.evaluate((id) => {
      const rect = document.getElementById(id).querySelector('.note-header').getBoundingClientRect();
      return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    }, note.id);
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    await page.mouse.move(grip.x + 60, grip.y + 30, { steps: 6 });
    const during = await rects();
    await page.mouse.up();
    during.forEach((rect, i) => {
      assert.ok(Math.abs(rect.x - before[i].x - 60) < 1 && Math.abs(rect.y - before[i].y - 30) < 1,
        `${items[i]} is drawn moved while the drag lasts: ${JSON.stringify([before[i], rect])}`);
    });
    assert.deepEqual(await rects(), during, 'the committed places are where the items were shown');
    const after = await page.evaluate((ids) => ({
      noteTransform: document.getElementById(ids[0]).style.transform,
      drawingTransform: document.getElementById(ids[1]).style.transform,
      translate: state.lines[ids[1]].translate,
      scale: state.scale,
    }), items);
    assert.equal(after.noteTransform, 'rotate(30deg)', "the note's own turn is back");
    assert.equal(after.drawingTransform, '', 'the drawing is placed by its own transform alone');
    assert.ok(Math.abs(after.translate.x - (5 + 60 / after.scale)) < 0.01 && Math.abs(after.translate.y - (7 + 30 / after.scale)) < 0.01,
      `the drawing's place is committed: ${JSON.stringify(after.translate)}`);

    // Turning the pair: the turn's end writes the note's new angle, which must stay.
    const turn = await page.evaluate(() => {
      const frame = document.querySelector('.gizmo-handle[data-handle="rot"]').getBoundingClientRect();
      const box = document.getElementById('selection-gizmo').getBoundingClientRect();
      return { from: { x: frame.left + frame.width / 2, y: frame.top + frame.height / 2 },
        centre: { x: box.left + box.width / 2, y: box.top + box.height / 2 } };
    });
    const radius = Math.hypot(turn.from.x - turn.centre.x, turn.from.y - turn.centre.y);
    await page.mouse.move(turn.from.x, turn.from.y);
    await page.mouse.down();
    await page.mouse.move(turn.centre.x + radius * 0.7, turn.centre.y - radius * 0.7, { steps: 4 });
    await page.mouse.move(turn.centre.x + radius, turn.centre.y, { steps: 4 });
    await page.mouse.up();
    const turned = await page.evaluate((id) => ({
      rotation: state.notes[id].rotation, transform: document.getElementById(id).style.transform,
    }), items[0]);
    assert.ok(Math.abs(turned.rotation - 120) < 2, `turned by about 90 degrees: ${turned.rotation}`);
    const shown = /^rotate\(([-\d.e]+)deg\)$/.exec(turned.transform);
    assert.ok(shown && Math.abs(Number(shown[1]) - turned.rotation) < 0.01, `the note is drawn at its angle: ${turned.transform}`);
  });
}
