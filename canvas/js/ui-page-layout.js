// The board background of the open project: its record and the older names it may carry, the CSS
// layers built from it, painting it on the board, and sharing it in a live cloud project.
(function () {
  'use strict';

  const PAGE_LAYOUT_DEFAULTS = window.PAGE_LAYOUT_DEFAULTS;
  const PAGE_LAYOUT_PRESET_DEFAULTS = Object.freeze({
    'classic-grid': { label: 'Classic Grid', gridSize: 40, patternOpacity: 85 },
    'engineering-grid': { label: 'Engineering', gridSize: 36, patternOpacity: 85 },
    'dot-grid': { label: 'Dot Grid', gridSize: 26, patternOpacity: 85 },
    'ruled-paper': { label: 'Ruled Paper', gridSize: 30, patternOpacity: 85 },
    'diagonal-hatch': { label: 'Diagonal Hatch', gridSize: 22, patternOpacity: 85 },
    'custom-grid': { label: 'Custom Grid', gridSize: 40, patternOpacity: 85 },
  });
  const LEGACY_PAGE_SCHEME_TO_STYLE = Object.freeze({
    blueprint: 'engineering-grid',
    graph: 'classic-grid',
    dotted: 'dot-grid',
    'dark-grid': 'engineering-grid',
    'orbit-grid': 'classic-grid',
    'radial-focus': 'classic-grid',
    theme: 'classic-grid',
    custom: 'classic-grid',
    'gradient-flow': 'custom-grid',
  });
  const DEFAULT_STYLE = 'classic-grid';
  const THEME_BG_FALLBACK = '#f4f4f5';
  const THEME_GRID_FALLBACK = '#e4e4e7';
  const SECONDARY_LIGHTEN = 0.25;
  const MARGIN_RED = '#c84848';
  const GRID_SIZE_RANGE = [10, 140];
  const OPACITY_RANGE = [0, 100];
  const SHARED_ITEM_ID = 'project-settings';
  const SHARED_ITEM_TYPE = 'projectSettings';
  const EDITING_ACCESS = ['owner', 'editor'];

  // The last background sent, per cloud project: an identical repeat is not sent again.
  let lastSent = null;

  // ---- colours ----

  function normalizeColor(value, fallback = THEME_BG_FALLBACK) {
    if (typeof value !== 'string' || !value.trim()) return fallback;
    return window.rgbToHex(value.trim(), '') || fallback;
  }

  function channels(color, fallback) {
    return window.parseColorToRgb(color) || fallback;
  }

  function mixColors(a, b, t) {
    const from = channels(a, { r: 244, g: 244, b: 245 });
    const to = channels(b, { r: 255, g: 255, b: 255 });
    const ratio = Math.min(1, Math.max(0, Number(t) || 0));
    const mix = (key) => Math.round(from[key] + (to[key] - from[key]) * ratio);
    return window.rgbToHex(`rgb(${mix('r')}, ${mix('g')}, ${mix('b')})`);
  }

  function colorWithAlpha(color, alpha) {
    const { r, g, b } = channels(color, { r: 228, g: 228, b: 231 });
    const a = Math.min(1, Math.max(0, Number(alpha) || 0));
    return `rgba(${r}, ${g}, ${b}, ${Math.round(a * 10000) / 10000})`;
  }

  const deriveSecondary = (base) => mixColors(base, '#ffffff', SECONDARY_LIGHTEN);

  function rootVariable(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  const themeBackground = () => normalizeColor(rootVariable('--bg-color'), THEME_BG_FALLBACK);
  const themeGrid = () => normalizeColor(rootVariable('--grid-color'), THEME_GRID_FALLBACK);

  function clampNumber(value, min, max) {
    const number = Number(value);
    if (value === null || value === '' || typeof value === 'boolean' || !Number.isFinite(number)) return min;
    return Math.min(max, Math.max(min, number));
  }

  // ---- the record ----

  function normalizeStyleName(name) {
    const text = typeof name === 'string' ? name.trim() : '';
    if (Object.hasOwn(PAGE_LAYOUT_PRESET_DEFAULTS, text)) return text;
    if (Object.hasOwn(LEGACY_PAGE_SCHEME_TO_STYLE, text)) return LEGACY_PAGE_SCHEME_TO_STYLE[text];
    return DEFAULT_STYLE;
  }

  const present = (value) => value !== undefined && value !== null;

  function normalizePageLayoutSettings(layout) {
    const source = layout && typeof layout === 'object' && !Array.isArray(layout) ? layout : {};
    const style = [source.patternStyle, source.style, source.scheme].find(present);
    const bgColor = present(source.bgColor) ? normalizeColor(source.bgColor, themeBackground()) : null;
    const result = {
      useCustom: source.useCustom === true,
      bgColor,
      bgColorSecondary: present(source.bgColorSecondary)
        ? normalizeColor(source.bgColorSecondary, deriveSecondary(bgColor || themeBackground())) : null,
      gridColor: present(source.gridColor) ? normalizeColor(source.gridColor, themeGrid()) : null,
      gridSize: Math.round(clampNumber(present(source.gridSize) ? source.gridSize : PAGE_LAYOUT_DEFAULTS.gridSize, ...GRID_SIZE_RANGE)),
      gridVisible: source.gridVisible !== false,
      patternStyle: normalizeStyleName(style ?? DEFAULT_STYLE),
      patternOpacity: Math.round(clampNumber([source.patternOpacity, source.gridOpacity, PAGE_LAYOUT_DEFAULTS.patternOpacity]
        .find(present), ...OPACITY_RANGE)),
      // A grid from a file or a peer reaches style text: only numbers and checked colours stay.
      customGridConfig: source.customGridConfig && typeof source.customGridConfig === 'object'
        ? window.getCleanCustomGridConfig(source.customGridConfig, { keepScale: true }) : null,
    };
    if (result.useCustom) {
      result.bgColor = result.bgColor || themeBackground();
      result.gridColor = result.gridColor || themeGrid();
      result.bgColorSecondary = result.bgColorSecondary || deriveSecondary(result.bgColor);
    }
    return result;
  }

  function getRenderablePageLayout(layout) {
    const normalized = normalizePageLayoutSettings(layout);
    const custom = normalized.useCustom;
    const bgColor = custom && normalized.bgColor ? normalized.bgColor : themeBackground();
    return {
      ...normalized,
      bgColor,
      gridColor: custom && normalized.gridColor ? normalized.gridColor : themeGrid(),
      bgColorSecondary: custom && normalized.bgColorSecondary ? normalized.bgColorSecondary : deriveSecondary(bgColor),
    };
  }

  // What the board shows: the renderable layout under the colour agreed in a live project.
  function getDisplayPageLayout(layout) {
    const renderable = getRenderablePageLayout(layout);
    if (!state.sharedBackgroundColor) return renderable;
    const bgColor = normalizeColor(state.sharedBackgroundColor, themeBackground());
    const ownSecondary = renderable.useCustom && normalizePageLayoutSettings(layout).bgColorSecondary;
    return { ...renderable, bgColor, bgColorSecondary: ownSecondary || deriveSecondary(bgColor) };
  }

  // ---- CSS ----

  function layer(image, size = 'auto', repeat = 'repeat', position = '0 0') {
    return { image, size, repeat, position };
  }

  function patternLayers(layout, s, o) {
    const grid = layout.gridColor;
    const medium = colorWithAlpha(grid, 0.65 * o);
    const soft = colorWithAlpha(grid, 0.34 * o);
    const strong = colorWithAlpha(grid, Math.min(1, 1.05 * o));
    const margin = colorWithAlpha(mixColors(grid, MARGIN_RED, 0.55), 0.52 * o);
    const cell = `${s}px ${s}px`;
    const S = Math.max(2, s - 1);
    switch (layout.patternStyle) {
      case 'engineering-grid':
        return [
          layer(`linear-gradient(${medium} 1.2px, transparent 1.2px)`, `${5 * s}px ${5 * s}px`),
          layer(`linear-gradient(90deg, ${medium} 1.2px, transparent 1.2px)`, `${5 * s}px ${5 * s}px`),
          layer(`linear-gradient(${soft} 1px, transparent 1px)`, cell),
          layer(`linear-gradient(90deg, ${soft} 1px, transparent 1px)`, cell),
        ];
      case 'dot-grid':
        return [layer(`radial-gradient(circle at 1.8px 1.8px, ${strong} 1.4px, transparent 1.6px)`, cell)];
      case 'ruled-paper':
        return [
          layer(`repeating-linear-gradient(0deg, transparent 0 ${S}px, ${medium} ${S}px ${s}px)`, '100% 100%'),
          layer(`linear-gradient(90deg, transparent 0, transparent 10.5%, ${margin} 10.5%, ${margin} calc(10.5% + 1.4px), `
            + 'transparent calc(10.5% + 1.4px), transparent 100%)', '100% 100%', 'no-repeat', 'left top'),
        ];
      case 'diagonal-hatch':
        return [
          layer(`repeating-linear-gradient(45deg, transparent 0 ${S}px, ${medium} ${S}px ${s}px)`),
          layer(`repeating-linear-gradient(-45deg, transparent 0 ${S}px, ${soft} ${S}px ${s}px)`),
        ];
      case 'custom-grid':
        return window.buildCustomGridLayers(layout.customGridConfig, { spacing: s, intensity: o, gridColor: grid });
      default:
        return [
          layer(`linear-gradient(${medium} 1px, transparent 1px)`, cell),
          layer(`linear-gradient(90deg, ${medium} 1px, transparent 1px)`, cell),
        ];
    }
  }

  function buildPageLayoutCssDefinition(layout) {
    const s = Math.round(clampNumber(layout.gridSize, ...GRID_SIZE_RANGE));
    const o = Math.min(1, Math.max(0, clampNumber(layout.patternOpacity, ...OPACITY_RANGE) / 100));
    const layers = layout.gridVisible === false ? [] : patternLayers(layout, s, o);
    const joined = (key, none) => (layers.length ? layers.map((entry) => entry[key]).join(', ') : none);
    return {
      backgroundColor: layout.bgColor,
      backgroundImage: joined('image', 'none'),
      backgroundSize: joined('size', 'auto'),
      backgroundRepeat: joined('repeat', 'repeat'),
      backgroundPosition: joined('position', '0 0'),
    };
  }

  function setBackground(element, css) {
    for (const [key, value] of Object.entries(css)) element.style[key] = value;
  }

  // ---- painting ----

  function applyPageLayoutToCanvas() {
    state.pageLayout = normalizePageLayoutSettings(state.pageLayout);
    const display = getDisplayPageLayout(state.pageLayout);
    const css = buildPageLayoutCssDefinition(display);
    const board = window.boardElement('content');
    if (board) {
      setBackground(board, css);
      board.style.setProperty('--page-bg', display.bgColor);
      board.style.setProperty('--page-grid-color', display.gridColor);
      board.style.setProperty('--page-grid-size', `${Math.round(clampNumber(display.gridSize, ...GRID_SIZE_RANGE))}px`);
      board.style.setProperty('--page-grid-opacity', String(display.patternOpacity / 100));
      board.dataset.pagePatternStyle = display.patternStyle;
    }
    window.updatePageLayoutPreview?.(state.pageLayout);
  }

  function resolveEffectiveBackgroundColor() {
    if (state.sharedBackgroundColor) return normalizeColor(state.sharedBackgroundColor, themeBackground());
    const layout = state.pageLayout;
    if (layout?.useCustom && layout.bgColor) return normalizeColor(layout.bgColor, themeBackground());
    const board = window.boardElement('content');
    const computed = board ? getComputedStyle(board).backgroundColor : '';
    return normalizeColor(computed, themeBackground());
  }

  // ---- sharing ----

  const collaborationActive = () => Boolean(window.Collaboration?.isActive?.());

  function sharedProjectId() {
    return window.CollabChannel?.getProjectId?.() || window.getCloudProject?.()?.id || null;
  }

  function canEditSharedBackground() {
    if (!collaborationActive()) return true;
    const access = window.getCloudAccessLevel?.();
    if (!access) return true;
    return EDITING_ACCESS.includes(access);
  }

  function syncSharedBackgroundIfNeeded() {
    if (!collaborationActive() || typeof window.CollabSync?.save !== 'function' || !canEditSharedBackground()) return false;
    const layout = normalizePageLayoutSettings(state.pageLayout);
    const backgroundColor = resolveEffectiveBackgroundColor();
    const payload = { backgroundColor, pageLayout: JSON.parse(JSON.stringify(layout)) };
    const text = JSON.stringify(payload);
    const project = sharedProjectId();
    if (lastSent && lastSent.project === project && lastSent.text === text) return false;
    lastSent = { project, text };
    state.sharedBackgroundColor = backgroundColor;
    window.CollabBroadcast?.create?.(SHARED_ITEM_ID, SHARED_ITEM_TYPE, payload);
    Promise.resolve(window.CollabSync.save(SHARED_ITEM_ID, SHARED_ITEM_TYPE, payload, 0))
      .catch((error) => console.warn('[PageLayout] Could not store the shared background:', error));
    return true;
  }

  // A peer's background replaces what this client last sent: sending that again must go out.
  function applySharedBackgroundColor(color) {
    if (typeof color !== 'string' || !color.trim()) return;
    lastSent = null;
    state.sharedBackgroundColor = normalizeColor(color, themeBackground());
    applyPageLayoutToCanvas();
  }

  function applySharedPageLayout(layout) {
    if (!layout || typeof layout !== 'object' || Array.isArray(layout)) return;
    lastSent = null;
    state.pageLayout = normalizePageLayoutSettings({ ...normalizePageLayoutSettings(state.pageLayout), ...layout });
    applyPageLayoutToCanvas();
  }

  function commitPageLayoutChange(layout, { sync = true } = {}) {
    state.pageLayout = normalizePageLayoutSettings(layout);
    if (collaborationActive() || state.sharedBackgroundColor) {
      state.sharedBackgroundColor = getRenderablePageLayout(state.pageLayout).bgColor;
    }
    applyPageLayoutToCanvas();
    if (sync) syncSharedBackgroundIfNeeded();
    return state.pageLayout;
  }

  window.PageLayoutColors = { normalize: normalizeColor, mix: mixColors, withAlpha: colorWithAlpha, deriveSecondary,
    themeBackground, themeGrid, clamp: clampNumber };

  Object.assign(window, {
    PAGE_LAYOUT_PRESET_DEFAULTS,
    LEGACY_PAGE_SCHEME_TO_STYLE,
    normalizePageStyleName: normalizeStyleName,
    normalizePageLayoutSettings,
    getRenderablePageLayout,
    getDisplayPageLayout,
    buildPageLayoutCssDefinition,
    applyPageLayoutToCanvas,
    resolveEffectiveBackgroundColor,
    canEditSharedBackground,
    syncSharedBackgroundIfNeeded,
    applySharedBackgroundColor,
    applySharedPageLayout,
    commitPageLayoutChange,
  });
})();
