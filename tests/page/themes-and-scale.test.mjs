// The nine themes (root variables, classes, names that are not themes, the board background that
// follows a theme), the UI scale that zooms the chrome but never the board, and its screen default.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, artifactPath } from '../support/page-harness.mjs';
import { toBoard } from '../support/board-pointer.mjs';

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

// Code and syntax colours and the scroll bar thumb, in the order of CODE_VARIABLES.
const CODE_VARIABLES = ['--code-bg', '--code-text', '--code-line-num', '--code-line-bg', '--kw-color', '--str-color',
  '--def-color', '--comment-color', '--sb-thumb'];
const CODE_COLOURS = {
  light: ['#fafafa', '#27272a', '#a1a1aa', '#f4f4f5', '#7c3aed', '#db2777', '#2563eb', '#059669', '#d4d4d8'],
  dark: ['#181818', '#d4d4d4', '#454545', '#1f1f1f', '#569cd6', '#ce9178', '#9cdcfe', '#6a9955', '#424242'],
  midnight: ['#1e293b', '#e2e8f0', '#475569', '#0f172a', '#7dd3fc', '#fca5a5', '#67e8f9', '#4ade80', '#334155'],
  amoled: ['#0a0a0a', '#e5e5e5', '#444444', '#000000', '#569cd6', '#ce9178', '#9cdcfe', '#6a9955', '#333333'],
  'high-contrast': ['#000000', '#ffffff', '#ffffff', '#000000', '#00ff00', '#ff00ff', '#00ffff', '#ffff00', '#ffffff'],
  sepia: ['#fdf6e3', '#433422', '#aa9988', '#f4ecd8', '#b58900', '#2aa198', '#268bd2', '#859900', '#d3cbb8'],
  neon: ['#10051d', '#f0f0f0', '#5c3b88', '#0b0014', '#ff00ff', '#00ffde', '#fcee0a', '#6a9955', '#b16bea'],
  blush: ['#F8D0E2', '#861388', '#C799A6', '#EEABC4', '#E15A97', '#2E7D32', '#1565C0', '#A67B90', '#C799A6'],
  mint: ['#EEFADE', '#1B512D', '#73A688', '#DEF4C6', '#1C7C54', '#A71D31', '#1565C0', '#6B8B6E', '#73E2A7'],
};
// The product logo's tint per theme.
const LOGO_FILTERS = {
  light: 'none',
  dark: 'brightness(0.8) saturate(0.85)',
  midnight: 'brightness(0.75) saturate(0.9) hue-rotate(15deg)',
  amoled: 'brightness(0.65) saturate(0.8) contrast(1.1)',
  'high-contrast': 'brightness(0.9) saturate(1.3) contrast(1.15)',
  sepia: 'sepia(0.35) hue-rotate(-10deg) saturate(0.8) brightness(0.95)',
  neon: 'hue-rotate(40deg) saturate(1.4) brightness(0.85)',
  blush: 'hue-rotate(-30deg) saturate(0.75) brightness(0.95)',
  mint: 'hue-rotate(80deg) saturate(0.7) brightness(0.95)',
};
const STATUS_VARIABLES = ['--color-success', '--color-danger', '--color-warning'];
const SHARED_STATUS = ['#22c55e', '#ef4444', '#f59e0b'];
const STATUS_COLOURS = { 'high-contrast': ['#00ff66', '#ff4444', '#ffcc00'] };
const BLACK_ON_ACCENT = ['amoled', 'high-contrast'];
const LABELS = { light: 'Light', dark: 'Dark', midnight: 'Midnight Blue', amoled: 'AMOLED (Pure Black)', 'high-contrast': 'High Contrast',
  sepia: 'Sepia', neon: 'Neon (Cyberpunk)', blush: 'Blush', mint: 'Mint' };

const rgbTriple = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ');
const asRows = (names, values) => Object.fromEntries(names.map((name, i) => [name, String(values[i]).toLowerCase().replace(/\s+/g, '')]));

