// Touch tool options: one chip per setting of the active tool above the dock, and one shared
// popover editor. The bar keeps no settings of its own: it writes the board state and the
// desktop's option inputs and lets the desktop read them back, so the tools draw with what the
// chips show.
(function () {
  'use strict';

  const POLL_MS = 400;
  const EDGE_MARGIN_PX = 8;
  const POPOVER_GAP_PX = 10;
  const DEFAULT_COLOR = '#333333';
  const DEFAULT_STROKE_WIDTH = 2;
  const DEFAULT_ERASER_WIDTH = 30;
  const SWATCHES = ['#111111', '#ffffff', '#6366f1', '#3b82f6', '#22c55e', '#f59e0b', '#ef4444', '#ec4899'];
  const SHAPE_TOOLS = ['square', 'circle', 'triangle'];

  const SHAPE_CHIPS = ['color', 'size', 'dashed', 'filled', 'opacity'];
  const CHIPS_BY_TOOL = {
    move: ['zoom', 'reset'],
    pen: ['color', 'size', 'dashed', 'arrow', 'opacity'],
    line: ['color', 'size', 'dashed', 'arrow', 'vertex', 'opacity'],
    square: SHAPE_CHIPS,
    circle: SHAPE_CHIPS,
    triangle: SHAPE_CHIPS,
    eraser: ['eraser-size'],
    select: ['box-select', 'lasso-select'],
  };

  const LIMITS = {
    size: { min: 1, max: 50, suffix: 'px' },
    opacity: { min: 10, max: 100, suffix: '%' },
    'eraser-size': { min: 1, max: 50, suffix: 'px' },
    zoom: { min: 10, max: 500, suffix: '%' },
  };

  const bar = {
    el: null,
    tool: null,
    // The bar element the chips were built into (the scaffold may come after the first build).
    builtInto: null,
    chips: new Map(),
    refreshQueued: false,
  };
  const popover = {
    el: null,
    chipId: null,
    editor: null,
    // A press that only dismissed the popover: its remaining events are kept from the page.
    swallowing: false,
  };

  const board = () => window.state || {};

  const invoke = (name, ...args) => window.MobileDom.runOperation(name, ...args);

  function clamp(value, min, max) {
    return Math.min(max, Math.max(min, value));
  }

  function finiteOr(value, fallback) {
    const number = Number(value);
    return value === null || value === undefined || value === '' || !Number.isFinite(number) ? fallback : number;
  }

  // ---- values, as the chips show them --------------------------------------------------------

  function strokeColor() {
    const color = board().strokeColor || DEFAULT_COLOR;
    return invoke('noteColorToHex', color) || color;
  }

  function strokeWidth() {
    return clamp(Math.round(finiteOr(board().strokeWidth, DEFAULT_STROKE_WIDTH)), LIMITS.size.min, LIMITS.size.max);
  }

  function opacityPercent() {
    const percent = Math.round(finiteOr(board().strokeOpacity, 1) * 100);
    return clamp(percent, LIMITS.opacity.min, LIMITS.opacity.max);
  }

  function eraserWidth() {
    const width = Math.round(finiteOr(board().eraserWidth, DEFAULT_ERASER_WIDTH));
    return clamp(width, LIMITS['eraser-size'].min, LIMITS['eraser-size'].max);
  }

  function zoomPercent() {
    return Math.round(finiteOr(board().scale, 1) * 100);
  }

  function selectionMode() {
    return board().isLasso ? 'lasso' : 'box';
  }

  // ---- writing values ------------------------------------------------------------------------

  function writeField(id, value) {
    const field = document.getElementById(id);
    if (field) field.value = value;
  }

  function optionGroup(tool) {
    if (tool === 'line') return 'line';
    if (SHAPE_TOOLS.includes(tool)) return 'shape';
    return 'pen';
  }

  // The desktop reads its option inputs back into the board state; writing them first keeps it
  // from reverting the state to their older values.
  function handOver() {
    const tool = board().tool;
    const group = optionGroup(tool);
    const percent = String(opacityPercent());
    writeField(`${group}-color`, strokeColor());
    writeField(`${group}-width-num`, String(strokeWidth()));
    writeField(`${group}-opacity`, percent);
    writeField(`${group}-opacity-slider`, percent);
    if (tool === 'eraser') writeField('eraser-width-num', String(eraserWidth()));
    invoke('updatePenState');
    invoke('updateEraserState');
    invoke('saveLocalState');
    queueRefresh();
  }

  function setColor(color) {
    const hex = invoke('noteColorToHex', color) || '';
    if (!hex) return;
    board().strokeColor = hex;
    handOver();
  }

  function setSize(value) {
    board().strokeWidth = clamp(Math.round(finiteOr(value, DEFAULT_STROKE_WIDTH)), LIMITS.size.min, LIMITS.size.max);
    handOver();
  }

  function setOpacity(percent) {
    const kept = clamp(Math.round(finiteOr(percent, 100)), LIMITS.opacity.min, LIMITS.opacity.max);
    board().strokeOpacity = kept / 100;
    handOver();
  }

  function setEraserSize(value) {
    const limits = LIMITS['eraser-size'];
    board().eraserWidth = clamp(Math.round(finiteOr(value, DEFAULT_ERASER_WIDTH)), limits.min, limits.max);
    handOver();
  }

  function setZoom(percent) {
    const limits = LIMITS.zoom;
    invoke('applyCanvasZoom', clamp(Math.round(finiteOr(percent, 100)), limits.min, limits.max) / 100);
    queueRefresh();
  }

  function toggleStyle(type) {
    invoke('togglePenStyle', type);
    handOver();
  }

  function toggleVertexMode() {
    invoke('toggleLineVertexMode');
    handOver();
  }

  function chooseSelectionMode(mode) {
    if (typeof window.setSelectionMode === 'function') invoke('setSelectionMode', mode);
    else board().isLasso = mode === 'lasso';
    handOver();
  }

  function resetView() {
    invoke('resetCanvasView');
    invoke('centerCanvasView');
    queueRefresh();
  }

  // ---- chips -----------------------------------------------------------------------------------

  // Faces the icon registry has no key for.
  const FACE_PATHS = {
    dashes: '<path d="M3 12h4M10 12h4M17 12h4"/>',
    arrow: '<path d="M5 19L19 5"/><path d="M10 5h9v9"/>',
    filled: '<rect x="5" y="5" width="14" height="14" rx="2.5" fill="currentColor"/>',
    dot: '<circle cx="12" cy="12" r="4.5" fill="currentColor"/>',
    cross: '<path d="M4 9h16M4 15h16M9 4v16M15 4v16"/>',
  };

  function svgFace(name) {
    const dom = window.MobileDom;
    return dom && typeof dom.svgIcon === 'function' ? dom.svgIcon(FACE_PATHS[name]) : '';
  }

  function iconFace(key) {
    const icons = window.MobileIcons;
    return icons && typeof icons.html === 'function' ? icons.html(key, { size: 22 }) : '';
  }

  // Every chip: label, face markup (our own fixed markup), badge text, active mark and what a tap
  // does (an editor to open, or an action).
  const CHIPS = {
    color: { label: 'Color', face: null, editor: 'color' },
    size: { label: 'Size', face: () => svgFace('dot'), badge: () => String(strokeWidth()), editor: 'slider' },
    dashed: { label: 'Dashed', face: () => svgFace('dashes'), active: () => Boolean(board().isDashed), tap: () => toggleStyle('dashed') },
    arrow: { label: 'Arrow', face: () => svgFace('arrow'), active: () => Boolean(board().hasArrow), tap: () => toggleStyle('arrow') },
    filled: { label: 'Filled', face: () => svgFace('filled'), active: () => Boolean(board().isFilled), tap: () => toggleStyle('filled') },
    vertex: { label: 'Vertex Mode', face: () => iconFace('vertexMode'), active: () => Boolean(board().isVertexMode), tap: toggleVertexMode },
    opacity: { label: 'Opacity', face: () => svgFace('cross'), badge: () => `${opacityPercent()}%`, editor: 'slider' },
    'eraser-size': { label: 'Size', face: () => iconFace('toolEraser'), badge: () => String(eraserWidth()), editor: 'slider' },
    zoom: { label: 'Zoom', face: () => iconFace('resetZoom'), badge: () => `${zoomPercent()}%`, editor: 'slider' },
    reset: { label: 'Reset View', face: () => iconFace('rotateReset'), tap: resetView },
    'box-select': { label: 'Box Select', face: () => iconFace('boxSelect'), active: () => selectionMode() === 'box', tap: () => chooseSelectionMode('box') },
    'lasso-select': { label: 'Lasso Select', face: () => iconFace('lassoSelect'), active: () => selectionMode() === 'lasso', tap: () => chooseSelectionMode('lasso') },
  };

  function chipsFor(tool) {
    return Object.prototype.hasOwnProperty.call(CHIPS_BY_TOOL, tool) ? CHIPS_BY_TOOL[tool] : [];
  }

  function buildChip(id) {
    const def = CHIPS[id];
    const chip = document.createElement('button');
    chip.type = 'button';
    chip.className = 'm-opt-chip';
    chip.dataset.chipId = id;
    chip.setAttribute('aria-label', def.label);
    chip.title = def.label;
    const face = document.createElement('span');
    face.className = 'm-opt-chip-face';
    if (id === 'color') {
      const swatch = document.createElement('span');
      swatch.className = 'm-opt-chip-swatch';
      face.appendChild(swatch);
    } else {
      face.innerHTML = def.face();
    }
    chip.appendChild(face);
    if (def.badge) {
      const badge = document.createElement('span');
      badge.className = 'm-opt-chip-badge';
      chip.appendChild(badge);
    }
    if (def.editor) chip.setAttribute('aria-haspopup', 'dialog');
    chip.addEventListener('click', () => onChipTap(id));
    return chip;
  }

  function refreshChip(id, chip) {
    const def = CHIPS[id];
    if (id === 'color') chip.querySelector('.m-opt-chip-swatch').style.background = strokeColor();
    const badge = chip.querySelector('.m-opt-chip-badge');
    if (badge) {
      const text = def.badge();
      if (badge.textContent !== text) badge.textContent = text;
    }
    if (def.active) {
      const on = def.active();
      chip.classList.toggle('is-active', on);
      chip.setAttribute('aria-pressed', String(on));
    }
    chip.classList.toggle('is-popover-open', popover.chipId === id && isPopoverOpen());
  }

  function refreshChips() {
    for (const [id, chip] of bar.chips) refreshChip(id, chip);
  }

  // Badges, faces and marks follow a change on the next frame, as does an open editor.
  function queueRefresh() {
    if (bar.refreshQueued) return;
    bar.refreshQueued = true;
    requestAnimationFrame(() => {
      bar.refreshQueued = false;
      refreshChips();
      if (isPopoverOpen() && popover.editor) popover.editor.update();
    });
  }

  function barElement() {
    if (!bar.el || !bar.el.isConnected) bar.el = document.getElementById('m-tool-options');
    return bar.el;
  }

  function renderChip(tool) {
    const el = barElement();
    closePopover();
    bar.tool = tool;
    bar.builtInto = el;
    bar.chips.clear();
    if (!el) return;
    const ids = chipsFor(tool);
    el.replaceChildren(...ids.map((id) => {
      const chip = buildChip(id);
      bar.chips.set(id, chip);
      return chip;
    }));
    refreshChips();
    el.classList.toggle('is-visible', ids.length > 0);
    el.dataset.tool = String(tool || '');
  }

  function sync() {
    const tool = board().tool || 'move';
    if (tool !== bar.tool || barElement() !== bar.builtInto) renderChip(tool);
    else refreshChips();
  }

  function onChipTap(id) {
    const def = CHIPS[id];
    if (def.editor) {
      if (popover.chipId === id && isPopoverOpen()) closePopover();
      else openPopover(id);
      return;
    }
    closePopover();
    def.tap();
  }

  // ---- popover -------------------------------------------------------------------------------

  function popoverElement() {
    if (popover.el) return popover.el;
    const el = document.createElement('div');
    el.id = 'm-opt-popover';
    el.className = 'm-opt-popover';
    el.setAttribute('role', 'dialog');
    // The page's input routing leaves presses on overlays to them.
    el.setAttribute('data-ui-overlay', '');
    document.body.appendChild(el);
    popover.el = el;
    return el;
  }

  function isPopoverOpen() {
    return Boolean(popover.el && popover.el.classList.contains('is-open'));
  }

  function openPopover(id) {
    const chip = bar.chips.get(id);
    if (!chip) return;
    const el = popoverElement();
    const title = document.createElement('div');
    title.className = 'm-opt-pop-title';
    title.textContent = CHIPS[id].label;
    popover.editor = CHIPS[id].editor === 'color' ? colorEditor() : sliderEditor(id);
    el.replaceChildren(title, popover.editor.element);
    el.setAttribute('aria-label', CHIPS[id].label);
    popover.chipId = id;
    el.classList.add('is-open');
    placePopover(el, chip);
    refreshChips();
  }

  function closePopover() {
    if (!popover.el) return;
    const wasOpen = isPopoverOpen();
    popover.el.classList.remove('is-open', 'is-flipped');
    popover.chipId = null;
    popover.editor = null;
    if (wasOpen) refreshChips();
  }

  function placePopover(el, chip) {
    const width = el.offsetWidth;
    const height = el.offsetHeight;
    const anchor = chip.getBoundingClientRect();
    const centre = anchor.left + anchor.width / 2;
    const maxLeft = window.innerWidth - width - EDGE_MARGIN_PX;
    const left = Math.max(EDGE_MARGIN_PX, Math.min(centre - width / 2, maxLeft));
    let top = anchor.top - height - POPOVER_GAP_PX;
    const flipped = top < EDGE_MARGIN_PX;
    if (flipped) top = anchor.bottom + POPOVER_GAP_PX;
    el.classList.toggle('is-flipped', flipped);
    el.style.left = `${Math.round(left)}px`;
    el.style.top = `${Math.round(top)}px`;
    el.style.setProperty('--arrow-left', `${Math.round(centre - left)}px`);
  }

  // ---- editors -------------------------------------------------------------------------------

  function sliderEditor(id) {
    const { min, max, suffix } = LIMITS[id];
    const read = { size: strokeWidth, opacity: opacityPercent, 'eraser-size': eraserWidth, zoom: zoomPercent }[id];
    const write = { size: setSize, opacity: setOpacity, 'eraser-size': setEraserSize, zoom: setZoom }[id];
    const step = max > 100 ? 10 : 1;

    const element = document.createElement('div');
    element.className = 'm-opt-pop-editor';
    const big = document.createElement('div');
    big.className = 'm-opt-pop-big';
    const number = document.createElement('span');
    number.className = 'm-opt-pop-big-value';
    const unit = document.createElement('span');
    unit.className = 'm-opt-pop-big-suffix';
    unit.textContent = suffix;
    big.append(number, unit);

    const slider = document.createElement('input');
    slider.type = 'range';
    slider.className = 'm-opt-pop-slider';
    slider.min = String(min);
    slider.max = String(max);
    slider.step = '1';
    slider.setAttribute('aria-label', CHIPS[id].label);
    slider.addEventListener('input', () => {
      write(Number(slider.value));
      show(Number(slider.value));
    });

    const row = document.createElement('div');
    row.className = 'm-opt-pop-steps';
    const stepButton = (text, label, delta) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'm-opt-pop-step';
      button.textContent = text;
      button.setAttribute('aria-label', label);
      // The setter keeps the value within the limits.
      button.addEventListener('click', () => write(read() + delta));
      return button;
    };
    row.append(stepButton('\u2212', 'Decrease', -step), stepButton('+', 'Increase', step));
    element.append(big, slider, row);

    function show(value) {
      number.textContent = String(value);
      if (document.activeElement !== slider || Number(slider.value) !== value) slider.value = String(value);
      const filled = max > min ? Math.round(((value - min) / (max - min)) * 100) : 0;
      slider.style.setProperty('--value', String(clamp(filled, 0, 100)));
    }

    show(read());
    return { element, update: () => show(read()) };
  }

  function swatchGrid(onPick) {
    const grid = document.createElement('div');
    grid.className = 'm-opt-pop-swatch-grid';
    for (const color of SWATCHES) {
      const swatch = document.createElement('button');
      swatch.type = 'button';
      swatch.className = 'm-opt-pop-swatch';
      swatch.dataset.color = color;
      swatch.style.background = color;
      swatch.setAttribute('aria-label', color);
      swatch.title = color;
      swatch.addEventListener('click', () => onPick(color));
      grid.appendChild(swatch);
    }
    return grid;
  }

  function markSwatches(grid) {
    const current = strokeColor().toLowerCase();
    for (const swatch of grid.children) swatch.classList.toggle('is-selected', swatch.dataset.color.toLowerCase() === current);
  }

  function colorEditor() {
    const element = document.createElement('div');
    element.className = 'm-opt-pop-editor m-opt-pop-color';
    const grid = swatchGrid((color) => {
      setColor(color);
      closePopover();
    });
    const picker = window.ColorPicker;
    let trigger = null;
    let custom = null;
    if (picker && typeof picker.open === 'function') {
      // The desktop picker works on a colour input; this hidden one carries its choice here.
      const input = document.createElement('input');
      input.type = 'color';
      input.className = 'mobile-color';
      input.hidden = true;
      input.tabIndex = -1;
      input.value = strokeColor();
      trigger = document.createElement('button');
      trigger.type = 'button';
      trigger.className = 'm-opt-pop-color-trigger';
      trigger.setAttribute('aria-label', 'More colors');
      trigger.title = 'More colors';
      const fromPicker = () => {
        setColor(input.value);
        trigger.style.background = strokeColor();
        refreshChips();
      };
      input.addEventListener('input', fromPicker);
      input.addEventListener('change', fromPicker);
      trigger.addEventListener('click', (event) => {
        // The page closes its menus and the picker on any click that reaches the window.
        event.stopPropagation();
        input.value = strokeColor();
        closePopover();
        try {
          picker.open(trigger, input);
        } catch (error) {
          console.warn('[MobileOptionsBar] colour picker failed:', error);
        }
      });
      element.append(input, trigger, grid);
    } else {
      const row = document.createElement('label');
      row.className = 'm-opt-pop-custom';
      const text = document.createElement('span');
      text.textContent = 'Custom';
      custom = document.createElement('input');
      custom.type = 'color';
      custom.className = 'm-opt-pop-color-input mobile-color';
      custom.addEventListener('input', () => setColor(custom.value));
      row.append(text, custom);
      element.append(grid, row);
    }

    function update() {
      const color = strokeColor();
      if (trigger) trigger.style.background = color;
      if (custom && document.activeElement !== custom) custom.value = color;
      markSwatches(grid);
    }

    update();
    return { element, update };
  }

  // ---- dismissing ----------------------------------------------------------------------------

  function isOwnSurface(target) {
    return Boolean(target && ((popover.el && popover.el.contains(target)) || (bar.el && bar.el.contains(target))));
  }

  // A press outside the popover while it is open only closes it: none of its events reach the
  // board, so no stroke starts and nothing is selected where the user only meant to dismiss.
  function onPressStart(event) {
    popover.swallowing = false;
    if (!isPopoverOpen()) return;
    const target = event.target instanceof Element ? event.target : null;
    if (isOwnSurface(target)) return;
    closePopover();
    popover.swallowing = true;
    swallow(event);
  }

  function swallow(event) {
    if (!popover.swallowing) return;
    // A click from the keyboard belongs to no press.
    if (event.type === 'click' && event.detail === 0) return;
    event.stopImmediatePropagation();
    if (event.cancelable) event.preventDefault();
  }

  const PRESS_EVENTS = ['pointerup', 'pointercancel', 'touchstart', 'touchmove', 'touchend', 'touchcancel',
    'mousedown', 'mouseup', 'click', 'contextmenu'];

  function install() {
    window.addEventListener('pointerdown', onPressStart, { capture: true, passive: false });
    for (const type of PRESS_EVENTS) window.addEventListener(type, swallow, { capture: true, passive: false });
    window.addEventListener('pointermove', (event) => {
      if (event.buttons || event.pointerType === 'touch') swallow(event);
    }, { capture: true, passive: false });
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && isPopoverOpen()) closePopover();
    });
    window.addEventListener('resize', closePopover);
    window.addEventListener('quorvane-orientation-change', closePopover);
    sync();
    setInterval(sync, POLL_MS);
  }

  const api = { renderChip, sync, closePopover };
  window.MobileOptionsBar = api;
  window.MobileDrawingTray = api;

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install);
  else install();
})();
