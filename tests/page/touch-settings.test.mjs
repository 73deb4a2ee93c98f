// The touch settings sheet, driven by taps on phones and tablets: each control opens at the page's
// current value and changes what the desktop settings dialog changes, through the same operations,
// so a reload keeps it and both layouts agree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { artifactPath, pageSession, pauseClock, waitForBoard } from '../support/page-harness.mjs';
import { openTouchBoard, waitForTouchLayer } from '../support/touch-input.mjs';
import { waitForSheet, waitForSheetGone } from '../support/touch-sheets.mjs';

const session = pageSession();
const SHEET = '.m-sheet[data-sheet-id="m-mobile-settings"]';
const { productWebOrigin } = JSON.parse(readFileSync(new URL('../../manifest/app.json', import.meta.url))).settings;
const SUPPORT = `${productWebOrigin}/support/`;
const POPPINS = "'Poppins', 'Inter', -apple-system, sans-serif";

const sheet = (page) => page.locator(SHEET);
const card = (page, title) => sheet(page).locator('.m-settings-card')
  .filter({ has: page.locator('.m-settings-card-title', { hasText: new RegExp(`^${title}$`) }) });
const switchIn = (page, title, label) => card(page, title).locator('.m-settings-row', { hasText: label }).locator('.m-settings-toggle');

// As a finger gets there: the top bar's account button, then the account sheet's Settings row.
async function openSettings(page) {
  await page.locator('#m-cloud-account-btn').tap();
  await waitForSheet(page, 'm-cloud-account');
  await page.locator('.m-sheet[data-sheet-id="m-cloud-account"] .m-account-row', { hasText: 'Settings' }).tap();
  await waitForSheet(page, 'm-mobile-settings');
  await waitForSheetGone(page, 'm-cloud-account');
}

async function closeSettings(page) {
  await sheet(page).locator('.m-sheet-close').tap();
  await waitForSheetGone(page, 'm-mobile-settings');
}

async function selectTab(page, id) {
  await sheet(page).locator(`.m-settings-tab[data-tab="${id}"]`).tap();
  await page.waitForSelector(`${SHEET} .m-settings-tab-body[data-tab="${id}"]`);
}

async function reloadTouchBoard(page) {
  await page.reload();
  await waitForTouchLayer(page);
  await waitForBoard(page);
}

// What the General tab shows.
function generalShown(page) {
  return page.evaluate((selector) => {
    const body = document.querySelector(`${selector} .m-settings-tab-body`);
    const [theme, font] = body.querySelectorAll('select.m-settings-select');
    const [glass, motion] = body.querySelectorAll('.m-settings-toggle input');
    const slider = body.querySelector('input.m-settings-slider');
    return {
      theme: theme.selectedOptions[0]?.textContent ?? null,
      font: font.selectedOptions[0]?.textContent ?? null,
      glass: glass.checked,
      animations: motion.checked,
      history: [slider.value, body.querySelector('input.m-settings-num').value, slider.style.getPropertyValue('--value')],
    };
  }, SHEET);
}

const DEFAULTS = { theme: 'Light', font: 'Merriweather', glass: true, animations: true, history: ['50', '50', '8'] };

test('the General tab opens at the page\'s current theme, font, switches and history depth', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const cases = [
    { name: 'defaults', expect: {} },
    { name: 'neon theme', setup: () => window.applyTheme('neon'), expect: { theme: 'Neon (Cyberpunk)' } },
    {
      name: 'theme class on the body only',
      setup: () => {
        window.applyTheme('light');
        document.body.classList.add('midnight-mode');
      },
      expect: { theme: 'Midnight Blue' },
    },
    { name: 'a stored font outside the five', setup: () => localStorage.setItem('quorvane.appFont', "'Courier New', monospace"), expect: { font: null } },
    { name: 'a stored font of the five', setup: () => localStorage.setItem('quorvane.appFont', "'Nunito Sans', 'Inter', -apple-system, sans-serif"), expect: { font: 'Nunito Sans' } },
    { name: 'glass off', setup: () => window.toggleGlassmorphism(false), expect: { glass: false } },
    { name: 'animations off', setup: () => window.applyAnimationPreference(false), expect: { animations: false } },
    { name: 'history depth', setup: () => window.historySetMaxSize(120), expect: { history: ['120', '120', '22'] } },
  ];
  for (const { name, setup, expect } of cases) {
    await page.evaluate(() => {
      window.applyTheme('light');
      document.body.classList.remove('midnight-mode');
      localStorage.removeItem('quorvane.appFont');
      window.toggleGlassmorphism(true);
      window.applyAnimationPreference(true);
      window.historySetMaxSize(50);
    });
    if (setup) await page.evaluate(setup);
    await openSettings(page);
    assert.deepEqual(await generalShown(page), { ...DEFAULTS, ...expect }, name);
    await closeSettings(page);
  }
});

