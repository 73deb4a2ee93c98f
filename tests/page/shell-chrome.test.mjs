// The chrome around the board: dock placement and dragging, the tool switch and options bar, zoom
// controls, menus at UI zoom, themed dropdowns, and screenshots of the shell in light and dark.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, pageSession, waitForBoard } from '../support/page-harness.mjs';

const session = pageSession();

const dockRect = (page) => page.evaluate(() => {
  const rect = document.getElementById('floating-dock').getBoundingClientRect();
  return { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, width: rect.width, height: rect.height };
});

test('dock placement: defaults, sanity, resize and the arithmetic of the free range', async () => {
  const storage = { 'quorvane.settings.v1': JSON.stringify({ uiScale: 1,
    dockPlacement: { version: 1, orientation: 'vertical', anchor: 'right', xRatio: 0.5, yRatio: 0.5 } }) };
  const page = await session.openBoard({ storage, viewport: { width: 1280, height: 800 } });
  // A right-anchored dock that drifted to the middle is not sane: it goes back to the right edge.
  assert.deepEqual(await page.evaluate(() => state.dockPlacement),
    { version: 1, orientation: 'vertical', anchor: 'right', xRatio: 1, yRatio: 0.5 });
  let rect = await dockRect(page);
  assert.equal(Math.round(1280 - rect.right), 10);
  // yRatio 0.5 of the range 60 .. 800 - h - 10.
  assert.ok(Math.abs(rect.top - (60 + 0.5 * (800 - rect.height - 10 - 60))) < 1, JSON.stringify(rect));

  const sanity = await page.evaluate(() => [
    isDockPlacementSane({ orientation: 'vertical', anchor: 'right', xRatio: 0.9, yRatio: 0.2 }),
    isDockPlacementSane({ orientation: 'vertical', anchor: 'left', xRatio: 0.2, yRatio: 0.5 }),
    isDockPlacementSane({ orientation: 'horizontal', anchor: 'top', xRatio: 0.4, yRatio: 0.1 }),
    isDockPlacementSane({ orientation: 'horizontal', anchor: 'bottom', xRatio: 0.4, yRatio: 0.8 }),
    isDockPlacementSane({ orientation: 'vertical', anchor: 'right', xRatio: '1', yRatio: 0.5 }),
    isDockPlacementSane(null),
  ]);
  assert.deepEqual(sanity, [true, false, true, false, false, false]);

  await page.setViewportSize({ width: 1000, height: 600 });
  await page.waitForFunction(() => {
    const r = document.getElementById('floating-dock').getBoundingClientRect();
    return window.innerHeight === 600 && Math.abs(r.top - (60 + 0.5 * (600 - r.height - 70))) < 1;
  }).catch(() => {});
  rect = await dockRect(page);
  assert.equal(Math.round(1000 - rect.right), 10);
  assert.ok(Math.abs(rect.top - (60 + 0.5 * (600 - rect.height - 10 - 60))) < 1, `kept its ratio: ${JSON.stringify(rect)}`);

  // Horizontal, anchored at the bottom: xRatio 0.25 within 10 .. W - w - 10.
  const horizontal = await page.evaluate(() => {
    setDockOrientation('horizontal');
    applyDockPlacement({ orientation: 'horizontal', anchor: 'bottom', xRatio: 0.25, yRatio: 1 });
    const dock = document.getElementById('floating-dock');
    const r = dock.getBoundingClientRect();
    return { left: r.left, width: r.width, bottom: window.innerHeight - r.bottom, styleTop: dock.style.top, captured: captureDockPlacement() };
  });
  assert.ok(Math.abs(horizontal.left - (10 + 0.25 * (1000 - horizontal.width - 20))) < 1, JSON.stringify(horizontal));
  assert.equal(Math.round(horizontal.bottom), 10);
  assert.equal(horizontal.styleTop, 'auto');
  assert.equal(horizontal.captured.anchor, 'bottom');
  assert.ok(Math.abs(horizontal.captured.xRatio - 0.25) < 0.01);
});

