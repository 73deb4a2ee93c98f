// The touch top menu and top bar: every row's operation, New Canvas and Clear Canvas going through
// the desktop's confirming flows, Select All as the desktop's, the history tab's undo and redo
// counts, Escape, the performance panel, and the top bar's title, chat and account buttons.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { openTouchBoard } from '../support/touch-input.mjs';

const session = pageSession();

async function tap(page, target) {
  const box = await (typeof target === 'string' ? page.locator(target) : target).first().boundingBox();
  assert.ok(box, `${target} is on screen`);
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

const menuOpen = (page) => page.evaluate(() => document.body.classList.contains('m-top-menu-open'));

async function openTab(page, tab) {
  if (!(await menuOpen(page))) await tap(page, '#m-hamburger-btn');
  await page.waitForFunction(() => document.getElementById('m-top-menu-panel')?.classList.contains('is-open'));
  await page.waitForFunction(() => document.getElementById('m-top-menu-panel').getAnimations().length === 0);
  await tap(page, `.m-top-menu-tab[data-tab="${tab}"]`);
  await page.waitForFunction((key) => document.querySelector(`.m-top-menu-tab[data-tab="${key}"]`).classList.contains('is-active'), tab);
}

// A tap's click follows its touch end a moment later.
const menuClosed = (page) => page.waitForFunction(() => !document.body.classList.contains('m-top-menu-open'));

async function tapRow(page, tab, label) {
  await openTab(page, tab);
  const labels = await page.evaluate(() =>
    [...document.querySelectorAll('.m-top-menu-body > *')].map((child) => child.querySelector('.m-top-menu-row-label')?.textContent));
  const index = labels.indexOf(label);
  assert.ok(index >= 0, `${label} in the ${tab} tab`);
  await tap(page, `.m-top-menu-body > :nth-child(${index + 1})`);
}

// The tab's rows as the user reads them: label (with sublabel) and a bar for each divider.
const tabRows = (page) => page.evaluate(() => [...document.querySelector('.m-top-menu-body').children].map((child) => {
  if (child.matches('hr.m-top-menu-divider')) return '|';
  const sub = child.querySelector('.m-top-menu-row-sublabel');
  return sub ? `${child.querySelector('.m-top-menu-row-label').textContent} (${sub.textContent})`
    : child.querySelector('.m-top-menu-row-label').textContent;
}));

// Records what the rows call. The operations are stood in for here: the rows' own job is to pick
// the operation and its arguments; what the operations do is tested with the desktop.
const RECORDED = ['createNewCanvas', 'confirmClearCanvas', 'clearCanvas', 'openProjectIOModal', 'exportBoardWithOptions',
  'historyUndo', 'historyRedo', 'copySelectedItems', 'cutSelectedItems', 'pasteFromClipboard', 'deleteTarget',
  'openPageLayout', 'openProjectFontsModal', 'centerCanvasView', 'resetCanvasView', 'startCanvasTutorial',
  'openHotkeyEditor', 'openSupportHub', 'openLegalPage', 'MobileLayers.open', 'showCloudProjectsModal'];

async function recordCalls(page, names = RECORDED) {
  await page.evaluate((list) => {
    window.__calls = [];
    for (const name of list) {
      const [owner, key] = name.includes('.') ? [window[name.split('.')[0]] ||= {}, name.split('.')[1]] : [window, name];
      owner[key] = (...args) => { window.__calls.push([name, ...JSON.parse(JSON.stringify(args))]); };
    }
  }, names);
}

const takeCalls = (page) => page.evaluate(() => window.__calls.splice(0));

test('each tab lists its rows in groups, and each row runs its desktop operation and closes the menu', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await recordCalls(page);
  const tabs = {
    file: ['New Canvas', 'Open...', 'Save', '|', 'My Cloud Projects', 'Export Board'],
    edit: ['Undo', 'Redo', '|', 'Copy', 'Cut', 'Paste', 'Duplicate', '|', 'Select All', 'Delete Selection', '|',
      'Background', 'Project Fonts', '|', 'Clear Canvas'],
    view: ['Center View', 'Reset Zoom', '|', 'Layers Panel', 'Performance Stats'],
    help: ['Interactive Tutorial', 'Keyboard Shortcuts', '|', 'Support', 'Legal'],
  };
  for (const [tab, rows] of Object.entries(tabs)) {
    await openTab(page, tab);
    assert.deepEqual(await tabRows(page), rows, `${tab} tab`);
    const activeTabs = await page.evaluate(() => [...document.querySelectorAll('.m-top-menu-tab.is-active')].map((b) => b.dataset.tab));
    assert.deepEqual(activeTabs, [tab]);
  }
  const destructive = await page.evaluate(() => {
    window.MobileTopMenu.selectTab('edit');
    return [...document.querySelectorAll('.m-top-menu-row.is-destructive .m-top-menu-row-label')].map((l) => l.textContent);
  });
  assert.deepEqual(destructive, ['Delete Selection', 'Clear Canvas']);

  const cases = [
    ['file', 'New Canvas', [['createNewCanvas']]],
    ['file', 'Open...', [['openProjectIOModal', 'open']]],
    ['file', 'Save', [['openProjectIOModal', 'save']]],
    ['file', 'My Cloud Projects', [['openProjectIOModal', 'open', { preferredSource: 'cloud' }]]],
    ['file', 'Export Board', [['exportBoardWithOptions']]],
    ['edit', 'Undo', [['historyUndo']]],
    ['edit', 'Redo', [['historyRedo']]],
    ['edit', 'Copy', [['copySelectedItems']]],
    ['edit', 'Cut', [['cutSelectedItems']]],
    ['edit', 'Paste', [['pasteFromClipboard']]],
    ['edit', 'Duplicate', [['copySelectedItems']]],
    ['edit', 'Delete Selection', [['deleteTarget']]],
    ['edit', 'Background', [['openPageLayout']]],
    ['edit', 'Project Fonts', [['openProjectFontsModal']]],
    ['edit', 'Clear Canvas', [['confirmClearCanvas']]],
    ['view', 'Center View', [['centerCanvasView']]],
    ['view', 'Reset Zoom', [['resetCanvasView']]],
    ['view', 'Layers Panel', [['MobileLayers.open']]],
    ['help', 'Interactive Tutorial', [['startCanvasTutorial']]],
    ['help', 'Keyboard Shortcuts', [['openHotkeyEditor']]],
    ['help', 'Support', [['openSupportHub']]],
    ['help', 'Legal', [['openLegalPage', 'agreements']]],
  ];
  for (const [tab, label, calls] of cases) {
    await tapRow(page, tab, label);
    await menuClosed(page);
    assert.deepEqual(await takeCalls(page), calls, `${tab} / ${label}`);
  }

  // Second operations stand in only when the first is missing; a missing one leaves the row inert.
  await page.evaluate(() => { delete window.openProjectIOModal; delete window.historyUndo; delete window.openSupportHub; });
  const fallbacks = [
    ['file', 'My Cloud Projects', [['showCloudProjectsModal']]],
    ['file', 'Open...', []],
    ['help', 'Support', []],
  ];
  for (const [tab, label, calls] of fallbacks) {
    await tapRow(page, tab, label);
    await menuClosed(page);
    assert.deepEqual(await takeCalls(page), calls, `${label} without its first operation`);
  }
  // An operation that throws is a warning; the menu still closes and keeps working.
  await page.evaluate(() => { window.exportBoardWithOptions = () => { throw new Error('export broke'); }; });
  const warnings = [];
  page.on('console', (message) => { if (message.type() === 'warning') warnings.push(message.text()); });
  await tapRow(page, 'file', 'Export Board');
  await menuClosed(page);
  assert.ok(warnings.some((text) => /export broke/.test(text)), warnings.join('\n'));
  await tapRow(page, 'file', 'Save');
  await menuClosed(page);
  assert.deepEqual(await takeCalls(page), [], 'Save without its operation does nothing');
  await tapRow(page, 'file', 'New Canvas');
  await menuClosed(page);
  assert.deepEqual(await takeCalls(page), [['createNewCanvas']]);
});

