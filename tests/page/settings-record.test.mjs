// The settings record in local storage: normalisation, migration from the legacy key, the round
// trip through the live page, saves held back while the record is applied, and the storage guard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, waitForBoard } from '../support/page-harness.mjs';
import { drag } from '../support/board-pointer.mjs';

const session = pageSession();
const SETTINGS_KEY = 'quorvane.settings.v1';
const LEGACY_KEY = 'tovikNotesConfigV4_0';

const stored = (page, key = SETTINGS_KEY) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);

test('normalisation gives every field its kind and default', async () => {
  const page = await session.openBoard();
  const cases = [
    [{ strokeWidth: 'abc' }, { strokeWidth: 2 }],
    [{ strokeWidth: '' }, { strokeWidth: 0 }],
    [{ isDashed: 'true', isFilled: 'yes', hasArrow: 'false' }, { isDashed: true, isFilled: false, hasArrow: false }],
    [{ theme: 42, tool: null }, { theme: 'light', tool: 'move' }],
    [{ dockPlacement: { orientation: 'diagonal', anchor: 'top' }, dockOrientation: 'vertical' },
      { dockPlacement: { version: 1, orientation: 'vertical', anchor: 'right', xRatio: 0.5, yRatio: 0.5 }, dockOrientation: 'vertical' }],
    [{ dockPlacement: { orientation: 'horizontal', anchor: 'left', xRatio: 3, yRatio: -1 } },
      { dockPlacement: { version: 1, orientation: 'horizontal', anchor: 'bottom', xRatio: 1, yRatio: 0 }, dockOrientation: 'horizontal' }],
    [{ dockPlacement: 'right' }, { dockPlacement: null }],
    [{ canvasSize: { width: 'wide' } }, { canvasSize: { width: 1000000, height: 1000000 } }],
    [{ uiScale: null }, { uiScale: 0 }],
    [{ hotkeys: ['x'], featureVisibility: { chat: false } }, { hotkeys: {}, featureVisibility: { chat: false } }],
    [{ animationsEnabled: 'false', version: 7 }, { animationsEnabled: false, version: 1 }],
  ];
  for (const [input, expected] of cases) {
    const record = await page.evaluate((raw) => normalizeLocalSettings(raw), input);
    for (const [field, value] of Object.entries(expected)) {
      assert.deepEqual(record[field], value, `${JSON.stringify(input)} -> ${field}`);
    }
  }
});

// Every field, in the stored order, with the value it takes when the record lacks it.
const DEFAULTS = {
  version: 1, theme: 'light', tool: 'move', strokeColor: '#333333', penColor: '#333333', lineColor: '#FFFFFF',
  strokeWidth: 2, isDashed: false, isFilled: false, hasArrow: false, isVertexMode: false, isLasso: false,
  strokeOpacity: 1, extendedMaxSize: false, showStats: false, scale: 1, dockPos: null, dockPlacement: null,
  eraserWidth: 30, historyMaxSize: 50, shapeColor: '', shapeWidth: 2, canvasSize: { width: 1000000, height: 1000000 },
  uiScale: 1, dockOrientation: 'vertical', featureVisibility: {}, hotkeys: {}, animationsEnabled: true,
};

test('fields a stored record lacks take their defaults; what is not a record gives the whole default record', async () => {
  const page = await session.openBoard();
  const cases = [
    [null, DEFAULTS],
    ['{"theme":"dark"}', DEFAULTS],
    [[{ theme: 'dark' }], DEFAULTS],
    [{}, DEFAULTS],
    [{ theme: 'dark', eraserWidth: 12 }, { ...DEFAULTS, theme: 'dark', eraserWidth: 12 }],
    [{ unknown: 1, hotkeys: { 'tool-pen': 'k' } }, { ...DEFAULTS, hotkeys: { 'tool-pen': 'k' } }],
  ];
  for (const [input, expected] of cases) {
    const record = await page.evaluate((raw) => normalizeLocalSettings(raw), input);
    assert.deepEqual(record, expected, JSON.stringify(input));
    assert.deepEqual(Object.keys(record), Object.keys(DEFAULTS), `${JSON.stringify(input)}: fields in order`);
  }
});

