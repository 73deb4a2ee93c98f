// The custom grid designer inside the Background dialog: presets, the layer list (select, mute,
// remove, add, reorder by dragging), the inspector of the selected layer and the major lines.
(function () {
  'use strict';

  const CONTAINER_ID = 'custom-grid-designer';
  const THUMB_SIZE = 44;
  const THUMB_FALLBACK_COLOR = '#888888';
  const DEFAULT_LAYER_COLOR = '#888888';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const NEW_LAYER = { shape: 'line', angle: 0, spacing: 40, thickness: 1, opacity: 65, color: null, useGridColor: true, muted: false };
  const LAYER_SLIDERS = [
    { key: 'angle', label: 'Angle', min: 0, max: 360, step: 1 },
    { key: 'spacing', label: 'Spacing', min: 5, max: 300, step: 1 },
    { key: 'thickness', label: 'Thickness', min: 0.3, max: 8, step: 0.1 },
    { key: 'opacity', label: 'Opacity', min: 0, max: 100, step: 1 },
  ];
  const MAJOR_SLIDERS = [
    { key: 'majorEvery', label: 'Every N', min: 0, max: 20, step: 1 },
    { key: 'majorThickness', label: 'Thickness', min: 0.5, max: 8, step: 0.1 },
    { key: 'majorOpacity', label: 'Opacity', min: 0, max: 100, step: 1 },
  ];
  const ICONS = {
    line: '<path d="M4 12h16"/>',
    dash: '<path d="M3 12h4M10 12h4M17 12h4"/>',
    dot: '<circle cx="12" cy="12" r="2.5"/>',
    cross: '<path d="M12 4v16M4 12h16"/>',
    'x-mark': '<path d="M6 6l12 12M18 6L6 18"/>',
    square: '<rect x="5" y="5" width="14" height="14"/>',
    circle: '<circle cx="12" cy="12" r="7"/>',
    diamond: '<path d="M12 4l8 8-8 8-8-8z"/>',
    zigzag: '<path d="M3 15l4.5-6 4.5 6 4.5-6 4.5 6"/>',
    star: '<polygon points="12,2 15.09,8.26 22,9.27 17,14.14 18.18,21.02 12,17.77 5.82,21.02 7,14.14 2,9.27 8.91,8.26"/>',
    eye: '<path d="M2 12s3.6-6 10-6 10 6 10 6-3.6 6-10 6S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
    eyeOff: '<path d="M2 12s3.6-6 10-6 10 6 10 6-3.6 6-10 6S2 12 2 12z"/><path d="M4 4l16 16"/>',
  };

  const designer = {
    config: null,
    selected: 0,
    dragIndex: null,
    majorOpen: false,
    built: false,
  };

  const byId = (id) => document.getElementById(id);
  const clean = (config) => window.getCleanCustomGridConfig(config);
  const shapeLabel = (id) => (window.CGD_SHAPES.find((shape) => shape.id === id) || window.CGD_SHAPES[0]).label;

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(className, text, title, onClick) {
    const node = el('button', className, text);
    node.type = 'button';
    if (title) node.title = title;
    node.addEventListener('click', (event) => {
      event.stopPropagation();
      onClick(event);
    });
    return node;
  }

  // Icon markup is our own constant; it is parsed as SVG, never as page markup.
  function icon(name) {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('class', 'vfi-icon');
    svg.setAttribute('aria-hidden', 'true');
    const parsed = new DOMParser().parseFromString(`<svg xmlns="${SVG_NS}">${ICONS[name]}</svg>`, 'image/svg+xml');
    for (const child of [...parsed.documentElement.childNodes]) svg.appendChild(document.importNode(child, true));
    return svg;
  }

  // ---- thumbnails ----

  function themeGridColor() {
    const value = getComputedStyle(document.documentElement).getPropertyValue('--grid-color').trim();
    return value || THUMB_FALLBACK_COLOR;
  }

  function strokeLines(ctx, extent, spacing, dash) {
    ctx.setLineDash(dash || []);
    ctx.beginPath();
    for (let y = -extent; y <= extent; y += spacing) {
      ctx.moveTo(-extent, y);
      ctx.lineTo(extent, y);
    }
    ctx.stroke();
    ctx.setLineDash([]);
  }

  function eachCell(extent, spacing, draw) {
    for (let y = -extent; y <= extent; y += spacing) {
      for (let x = -extent; x <= extent; x += spacing) draw(x, y);
    }
  }

  function starPath(ctx, x, y, radius) {
    ctx.beginPath();
    for (let i = 0; i < 10; i++) {
      const r = i % 2 === 0 ? radius : radius * 0.45;
      const a = -Math.PI / 2 + (i * Math.PI) / 5;
      ctx[i === 0 ? 'moveTo' : 'lineTo'](x + r * Math.cos(a), y + r * Math.sin(a));
    }
    ctx.closePath();
  }

  function drawLayer(ctx, layer, width, height) {
    if (!layer || layer.muted) return;
    const spacing = Math.min(40, Math.max(8, layer.spacing * (Math.min(width, height) / 80)));
    const thickness = Math.max(0.4, layer.thickness);
    const color = layer.useGridColor === false && layer.color ? layer.color : themeGridColor();
    const extent = Math.hypot(width, height);
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, 0, width, height);
    ctx.clip();
    ctx.globalAlpha = Math.min(1, Math.max(0, layer.opacity / 100));
    ctx.strokeStyle = color;
    ctx.fillStyle = color;
    ctx.lineWidth = thickness;
    ctx.translate(width / 2, height / 2);
    if (layer.shape !== 'dot') ctx.rotate((layer.angle * Math.PI) / 180);
    const mark = thickness * 3;
    switch (layer.shape) {
      case 'dash':
        strokeLines(ctx, extent, spacing, [spacing * 0.4, spacing * 0.6]);
        break;
      case 'dot':
        eachCell(extent, spacing, (x, y) => {
          ctx.beginPath();
          ctx.arc(x, y, thickness, 0, Math.PI * 2);
          ctx.fill();
        });
        break;
      case 'cross':
      case 'square':
        strokeLines(ctx, extent, spacing);
        ctx.rotate(Math.PI / 2);
        strokeLines(ctx, extent, spacing);
        break;
      case 'x-mark':
        ctx.rotate(Math.PI / 4);
        strokeLines(ctx, extent, spacing);
        ctx.rotate(Math.PI / 2);
        strokeLines(ctx, extent, spacing);
        break;
      case 'circle':
        eachCell(extent, spacing, (x, y) => {
          ctx.beginPath();
          ctx.arc(x, y, Math.max(2, mark), 0, Math.PI * 2);
          ctx.stroke();
        });
        break;
      case 'diamond':
        eachCell(extent, spacing, (x, y) => {
          const d = Math.max(2, mark);
          ctx.beginPath();
          ctx.moveTo(x, y - d);
          ctx.lineTo(x + d, y);
          ctx.lineTo(x, y + d);
          ctx.lineTo(x - d, y);
          ctx.closePath();
          ctx.stroke();
        });
        break;
      case 'zigzag':
        ctx.beginPath();
        for (let y = -extent; y <= extent; y += spacing) {
          for (let x = -extent, up = true; x <= extent; x += spacing / 2, up = !up) {
            ctx[x === -extent ? 'moveTo' : 'lineTo'](x, y + (up ? -spacing / 4 : spacing / 4));
          }
        }
        ctx.stroke();
        break;
      case 'star':
        eachCell(extent, spacing, (x, y) => {
          starPath(ctx, x, y, Math.max(2, mark));
          ctx.fill();
        });
        break;
      default:
        strokeLines(ctx, extent, spacing);
    }
    ctx.restore();
  }

  function thumbnail(layers, title) {
    const canvas = el('canvas', 'vfi-thumb');
    canvas.width = THUMB_SIZE;
    canvas.height = THUMB_SIZE;
    if (title) canvas.title = title;
    paintThumbnail(canvas, layers);
    return canvas;
  }

  function paintThumbnail(canvas, layers) {
    const width = canvas.width || THUMB_SIZE;
    const height = canvas.height || THUMB_SIZE;
    const ctx = canvas.getContext('2d');
    ctx.clearRect(0, 0, width, height);
    for (const layer of layers) drawLayer(ctx, layer, width, height);
  }

  // ---- applying ----

  function updateCustomGridConfig() {
    window.updatePageLayout();
  }

  function readCustomGridConfig() {
    return clean(designer.config || window.DEFAULT_CUSTOM_GRID_CONFIG);
  }

  const selectedLayer = () => designer.config.layers[designer.selected];

  function rebuildAndApply() {
    build();
    updateCustomGridConfig();
  }

  // ---- slider rows ----

  function sliderRow({ label, min, max, step }, value, onValue) {
    const row = el('div', 'vfi-slider-row');
    const decimals = step < 1 ? 1 : 0;
    const range = el('input', 'vfi-range');
    Object.assign(range, { type: 'range', min, max, step });
    const field = el('input', 'vfi-number');
    Object.assign(field, { type: 'number', min, max, step });
    const show = (number) => {
      range.value = String(number);
      field.value = number.toFixed(decimals);
      window.updateSliderFill(range);
    };
    const accept = (raw) => {
      const number = Number(raw);
      const rounded = Number((Number.isFinite(number) && raw !== '' ? Math.min(max, Math.max(min, number)) : min).toFixed(decimals));
      show(rounded);
      onValue(rounded);
    };
    range.addEventListener('input', () => accept(range.value));
    field.addEventListener('change', () => accept(field.value));
    row.append(el('label', 'vfi-slider-label', label), range,
      button('vfi-step', '\u2212', `Decrease ${label}`, () => accept(Number(range.value) - step)),
      field,
      button('vfi-step', '+', `Increase ${label}`, () => accept(Number(range.value) + step)));
    show(value);
    return row;
  }

  function colorRow(value, onColor) {
    const row = el('div', 'vfi-color-row');
    const input = el('input', 'vfi-color');
    input.type = 'color';
    input.value = value || DEFAULT_LAYER_COLOR;
    // The picker reports the final colour with a change; one choice is one undo step.
    input.addEventListener('change', () => onColor(window.PageLayoutColors.normalize(input.value, DEFAULT_LAYER_COLOR)));
    row.append(el('label', 'vfi-slider-label', 'Color'), input);
    return { row, input };
  }

  // ---- the panel ----

  function layerSummary(layer) {
    return `${Math.round(layer.angle)}\u00b0 \u00b7 ${Math.round(layer.spacing)}sp \u00b7 ${Math.round(layer.opacity)}%`;
  }

  function refreshRow(index) {
    const row = document.querySelector(`#vfi-layer-list .vfi-layer-row[data-index="${index}"]`);
    const layer = designer.config.layers[index];
    if (!row || !layer) return;
    row.querySelector('.vfi-layer-name').textContent = shapeLabel(layer.shape);
    row.querySelector('.vfi-layer-meta').textContent = layerSummary(layer);
    paintThumbnail(row.querySelector('.vfi-thumb'), [layer]);
  }

  function presetsRow() {
    const row = el('div', 'vfi-presets');
    row.append(el('span', 'vfi-section-label', 'Presets'));
    for (const preset of window.CGD_PRESETS) {
      const thumb = thumbnail(preset.config.layers, preset.name);
      thumb.classList.add('vfi-preset');
      thumb.addEventListener('click', () => {
        designer.config = clean(preset.config);
        designer.selected = 0;
        rebuildAndApply();
      });
      row.append(thumb);
    }
    return row;
  }

  function moveLayer(from, to) {
    const layers = designer.config.layers;
    const [moved] = layers.splice(from, 1);
    const target = to > from ? to - 1 : to;
    layers.splice(target, 0, moved);
    designer.selected = target;
    rebuildAndApply();
  }

  function dropBelow(row, event) {
    const rect = row.getBoundingClientRect();
    return event.clientY > rect.top + rect.height / 2;
  }

  function clearDropMarks() {
    for (const row of document.querySelectorAll('#vfi-layer-list .vfi-layer-row')) row.classList.remove('drag-over-top', 'drag-over-bottom');
  }

  function layerRow(layer, index, count) {
    const row = el('div', 'vfi-layer-row');
    row.dataset.index = String(index);
    row.draggable = true;
    row.classList.toggle('is-selected', index === designer.selected);
    row.classList.toggle('is-muted', layer.muted);
    const text = el('div', 'vfi-layer-text');
    text.append(el('span', 'vfi-layer-name', shapeLabel(layer.shape)), el('span', 'vfi-layer-meta', layerSummary(layer)));
    const mute = button('vfi-icon-btn vfi-mute', '', layer.muted ? 'Unmute layer' : 'Mute layer', () => {
      layer.muted = !layer.muted;
      rebuildAndApply();
    });
    mute.append(icon(layer.muted ? 'eyeOff' : 'eye'));
    const remove = button('vfi-icon-btn vfi-remove', '\u00d7', 'Remove layer', () => {
      if (designer.config.layers.length <= 1) return;
      designer.config.layers.splice(index, 1);
      designer.selected = Math.min(designer.selected, designer.config.layers.length - 1);
      rebuildAndApply();
    });
    remove.disabled = count <= 1;
    row.append(thumbnail([layer]), text, mute, remove);
    row.addEventListener('click', () => {
      if (designer.selected === index) return;
      designer.selected = index;
      build();
    });
    row.addEventListener('dragstart', (event) => {
      designer.dragIndex = index;
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', String(index));
    });
    row.addEventListener('dragover', (event) => {
      if (designer.dragIndex === null) return;
      event.preventDefault();
      const below = dropBelow(row, event);
      row.classList.toggle('drag-over-bottom', below);
      row.classList.toggle('drag-over-top', !below);
    });
    row.addEventListener('dragleave', () => row.classList.remove('drag-over-top', 'drag-over-bottom'));
    row.addEventListener('drop', (event) => {
      event.preventDefault();
      const from = designer.dragIndex;
      designer.dragIndex = null;
      clearDropMarks();
      if (from === null) return;
      const to = index + (dropBelow(row, event) ? 1 : 0);
      if (to === from || to === from + 1) {
        designer.selected = from;
        build();
        return;
      }
      moveLayer(from, to);
    });
    row.addEventListener('dragend', () => {
      designer.dragIndex = null;
      clearDropMarks();
    });
    return row;
  }

  function layerList() {
    const wrap = el('div', 'vfi-layers');
    const list = el('div', 'vfi-layer-list');
    list.id = 'vfi-layer-list';
    const { layers } = designer.config;
    layers.forEach((layer, index) => list.append(layerRow(layer, index, layers.length)));
    const add = button('btn btn-secondary vfi-add-layer', 'Add Layer', '', () => {
      if (designer.config.layers.length >= window.CUSTOM_GRID_MAX_LAYERS) return;
      designer.config.layers.push({ ...NEW_LAYER });
      designer.selected = designer.config.layers.length - 1;
      rebuildAndApply();
    });
    add.disabled = layers.length >= window.CUSTOM_GRID_MAX_LAYERS;
    wrap.append(list, add);
    return wrap;
  }

  function inspector() {
    const layer = selectedLayer();
    const index = designer.selected;
    const count = designer.config.layers.length;
    const box = el('div', 'vfi-inspector');
    const head = el('div', 'vfi-inspector-head');
    const previous = button('vfi-nav', '\u2039', 'Previous layer', () => {
      designer.selected = index - 1;
      build();
    });
    previous.disabled = index <= 0;
    const next = button('vfi-nav', '\u203a', 'Next layer', () => {
      designer.selected = index + 1;
      build();
    });
    next.disabled = index >= count - 1;
    head.append(icon(layer.shape), el('span', 'vfi-inspector-title', `Layer ${index + 1} - ${shapeLabel(layer.shape)}`), previous, next);
    const palette = el('div', 'vfi-shapes');
    for (const shape of window.CGD_SHAPES) {
      const choice = button('vfi-shape', '', shape.label, () => {
        layer.shape = shape.id;
        rebuildAndApply();
      });
      choice.dataset.shape = shape.id;
      choice.classList.toggle('is-active', shape.id === layer.shape);
      choice.append(icon(shape.id));
      palette.append(choice);
    }
    box.append(head, el('span', 'vfi-section-label', 'Shape'), palette);
    for (const slider of LAYER_SLIDERS) {
      box.append(sliderRow(slider, layer[slider.key], (value) => {
        layer[slider.key] = value;
        refreshRow(index);
        updateCustomGridConfig();
      }));
    }
    box.append(colorRow(layer.useGridColor ? null : layer.color, (color) => {
      layer.color = color;
      layer.useGridColor = false;
      refreshRow(index);
      updateCustomGridConfig();
    }).row);
    return box;
  }

  function majorSection() {
    const section = el('div', 'vfi-major');
    section.classList.toggle('is-open', designer.majorOpen);
    const header = button('vfi-major-header', '', '', () => {
      designer.majorOpen = !designer.majorOpen;
      section.classList.toggle('is-open', designer.majorOpen);
    });
    header.append(el('span', 'vfi-section-label', 'Major Grid Lines'), el('span', 'vfi-hint', '- thicker accent lines'));
    const body = el('div', 'vfi-major-body');
    const config = designer.config;
    for (const slider of MAJOR_SLIDERS) {
      body.append(sliderRow(slider, config[slider.key], (value) => {
        config[slider.key] = value;
        updateCustomGridConfig();
      }));
    }
    body.append(colorRow(config.majorUseGridColor ? null : config.majorColor, (color) => {
      config.majorColor = color;
      config.majorUseGridColor = false;
      updateCustomGridConfig();
    }).row);
    section.append(header, body);
    return section;
  }

  function build() {
    const container = byId(CONTAINER_ID);
    if (!container || !designer.config) return;
    designer.selected = Math.max(0, Math.min(designer.selected, designer.config.layers.length - 1));
    const parts = [presetsRow(), layerList(), inspector(), majorSection()];
    container.replaceChildren(...parts);
    for (const input of container.querySelectorAll('input[type="color"]')) window.ColorPicker?.attach?.(input);
    designer.built = true;
  }

  // The dialog refills the panel after every change it commits; the panel's own changes come
  // back equal to what it holds and leave it (and the control in hand) as it is.
  function renderCustomGridDesigner(config) {
    const next = clean(config);
    if (designer.built && designer.config && JSON.stringify(next) === JSON.stringify(designer.config)
      && byId(CONTAINER_ID)?.childElementCount) return;
    designer.config = next;
    build();
  }

  function showCustomGridDesigner(show) {
    const container = byId(CONTAINER_ID);
    if (container) container.hidden = !show;
  }

  Object.assign(window, {
    renderCustomGridDesigner,
    readCustomGridConfig,
    updateCustomGridConfig,
    showCustomGridDesigner,
  });
})();