test('New Canvas and Clear Canvas go through the desktop flows and clear nothing the user did not confirm', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const cases = [
    { row: ['file', 'New Canvas'], dialog: 'New Project', remove: [] },
    { row: ['file', 'New Canvas'], dialog: 'Clear Canvas', remove: ['createNewCanvas'] },
    { row: ['edit', 'Clear Canvas'], dialog: 'Clear Canvas', remove: [] },
  ];
  await page.evaluate(() => createNote(500000, 500000, 'Keep me', 'regular', {}));
  for (const entry of cases) {
    await page.evaluate((names) => { for (const name of names) delete window[name]; }, entry.remove);
    await tapRow(page, ...entry.row);
    await page.waitForFunction(() => document.getElementById('app-dialog-overlay')?.style.display === 'flex');
    assert.equal(await page.evaluate(() => document.getElementById('app-dialog-title').textContent), entry.dialog, entry.row.join(' / '));
    await tap(page, '#app-dialog-actions button:text-is("Cancel")');
    await page.waitForFunction(() => document.getElementById('app-dialog-overlay').style.display !== 'flex');
    assert.equal(await page.evaluate(() => document.querySelectorAll('#canvas-content > .note').length), 1,
      `${entry.row[1]} (${entry.dialog}) cancelled: the board is kept`);
  }
  // Confirmed, Clear Canvas clears.
  await tapRow(page, 'edit', 'Clear Canvas');
  await page.waitForFunction(() => document.getElementById('app-dialog-overlay')?.style.display === 'flex');
  await tap(page, '#app-dialog-actions button:text-is("Clear Canvas")');
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 0);
});

