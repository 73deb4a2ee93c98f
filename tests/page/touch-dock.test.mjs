// The touch dock on phones and tablets: how many tools the strip holds for its size, when it is
// rebuilt, tool taps, the drawer's swipes and backdrop, and the drawer's actions doing what the
// desktop's do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { fingers, openTouchBoard } from '../support/touch-input.mjs';

const session = pageSession();

async function center(page, selector) {
  const target = page.locator(selector).first();
  // The drawer scrolls when its tiles do not all fit.
  await target.scrollIntoViewIfNeeded();
  const box = await target.boundingBox();
  assert.ok(box, `${selector} is on screen`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function tap(page, selector) {
  const point = await center(page, selector);
  await page.touchscreen.tap(point.x, point.y);
}

const peekTools = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#m-dock-peek-bar .m-dock-peek-item')].map((item) => item.dataset.tool));

const drawerSections = (page) => page.evaluate(() =>
  [...document.querySelectorAll('#m-dock-body .m-dock-section')].map((section) => ({
    title: section.querySelector('.m-dock-section-title').textContent,
    entries: [...section.querySelectorAll('.m-dock-tile')].map((tile) => tile.dataset.tool || tile.dataset.actionId),
  })));

const expanded = (page) => page.evaluate(() => document.body.classList.contains('m-dock-expanded'));
// A tap's click follows its touch end a moment later.
const collapsed = (page) => page.waitForFunction(() => !document.body.classList.contains('m-dock-expanded'));

// Gives the peek bar a width and waits until the dock has seen it (its size observer runs first).
async function setPeekWidth(page, width) {
  await page.evaluate((px) => new Promise((resolve) => {
    const bar = document.getElementById('m-dock-peek-bar');
    const seen = new ResizeObserver(() => {
      seen.disconnect();
      requestAnimationFrame(() => resolve());
    });
    bar.style.alignSelf = 'center';
    bar.style.width = `${px}px`;
    seen.observe(bar);
  }), width);
}

// Waits until the dock has finished growing or shrinking.
const settled = (page) => page.waitForFunction(() => document.getElementById('m-dock').getAnimations().length === 0);

async function openDrawer(page) {
  await settled(page);
  const handle = await center(page, '#m-dock-handle');
  // Away from the edge the dock sits on.
  const [dx, dy] = await page.evaluate(() => {
    const classes = document.body.classList;
    if (!classes.contains('is-landscape')) return [0, -80];
    if (classes.contains('is-phone')) return [-80, 0];
    return classes.contains('is-tablet') ? [80, 0] : [0, -80];
  });
  const hand = await fingers(page);
  await hand.swipe(handle, { x: handle.x + dx, y: handle.y + dy });
  await hand.detach();
  await page.waitForFunction(() => document.body.classList.contains('m-dock-expanded'));
  await settled(page);
}

test('the strip holds as many tools as fit, by priority; the rest and the actions go in the drawer', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const cases = [
    { width: 360, peek: ['move', 'pen', 'note', 'select', 'eraser'], more: ['line', 'square', 'circle', 'triangle'] },
    { width: 612, peek: ['move', 'pen', 'note', 'select', 'eraser', 'line', 'square', 'circle', 'triangle'], more: null },
    { width: 400, peek: ['move', 'pen', 'note', 'select', 'eraser'], more: ['line', 'square', 'circle', 'triangle'] },
    { width: 480, peek: ['move', 'pen', 'note', 'select', 'eraser', 'line', 'square'], more: ['circle', 'triangle'] },
    { width: 200, peek: ['move', 'pen', 'note', 'select', 'eraser'], more: ['line', 'square', 'circle', 'triangle'] },
  ];
  for (const entry of cases) {
    await setPeekWidth(page, entry.width);
    assert.deepEqual(await peekTools(page), entry.peek, `peek bar ${entry.width} px`);
    const sections = await drawerSections(page);
    const expected = [
      ...(entry.more ? [{ title: 'More tools', entries: entry.more }] : []),
      { title: 'Edit', entries: ['undo', 'redo', 'copy', 'cut', 'paste', 'delete'] },
      { title: 'View', entries: ['center', 'resetZoom', 'layers', 'background'] },
    ];
    assert.deepEqual(sections, expected, `drawer at ${entry.width} px`);
  }
  const danger = await page.evaluate(() =>
    [...document.querySelectorAll('#m-dock-body .m-dock-tile.is-danger')].map((tile) => tile.dataset.actionId));
  assert.deepEqual(danger, ['delete']);
});

test('the strip fits the device: five tools on a phone, a vertical strip on a landscape phone, all on a tablet', async () => {
  const cases = [
    { device: 'phonePortrait', count: 5, vertical: false },
    { device: 'phoneLandscape', count: 5, vertical: true },
    { device: 'tabletPortrait', count: 9, vertical: false },
    { device: 'tabletLandscape', count: 9, vertical: true },
  ];
  for (const entry of cases) {
    const page = await openTouchBoard(session, entry.device);
    const seen = await page.evaluate(() => {
      const bar = document.getElementById('m-dock-peek-bar').getBoundingClientRect();
      const items = [...document.querySelectorAll('#m-dock-peek-bar .m-dock-peek-item')].map((item) => item.getBoundingClientRect());
      return { count: items.length, vertical: bar.height > bar.width, stacked: items.every((box, i) => i === 0 || box.top >= items[i - 1].bottom - 1) };
    });
    assert.equal(seen.count, entry.count, entry.device);
    assert.equal(seen.vertical, entry.vertical, entry.device);
    if (entry.vertical) assert.ok(seen.stacked, `${entry.device}: items stacked`);
  }
});

test('a resize of a few pixels keeps the strip; a re-classification always rebuilds it', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const mark = () => page.evaluate(() => { document.querySelector('#m-dock-peek-bar .m-dock-peek-item').dataset.probe = '1'; });
  const kept = () => page.evaluate(() => Boolean(document.querySelector('#m-dock-peek-bar .m-dock-peek-item[data-probe]')));
  const width = await page.evaluate(() => document.getElementById('m-dock-peek-bar').getBoundingClientRect().width);
  await mark();
  await setPeekWidth(page, width + 3);
  assert.equal(await kept(), true, '3 px wider: no rebuild');
  await setPeekWidth(page, width - 3);
  assert.equal(await kept(), true, '3 px narrower than the last layout: no rebuild');
  await setPeekWidth(page, width + 40);
  assert.equal(await kept(), false, '40 px wider: rebuilt');
  await page.evaluate(() => { document.getElementById('m-dock-peek-bar').style.cssText = ''; });

  // A window 2 px wider re-classifies the device: the strip is rebuilt although it hardly moved.
  await page.waitForFunction(() => !document.getElementById('m-dock-peek-bar').style.width);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await mark();
  await page.evaluate(() => {
    window.__reclassified = false;
    window.addEventListener('quorvane-orientation-change', () => { window.__reclassified = true; }, { once: true });
  });
  await page.setViewportSize({ width: 392, height: 844 });
  await page.waitForFunction(() => window.__reclassified);
  assert.equal(await kept(), false, 're-classification rebuilds');
  assert.deepEqual(await peekTools(page), ['move', 'pen', 'note', 'select', 'eraser']);
});

