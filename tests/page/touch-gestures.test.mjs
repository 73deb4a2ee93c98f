// Fingers on the touch board: one-finger pan with momentum, pinch zoom about the fingers,
// multi-finger taps for undo and redo, note drags and double-tap editing, all through the
// browser's own touch input under a paused clock.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, pauseClock } from '../support/page-harness.mjs';
import { fingers, openTouchBoard } from '../support/touch-input.mjs';

const session = pageSession();

// The touch board on `device` under a paused clock, with fingers on its screen.
async function touchBoard(device = 'phonePortrait') {
  const page = await openTouchBoard(session, device);
  await page.clock.install();
  await pauseClock(page);
  return { page, hand: await fingers(page) };
}

const FRAME_MS = 16;

const view = (page) => page.evaluate(() => {
  const viewport = document.getElementById('canvas-viewport');
  return { left: viewport.scrollLeft, top: viewport.scrollTop, scale: state.scale };
});

const boardPointAt = (page, x, y) => page.evaluate(([cx, cy]) => clientToBoard(cx, cy), [x, y]);

// A regular note in the visible board; its id and the centre of its header on screen.
const placeNote = (page, offset = { x: 40, y: 120 }, title = 'Touch me') => page.evaluate(({ offset, title }) => {
  const visible = getVisibleViewport();
  const id = createNote(visible.x + offset.x, visible.y + offset.y, title, 'regular');
  const rect = document.getElementById(id).querySelector('.note-header').getBoundingClientRect();
  return { id, x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
}, { offset, title });

const notePlace = (page, id) => page.evaluate((noteId) => {
  const note = document.getElementById(noteId);
  return { x: parseFloat(note.style.left), y: parseFloat(note.style.top) };
}, id);

const stacks = (page) => page.evaluate(() => ({ undo: HistoryManager.undoStack.length, redo: HistoryManager.redoStack.length }));

// Fingers land one after another at `points`, optionally move to `moved`, stay `holdMs` and lift
// one after another.
async function multiTap(page, hand, points, { moved = null, holdMs = 0 } = {}) {
  const down = [];
  for (const [id, point] of points.entries()) {
    down.push({ ...point, id });
    await hand.set([...down]);
  }
  if (moved) await hand.set(moved.map((point, id) => ({ ...point, id })));
  if (holdMs) await page.clock.runFor(holdMs);
  const current = moved ? moved.map((point, id) => ({ ...point, id })) : down;
  for (let left = current.length - 1; left >= 0; left -= 1) await hand.set(current.slice(0, left));
}

test('one finger pans the board with the move tool only on the open board', async () => {
  // Where the finger starts: the open board, or a note's text or the corner handle of its gizmo
  // (a selected note placed where the board cases start).
  const cases = [
    { name: 'move tool on the board', tool: 'move', start: 'board', scroll: { left: 50, top: 100 } },
    { name: 'pen', tool: 'pen', start: 'board', scroll: { left: 0, top: 0 }, strokes: 1 },
    { name: 'move tool in a note\'s text', tool: 'move', start: 'editor', scroll: { left: 0, top: 0 } },
    { name: 'move tool on a corner handle of the selected note', tool: 'move', start: 'corner', scroll: { left: 0, top: 0 }, resized: true },
  ];
  const { page, hand } = await touchBoard();
  for (const c of cases) {
    await page.evaluate((name) => setTool(name), c.tool);
    let note = null;
    let from = { x: 200, y: 600 };
    if (c.start !== 'board') {
      note = await placeNote(page, { x: 40, y: 420 });
      Object.assign(note, await page.evaluate((id) => {
        selectNote(id);
        const centre = (el) => { const r = el.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }; };
        const element = document.getElementById(id);
        return { editor: centre(element.querySelector('.text-editor')), corner: centre(document.querySelector('.gizmo-handle[data-handle="tl"]')), width: element.offsetWidth };
      }, note.id));
      from = note[c.start];
    }
    const before = await view(page);
    const strokes = await page.evaluate(() => document.querySelectorAll('#drawing-layer .drawn-line').length);
    await hand.set([{ ...from, id: 0 }]);
    for (let i = 1; i <= 5; i += 1) {
      await hand.set([{ x: from.x - 10 * i, y: from.y - 20 * i, id: 0 }]);
      await page.clock.runFor(FRAME_MS);
    }
    await hand.set([]);
    const after = await view(page);
    await page.clock.runFor(FRAME_MS);
    assert.deepEqual({ left: after.left - before.left, top: after.top - before.top }, c.scroll, c.name);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#drawing-layer .drawn-line').length) - strokes, c.strokes || 0, c.name);
    if (note) {
      const width = await page.evaluate((id) => document.getElementById(id).offsetWidth, note.id);
      assert.equal(width > note.width, Boolean(c.resized), `${c.name}: width ${note.width} -> ${width}`);
      await page.evaluate(() => { document.activeElement?.blur?.(); deselectNote(); });
    }
  }
});