test('General controls change what the desktop dialog changes, and a reload keeps it', async () => {
  for (const device of ['phonePortrait', 'tabletLandscape']) {
    const page = await openTouchBoard(session, device);
    await openSettings(page);
    const [theme, font] = await sheet(page).locator('select.m-settings-select').all();
    await theme.selectOption('sepia');
    await font.selectOption({ label: 'Poppins' });
    await switchIn(page, 'Glassmorphism', 'Enable blur effects').tap();
    await switchIn(page, 'Animations', 'Enable animations').tap();

    const applied = () => page.evaluate(() => ({
      theme: [document.documentElement.classList.contains('sepia-mode'), document.body.classList.contains('sepia-mode'), state.theme],
      desktopTheme: document.getElementById('theme-select').value,
      font: [localStorage.getItem('quorvane.appFont'), document.documentElement.style.getPropertyValue('--app-font')],
      glass: [document.body.classList.contains('no-glassmorphism'), localStorage.getItem('quorvane.glassmorphism')],
      animations: [document.body.classList.contains('animations-disabled'), state.animationsEnabled],
      // Written at once, as the desktop switch does, not only when the page is left.
      stored: [JSON.parse(localStorage.getItem('quorvane.settings.v1')).theme,
        JSON.parse(localStorage.getItem('quorvane.settings.v1')).animationsEnabled],
    }));
    const expected = {
      theme: [true, true, 'sepia'],
      desktopTheme: 'sepia',
      font: [POPPINS, POPPINS],
      glass: [true, '0'],
      animations: [true, false],
      stored: ['sepia', false],
    };
    assert.deepEqual(await applied(), expected, `${device}: applied`);
    await reloadTouchBoard(page);
    assert.deepEqual(await applied(), expected, `${device}: after a reload`);
    await openSettings(page);
    assert.deepEqual(await generalShown(page), { ...DEFAULTS, theme: 'Sepia', font: 'Poppins', glass: false, animations: false },
      `${device}: shown after a reload`);
  }
});

test('the history depth stays within 10 to 500 and every change reaches the history', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await page.evaluate(() => {
    const original = window.historySetMaxSize;
    window.__depths = [];
    window.historySetMaxSize = (size) => {
      window.__depths.push(size);
      return original(size);
    };
  });
  await openSettings(page);
  const history = card(page, 'History');
  const cases = [
    { name: 'typed 7', field: 'num', value: '7', expect: { calls: [10], shown: ['10', '10'], depth: 10 } },
    { name: 'typed 900', field: 'num', value: '900', expect: { calls: [500], shown: ['500', '500'], depth: 500 } },
    { name: 'typed 230', field: 'num', value: '230', expect: { calls: [230], shown: ['230', '230'], depth: 230 } },
    { name: 'emptied', field: 'num', value: '', expect: { calls: [], shown: ['230', ''], depth: 230 } },
    { name: 'slider to 120', field: 'slider', value: '120', expect: { calls: [120], shown: ['120', '120'], depth: 120 } },
  ];
  for (const { name, field, value, expect } of cases) {
    await page.evaluate(() => { window.__depths = []; });
    const input = history.locator(`input.m-settings-${field}`);
    await input.fill(value);
    if (field === 'num') await input.blur();
    assert.deepEqual(await page.evaluate(() => ({
      calls: window.__depths,
      shown: [...document.querySelectorAll('.m-settings-slider-group input')].slice(0, 2).map((input) => input.value),
      depth: window.HistoryManager.maxSize,
    })), expect, name);
  }
});

