// The settings window: every control of the General and Layout pages changes its setting, the
// choice survives a reload, and setting the default back restores the default; the pages and
// sidebar, feature visibility, the undo depth and the window's opening and closing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, waitForBoard, watchPage, frames } from '../support/page-harness.mjs';

const session = pageSession();
const SETTINGS_KEY = 'quorvane.settings.v1';
const AT_SCALE_ONE = { [SETTINGS_KEY]: JSON.stringify({ uiScale: 1 }) };

// The board again in a new window of the same browser profile, as after a restart. The old one
// stays open: a reload or close would cut off the icon requests it may still have in flight.
async function reopen(page) {
  const next = await page.context().newPage();
  session.opened.push({ context: page.context(), problems: watchPage(next), expected: [] });
  await next.goto(page.url(), { waitUntil: 'load' });
  await waitForBoard(next);
  return next;
}

async function openSettingsPage(page, key) {
  await page.evaluate(() => window.openSettings());
  await page.click(`.settings-nav-item[data-settings-page="${key}"]`);
}

// Picks an option through the themed dropdown that stands in for the select.
async function pickOption(page, selectId, value) {
  await page.click(`.cd-wrapper:has(#${selectId}) .cd-trigger`);
  await page.click(`.cd-panel.cd-visible .cd-option[data-value="${value.replace(/"/g, '\\"')}"]`);
}

// Types into a field and leaves it, which commits it. A number field takes no letters from the
// keyboard, so those are set as its value, as a paste would.
async function typeInto(page, selector, text) {
  if (/^-?[\d.]*$/.test(text)) {
    await page.fill(selector, text);
    await page.press(selector, 'Tab');
    return;
  }
  await page.evaluate(([sel, value]) => {
    const field = document.querySelector(sel);
    field.value = value;
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }, [selector, text]);
}

const MERRIWEATHER = "'Merriweather', 'Inter', -apple-system, sans-serif";
const COMIC = "'Comic Sans MS', 'Comic Sans', cursive";

