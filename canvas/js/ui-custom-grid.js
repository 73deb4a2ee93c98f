// The custom grid of the board background: up to ten stacked pattern layers plus optional major
// lines, the cleaning of its record, and the CSS background layers drawn from it.
(function () {
  'use strict';

  const MAX_LAYERS = 10;
  const CGD_SHAPES = Object.freeze([
    { id: 'line', label: 'Line' },
    { id: 'dash', label: 'Dash' },
    { id: 'dot', label: 'Dot' },
    { id: 'cross', label: 'Cross' },
    { id: 'x-mark', label: 'X' },
    { id: 'square', label: 'Square' },
    { id: 'circle', label: 'Circle' },
    { id: 'diamond', label: 'Diamond' },
    { id: 'zigzag', label: 'Zigzag' },
    { id: 'star', label: 'Star' },
  ]);
  const SHAPE_IDS = CGD_SHAPES.map((shape) => shape.id);
  // Shapes drawn as points rather than lines get no major lines.
  const POINT_SHAPES = ['dot', 'circle', 'star', 'diamond'];
  const HEX_COLOR = /^#[0-9a-f]{6}$/i;
  const STAR_POINTS = '12,2 15.09,8.26 22,9.27 17,14.14 18.18,21.02 12,17.77 5.82,21.02 7,14.14 2,9.27 8.91,8.26';

  const LAYER_RANGES = {
    angle: [0, 360, 0],
    spacing: [5, 300, 40],
    thickness: [0.3, 8, 1],
    opacity: [0, 100, 65],
  };
  const MAJOR_RANGES = {
    majorEvery: [0, 20, 0],
    majorThickness: [0.5, 8, 2],
    majorOpacity: [0, 100, 100],
  };
  const SCALE_RANGE = [25, 400];
  // These read `value || default`: a stored 0 means "not set".
  const ZERO_IS_MISSING = ['angle', 'spacing', 'thickness', 'majorEvery', 'majorThickness'];

  const line = (angle, extra = {}) => ({ shape: 'line', angle, spacing: 40, thickness: 1, opacity: 65, color: null,
    useGridColor: true, muted: false, ...extra });
  const major = (majorEvery, majorThickness, majorOpacity) => ({ majorEvery, majorThickness, majorOpacity, majorColor: null,
    majorUseGridColor: true });

  const DEFAULT_CUSTOM_GRID_CONFIG = Object.freeze({
    layers: [line(0), line(90)],
    ...major(0, 2, 100),
  });

  const CGD_PRESETS = Object.freeze([
    { name: 'Classic Grid', config: { layers: [0, 90].map((a) => line(a, { opacity: 50 })), ...major(5, 2, 80) } },
    { name: 'Dot Grid', config: { layers: [line(0, { shape: 'dot', spacing: 28, thickness: 1.5, opacity: 55 })], ...major(0, 2, 100) } },
    { name: 'Isometric', config: { layers: [30, 150, 90].map((a) => line(a, { spacing: 32, thickness: 0.8, opacity: 40 })), ...major(0, 2, 100) } },
    { name: 'Diamond', config: { layers: [45, 135].map((a) => line(a, { spacing: 30, thickness: 0.8, opacity: 45 })), ...major(0, 2, 100) } },
    { name: 'Blueprint', config: { layers: [0, 90].map((a) => line(a, { spacing: 24, thickness: 0.5, opacity: 35 })), ...major(4, 1.5, 70) } },
  ]);

  const copy = (value) => JSON.parse(JSON.stringify(value));

  function cleanNumber(source, key, [min, max, fallback]) {
    let value = source[key];
    if (value === undefined || (ZERO_IS_MISSING.includes(key) && (value === 0 || value === null || value === ''))) value = fallback;
    const number = typeof value === 'number' ? value : (typeof value === 'string' && value.trim() ? Number(value) : NaN);
    if (!Number.isFinite(number)) return min;
    return Math.min(max, Math.max(min, number));
  }

  const cleanColor = (value) => (typeof value === 'string' && HEX_COLOR.test(value.trim()) ? value.trim().toLowerCase() : null);

  function cleanLayer(source, keepScale) {
    const layer = source && typeof source === 'object' ? source : {};
    const result = {
      shape: SHAPE_IDS.includes(layer.shape) ? layer.shape : 'line',
      angle: cleanNumber(layer, 'angle', LAYER_RANGES.angle),
      spacing: cleanNumber(layer, 'spacing', LAYER_RANGES.spacing),
      thickness: cleanNumber(layer, 'thickness', LAYER_RANGES.thickness),
      opacity: cleanNumber(layer, 'opacity', LAYER_RANGES.opacity),
      color: cleanColor(layer.color),
      useGridColor: layer.useGridColor !== false,
      muted: layer.muted === true,
    };
    // The designer never writes a scale; a record from elsewhere keeps a checked one for drawing.
    if (keepScale && layer.scale !== undefined) result.scale = cleanNumber(layer, 'scale', [...SCALE_RANGE, 100]);
    return result;
  }

  // Only numbers within their ranges, known shapes and #rrggbb colours leave here.
  function getCleanCustomGridConfig(config, { keepScale = false } = {}) {
    if (!config || typeof config !== 'object' || Array.isArray(config)) return copy(DEFAULT_CUSTOM_GRID_CONFIG);
    const layers = Array.isArray(config.layers)
      ? config.layers.slice(0, MAX_LAYERS).map((entry) => cleanLayer(entry, keepScale))
      : copy(DEFAULT_CUSTOM_GRID_CONFIG.layers);
    return {
      layers,
      majorEvery: Math.round(cleanNumber(config, 'majorEvery', MAJOR_RANGES.majorEvery)),
      majorThickness: cleanNumber(config, 'majorThickness', MAJOR_RANGES.majorThickness),
      majorOpacity: cleanNumber(config, 'majorOpacity', MAJOR_RANGES.majorOpacity),
      majorColor: cleanColor(config.majorColor),
      majorUseGridColor: config.majorUseGridColor !== false,
    };
  }

  // ---- CSS layers ----

  const clamp = (value, min, max) => Math.min(max, Math.max(min, value));
  const px = (value) => `${Math.round(value * 1000) / 1000}px`;
  const turn = (angle) => ((angle % 360) + 360) % 360;

  function entry(image, size = 'auto', position = '0px 0px') {
    return { image, size, repeat: 'repeat', position };
  }

  function lineImage(angle, spacing, thickness, color) {
    return `repeating-linear-gradient(${angle}deg, transparent 0, transparent ${px(spacing - thickness)}, `
      + `${color} ${px(spacing - thickness)}, ${color} ${px(spacing)})`;
  }

  function starImage(size, color) {
    const svg = `<svg xmlns='http://www.w3.org/2000/svg' width='${size}' height='${size}' viewBox='0 0 24 24'>`
      + `<polygon points='${STAR_POINTS}' fill='${color.replace(/'/g, '%27')}'/></svg>`;
    return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
  }

  function shapeLayers(layer, L, t, k, C) {
    const theta = layer.angle;
    const cell = `${px(L)} ${px(L)}`;
    switch (layer.shape) {
      case 'dash': {
        const D = Math.max(2, 0.4 * L * k);
        return [entry(`repeating-linear-gradient(${theta}deg, ${C} 0 ${px(D)}, transparent ${px(D)} ${px(L)})`)];
      }
      case 'dot': {
        const r = t * k;
        return [entry(`radial-gradient(circle ${px(r)} at ${px(r)} ${px(r)}, ${C} ${px(r - 0.2)}, transparent ${px(r + 0.2)})`, cell)];
      }
      case 'cross':
        return [entry(lineImage(theta, L, t, C)), entry(lineImage(turn(theta + 90), L, t, C))];
      case 'x-mark':
        return [entry(lineImage(turn(theta + 45), L, t, C)), entry(lineImage(turn(theta + 135), L, t, C))];
      case 'square':
        return [entry(`linear-gradient(${C} ${px(t)}, transparent ${px(t)})`, cell),
          entry(`linear-gradient(90deg, ${C} ${px(t)}, transparent ${px(t)})`, cell)];
      case 'circle': {
        const R = Math.max(2, 3 * t * k);
        return [entry(`radial-gradient(circle ${px(R)} at ${px(L / 2)} ${px(L / 2)}, transparent ${px(R - t)}, ${C} ${px(R - t)}, `
          + `${C} ${px(R)}, transparent ${px(R + 0.3)})`, cell)];
      }
      case 'diamond': {
        const d = Math.max(2, 3 * t * k);
        const h = L / 2;
        const stops = `transparent ${px(h - d)}, ${C} ${px(h - d)}, ${C} ${px(h + d)}, transparent ${px(h + d)}`;
        return [entry(`linear-gradient(45deg, ${stops})`, cell), entry(`linear-gradient(-45deg, ${stops})`, cell)];
      }
      case 'zigzag': {
        const Z = Math.round(L / 2);
        return [entry(`linear-gradient(${turn(theta + 45)}deg, ${C} ${px(t)}, transparent ${px(t)})`, `${Z}px ${Z}px`),
          entry(`linear-gradient(${turn(theta + 135)}deg, ${C} ${px(t)}, transparent ${px(t)})`, `${Z}px ${Z}px`, `${Z}px 0px`)];
      }
      case 'star':
        return [entry(starImage(Math.max(4, Math.round(5 * t * k)), C), cell)];
      default:
        return [entry(lineImage(theta, L, t, C))];
    }
  }

  // spacing: the page's spacing; intensity: its pattern intensity (0-1); gridColor: its pattern colour.
  function buildCustomGridLayers(stored, { spacing, intensity, gridColor }) {
    const config = getCleanCustomGridConfig(stored || DEFAULT_CUSTOM_GRID_CONFIG, { keepScale: true });
    const colors = window.PageLayoutColors;
    const tint = (useGrid, own, alpha) => colors.withAlpha(useGrid ? gridColor : (own || gridColor), Math.min(1, intensity * alpha));
    const visible = config.layers.filter((layer) => !layer.muted);
    const spacingOf = (layer) => clamp(layer.spacing || spacing, 5, 300);
    const result = [];
    if (config.majorEvery >= 2) {
      const N = Math.round(clamp(config.majorEvery, 2, 20));
      const T = clamp(config.majorThickness || 2, 0.5, 8);
      const M = tint(config.majorUseGridColor, config.majorColor, config.majorOpacity / 100);
      for (const layer of visible) {
        if (POINT_SHAPES.includes(layer.shape)) continue;
        result.push(entry(lineImage(layer.angle, spacingOf(layer) * N, T, M)));
      }
    }
    for (const layer of visible) {
      const t = clamp(layer.thickness || 1, 0.3, 8);
      const k = clamp(layer.scale || 100, ...SCALE_RANGE) / 100;
      result.push(...shapeLayers(layer, spacingOf(layer), t, k, tint(layer.useGridColor, layer.color, layer.opacity / 100)));
    }
    return result;
  }

  Object.assign(window, {
    CGD_SHAPES,
    CGD_PRESETS,
    CUSTOM_GRID_MAX_LAYERS: MAX_LAYERS,
    DEFAULT_CUSTOM_GRID_CONFIG,
    getCleanCustomGridConfig,
    buildCustomGridLayers,
  });
})();
