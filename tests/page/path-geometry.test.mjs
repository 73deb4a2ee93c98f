// Path geometry and hit tests: path data read back as board points (every number form the
// writers and other programs produce, curves and arcs sampled on the real curve), and strokes
// tested against boxes and lassos by their actual shape.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const round = (points) => points.map(({ x, y }) => [Math.round(x * 1000) / 1000, Math.round(y * 1000) / 1000]);

test('path data reads back as the points it draws', async () => {
  const page = await session.openBoard();
  const cases = [
    ['rectangle of relative steps', 'M 10 10 h 100 v 50 h -100 Z', [[10, 10], [110, 10], [110, 60], [10, 60], [10, 10]]],
    ['relative move after a close starts from the subpath start', 'M 5 5 L 20 5 Z m 10 10 l 5 0', [[5, 5], [20, 5], [5, 5], [15, 15], [20, 15]]],
    ['close at the start adds nothing', 'M 0 0 L 10 0 L 0 0 Z', [[0, 0], [10, 0], [0, 0]]],
    ['exponents', 'M 1e-7 2E+2 L 1.5e1 -3e0', [[0, 200], [15, -3]]],
    ['implicit separators', 'M10-5L.5.5-1-1', [[10, -5], [0.5, 0.5], [-1, -1]]],
    ['commas and line breaks', 'M1,2\nL3,4', [[1, 2], [3, 4]]],
    ['extra pairs after a move draw lines', 'M 0 0 10 10 20 0', [[0, 0], [10, 10], [20, 0]]],
    ['horizontal and vertical', 'M 1 1 H 5 V 7 h -2 v -3', [[1, 1], [5, 1], [5, 7], [3, 7], [3, 4]]],
    ['unknown letters are skipped', 'M 0 0 X 9 9 L 4 4', [[0, 0], [4, 4]]],
    ['an unreadable character ends the path', 'M 0 0 L 4 4 # L 9 9', [[0, 0], [4, 4]]],
    ['empty', '', []],
  ];
  const results = await page.evaluate((rows) => rows.map(([, d]) => parsePath(d)), cases);
  cases.forEach(([name, , expected], i) => assert.deepEqual(round(results[i]), expected, name));
});

test('curves give five samples a segment and arcs eight, on the curve itself', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => ({
    quadratic: parsePath('M 0 0 Q 50 100 100 0'),
    cubic: parsePath('M 0 0 C 0 100 100 100 100 0'),
    relativeCubic: parsePath('M 10 10 c 0 100 100 100 100 0'),
    arc: parsePath('M 0 0 A 50 50 0 0 1 100 0'),
    compactFlags: parsePath('M0 0a50 50 0 01100 0'),
    upperHalf: parsePath('M 0 50 a 100 50 0 1 0 200 0 a 100 50 0 1 0 -200 0'),
  }));
  assert.equal(result.quadratic.length, 1 + 5);
  assert.deepEqual(round([result.quadratic[5]]), [[100, 0]]);
  assert.deepEqual(round([result.quadratic[2]]), [[40, 48]]);
  assert.equal(result.cubic.length, 1 + 5);
  assert.deepEqual(round([result.relativeCubic[5]]), [[110, 10]]);
  assert.equal(result.arc.length, 1 + 8);
  // A sweep-flag 1 half circle from (0,0) to (100,0) bulges upwards (negative y on screen).
  assert.deepEqual(round([result.arc[4]]), [[50, -50]]);
  assert.deepEqual(round(result.compactFlags), round(result.arc));
  for (const p of result.arc) assert.ok(Math.abs(Math.hypot(p.x - 50, p.y) - 50) < 1e-9, 'arc samples lie on the circle');
  // The ellipse tool's two half arcs: one half reaches the bottom, the other the top.
  const ys = result.upperHalf.map((p) => p.y);
  assert.equal(Math.min(...ys), 0);
  assert.equal(Math.max(...ys), 100);
  assert.equal(result.upperHalf.length, 1 + 8 + 8);
});