// Each control: the page it is on, how to set it and how to set its default back, and what the
// page shows for the chosen and the default value (read after a reload as well).
const CONTROLS = [
  {
    name: 'theme',
    page: 'general',
    choose: (page) => pickOption(page, 'theme-select', 'sepia'),
    restore: (page) => pickOption(page, 'theme-select', 'light'),
    read: () => ({ html: document.documentElement.className.includes('sepia-mode'), body: document.body.classList.contains('sepia-mode'),
      select: document.getElementById('theme-select').value }),
    chosen: { html: true, body: true, select: 'sepia' },
    byDefault: { html: false, body: false, select: 'light' },
  },
  {
    name: 'glass effect',
    page: 'general',
    choose: (page) => page.click('#glassmorphism-toggle'),
    restore: (page) => page.click('#glassmorphism-toggle'),
    read: () => ({ off: document.body.classList.contains('no-glassmorphism'), switchOn: document.getElementById('glassmorphism-toggle').checked,
      headerBlur: getComputedStyle(document.getElementById('app-header')).backdropFilter }),
    chosen: { off: true, switchOn: false, headerBlur: 'none' },
    byDefault: { off: false, switchOn: true, headerBlur: 'blur(20px)' },
  },
  {
    name: 'interface font',
    page: 'general',
    choose: (page) => pickOption(page, 'app-font-select', COMIC),
    restore: (page) => pickOption(page, 'app-font-select', MERRIWEATHER),
    read: () => {
      const first = (el) => getComputedStyle(el).fontFamily.split(',')[0].replace(/["']/g, '').trim();
      return { body: first(document.body), header: first(document.getElementById('app-header')),
        select: document.getElementById('app-font-select').value };
    },
    chosen: { body: 'Comic Sans MS', header: 'Comic Sans MS', select: COMIC },
    byDefault: { body: 'Merriweather', header: 'Merriweather', select: MERRIWEATHER },
  },
  {
    name: 'undo depth',
    page: 'general',
    choose: (page) => typeInto(page, '#history-max-size', '120'),
    restore: (page) => typeInto(page, '#history-max-size', '50'),
    read: () => ({ depth: HistoryManager.maxSize, field: document.getElementById('history-max-size').value }),
    chosen: { depth: 120, field: '120' },
    byDefault: { depth: 50, field: '50' },
  },
  {
    name: 'UI zoom',
    page: 'general',
    choose: (page) => typeInto(page, '#ui-scale-input', '150'),
    restore: (page) => typeInto(page, '#ui-scale-input', '100'),
    read: () => ({ scale: state.uiScale, dock: getComputedStyle(document.getElementById('floating-dock')).zoom,
      slider: document.getElementById('ui-scale-slider').value }),
    chosen: { scale: 1.5, dock: '1.5', slider: '150' },
    byDefault: { scale: 1, dock: '1', slider: '100' },
  },
  {
    name: 'performance stats',
    page: 'general',
    choose: (page) => page.click('#toggle-perf-stats'),
    restore: (page) => page.click('#toggle-perf-stats'),
    read: () => ({ on: state.showStats, pill: document.getElementById('toggle-perf-stats').classList.contains('active') }),
    chosen: { on: true, pill: true },
    byDefault: { on: false, pill: false },
  },
  {
    name: 'extended brush size',
    page: 'general',
    choose: (page) => page.click('#toggle-extended-size'),
    restore: (page) => page.click('#toggle-extended-size'),
    read: () => ({ on: state.extendedMaxSize, pill: document.getElementById('toggle-extended-size').classList.contains('active') }),
    chosen: { on: true, pill: true },
    byDefault: { on: false, pill: false },
  },
  {
    name: 'animations',
    page: 'general',
    choose: (page) => page.click('#toggle-animations'),
    restore: (page) => page.click('#toggle-animations'),
    read: () => ({ off: document.body.classList.contains('animations-disabled'), pill: document.getElementById('toggle-animations').classList.contains('active') }),
    chosen: { off: true, pill: false },
    byDefault: { off: false, pill: true },
  },
  {
    name: 'dock orientation',
    page: 'layout',
    choose: (page) => page.click('#dock-horizontal-btn'),
    restore: (page) => page.click('#dock-vertical-btn'),
    read: () => ({ horizontal: document.getElementById('floating-dock').classList.contains('horizontal'),
      pills: ['vertical', 'horizontal'].filter((name) => document.getElementById(`dock-${name}-btn`).classList.contains('active')) }),
    chosen: { horizontal: true, pills: ['horizontal'] },
    byDefault: { horizontal: false, pills: ['vertical'] },
  },
  {
    name: 'undo and redo controls',
    page: 'layout',
    choose: (page) => page.click('#toggle-undo-redo'),
    restore: (page) => page.click('#toggle-undo-redo'),
    read: () => ({ undo: getComputedStyle(document.getElementById('btn-undo').parentElement).display,
      divider: getComputedStyle(document.querySelector('.undo-redo-divider')).display,
      row: document.querySelector('.visibility-pill-item[data-feature="undo-redo"]').classList.contains('active') }),
    chosen: { undo: 'none', divider: 'none', row: false },
    byDefault: { undo: 'flex', divider: 'block', row: true },
  },
  {
    name: 'eraser in the dock (its row, outside the switch)',
    page: 'layout',
    choose: (page) => page.click('.visibility-pill-item[data-feature="tool-eraser"] .visibility-pill-label'),
    restore: (page) => page.click('.visibility-pill-item[data-feature="tool-eraser"] .visibility-pill-label'),
    read: () => ({ button: getComputedStyle(document.getElementById('tool-eraser')).display,
      pill: document.getElementById('toggle-tool-eraser').classList.contains('active') }),
    chosen: { button: 'none', pill: false },
    byDefault: { button: 'flex', pill: true },
  },
];

// All controls are changed in one window, checked in the next, set back there and checked again
// in a third: every change and every restored default has to survive a reload.
test('each control changes its setting, keeps it across a reload, and its default restores the default', async () => {
  let page = await session.openBoard({ storage: AT_SCALE_ONE });
  const read = (control) => page.evaluate(control.read);
  for (const control of CONTROLS) {
    assert.deepEqual(await read(control), control.byDefault, `${control.name}: the default before any change`);
    await openSettingsPage(page, control.page);
    await control.choose(page);
    assert.deepEqual(await read(control), control.chosen, `${control.name}: applied at once`);
  }
  page = await reopen(page);
  for (const control of CONTROLS) {
    await openSettingsPage(page, control.page);
    assert.deepEqual(await read(control), control.chosen, `${control.name}: kept across a reload and shown in Settings`);
    await control.restore(page);
    assert.deepEqual(await read(control), control.byDefault, `${control.name}: back to the default`);
  }
  page = await reopen(page);
  for (const control of CONTROLS) {
    assert.deepEqual(await read(control), control.byDefault, `${control.name}: the restored default is kept across a reload`);
  }
});

test('pages: one is active at a time, the last one stays active, and the close button and backdrop close the window', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  const activePage = () => page.evaluate(() => ({
    pages: [...document.querySelectorAll('#modal-settings .settings-page.active')].map((el) => el.dataset.page),
    nav: [...document.querySelectorAll('#modal-settings .settings-nav-item.active')].map((el) => el.dataset.settingsPage),
  }));
  const shown = () => page.evaluate(() => getComputedStyle(document.getElementById('modal-settings')).display);
  await page.evaluate(() => window.openSettings());
  assert.deepEqual(await activePage(), { pages: ['general'], nav: ['general'] });
  for (const key of ['account', 'privacy', 'hotkeys', 'sound', 'layout', 'integrations', 'general']) {
    await page.click(`.settings-nav-item[data-settings-page="${key}"]`);
    assert.deepEqual(await activePage(), { pages: [key], nav: [key] }, key);
  }
  await page.click('.settings-nav-item[data-settings-page="privacy"]');
  await page.click('.settings-close-btn');
  await page.waitForFunction(() => getComputedStyle(document.getElementById('modal-settings')).display === 'none');
  await page.keyboard.press('Control+Comma');
  assert.equal(await shown(), 'flex', 'the Settings hotkey opens it');
  assert.deepEqual(await activePage(), { pages: ['privacy'], nav: ['privacy'] }, 'the page shown last is shown again');
  await page.mouse.click(5, 400);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('modal-settings')).display === 'none');
  await page.evaluate(() => window.switchSettingsPage('no-such-page'));
  assert.deepEqual(await activePage(), { pages: [], nav: [] }, 'a key without a page leaves none active');
});

