// Drawing tools driven by the mouse: pen strokes and dots, straight segments, shapes, arrows,
// vertex lines (also left half-built by a tool switch) and the eraser with its single undo step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { click, drag, frames, moveTo, toBoard, useTool } from '../support/board-pointer.mjs';

const session = pageSession();

async function setWidth(page, fieldId, width) {
  await page.evaluate(([id, value]) => {
    document.getElementById(id).value = String(value);
    window.updatePenState();
  }, [fieldId, width]);
}

const paths = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#drawing-layer .drawn-line'))
  .map((p) => ({ id: p.id, d: p.getAttribute('d'), width: p.getAttribute('stroke-width'), fill: p.getAttribute('fill'),
    stroke: p.getAttribute('stroke'), cap: p.getAttribute('stroke-linecap'), arrow: p.dataset.arrow || null })));

const numbersOf = (d) => d.match(/-?[\d.]+(?:e[-+]?\d+)?/gi).map(Number);

test('path data of point lists: quadratic through midpoints, Catmull-Rom cubics, arrowheads', async () => {
  const page = await session.openBoard();
  const rows = [
    ['two pen points', [[0, 0], [10, 0]], { pointsVersion: 1 }, 'M 0 0 L 10 0'],
    ['three pen points', [[0, 0], [10, 0], [10, 10]], { pointsVersion: 1 }, 'M 0 0 L 5 0 Q 10 0 10 5 L 10 10'],
    ['four pen points', [[0, 0], [10, 0], [10, 10], [0, 10]], { pointsVersion: 1 }, 'M 0 0 L 5 0 Q 10 0 10 5 Q 10 10 5 10 L 0 10'],
    ['two vertex points', [[0, 0], [12, 6]], { pointsVersion: 2 }, 'M 0 0 L 12 6'],
    ['three vertex points', [[0, 0], [60, 0], [60, 60]], { pointsVersion: 2 }, 'M 0 0 C 10 0 50 -10 60 0 C 70 10 60 50 60 60'],
    ['unknown version reads as vertex', [[0, 0], [60, 0], [60, 60]], { pointsVersion: 7 }, 'M 0 0 C 10 0 50 -10 60 0 C 70 10 60 50 60 60'],
    ['bad points are dropped', [[0, 0], ['x', 1], [10, 0]], { pointsVersion: 1 }, 'M 0 0 L 10 0'],
    ['one valid point gives nothing', [[0, 0], [NaN, 1]], { pointsVersion: 1 }, ''],
    ['tiny numbers stay exact', [[1e-7, 0], [2, -0]], { pointsVersion: 1 }, 'M 1e-7 0 L 2 0'],
  ];
  const built = await page.evaluate((list) => list.map(([, points, options]) =>
    buildLinePathDFromPoints(points.map(([x, y]) => ({ x, y })), options)), rows);
  rows.forEach(([name, , , expected], i) => assert.equal(built[i], expected, name));

  // Written numbers read back to the same points.
  const readBack = await page.evaluate(() => parsePath(buildLinePathDFromPoints(
    [{ x: 1e-7, y: 1 / 3 }, { x: -123456789.125, y: 5e21 }], { pointsVersion: 1 })));
  assert.deepEqual(readBack, [{ x: 1e-7, y: 1 / 3 }, { x: -123456789.125, y: 5e21 }]);

  const arrows = await page.evaluate(() => [2, 5, 'wide'].map((width) =>
    buildLinePathDFromPoints([{ x: 0, y: 0 }, { x: 100, y: 0 }], { pointsVersion: 1, arrow: true, strokeWidth: width })));
  for (const [i, length] of [[0, 10], [1, 20], [2, 10]]) {
    const n = numbersOf(arrows[i]);
    // M 0 0 L 100 0 M tip L wingA M tip L wingB
    const [tipX, tipY, ax, ay, , , bx, by] = n.slice(4);
    assert.equal(tipX, 100);
    assert.ok(Math.abs(Math.hypot(ax - tipX, ay - tipY) - length) < 1e-9, `wing length ${length}`);
    assert.ok(Math.abs(Math.hypot(bx - tipX, by - tipY) - length) < 1e-9, `wing length ${length}`);
    assert.ok(Math.abs(Math.abs(Math.atan2(tipY - ay, tipX - ax)) - Math.PI / 6) < 1e-9, 'wing at 30 degrees');
  }
});

