// The touch layout coming up: the boot shim's decision, the device classification and its
// updates, the injected touch layer, the tool switch announcement and the UI scale kept at 1.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, waitForBoard } from '../support/page-harness.mjs';
import { DEVICES, openTouchBoard, waitForTouchLayer } from '../support/touch-input.mjs';

const session = pageSession();

const DESKTOP_AGENT = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';
const DEVICE_CLASSES = ['is-mobile', 'is-phone', 'is-phone-small', 'is-phone-large', 'is-tablet',
  'is-tablet-portrait', 'is-tablet-landscape', 'is-landscape', 'is-portrait'];
const TOUCH_FILES = /\/canvas\/mobile\//;

// A browser context of a given shape: agent, touch or not, window and screen size.
const shape = ({ agent = DESKTOP_AGENT, touch = false, mobile = false, width, height, screen }) => ({
  viewport: { width, height },
  device: { userAgent: agent, hasTouch: touch, isMobile: mobile, screen: screen || { width, height } },
});

// Opens the board and reports the shim's choice, the device classes, the record's edges and
// every touch file the page asked for.
async function bootWith(profile, query = '') {
  const touchRequests = [];
  const page = await session.openBoard({
    ...profile,
    path: `/canvas/index.html${query}`,
    beforeLoad: (p) => p.on('request', (request) => {
      if (TOUCH_FILES.test(request.url())) touchRequests.push(request.url());
    }),
  });
  const enabled = await page.evaluate(() => window.QuorvaneMobileBootstrap.enabled);
  if (enabled) await waitForTouchLayer(page);
  const seen = await page.evaluate((classes) => ({
    classes: classes.filter((name) => document.body.classList.contains(name)),
    shortEdge: window.QuorvaneMobile?.shortEdge,
    longEdge: window.QuorvaneMobile?.longEdge,
    pending: document.documentElement.classList.contains('mobile-runtime-pending'),
  }), DEVICE_CLASSES);
  return { page, enabled, touchRequests, ...seen };
}

test('the shim chooses the layout by the address, touch, agent and size', async () => {
  const cases = [
    ['phone', DEVICES.phonePortrait, '', ['is-mobile', 'is-phone', 'is-phone-large', 'is-portrait']],
    ['phone turned', DEVICES.phoneLandscape, '', ['is-mobile', 'is-phone', 'is-phone-large', 'is-landscape']],
    ['small phone', DEVICES.phoneSmall, '', ['is-mobile', 'is-phone', 'is-phone-small', 'is-portrait']],
    ['tablet upright', DEVICES.tabletPortrait, '', ['is-mobile', 'is-tablet', 'is-tablet-portrait', 'is-portrait']],
    ['tablet turned', DEVICES.tabletLandscape, '', ['is-mobile', 'is-tablet', 'is-tablet-landscape', 'is-landscape']],
    ['phone asking for the desktop', DEVICES.phonePortrait, '?mobile=0', null],
    ['phone asking for the desktop in words', DEVICES.phonePortrait, '?mobile=false', null],
    ['phone with an unknown address value', DEVICES.phonePortrait, '?mobile=yes',
      ['is-mobile', 'is-phone', 'is-phone-large', 'is-portrait']],
    ['desktop with an unknown address value', shape({ width: 1280, height: 800 }), '?mobile=yes', null],
    ['desktop asking for touch', shape({ width: 1280, height: 800 }), '?mobile=true',
      ['is-mobile', 'is-tablet', 'is-tablet-landscape', 'is-landscape']],
    ['large desktop asking for touch: neither phone nor tablet',
      shape({ width: 1500, height: 1300, screen: { width: 1920, height: 1400 } }), '?mobile=1',
      ['is-mobile', 'is-landscape']],
    ['touch screen 1366 x 1024 with a window 1200 wide',
      shape({ touch: true, width: 1200, height: 900, screen: { width: 1366, height: 1024 } }), '',
      ['is-mobile', 'is-tablet', 'is-tablet-landscape', 'is-landscape']],
    ['large touch screen, large window',
      shape({ touch: true, width: 1920, height: 1080, screen: { width: 2560, height: 1440 } }), '', null],
    ['large touch screen, window 1100 wide',
      shape({ touch: true, width: 1100, height: 1000, screen: { width: 2560, height: 1440 } }), '',
      ['is-mobile', 'is-tablet', 'is-tablet-landscape', 'is-landscape']],
    ['small window without touch', shape({ width: 800, height: 600 }), '', null],
    ['phone agent without touch', shape({ agent: DEVICES.phonePortrait.device.userAgent, width: 390, height: 844 }),
      '', null],
  ];
  for (const [name, profile, query, expected] of cases) {
    const seen = await bootWith(profile, query);
    assert.equal(seen.enabled, expected !== null, name);
    if (expected === null) {
      assert.deepEqual([seen.classes, seen.touchRequests], [[], []], `${name}: no touch file is asked for`);
    } else {
      assert.deepEqual(seen.classes, expected, name);
      assert.equal(seen.pending, false, name);
    }
    await seen.page.context().close();
  }
});