test('a stored hidden Note button stays hidden; its row shows it off and one click on the switch brings it back', async () => {
  const record = { uiScale: 1, featureVisibility: { 'tool-note': false, 'layer-panel': false, chat: false } };
  const page = await session.openBoard({ storage: { [SETTINGS_KEY]: JSON.stringify(record) } });
  const look = () => page.evaluate(() => ({
    note: getComputedStyle(document.getElementById('tool-note')).display,
    layers: getComputedStyle(document.getElementById('layer-panel')).display,
    row: document.querySelector('.visibility-pill-item[data-feature="tool-note"]').classList.contains('active'),
    pill: document.getElementById('toggle-tool-note').classList.contains('active'),
    stored: JSON.parse(localStorage.getItem('quorvane.settings.v1')).featureVisibility,
  }));
  await openSettingsPage(page, 'layout');
  assert.deepEqual(await look(), { note: 'none', layers: 'none', row: false, pill: false,
    stored: { 'tool-note': false, 'layer-panel': false, chat: false } });
  await page.click('#toggle-tool-note');
  assert.deepEqual(await look(), { note: 'flex', layers: 'none', row: true, pill: true,
    stored: { 'tool-note': true, 'layer-panel': false, chat: false } }, 'one flip, and the row and switch agree');
  // Opening a project builds the layers panel anew; a hidden panel stays hidden.
  await page.evaluate(() => window.LayerPanel.init());
  assert.equal((await look()).layers, 'none');
});