test('Select All is the desktop\'s: every note and drawing, whatever layer is active or hidden, marked, with the frame', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const built = await page.evaluate(() => {
    const line = (id, layer) => ItemRecords.buildDrawing({
      d: 'M 500000 500300 L 500300 500300', stroke: '#0f766e', fill: 'none', width: 3, layer, layerOrder: null, dash: false,
      arrow: false, opacity: 1, fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, points: null,
    }, id).id;
    const upper = LayerPanel.addLayer();
    const hidden = LayerPanel.addLayer();
    const ids = {
      low: createNote(500000, 500000, 'Low', 'regular', { layer: 'layer-1' }),
      high: createNote(500200, 500000, 'High', 'regular', { layer: upper }),
      gone: createNote(500400, 500000, 'Hidden', 'regular', { layer: hidden }),
      lowLine: line('line-low', 'layer-1'),
      highLine: line('line-high', upper),
      goneLine: line('line-hidden', hidden),
    };
    LayerPanel.toggleVisibility(hidden);
    return { upper, hidden, ids };
  });
  const { ids } = built;
  // Notes first, then drawings, in board order: the last drawing is the primary item.
  const everything = [ids.low, ids.high, ids.gone, ids.lowLine, ids.highLine, ids.goneLine];
  const cases = [
    { why: 'all layers active', active: '__all__', expect: everything },
    { why: 'one layer active', active: built.upper, expect: everything },
  ];
  for (const entry of cases) {
    // A selection held before is replaced.
    await page.evaluate(({ active, low }) => {
      LayerPanel.selectLayer(active);
      BoardSelection.setMany([low]);
    }, { active: entry.active, low: ids.low });
    await tapRow(page, 'edit', 'Select All');
    await menuClosed(page);
    const seen = await page.evaluate(() => ({
      selected: [...state.selectedIds].sort(),
      primary: state.selectedNoteId,
      notes: [...document.querySelectorAll('.note.selected')].map((note) => note.id).sort(),
      lines: [...document.querySelectorAll('.drawn-line.selected-line')].map((line) => line.id).sort(),
      gizmo: getComputedStyle(document.getElementById('selection-gizmo')).display !== 'none',
    }));
    const expected = [...entry.expect].sort();
    assert.deepEqual(seen.selected, expected, entry.why);
    assert.equal(seen.primary, entry.expect[entry.expect.length - 1], `${entry.why}: the primary item is the last added`);
    assert.deepEqual(seen.notes, expected.filter((id) => !id.startsWith('line-')), `${entry.why}: note marks`);
    assert.deepEqual(seen.lines, expected.filter((id) => id.startsWith('line-')), `${entry.why}: drawing marks`);
    assert.equal(seen.gizmo, true, `${entry.why}: the frame is shown`);
  }
});

