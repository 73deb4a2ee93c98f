// The page coming up: theme before the first style sheet, the boot overlay's timings, the guarded
// load sequence, and no request for a file that is not served.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();
const SETTINGS_KEY = 'quorvane.settings.v1';
const LEGACY_KEY = 'tovikNotesConfigV4_0';

const overlayState = (page) => page.evaluate(() => {
  const overlay = document.getElementById('boot-loading-overlay');
  return {
    present: !!overlay,
    complete: !!overlay?.classList.contains('is-complete'),
    hidden: !!overlay?.classList.contains('is-hidden'),
    bodyLocked: document.body.classList.contains('boot-loading-active'),
  };
});

test('boots under the production policy with every module and style sheet served', async () => {
  const page = await session.openBoard();
  const shell = await page.evaluate(() => ({
    modules: ['AppDialogs', 'setTool', 'loadLocalState', 'saveLocalState', 'applyDockPlacement', 'handleInputStart',
      'reflowCanvasViewportLayout', 'createCustomDropdown'].filter((name) => !window[name]),
    purify: typeof DOMPurify,
    titlebar: getComputedStyle(document.getElementById('host-titlebar')).display,
    hostClass: document.body.classList.contains('host-app'),
    viewportTop: document.getElementById('canvas-viewport').style.top,
    appVersion: typeof window.APP_VERSION,
  }));
  assert.deepEqual(shell.modules, []);
  assert.equal(shell.purify, 'function');
  // A plain browser is not the desktop program: no title bar, no inline viewport layout, no updater.
  assert.deepEqual([shell.titlebar, shell.hostClass, shell.viewportTop, shell.appVersion], ['none', false, '', 'undefined']);
});

test('theme bootstrap picks the stored theme before any style sheet, falling back to the legacy key', async () => {
  const cases = [
    { stored: { [SETTINGS_KEY]: { theme: 'neon' } }, cls: 'neon-mode', boot: 'dark' },
    { stored: { [SETTINGS_KEY]: { theme: 'sepia' } }, cls: 'sepia-mode', boot: 'light' },
    { stored: { [SETTINGS_KEY]: { theme: 'purple' }, [LEGACY_KEY]: { theme: 'midnight' } }, cls: 'midnight-mode', boot: 'dark' },
    { stored: { [SETTINGS_KEY]: { theme: 'purple' } }, cls: null, boot: 'light' },
    { stored: { [LEGACY_KEY]: { theme: 'high-contrast' } }, cls: 'high-contrast-mode', boot: 'dark' },
    { stored: { [SETTINGS_KEY]: '{not json', [LEGACY_KEY]: { theme: 'mint' } }, cls: 'mint-mode', boot: 'light' },
    { stored: { [SETTINGS_KEY]: { theme: 'light' }, [LEGACY_KEY]: { theme: 'dark' } }, cls: null, boot: 'light' },
    { stored: {}, cls: null, boot: 'light' },
  ];
  for (const { stored, cls, boot } of cases) {
    const storage = Object.fromEntries(Object.entries(stored)
      .map(([key, value]) => [key, typeof value === 'string' ? value : JSON.stringify(value)]));
    const page = await session.open({
      storage,
      // Seen from the first style sheet's point of view: record the root as the head reaches it.
      beforeLoad: (p) => p.addInitScript(() => {
        new MutationObserver((records, observer) => {
          const sheet = document.querySelector('link[rel="stylesheet"]');
          if (!sheet) return;
          window.__rootAtFirstSheet = { cls: document.documentElement.className, boot: document.documentElement.dataset.bootTheme };
          observer.disconnect();
        }).observe(document, { childList: true, subtree: true });
      }),
    });
    const seen = await page.evaluate(() => window.__rootAtFirstSheet);
    const label = JSON.stringify(stored);
    assert.equal(seen.boot, boot, label);
    const themeClasses = seen.cls.split(/\s+/).filter((name) => name.endsWith('-mode'));
    assert.deepEqual(themeClasses, cls ? [cls] : [], label);
  }
});

