// The nine themes (root variables, classes, names that are not themes, the board background that
// follows a theme), the UI scale that zooms the chrome but never the board, and its screen default.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, artifactPath } from '../support/page-harness.mjs';

const session = pageSession();
const SETTINGS_KEY = 'quorvane.settings.v1';
const AT_SCALE_ONE = { [SETTINGS_KEY]: JSON.stringify({ uiScale: 1 }) };

const VARIABLES = ['--bg-color', '--surface-color', '--grid-color', '--text-primary', '--text-secondary', '--header-bg',
  '--note-bg', '--accent-color', '--accent-hover', '--ink-color'];
const THEMES = [
  ['light', '', ['#f4f4f5', '#ffffff', '#d6d9df', '#18181b', '#71717a', 'rgba(255, 255, 255, 0.92)', '#ffffff', '#6366f1', '#4f46e5', '#18181b']],
  ['dark', 'dark-mode', ['#121212', '#1e1e1e', '#2c2c2c', '#e0e0e0', '#a0a0a0', 'rgba(24, 24, 24, 0.92)', '#1e1e1e', '#4da6ff', '#007acc', '#eeeeee']],
  ['midnight', 'midnight-mode', ['#0f172a', '#1e293b', '#2c3c56', '#f8fafc', '#94a3b8', 'rgba(15, 23, 42, 0.92)', '#1e293b', '#38bdf8', '#0ea5e9', '#f1f5f9']],
  ['amoled', 'amoled-mode', ['#000000', '#000000', '#202020', '#ffffff', '#888888', 'rgba(0, 0, 0, 0.95)', '#0a0a0a', '#ffffff', '#cccccc', '#ffffff']],
  ['high-contrast', 'high-contrast-mode', ['#000000', '#000000', 'transparent', '#ffffff', '#ffff00', '#000000', '#000000', '#00ffff', '#00cccc', '#ffffff']],
  ['sepia', 'sepia-mode', ['#f4ecd8', '#fdf6e3', '#d6c9b1', '#433422', '#8b7964', 'rgba(244, 236, 216, 0.92)', '#fdf6e3', '#d37a42', '#b56230', '#433422']],
  ['neon', 'neon-mode', ['#0b0014', '#1a0b2e', '#3e2669', '#00ffde', '#b16bea', 'rgba(11, 0, 20, 0.92)', '#1a0b2e', '#ff00ff', '#d900d9', '#00ffde']],
  ['blush', 'blush-mode', ['#EEABC4', '#F8D0E2', '#D9A0B8', '#861388', '#A64A8C', 'rgba(238, 171, 196, 0.92)', '#F8D0E2', '#E15A97', '#C94882', '#861388']],
  ['mint', 'mint-mode', ['#DEF4C6', '#EEFADE', '#B8D8A0', '#1B512D', '#4A7B5C', 'rgba(222, 244, 198, 0.92)', '#EEFADE', '#1C7C54', '#166544', '#1B512D']],
];

test('each theme sets its class on html and body and its root colours; one screenshot per theme', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  await page.evaluate(() => {
    createNote(200, 160, 'A note in this theme', 'regular');
    window.openSettings();
  });
  for (const [theme, className, values] of THEMES) {
    const result = await page.evaluate(([name, variables]) => {
      const applied = applyTheme(name);
      const root = getComputedStyle(document.documentElement);
      return {
        applied,
        state: state.theme,
        html: [...document.documentElement.classList].filter((c) => c.endsWith('-mode')),
        body: [...document.body.classList].filter((c) => c.endsWith('-mode')),
        select: document.getElementById('theme-select').value,
        trigger: document.querySelector('.cd-wrapper:has(#theme-select) .cd-trigger-text')?.textContent,
        values: variables.map((v) => root.getPropertyValue(v).trim()),
      };
    }, [theme, VARIABLES]);
    const expectedClasses = className ? [className] : [];
    assert.deepEqual(result.html, expectedClasses, `${theme}: html`);
    assert.deepEqual(result.body, expectedClasses, `${theme}: body`);
    assert.equal(result.state, theme);
    assert.equal(result.select, theme, `${theme}: the select shows it`);
    const labels = { light: 'Light', dark: 'Dark', midnight: 'Midnight Blue', amoled: 'AMOLED (Pure Black)', 'high-contrast': 'High Contrast',
      sepia: 'Sepia', neon: 'Neon (Cyberpunk)', blush: 'Blush', mint: 'Mint' };
    assert.equal(result.trigger, labels[theme], `${theme}: the themed dropdown shows its label`);
    const rows = Object.fromEntries(VARIABLES.map((name, i) => [name, result.values[i].toLowerCase()]));
    const wanted = Object.fromEntries(VARIABLES.map((name, i) => [name, values[i].toLowerCase()]));
    assert.deepEqual(rows, wanted, `${theme}: root variables`);
    // The colours glide to the new theme; the picture is taken once they have arrived.
    await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
    await page.screenshot({ path: artifactPath(`theme-${theme}.png`) });
  }
});