test('a pinch zooms about the fingers\' midpoint, within the zoom range, ignoring fingers closer than 20 px', async () => {
  const cases = [
    {
      name: 'spread to twice the distance about a fixed midpoint',
      scale: 1, from: [{ x: 145, y: 400 }, { x: 245, y: 400 }],
      steps: [[{ x: 120, y: 400 }, { x: 270, y: 400 }], [{ x: 95, y: 400 }, { x: 295, y: 400 }]],
      expectScale: 2,
    },
    {
      name: 'from 4 to twice the distance stops at 5',
      scale: 4, from: [{ x: 145, y: 400 }, { x: 245, y: 400 }],
      steps: [[{ x: 95, y: 400 }, { x: 295, y: 400 }]],
      expectScale: 5,
    },
    {
      name: 'pinched to 19 px nothing changes, then resumes from the first distance',
      scale: 1, from: [{ x: 145, y: 400 }, { x: 245, y: 400 }],
      steps: [[{ x: 185.5, y: 400 }, { x: 204.5, y: 400 }]],
      expectScale: 1, unchangedView: true,
      then: [[{ x: 120, y: 400 }, { x: 270, y: 400 }]], thenScale: 1.5,
    },
    {
      name: 'fingers landed 10 px apart zoom from where they first reach 20 px',
      scale: 1, from: [{ x: 190, y: 400 }, { x: 200, y: 400 }],
      steps: [[{ x: 180, y: 400 }, { x: 220, y: 400 }], [{ x: 160, y: 400 }, { x: 240, y: 400 }]],
      expectScale: 2,
    },
    {
      name: 'two fingers moved together pan the board with them',
      scale: 1.5, from: [{ x: 145, y: 400 }, { x: 245, y: 400 }],
      steps: [[{ x: 160, y: 420 }, { x: 260, y: 420 }], [{ x: 175, y: 440 }, { x: 275, y: 440 }]],
      expectScale: 1.5,
    },
  ];
  const { page, hand } = await touchBoard();
  const mid = (pair) => ({ x: (pair[0].x + pair[1].x) / 2, y: (pair[0].y + pair[1].y) / 2 });
  const place = (pair) => hand.set(pair.map((point, id) => ({ ...point, id })));
  for (const c of cases) {
    await page.evaluate((scale) => applyCanvasZoom(scale), c.scale);
    const startMid = mid(c.from);
    const anchor = await boardPointAt(page, startMid.x, startMid.y);
    await place(c.from);
    const before = await view(page);
    for (const pair of c.steps) await place(pair);
    const after = await view(page);
    assert.ok(Math.abs(after.scale - c.expectScale) < 1e-9, `${c.name}: scale ${after.scale}`);
    if (c.unchangedView) {
      assert.deepEqual(after, before, c.name);
      for (const pair of c.then) await place(pair);
      assert.ok(Math.abs((await view(page)).scale - c.thenScale) < 1e-9, `${c.name}: resumed`);
    } else {
      // The board point that lay under the fingers' first midpoint lies under their last one.
      const endMid = mid(c.steps.at(-1));
      const under = await boardPointAt(page, endMid.x, endMid.y);
      const slack = 2 / after.scale;
      assert.ok(Math.abs(under.x - anchor.x) <= slack && Math.abs(under.y - anchor.y) <= slack,
        `${c.name}: ${JSON.stringify(anchor)} now ${JSON.stringify(under)}`);
    }
    await hand.set([]);
  }
});