test('tapping a tool switches the desktop tool and marks only it; the note tool opens the picker instead', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  // Which calls the picker gets: it opens without a point when the dock asks for it.
  await page.evaluate(() => {
    window.__pickerOpened = [];
    const open = window.MobileNotePicker.open;
    window.MobileNotePicker.open = function (...args) {
      window.__pickerOpened.push(args.length);
      return open.apply(this, args);
    };
  });
  const active = () => page.evaluate(() =>
    [...document.querySelectorAll('#m-dock [data-tool].is-active')].map((item) => item.dataset.tool));
  for (const tool of ['pen', 'select', 'eraser', 'move']) {
    await tap(page, `#m-dock-peek-bar [data-tool="${tool}"]`);
    await page.waitForFunction((t) => state.tool === t, tool);
    assert.deepEqual(await active(), [tool], `${tool} marked`);
    assert.equal(await page.evaluate((t) => document.getElementById(`tool-${t}`)?.classList.contains('active'), tool), true,
      `desktop ${tool} button active`);
  }
  await tap(page, '#m-dock-peek-bar [data-tool="pen"]');
  await page.waitForFunction(() => state.tool === 'pen');
  await tap(page, '#m-dock-peek-bar [data-tool="note"]');
  await page.waitForFunction(() => window.__pickerOpened.length > 0);
  assert.deepEqual(await page.evaluate(() => window.__pickerOpened), [0], 'picker opened once, without a point');
  await page.waitForFunction(() => document.querySelector('.m-sheet[data-sheet-id="m-note-picker"].is-open'));
  await page.evaluate(() => window.MobileSheets.close('m-note-picker'));
  await page.waitForFunction(() => !document.querySelector('.m-sheet[data-sheet-id="m-note-picker"]'));
  assert.equal(await page.evaluate(() => state.tool), 'pen', 'the note tool leaves the tool');
  assert.deepEqual(await active(), ['pen']);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#drawing-layer .drawn-line').length), 0,
    'taps on the dock leave no ink');

  // A drawer tool: chosen, marked in the drawer, and the drawer closes.
  await openDrawer(page);
  await tap(page, '#m-dock-body [data-tool="circle"]');
  await collapsed(page);
  assert.equal(await page.evaluate(() => state.tool), 'circle');
  assert.deepEqual(await active(), ['circle']);
  // A tool chosen elsewhere (a hotkey, a tutorial step) is marked too.
  await page.evaluate(() => window.setTool('eraser'));
  assert.deepEqual(await active(), ['eraser']);
});