test('a record under the legacy key is migrated to the new key, which the legacy key keeps beside it', async () => {
  const legacy = JSON.stringify({ theme: 'dark', tool: 'select', isLasso: 'true', eraserWidth: 12, strokeWidth: '7' });
  const page = await session.openBoard({ storage: { [LEGACY_KEY]: legacy } });
  const applied = await page.evaluate(() => ({
    tool: state.tool, theme: state.theme, lasso: state.isLasso, eraser: state.eraserWidth,
    penWidth: document.getElementById('pen-width-num').value,
    lassoButton: document.getElementById('opt-lasso-select').classList.contains('active'),
  }));
  assert.deepEqual(applied, { tool: 'select', theme: 'dark', lasso: true, eraser: 12, penWidth: '7', lassoButton: true });
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), LEGACY_KEY), legacy);
  const migrated = await stored(page);
  assert.equal(migrated.tool, 'select');
  assert.equal(migrated.isLasso, true);
});

test('settings survive a reload; zoom and board size are stored but never taken back', async () => {
  const record = { theme: 'sepia', tool: 'eraser', eraserWidth: 44, scale: 2, canvasSize: { width: 5, height: 5 }, uiScale: 1,
    dockOrientation: 'horizontal', dockPlacement: { orientation: 'horizontal', anchor: 'top', xRatio: 0.25, yRatio: 0 } };
  const page = await session.openBoard({ storage: { [SETTINGS_KEY]: JSON.stringify(record) } });
  const first = await page.evaluate(() => ({
    tool: state.tool, scale: state.scale, eraser: state.eraserWidth, orientation: state.dockOrientation,
    placement: state.dockPlacement, horizontal: document.getElementById('floating-dock').classList.contains('horizontal'),
    eraserField: document.getElementById('eraser-width-num').value,
  }));
  assert.deepEqual(first, {
    tool: 'eraser', scale: 1, eraser: 44, orientation: 'horizontal',
    placement: { version: 1, orientation: 'horizontal', anchor: 'top', xRatio: 0.25, yRatio: 0 },
    horizontal: true, eraserField: '44',
  });
  await page.click('#tool-pen');
  await page.reload({ waitUntil: 'load' });
  await waitForBoard(page);
  const second = await page.evaluate(() => ({ tool: state.tool, theme: state.theme, eraser: state.eraserWidth }));
  assert.deepEqual(second, { tool: 'pen', theme: 'sepia', eraser: 44 });
  const saved = await stored(page);
  assert.deepEqual(saved.canvasSize, { width: 1000000, height: 1000000 });
  assert.equal(saved.scale, 1);
});

test('a fresh profile draws in the default ink and stores it, never the markup\'s white', async () => {
  const page = await session.openBoard();
  const saved = await stored(page);
  assert.deepEqual([saved.penColor, saved.lineColor, saved.shapeColor], ['#333333', '#333333', '#333333']);
  const strokes = [];
  for (const tool of ['pen', 'line', 'square']) {
    await page.evaluate((name) => window.setTool(name), tool);
    await drag(page, [[500, 300], [560, 330], [620, 380]]);
    strokes.push(await page.evaluate(() => document.querySelector('#drawing-layer .drawn-line:last-of-type').getAttribute('stroke')));
  }
  assert.deepEqual(strokes, ['#333333', '#333333', '#333333']);
});

test('saves made while the stored record is being applied do not write a half-applied record', async () => {
  const record = JSON.stringify({ theme: 'dark', tool: 'line', strokeWidth: 9, eraserWidth: 17, isLasso: true, uiScale: 1 });
  const page = await session.openBoard({
    storage: { [SETTINGS_KEY]: record },
    beforeLoad: (p) => p.addInitScript((key) => {
      // Every write of the record, as the page makes it.
      window.__writes = [];
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (name, value) {
        if (name === key) window.__writes.push(JSON.parse(value));
        return setItem.call(this, name, value);
      };
    }, SETTINGS_KEY),
  });
  const writes = await page.evaluate(() => window.__writes);
  assert.ok(writes.length >= 1);
  for (const write of writes) {
    assert.deepEqual([write.tool, write.theme, write.eraserWidth, write.isLasso], ['line', 'dark', 17, true], JSON.stringify(write));
  }
});

