// The tool switch, the options bar of each tool, numeric steppers and slider fills, and the zoom
// controls of the options bar and the bottom toolbar.
(function () {
  'use strict';

  const ZOOM_MIN_PERCENT = 10;
  const ZOOM_MAX_PERCENT = 500;
  const OPACITY_MIN_PERCENT = 10;
  const OPACITY_MAX_PERCENT = 100;
  const DRAWING_TOOLS = ['pen', 'line', 'square', 'circle', 'triangle'];
  const OPTION_GROUPS = {
    move: 'settings-move',
    pen: 'settings-annotate',
    line: 'settings-line',
    square: 'settings-shape',
    circle: 'settings-shape',
    triangle: 'settings-shape',
    select: 'settings-select',
    eraser: 'settings-eraser',
  };

  const byId = (id) => document.getElementById(id);
  const clamp = (value, min, max) => Math.min(max, Math.max(min, value));

  function guarded(what, run) {
    try {
      run();
    } catch (error) {
      console.error(`[Tools] ${what} failed:`, error);
    }
  }

  // ---- Tool switch ----

  function showOptionsGroup(tool) {
    const bar = byId('options-bar');
    const groupId = OPTION_GROUPS[tool];
    for (const group of document.querySelectorAll('#options-bar .opt-group')) {
      group.style.display = group.id === groupId ? 'flex' : 'none';
    }
    bar?.classList.toggle('collapsed', !groupId || !byId(groupId));
  }

  function resetBoardForTool() {
    const viewport = window.boardElement('viewport');
    if (viewport) viewport.style.cursor = 'default';
    for (const name of ['interactionLayer', 'eraserCursor', 'gizmo']) {
      const node = window.boardElement(name);
      if (node) node.style.display = 'none';
    }
    document.body.classList.remove('drawing-active');
    window.clearVertexHandles();
  }

  function configureBoardForTool(tool) {
    const viewport = window.boardElement('viewport');
    const layer = window.boardElement('interactionLayer');
    if (tool === 'move') {
      if (viewport) viewport.style.cursor = 'grab';
      if (state.selectedNoteId || state.selectedIds.length) window.updateGizmo();
    } else if (DRAWING_TOOLS.includes(tool)) {
      if (layer) {
        layer.style.display = 'block';
        layer.style.cursor = 'crosshair';
      }
      window.BoardSelection.clear();
      document.body.classList.add('drawing-active');
    } else if (tool === 'eraser') {
      if (layer) {
        layer.style.display = 'block';
        layer.style.cursor = 'none';
      }
      const cursor = window.boardElement('eraserCursor');
      if (cursor) cursor.style.display = 'block';
      document.body.classList.add('drawing-active');
    } else if (tool === 'select') {
      if (viewport) viewport.style.cursor = 'crosshair';
    } else if (tool === 'note') {
      if (viewport) viewport.style.cursor = 'crosshair';
      window.BoardSelection.clear();
    }
  }

  function setTool(toolName) {
    state.tool = toolName;
    guarded('Clearing the text selection', () => {
      window.getSelection()?.removeAllRanges();
      window.hideTextFormatToolbar?.();
    });
    guarded('Hover preview', () => {
      window.PathHoverPreview.clear();
      window.PathHoverPreview.setEnabled(toolName === 'select' || toolName === 'move');
    });
    for (const button of document.querySelectorAll('#floating-dock .dock-item')) button.classList.remove('active');
    byId(`tool-${toolName}`)?.classList.add('active');
    showOptionsGroup(toolName);
    guarded('Resetting the board', resetBoardForTool);
    guarded('Configuring the board', () => configureBoardForTool(toolName));
    guarded('Reading the tool options', () => {
      if (DRAWING_TOOLS.includes(toolName)) window.updatePenState();
      else if (toolName === 'select') window.updateSelectionMode();
      else if (toolName === 'eraser') window.updateEraserState();
    });
    window.reflowCanvasViewportLayout();
    window.saveLocalState();
  }

  // ---- Options ----

  // An option toggle's state is its class `active`; assistive technology reads aria-pressed,
  // so both always change together. Takes the button or its id.
  function setOptionToggle(button, active) {
    const element = typeof button === 'string' ? byId(button) : button;
    if (!element) return;
    element.classList.toggle('active', Boolean(active));
    element.setAttribute('aria-pressed', String(Boolean(active)));
  }

  function setSelectionMode(mode) {
    const lasso = mode === 'lasso';
    setOptionToggle('opt-lasso-select', lasso);
    setOptionToggle('opt-box-select', !lasso);
    state.isLasso = lasso;
  }

  function updateSelectionMode() {
    state.isLasso = !!byId('opt-lasso-select')?.classList.contains('active');
  }

  function updateEraserState() {
    const field = byId('eraser-width-num');
    let width = parseInt(field?.value, 10);
    if (!Number.isFinite(width) || width < 1) {
      width = 1;
      if (field) field.value = '1';
    }
    state.eraserWidth = width;
    const cursor = window.boardElement('eraserCursor');
    if (cursor) {
      cursor.style.width = `${width}px`;
      cursor.style.height = `${width}px`;
    }
    window.saveLocalState();
  }

  function syncOpacitySlider(sliderId, inputId) {
    const slider = byId(sliderId);
    const field = byId(inputId);
    if (!slider || !field) return;
    field.value = slider.value;
    window.updateSliderFill(slider);
    window.updatePenState();
  }

  function syncOpacityInput(inputId, sliderId) {
    const field = byId(inputId);
    const slider = byId(sliderId);
    let value = parseInt(field?.value, 10);
    if (!Number.isFinite(value)) value = 100;
    value = clamp(value, OPACITY_MIN_PERCENT, OPACITY_MAX_PERCENT);
    if (field) field.value = String(value);
    if (slider) {
      slider.value = String(value);
      window.updateSliderFill(slider);
    }
    window.updatePenState();
  }

  // ---- Numeric controls ----

  function stepInput(id, step, callback) {
    const field = byId(id);
    if (!field) return;
    let value = parseInt(field.value, 10);
    if (!Number.isFinite(value)) value = 0;
    value += step;
    const min = parseFloat(field.min);
    const max = parseFloat(field.max);
    if (Number.isFinite(min)) value = Math.max(min, value);
    if (Number.isFinite(max)) value = Math.min(max, value);
    field.value = String(value);
    if (typeof callback === 'function') callback(value);
    else field.dispatchEvent(new Event('input', { bubbles: true }));
  }

  function updateSliderFill(slider) {
    if (!slider) return;
    const min = Number.isFinite(parseFloat(slider.min)) ? parseFloat(slider.min) : 0;
    const max = Number.isFinite(parseFloat(slider.max)) ? parseFloat(slider.max) : 100;
    const value = parseFloat(slider.value);
    const percent = max > min && Number.isFinite(value) ? ((value - min) / (max - min)) * 100 : 0;
    slider.style.setProperty('--value', String(percent));
  }

  function initSliderFills() {
    for (const slider of document.querySelectorAll('input[type="range"]')) window.updateSliderFill(slider);
  }
  // One listener for every slider, also those other modules build later.
  document.addEventListener('input', (event) => {
    if (event.target instanceof HTMLInputElement && event.target.type === 'range') window.updateSliderFill(event.target);
  });

  // ---- Zoom controls ----

  function updateZoomFromSlider(val) {
    window.applyCanvasZoom(Number(val) / 100);
  }

  function updateZoomFromInput(val) {
    let percent = parseInt(val, 10);
    if (!Number.isFinite(percent)) percent = 100;
    percent = clamp(percent, ZOOM_MIN_PERCENT, ZOOM_MAX_PERCENT);
    const field = window.boardElement('zoomInput');
    const slider = window.boardElement('zoomSlider');
    if (field) field.value = String(percent);
    if (slider) {
      slider.value = String(percent);
      window.updateSliderFill(slider);
    }
    window.updateZoomFromSlider(percent);
  }

  function stepZoom(delta) {
    const percent = clamp(Math.round(state.scale * 100) + delta, ZOOM_MIN_PERCENT, ZOOM_MAX_PERCENT);
    window.updateZoomFromInput(percent);
  }

  function updateScaleDisplay() {
    const display = byId('scale-display');
    if (display) display.textContent = `${Math.round(state.scale * 100)}%`;
  }

  // ---- Wiring of the markup ----

  const STEP_CALLBACKS = {
    'zoom-input': (value) => window.updateZoomFromInput(value),
    'pen-opacity': () => window.syncOpacityInput('pen-opacity', 'pen-opacity-slider'),
    'line-opacity': () => window.syncOpacityInput('line-opacity', 'line-opacity-slider'),
    'shape-opacity': () => window.syncOpacityInput('shape-opacity', 'shape-opacity-slider'),
    'eraser-width-num': () => window.updateEraserState(),
  };
  const PEN_FIELDS = ['pen-color', 'line-color', 'shape-color', 'pen-width-num', 'line-width-num', 'shape-width-num'];

  function bindDock() {
    for (const button of document.querySelectorAll('#floating-dock .dock-item[data-tool]')) {
      button.addEventListener('click', () => window.setTool(button.dataset.tool));
    }
  }

  function bindOptionsBar() {
    for (const button of document.querySelectorAll('#options-bar .spin-btn[data-step-input]')) {
      const id = button.dataset.stepInput;
      const step = Number(button.dataset.step);
      button.addEventListener('click', () => window.stepInput(id, step, STEP_CALLBACKS[id] || (() => window.updatePenState())));
    }
    for (const id of PEN_FIELDS) {
      const field = byId(id);
      if (!field) continue;
      // Colours follow every change; typed sizes are read once the field is committed.
      if (field.type === 'color') field.addEventListener('input', () => window.updatePenState());
      field.addEventListener('change', () => window.updatePenState());
    }
    for (const slider of document.querySelectorAll('#options-bar input[type="range"][data-opacity-input]')) {
      slider.addEventListener('input', () => window.syncOpacitySlider(slider.id, slider.dataset.opacityInput));
    }
    for (const field of document.querySelectorAll('#options-bar input[data-opacity-slider]')) {
      field.addEventListener('change', () => window.syncOpacityInput(field.id, field.dataset.opacitySlider));
    }
    for (const toggle of document.querySelectorAll('#options-bar .opt-toggle[data-pen-style]')) {
      toggle.addEventListener('click', () => window.togglePenStyle(toggle.dataset.penStyle));
    }
    byId('opt-vertex-mode')?.addEventListener('click', () => window.toggleLineVertexMode());
    byId('opt-box-select')?.addEventListener('click', () => {
      window.setSelectionMode('box');
      window.saveLocalState();
    });
    byId('opt-lasso-select')?.addEventListener('click', () => {
      window.setSelectionMode('lasso');
      window.saveLocalState();
    });
    byId('eraser-width-num')?.addEventListener('change', () => window.updateEraserState());
    window.boardElement('zoomSlider')?.addEventListener('input', (event) => window.updateZoomFromSlider(event.target.value));
    window.boardElement('zoomInput')?.addEventListener('change', (event) => window.updateZoomFromInput(event.target.value));
    byId('btn-reset-view')?.addEventListener('click', () => window.resetCanvasView());
  }

  function bindBottomToolbar() {
    byId('btn-zoom-out')?.addEventListener('click', () => window.stepZoom(-10));
    byId('btn-zoom-in')?.addEventListener('click', () => window.stepZoom(10));
    byId('btn-undo')?.addEventListener('click', () => window.historyUndo());
    byId('btn-redo')?.addEventListener('click', () => window.historyRedo());
    byId('btn-help')?.addEventListener('click', () => window.openSupportHub?.());
  }

  bindDock();
  bindOptionsBar();
  bindBottomToolbar();
  showOptionsGroup(state.tool);
  document.addEventListener('DOMContentLoaded', () => window.initSliderFills());

  Object.assign(window, {
    setTool,
    setOptionToggle,
    setSelectionMode,
    updateSelectionMode,
    updateEraserState,
    syncOpacitySlider,
    syncOpacityInput,
    stepInput,
    updateSliderFill,
    initSliderFills,
    updateZoomFromSlider,
    updateZoomFromInput,
    stepZoom,
    updateScaleDisplay,
  });
})();