test('the drawer opens by a swipe up past 40 px, closes by one down past 60 px or a backdrop tap', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const hand = await fingers(page);
  const handle = await center(page, '#m-dock-handle');
  const peek = await center(page, '#m-dock-peek-bar [data-tool="select"]');
  const swipeBy = async (from, dy) => hand.swipe(from, { x: from.x, y: from.y + dy });
  const cases = [
    { from: handle, dy: -30, expect: false, why: 'a short swipe up does nothing' },
    { from: handle, dy: -50, expect: true, why: 'past 40 px up expands' },
    { from: handle, dy: 50, expect: true, why: '50 px down keeps it open' },
    { from: 'handle', dy: 70, expect: false, why: 'past 60 px down collapses' },
    { from: peek, dy: -45, expect: true, why: 'the peek bar takes the swipe too' },
    { from: 'peek', dy: 90, expect: false, why: 'and collapses it' },
  ];
  for (const entry of cases) {
    // Once open the dock has grown: the handle and strip are found where they are now.
    const from = entry.from === 'handle' ? await center(page, '#m-dock-handle')
      : entry.from === 'peek' ? await center(page, '#m-dock-peek-bar [data-tool="select"]') : entry.from;
    await swipeBy(from, entry.dy);
    assert.equal(await expanded(page), entry.expect, entry.why);
    await settled(page);
  }
  assert.equal(await page.evaluate(() => state.tool), 'move', 'a swipe over a tool does not choose it');

  // One press acts once: up and back down in one movement leaves the drawer open.
  const start = await center(page, '#m-dock-handle');
  await hand.set([{ ...start, id: 1 }]);
  for (const dy of [-20, -50, -10, 40, 90]) await hand.set([{ x: start.x, y: start.y + dy, id: 1 }]);
  // The finger rests before it lifts: lifted while moving it flings the drawer's list, and the
  // browser spends the next tap on stopping the fling instead of clicking.
  await new Promise((resolve) => { setTimeout(resolve, 250); });
  await hand.set([]);
  assert.equal(await expanded(page), true, 'one press acts at most once');

  const shown = () => page.evaluate(() => ['m-dock-backdrop', 'm-tool-options']
    .map((id) => getComputedStyle(document.getElementById(id)).display !== 'none'));
  assert.deepEqual(await shown(), [true, false], 'while open: the backdrop shows and the tool options bar hides');
  await hand.tap({ x: 40, y: 200 });
  await collapsed(page);
  assert.equal((await shown())[0], false, 'closed: no backdrop');
  await hand.detach();
});