test('quick taps with two fingers undo, with three redo; longer, moved or more-finger taps do nothing', async () => {
  const two = [{ x: 150, y: 500 }, { x: 250, y: 500 }];
  const three = [...two, { x: 200, y: 600 }];
  const cases = [
    { name: 'two fingers', points: two, expect: 'undo' },
    { name: 'two fingers, one moved 8 px', points: two, moved: [two[0], { x: 258, y: 492 }], expect: 'undo' },
    { name: 'three fingers', points: three, expect: 'redo' },
    { name: 'four fingers', points: [...three, { x: 300, y: 600 }], expect: 'nothing' },
    { name: 'two fingers held 300 ms', points: two, holdMs: 300, expect: 'nothing' },
    { name: 'two fingers, the last moved 9 px', points: two, moved: [two[0], { x: 259, y: 500 }], expect: 'nothing' },
    { name: 'two fingers, the first moved 9 px', points: two, moved: [{ x: 150, y: 509 }, two[1]], expect: 'nothing' },
    { name: 'a quick pinch', points: two, moved: [{ x: 110, y: 500 }, { x: 290, y: 500 }], expect: 'nothing' },
  ];
  const { page, hand } = await touchBoard();
  for (const c of cases) {
    await page.evaluate(() => { applyCanvasZoom(1); historyClear(); });
    // A note moved twice and once undone: one step to undo and one to redo.
    const note = await placeNote(page, { x: 20, y: 20 });
    const places = await page.evaluate((id) => {
      const element = document.getElementById(id);
      const start = parseFloat(element.style.left);
      for (const shift of [100, 200]) {
        const before = captureTransformItem(element);
        element.style.left = `${start + shift}px`;
        state.notes[id].translateX = start + shift;
        recordEdit(new TransformCommand({ before: { items: [before] }, after: { items: [captureTransformItem(element)] } }), { fields: ['x', 'y'] });
      }
      historyUndo();
      return { undo: start, nothing: start + 100, redo: start + 200 };
    }, note.id);
    await multiTap(page, hand, c.points, c);
    assert.equal((await notePlace(page, note.id)).x, places[c.expect], c.name);
  }
});

test('a pen stroke begun with one finger is gone when a second finger lands, and the two fingers zoom', async () => {
  const { page, hand } = await touchBoard();
  await page.evaluate(() => setTool('pen'));
  const steps = await stacks(page);
  await hand.set([{ x: 150, y: 560, id: 0 }]);
  for (const y of [580, 600, 620]) {
    await hand.set([{ x: 150, y, id: 0 }]);
    await page.clock.runFor(FRAME_MS);
  }
  const strokeShown = () => page.evaluate(() => document.querySelectorAll('#drawing-layer .drawn-line, #drawing-layer .stroke-preview').length);
  assert.ok(await strokeShown() > 0, 'the stroke is drawn while one finger moves');
  await hand.set([{ x: 150, y: 620, id: 0 }, { x: 250, y: 620, id: 1 }]);
  assert.equal(await strokeShown(), 0);
  assert.equal(await page.evaluate(() => state.isDrawing), false);
  await hand.set([{ x: 100, y: 620, id: 0 }, { x: 300, y: 620, id: 1 }]);
  assert.equal((await view(page)).scale, 2);
  await hand.set([]);
  await page.clock.runFor(FRAME_MS);
  assert.equal(await strokeShown(), 0);
  assert.deepEqual(await stacks(page), steps);
});

test('a pan goes on after the finger lifts, slowing down, unless it ended slower than half a pixel a frame', async () => {
  // The finger moves up `stepPx` every `stepMs`: its last speed is stepPx * 16 / stepMs px a frame.
  const cases = [
    { name: 'flick', stepPx: 30, stepMs: FRAME_MS, expect: 'slows' },
    { name: 'drag at 1 px a frame', stepPx: 1, stepMs: FRAME_MS, expect: 'moves' },
    { name: 'slow drag at 0.32 px a frame', stepPx: 2, stepMs: 100, expect: 'stops' },
  ];
  const { page, hand } = await touchBoard();
  for (const c of cases) {
    await hand.set([{ x: 200, y: 600, id: 0 }]);
    for (let i = 1; i <= 6; i += 1) {
      await page.clock.runFor(c.stepMs);
      await hand.set([{ x: 200, y: 600 - c.stepPx * i, id: 0 }]);
    }
    await hand.set([]);
    const tops = [(await view(page)).top];
    for (let frame = 0; frame < 6; frame += 1) {
      await page.clock.runFor(FRAME_MS);
      tops.push((await view(page)).top);
    }
    // The finger moved up, so the board goes on scrolling down.
    const steps = tops.slice(1).map((top, i) => top - tops[i]);
    if (c.expect === 'stops') assert.deepEqual(steps, [0, 0, 0, 0, 0, 0], c.name);
    else assert.ok(steps.every((step) => step > 0), `${c.name}: ${steps}`);
    if (c.expect === 'slows') assert.ok(steps.at(-1) < steps[0], `${c.name} slows: ${steps}`);
    // A finger landing stops it; the board never moves on for ever.
    await hand.set([{ x: 200, y: 300, id: 0 }]);
    const held = (await view(page)).top;
    await page.clock.runFor(10 * FRAME_MS);
    assert.equal((await view(page)).top, held, `${c.name}: a landing finger stops it`);
    await hand.set([]);
  }
});