test('history tab: undo rows newest first and redo rows from the bottom of the redo list, each undoing or redoing up to itself', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  // Three notes A, B, C, each created by its own undo step (C newest).
  const reset = (undos = 0) => page.evaluate((count) => {
    clearCanvas({ skipDirtyMark: true });
    historyClear();
    for (const label of ['A', 'B', 'C']) createNote(500000, 500000, label, 'regular', {});
    HistoryManager.undoStack.forEach((step, index) => { step.label = ['A', 'B', 'C'][index]; });
    for (let i = 0; i < count; i += 1) historyUndo();
  }, undos);
  const board = () => page.evaluate(() => ({
    notes: [...document.querySelectorAll('#canvas-content > .note')].map((note) => note.querySelector('.note-title').textContent).sort(),
    undo: HistoryManager.undoStack.map((step) => step.label),
    redo: HistoryManager.redoStack.map((step) => step.label),
  }));

  await reset();
  await openTab(page, 'history');
  assert.deepEqual(await tabRows(page), ['C (Undo)', 'B (Undo)', 'A (Undo)']);
  await reset(2);
  await openTab(page, 'history');
  assert.deepEqual(await tabRows(page), ['A (Undo)', '|', 'C (Redo)', 'B (Redo)'], 'after undoing C then B');

  const cases = [
    { undos: 0, row: 'B (Undo)', expect: { notes: ['A'], undo: ['A'], redo: ['C', 'B'] }, why: 'B undoes C and B' },
    { undos: 0, row: 'C (Undo)', expect: { notes: ['A', 'B'], undo: ['A', 'B'], redo: ['C'] }, why: 'the newest undoes once' },
    { undos: 2, row: 'C (Redo)', expect: { notes: ['A', 'B', 'C'], undo: ['A', 'B', 'C'], redo: [] }, why: 'C redoes B then C' },
    { undos: 2, row: 'B (Redo)', expect: { notes: ['A', 'B'], undo: ['A', 'B'], redo: ['C'] }, why: 'B redoes once' },
    { undos: 3, row: 'A (Redo)', expect: { notes: ['A'], undo: ['A'], redo: ['C', 'B'] }, why: 'the top of the redo list redoes once' },
    { undos: 3, row: 'C (Redo)', expect: { notes: ['A', 'B', 'C'], undo: ['A', 'B', 'C'], redo: [] }, why: 'its bottom redoes all' },
  ];
  for (const entry of cases) {
    await reset(entry.undos);
    await openTab(page, 'history');
    const index = (await tabRows(page)).indexOf(entry.row);
    assert.ok(index >= 0, `${entry.row} listed`);
    await tap(page, `.m-top-menu-body > :nth-child(${index + 1})`);
    await menuClosed(page);
    assert.deepEqual(await board(), entry.expect, entry.why);
  }

  // No steps at all: one disabled row that does nothing.
  await page.evaluate(() => historyClear());
  await openTab(page, 'history');
  assert.deepEqual(await tabRows(page), ['No history yet']);
  assert.equal(await page.evaluate(() => document.querySelector('.m-top-menu-row').classList.contains('is-disabled')), true);
  await page.evaluate(() => document.querySelector('.m-top-menu-row').click());
  assert.equal(await menuOpen(page), true, 'the disabled row leaves the menu open');
});

test('Escape closes the open menu and reaches no key handler of the page; closed, it passes on', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await page.evaluate(() => {
    window.__keys = [];
    window.addEventListener('keydown', (event) => window.__keys.push(`window:${event.key}`));
    window.addEventListener('keydown', (event) => window.__keys.push(`window-capture:${event.key}`), true);
    document.addEventListener('keydown', (event) => window.__keys.push(`document:${event.key}`));
  });
  await openTab(page, 'view');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('m-tool-options')).display), 'none',
    'the tool options bar hides under the open menu');
  await page.keyboard.press('Escape');
  assert.equal(await menuOpen(page), false);
  assert.equal(await page.evaluate(() => document.getElementById('m-top-menu-panel').classList.contains('is-open')), false);
  assert.deepEqual(await page.evaluate(() => window.__keys.splice(0)), []);
  await page.keyboard.press('Escape');
  assert.deepEqual((await page.evaluate(() => window.__keys.splice(0))).sort(),
    ['document:Escape', 'window-capture:Escape', 'window:Escape']);

  // The menu remembers its tab; a backdrop tap closes it; opening it closes the dock's drawer.
  await page.evaluate(() => window.MobileDock.expand());
  await tap(page, '#m-hamburger-btn');
  await page.waitForFunction(() => document.getElementById('m-top-menu-panel').classList.contains('is-open'));
  assert.equal(await page.evaluate(() => document.body.classList.contains('m-dock-expanded')), false);
  assert.equal(await page.evaluate(() => document.querySelector('.m-top-menu-tab.is-active').dataset.tab), 'view');
  await page.touchscreen.tap(200, 780);
  await menuClosed(page);
});