test('a pen click leaves a round dot, a drag a smoothed stroke, shift a straight segment', async () => {
  const page = await session.openBoard();
  await useTool(page, 'pen');
  await setWidth(page, 'pen-width-num', 6);

  await click(page, 300, 300);
  const dotAt = await toBoard(page, 300, 300);
  let drawn = await paths(page);
  assert.equal(drawn.length, 1);
  assert.equal(drawn[0].d, `M ${dotAt.x} ${dotAt.y} L ${dotAt.x} ${dotAt.y}`);
  assert.deepEqual([drawn[0].width, drawn[0].cap, drawn[0].fill], ['6', 'round', 'none']);

  // A growing stroke is shown in pieces; together they draw exactly the stroke's own path.
  const shownStroke = () => page.evaluate(() => {
    const dedupe = (points) => points.filter((p, i) => i === 0 || p.x !== points[i - 1].x || p.y !== points[i - 1].y);
    const pieces = Array.from(document.querySelectorAll('#drawing-layer .stroke-preview path'));
    return {
      pieces: pieces.length,
      shown: dedupe(pieces.flatMap((piece) => parsePath(piece.getAttribute('d')))),
      full: dedupe(parsePath(buildLinePathDFromPoints(state.drawPoints, { pointsVersion: 1 }))),
      hidden: state.currentPath.style.visibility === 'hidden',
      count: state.drawPoints.length,
    };
  });
  await moveTo(page, 400, 400);
  await page.mouse.down();
  for (let i = 1; i <= 150; i += 1) await moveTo(page, 400 + i * 1.5, 400 + (i % 7) * 4);
  let shown = await shownStroke();
  assert.equal(shown.count, 151);
  assert.ok(shown.pieces >= 3, `drawn in ${shown.pieces} pieces`);
  assert.deepEqual(shown.shown, shown.full);
  assert.equal(shown.hidden, true);

  await page.keyboard.down('Shift');
  await moveTo(page, 600, 420);
  const straight = await page.evaluate(() => ({
    d: state.currentPath.getAttribute('d'),
    pieces: document.querySelectorAll('#drawing-layer .stroke-preview').length,
    visible: state.currentPath.style.visibility !== 'hidden',
  }));
  const from = await toBoard(page, 400, 400);
  const to = await toBoard(page, 600, 420);
  assert.deepEqual(straight, { d: `M ${from.x} ${from.y} L ${to.x} ${to.y}`, pieces: 0, visible: true });
  await page.keyboard.up('Shift');
  // Without shift the stroke goes on from the straight segment's end.
  await moveTo(page, 620, 440);
  await moveTo(page, 640, 430);
  shown = await shownStroke();
  assert.equal(shown.count, 4);
  assert.deepEqual(shown.shown, shown.full);
  const points = await page.evaluate(() => state.drawPoints.map((p) => ({ ...p })));
  await page.mouse.up();
  await frames(page, 1);
  const finished = await page.evaluate((list) => {
    const path = document.querySelector('#drawing-layer .drawn-line:last-of-type');
    return { d: path.getAttribute('d'), expected: buildLinePathDFromPoints(list, { pointsVersion: 1 }),
      preview: document.querySelectorAll('.stroke-preview').length, visibility: path.style.visibility };
  }, points);
  assert.equal(finished.d, finished.expected);
  assert.deepEqual([finished.preview, finished.visibility], [0, '']);

  drawn = await paths(page);
  assert.equal(drawn.length, 2);
  // Pen strokes go on top, and each is one undo step.
  const undone = await page.evaluate(() => {
    const before = document.querySelectorAll('.drawn-line').length;
    historyUndo();
    return [before, document.querySelectorAll('.drawn-line').length, HistoryManager.undoStack.length];
  });
  assert.deepEqual(undone, [2, 1, 1]);
});

