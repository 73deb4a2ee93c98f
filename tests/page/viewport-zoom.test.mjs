// The board's viewport: wheel zoom steps and limits, the anchor under the pointer, centring,
// wheel sizing of the drawing tools, panning (also across a zoom), and the detail tiers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { frames, moveTo, toBoard, useTool } from '../support/board-pointer.mjs';

const session = pageSession();

async function wheel(page, steps, { hold = [] } = {}) {
  for (const key of hold) await page.keyboard.down(key);
  for (const deltaY of steps) await page.mouse.wheel(0, deltaY);
  for (const key of hold) await page.keyboard.up(key);
  await frames(page, 1);
}

const repeat = (count, value) => Array.from({ length: count }, () => value);

test('wheel steps zoom by a tenth about the pointer and stop exactly at 10 % and 500 %', async () => {
  const page = await session.openBoard();
  const cases = [
    ['one step in with the move tool', 'move', [-100], [], 1.1],
    ['one step out', 'move', [100], [], 0.9],
    ['the size of the delta does not matter', 'move', [-3], [], 1.1],
    ['twenty steps in stop at 500 %', 'move', repeat(20, -100), [], 5],
    ['thirty steps out stop at 10 %', 'move', repeat(30, 100), [], 0.1],
    ['the select tool ignores the wheel', 'select', [-100], [], 1],
    ['ctrl zooms with any tool', 'select', [-100], ['Control'], 1.1],
    ['ctrl over the pen zooms instead of sizing', 'pen', [-100], ['Control'], 1.1],
  ];
  for (const [name, tool, steps, hold, expected] of cases) {
    await page.evaluate(() => { applyCanvasZoom(1); centerCanvasView(); });
    await useTool(page, tool);
    await moveTo(page, 640, 400);
    const widthBefore = await page.evaluate(() => state.strokeWidth);
    const anchor = await toBoard(page, 640, 400);
    await wheel(page, steps, { hold });
    const result = await page.evaluate(() => ({
      scale: state.scale,
      transform: document.getElementById('canvas-content').style.transform,
      slider: document.getElementById('zoom-slider')?.value,
      display: document.getElementById('scale-display')?.textContent,
      width: state.strokeWidth,
    }));
    assert.ok(Math.abs(result.scale - expected) < 1e-12, `${name}: ${result.scale}`);
    assert.equal(result.transform, `scale(${result.scale})`, name);
    assert.equal(result.width, widthBefore, `${name}: stroke width untouched`);
    assert.equal(result.slider, String(Math.round(expected * 100)), name);
    assert.equal(result.display, `${Math.round(expected * 100)}%`, name);
    // The board point under the pointer stays under it (scroll offsets are whole pixels on screen).
    const after = await toBoard(page, 640, 400);
    const tolerance = 0.5 / result.scale + 1e-9;
    assert.ok(Math.abs(after.x - anchor.x) <= tolerance && Math.abs(after.y - anchor.y) <= tolerance,
      `${name}: anchor moved by ${after.x - anchor.x}, ${after.y - anchor.y}`);
  }
});

test('zooming from the controls keeps the middle of the view; bad targets change nothing', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const viewport = document.getElementById('canvas-viewport');
    const rect = viewport.getBoundingClientRect();
    const middle = () => {
      const content = document.getElementById('canvas-content').getBoundingClientRect();
      return {
        x: (rect.left + rect.width / 2 - content.left) / state.scale,
        y: (rect.top + rect.height / 2 - content.top) / state.scale,
      };
    };
    const before = middle();
    const scales = [applyCanvasZoom(2.5), applyCanvasZoom('abc'), applyCanvasZoom(Infinity), applyCanvasZoom(0.01), applyCanvasZoom(99)];
    applyCanvasZoom(2.5);
    const after = middle();
    return { scales, drift: Math.hypot(after.x - before.x, after.y - before.y) };
  });
  assert.deepEqual(result.scales, [2.5, 2.5, 2.5, 0.1, 5]);
  assert.ok(result.drift <= Math.SQRT2 * 0.5 / 2.5 + 1e-9, `the middle moved by ${result.drift}`);
});