test('one finger on a note with the move tool drags the note, not the board, as one undo step', async () => {
  const { page, hand } = await touchBoard();
  const note = await placeNote(page);
  const start = await notePlace(page, note.id);
  const board = await view(page);
  const steps = await stacks(page);
  await hand.swipe({ x: note.x, y: note.y }, { x: note.x + 60, y: note.y + 90 }, 6);
  await page.clock.runFor(FRAME_MS);
  assert.deepEqual(await view(page), board);
  assert.deepEqual(await notePlace(page, note.id), { x: start.x + 60, y: start.y + 90 });
  assert.deepEqual(await stacks(page), { undo: steps.undo + 1, redo: 0 });
  await page.evaluate(() => historyUndo());
  assert.deepEqual(await notePlace(page, note.id), start);
});

test('a tap on a note presses it once, though the browser follows the tap with mouse events of its own', async () => {
  const { page, hand } = await touchBoard();
  const note = await placeNote(page);
  await page.evaluate(() => {
    window.presses = [];
    window.addEventListener('mousedown', (e) => window.presses.push(e.isTrusted ? 'browser' : 'forwarded'), true);
    window.addEventListener('click', () => window.presses.push('click'), true);
  });
  await hand.tap({ x: note.x, y: note.y });
  await page.clock.runFor(FRAME_MS);
  assert.deepEqual(await page.evaluate(() => window.presses), ['forwarded', 'click']);
  assert.deepEqual(await page.evaluate(() => state.selectedIds), [note.id]);
});

test('a second finger on a dragged note turns the drag into a pinch and puts the note back', async () => {
  const { page, hand } = await touchBoard();
  const note = await placeNote(page);
  const start = await notePlace(page, note.id);
  const steps = await stacks(page);
  await hand.set([{ x: note.x, y: note.y, id: 0 }]);
  for (const dx of [10, 20, 30]) {
    await hand.set([{ x: note.x + dx, y: note.y, id: 0 }]);
    await page.clock.runFor(FRAME_MS);
  }
  await hand.set([{ x: note.x + 30, y: note.y, id: 0 }, { x: note.x + 130, y: note.y, id: 1 }]);
  await hand.set([{ x: note.x - 20, y: note.y, id: 0 }, { x: note.x + 180, y: note.y, id: 1 }]);
  await hand.set([]);
  await page.clock.runFor(FRAME_MS);
  assert.equal((await view(page)).scale, 2);
  assert.deepEqual(await notePlace(page, note.id), start);
  assert.deepEqual(await stacks(page), steps);
  assert.equal(await page.evaluate(() => state.isDragging), false);
});

