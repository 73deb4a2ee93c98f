// Selection with the select tool: what a box, a lasso and a plain click pick, how layers limit it,
// and the hover outline over drawings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { click, drag, frames, moveTo, toBoard, useTool } from '../support/board-pointer.mjs';

const session = pageSession();

// A note whose box covers the given client rectangle at zoom 1.
async function noteAt(page, left, top, width, height, extra = {}) {
  const corner = await toBoard(page, left, top);
  return page.evaluate(([x, y, w, h, more]) => createNote(x, y, 'Note', 'regular', { w: `${w}px`, h: `${h}px`, ...more }),
    [corner.x, corner.y, width, height, extra]);
}

// A pen stroke through the given client points.
async function strokeThrough(page, points) {
  const board = [];
  for (const [x, y] of points) board.push(await toBoard(page, x, y));
  return page.evaluate((list) => {
    state.tool = 'pen';
    startDrawing(list[0].x, list[0].y);
    for (const p of list.slice(1)) updateDrawing(p.x, p.y, false);
    const id = state.currentPath.id;
    finishDrawing();
    state.tool = 'select';
    return id;
  }, board);
}

const selection = (page) => page.evaluate(() => ({
  ids: [...state.selectedIds].sort(),
  primary: state.selectedNoteId,
  marked: Array.from(document.querySelectorAll('.note.selected, .drawn-line.selected-line')).map((el) => el.id).sort(),
}));

async function boxSelect(page, from, to) {
  await drag(page, [from, [(from[0] + to[0]) / 2, (from[1] + to[1]) / 2], to]);
  return selection(page);
}

test('a box selects what it overlaps, strictly, by the notes\' unrotated boxes', async () => {
  const page = await session.openBoard();
  await useTool(page, 'select');
  const small = await noteAt(page, 300, 300, 200, 150);
  const rotated = await noteAt(page, 300, 550, 160, 100);
  await page.evaluate((id) => {
    document.getElementById(id).style.transform = 'rotate(45deg)';
    state.notes[id].rotation = 45;
  }, rotated);
  const other = await noteAt(page, 700, 300, 150, 150);
  const stroke = await strokeThrough(page, [[350, 180], [450, 200], [550, 180]]);

  const cases = [
    ['a box touching the right edge selects nothing', [500, 350], [560, 380], [], null],
    ['a box over the left part of a note selects it alone', [280, 320], [320, 340], [small], small],
    ['a box over the stroke and a note selects both, with no primary', [340, 170], [380, 330], [small, stroke].sort(), null],
    ['a box crossing the stroke between its points selects it', [395, 150], [405, 230], [stroke], stroke],
    ['a box at the unrotated corner selects a rotated note', [295, 545], [305, 555], [rotated], rotated],
    ['a box around everything', [250, 150], [900, 700], [small, rotated, other, stroke].sort(), null],
  ];
  for (const [name, from, to, ids, primary] of cases) {
    const result = await boxSelect(page, from, to);
    assert.deepEqual(result.ids, ids, name);
    assert.deepEqual(result.marked, ids, `${name}: marks`);
    assert.equal(result.primary, primary, `${name}: primary`);
  }
  const boxHidden = await page.evaluate(() => getComputedStyle(document.getElementById('selection-box')).display);
  assert.equal(boxHidden, 'none');
});

test('far out, a box inside a large note selects it and a click picks only the topmost note', async () => {
  const page = await session.openBoard();
  await useTool(page, 'select');
  // Below 40 % note bodies take no presses, so a press on a note reaches the board.
  await page.evaluate(() => applyCanvasZoom(0.3));
  const large = await noteAt(page, 300, 200, 400 / 0.3, 300 / 0.3);
  const lower = await noteAt(page, 900, 420, 150 / 0.3, 150 / 0.3);
  const upper = await noteAt(page, 950, 470, 150 / 0.3, 150 / 0.3);
  const cases = [
    ['a box wholly inside a large note', [400, 300], [500, 400], [large]],
    ['a click on stacked notes', [1000, 520], [1000, 520], [upper]],
    ['a click with a little jitter', [1000, 520], [1002, 521], [upper]],
    ['a click where one note shows', [920, 440], [920, 440], [lower]],
    ['a click on empty board', [200, 700], [200, 700], []],
    ['a drag over the stacked notes takes both', [880, 400], [1010, 530], [lower, upper].sort()],
  ];
  for (const [name, from, to, ids] of cases) {
    const result = await boxSelect(page, from, to);
    assert.deepEqual(result.ids, ids, name);
    assert.deepEqual(result.marked, ids, `${name}: marks`);
  }
});