test('line, rectangle, ellipse and triangle drags give their path data', async () => {
  const page = await session.openBoard();
  const cases = [
    ['line', (s, e) => `M ${s.x} ${s.y} L ${e.x} ${e.y}`],
    ['square', (s, e) => `M ${s.x} ${s.y} h ${e.x - s.x} v ${e.y - s.y} h ${s.x - e.x} Z`],
    ['circle', (s, e) => {
      const rx = Math.abs(e.x - s.x) / 2;
      const ry = Math.abs(e.y - s.y) / 2;
      const cx = Math.min(s.x, e.x) + rx;
      const cy = Math.min(s.y, e.y) + ry;
      return `M ${cx - rx} ${cy} a ${rx} ${ry} 0 1 0 ${2 * rx} 0 a ${rx} ${ry} 0 1 0 ${-2 * rx} 0`;
    }],
    ['triangle', (s, e) => `M ${(s.x + e.x) / 2} ${s.y} L ${e.x} ${e.y} L ${s.x} ${e.y} Z`],
  ];
  for (const [tool, expected] of cases) {
    await useTool(page, tool);
    await drag(page, [[500, 300], [560, 330], [620, 380]]);
    const s = await toBoard(page, 500, 300);
    const e = await toBoard(page, 620, 380);
    // Lines and shapes go to the bottom of the drawing layer.
    const d = await page.evaluate(() => document.querySelector('#drawing-layer .drawn-line').getAttribute('d'));
    assert.equal(d, expected(s, e), tool);
  }
  assert.equal((await paths(page)).length, 4);

  // Shift keeps a shape's box square; a filled shape that never grew leaves nothing behind.
  await useTool(page, 'square');
  await drag(page, [[200, 500], [260, 520]], { hold: ['Shift'] });
  const squared = await page.evaluate(() => document.querySelector('#drawing-layer .drawn-line').getAttribute('d'));
  assert.match(squared, / h 60 v 60 h -60 Z$/);
  await page.evaluate(() => window.togglePenStyle('filled'));
  await click(page, 700, 500);
  assert.equal((await paths(page)).length, 5);
  await drag(page, [[700, 500], [740, 540]]);
  assert.equal((await paths(page)).length, 6);
  const filled = (await paths(page))[0];
  assert.deepEqual([filled.stroke, filled.width, filled.fill !== 'none'], ['none', '0', true]);
});

test('an arrow line gets wings four times its width, at least 10 px', async () => {
  const page = await session.openBoard();
  await useTool(page, 'line');
  await page.evaluate(() => window.togglePenStyle('arrow'));
  for (const [width, wing] of [[2, 10], [5, 20]]) {
    await setWidth(page, 'line-width-num', width);
    await drag(page, [[300, 300], [400, 300], [500, 300]]);
    const line = (await paths(page))[0];
    assert.equal(line.arrow, 'true');
    const [, , , , tipX, tipY, ax, ay] = numbersOf(line.d);
    assert.ok(Math.abs(Math.hypot(tipX - ax, tipY - ay) - wing) < 1e-9, `width ${width}`);
  }
  // A dragged line keeps exactly two points and no editable vertices.
  const editable = await page.evaluate(() => Object.values(state.lines).some((line) => line.points));
  assert.equal(editable, false);
});