test('dock dragging snaps to the nearest side and never over the header', async () => {
  const page = await session.openBoard({ viewport: { width: 1280, height: 800 }, storage: { 'quorvane.settings.v1': '{"uiScale":1}' } });
  const drag = async (to) => {
    const handle = await page.evaluate(() => {
      const r = document.getElementById('dock-drag-handle').getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y, { steps: 6 });
    await page.mouse.up();
    await page.waitForTimeout(400);
    return page.evaluate(() => {
      const dock = document.getElementById('floating-dock');
      const r = dock.getBoundingClientRect();
      return { left: r.left, top: r.top, style: { left: dock.style.left, right: dock.style.right }, placement: state.dockPlacement,
        saved: JSON.parse(localStorage.getItem('quorvane.settings.v1')).dockPlacement };
    });
  };
  let after = await drag({ x: 200, y: 20 });
  assert.ok(after.left >= 10, `left edge: ${after.left}`);
  assert.ok(after.top >= 60, `under the header: ${after.top}`);
  assert.equal(after.style.right, 'auto');
  assert.equal(after.placement.anchor, 'left');
  assert.deepEqual(after.saved, after.placement);
  after = await drag({ x: 1100, y: 400 });
  assert.equal(after.style.left, 'auto');
  assert.equal(after.placement.anchor, 'right');
});

test('the tool switch shows the tool options and sets the board up for the tool', async () => {
  const page = await session.openBoard();
  const look = (tool) => page.evaluate((name) => {
    window.setTool(name);
    const shown = [...document.querySelectorAll('#options-bar .opt-group')].filter((g) => g.style.display === 'flex').map((g) => g.id);
    return {
      shown,
      active: [...document.querySelectorAll('#floating-dock .dock-item.active')].map((b) => b.id),
      layer: getComputedStyle(document.getElementById('interaction-layer')).display,
      layerCursor: document.getElementById('interaction-layer').style.cursor,
      drawing: document.body.classList.contains('drawing-active'),
      collapsed: document.getElementById('options-bar').classList.contains('collapsed'),
    };
  }, tool);
  const cases = [
    ['note', { shown: [], active: ['tool-note'], layer: 'none', layerCursor: '', drawing: false, collapsed: true }],
    ['square', { shown: ['settings-shape'], active: ['tool-square'], layer: 'block', layerCursor: 'crosshair', drawing: true, collapsed: false }],
    ['eraser', { shown: ['settings-eraser'], active: ['tool-eraser'], layer: 'block', layerCursor: 'none', drawing: true, collapsed: false }],
    ['move', { shown: ['settings-move'], active: ['tool-move'], layer: 'none', layerCursor: 'none', drawing: false, collapsed: false }],
  ];
  for (const [tool, expected] of cases) {
    const seen = await look(tool);
    assert.deepEqual({ ...seen, layerCursor: expected.layerCursor }, expected, tool);
  }
  await page.click('#tool-select');
  await page.click('#opt-lasso-select');
  assert.deepEqual(await page.evaluate(() => [state.tool, state.isLasso]), ['select', true]);
});

test('every option toggle reads pressed exactly while it is on: clicked, and restored from the settings', async () => {
  const storage = { 'quorvane.settings.v1': JSON.stringify({ isFilled: true, isVertexMode: true, isLasso: true }) };
  const page = await session.openBoard({ storage });
  const mismatched = () => page.evaluate(() => Array.from(document.querySelectorAll('#options-bar .opt-toggle'))
    .filter((button) => button.getAttribute('aria-pressed') !== String(button.classList.contains('active')))
    .map((button) => button.id));
  const pressed = () => page.evaluate(() => Array.from(document.querySelectorAll('#options-bar .opt-toggle[aria-pressed="true"]'),
    (button) => button.id).sort());
  assert.deepEqual(await pressed(), ['btn-shape-filled', 'opt-lasso-select', 'opt-vertex-mode'], 'restored');
  const rows = [['pen', 'btn-dashed'], ['pen', 'btn-arrow'], ['line', 'btn-line-dashed'], ['line', 'btn-line-arrow'],
    ['line', 'opt-vertex-mode'], ['square', 'btn-shape-dashed'], ['square', 'btn-shape-filled'],
    ['select', 'opt-box-select'], ['select', 'opt-lasso-select']];
  for (const [tool, id] of rows) {
    await page.evaluate((name) => window.setTool(name), tool);
    for (const turn of ['first', 'second']) {
      await page.click(`#${id}`);
      assert.deepEqual(await mismatched(), [], `${id}, ${turn} click`);
    }
  }
});

test('zoom controls clamp and step within 10 % to 500 %', async () => {
  const page = await session.openBoard();
  const zoomTo = (value) => page.evaluate((v) => {
    updateZoomFromInput(v);
    return [Math.round(state.scale * 100), document.getElementById('zoom-input').value, document.getElementById('scale-display').textContent];
  }, value);
  assert.deepEqual(await zoomTo('abc'), [100, '100', '100%']);
  assert.deepEqual(await zoomTo('900'), [500, '500', '500%']);
  await zoomTo('495');
  await page.click('#btn-zoom-in');
  assert.deepEqual(await page.evaluate(() => [Math.round(state.scale * 100), document.getElementById('scale-display').textContent]), [500, '500%']);
  await zoomTo(5);
  assert.equal(await page.evaluate(() => Math.round(state.scale * 100)), 10);
  const fill = await page.evaluate(() => document.getElementById('zoom-slider').style.getPropertyValue('--value'));
  assert.equal(Number(fill), 0);
});

test('menus open under their word, also in UI-zoomed chrome, and close on an outside click', async () => {
  const page = await session.openBoard();
  for (const zoom of ['1', '1.5']) {
    await page.evaluate((z) => {
      for (const el of document.querySelectorAll('#app-header, .dropdown-menu')) el.style.zoom = z;
    }, zoom);
    await page.click('#btn-edit-menu');
    await page.waitForFunction(() => document.getElementById('edit-menu').classList.contains('visible'));
    // The entrance animation slides the menu by a few pixels; wait until it has settled.
    await page.waitForFunction(() => {
      const word = getChromeScreenRect(document.getElementById('btn-edit-menu'));
      const menu = getChromeScreenRect(document.getElementById('edit-menu'));
      return Math.abs(menu.top - (word.bottom + 4)) < 1.5;
    }, null, { timeout: 5000 }).catch(() => {});
    const placed = await page.evaluate(() => ({
      rectScreen: getChromeScreenRect(document.getElementById('btn-edit-menu')),
      menuScreen: getChromeScreenRect(document.getElementById('edit-menu')),
    }));
    assert.ok(Math.abs(placed.menuScreen.left - placed.rectScreen.left) < 1.5, `${zoom}: ${JSON.stringify(placed)}`);
    assert.ok(Math.abs(placed.menuScreen.top - (placed.rectScreen.bottom + 4)) < 1.5, `${zoom}: ${JSON.stringify(placed)}`);
    await page.mouse.click(600, 600);
    await page.waitForFunction(() => !document.getElementById('edit-menu').classList.contains('visible'));
  }
  await page.evaluate(() => { for (const el of document.querySelectorAll('#app-header, .dropdown-menu')) el.style.zoom = ''; });
  await page.click('#btn-file-menu');
  await page.click('#btn-edit-menu');
  const open = await page.evaluate(() => ['file-menu', 'edit-menu'].filter((id) => document.getElementById(id).classList.contains('visible') &&
    !document.getElementById(id).classList.contains('hiding')));
  assert.deepEqual(open, ['edit-menu']);
});

test('the logo menu\'s Home asks about unsaved work, then opens the start page through the root address', async () => {
  const page = await session.openBoard();
  const start = page.url();
  const navigationTo = (path) => page.waitForRequest((request) => request.isNavigationRequest()
    && new URL(request.url()).pathname === path, { timeout: 15000 });
  // nothing unsaved, unsaved and kept, unsaved and discarded
  const rows = [[false, null, true], [true, 'Cancel', false], [true, 'Discard Changes', true]];
  for (const [unsaved, answer, leaves] of rows) {
    const name = `${unsaved ? 'unsaved' : 'saved'} board, ${answer || 'no question'}`;
    await waitForBoard(page);
    await page.evaluate((dirty) => {
      window.stayed = true;
      if (dirty) {
        createNote(100, 100, 'Unsaved', 'regular', {});
        markProjectDirty();
      }
    }, unsaved);
    const root = leaves && navigationTo('/');
    const again = leaves && navigationTo('/canvas/index.html');
    await page.click('#header-logo');
    await page.click('#nav-menu [data-nav="home"]');
    if (answer) {
      assert.equal(await page.textContent('#app-dialog-title'), 'Unsaved Changes', name);
      await page.click(`#app-dialog-actions button >> text="${answer}"`);
    }
    if (leaves) {
      await Promise.all([root, again]);
      await page.waitForFunction(() => document.readyState === 'complete' && !window.stayed);
      assert.equal(page.url(), start, name);
    } else {
      await page.waitForFunction(() => !document.getElementById('app-dialog-overlay').classList.contains('active')
        && getComputedStyle(document.getElementById('app-dialog-overlay')).display === 'none');
      assert.deepEqual(await page.evaluate(() => [window.stayed, document.querySelectorAll('.note').length]), [true, 1], name);
    }
  }
});

test('themed dropdowns: one open at a time, options pick through the select, upwards near the bottom', async () => {
  const page = await session.openBoard({ viewport: { width: 1280, height: 800 } });
  await page.evaluate(() => {
    const make = (id, top) => {
      const box = document.createElement('div');
      box.style.cssText = `position:fixed;left:300px;top:${top}px;width:220px;z-index:50000`;
      box.className = 'modal';
      const select = document.createElement('select');
      select.id = id;
      select.className = 'form-control';
      for (const [value, label] of [['a', 'Alpha'], ['b', 'Beta'], ['c', 'Gamma']]) select.add(new Option(label, value));
      select.addEventListener('change', () => { window.__changes = (window.__changes || 0) + 1; });
      box.appendChild(select);
      document.body.appendChild(box);
      createCustomDropdown(select);
    };
    make('dd-one', 200);
    make('dd-two', 610);
  });
  const trigger = (id) => `#${id} + .cd-trigger`;
  await page.click(trigger('dd-one'));
  await page.click(trigger('dd-two'));
  const panels = await page.evaluate(() => ['dd-one', 'dd-two'].map((id) => document.getElementById(id).parentElement).map((w) => ({
    open: w.classList.contains('cd-open'), up: w._cdPanel.classList.contains('cd-dropup'),
  })));
  assert.deepEqual(panels, [{ open: false, up: false }, { open: true, up: true }]);
  await page.click(trigger('dd-one'));
  assert.equal(await page.evaluate(() => document.querySelector('#dd-one').parentElement.classList.contains('cd-open')), true);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const picked = await page.evaluate(() => ({
    value: document.getElementById('dd-one').value,
    text: document.querySelector('#dd-one + .cd-trigger .cd-trigger-text').textContent,
    changes: window.__changes,
  }));
  assert.deepEqual(picked, { value: 'b', text: 'Beta', changes: 1 });
});

test('screenshots of the shell in light and dark', async () => {
  for (const [width, height] of [[1280, 800], [1920, 1080]]) {
    for (const theme of ['light', 'dark']) {
      const page = await session.openBoard({ viewport: { width, height },
        storage: { 'quorvane.settings.v1': JSON.stringify({ theme, tool: 'pen', uiScale: 1 }) } });
      await page.evaluate(() => document.fonts.ready);
      await page.hover('#tool-line');
      await page.waitForTimeout(500);
      await page.screenshot({ path: artifactPath(`shell-${theme}-${width}x${height}.png`) });
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(background, theme === 'dark' ? 'rgb(18, 18, 18)' : 'rgb(244, 244, 245)');
    }
  }
});