test('each theme sets its class on html and body and its root colours; one screenshot per theme', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  // The picture shows the board and its chrome, and a note made in that theme (a note keeps the
  // colours it was made with, so each theme's note replaces the last).
  const at = await toBoard(page, 420, 260);
  const variables = [...VARIABLES, ...CODE_VARIABLES, ...STATUS_VARIABLES, '--accent-rgb', '--on-accent-color'];
  for (const [theme, className, values] of THEMES) {
    const result = await page.evaluate(([name, names]) => {
      const applied = applyTheme(name);
      const root = getComputedStyle(document.documentElement);
      return {
        applied,
        state: state.theme,
        html: [...document.documentElement.classList].filter((c) => c.endsWith('-mode')),
        body: [...document.body.classList].filter((c) => c.endsWith('-mode')),
        select: document.getElementById('theme-select').value,
        trigger: document.querySelector('.cd-wrapper:has(#theme-select) .cd-trigger-text')?.textContent,
        values: names.map((v) => root.getPropertyValue(v).trim()),
      };
    }, [theme, variables]);
    const expectedClasses = className ? [className] : [];
    assert.deepEqual(result.html, expectedClasses, `${theme}: html`);
    assert.deepEqual(result.body, expectedClasses, `${theme}: body`);
    assert.equal(result.state, theme);
    assert.equal(result.select, theme, `${theme}: the select shows it`);
    assert.equal(result.trigger, LABELS[theme], `${theme}: the themed dropdown shows its label`);
    const wanted = [...values, ...CODE_COLOURS[theme], ...(STATUS_COLOURS[theme] || SHARED_STATUS), rgbTriple(values[7].toLowerCase()),
      BLACK_ON_ACCENT.includes(theme) ? '#000000' : '#ffffff'];
    assert.deepEqual(asRows(variables, result.values), asRows(variables, wanted), `${theme}: root variables`);
    // Colours and the logo's tint glide to the new theme; they are read, and pictured, arrived.
    const logo = await page.evaluate(({ x, y }) => {
      if (window.__themeNote) {
        BoardSelection.setMany([window.__themeNote]);
        deleteTarget();
      }
      window.__themeNote = createNote(x, y, 'A note in this theme', 'regular');
      for (const animation of document.getAnimations()) if (animation instanceof CSSTransition) animation.finish();
      return [...document.querySelectorAll('.quorvane-logo-themed')].map((el) => getComputedStyle(el).filter);
    }, at);
    assert.ok(logo.length > 0, 'the page shows the logo');
    for (const filter of logo) assert.equal(filter, LOGO_FILTERS[theme], `${theme}: the logo's tint`);
    await page.screenshot({ path: artifactPath(`theme-${theme}.png`), animations: 'disabled' });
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
    // A layout of its own colours has them all: the missing ones are filled from the theme in force.
    { from: 'dark', to: 'sepia', bg: '#ff0000', expect: { bgColor: '#ff0000', bgColorSecondary: '#ff4040', gridColor: '#d6c9b1', gridVisible: true } },
    { from: 'dark', to: 'sepia', bg: '#121212', useCustom: false, expect: { bgColor: '#121212', bgColorSecondary: null, gridColor: null, gridVisible: true } },
    // High contrast draws no grid: the carried layout shows no pattern rather than a grey one.
    // (Its pattern colour is the stand-in for a theme without one; the pattern is hidden.)
    { from: 'amoled', to: 'high-contrast', bg: '#000000', expect: { bgColor: '#000000', bgColorSecondary: '#404040', gridColor: '#e4e4e7', gridVisible: false } },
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
  const stepUp = () => page.click('.spin-btn[data-step-input="ui-scale-input"][data-step="10"]');
  await page.evaluate(() => {
    const field = document.getElementById('ui-scale-input');
    field.value = '190';
    field.dispatchEvent(new Event('change', { bubbles: true }));
  });
  await stepUp();
  assert.equal((await zooms()).scale, 2, 'the plus button steps by 10 %');
  await stepUp();
  assert.equal((await zooms()).scale, 2, 'the plus button stops at 200 %');
});

test('a first start sizes the UI to the screen: min(width / 1920, height / 1080), within 0.5..1.5', async () => {
  const cases = [[{ width: 1280, height: 720 }, 0.67], [{ width: 3840, height: 2160 }, 1.5], [{ width: 800, height: 400 }, 0.5],
    [{ width: 1920, height: 1200 }, 1]];
  for (const [viewport, scale] of cases) {
    // The scale is set by the load sequence; nothing here waits for the boot overlay to leave.
    const page = await session.open({ viewport });
    await page.waitForFunction(() => document.readyState === 'complete' && Boolean(window.state?.elements?.viewport));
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