test('short edges fall into small phone, large phone, tablet or neither', async () => {
  const cases = [
    [375, ['is-phone', 'is-phone-small']],
    [376, ['is-phone', 'is-phone-large']],
    [430, ['is-phone', 'is-phone-large']],
    [431, ['is-tablet', 'is-tablet-portrait']],
    [1280, ['is-tablet', 'is-tablet-portrait']],
    [1281, []],
  ];
  for (const [edge, expected] of cases) {
    const seen = await bootWith(shape({ width: edge, height: edge + 200 }), '?mobile=1');
    assert.deepEqual(seen.classes, ['is-mobile', ...expected, 'is-portrait'], `short edge ${edge}`);
    assert.deepEqual([seen.shortEdge, seen.longEdge], [edge, edge + 200], `short edge ${edge}`);
    await seen.page.context().close();
  }
});

test('a narrowed window on a large screen classifies by its own size', async () => {
  const seen = await bootWith(shape({ width: 400, height: 900, screen: { width: 1920, height: 1080 } }), '?mobile=1');
  assert.deepEqual([seen.shortEdge, seen.longEdge], [400, 900]);
  assert.deepEqual(seen.classes, ['is-mobile', 'is-phone', 'is-phone-large', 'is-portrait']);
});

// The screen and window turned or resized through the browser's own device emulation.
// The session stays attached: detaching it would drop the emulation.
async function emulate(page, { width, height, orientation }) {
  page.__cdp ||= await page.context().newCDPSession(page);
  await page.__cdp.send('Emulation.setDeviceMetricsOverride', {
    width, height, deviceScaleFactor: 2, mobile: true, screenWidth: width, screenHeight: height,
    screenOrientation: { type: orientation, angle: orientation.startsWith('landscape') ? 90 : 0 },
  });
}

const classState = (page) => page.evaluate(() => ({
  landscape: document.body.classList.contains('is-landscape'),
  portrait: document.body.classList.contains('is-portrait'),
  phone: document.body.classList.contains('is-phone'),
  record: { isLandscape: window.QuorvaneMobile.isLandscape, shortEdge: window.QuorvaneMobile.shortEdge },
}));

test('turning the device re-classifies it and announces the new record', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await page.evaluate(() => {
    window.__turns = [];
    window.addEventListener('quorvane-orientation-change', (event) => window.__turns.push(event.detail));
    window.MobileSheets.open('kept', { title: 'Kept' });
    window.MobileSheets.open('turned-away', { title: 'Turned away', closeOnRotate: true });
  });
  await emulate(page, { width: 844, height: 390, orientation: 'landscapePrimary' });
  await page.waitForFunction(() => document.body.classList.contains('is-landscape'));
  // The top sheet asked to go when the device turns; the one under it stays.
  assert.deepEqual(await page.evaluate(() => [window.MobileSheets.isOpen('turned-away'),
    window.MobileSheets.isOpen('kept')]), [false, true]);
  assert.deepEqual(await classState(page),
    { landscape: true, portrait: false, phone: true, record: { isLandscape: true, shortEdge: 390 } });
  const last = await page.evaluate(() => window.__turns[window.__turns.length - 1]);
  assert.deepEqual(last, { isLandscape: true, isPhone: true, isTablet: false, shortEdge: 390, longEdge: 844,
    safeAreaInsets: { top: 0, right: 0, bottom: 0, left: 0 } });
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--mobile-safe-top')), '0px');

  // A square window takes its orientation from the screen.
  for (const [orientation, landscape] of [['landscapePrimary', true], ['portraitPrimary', false],
    ['landscapeSecondary', true]]) {
    await emulate(page, { width: 600, height: 600, orientation });
    await page.waitForFunction((expected) => window.QuorvaneMobile.isLandscape === expected
      && window.screen.orientation.type.startsWith(expected ? 'landscape' : 'portrait'), landscape);
    const seen = await classState(page);
    assert.deepEqual([seen.landscape, seen.portrait], [landscape, !landscape], orientation);
  }
});

