// Keyboard shortcuts: how a stored map is read and repaired, which key presses reach which action
// while typing or not, Select All, the transform modifiers and rebinding with its conflict rule.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

// Records calls of the named page functions and still lets them run.
async function recordCalls(page, names) {
  await page.evaluate((list) => {
    window.__calls = [];
    for (const name of list) {
      const original = window[name];
      window[name] = (...args) => {
        window.__calls.push([name, ...args.filter((arg) => typeof arg !== 'object' || arg === null), ...args.filter((arg) => arg && typeof arg === 'object').map((arg) => JSON.stringify(arg))]);
        return typeof original === 'function' ? original(...args) : undefined;
      };
    }
  }, names);
}

// Every action in the dispatcher's lookup order, with its default combination.
const DEFAULT_MAP = {
  'tool-move': 'v', 'tool-pen': 'p', 'tool-line': 'l', 'tool-square': 'q', 'tool-circle': 'c', 'tool-triangle': 't',
  'tool-note': 'n', 'tool-eraser': 'e', 'tool-select': 's', 'action-undo': 'ctrl+z', 'action-redo': 'ctrl+y',
  'action-delete': 'delete', 'action-save': 'ctrl+s', 'action-open': 'ctrl+o', 'action-open-cloud': 'ctrl+shift+o',
  'action-new': 'ctrl+n', 'action-settings': 'ctrl+,', 'action-selectall': 'ctrl+a', 'action-copy': 'ctrl+c',
  'action-cut': 'ctrl+x', 'action-paste': 'ctrl+v', 'modifier-maintain-aspect': 'shift', 'modifier-free-transform': 'alt',
};

test('a stored map is normalised and repaired so no two actions share a key and none shows a dead key', async () => {
  const page = await session.openBoard();
  const cases = [
    { stored: '{"tool-pen":"S"}', expect: { 'tool-pen': 's', 'tool-select': '' } },
    { stored: '{"action-undo":"meta+z"}', expect: { 'action-undo': 'ctrl+z' } },
    { stored: '{"action-redo":" Shift + CTRL+y "}', expect: { 'action-redo': 'ctrl+shift+y' } },
    { stored: '{"tool-move":"p"}', expect: { 'tool-move': 'p', 'tool-pen': '' } },
    { stored: '{"tool-move":"shift"}', expect: { 'tool-move': 'v' } },
    { stored: '{"tool-line":"ctrl+"}', expect: { 'tool-line': 'l' } },
    { stored: '{"modifier-maintain-aspect":"x"}', expect: { 'modifier-maintain-aspect': 'shift' } },
    { stored: '{"modifier-maintain-aspect":"Meta"}', expect: { 'modifier-maintain-aspect': 'ctrl' } },
    { stored: '{"modifier-free-transform":"shift","modifier-maintain-aspect":"shift"}', expect: { 'modifier-maintain-aspect': 'shift', 'modifier-free-transform': 'alt' } },
    { stored: '{"tool-eraser":"", "made-up":"k"}', expect: { 'tool-eraser': 'e' } },
    { stored: 'not json', expect: {} },
  ];
  for (const { stored, expect } of cases) {
    const result = await page.evaluate((text) => {
      localStorage.setItem('app_hotkeys', text);
      initHotkeys();
      const bound = Object.values(state.hotkeys).filter(Boolean);
      return {
        map: state.hotkeys,
        stored: JSON.parse(localStorage.getItem('app_hotkeys')),
        duplicates: bound.length - new Set(bound).size,
        actions: Object.keys(state.hotkeys),
      };
    }, stored);
    assert.deepEqual(result.map, { ...DEFAULT_MAP, ...expect }, `${stored}: the others keep their defaults`);
    assert.deepEqual(result.actions, Object.keys(DEFAULT_MAP), `${stored}: every known action in lookup order, nothing else`);
    assert.equal(result.duplicates, 0, `${stored}: no key serves two actions`);
    assert.deepEqual(result.stored, result.map, `${stored}: the repaired map is stored`);
  }
});