test('Performance Stats shows the running panel and hides it again', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const panel = () => page.evaluate(() => {
    const stats = document.getElementById('perf-stats');
    return { display: stats.style.display, running: state.showStats, text: stats.textContent };
  });
  assert.notEqual((await panel()).display, 'block');
  await tapRow(page, 'view', 'Performance Stats');
  await menuClosed(page);
  await page.waitForFunction(() => /FPS/.test(document.getElementById('perf-stats').textContent));
  assert.deepEqual({ ...(await panel()), text: undefined }, { display: 'block', running: true, text: undefined });
  await tapRow(page, 'view', 'Performance Stats');
  await menuClosed(page);
  assert.deepEqual({ ...(await panel()), text: undefined }, { display: 'none', running: false, text: undefined });
});

test('the top bar holds the project title and follows the desktop chat and account buttons', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const bar = await page.evaluate(() => {
    const slot = document.getElementById('m-topbar-title-slot');
    return {
      title: slot.firstElementChild?.id,
      sync: slot.firstElementChild?.nextElementSibling?.id,
      right: [...document.getElementById('m-topbar-right-slot').children].map((child) => child.id),
      name: document.getElementById('project-title-text').textContent,
    };
  });
  assert.deepEqual(bar, { title: 'project-title-chip', sync: 'sync-status-btn', right: ['m-project-chat-btn', 'm-cloud-account-btn'], name: 'Untitled Project' });
  const shown = (id) => page.locator(`#${id}`).isVisible();
  const touchShown = (touch, visible) => page.waitForFunction(({ id, want }) =>
    (document.getElementById(id).getClientRects().length > 0) === want, { id: touch, want: visible });
  // The desktop shows its chat button only in a live project, and re-checks that every moment.
  for (const live of [false, true]) {
    await page.evaluate((on) => { window.isLiveProjectSession = () => on; }, live);
    await page.waitForFunction((on) => (document.getElementById('project-chat-btn').style.display === 'none') !== on, live);
    await touchShown('m-project-chat-btn', live);
    assert.equal(await shown('m-project-chat-btn'), live, `chat button in a ${live ? 'live' : 'local'} project`);
  }
  for (const [display, visible] of [['none', false], ['inline-flex', true]]) {
    await page.evaluate((value) => { document.getElementById('cloud-account-btn').style.display = value; }, display);
    await touchShown('m-cloud-account-btn', visible);
    assert.equal(await shown('m-cloud-account-btn'), visible, `account button, desktop display "${display}"`);
  }

  await recordCalls(page, ['toggleProjectChatPanel', 'toggleAccountMenu', 'MobileCloud.openAccount']);
  await tap(page, '#m-project-chat-btn');
  await tap(page, '#m-cloud-account-btn');
  await page.waitForFunction(() => window.__calls.length === 2);
  assert.deepEqual(await takeCalls(page), [['toggleProjectChatPanel'], ['MobileCloud.openAccount']]);
  await page.evaluate(() => { delete window.MobileCloud; });
  await tap(page, '#m-cloud-account-btn');
  await page.waitForFunction(() => window.__calls.length === 1);
  assert.deepEqual(await takeCalls(page), [['toggleAccountMenu']], 'without the account sheet, the desktop menu');
});

test('the menu drops from below the top bar row and stays clear of the dock', async () => {
  for (const device of ['phonePortrait', 'phoneLandscape', 'tabletLandscape']) {
    const page = await openTouchBoard(session, device);
    await openTab(page, 'edit');
    const seen = await page.evaluate(() => {
      const box = (selector) => document.querySelector(selector).getBoundingClientRect();
      const panel = box('#m-top-menu-panel');
      const dock = box('#m-dock');
      const clear = panel.bottom <= dock.top || panel.right <= dock.left || panel.left >= dock.right;
      return { top: Math.round(panel.top), row: Math.round(box('.m-topbar-row').bottom), clear, scrolls: getComputedStyle(box && document.querySelector('.m-top-menu-body')).overflowY };
    });
    assert.deepEqual(seen, { top: seen.row, row: seen.row, clear: true, scrolls: 'auto' }, device);
    await page.screenshot({ path: `/tmp/touch-top-menu-${device}.png` });
  }
});
