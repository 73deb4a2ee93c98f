// The touch layer's start: the tool switch announced to the touch layer, the browser's own pinch
// zoom held back, and the UI scale kept at 1 after the desktop has loaded its settings.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, waitForBoard } from '../support/page-harness.mjs';
import { openTouchBoard } from '../support/touch-input.mjs';

const session = pageSession();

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

test('the touch layout runs at UI scale 1 whatever scale the stored settings hold, and keeps that scale stored', async () => {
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
    // A save on the touch layout keeps the desktop's own scale in the record.
    const stored = await page.evaluate(() => {
      saveLocalState();
      return JSON.parse(localStorage.getItem('quorvane.settings.v1')).uiScale;
    });
    // (A record without a scale reads as 1.)
    assert.equal(stored, JSON.parse(storage['quorvane.settings.v1']).uiScale ?? 1, `${name}: the stored scale is kept`);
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
