// The Hotkeys page of Settings and the keyboard shortcuts window: a badge click leads into
// rebinding its action, conflicts are refused, the page and the dock tool rows show the result.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, pauseClock } from '../support/page-harness.mjs';

const session = pageSession();
const AT_SCALE_ONE = { 'quorvane.settings.v1': JSON.stringify({ uiScale: 1 }) };

// The board under a paused clock, its boot overlay run off.
async function openPaused() {
  const page = await session.openBoard({ storage: AT_SCALE_ONE, clock: true });
  await pauseClock(page);
  await page.clock.runFor(13000);
  await page.waitForFunction(() => !document.getElementById('boot-loading-overlay'));
  return page;
}

const shown = (page, id) => page.evaluate((el) => getComputedStyle(document.getElementById(el)).display !== 'none', id);
const rowOf = (page, action) => page.evaluate((name) => {
  const value = document.querySelector(`#hotkey-list .hotkey-row[data-action="${name}"] .hotkey-val`);
  return value ? { text: value.textContent, rebinding: value.classList.contains('rebinding') } : null;
}, action);

test('a badge on the Hotkeys page closes Settings and, 250 and 150 ms later, waits for a key for its action', async () => {
  const page = await openPaused();
  const cases = [
    { badge: 'action-undo', press: 'Control+U', bound: 'ctrl+u', page: 'CTRL+U' },
    { badge: 'modifier-maintain-aspect', press: 'Control', bound: 'ctrl', page: 'CTRL' },
    { badge: 'tool-line', press: 'Control+Shift+K', bound: 'ctrl+shift+k', page: 'CTRL+SHIFT+K' },
  ];
  for (const { badge, press, bound, page: shownText } of cases) {
    await page.evaluate(() => window.openSettings());
    await page.click('.settings-nav-item[data-settings-page="hotkeys"]');
    await page.click(`.hotkey-badge[data-action="${badge}"]`);
    await page.clock.runFor(240);
    assert.equal(await shown(page, 'modal-hotkeys'), false, `${badge}: not before 250 ms`);
    await page.clock.runFor(20);
    assert.equal(await shown(page, 'modal-hotkeys'), true, `${badge}: the shortcuts window`);
    assert.equal(await shown(page, 'modal-settings'), false, `${badge}: Settings has closed`);
    assert.equal((await rowOf(page, badge)).rebinding, false, `${badge}: not waiting before 150 ms more`);
    await page.clock.runFor(160);
    assert.deepEqual(await rowOf(page, badge), { text: 'Press any key...', rebinding: true }, badge);
    await page.keyboard.press(press);
    assert.equal(await page.evaluate((a) => state.hotkeys[a], badge), bound, `${badge}: bound`);
    await page.evaluate(() => window.openSettings());
    assert.equal(await page.textContent(`.hotkey-badge[data-action="${badge}"]`), shownText, `${badge}: the page shows it`);
    await page.evaluate(() => window.closeAllWindows());
  }
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('app_hotkeys'))['action-undo']), 'ctrl+u');
});

test('a key another action holds is refused and the action keeps waiting; the map stays as it was', async () => {
  const page = await openPaused();
  await page.evaluate(() => window.editHotkey('action-undo'));
  await page.clock.runFor(200);
  await page.keyboard.press('p');
  assert.deepEqual(await rowOf(page, 'action-undo'), { text: 'Already in use', rebinding: true });
  assert.deepEqual(await page.evaluate(() => [state.hotkeys['action-undo'], state.hotkeys['tool-pen']]), ['ctrl+z', 'p']);
  await page.keyboard.press('Control+Shift+U');
  assert.equal(await page.evaluate(() => state.hotkeys['action-undo']), 'ctrl+shift+u', 'a free key after the refusal is taken');
});

test('editHotkey names: a bare tool name, the old shape name and full action names', async () => {
  const page = await openPaused();
  const cases = [['pen', 'tool-pen'], ['tool-shape', 'tool-square'], ['action-save', 'action-save'], ['modifier-free-transform', 'modifier-free-transform']];
  for (const [name, action] of cases) {
    await page.evaluate((n) => window.editHotkey(n), name);
    await page.clock.runFor(200);
    const waiting = await page.evaluate(() => [...document.querySelectorAll('#hotkey-list .hotkey-val.rebinding')]
      .map((value) => value.closest('.hotkey-row').dataset.action));
    assert.deepEqual(waiting, [action], name);
    await page.keyboard.press('Escape');
  }
});

test('the dock tool rows show the binding in short form and their badge leads into rebinding the tool', async () => {
  const page = await openPaused();
  await page.evaluate(() => {
    state.hotkeys['tool-pen'] = 'ctrl+shift+k';
    state.hotkeys['tool-line'] = 'alt+k';
    window.openSettings();
  });
  await page.click('.settings-nav-item[data-settings-page="layout"]');
  const badge = (tool) => page.textContent(`.visibility-pill-item[data-feature="${tool}"] .visibility-pill-hotkey`);
  assert.deepEqual([await badge('tool-pen'), await badge('tool-line'), await badge('tool-move')], ['^\u21E7K', 'ALTK', 'V']);
  await page.click('.settings-nav-item[data-settings-page="hotkeys"]');
  assert.equal(await page.textContent('.hotkey-badge[data-action="tool-pen"]'), 'CTRL+SHIFT+K');
  await page.click('.settings-nav-item[data-settings-page="layout"]');
  const visibleBefore = await page.evaluate(() => state.featureVisibility['tool-eraser']);
  await page.click('.visibility-pill-item[data-feature="tool-eraser"] .visibility-pill-hotkey');
  await page.clock.runFor(200);
  assert.equal(await shown(page, 'modal-settings'), false);
  assert.deepEqual(await rowOf(page, 'tool-eraser'), { text: 'Press any key...', rebinding: true });
  assert.equal(await page.evaluate(() => state.featureVisibility['tool-eraser']), visibleBefore, 'the badge does not flip its row');
  // A press on the button itself: on a busy machine the window's opening may still move it.
  await page.dispatchEvent('.hotkeys-close-btn', 'click');
  await page.clock.runFor(300);
  assert.equal(await shown(page, 'modal-hotkeys'), false, 'the close button closes the shortcuts window');
});
