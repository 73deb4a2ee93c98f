// The touch layout's own chrome: the scaffold, the icon registry, the guard that keeps touches on
// the chrome away from the board's drawing input, and the desktop chrome kept hidden.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { fingers, openTouchBoard } from '../support/touch-input.mjs';

const session = pageSession();

test('the scaffold is built once and takes over a dock already in the page', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const seen = await page.evaluate(async () => {
    const ids = ['m-topbar', 'm-dock-backdrop', 'm-dock', 'm-sheet-root', 'm-format-toolbar', 'm-tool-options'];
    const order = [...document.body.children].map((el) => el.id).filter((id) => ids.includes(id));
    const first = window.MobileDom.build();
    const again = window.MobileDom.build();
    // A fresh copy of the builder meets the dock of the first one in the page.
    const dock = document.getElementById('m-dock');
    for (const id of ids) if (id !== 'm-dock') document.getElementById(id).remove();
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'mobile/js/dom.js';
      script.nonce = document.querySelector('script[data-mobile-bootstrap="1"]').nonce;
      script.onload = resolve;
      script.onerror = reject;
      document.head.appendChild(script);
    });
    const fresh = window.MobileDom.build();
    const freshAgain = window.MobileDom.build();
    return {
      order,
      same: first === again && fresh === freshAgain,
      built: window.MobileDom.built,
      counts: ids.map((id) => document.querySelectorAll(`#${id}`).length),
      dockKept: fresh.dock === dock && document.getElementById('m-dock') === dock,
      keys: Object.keys(fresh).sort(),
    };
  });
  assert.deepEqual(seen.order, ['m-topbar', 'm-dock-backdrop', 'm-dock', 'm-sheet-root', 'm-format-toolbar', 'm-tool-options']);
  assert.deepEqual([seen.same, seen.built, seen.dockKept], [true, true, true]);
  assert.deepEqual(seen.counts, [1, 1, 1, 1, 1, 1]);
  assert.deepEqual(seen.keys, ['dock', 'formatToolbar', 'sheetRoot', 'toolOptions', 'topbar']);
});

test('the top bar holds the menu button, the slots and the notice banner', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const seen = await page.evaluate(() => {
    const button = document.querySelector('#m-topbar .m-topbar-left #m-hamburger-btn.m-hamburger');
    const wave = document.querySelector('#m-wip-banner svg.m-wip-wave');
    const stops = [...wave.querySelectorAll('#m-wip-wave-grad stop')].map((stop) =>
      [stop.getAttribute('offset'), stop.getAttribute('stop-color')]);
    return {
      button: [button.type, button.getAttribute('aria-label'), Boolean(button.querySelector('svg'))],
      slots: [Boolean(document.querySelector('.m-topbar-center #m-topbar-title-slot.m-topbar-title-slot')),
        Boolean(document.querySelector('.m-topbar-right #m-topbar-right-slot'))],
      text: document.querySelector('#m-wip-banner .m-wip-tape .m-wip-text').textContent,
      wave: [wave.getAttribute('viewBox'), wave.getAttribute('preserveAspectRatio'),
        (wave.querySelector('path').getAttribute('d').match(/Q/g) || []).length],
      stops,
      labels: ['m-dock', 'm-format-toolbar', 'm-tool-options'].map((id) => {
        const el = document.getElementById(id);
        return [el.getAttribute('role'), el.getAttribute('aria-label')];
      }),
      dockParts: [...document.getElementById('m-dock').children].map((el) => el.id),
    };
  });
  assert.deepEqual(seen.button, ['button', 'Open menu', true]);
  assert.deepEqual(seen.slots, [true, true]);
  assert.equal(seen.text, 'Mobile is unfinished \u2014 some features may not work');
  assert.deepEqual(seen.wave, ['0 0 1200 16', 'none', 15]);
  assert.deepEqual(seen.stops, [['0%', '#f59e0b'], ['50%', '#f97316'], ['100%', '#f59e0b']]);
  assert.deepEqual(seen.labels, [[null, 'Tools and actions'], ['toolbar', 'Text formatting'], ['toolbar', 'Tool options']]);
  assert.deepEqual(seen.dockParts, ['m-dock-handle', 'm-dock-peek-bar', 'm-dock-body']);
});