test('each drawer action does what the desktop operation does, then closes the drawer', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.url('') });
  const notes = () => page.evaluate(() => [...document.querySelectorAll('#canvas-content > .note')]
    .map((note) => note.querySelector('.note-title').textContent).sort());
  const setup = {
    selectOne: () => page.evaluate(() => {
      const id = createNote(500000, 500000, 'Picked', 'regular', {});
      selectNote(id);
    }),
  };
  const cases = [
    {
      action: 'delete', before: setup.selectOne,
      check: async () => assert.deepEqual(await notes(), []),
    },
    {
      action: 'undo',
      check: async () => assert.deepEqual(await notes(), ['Picked'], 'the deletion is undone'),
    },
    {
      action: 'redo',
      check: async () => assert.deepEqual(await notes(), [], 'and redone'),
    },
    {
      action: 'copy', before: setup.selectOne,
      check: async () => assert.equal(await page.evaluate(() => state.clipboard?.notes?.length), 1),
    },
    {
      action: 'paste',
      check: async () => {
        await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 2);
        assert.deepEqual(await notes(), ['Picked', 'Picked']);
      },
    },
    {
      action: 'cut', before: () => page.evaluate(() => { deselectNote(); selectNote(document.querySelector('#canvas-content > .note').id); }),
      check: async () => {
        await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 1);
        assert.equal(await page.evaluate(() => state.clipboard?.notes?.length), 1);
      },
    },
    {
      action: 'resetZoom', before: () => page.evaluate(() => applyCanvasZoom(2.5)),
      check: async () => assert.equal(await page.evaluate(() => state.scale), 1),
    },
    {
      action: 'center', before: () => page.evaluate(() => { const v = document.getElementById('canvas-viewport'); v.scrollLeft = 0; v.scrollTop = 0; }),
      check: async () => {
        const seen = await page.evaluate(() => {
          const viewport = document.getElementById('canvas-viewport').getBoundingClientRect();
          const content = document.getElementById('canvas-content');
          const middle = clientToBoard(viewport.left + viewport.width / 2, viewport.top + viewport.height / 2);
          return Math.hypot(middle.x - content.offsetWidth / 2, middle.y - content.offsetHeight / 2);
        });
        assert.ok(seen < 2, `the board's middle is in the middle of the view (${seen} px off)`);
      },
    },
    {
      action: 'background',
      check: async () => {
        await page.waitForFunction(() => {
          const dialog = document.getElementById('modal-page-layout');
          return dialog && dialog.getClientRects().length > 0 && getComputedStyle(dialog).visibility !== 'hidden';
        });
      },
    },
  ];
  for (const entry of cases) {
    await entry.before?.();
    await openDrawer(page).catch((error) => { throw new Error(`drawer for ${entry.action}: ${error.message}`); });
    await tap(page, `#m-dock-body [data-action-id="${entry.action}"]`);
    await collapsed(page).catch((error) => { throw new Error(`${entry.action}: ${error.message}`); });
    await entry.check();
  }
});

test('Layers opens the layers sheet when there is one and does nothing without it', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const hadSheet = await page.evaluate(() => typeof window.MobileLayers?.open === 'function');
  await page.evaluate(() => {
    window.__layersOpened = 0;
    if (typeof window.MobileLayers?.open === 'function') {
      const open = window.MobileLayers.open;
      window.MobileLayers.open = function (...args) { window.__layersOpened += 1; return open.apply(this, args); };
    }
  });
  await openDrawer(page);
  await tap(page, '#m-dock-body [data-action-id="layers"]');
  await collapsed(page);
  assert.equal(await page.evaluate(() => window.__layersOpened), hadSheet ? 1 : 0);
});

test('the dock sits along the bottom on portrait screens, on the right of landscape phones and the left of landscape tablets', async () => {
  const cases = [
    { device: 'phonePortrait', edge: 'bottom' },
    { device: 'phoneLandscape', edge: 'right' },
    { device: 'tabletPortrait', edge: 'bottom' },
    { device: 'tabletLandscape', edge: 'left' },
  ];
  for (const entry of cases) {
    const page = await openTouchBoard(session, entry.device);
    const geometry = () => page.evaluate(() => {
      const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
      return { dock: box('m-dock'), topbar: box('m-topbar'), width: innerWidth, height: innerHeight };
    });
    const closed = await geometry();
    const { dock, topbar, width, height } = closed;
    const edges = {
      bottom: dock.bottom === height && dock.left === 0 && dock.right === width && dock.height === (entry.device.startsWith('tablet') ? 80 : 72),
      right: dock.right === width && dock.top === topbar.bottom && dock.bottom === height && dock.width === 72,
      left: dock.left === 0 && dock.top === topbar.bottom && dock.bottom === height && dock.width === 80,
    };
    assert.ok(edges[entry.edge], `${entry.device}: ${JSON.stringify(closed)}`);
    await page.screenshot({ path: `/tmp/touch-dock-${entry.device}.png` });
    await openDrawer(page);
    const open = (await geometry()).dock;
    const grown = {
      bottom: Math.abs(open.height - height * 0.6) < 2,
      right: Math.abs(open.width - Math.min(width * 0.72, 360)) < 2 && open.right === width,
      left: Math.abs(open.width - Math.min(width * 0.55, 420)) < 2 && open.left === 0,
    };
    assert.ok(grown[entry.edge], `${entry.device} drawer open: ${JSON.stringify(open)}`);
    await page.screenshot({ path: `/tmp/touch-dock-${entry.device}-open.png` });
  }
});