test('strokes meet a box or a lasso by their shape, not their bounding box', async () => {
  const page = await session.openBoard();
  const cases = [
    // [name, path data, line state or null, box [x, y, w, h], lasso polygon, expected for box, expected for lasso]
    ['stroke wholly inside', 'M 20 20 L 40 40 L 60 20', null, [0, 0, 100, 100], [[0, 0], [100, 0], [100, 100]], true, true],
    ['dot inside', 'M 50 50 L 50 50', null, [40, 40, 20, 20], [[40, 40], [60, 40], [60, 60], [40, 60]], true, true],
    ['diagonal through with no point inside', 'M 0 0 L 200 200', null, [90, 90, 20, 20], [[90, 90], [110, 90], [110, 110], [90, 110]], true, true],
    ['corner of the bounding box only', 'M 0 0 L 200 200', null, [150, 0, 40, 40], [[150, 0], [190, 0], [190, 40]], false, false],
    ['top half of an ellipse', 'M 0 50 a 100 50 0 1 0 200 0 a 100 50 0 1 0 -200 0', null, [80, -10, 40, 20], [[80, -10], [120, -10], [120, 10], [80, 10]], true, true],
    ['inside an ellipse, off its outline', 'M 0 50 a 100 50 0 1 0 200 0 a 100 50 0 1 0 -200 0', null, [90, 40, 20, 20], [[90, 40], [110, 40], [110, 60]], false, false],
    ['vertex line bulging between its points', 'M 0 0 C 16.667 50 83.333 50 100 0', null, [40, 30, 20, 20], [[40, 30], [60, 30], [60, 50], [40, 50]], true, true],
    ['moved by its line state', 'M 0 0 L 10 0', { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 500, y: 500 } }, [495, 495, 20, 10], [[495, 495], [520, 495], [520, 505]], true, true],
    ['not where its path data alone says', 'M 0 0 L 10 0', { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 500, y: 500 } }, [-5, -5, 20, 10], [[-5, -5], [20, -5], [20, 5]], false, false],
    ['rotated a quarter turn about its centre', 'M 0 50 L 100 50', { rotation: 90, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 } }, [45, 0, 10, 10], [[45, 0], [55, 0], [55, 10]], true, true],
    ['two-point lasso', 'M 20 20 L 40 40', null, [0, 0, 100, 100], [[0, 0], [100, 100]], true, false],
    ['in the notch of a U-shaped lasso', 'M 45 10 L 55 60', null, [40, 0, 20, 70], [[0, 0], [30, 0], [30, 70], [70, 70], [70, 0], [100, 0], [100, 100], [0, 100]], true, false],
    ['starting outside, ending inside the lasso', 'M -50 50 L -20 50 L 50 50', null, [40, 40, 20, 20], [[0, 0], [100, 0], [100, 100], [0, 100]], true, true],
    ['second piece inside, first outside', 'M -50 -50 L -40 -40 M 50 50 L 60 60', null, [40, 40, 30, 30], [[40, 40], [70, 40], [70, 70], [40, 70]], true, true],
    // The browser measures in single precision, which this far out rounds the end to 510594.
    ['far out, touched only past its measured end', 'M 510394.0024860203 506658.5 L 510594.0024860203 506658.5', null, [510594.001, 506650, 0.01, 20], [[510594.001, 506650], [510594.01, 506650], [510594.01, 506670], [510594.001, 506670]], true, true],
  ];
  const results = await page.evaluate((rows) => {
    const layer = document.getElementById('drawing-layer');
    return rows.map(([, d, lineState, box, lasso]) => {
      const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
      path.setAttribute('d', d);
      path.setAttribute('stroke-width', '2');
      layer.appendChild(path);
      const polygon = lasso.map(([x, y]) => ({ x, y }));
      const result = [lineIntersectsRect(path, lineState, ...box), lineIntersectsPolygon(path, lineState, polygon)];
      path.remove();
      return result;
    });
  }, cases);
  cases.forEach(([name, , , , , box, lasso], i) => assert.deepEqual(results[i], [box, lasso], name));
});

test('a changed path is seen after its cache is dropped', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', 'M 0 0 L 10 10');
    document.getElementById('drawing-layer').appendChild(path);
    const lineState = { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 } };
    // A hit works out the points, which stay until the cache is dropped.
    const before = lineIntersectsRect(path, lineState, 0, 0, 20, 20);
    path.setAttribute('d', 'M 300 300 L 310 310');
    const stale = lineIntersectsRect(path, lineState, 300, 300, 20, 20);
    invalidateGeometryCache(path);
    const fresh = lineIntersectsRect(path, lineState, 300, 300, 20, 20);
    const moved = lineIntersectsRect(path, { ...lineState, translate: { x: -300, y: -300 } }, 0, 0, 20, 20);
    return { before, stale, fresh, moved };
  });
  assert.deepEqual(result, { before: true, stale: false, fresh: true, moved: true });
});