test('hotkey rows name their action, show a new binding in capitals and the old one after 5 s without a key', async () => {
  const page = await openTouchBoard(session, 'phonePortrait', { clock: true });
  // The clock runs on until paused, so the boot overlay, which takes every press, leaves.
  await page.waitForFunction(() => !document.getElementById('boot-loading-overlay'));
  await openSettings(page);
  await selectTab(page, 'hotkeys');
  const row = (action) => sheet(page).locator(`.m-settings-hotkey-row[data-action="${action}"]`);
  const names = await sheet(page).locator('.m-settings-hotkey-row').evaluateAll((rows) => rows.map((line) => [
    line.dataset.action, line.querySelector('.m-settings-hotkey-name').textContent, line.querySelector('kbd').textContent,
  ]));
  assert.deepEqual(names.slice(0, 2), [['tool-move', 'Move', 'V'], ['tool-pen', 'Pen', 'P']]);
  assert.deepEqual(names.find(([action]) => action === 'action-open-cloud'), ['action-open-cloud', 'Open Cloud', 'CTRL+SHIFT+O']);
  assert.deepEqual(names.find(([action]) => action === 'modifier-maintain-aspect'), ['modifier-maintain-aspect', 'Maintain Aspect', 'SHIFT']);
  assert.equal(names.length, await page.evaluate(() => Object.keys(state.hotkeys).length), 'one row per binding');

  const cell = (action) => row(action).locator('kbd');
  const cases = [
    { name: 'a key', action: 'tool-pen', key: 'k', expect: { cell: 'K', bound: 'k' } },
    { name: 'a combination', action: 'tool-line', key: 'Control+Shift+J', expect: { cell: 'CTRL+SHIFT+J', bound: 'ctrl+shift+j' } },
    { name: 'Escape', action: 'tool-note', key: 'Escape', expect: { cell: 'N', bound: 'n' } },
  ];
  for (const { name, action, key, expect } of cases) {
    await row(action).tap();
    assert.equal(await cell(action).textContent(), 'Press any key...', `${name}: waiting`);
    await page.keyboard.press(key);
    assert.deepEqual({ cell: await cell(action).textContent(), bound: await page.evaluate((id) => state.hotkeys[id], action) },
      expect, name);
  }

  // No key at all: held still, so only the page's own time counts.
  await pauseClock(page);
  await row('tool-pen').tap();
  await page.clock.runFor(4900);
  assert.equal(await cell('tool-pen').textContent(), 'Press any key...', 'still waiting just before 5 s');
  await page.clock.runFor(100);
  assert.equal(await cell('tool-pen').textContent(), 'K', 'the binding again at 5 s');
});

test('the Sound tab drives the sound page\'s own controls, and a reload keeps them', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await openSettings(page);
  await selectTab(page, 'sound');
  const master = card(page, 'Master');
  const shown = () => page.evaluate((selector) => {
    const body = document.querySelector(`${selector} .m-settings-tab-body`);
    return { volume: body.querySelector('input.m-settings-num').value, on: body.querySelector('.m-settings-toggle input').checked };
  }, SHEET);
  const desktop = () => page.evaluate(() => ({
    volume: document.getElementById('sound-master-volume').value,
    label: document.getElementById('sound-master-volume-label').textContent,
    on: document.getElementById('sound-master-toggle').checked,
    stored: [window.SoundEngine.getSettings().masterVolume, window.SoundEngine.getSettings().masterEnabled],
  }));
  assert.deepEqual(await shown(), { volume: '70', on: true });

  await master.locator('input.m-settings-slider').fill('35');
  await master.locator('.m-settings-toggle').tap();
  const changed = { volume: '35', label: '35%', on: false, stored: [0.35, false] };
  assert.deepEqual(await desktop(), changed);

  await closeSettings(page);
  await openSettings(page);
  assert.equal(await sheet(page).locator('.m-settings-tab.is-active').getAttribute('data-tab'), 'sound', 'the chosen tab is kept');

  await reloadTouchBoard(page);
  assert.deepEqual(await desktop(), changed, 'after a reload');
  await openSettings(page);
  await selectTab(page, 'sound');
  assert.deepEqual(await shown(), { volume: '35', on: false });

  await card(page, 'Reset').getByRole('button', { name: 'Reset to defaults' }).tap();
  assert.deepEqual(await desktop(), { volume: '70', label: '70%', on: true, stored: [0.7, true] });
  assert.deepEqual(await shown(), { volume: '70', on: true }, 'the sheet shows the defaults');
});

test('the Layout tab\'s feature switches flip the feature and the desktop switch together', async () => {
  const page = await openTouchBoard(session, 'tabletPortrait');
  const features = [
    { label: 'Layers panel', feature: 'layer-panel' },
    { label: 'Zoom controls', feature: 'zoom-controls' },
    { label: 'Undo/redo controls', feature: 'undo-redo' },
  ];
  const featureState = (feature) => page.evaluate((key) => ({
    hidden: document.body.classList.contains(`feature-hidden-${key}`),
    desktopSwitch: document.getElementById(`toggle-${key}`).classList.contains('active'),
    visible: window.state.featureVisibility[key] !== false,
  }), feature);
  for (const { label, feature } of features) {
    await openSettings(page);
    await selectTab(page, 'layout');
    const toggle = switchIn(page, 'Features', label);
    assert.equal(await toggle.locator('input').isChecked(), true, `${label}: on at first`);
    await toggle.tap();
    assert.deepEqual(await featureState(feature), { hidden: true, desktopSwitch: false, visible: false }, `${label}: off`);
    await reloadTouchBoard(page);
    assert.deepEqual(await featureState(feature), { hidden: true, desktopSwitch: false, visible: false }, `${label}: off after a reload`);
    await openSettings(page);
    await selectTab(page, 'layout');
    assert.equal(await switchIn(page, 'Features', label).locator('input').isChecked(), false, `${label}: shown off`);
    await switchIn(page, 'Features', label).tap();
    assert.deepEqual(await featureState(feature), { hidden: false, desktopSwitch: true, visible: true }, `${label}: on again`);
    await closeSettings(page);
  }
});