test('only the active layer\'s visible items can be selected', async () => {
  const page = await session.openBoard();
  await useTool(page, 'select');
  const bottomNote = await noteAt(page, 300, 300, 150, 100);
  const bottomStroke = await strokeThrough(page, [[300, 450], [450, 460]]);
  await page.evaluate(() => LayerPanel.addLayer('Top'));
  const topNote = await noteAt(page, 500, 300, 150, 100);
  const topStroke = await strokeThrough(page, [[500, 450], [650, 460]]);

  const cases = [
    ['the new layer is active', () => {}, [topNote, topStroke]],
    ['the All Layers view', () => LayerPanel.selectLayer(LayerPanel.ALL_LAYER_ID), [bottomNote, bottomStroke, topNote, topStroke]],
    ['a hidden layer in the All Layers view', () => LayerPanel.toggleVisibility(LayerPanel.getLayers().find((l) => l.order === 0).id),
      [topNote, topStroke]],
    ['the hidden layer made active', () => LayerPanel.selectLayer(LayerPanel.getLayers().find((l) => l.order === 0).id), []],
  ];
  for (const [name, arrange, expected] of cases) {
    await page.evaluate(arrange);
    const result = await boxSelect(page, [280, 280], [700, 500]);
    assert.deepEqual(result.ids, [...expected].sort(), name);
  }
});

test('a lasso selects notes by their centre and strokes by their line', async () => {
  const page = await session.openBoard();
  await useTool(page, 'select');
  await page.evaluate(() => window.setSelectionMode('lasso'));
  const inside = await noteAt(page, 400, 300, 100, 80);
  const overlapping = await noteAt(page, 660, 300, 200, 80);
  const stroke = await strokeThrough(page, [[300, 500], [900, 520]]);
  const outside = await strokeThrough(page, [[300, 700], [900, 720]]);

  await drag(page, [[350, 250], [700, 250], [700, 600], [350, 600], [350, 260]]);
  let result = await selection(page);
  assert.deepEqual(result.ids, [inside, stroke].sort());
  assert.equal(result.primary, null);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#lasso-svg path').length), 0, 'the outline is gone');
  assert.ok(!result.ids.includes(overlapping) && !result.ids.includes(outside));

  // A lasso with fewer than three points selects nothing.
  await drag(page, [[380, 280], [520, 400]]);
  result = await selection(page);
  assert.deepEqual(result.ids, []);
});

test('notes far outside the view are skipped; drawings are not', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const view = getVisibleViewport();
    const farX = view.x + view.width + 500;
    const near = createNote(view.x + view.width + 50, view.y + 10, 'Near', 'regular', { w: '100px', h: '100px' });
    const far = createNote(farX, view.y + 10, 'Far', 'regular', { w: '100px', h: '100px' });
    state.tool = 'pen';
    startDrawing(farX, view.y + 200);
    updateDrawing(farX + 50, view.y + 210, false);
    const stroke = state.currentPath.id;
    finishDrawing();
    state.tool = 'select';
    // A box in viewport-scroll pixels over all three, as after zooming out during a drag.
    const viewport = document.getElementById('canvas-viewport');
    state.isSelecting = true;
    state.isLasso = false;
    const box = document.getElementById('selection-box');
    box.style.left = `${viewport.scrollLeft}px`;
    box.style.top = `${viewport.scrollTop}px`;
    box.style.width = `${(farX - view.x + 200) * state.scale}px`;
    box.style.height = `${400 * state.scale}px`;
    stopSelectionBox();
    return { ids: [...state.selectedIds].sort(), near, far, stroke };
  });
  assert.deepEqual(result.ids, [result.near, result.stroke].sort());
});

