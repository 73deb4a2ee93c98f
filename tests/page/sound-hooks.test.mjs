// Which user actions are heard: the wrapped operations, drags and strokes, button clicks and the
// collaboration events; and the Sound page, whose controls drive the engine. Plays are recorded
// on their way into the real engine.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, watchPage, frames } from '../support/page-harness.mjs';
import { drag, click, toBoard } from '../support/board-pointer.mjs';

const session = pageSession();
const AT_SCALE_ONE = { 'quorvane.settings.v1': JSON.stringify({ uiScale: 1 }) };

async function openRecording(options = {}) {
  const page = await session.openBoard({ storage: AT_SCALE_ONE, ...options });
  await page.waitForFunction(() => window.closeModals !== window.closeAllWindows, null, { timeout: 10000 });
  await page.evaluate(() => {
    window.__plays = [];
    const play = SoundEngine.play;
    SoundEngine.play = (id) => {
      window.__plays.push(id);
      return play(id);
    };
  });
  return page;
}

const takePlays = (page) => page.evaluate(() => window.__plays.splice(0));

test('wrapped operations play their sound, keep their result, and rebuilds and non-changes stay silent', async () => {
  const page = await openRecording();
  const cases = [
    ['a new note', () => { window.__result = createNote(100, 100, 'Hi', 'regular'); return Boolean(window.__result); }, ['note-create'], true],
    ['a note rebuilt with its id (undo, restore)', () => Boolean(createNote(300, 100, 'Again', 'regular', {}, 'note-rebuilt-1')), [], true],
    ['a note with an empty existing id', () => Boolean(createNote(500, 100, 'New', 'regular', {}, '')), ['note-create'], true],
    ['deleting a note, then undoing it (it comes back with its id)', () => {
      BoardSelection.setMany([window.__result]);
      deleteTarget();
      historyUndo();
      return Boolean(document.getElementById(window.__result));
    }, ['note-delete'], true],
    ['switching tools', () => { setTool('pen'); return state.tool; }, ['tool-switch'], 'pen'],
    ['choosing the tool already active', () => { setTool('pen'); return state.tool; }, [], 'pen'],
    ['opening a window', () => showStandardModalById('modal-hotkeys')?.id, ['modal-open'], 'modal-hotkeys'],
    ['closing windows through closeModals', () => { closeModals(); return 'closed'; }, ['modal-close'], 'closed'],
    ['closing them all before another opens', () => { closeAllWindows(); return 'closed'; }, [], 'closed'],
  ];
  for (const [name, action, sounds, result] of cases) {
    const returned = await page.evaluate(action);
    assert.deepEqual(returned, result, `${name}: the operation's result is kept`);
    await page.waitForTimeout(120);
    assert.deepEqual(await takePlays(page), sounds, name);
  }
  // Opening Settings closes every window first, silently, and is heard opening.
  await page.evaluate(() => window.openSettings());
  assert.deepEqual(await takePlays(page), ['modal-open']);
  // The close buttons of the windows go through closeModals, so they are heard closing.
  for (const [open, button] of [['openHotkeyEditor', '.hotkeys-close-btn'], ['openSettings', '.settings-close-btn']]) {
    await page.evaluate((name) => window[name](), open);
    await page.waitForTimeout(120);
    await takePlays(page);
    await page.click(button);
    assert.deepEqual((await takePlays(page)).filter((id) => id !== 'button-click'), ['modal-close'], button);
  }
});

test('deleting with the Delete key is heard once, before the items go; pasting once the paste is done', async () => {
  const page = await openRecording();
  await page.evaluate(() => {
    const a = createNote(500000, 500000, 'A', 'regular');
    const b = createNote(500300, 500000, 'B', 'regular');
    BoardSelection.setMany([a, b]);
    document.activeElement?.blur();
    const original = SoundEngine.play;
    SoundEngine.play = (id) => {
      window.__notesWhenHeard = window.__notesWhenHeard ?? document.querySelectorAll('.note').length;
      return original(id);
    };
    window.__plays.length = 0;
  });
  await page.keyboard.press('Delete');
  assert.deepEqual(await takePlays(page), ['note-delete']);
  assert.deepEqual(await page.evaluate(() => [window.__notesWhenHeard, document.querySelectorAll('.note').length]), [2, 0]);
  await page.evaluate(() => {
    state.clipboard = { notes: [{ x: 10, y: 10, w: 200, h: 100, type: 'regular', content: 'Pasted' }], drawings: [] };
    return window.pasteFromClipboard();
  });
  const plays = await takePlays(page);
  assert.equal(plays.filter((id) => id === 'note-paste').length, 1, `one paste sound (${plays})`);
});

test('a drag of a note is heard on release, a click on it is not; strokes are heard by their tool', async () => {
  const page = await openRecording();
  const at = await toBoard(page, 500, 300);
  const header = await page.evaluate(({ x, y }) => {
    const id = createNote(x, y, 'Drag me', 'regular');
    document.activeElement?.blur();
    const rect = (document.querySelector(`#${id} .note-header`) || document.getElementById(id)).getBoundingClientRect();
    return [rect.left + rect.width / 2, rect.top + Math.min(8, rect.height / 2)];
  }, at);
  await click(page, header[0], header[1]);
  await page.waitForTimeout(150);
  assert.deepEqual((await takePlays(page)).filter((id) => id === 'note-move'), [], 'a click without moving');
  await drag(page, [header, [header[0] + 40, header[1] + 30], [header[0] + 80, header[1] + 60]]);
  await page.waitForTimeout(150);
  assert.deepEqual((await takePlays(page)).filter((id) => id === 'note-move'), ['note-move'], 'a drag');

  const strokes = [['pen', 'pen-stroke'], ['eraser', 'eraser'], ['line', 'shape-commit'], ['circle', 'shape-commit']];
  for (const [tool, sound] of strokes) {
    await page.evaluate((name) => setTool(name), tool);
    await page.waitForTimeout(100);
    await takePlays(page);
    await drag(page, [[300, 500], [360, 540], [420, 560]]);
    await frames(page, 3);
    assert.deepEqual(await takePlays(page), [sound], `${tool} stroke`);
  }
});