test('pressing S after the pen took it chooses the pen; the unbound select tool shows no badge', async () => {
  const page = await session.openBoard({ storage: { app_hotkeys: '{"tool-pen":"S"}' } });
  await page.mouse.click(600, 400);
  await page.keyboard.press('s');
  const result = await page.evaluate(() => ({
    tool: state.tool,
    pen: document.querySelector('.hotkey-indicator[data-action="tool-pen"]').textContent,
    select: document.querySelector('.hotkey-indicator[data-action="tool-select"]').textContent,
  }));
  assert.deepEqual(result, { tool: 'pen', pen: 'S', select: '' });
});

test('typing rules: which presses act, and which reach the field', async () => {
  const page = await session.openBoard();
  await recordCalls(page, ['openProjectIOModal', 'createNewCanvas', 'historyUndo', 'setTool']);
  await page.evaluate(() => {
    window.__noteId = createNote(200, 200, 'Typing', 'regular', {});
    const field = document.createElement('input');
    field.id = 'dialog-probe-field';
    document.getElementById('app-dialog-body').append(field);
    window.__prevented = [];
    window.addEventListener('keydown', (event) => window.__prevented.push(event.defaultPrevented));
  });
  const cases = [
    { target: 'board', key: 'p', calls: [['setTool', 'pen']], prevented: true },
    { target: 'note', key: 'p', calls: [], prevented: false, typed: 'p' },
    { target: 'note', key: 'Control+z', calls: [], prevented: false },
    { target: 'note', key: 'Control+s', calls: [['openProjectIOModal', 'save']], prevented: true },
    { target: 'dialog', key: 'Control+s', calls: [], prevented: false },
    { target: 'board', key: 'Control+Shift+O', calls: [['openProjectIOModal', 'open', '{"preferredSource":"cloud"}']], prevented: true },
    { target: 'board', key: 'Control+n', calls: [], prevented: false },
    { target: 'board', key: 'Control+v', calls: [], prevented: false },
    { target: 'board', key: 'Shift', calls: [], prevented: false },
    { target: 'board', key: 'Control+z', calls: [['historyUndo']], prevented: true },
  ];
  for (const { target, key, calls, prevented, typed } of cases) {
    await page.evaluate((where) => {
      window.__calls = [];
      window.__prevented = [];
      window.closeAllWindows?.();
      document.getElementById('app-dialog-overlay').style.display = '';
      document.activeElement?.blur?.();
      if (where === 'note') {
        const editor = document.getElementById(window.__noteId).querySelector('.text-editor');
        editor.textContent = '';
        editor.focus();
      } else if (where === 'dialog') {
        document.getElementById('app-dialog-overlay').style.display = 'flex';
        document.getElementById('dialog-probe-field').focus();
      }
    }, target);
    await page.keyboard.press(key);
    const outcome = await page.evaluate(() => ({
      calls: window.__calls,
      prevented: window.__prevented.at(-1),
      text: document.getElementById(window.__noteId).querySelector('.text-editor').textContent,
    }));
    assert.deepEqual(outcome.calls, calls, `${key} on ${target}`);
    assert.equal(outcome.prevented, prevented, `${key} on ${target}: default prevented`);
    if (typed) assert.equal(outcome.text, typed, `${key} reaches the note's text`);
  }
});

test('Select All takes every note and drawing, also on hidden layers and off the active layer', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const a = createNote(100, 100, 'A', 'regular', {});
    const upper = LayerPanel.addLayer();
    const b = createNote(400, 100, 'B', 'regular', {});
    LayerPanel.toggleVisibility(upper);
    LayerPanel.selectLayer(LayerPanel.getDefaultLayerId());
    return { a, b };
  });
  await page.mouse.click(700, 500);
  await page.keyboard.press('Control+a');
  const selected = await page.evaluate(() => ({
    ids: state.selectedIds.slice(),
    primary: state.selectedNoteId,
    marked: document.querySelectorAll('.note.selected').length,
  }));
  assert.deepEqual(new Set(selected.ids), new Set([result.a, result.b]));
  assert.equal(selected.primary, selected.ids.at(-1));
  assert.equal(selected.marked, 2);
});