test('names that are not one of the nine themes show the default theme and never break opening Settings', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  const cases = [[' dark ', 'dark'], ['', 'light'], ['dark mode', 'light'], ['purple', 'light'], [null, 'light'], [42, 'light'],
    ['Sepia', 'light'], ['\tmint\n', 'mint']];
  for (const [name, theme] of cases) {
    const result = await page.evaluate((value) => {
      applyTheme('neon');
      applyTheme(value);
      window.openSettings();
      return { theme: state.theme, classes: document.documentElement.className.split(/\s+/).filter((c) => c.endsWith('-mode')),
        select: document.getElementById('theme-select').value,
        open: getComputedStyle(document.getElementById('modal-settings')).display };
    }, name);
    assert.deepEqual(result, { theme, classes: theme === 'light' ? [] : [`${theme}-mode`], select: theme, open: 'flex' }, JSON.stringify(name));
  }
  // A stored record naming no theme opens on the default theme, and Settings still opens.
  const stored = await session.openBoard({ storage: { [SETTINGS_KEY]: JSON.stringify({ uiScale: 1, theme: 'dark mode' }) } });
  await stored.evaluate(() => window.openSettings());
  assert.deepEqual(await stored.evaluate(() => [state.theme, document.body.className.includes('-mode')]), ['light', false]);
});

test('a custom board background equal to the old theme\'s follows the new theme; any other stays', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  const cases = [
    { from: 'dark', to: 'sepia', bg: '#121212', expect: { bgColor: '#f4ecd8', bgColorSecondary: '#f7f1e2', gridColor: '#d6c9b1', gridVisible: true } },
    { from: 'dark', to: 'sepia', bg: '#ff0000', expect: { bgColor: '#ff0000', bgColorSecondary: null, gridColor: null, gridVisible: true } },
    { from: 'dark', to: 'sepia', bg: '#121212', useCustom: false, expect: { bgColor: '#121212', bgColorSecondary: null, gridColor: null, gridVisible: true } },
    // High contrast draws no grid: the carried layout shows no pattern rather than a grey one.
    { from: 'amoled', to: 'high-contrast', bg: '#000000', expect: { bgColor: '#000000', bgColorSecondary: '#404040', gridColor: null, gridVisible: false } },
    { from: 'high-contrast', to: 'dark', bg: '#000000', gridVisible: false, expect: { bgColor: '#121212', bgColorSecondary: '#4d4d4d', gridColor: '#2c2c2c', gridVisible: true } },
  ];
  for (const { from, to, bg, useCustom = true, gridVisible = true, expect } of cases) {
    const layout = await page.evaluate(([a, b, color, custom, grid]) => {
      applyTheme(a);
      state.pageLayout = { ...state.pageLayout, useCustom: custom, bgColor: color, bgColorSecondary: null, gridColor: null, gridVisible: grid };
      applyTheme(b);
      const { bgColor, bgColorSecondary, gridColor, gridVisible } = state.pageLayout;
      return { bgColor, bgColorSecondary, gridColor, gridVisible };
    }, [from, to, bg, useCustom, gridVisible]);
    assert.deepEqual(layout, expect, `${from} -> ${to} with ${bg}${useCustom ? '' : ' (theme colours)'}`);
  }
});

