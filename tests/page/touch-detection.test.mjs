// The boot shim's choice of layout and the device classification: by address, touch, agent and
// size, kept current as the device turns or the window changes, and a touch layer injected once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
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

// Opens the page (up to its load event, when the touch layer has been injected) and reports the
// shim's choice, the device classes, the record's edges and every touch file the page asked for.
async function bootWith(profile, query = '') {
  const touchRequests = [];
  const page = await session.open({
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
    ['tablet upright', DEVICES.tabletPortrait, '', ['is-mobile', 'is-tablet', 'is-tablet-portrait', 'is-portrait']],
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
  const check = async ([name, profile, query, expected]) => {
    const seen = await bootWith(profile, query);
    assert.equal(seen.enabled, expected !== null, name);
    if (expected === null) {
      assert.deepEqual([seen.classes, seen.touchRequests], [[], []], `${name}: no touch file is asked for`);
    } else {
      assert.deepEqual(seen.classes, expected, name);
      assert.equal(seen.pending, false, name);
    }
    await seen.page.context().close();
  };
  for (const entry of cases) await check(entry);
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

test('short edges fall into small phone, large phone, tablet or neither', async () => {
  const page = await openTouchBoard(session, 'phoneSmall');
  const cases = [
    [375, ['is-phone', 'is-phone-small']],
    [376, ['is-phone', 'is-phone-large']],
    [430, ['is-phone', 'is-phone-large']],
    [431, ['is-tablet', 'is-tablet-portrait']],
    [1280, ['is-tablet', 'is-tablet-portrait']],
    [1281, []],
  ];
  for (const [edge, expected] of cases) {
    await emulate(page, { width: edge, height: edge + 200, orientation: 'portraitPrimary' });
    await page.waitForFunction((e) => window.QuorvaneMobile.shortEdge === e, edge);
    const seen = await page.evaluate((classes) => ({
      classes: classes.filter((name) => document.body.classList.contains(name)),
      longEdge: window.QuorvaneMobile.longEdge,
    }), DEVICE_CLASSES);
    assert.deepEqual(seen, { classes: ['is-mobile', ...expected, 'is-portrait'], longEdge: edge + 200 }, `short edge ${edge}`);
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