test('the hover outline follows the drawing under the pointer in the select and move tools', async () => {
  const page = await session.openBoard();
  await useTool(page, 'pen');
  await page.evaluate(() => {
    document.getElementById('pen-width-num').value = '10';
    window.updatePenState();
  });
  await drag(page, [[300, 400], [450, 400], [600, 400]]);
  const outline = () => page.evaluate(() => {
    const preview = document.querySelector('#hover-layer .hover-path-preview');
    const line = document.querySelector('#drawing-layer .drawn-line');
    return preview ? { d: preview.getAttribute('d') === line.getAttribute('d'), width: preview.getAttribute('stroke-width'),
      cap: preview.getAttribute('stroke-linecap') } : null;
  });

  await moveTo(page, 450, 400);
  await frames(page, 2);
  assert.equal(await outline(), null, 'not shown for the pen');

  for (const tool of ['select', 'move']) {
    await useTool(page, tool);
    await moveTo(page, 449, 401);
    await frames(page, 2);
    assert.deepEqual(await outline(), { d: true, width: '12', cap: 'round' }, tool);
    await moveTo(page, 450, 600);
    await frames(page, 2);
    assert.equal(await outline(), null, `${tool}: cleared off the drawing`);
  }

  await moveTo(page, 451, 400);
  await frames(page, 2);
  assert.ok(await outline());
  await page.evaluate(() => document.querySelector('#drawing-layer .drawn-line').remove());
  await frames(page, 1);
  assert.equal(await outline(), null, 'cleared when the drawing goes');
});

test('a box finds items where they are shown after they move or grow', async () => {
  const page = await session.openBoard();
  await useTool(page, 'select');
  const note = await noteAt(page, 700, 150, 200, 0, { h: 'auto' });
  const noteRect = () => page.evaluate((id) => {
    const { left, right, bottom } = document.getElementById(id).getBoundingClientRect();
    return { left, right, bottom };
  }, note);
  const grownFrom = await noteRect();
  // A collaborator's drawing comes as path data alone (no points of its own to edit).
  const corner = await toBoard(page, 300, 650);
  const peer = await page.evaluate(({ x, y }) => CollabRenderer.renderPath('line-peer', {
    d: `M ${x} ${y} L ${x + 100} ${y + 20}`, width: 4, stroke: '#222222',
  }), corner);
  // A selection away from the drawing first, so what it learned of it is still held.
  await boxSelect(page, [900, 600], [950, 650]);
  const peerUpdate = (data) => page.evaluate((update) => CollabRenderer.updatePath('line-peer', update), data);

  const cases = [
    ['a collaborator\'s drawing moved by its owner', async () => {
      await peerUpdate({ translate: { x: 0, y: 100 } });
      return { shown: [[340, 740], [360, 780]], former: [[340, 640], [360, 680]] };
    }, peer],
    ['a collaborator\'s drawing reshaped by its owner', async () => {
      const start = await toBoard(page, 300, 650);
      await peerUpdate({ d: `M ${start.x} ${start.y} L ${start.x + 300} ${start.y + 20}` });
      return { shown: [[540, 740], [560, 780]], former: [[540, 540], [560, 580]] };
    }, peer],
    ['a note of automatic height grown by its text', async () => {
      await page.evaluate((id) => {
        const editor = document.getElementById(id).querySelector('.text-editor');
        editor.style.whiteSpace = 'pre-wrap';
        editor.textContent = 'line\n'.repeat(20);
      }, note);
      await frames(page, 2);
      const { left, bottom } = await noteRect();
      assert.ok(bottom > grownFrom.bottom + 100, 'the note grew');
      // From bare board beside the note: a press on the note itself would not start a box.
      return { shown: [[left - 30, bottom - 30], [left + 20, bottom - 10]], former: [[left - 30, bottom + 10], [left + 20, bottom + 30]] };
    }, note],
  ];
  for (const [name, edit, id] of cases) {
    const { shown, former } = await edit();
    assert.deepEqual((await boxSelect(page, ...shown)).ids, [id], `${name}: where it is shown`);
    assert.deepEqual((await boxSelect(page, ...former)).ids, [], `${name}: where it no longer is`);
  }
});