test('the UI scale zooms the chrome and open windows, never the board; the field and slider keep to 25..200', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  const zooms = () => page.evaluate(() => {
    const zoomOf = (el) => (el ? getComputedStyle(el).zoom : 'absent');
    return {
      scale: state.uiScale,
      header: zoomOf(document.getElementById('app-header')),
      dock: zoomOf(document.getElementById('floating-dock')),
      toolbar: zoomOf(document.getElementById('bottom-toolbar')),
      menu: zoomOf(document.getElementById('file-menu')),
      // Open windows glide to a new zoom; the target is their own zoom.
      settings: document.getElementById('modal-settings').style.zoom,
      board: zoomOf(document.getElementById('canvas-content')),
      viewport: zoomOf(document.getElementById('canvas-viewport')),
      stored: JSON.parse(localStorage.getItem('quorvane.settings.v1')).uiScale,
      field: document.getElementById('ui-scale-input').value,
    };
  });
  await page.evaluate(() => createNote(300, 200, 'Board note', 'regular'));
  const noteBefore = await page.evaluate(() => document.querySelector('.note').getBoundingClientRect().toJSON());
  await page.evaluate(() => window.openSettings());
  const cases = [['300', 2], ['x', 1], ['10', 0.25], ['150', 1.5], ['99.7', 0.99]];
  for (const [typed, scale] of cases) {
    await page.evaluate((value) => {
      const field = document.getElementById('ui-scale-input');
      field.value = value;
      field.dispatchEvent(new Event('change', { bubbles: true }));
    }, typed);
    const now = await zooms();
    const z = String(scale);
    assert.deepEqual(now, { scale, header: z, dock: z, toolbar: z, menu: z, settings: z, board: '1', viewport: '1', stored: scale,
      field: String(Math.round(scale * 100)) }, `typed ${typed}`);
  }
  const noteAfter = await page.evaluate(() => document.querySelector('.note').getBoundingClientRect().toJSON());
  assert.deepEqual(noteAfter, noteBefore, 'board items keep their place and size');

  // Dragging the slider moves the chrome only; the open window and the stored record wait for the release.
  await page.evaluate(() => {
    const slider = document.getElementById('ui-scale-slider');
    slider.value = '120';
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const dragging = await zooms();
  assert.equal(dragging.dock, '1.2');
  assert.equal(dragging.settings, '0.99', 'the open window waits for the release');
  assert.equal(dragging.stored, 0.99, 'nothing is stored while dragging');
  await page.evaluate(() => document.getElementById('ui-scale-slider').dispatchEvent(new Event('change', { bubbles: true })));
  const released = await zooms();
  assert.deepEqual([released.settings, released.stored, released.field], ['1.2', 1.2, '120']);
  for (let i = 0; i < 10; i++) await page.click('.spin-btn[data-step-input="ui-scale-input"][data-step="10"]');
  assert.equal((await zooms()).scale, 2, 'the plus button stops at 200 %');
});

test('a first start sizes the UI to the screen: min(width / 1920, height / 1080), within 0.5..1.5', async () => {
  const cases = [[{ width: 1280, height: 720 }, 0.67], [{ width: 3840, height: 2160 }, 1.5], [{ width: 800, height: 400 }, 0.5],
    [{ width: 1920, height: 1200 }, 1]];
  for (const [viewport, scale] of cases) {
    const page = await session.openBoard({ viewport });
    const result = await page.evaluate(() => ({ scale: state.uiScale, dock: getComputedStyle(document.getElementById('floating-dock')).zoom,
      stored: JSON.parse(localStorage.getItem('quorvane.settings.v1')).uiScale }));
    assert.deepEqual(result, { scale, dock: String(scale), stored: scale }, `${viewport.width} x ${viewport.height}`);
  }
});

test('a menu opened at UI scale 1.5 sits under its button on screen', async () => {
  const page = await session.openBoard({ storage: { [SETTINGS_KEY]: JSON.stringify({ uiScale: 1.5 }) } });
  await page.click('#btn-file-menu');
  await page.waitForFunction(() => document.getAnimations().every((animation) => animation.playState !== 'running'));
  const boxes = await page.evaluate(() => ({
    button: getChromeScreenRect(document.getElementById('btn-file-menu')),
    menu: getChromeScreenRect(document.getElementById('file-menu')),
  }));
  assert.ok(Math.abs(boxes.menu.left - boxes.button.left) < 1, `left ${boxes.menu.left} vs ${boxes.button.left}`);
  assert.ok(Math.abs(boxes.menu.top - (boxes.button.bottom + 4)) < 1.5, `top ${boxes.menu.top} vs ${boxes.button.bottom}`);
});

test('the glass switch and the interface font are restored before Settings is opened; an unknown font stack still applies', async () => {
  const stack = "'Fira Sans', serif";
  const page = await session.openBoard({ storage: { ...AT_SCALE_ONE, 'quorvane.glassmorphism': '0', 'quorvane.appFont': stack } });
  const result = await page.evaluate(() => ({
    glassOff: document.body.classList.contains('no-glassmorphism'),
    switchOn: document.getElementById('glassmorphism-toggle').checked,
    font: document.documentElement.style.getPropertyValue('--app-font'),
    body: document.body.style.fontFamily.replace(/"/g, "'"),
    select: document.getElementById('app-font-select').selectedIndex,
    blurred: [...document.querySelectorAll('body *')].filter((el) => el.id !== 'boot-loading-overlay'
      && getComputedStyle(el).backdropFilter !== 'none').map((el) => el.id || el.className),
    dock: getComputedStyle(document.getElementById('floating-dock')).backgroundColor,
  }));
  assert.deepEqual(result, { glassOff: true, switchOn: false, font: stack, body: stack, select: 0, blurred: [], dock: 'rgb(255, 255, 255)' });
});