test('the undo depth: shown from the stored record, stepped and typed within 10..500, a word changes nothing', async () => {
  const page = await session.openBoard({ storage: { [SETTINGS_KEY]: JSON.stringify({ uiScale: 1, historyMaxSize: 120 }) } });
  const depth = () => page.evaluate(() => ({ depth: HistoryManager.maxSize, field: document.getElementById('history-max-size').value,
    stored: JSON.parse(localStorage.getItem('quorvane.settings.v1')).historyMaxSize }));
  await openSettingsPage(page, 'general');
  assert.deepEqual(await depth(), { depth: 120, field: '120', stored: 120 });
  await page.click('.spin-btn[data-step-input="history-max-size"][data-step="10"]');
  assert.deepEqual(await depth(), { depth: 130, field: '130', stored: 130 });
  const kept = await page.evaluate(() => {
    for (let i = 0; i < 140; i++) historyPush(HistoryManager.createCommand('PAGE_NOTE', {}, `Step ${i}`));
    return HistoryManager.undoStack.length;
  });
  assert.equal(kept, 130, 'the history keeps at most the depth shown');
  const cases = [['0', 10], ['100000', 500], ['abc', 500], ['', 500], ['75.6', 76], ['-5', 10]];
  for (const [typed, expected] of cases) {
    await typeInto(page, '#history-max-size', typed);
    const now = await depth();
    assert.equal(now.depth, expected, `typed "${typed}"`);
    assert.equal(now.stored, expected, `typed "${typed}": stored`);
  }
  const trimmed = await page.evaluate(() => HistoryManager.undoStack.length);
  assert.equal(trimmed, 10, 'lowering the depth drops the oldest steps at once');
  for (let i = 0; i < 3; i++) await page.click('.spin-btn[data-step-input="history-max-size"][data-step="-10"]');
  assert.equal((await depth()).depth, 10, 'the minus button stops at 10');
});

test('a stored undo depth outside 10..500 is brought within it at start', async () => {
  for (const [stored, depth] of [[100000, 500], [3, 10], [-20, 10]]) {
    const page = await session.openBoard({ storage: { [SETTINGS_KEY]: JSON.stringify({ uiScale: 1, historyMaxSize: stored }) } });
    assert.equal(await page.evaluate(() => HistoryManager.maxSize), depth, `stored ${stored}`);
    assert.equal(await page.evaluate(() => document.getElementById('history-max-size').value), String(depth), `stored ${stored}: the field`);
  }
});

// The pen's width after three wheel steps up from `start`, the wheel over the board.
async function penWidthAfterWheel(page, start) {
  await page.evaluate((width) => {
    window.closeAllWindows();
    setTool('pen');
    state.strokeWidth = width;
  }, start);
  await page.mouse.move(640, 420);
  for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -100);
  return page.evaluate(() => state.strokeWidth);
}

test('with the extended brush size stored on, Settings shows the switch on and one click turns it off; the wheel reaches 250, then 50', async () => {
  const page = await session.openBoard({ storage: { [SETTINGS_KEY]: JSON.stringify({ uiScale: 1, extendedMaxSize: true }) } });
  assert.equal(await penWidthAfterWheel(page, 248), 250, 'extended: the wheel stops at 250');
  await openSettingsPage(page, 'general');
  const read = () => page.evaluate(() => [state.extendedMaxSize, document.getElementById('toggle-extended-size').classList.contains('active')]);
  assert.deepEqual(await read(), [true, true]);
  await page.click('#toggle-extended-size');
  assert.deepEqual(await read(), [false, false]);
  await frames(page);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('quorvane.settings.v1')).extendedMaxSize), false);
  assert.equal(await penWidthAfterWheel(page, 120), 50, 'switched off: the wheel brings a wider pen down to 50');
});