test('centring puts the middle of the board in the middle of the view', async () => {
  const page = await session.openBoard();
  const cases = [[1, 1000, 800, 499500, 499600], [2, 1000, 800, 999500, 999600], [0.5, 600, 400, 249700, 249800]];
  const results = await page.evaluate((rows) => {
    const viewport = document.getElementById('canvas-viewport');
    return rows.map(([scale, width, height]) => {
      viewport.style.width = `${width}px`;
      viewport.style.height = `${height}px`;
      applyCanvasZoom(scale);
      centerCanvasView();
      const visible = getVisibleViewport();
      return { scroll: [viewport.scrollLeft, viewport.scrollTop], start: [state.scrollStart.x, state.scrollStart.y],
        visible: [visible.x * scale, visible.y * scale, visible.width * scale, visible.height * scale] };
    });
  }, cases);
  cases.forEach(([scale, width, height, x, y], i) => {
    assert.deepEqual(results[i].scroll, [x, y], `zoom ${scale}`);
    assert.deepEqual(results[i].start, [x, y], `zoom ${scale}`);
    // The visible area is measured from the viewport's corner, not the window's.
    results[i].visible.forEach((value, k) => assert.ok(Math.abs(value - [x, y, width, height][k]) < 1e-6, `visible area at zoom ${scale}`));
  });
});

test('the wheel sizes the drawing tools and shows the size ring for a moment', async () => {
  const page = await session.openBoard();
  const cases = [
    // [name, tool, extended, start width, wheel steps, expected width, field, field max]
    ['pen grows by one', 'pen', false, 2, [-100, -100], 4, 'pen-width-num', '50'],
    ['pen stops at 50', 'pen', false, 49, repeat(4, -100), 50, 'pen-width-num', '50'],
    ['extended sizes reach 250', 'line', true, 248, repeat(4, -100), 250, 'line-width-num', '250'],
    ['shapes shrink to 1 at least', 'circle', false, 2, repeat(3, 100), 1, 'shape-width-num', '50'],
    ['eraser steps by two', 'eraser', false, 30, [-100], 32, 'eraser-width-num', '100'],
    ['eraser stops at 100', 'eraser', false, 97, repeat(3, -100), 100, 'eraser-width-num', '100'],
    ['eraser stops at 1', 'eraser', false, 2, repeat(3, 100), 1, 'eraser-width-num', '100'],
  ];
  // The ring as each wheel step leaves it, read in the same event: it hides itself 300 ms later,
  // which a loaded machine may pass before the test could look.
  await page.evaluate(() => window.addEventListener('wheel', () => {
    const ring = document.getElementById('size-indicator-cursor');
    window.__ring = [ring.style.display, ring.style.width];
  }));
  for (const [name, tool, extended, start, steps, expected, field, max] of cases) {
    await useTool(page, tool);
    await page.evaluate(([isEraser, width, ext]) => {
      applyCanvasZoom(2);
      state.extendedMaxSize = ext;
      if (isEraser) state.eraserWidth = width;
      else state.strokeWidth = width;
    }, [tool === 'eraser', start, extended]);
    await moveTo(page, 500, 400);
    await wheel(page, steps);
    const result = await page.evaluate(([id, isEraser]) => {
      const eraser = document.getElementById('eraser-cursor');
      return {
        width: isEraser ? state.eraserWidth : state.strokeWidth,
        field: document.getElementById(id)?.value,
        max: document.getElementById(id)?.max,
        ring: window.__ring,
        eraser: eraser.style.width,
        scale: state.scale,
      };
    }, [field, tool === 'eraser']);
    assert.equal(result.width, expected, name);
    assert.equal(result.scale, 2, `${name}: no zoom`);
    assert.equal(result.field, String(expected), name);
    assert.equal(result.max, max, name);
    // Drawing widths are board units, so the ring grows with the zoom; the eraser is in screen pixels.
    assert.deepEqual(result.ring, ['block', `${tool === 'eraser' ? expected : expected * 2}px`], name);
    if (tool === 'eraser') assert.equal(result.eraser, `${expected}px`, name);
  }
  await page.waitForFunction(() => document.getElementById('size-indicator-cursor').style.display === 'none');
});