test('a vertex line takes a vertex per click and ends on a right click', async () => {
  const page = await session.openBoard();
  await useTool(page, 'line');
  await page.evaluate(() => window.toggleLineVertexMode());
  const clicks = [[300, 300], [420, 300]];
  for (const [x, y] of clicks) await click(page, x, y);
  await moveTo(page, 420, 420);
  const preview = await page.evaluate(() => ({ drawing: state.isDrawing, d: state.currentPath.getAttribute('d') }));
  assert.equal(preview.drawing, true);
  assert.match(preview.d, /^M [\d.]+ [\d.]+ C /);
  await page.mouse.click(420, 420, { button: 'right' });
  await frames(page, 1);

  const a = await toBoard(page, 300, 300);
  const b = await toBoard(page, 420, 300);
  const c = await toBoard(page, 420, 420);
  const line = await page.evaluate(() => {
    const path = document.querySelector('#drawing-layer .drawn-line');
    return { d: path.getAttribute('d'), points: state.lines[path.id].points, version: state.lines[path.id].pointsVersion,
      drawing: state.isDrawing };
  });
  assert.equal(line.drawing, false);
  assert.deepEqual(line.points, [a, b, c]);
  assert.equal(line.version, 2);
  const n = numbersOf(line.d);
  // First cubic control point: A + (B - A) / 6.
  assert.ok(Math.abs(n[2] - (a.x + (b.x - a.x) / 6)) < 1e-9);
  assert.ok(Math.abs(n[3] - (a.y + (b.y - a.y) / 6)) < 1e-9);
  assert.equal((line.d.match(/C/g) || []).length, 2);
});

test('switching tools during a vertex line finishes it, or drops a lone first vertex', async () => {
  const page = await session.openBoard();
  const cases = [
    ['two vertices, then the select tool', [[300, 300], [400, 350]], 'select', 1],
    ['two vertices, then the pen', [[300, 300], [400, 350]], 'pen', 1],
    ['two vertices, then vertex mode off', [[300, 300], [400, 350]], null, 1],
    ['one vertex, then the eraser', [[300, 300]], 'eraser', 0],
  ];
  for (const [name, vertices, nextTool, kept] of cases) {
    await page.evaluate(() => {
      document.querySelectorAll('#drawing-layer .drawn-line').forEach((p) => p.remove());
      window.setTool('line');
      window.setVertexModeButtonState(true);
      window.updatePenState();
    });
    for (const [x, y] of vertices) await click(page, x, y);
    await moveTo(page, 500, 500);
    if (nextTool) await useTool(page, nextTool);
    else await page.evaluate(() => window.toggleLineVertexMode());
    const result = await page.evaluate(() => ({
      drawing: state.isDrawing,
      current: state.currentPath,
      lines: Array.from(document.querySelectorAll('#drawing-layer .drawn-line')).map((p) => ({
        d: p.getAttribute('d'), points: state.lines[p.id] && state.lines[p.id].points })),
    }));
    assert.equal(result.drawing, false, name);
    assert.equal(result.current, null, name);
    assert.equal(result.lines.length, kept, name);
    if (kept) {
      const start = await toBoard(page, ...vertices[0]);
      const end = await toBoard(page, ...vertices[1]);
      assert.deepEqual(result.lines[0].points, [start, end], name);
      assert.equal(result.lines[0].d, `M ${start.x} ${start.y} L ${end.x} ${end.y}`, name);
    }
  }
});