test('the transform modifiers follow their bindings', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const probe = (init) => ({
      aspect: isMaintainAspectModifierActive(new KeyboardEvent('keydown', init)),
      free: isFreeTransformModifierActive(new KeyboardEvent('keydown', init)),
    });
    const before = [probe({ shiftKey: true }), probe({ altKey: true }), probe({ ctrlKey: true })];
    state.hotkeys['modifier-maintain-aspect'] = 'ctrl';
    const after = [probe({ shiftKey: true }), probe({ metaKey: true })];
    return { before, after };
  });
  assert.deepEqual(result.before, [{ aspect: true, free: false }, { aspect: false, free: true }, { aspect: false, free: false }]);
  assert.deepEqual(result.after, [{ aspect: false, free: false }, { aspect: true, free: false }]);
});

test('rebinding: conflicts are refused, a tool ignores a lone modifier, Escape cancels', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => {
    window.__rebound = 0;
    window.addEventListener('quorvane-hotkey-rebound', () => { window.__rebound += 1; });
    openHotkeyEditor();
  });
  const valueOf = (action) => page.evaluate((name) => {
    const row = Array.from(document.querySelectorAll('#hotkey-list .hotkey-row')).find((item) => item.dataset.action === name);
    const value = row.querySelector('.hotkey-val');
    return { text: value.textContent, rebinding: value.classList.contains('rebinding'), label: row.querySelector('.hotkey-label').textContent };
  }, action);

  assert.deepEqual(await valueOf('tool-pen'), { text: 'P', rebinding: false, label: 'Pen Tool' });
  await page.click('#hotkey-list .hotkey-row[data-action="tool-pen"] .hotkey-val');
  assert.deepEqual(await valueOf('tool-pen'), { text: 'Press any key...', rebinding: true, label: 'Pen Tool' });

  await page.keyboard.press('Alt');
  assert.equal((await valueOf('tool-pen')).text, 'Press any key...', 'a lone Alt does not bind a tool');
  await page.keyboard.press('v');
  assert.deepEqual(await valueOf('tool-pen'), { text: 'Already in use', rebinding: true, label: 'Pen Tool' });
  assert.equal(await page.evaluate(() => state.tool), 'move', 'the refused key did not reach the dispatcher');
  await page.keyboard.press('Control+Shift+K');
  const bound = await page.evaluate(() => ({
    map: state.hotkeys['tool-pen'],
    stored: JSON.parse(localStorage.getItem('app_hotkeys'))['tool-pen'],
    badge: document.querySelector('.hotkey-indicator[data-action="tool-pen"]').textContent,
    rebound: window.__rebound,
  }));
  assert.deepEqual(bound, { map: 'ctrl+shift+k', stored: 'ctrl+shift+k', badge: 'CTRL+SHIFT+K', rebound: 1 });

  await page.evaluate(() => startRebinding('modifier-maintain-aspect'));
  await page.keyboard.press('x');
  assert.equal((await valueOf('modifier-maintain-aspect')).text, 'Press any key...', 'a modifier action waits for a modifier');
  await page.keyboard.press('Alt');
  assert.equal((await valueOf('modifier-maintain-aspect')).text, 'Already in use', 'Alt belongs to the free transform');
  await page.keyboard.press('Control');
  assert.equal(await page.evaluate(() => state.hotkeys['modifier-maintain-aspect']), 'ctrl');

  await page.evaluate(() => startRebinding('action-undo'));
  await page.keyboard.press('Escape');
  const cancelled = await page.evaluate(() => ({ undo: state.hotkeys['action-undo'], rebound: window.__rebound }));
  assert.deepEqual(cancelled, { undo: 'ctrl+z', rebound: 3 });
  assert.deepEqual(await valueOf('action-undo'), { text: 'CTRL+Z', rebinding: false, label: 'Undo' });
});