test('a burst of window resizes re-classifies once, a tenth of a second after the last', async () => {
  const page = await openTouchBoard(session, 'tabletPortrait');
  await page.clock.install();
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  await page.evaluate(() => {
    window.__turns = 0;
    window.addEventListener('quorvane-orientation-change', () => { window.__turns += 1; });
  });
  const turns = () => page.evaluate(() => window.__turns);
  for (let i = 0; i < 10; i += 1) {
    await page.evaluate(() => window.dispatchEvent(new Event('resize')));
    await page.clock.runFor(9);
  }
  await page.clock.runFor(90);
  assert.equal(await turns(), 0, 'not before the burst has settled');
  await page.clock.runFor(1);
  assert.equal(await turns(), 1);
  await page.clock.runFor(1000);
  assert.equal(await turns(), 1);
});

test('the touch layer comes up once: a second run of the shim and the detection adds nothing', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const assets = () => page.evaluate(() => {
    const addresses = [...document.querySelectorAll('[data-mobile-asset="1"]')].map((el) => el.href || el.src);
    return { count: addresses.length, distinct: new Set(addresses).size,
      detection: document.querySelectorAll('script[data-mobile-bootstrap="1"]').length,
      topbars: document.querySelectorAll('#m-topbar').length };
  });
  assert.deepEqual(await assets(), { count: 34, distinct: 34, detection: 1, topbars: 1 });
  // Both scripts run again in this document, as a second load of the page's head would run them.
  for (const path of ['mobile_js/mobile_detection.js', 'mobile/js/detection.js']) {
    await page.evaluate((src) => new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.nonce = document.querySelector('script[data-mobile-bootstrap="1"]').nonce;
      script.onload = resolve;
      script.onerror = reject;
      document.head.appendChild(script);
    }), path);
  }
  assert.deepEqual(await assets(), { count: 34, distinct: 34, detection: 1, topbars: 1 });
});

test('the desktop layout loads no touch file and keeps its chrome', async () => {
  const seen = await bootWith(shape({ width: 1280, height: 800 }));
  const chrome = await seen.page.evaluate(() => ({
    boot: window.QuorvaneMobileBootstrap,
    record: typeof window.QuorvaneMobile,
    header: getComputedStyle(document.getElementById('app-header')).display,
    html: document.documentElement.className,
  }));
  assert.deepEqual(seen.touchRequests, []);
  assert.deepEqual(chrome.boot, { enabled: false, hostRuntime: false, mobileRoot: './mobile/' });
  assert.equal(chrome.record, 'undefined');
  assert.notEqual(chrome.header, 'none');
  assert.doesNotMatch(chrome.html, /mobile-runtime/);
});

test('the tool switch runs the desktop one and announces the tool to the touch layer', async () => {
  // Stands between the desktop switch and its wrappers, so the result and receiver can be seen.
  const page = await openTouchBoard(session, 'phonePortrait', {
    beforeLoad: (p) => p.addInitScript(() => document.addEventListener('DOMContentLoaded', () => {
      const desktop = window.setTool;
      window.setTool = function (...args) {
        desktop.apply(this, args);
        return { result: args[0], receiverIsWindow: this === window };
      };
    })),
  });
  const seen = await page.evaluate(() => {
    const announced = [];
    window.addEventListener('quorvane-active-tool-change', (event) => announced.push(event.detail));
    const result = window.setTool('pen');
    return { result, announced, tool: state.tool };
  });
  // One announcement per call: the switch is wrapped once.
  assert.deepEqual(seen, { result: { result: 'pen', receiverIsWindow: true }, announced: [{ tool: 'pen' }], tool: 'pen' });
});

test("the browser's own pinch zoom gestures are held back", async () => {
  const page = await openTouchBoard(session, 'tabletPortrait');
  const prevented = await page.evaluate(() => ['gesturestart', 'gesturechange', 'gestureend'].map((type) => {
    const event = new Event(type, { bubbles: true, cancelable: true });
    document.getElementById('canvas-viewport').dispatchEvent(event);
    return event.defaultPrevented;
  }));
  assert.deepEqual(prevented, [true, true, true]);
});

// Elements the desktop zooms by its UI scale, of which the touch layout shows some (the layers
// panel in a sheet, the performance panel, dialogs).
const ZOOMED = ['#layer-panel', '#perf-stats', '#nav-menu', '#context-menu', '#modal-hotkeys', '#modal-hotkeys .modal',
  '#modal-settings', '#modal-settings .cloud-modal-content'];