// Every key the touch surfaces ask the registry for.
const ASSET_KEYS = ['logo', 'person', 'toolMove', 'toolPen', 'toolLine', 'toolSquare', 'toolCircle', 'toolTriangle',
  'toolNote', 'toolEraser', 'undo', 'redo', 'delete', 'create', 'edit', 'write', 'shapes', 'layers', 'zoom', 'toolSelect',
  'chat', 'help', 'rotate', 'scale', 'vertexMode', 'lassoSelect', 'boxSelect', 'deselect', 'closeX', 'folderCollection'];
const INLINE_KEYS = ['hamburger', 'chevronRight', 'chevronDown', 'chevronUp', 'chevronLeft', 'close', 'back', 'plus',
  'rotateReset', 'search', 'lock', 'unlock', 'cloud', 'user', 'settings', 'star', 'logIn', 'logOut', 'info', 'shield',
  'document', 'cookie', 'share', 'bold', 'italic', 'underline', 'strike', 'listBullet', 'listNumber', 'align', 'palette',
  'link', 'save', 'openFile', 'exportBoard', 'copy', 'paste', 'cut', 'background', 'fonts', 'eye', 'paintBrush',
  'keyboard', 'volume', 'plug', 'file', 'duplicate', 'newPage', 'trash', 'centerView', 'resetZoom'];

test('the icon registry draws asset keys as images and the others inline', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const warnings = [];
  page.on('console', (message) => {
    if (message.type() === 'warning' && message.text().startsWith('[MobileIcons]')) warnings.push(message.text());
  });
  const cases = [
    ['an asset key at a size', 'toolPen', { size: 24 },
      { tag: 'IMG', src: '../assets/annotate.svg', alt: '', cls: 'm-icon', width: '24', height: '24', draggable: 'false' }],
    ['an asset key with a class and text', 'closeX', { className: 'm-x', alt: 'Close' },
      { tag: 'IMG', src: '../assets/x.svg', alt: 'Close', cls: 'm-x', width: null, height: null, draggable: 'false' }],
    ['an inline key', 'bold', {},
      { tag: 'SPAN', cls: 'm-icon', hidden: 'true', viewBox: '0 0 24 24', stroke: 'currentColor', fill: 'none', style: null }],
    ['an inline key at a size', 'hamburger', { size: 18, className: 'm-small' },
      { tag: 'SPAN', cls: 'm-small', hidden: 'true', viewBox: '0 0 24 24', stroke: 'currentColor', fill: 'none',
        style: 'width:18px;height:18px' }],
    ['an unknown key', 'nope', {}, { tag: 'SPAN', cls: 'm-icon', empty: true }],
  ];
  for (const [name, key, options, expected] of cases) {
    const seen = await page.evaluate(([k, o]) => {
      const holder = document.createElement('div');
      holder.innerHTML = window.MobileIcons.html(k, o);
      const el = holder.firstElementChild;
      const svg = el.querySelector('svg');
      const made = window.MobileIcons.element(k, o);
      return {
        count: holder.children.length,
        same: made.outerHTML === el.outerHTML,
        tag: el.tagName,
        src: el.getAttribute('src'),
        alt: el.getAttribute('alt'),
        cls: el.getAttribute('class'),
        width: el.getAttribute('width'),
        height: el.getAttribute('height'),
        draggable: el.getAttribute('draggable'),
        hidden: el.getAttribute('aria-hidden'),
        viewBox: svg && svg.getAttribute('viewBox'),
        stroke: svg && svg.getAttribute('stroke'),
        fill: svg && svg.getAttribute('fill'),
        style: el.getAttribute('style'),
        empty: el.innerHTML === '',
      };
    }, [key, options]);
    assert.deepEqual([seen.count, seen.same], [1, true], name);
    for (const [field, value] of Object.entries(expected)) assert.deepEqual(seen[field], value, `${name}: ${field}`);
  }
  // Two warnings: one for html, one for element, of the same unknown key.
  assert.deepEqual(warnings, ['[MobileIcons] unknown key: nope', '[MobileIcons] unknown key: nope']);

  const registry = await page.evaluate(([assets, inline]) => ({
    assets: assets.filter((key) => !window.MobileIcons.isAsset(key) || !window.MobileIcons.assetUrl(key)),
    inline: inline.filter((key) => {
      const holder = document.createElement('div');
      holder.innerHTML = window.MobileIcons.html(key);
      const svg = holder.querySelector('span > svg');
      return !svg || !svg.querySelector('path, circle, rect') || window.MobileIcons.isAsset(key);
    }),
    urls: assets.map((key) => window.MobileIcons.assetUrl(key)),
    notAsset: window.MobileIcons.assetUrl('bold'),
  }), [ASSET_KEYS, INLINE_KEYS]);
  assert.deepEqual([registry.assets, registry.inline, registry.notAsset], [[], [], null]);
  // Every asset key names a file the page is served.
  for (const url of registry.urls) {
    const response = await page.request.get(new URL(url, page.url()).href);
    assert.equal(response.status(), 200, url);
  }
});