test('a double tap on a note enters edit mode with the caret at the end; other tap pairs do not', async () => {
  const cases = [
    { name: 'same note 250 ms apart', taps: ['a', 250, 'a'], editing: true },
    { name: 'same note 300 ms apart', taps: ['a', 300, 'a'], editing: false },
    { name: 'same note 16 px apart', taps: ['a', 100, 'a+16'], editing: false },
    { name: 'two different notes', taps: ['a', 100, 'b'], editing: false },
    { name: 'a canvas tap in between', taps: ['a', 50, 'canvas', 50, 'a'], editing: false },
  ];
  for (const c of cases) {
    const { page, hand } = await touchBoard();
    const a = await placeNote(page, { x: 20, y: 40 }, 'First');
    const spots = { a, 'a+16': { x: a.x + 16, y: a.y }, b: await placeNote(page, { x: 20, y: 300 }, 'Second'), canvas: { x: 300, y: 700 } };
    await page.evaluate((id) => { document.getElementById(id).querySelector('.text-editor').textContent = 'Some words'; }, a.id);
    for (const step of c.taps) {
      if (typeof step === 'number') await page.clock.runFor(step);
      else await hand.tap(spots[step]);
    }
    const result = await page.evaluate((id) => {
      const editor = document.getElementById(id).querySelector('.text-editor');
      return {
        editing: [...document.querySelectorAll('.note.m-is-editing')].map((note) => note.id),
        caret: document.activeElement === editor ? getCaretIndex(editor) : null,
      };
    }, a.id);
    assert.deepEqual(result, c.editing ? { editing: [a.id], caret: 'Some words'.length } : { editing: [], caret: null }, c.name);
  }
});

test('edit mode ends 120 ms after the focus leaves the note, unless it comes back', async () => {
  const cases = [
    { name: 'focus left', back: false },
    { name: 'focus back within 120 ms', back: true },
  ];
  for (const c of cases) {
    const { page, hand } = await touchBoard();
    const note = await placeNote(page);
    await hand.tap(note);
    await page.clock.runFor(100);
    await hand.tap(note);
    const editing = () => page.evaluate((id) => document.getElementById(id).classList.contains('m-is-editing'), note.id);
    assert.equal(await editing(), true, c.name);
    await page.evaluate(() => document.activeElement.blur());
    await page.clock.runFor(60);
    if (c.back) await page.evaluate((id) => document.getElementById(id).querySelector('.text-editor').focus(), note.id);
    await page.clock.runFor(59);
    assert.equal(await editing(), true, `${c.name}: at 119 ms`);
    await page.clock.runFor(1);
    assert.equal(await editing(), c.back, `${c.name}: at 120 ms`);
  }
});

test('the board fits between the touch chrome, and a selected note\'s gizmo has finger-sized handles', async () => {
  // The board's box on screen: below the top bar and its banner, beside or above the dock.
  const cases = [
    { device: 'phonePortrait', board: { top: 92, right: 390, bottom: 772, left: 0 } },
    { device: 'phoneLandscape', board: { top: 92, right: 772, bottom: 390, left: 0 } },
    { device: 'tabletLandscape', board: { top: 96, right: 1180, bottom: 820, left: 80 } },
    { device: 'tabletPortrait', board: { top: 96, right: 820, bottom: 1100, left: 0 } },
  ];
  for (const c of cases) {
    const { page } = await touchBoard(c.device);
    const note = await placeNote(page, { x: 80, y: 80 });
    await page.evaluate((id) => selectNote(id), note.id);
    await page.screenshot({ path: `/tmp/touch-gizmo-${c.device}.png` });
    const seen = await page.evaluate((id) => {
      const rect = document.getElementById('canvas-viewport').getBoundingClientRect();
      const gizmo = document.getElementById('selection-gizmo');
      const frame = gizmo.getBoundingClientRect();
      // Handles are placed from the frame's inner edge.
      const inner = { left: frame.left + gizmo.clientLeft, top: frame.top + gizmo.clientTop };
      const box = (name) => {
        const handle = document.querySelector(`.gizmo-handle[data-handle="${name}"]`).getBoundingClientRect();
        return { w: Math.round(handle.width), h: Math.round(handle.height), above: Math.round(inner.top - handle.top) };
      };
      return {
        board: { top: rect.top, right: rect.right, bottom: rect.bottom, left: rect.left },
        touchAction: getComputedStyle(document.getElementById('canvas-viewport')).touchAction,
        corner: { ...box('tl'), outside: Math.round(inner.left - document.querySelector('.gizmo-handle[data-handle="tl"]').getBoundingClientRect().left) },
        rotation: box('rot'),
        frameBorder: gizmo.clientLeft,
        header: Math.round(document.getElementById(id).querySelector('.note-header').getBoundingClientRect().height),
      };
    }, note.id);
    assert.deepEqual(seen, {
      board: c.board, touchAction: 'none',
      corner: { w: 22, h: 22, above: 13, outside: 13 }, rotation: { w: 24, h: 24, above: 44 }, frameBorder: 2, header: 44,
    }, c.device);
  }
});