test('the touch layout runs at UI scale 1 whatever scale the stored settings hold', async () => {
  const cases = [
    ['a stored scale of 1.5', { 'quorvane.settings.v1': JSON.stringify({ uiScale: 1.5 }) }],
    ['a stored scale of 0.75', { 'quorvane.settings.v1': JSON.stringify({ uiScale: 0.75 }) }],
    ['no stored scale (the desktop fits the screen)', { 'quorvane.settings.v1': JSON.stringify({ theme: 'light' }) }],
  ];
  for (const [name, storage] of cases) {
    const page = await openTouchBoard(session, 'phonePortrait', { storage });
    const seen = await page.evaluate((selectors) => ({
      scale: state.uiScale,
      zooms: selectors.filter((selector) => document.querySelector(selector)
        && document.querySelector(selector).style.zoom !== '' && document.querySelector(selector).style.zoom !== '1'),
    }), ZOOMED);
    assert.deepEqual(seen, { scale: 1, zooms: [] }, name);
    await page.context().close();
  }
});

test('the scale watchdog puts zoom 1 back on dialogs and new overlays', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const cases = [
    ['a dialog zoomed by the desktop', () => { document.querySelector('#modal-hotkeys .modal').style.zoom = '0.5'; },
      '#modal-hotkeys .modal'],
    ['an overlay added to the page', () => {
      const panel = document.createElement('div');
      panel.className = 'cd-panel';
      panel.id = 'late-panel';
      panel.style.zoom = '0.7';
      document.body.appendChild(panel);
    }, '#late-panel'],
    ['a dialog added inside an overlay', () => {
      const card = document.createElement('div');
      card.className = 'modal';
      card.id = 'late-card';
      card.style.zoom = '2';
      document.getElementById('modal-hotkeys').appendChild(card);
    }, '#late-card'],
    ['the added overlay zoomed again', () => { document.getElementById('late-panel').style.zoom = '1.25'; },
      '#late-panel'],
  ];
  for (const [name, change, selector] of cases) {
    await page.evaluate(change);
    await page.waitForFunction((s) => document.querySelector(s).style.zoom === '1', selector, { timeout: 5000 })
      .catch(() => assert.fail(`${name}: the zoom stays`));
  }
});

test('the scale watchdog sleeps while a note is dragged', async () => {
  // Counts the runs of the observers the touch start module creates.
  const page = await openTouchBoard(session, 'tabletLandscape', {
    beforeLoad: (p) => p.addInitScript(() => {
      const Native = window.MutationObserver;
      window.__watchdogRuns = 0;
      window.MutationObserver = class extends Native {
        constructor(callback) {
          const ours = /\/mobile\/js\/main\.js/.test(new Error().stack || '');
          super(ours ? (...args) => { window.__watchdogRuns += 1; return callback(...args); } : callback);
        }
      };
    }),
  });
  await waitForBoard(page);
  const id = await page.evaluate(() => {
    const rect = document.getElementById('canvas-viewport').getBoundingClientRect();
    const at = window.clientToBoard(rect.left + rect.width / 2, rect.top + rect.height / 2);
    return createNote(at.x, at.y, 'Dragged', 'regular', {});
  });
  const box = await page.locator(`#${id} .note-header`).boundingBox();
  const start = await page.evaluate((noteId) => document.getElementById(noteId).style.cssText, id);
  await page.mouse.move(box.x + 20, box.y + box.height / 2);
  // The press closes the context menu, one of the watched elements: the moves that follow count.
  await page.mouse.down();
  await page.evaluate(() => { window.__watchdogRuns = 0; });
  for (let i = 1; i <= 20; i += 1) await page.mouse.move(box.x + 20 + i * 6, box.y + box.height / 2 + i * 4);
  const after = await page.evaluate((noteId) => ({
    style: document.getElementById(noteId).style.cssText, runs: window.__watchdogRuns,
  }), id);
  await page.mouse.up();
  assert.notEqual(after.style, start, 'the note moved');
  assert.equal(after.runs, 0);
  // Still awake for what it watches.
  await page.evaluate(() => { document.querySelector('#modal-hotkeys .modal').style.zoom = '0.5'; });
  await page.waitForFunction(() => document.querySelector('#modal-hotkeys .modal').style.zoom === '1');
  assert.ok(await page.evaluate(() => window.__watchdogRuns) > 0);
});