test('a module failing while the record is applied leaves the stored record untouched', async () => {
  const record = JSON.stringify({ theme: 'midnight', tool: 'select', eraserWidth: 21, uiScale: 1 });
  const page = await session.openBoard({
    storage: { [SETTINGS_KEY]: record },
    // The theme module publishes its operation while loading; this one stays broken all the same.
    beforeLoad: (p) => p.addInitScript(() => {
      Object.defineProperty(window, 'applyTheme', {
        get: () => () => { throw new Error('theme module broken'); },
        set: () => {},
      });
    }),
  });
  assert.equal(await page.evaluate(() => state.tool), 'select', 'later steps still ran');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), SETTINGS_KEY), record);
});

test('the storage guard warns once near 4 MiB and purges large entries but never the protected ones', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    // The toasts are noted in place of showing them.
    window.__toasts = [];
    window.showCloudToast = (message, type) => window.__toasts.push([type, message]);
    localStorage.clear();
    const big = (n) => 'x'.repeat(n);
    // 2.1 M characters = 4.2 MiB estimated.
    localStorage.setItem('cache-a', big(1050000));
    localStorage.setItem('cache-b', big(1050000));
    const first = checkStorageQuota();
    checkStorageQuota();
    const toastsAfterTwoChecks = window.__toasts.length;
    localStorage.removeItem('cache-b');
    checkStorageQuota();
    localStorage.setItem('cache-b', big(1050000));
    checkStorageQuota();

    localStorage.clear();
    localStorage.setItem('quorvane.settings.v1', big(60000));
    localStorage.setItem('tovikNotesConfigV4_0', big(50000));
    localStorage.setItem('quorvane-collab-sync-queue-v1:p1', big(40000));
    for (let i = 1; i <= 7; i++) localStorage.setItem(`media-${i}`, big(11000 + i * 1000));
    localStorage.setItem('small', big(9000));
    handleStorageOverflow();
    return { first, toastsAfterTwoChecks, toasts: window.__toasts, left: Object.keys(localStorage).sort() };
  });
  assert.equal(result.first, 2 * (2 * 1050000 + 'cache-a'.length + 'cache-b'.length));
  assert.equal(result.toastsAfterTwoChecks, 1);
  assert.deepEqual(result.toasts.map(([type]) => type), ['error', 'error', 'info']);
  assert.match(result.toasts[0][1], /^Storage is almost full \(4\.0 MB used\)\. Consider saving your project to a file\.$/);
  assert.equal(result.toasts[2][1], 'Freed storage space by clearing 5 cached items.');
  assert.deepEqual(result.left, ['media-1', 'media-2', 'quorvane-collab-sync-queue-v1:p1', 'quorvane.settings.v1', 'small',
    'tovikNotesConfigV4_0']);
});

test('a save that hits the quota frees space and writes once more', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    localStorage.setItem('old-media', 'y'.repeat(20000));
    const setItem = Storage.prototype.setItem;
    let refusals = 1;
    Storage.prototype.setItem = function (name, value) {
      if (name === 'quorvane.settings.v1' && refusals > 0) {
        refusals -= 1;
        throw new DOMException('full', 'QuotaExceededError');
      }
      return setItem.call(this, name, value);
    };
    state.eraserWidth = 33;
    saveLocalState();
    Storage.prototype.setItem = setItem;
    return { media: localStorage.getItem('old-media'), eraser: JSON.parse(localStorage.getItem('quorvane.settings.v1')).eraserWidth };
  });
  assert.deepEqual(result, { media: null, eraser: 33 });
});
