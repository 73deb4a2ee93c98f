// The look of the chrome: the nine colour themes (one class on <html> and <body>), the UI scale
// that zooms the chrome but never the board, the glass switch and the interface font.
(function () {
  'use strict';

  const THEMES = ['light', 'dark', 'midnight', 'amoled', 'high-contrast', 'sepia', 'neon', 'blush', 'mint'];
  const THEME_CLASSES = THEMES.filter((theme) => theme !== 'light').map((theme) => `${theme}-mode`);
  const DEFAULT_BG = '#f4f4f5';
  const DEFAULT_GRID = '#e4e4e7';
  const SECONDARY_LIGHTEN = 0.25;

  const SCALED_CHROME = ['#host-titlebar', '#app-header', '#options-bar', '#floating-dock', '#context-menu',
    '#text-format-toolbar', '#bottom-toolbar', '#perf-stats', '#layer-panel', '#nav-menu', '.dropdown-menu'];
  const SCALED_OVERLAYS = ['.modal-overlay', '.cloud-modal', '.onboarding-overlay', '.dialog-overlay', '.cp-popover',
    '.cloud-account-menu', '#font-family-picker-popover', '.cookie-banner', '.cd-panel'];
  const UNSCALED_MODAL_ID = 'modal-create';
  const OVERLAY_ZOOM_TRANSITION = 'zoom 0.2s ease-out';
  const OVERLAY_TRANSITION_MS = 250;
  const UI_SCALE_MIN_PERCENT = 25;
  const UI_SCALE_MAX_PERCENT = 200;
  const TITLEBAR_HEIGHT = 40;
  const TITLEBAR_HEIGHT_UNMERGED = 32;
  const HEADER_HEIGHT_FALLBACK = 48;
  const REFERENCE_SCREEN = { width: 1920, height: 1080 };

  const GLASS_KEY = 'quorvane.glassmorphism';
  const FONT_KEY = 'quorvane.appFont';
  const FONT_TARGETS = ['#app-header', '#options-bar', '#floating-dock', '.modal', '.cloud-modal-content',
    '#context-menu', '#bottom-toolbar', '.text-editor', '.chk-text', '.note-title', '.settings-sidebar',
    '.settings-sidebar-header h2', '.settings-nav-item', '.settings-pages-container', '.cloud-modal-title'];

  const byId = (id) => document.getElementById(id);
  const clamp = (value, min, max) => Math.min(max, Math.max(min, value));
  const roundTo2 = (value) => Math.round(value * 100) / 100;

  function rootVariable(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  // The theme's pattern colour, or null for a theme that draws no grid (its colour is transparent).
  function themeGridColor() {
    const value = rootVariable('--grid-color').toLowerCase();
    if (value === 'transparent' || /^rgba\(.*,\s*0\s*\)$/.test(value)) return null;
    return window.rgbToHex(value, DEFAULT_GRID);
  }

  // ---- Themes ----

  function setSelectValue(id, value) {
    const select = byId(id);
    if (!select) return;
    select.value = value;
    select.closest('.cd-wrapper')?._cdSync?.();
  }

  // A custom board background that matched the old theme follows the theme: the new background,
  // its lighter secondary colour and the new pattern colour (no pattern for a theme without grid).
  function carryPageLayout(previousBg, previousGrid) {
    const layout = state.pageLayout;
    if (!layout || !layout.useCustom || window.rgbToHex(layout.bgColor, '') !== previousBg) return;
    const background = window.rgbToHex(rootVariable('--bg-color'), DEFAULT_BG);
    const grid = themeGridColor();
    layout.bgColor = background;
    layout.bgColorSecondary = window.darkenColor(background, SECONDARY_LIGHTEN, background);
    if (grid) {
      layout.gridColor = grid;
      if (previousGrid === null) layout.gridVisible = true;
    } else {
      layout.gridVisible = false;
    }
    const dialog = byId('modal-page-layout');
    if (dialog && getComputedStyle(dialog).display !== 'none') {
      window.syncPageLayoutInputs?.(layout);
      window.updatePageLayoutPreview?.(layout);
    }
  }

  // Only the nine themes are accepted; any other name shows the default theme.
  function applyTheme(t) {
    const name = typeof t === 'string' ? t.trim() : '';
    const theme = THEMES.includes(name) ? name : 'light';
    const previousBg = window.rgbToHex(rootVariable('--bg-color'), DEFAULT_BG);
    const previousGrid = themeGridColor();
    state.theme = theme;
    for (const el of [document.documentElement, document.body]) {
      el.classList.remove(...THEME_CLASSES);
      if (theme !== 'light') el.classList.add(`${theme}-mode`);
    }
    setSelectValue('theme-select', theme);
    setSelectValue('mobile-theme-select', theme);
    carryPageLayout(previousBg, previousGrid);
    window.applyPageLayoutToCanvas?.();
    return theme;
  }

  // ---- UI scale ----

  // The same test as the legal links', plus a local file opened in the desktop program's engine.
  function runsInHost() {
    if (window.location.protocol === 'host:' || window.__HOST__ || document.body.classList.contains('host-app')) return true;
    return window.location.protocol === 'file:' && /\bHost\b/.test(navigator.userAgent);
  }

  function isOnBoard(el) {
    return Boolean(el.closest('#canvas-content'));
  }

  function zoomOverlays(scale) {
    for (const el of document.querySelectorAll(SCALED_OVERLAYS.join(', '))) {
      if (isOnBoard(el)) continue;
      if (el.id === UNSCALED_MODAL_ID) {
        el.style.zoom = '1';
        continue;
      }
      el.style.transition = OVERLAY_ZOOM_TRANSITION;
      el.style.zoom = String(scale);
      clearTimeout(el._uiScaleTransitionTimer);
      el._uiScaleTransitionTimer = setTimeout(() => {
        el.style.transition = '';
      }, OVERLAY_TRANSITION_MS);
    }
  }

  function placeHostChrome() {
    const merged = document.body.classList.contains('host-merged-topbar');
    const titlebar = merged ? TITLEBAR_HEIGHT : TITLEBAR_HEIGHT_UNMERGED;
    const headerVar = parseFloat(rootVariable('--header-height'));
    const header = merged ? 0 : (Number.isFinite(headerVar) ? headerVar : HEADER_HEIGHT_FALLBACK);
    const headerEl = byId('app-header');
    if (headerEl) {
      if (merged) {
        headerEl.style.display = 'none';
      } else {
        headerEl.style.display = '';
        headerEl.style.top = `${titlebar}px`;
      }
    }
    const options = byId('options-bar');
    if (options) options.style.top = `${titlebar + header}px`;
  }

  function writeScaleControls(scale) {
    const percent = Math.round(scale * 100);
    for (const id of ['ui-scale-slider', 'ui-scale-input']) {
      const el = byId(id);
      if (!el) continue;
      el.value = percent;
      if (el.type === 'range') window.updateSliderFill(el);
    }
  }

  function applyUIScale(scale, skipModals = false, { fromSlider = false } = {}) {
    const previous = state.uiScale || 1;
    const changed = scale !== previous;
    const placement = changed ? window.captureDockPlacement() : null;
    state.uiScale = scale;
    for (const el of document.querySelectorAll(SCALED_CHROME.join(', '))) el.style.zoom = String(scale);
    const host = runsInHost();
    if (host) {
      const merged = document.body.classList.contains('host-merged-topbar');
      const offset = (merged ? TITLEBAR_HEIGHT : TITLEBAR_HEIGHT_UNMERGED) * scale;
      document.documentElement.style.setProperty('--titlebar-offset', `${offset}px`);
    }
    if (placement) window.applyDockPlacement(placement, { persist: false });
    if (!skipModals) zoomOverlays(scale);
    if (document.body.classList.contains('host-app')) placeHostChrome();
    window.reflowCanvasViewportLayout();
    window.updatePerfStatsPosition?.();
    if (!fromSlider) writeScaleControls(scale);
    if (!skipModals) window.saveLocalState();
  }

  function percentFrom(value) {
    const number = parseInt(value, 10);
    return clamp(Number.isFinite(number) ? number : 100, UI_SCALE_MIN_PERCENT, UI_SCALE_MAX_PERCENT);
  }

  // While the slider is dragged only the chrome follows: open windows and the stored record wait
  // for the release.
  function updateUIScaleFromSlider(val) {
    applyUIScale(percentFrom(val) / 100, true, { fromSlider: true });
  }

  function finalizeUIScaleFromSlider(val) {
    applyUIScale(percentFrom(val) / 100);
  }

  function updateUIScaleFromInput(val) {
    applyUIScale(percentFrom(val) / 100);
  }

  function calculateResolutionUIScale() {
    const fit = Math.min(window.innerWidth / REFERENCE_SCREEN.width, window.innerHeight / REFERENCE_SCREEN.height);
    return roundTo2(clamp(fit, 0.5, 1.5));
  }

  function calculateResolutionCanvasZoom() {
    return roundTo2(clamp(window.innerHeight / REFERENCE_SCREEN.height, 0.4, 3.0));
  }

  // ---- Glass effect ----

  function storeText(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch (error) { /* the choice still applies to this session */ }
  }

  function readText(key) {
    try {
      return localStorage.getItem(key);
    } catch (error) {
      return null;
    }
  }

  function toggleGlassmorphism(enabled) {
    document.body.classList.toggle('no-glassmorphism', !enabled);
    storeText(GLASS_KEY, enabled ? '1' : '0');
  }

  // ---- Interface font ----

  function selectFontOption(fontFamily) {
    const select = byId('app-font-select');
    if (!select) return;
    const option = [...select.options].find((entry) => entry.value === fontFamily);
    if (!option) return;
    select.value = option.value;
    select.closest('.cd-wrapper')?._cdSync?.();
  }

  function setRootFont(fontFamily) {
    document.documentElement.style.setProperty('--app-font', fontFamily);
    document.body.style.fontFamily = fontFamily;
  }

  function setAppFont(fontFamily) {
    if (typeof fontFamily !== 'string' || !fontFamily.trim()) return;
    setRootFont(fontFamily);
    for (const el of document.querySelectorAll(FONT_TARGETS.join(', '))) el.style.fontFamily = fontFamily;
    storeText(FONT_KEY, fontFamily);
    selectFontOption(fontFamily);
  }

  // ---- Restored while the page loads ----

  if (readText(GLASS_KEY) === '0') {
    document.body.classList.add('no-glassmorphism');
    const toggle = byId('glassmorphism-toggle');
    if (toggle) toggle.checked = false;
  }
  const storedFont = readText(FONT_KEY);
  if (storedFont && storedFont.trim()) {
    setRootFont(storedFont);
    document.addEventListener('DOMContentLoaded', () => selectFontOption(storedFont), { once: true });
  }

  Object.assign(window, {
    applyTheme,
    applyUIScale,
    updateUIScaleFromSlider,
    finalizeUIScaleFromSlider,
    updateUIScaleFromInput,
    calculateResolutionUIScale,
    calculateResolutionCanvasZoom,
    toggleGlassmorphism,
    setAppFont,
  });
})();