test('button clicks in the chrome and windows are heard, but not the preview buttons nor clicks elsewhere', async () => {
  const page = await openRecording();
  await page.click('#btn-zoom-in');
  assert.deepEqual(await takePlays(page), ['button-click'], 'bottom toolbar');
  await page.evaluate(() => window.openSettings());
  await takePlays(page);
  await page.click('.settings-nav-item[data-settings-page="sound"]');
  assert.deepEqual(await takePlays(page), ['button-click'], 'a settings button');
  await page.click('.sound-row[data-sound-id="hover-tick"] .sound-preview-btn');
  assert.deepEqual(await takePlays(page), ['hover-tick'], 'a preview plays only its own sound');
  await page.click('.settings-page.active .settings-page-title');
  assert.deepEqual(await takePlays(page), [], 'not a button');
});

test('collaboration events: presence is heard; remote edits only once their sound is enabled', async () => {
  const page = await openRecording();
  const fire = (types) => page.evaluate((list) => list.forEach((type) => window.dispatchEvent(new CustomEvent(type))), types);
  await fire(['collab-presence-join', 'collab-presence-leave', 'collab-item-update']);
  assert.deepEqual(await takePlays(page), ['user-join', 'user-leave', 'collab-action']);
});

test('the Sound page drives the engine; its reset restores the defaults and binds the master controls once', async () => {
  const page = await openRecording();
  await page.evaluate(() => window.openSettings());
  await page.click('.settings-nav-item[data-settings-page="sound"]');
  const settings = () => page.evaluate(() => SoundEngine.getSettings());
  const groups = await page.evaluate(() => [...document.querySelectorAll('#sound-groups-host .sound-group-card')].map((card) => ({
    group: card.dataset.group,
    label: card.querySelector('.sound-group-title').textContent,
    sounds: [...card.querySelectorAll('.sound-row')].map((row) => row.dataset.soundId),
  })));
  assert.deepEqual(groups.map((g) => g.label), ['Notes', 'Drawing & Tools', 'Interface', 'Collaboration']);
  assert.equal(groups.flatMap((g) => g.sounds).length, 17);
  const hover = '.sound-row[data-sound-id="hover-tick"]';
  assert.equal(await page.isChecked(`${hover} .sound-row-toggle`), false, 'hover tick starts off');

  const setSlider = (selector, value) => page.evaluate(([sel, v]) => {
    const slider = document.querySelector(sel);
    slider.value = v;
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    slider.dispatchEvent(new Event('change', { bubbles: true }));
  }, [selector, value]);
  await takePlays(page);
  const cases = [
    ['master volume', () => setSlider('#sound-master-volume', '35'), (s) => s.masterVolume, 0.35, ['button-click'],
      () => page.textContent('#sound-master-volume-label'), '35%'],
    ['master switch off', () => page.click('#sound-master-toggle'), (s) => s.masterEnabled, false, [], null, null],
    ['master switch on', () => page.click('#sound-master-toggle'), (s) => s.masterEnabled, true, ['button-click'], null, null],
    ['group volume', () => setSlider('.sound-group-card[data-group="tools"] .sound-group-header input[type="range"]', '20'),
      (s) => s.groups.tools.volume, 0.2, [], () => page.textContent('.sound-group-card[data-group="tools"] .sound-volume-label'), '20%'],
    ['group off', () => page.click('.sound-group-card[data-group="ui"] .sound-group-toggle'), (s) => s.groups.ui.enabled, false, [], null, null],
    ['sound on', () => page.click(`${hover} .sound-row-toggle`), (s) => s.sounds['hover-tick'].enabled, true, ['hover-tick'], null, null],
    ['sound volume', () => setSlider(`${hover} input[type="range"]`, '60'), (s) => s.sounds['hover-tick'].volume, 0.6, ['hover-tick'],
      () => page.textContent(`${hover} .sound-volume-label`), '60%'],
  ];
  for (const [name, act, read, value, sounds, label, labelText] of cases) {
    await act();
    assert.deepEqual(read(await settings()), value, name);
    assert.deepEqual((await takePlays(page)).filter((id) => id !== 'button-click' || sounds.includes('button-click')), sounds, `${name}: heard`);
    if (label) assert.equal(await label(), labelText, `${name}: its label follows`);
  }
  for (let i = 0; i < 3; i++) await page.click('#sound-reset-btn');
  const reset = await settings();
  assert.deepEqual([reset.masterVolume, reset.groups.ui.enabled, reset.sounds['hover-tick']], [0.7, true, { enabled: false, volume: 1 }]);
  assert.equal(await page.isChecked(`${hover} .sound-row-toggle`), false, 'the rebuilt rows show the defaults');
  assert.equal(await page.textContent('#sound-master-volume-label'), '70%');
  await takePlays(page);
  await page.click('#sound-master-toggle');
  await page.click('#sound-master-toggle');
  assert.deepEqual(await takePlays(page), ['button-click'], 'one handler on the master switch after three resets');
  // A new window of the same profile (the old one stays open, its icon requests untouched).
  const next = await page.context().newPage();
  session.opened.push({ context: page.context(), problems: watchPage(next), expected: [] });
  await next.goto(page.url(), { waitUntil: 'load' });
  assert.equal(await next.evaluate(() => SoundEngine.getSettings().masterVolume), 0.7, 'the reset is stored');
});