test('the middle button pans, and a zoom during the pan continues it from the new view', async () => {
  const page = await session.openBoard();
  await useTool(page, 'select');
  await page.evaluate(() => {
    const note = document.getElementById(createNote(state.cursorPos.x, state.cursorPos.y, 'Selected', 'regular'));
    selectNote(note.id);
  });
  const scroll = () => page.evaluate(() => {
    const viewport = document.getElementById('canvas-viewport');
    return { x: viewport.scrollLeft, y: viewport.scrollTop, panning: viewport.classList.contains('is-panning'),
      selected: state.selectedIds.length };
  });
  await moveTo(page, 600, 400);
  const start = await scroll();
  await page.mouse.down({ button: 'middle' });
  const pressed = await scroll();
  assert.equal(pressed.panning, true);
  assert.equal(pressed.selected, 0, 'a pan clears the selection');
  await moveTo(page, 650, 430);
  const moved = await scroll();
  assert.deepEqual([moved.x, moved.y], [start.x - 50, start.y - 30]);
  // While a pan lasts the viewport scrolls natively; the wheel still must not move it.
  await wheel(page, [120, -120]);
  await page.mouse.wheel(240, 0);
  await frames(page, 1);
  const wheeled = await scroll();
  assert.deepEqual([wheeled.x, wheeled.y], [moved.x, moved.y], 'a plain wheel during a pan leaves the view');

  await wheel(page, [-100], { hold: ['Control'] });
  const zoomed = await scroll();
  await moveTo(page, 680, 450);
  const continued = await scroll();
  assert.deepEqual([continued.x, continued.y], [zoomed.x - 30, zoomed.y - 20]);
  await page.mouse.up({ button: 'middle' });
  await frames(page, 1);
  const released = await scroll();
  assert.equal(released.panning, false);
  assert.deepEqual([released.x, released.y], [continued.x, continued.y], 'the release keeps the view where the pan left it');
});

test('detail tiers follow the zoom and change the classes only when the tier changes', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const content = document.getElementById('canvas-content');
    let classWrites = 0;
    const observer = new MutationObserver((records) => { classWrites += records.length; });
    observer.observe(content, { attributes: true, attributeFilter: ['class'] });
    const zooms = [];
    const steps = [1, 1.1, 1.5, 0.9, 0.8, 0.79, 0.5, 0.4, 0.39, 0.2, 0.1, 0.39, 3];
    for (const scale of steps) {
      applyCanvasZoom(scale);
      observer.takeRecords().forEach(() => { classWrites += 1; });
      zooms.push({ scale, classes: content.className, writes: classWrites, culling: visibilityManager.currentZoom });
      classWrites = 0;
    }
    observer.disconnect();
    return zooms;
  });
  const expected = [
    [1, 'lod-full'], [1.1, 'lod-full'], [1.5, 'lod-full'], [0.9, 'lod-full'], [0.8, 'lod-full'],
    [0.79, 'lod-medium'], [0.5, 'lod-medium'], [0.4, 'lod-medium'], [0.39, 'lod-low low-detail-mode'],
    [0.2, 'lod-low low-detail-mode'], [0.1, 'lod-low low-detail-mode'], [0.39, 'lod-low low-detail-mode'], [3, 'lod-full'],
  ];
  let previous = null;
  result.forEach((row, i) => {
    assert.equal(row.classes, expected[i][1], `zoom ${row.scale}`);
    assert.equal(row.culling, row.scale, `culling told of zoom ${row.scale}`);
    if (previous !== null) assert.equal(row.writes > 0, row.classes !== previous, `zoom ${row.scale}: class writes ${row.writes}`);
    previous = row.classes;
  });
});