test('the eraser removes what lies topmost under it, in one undo step per drag', async () => {
  const page = await session.openBoard();
  await useTool(page, 'pen');
  await setWidth(page, 'pen-width-num', 8);
  for (const y of [300, 360, 420]) await drag(page, [[300, y], [400, y], [500, y]]);
  // A note over the third stroke's middle hides it from the eraser there.
  await page.evaluate(async () => {
    const rect = document.getElementById('canvas-content').getBoundingClientRect();
    createNote((360 - rect.left) / state.scale, (390 - rect.top) / state.scale, 'Cover', 'regular');
  });
  const ids = (await paths(page)).map((p) => p.id);
  assert.equal(ids.length, 3);
  const undoDepth = await page.evaluate(() => HistoryManager.undoStack.length);

  await useTool(page, 'eraser');
  const sweep = [];
  for (let y = 280; y <= 440; y += 4) sweep.push([400, y]);
  await drag(page, sweep);

  const left = (await paths(page)).map((p) => p.id);
  assert.deepEqual(left, [ids[2]], 'the two open strokes are erased, the covered one stays');
  const history = await page.evaluate(() => HistoryManager.undoStack.map((entry) => [entry.type, entry.label]));
  assert.equal(history.length, undoDepth + 1);
  assert.deepEqual(history[history.length - 1], ['BATCH', 'Erase']);

  await page.evaluate(() => historyUndo());
  const restored = (await paths(page)).map((p) => p.id).sort();
  assert.deepEqual(restored, [...ids].sort());

  // Every button but the middle one erases.
  await drag(page, [[450, 300]], { button: 'right' });
  assert.equal((await paths(page)).some((p) => p.id === ids[0]), false);

  // Far out, strokes take no presses in the select and move tools, but the eraser still reaches them.
  const target = await page.evaluate((id) => {
    document.getElementById('eraser-width-num').value = '4';
    window.updateEraserState();
    applyCanvasZoom(0.3);
    const box = document.getElementById(id).getBoundingClientRect();
    return { x: box.left + box.width / 4, y: box.top + box.height / 2 };
  }, ids[1]);
  const farSweep = [];
  for (let dy = -4; dy <= 4; dy += 1) farSweep.push([target.x, target.y + dy]);
  await drag(page, farSweep);
  assert.equal((await paths(page)).some((p) => p.id === ids[1]), false, 'erased at 30 %');
  await useTool(page, 'select');
  const hitFarOut = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.classList.contains('drawn-line'),
    await page.evaluate((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return { x: box.left + box.width / 8, y: box.top + box.height / 2 };
    }, ids[2]));
  assert.equal(hitFarOut, false, 'no hit testing of strokes far out in the select tool');
});

test('a brisk eraser swipe erases the thin strokes it crossed, and only along its own drags', async () => {
  const page = await session.openBoard();
  const upright = (x) => [[x, 340], [x, 400], [x, 460]];
  const across = (y) => [[y - 30, y], [y, y], [y + 30, y]];
  const steps = (from, to, count) => Array.from({ length: count + 1 }, (_, i) =>
    [from[0] + ((to[0] - from[0]) * i) / count, from[1] + ((to[1] - from[1]) * i) / count]);
  // The swipes move 60 px (85 px on the diagonal) per frame and end beyond the last stroke.
  const rows = [
    ['strokes between moves 60 px apart', [311, 372, 433, 494, 555].map(upright), [steps([280, 400], [640, 400], 6)], []],
    ['strokes between diagonal moves', [331, 392, 453, 514].map(across), [steps([300, 300], [600, 600], 5)], []],
    ['a stroke beside the swipe, past the eraser\'s reach', [[[300, 420], [450, 420], [600, 420]]], [steps([280, 400], [640, 400], 6)], [0]],
    ['a stroke between one drag\'s end and the next press', [upright(500)], [[[300, 400], [360, 400]], [[640, 400], [700, 400]]], [0]],
  ];
  for (const [name, strokes, swipes, kept] of rows) {
    await page.evaluate(() => clearCanvas({ skipDirtyMark: true }));
    await useTool(page, 'pen');
    await setWidth(page, 'pen-width-num', 2);
    for (const stroke of strokes) await drag(page, stroke);
    const ids = (await paths(page)).map((p) => p.id);
    assert.equal(ids.length, strokes.length, name);
    await useTool(page, 'eraser');
    for (const swipe of swipes) await drag(page, swipe);
    assert.deepEqual((await paths(page)).map((p) => p.id), kept.map((i) => ids[i]), name);
  }
});