test('point, segment and polygon primitives', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => ({
    edgeInside: pointInRect(10, 5, 0, 0, 10, 10),
    outside: pointInRect(10.01, 5, 0, 0, 10, 10),
    crossing: segmentsIntersect(0, 0, 10, 10, 0, 10, 10, 0),
    parallel: segmentsIntersect(0, 0, 10, 0, 0, 1, 10, 1),
    inTriangle: pointInPolygonCheck(2, 1, [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 0, y: 10 }]),
    outTriangle: pointInPolygonCheck(8, 8, [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 0, y: 10 }]),
    // Even-odd: the middle of a self-overlapping outline counts as outside.
    evenOdd: pointInPolygonCheck(5, 5, [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 },
      { x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 }]),
    closingEdge: segmentIntersectsPolygonEdge(-5, 5, 5, 5, [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 }]),
    emptyPath: pathIntersectsRect([], 0, 0, 10, 10),
  }));
  assert.deepEqual(result, {
    edgeInside: true, outside: false, crossing: true, parallel: false, inTriangle: true, outTriangle: false,
    evenOdd: false, closingEdge: true, emptyPath: false,
  });
});

// Each drawing is first measured and hit where it starts, so whatever is kept from that must give
// way to the change: its local bounds (which place the selection frame) must equal bounds worked
// out afresh, and a box and a lasso must meet the drawing where it now is, not where it was.
test('a drawing with points is measured and hit where it is after each kind of change', async () => {
  const page = await session.openBoard();
  const START = [90, -5, 20, 10];
  const LOW = [90, 995, 20, 10];
  const toLow = `setLineEditablePoints(path, [{ x: 0, y: 1000 }, { x: 100, y: 1000 }, { x: 200, y: 1000 }]);
    applyLineTransform(id);`;
  const cases = [
    // [name, change (run in the page with path, line and id), box on the new shape, box only the old one met]
    ['points replaced', toLow, LOW, START],
    ['points changed in place', `for (const p of line.points) p.y = 1000;
      syncLinePathFromState(path); applyLineTransform(id);`, LOW, START],
    ['vertex edit undone', `const before = captureLineVertexSnapshot(id);
      ${toLow}
      recordEdit(new LineVertexEditCommand({ id, before, after: captureLineVertexSnapshot(id) }));
      getLineLocalBounds(path, line); lineIntersectsRect(path, line, ${LOW});
      historyUndo();`, START, LOW],
    // The curve through these points dips to y = -7 between the first two.
    ['points bending past their own extent', `setLineEditablePoints(path, [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }]);
      applyLineTransform(id);`, [55, -9, 15, 3], null],
    ['moved', 'line.translate = { x: 0, y: 1000 }; applyLineTransform(id);', LOW, START],
    ['wider stroke', `path.setAttribute('stroke-width', '40'); syncLinePathFromState(path); applyLineTransform(id);`, START, null],
    // The wings of an arrow of width 2 reach 5 either side of the line, 8.7 back from its tip.
    ['arrow added', `path.dataset.arrow = 'true'; syncLinePathFromState(path); applyLineTransform(id);`, [189, 2, 4, 4], null],
    ['path data written over, points kept', `path.setAttribute('d', 'M 0 1000 L 200 1000'); invalidateGeometryCache(path);`, LOW, START],
  ];
  for (const [name, change, now, was] of cases) {
    const id = `line-${cases.findIndex((row) => row[0] === name)}`;
    const started = await page.evaluate(({ id, box }) => {
      const record = {
        stroke: '#333333', fill: 'none', width: 2, layer: '', layerOrder: null, dash: false, arrow: false, opacity: 1,
        fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, d: 'M 0 0',
        points: [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 200, y: 0 }],
      };
      const path = ItemRecords.buildDrawing(record, id);
      getLineLocalBounds(path, state.lines[id]);
      return lineIntersectsRect(path, state.lines[id], ...box);
    }, { id, box: START });
    assert.equal(started, true, `${name}: hit where it starts`);
    await page.evaluate(`(() => { const id = '${id}'; const path = document.getElementById(id); const line = state.lines[id]; ${change} })()`);
    const result = await page.evaluate(({ id, now, was }) => {
      const path = document.getElementById(id);
      const line = state.lines[id];
      const expected = getLinePointBounds(line.points, {
        pointsVersion: line.pointsVersion, arrow: path.dataset.arrow === 'true', strokeWidth: Number(path.getAttribute('stroke-width')),
      });
      const [x, y, w, h] = now;
      const lasso = [{ x, y }, { x: x + w, y }, { x: x + w, y: y + h }, { x, y: y + h }];
      const outcome = {
        bounds: getLineLocalBounds(path, line),
        box: lineIntersectsRect(path, line, ...now),
        lasso: lineIntersectsPolygon(path, line, lasso),
        old: was ? lineIntersectsRect(path, line, ...was) : false,
      };
      path.remove();
      return { ...outcome, expected };
    }, { id, now, was });
    assert.deepEqual(result.bounds, result.expected, `${name}: local bounds`);
    assert.deepEqual([result.box, result.lasso, result.old], [true, true, false], `${name}: box, lasso, old place`);
  }
});