test('far out, sticky text and code that fit drop their clips; what overflows, or changes after the measure, keeps them', async () => {
  const page = await session.openBoard();
  const long = 'overflowing words '.repeat(80);
  const wide = `const line = '${'x'.repeat(400)}';`;
  const made = await page.evaluate(({ long, wide }) => {
    const make = (x, kind, content, extra = {}) => window.createNote(x, 100, 'T', kind, { content, w: '220px', h: '200px', ...extra });
    return {
      shortSticky: make(0, 'sticky', 'short'),
      longSticky: make(300, 'sticky', long),
      shortCode: make(600, 'code', 'let a = 1;', { lang: 'javascript' }),
      wideCode: make(900, 'code', wide, { lang: 'javascript' }),
      movedCode: make(1200, 'code', 'let b = 2;', { lang: 'javascript' }),
    };
  }, { long, wide });
  const clips = (id) => page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    const overflow = (selector) => { const el = note.querySelector(selector); return el ? getComputedStyle(el).overflowY : null; };
    return [overflow('.note-body'), overflow('.sticky-content') ?? overflow('.code-container'), overflow('.code-editor')];
  }, id);
  const cases = [
    // note, clips at 100 %, clips at 10 %
    ['shortSticky', ['hidden', 'hidden', null], ['visible', 'visible', null]],
    ['longSticky', ['hidden', 'hidden', null], ['visible', 'hidden', null]],
    ['shortCode', ['visible', 'hidden', 'auto'], ['visible', 'visible', 'visible']],
    ['wideCode', ['visible', 'hidden', 'auto'], ['visible', 'hidden', 'auto']],
  ];
  await page.evaluate(() => applyCanvasZoom(1));
  for (const [name, near] of cases) assert.deepEqual(await clips(made[name]), near, `${name} at 100 %`);
  await page.evaluate(() => applyCanvasZoom(0.1));
  for (const [name, , far] of cases) assert.deepEqual(await clips(made[name]), far, `${name} at 10 %`);

  // A circle's corners cut its text, so its body keeps the clip.
  await page.evaluate((id) => document.getElementById(id).classList.add('sticky-circle'), made.shortSticky);
  assert.equal((await clips(made.shortSticky))[0], 'hidden', 'circle sticky body at 10 %');
  await page.evaluate((id) => document.getElementById(id).classList.remove('sticky-circle'), made.shortSticky);

  // Text that grows, or a note made smaller, after the measure takes its clips back.
  await page.evaluate(({ ids, long, wide }) => {
    document.getElementById(ids.shortSticky).querySelector('.sticky-content').textContent = long;
    document.getElementById(ids.shortCode).querySelector('.code-editor').textContent = wide;
    document.getElementById(ids.movedCode).style.left = '1300px';
    return new Promise(requestAnimationFrame);
  }, { ids: made, long, wide });
  assert.deepEqual(await clips(made.shortSticky), ['visible', 'hidden', null], 'sticky grown after the measure');
  assert.deepEqual(await clips(made.shortCode), ['visible', 'hidden', 'auto'], 'code grown after the measure');
  await page.evaluate((id) => { document.getElementById(id).style.width = '60px'; return new Promise(requestAnimationFrame); }, made.movedCode);
  assert.deepEqual(await clips(made.movedCode), ['visible', 'hidden', 'auto'], 'code made smaller after the measure');
  // The next measure gives back what fits again.
  await page.evaluate(() => applyCanvasZoom(0.12));
  assert.deepEqual(await clips(made.longSticky), ['visible', 'hidden', null], 'long sticky after a new measure');
});