test('the Privacy tab opens the legal pages and the cookie banner; the Account tab asks a guest to sign in', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await page.context().route(`${productWebOrigin}/**`, (route) => route.fulfill({
    contentType: 'text/html', body: '<!DOCTYPE html><title>site</title>',
  }));
  await openSettings(page);
  await selectTab(page, 'privacy');
  for (const [label, file] of [['Agreements Hub', 'agreements.html'], ['Privacy Policy', 'privacy.html'], ['Terms of Service', 'terms.html']]) {
    const [popup] = await Promise.all([page.context().waitForEvent('page'), sheet(page).locator('.m-settings-link-row', { hasText: label }).tap()]);
    await popup.waitForURL(/^https:/);
    assert.equal(popup.url(), `${SUPPORT}${file}`, label);
    await popup.close();
  }
  await sheet(page).getByRole('button', { name: 'Open Cookie Preferences' }).tap();
  await page.waitForSelector('.cookie-banner', { state: 'visible' });
  await page.waitForSelector(SHEET, { state: 'detached' });

  await page.evaluate(() => document.querySelector('.cookie-banner')?.remove());
  await openSettings(page);
  await selectTab(page, 'account');
  assert.equal(await card(page, 'Sign in required').locator('.m-settings-card-desc').textContent(),
    'Create an account to use cloud features.');
  await card(page, 'Sign in required').getByRole('button', { name: 'Sign In' }).tap();
  await page.waitForSelector('#cloud-auth-modal', { state: 'visible' });
  await page.waitForSelector(SHEET, { state: 'detached' });
  assert.equal(await page.textContent('#cloud-auth-modal .cloud-auth-submit'), 'Sign In');
});

test('without the settings module the desktop settings dialog opens in a sheet and goes back closed', async () => {
  const page = await openTouchBoard(session, 'phonePortrait', {
    beforeLoad: (opening) => opening.route('**/mobile/js/mobile-settings.js', (route) => route.abort()),
    expectProblems: [/mobile-settings\.js|Failed to load resource/],
  });
  const place = () => page.evaluate(() => {
    const dialog = document.getElementById('modal-settings');
    return { inSheet: Boolean(dialog.closest('.m-sheet')), shown: getComputedStyle(dialog).display !== 'none' };
  });
  const before = await page.evaluate(() => document.getElementById('modal-settings').parentElement.id || 'body');
  // The desktop's opener, which the touch layout routes to whatever settings sheet it has.
  await page.evaluate(() => window.openSettings());
  const fallback = '.m-sheet[data-sheet-id="m-mobile-settings-fallback"]';
  await page.waitForSelector(`${fallback}.is-open #modal-settings`);
  assert.equal(await page.textContent(`${fallback} .m-sheet-title`), 'Settings');
  assert.deepEqual(await place(), { inSheet: true, shown: true });
  await page.evaluate(() => window.MobileSettings.close());
  await page.waitForSelector(fallback, { state: 'detached' });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('modal-settings')).display === 'none');
  assert.deepEqual(await place(), { inSheet: false, shown: false });
  assert.equal(await page.evaluate(() => document.getElementById('modal-settings').parentElement.id || 'body'), before);
});

test('the settings sheet as drawn on a phone and a tablet', async () => {
  for (const device of ['phonePortrait', 'phoneLandscape', 'tabletPortrait']) {
    const page = await openTouchBoard(session, device);
    await openSettings(page);
    await page.screenshot({ path: artifactPath(`touch-settings-general-${device}.png`), animations: 'disabled' });
    const box = await sheet(page).locator('.m-settings-row').first().boundingBox();
    assert.ok(box.height >= 48, `${device}: rows are finger-sized (${box.height})`);
    const bar = await page.evaluate((selector) => {
      const tabs = document.querySelector(`${selector} .m-settings-tab-bar`);
      return { overflowX: getComputedStyle(tabs).overflowX, tabs: [...tabs.children].map((tab) => tab.textContent) };
    }, SHEET);
    assert.deepEqual(bar, { overflowX: 'auto', tabs: ['General', 'Account', 'Privacy', 'Hotkeys', 'Sound', 'Layout', 'Integrations'] });
    for (const tab of ['privacy', 'hotkeys', 'sound', 'layout', 'integrations']) {
      await selectTab(page, tab);
      if (device === 'phonePortrait') await page.screenshot({ path: artifactPath(`touch-settings-${tab}-${device}.png`), animations: 'disabled' });
    }
    assert.match(await sheet(page).locator('.m-settings-tab-body').textContent(), /No mobile-specific integrations are configured yet\./);
  }
});