// A control inside a touch container (`.class`) of its own, on top of the board.
async function placeControl(page, container, markup) {
  await page.evaluate(([selector, html]) => {
    document.querySelector('[data-test-control]')?.remove();
    const host = document.createElement('div');
    host.className = selector.slice(1);
    host.dataset.testControl = '1';
    // Placed and shown whatever the touch style sheets say about such containers.
    const place = {
      position: 'fixed', left: '60px', top: '320px', right: 'auto', bottom: 'auto', width: '260px', height: '90px',
      'z-index': '2147483000', display: 'flex', 'align-items': 'center', 'justify-content': 'center',
      transform: 'none', opacity: '1', visibility: 'visible', 'pointer-events': 'auto', background: '#eee',
    };
    for (const [property, value] of Object.entries(place)) host.style.setProperty(property, value, 'important');
    host.innerHTML = html;
    document.body.appendChild(host);
  }, [container, markup]);
}

const inkCount = (page) => page.evaluate(() => document.querySelectorAll('.drawn-line').length);

test('touches on the touch chrome draw nothing, reach their own listeners and still click', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const touch = await fingers(page);
  await page.evaluate(() => {
    window.__seen = { target: 0, document: 0, window: 0, clicks: 0 };
    document.addEventListener('touchstart', () => { window.__seen.document += 1; });
    window.addEventListener('touchstart', () => { window.__seen.window += 1; });
    window.setTool('pen');
  });
  // A stroke on the board is the control: the same swipe there leaves ink.
  const before = await inkCount(page);
  await touch.swipe({ x: 120, y: 520 }, { x: 260, y: 600 });
  await page.waitForFunction((n) => document.querySelectorAll('.drawn-line').length === n + 1, before);

  for (const container of ['.m-opt-popover', '.m-sheet']) {
    await placeControl(page, container,
      '<button type="button" id="control" style="width:200px;height:60px">Eraser</button>');
    await page.evaluate(() => {
      window.setTool('pen');
      Object.assign(window.__seen, { target: 0, document: 0, window: 0, clicks: 0 });
      const control = document.getElementById('control');
      control.addEventListener('touchstart', () => { window.__seen.target += 1; });
      control.addEventListener('click', () => { window.__seen.clicks += 1; window.setTool('eraser'); });
    });
    const ink = await inkCount(page);
    await page.touchscreen.tap(190, 365);
    await page.waitForFunction(() => window.__seen.clicks === 1);
    const tapped = await page.evaluate(() => state.tool);
    // A stroke across the control with the pen again.
    await page.evaluate(() => window.setTool('pen'));
    await touch.swipe({ x: 150, y: 360 }, { x: 230, y: 370 });
    const seen = await page.evaluate(() => window.__seen);
    assert.equal(tapped, 'eraser', container);
    assert.deepEqual(seen, { target: 2, document: 2, window: 0, clicks: 1 }, container);
    assert.equal(await inkCount(page), ink, `${container}: no ink`);
  }
});