test('the boot overlay stays at least 2 s after a fast load, then fades and leaves the page', async () => {
  const page = await session.open({
    beforeLoad: async (p) => {
      await p.clock.install({ time: 1000 });
      await p.clock.pauseAt(2000);
    },
  });
  assert.deepEqual(await overlayState(page), { present: true, complete: false, hidden: false, bodyLocked: true });
  await page.clock.runFor(1700);
  assert.equal((await overlayState(page)).complete, false, 'released before the minimum');
  await page.clock.runFor(400);
  assert.deepEqual(await overlayState(page), { present: true, complete: true, hidden: false, bodyLocked: true });
  await page.clock.runFor(200);
  assert.deepEqual(await overlayState(page), { present: true, complete: true, hidden: true, bodyLocked: false });
  await page.clock.runFor(300);
  assert.equal((await overlayState(page)).present, false);
});

test('without a load event the overlay is released by the failsafe after 12 s with a warning', async () => {
  const warnings = [];
  const page = await session.open({
    waitUntil: 'domcontentloaded',
    expectProblems: [/hold-load\.svg/],
    beforeLoad: async (p) => {
      p.on('console', (message) => { if (message.type() === 'warning') warnings.push(message.text()); });
      await p.clock.install({ time: 1000 });
      await p.clock.pauseAt(2000);
      // An image that never arrives keeps the load event from firing.
      await p.route('**/hold-load.svg', () => {});
      await p.addInitScript(() => document.addEventListener('DOMContentLoaded', () => {
        const img = document.createElement('img');
        img.src = '/assets/hold-load.svg';
        document.body.appendChild(img);
      }));
    },
  });
  await page.clock.runFor(11500);
  assert.equal((await overlayState(page)).complete, false);
  assert.equal(await page.evaluate(() => document.readyState), 'interactive');
  await page.clock.runFor(700);
  assert.equal((await overlayState(page)).complete, true);
  assert.ok(warnings.includes('[Boot] Failsafe release of loading overlay after timeout'), warnings.join('\n'));
});

test('the progress bar follows the ready state and never goes back', async () => {
  const page = await session.open({
    beforeLoad: (p) => p.addInitScript(() => {
      window.__widths = [];
      new MutationObserver(() => {
        const bar = document.getElementById('boot-loading-progress');
        if (bar && bar.style.width && window.__widths[window.__widths.length - 1] !== bar.style.width) {
          window.__widths.push(bar.style.width);
        }
      }).observe(document, { attributes: true, subtree: true, attributeFilter: ['style'] });
    }),
  });
  await page.waitForFunction(() => window.__widths.includes('100%'));
  const widths = (await page.evaluate(() => window.__widths)).map(parseFloat);
  assert.equal(widths[0], 22);
  for (let i = 1; i < widths.length; i++) assert.ok(widths[i] >= widths[i - 1], `went back: ${widths}`);
  assert.ok(widths.some((width) => width >= 72 && width < 100), `never reached the interactive mark: ${widths}`);
  assert.equal(widths[widths.length - 1], 100);
});

test('a corrupt settings record loads as a first start and is replaced by a sound one', async () => {
  const page = await session.openBoard({ storage: { [SETTINGS_KEY]: '{"theme": "dark", "tool": ', [LEGACY_KEY]: '[1, 2' } });
  const result = await page.evaluate((key) => ({ tool: state.tool, stored: JSON.parse(localStorage.getItem(key)) }), SETTINGS_KEY);
  assert.equal(result.tool, 'move');
  assert.equal(result.stored.theme, 'light');
  assert.equal(result.stored.version, 1);
});

test('a failing settings step is logged and the rest of the load sequence still runs', async () => {
  const errors = [];
  const page = await session.openBoard({
    beforeLoad: async (p) => {
      p.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
      await p.addInitScript(() => {
        window.addEventListener('DOMContentLoaded', () => {
          window.loadLocalState = () => { throw new Error('settings exploded'); };
        });
      });
    },
  });
  assert.ok(errors.some((text) => text.startsWith('[Init] Failed to load local state:')), errors.join('\n'));
  // The drop, wheel and dock handlers are wired after the failed step: a file drag shows the overlay.
  const overlayShown = await page.evaluate(() => {
    const viewport = document.getElementById('canvas-viewport');
    const data = new DataTransfer();
    data.items.add(new File(['x'], 'x.txt', { type: 'text/plain' }));
    viewport.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: data }));
    return document.getElementById('drop-overlay').classList.contains('visible');
  });
  assert.equal(overlayShown, true);
});