test('a range slider in the touch chrome still follows the finger', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const touch = await fingers(page);
  await placeControl(page, '.m-opt-popover',
    '<input type="range" id="control" min="0" max="100" value="0" style="width:240px;margin:0">');
  await page.evaluate(() => {
    window.setTool('pen');
    window.__windowMoves = 0;
    window.addEventListener('touchmove', () => { window.__windowMoves += 1; });
  });
  const box = await page.locator('#control').boundingBox();
  const y = box.y + box.height / 2;
  await touch.swipe({ x: box.x + 4, y }, { x: box.x + box.width * 0.75, y }, 10);
  const seen = await page.evaluate(() => ({ value: Number(document.getElementById('control').value),
    windowMoves: window.__windowMoves, ink: document.querySelectorAll('.drawn-line').length }));
  assert.ok(seen.value > 50, `the thumb moved to ${seen.value}`);
  assert.ok(seen.windowMoves > 0, 'the slider keeps the whole sequence');
  assert.equal(seen.ink, 0);
});

test('the desktop chrome stays hidden on the touch layout whatever inline styles it gets', async () => {
  const hidden = ['#app-header', '#options-bar', '#floating-dock', '#bottom-toolbar', '#text-format-toolbar',
    '#layer-panel', '#nav-menu', '#file-menu', '#edit-menu', '#history-menu', '#context-menu', '#host-titlebar',
    '#drop-overlay', '#eraser-cursor', '#size-indicator-cursor', '#font-family-picker-popover',
    '#font-size-picker-popover'];
  for (const device of ['phonePortrait', 'tabletLandscape']) {
    const page = await openTouchBoard(session, device);
    const seen = await page.evaluate((selectors) => {
      const present = selectors.filter((selector) => document.querySelector(selector));
      for (const selector of present) {
        const el = document.querySelector(selector);
        Object.assign(el.style, { display: 'flex', visibility: 'visible', opacity: '1' });
        el.hidden = false;
      }
      const shown = present.filter((selector) => {
        const el = document.querySelector(selector);
        const rect = el.getBoundingClientRect();
        return getComputedStyle(el).display !== 'none' || rect.width > 0 || rect.height > 0;
      });
      return { present: present.length, shown };
    }, hidden);
    assert.ok(seen.present >= 12, `${device}: the desktop chrome is in the page (${seen.present})`);
    assert.deepEqual(seen.shown, [], device);
    await page.context().close();
  }
});

test('the desktop layout shows its chrome: the hiding rules apply to the touch layout alone', async () => {
  const page = await session.openBoard();
  const seen = await page.evaluate(() => ['#app-header', '#floating-dock'].map((selector) =>
    getComputedStyle(document.querySelector(selector)).display));
  assert.ok(seen.every((display) => display !== 'none'), String(seen));
});

test('safe-area insets written on the root element reach the top bar and the dock', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const heights = () => page.evaluate(() => ['m-topbar', 'm-dock']
    .map((id) => Math.round(document.getElementById(id).getBoundingClientRect().height)));
  const before = await heights();
  await page.evaluate(() => {
    document.documentElement.style.setProperty('--mobile-safe-top', '24px');
    document.documentElement.style.setProperty('--mobile-safe-bottom', '18px');
  });
  // The dock's size changes are animated.
  await page.waitForFunction(() => document.getElementById('m-dock').getAnimations().length === 0);
  const after = await heights();
  assert.deepEqual([after[0] - before[0], after[1] - before[1]], [24, 18]);
});
