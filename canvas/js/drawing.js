// Drawing tools: pen strokes, straight and vertex lines, rectangles, ellipses, triangles and the
// eraser. Every drawing is one path in #drawing-layer with its line state in state.lines.
(function () {
  'use strict';

  const DEFAULT_COLOR = '#333333';
  const DASH_PATTERN = '8, 8';
  const SHAPE_TOOLS = ['square', 'circle', 'triangle'];
  const ERASER_INTERVAL_MS = 16;
  const DEFAULT_ERASER_WIDTH = 30;
  const ERASER_TRAIL_STEP_PX = 1;

  // Option fields of the options bar, per tool group.
  const OPTION_FIELDS = {
    line: { color: 'line-color', width: 'line-width-num', dashed: 'btn-line-dashed', arrow: 'btn-line-arrow', opacity: 'line-opacity' },
    shape: { color: 'shape-color', width: 'shape-width-num', dashed: 'btn-shape-dashed', filled: 'btn-shape-filled', opacity: 'shape-opacity' },
    pen: { color: 'pen-color', width: 'pen-width-num', dashed: 'btn-dashed', arrow: 'btn-arrow', opacity: 'pen-opacity' },
  };

  // The stroke in progress: the tool it was started with, whether it is a vertex line, whether
  // the pointer moved, and the pen's incremental path data.
  const stroke = { tool: null, vertex: false, moved: false, builder: window.createStrokePathBuilder() };
  // While a pen stroke grows it is shown by a preview group beside its path: the finished pieces
  // and the live last piece. The path itself gets its whole data once, on release.
  const penPreview = { group: null, tail: null, dashOffset: 0 };
  let lastEraserCheck = -Infinity;
  // The client point of the eraser's last check in the current drag (null before its first).
  let eraserTrail = null;
  const boundPaths = new WeakSet();

  function optionGroup(tool) {
    if (tool === 'line') return 'line';
    if (SHAPE_TOOLS.includes(tool)) return 'shape';
    return 'pen';
  }

  function isActiveButton(id) {
    const button = document.getElementById(id);
    return Boolean(button && button.classList.contains('active'));
  }

  function updatePenState() {
    const group = optionGroup(state.tool);
    const fields = OPTION_FIELDS[group];
    const colorField = document.getElementById(fields.color);
    if (colorField) state.strokeColor = colorField.value;
    const widthField = document.getElementById(fields.width);
    if (widthField) {
      const width = parseInt(widthField.value, 10);
      if (!Number.isFinite(width) || width < 1) {
        if (Number.isFinite(width)) widthField.value = '1';
        state.strokeWidth = 1;
      } else {
        state.strokeWidth = width;
      }
    }
    state.isDashed = isActiveButton(fields.dashed);
    state.hasArrow = fields.arrow ? isActiveButton(fields.arrow) : false;
    state.isFilled = fields.filled ? isActiveButton(fields.filled) : false;
    state.isVertexMode = group === 'line' ? isActiveButton('opt-vertex-mode') : false;
    const opacityField = document.getElementById(fields.opacity);
    const percent = opacityField ? parseFloat(opacityField.value) : 100;
    state.strokeOpacity = Number.isFinite(percent) ? percent / 100 : 1;
    if (stroke.vertex && !(state.tool === 'line' && state.isVertexMode)) settleVertexLine();
    window.saveLocalState();
  }

  function togglePenStyle(type) {
    const group = optionGroup(state.tool);
    let id;
    if (group === 'line') id = `btn-line-${type}`;
    else if (group === 'shape') id = `btn-shape-${type}`;
    else id = `btn-${type}`;
    window.setOptionToggle(id, !isActiveButton(id));
    updatePenState();
  }

  function setVertexModeButtonState(active) {
    window.setOptionToggle('opt-vertex-mode', active);
  }

  function toggleLineVertexMode() {
    setVertexModeButtonState(!isActiveButton('opt-vertex-mode'));
    updatePenState();
  }

  // ---- Press handling of drawn paths (shared with undo, restore and paste through window) ----

  function attachDrawingPressHandler(path) {
    if (!path || boundPaths.has(path)) return;
    boundPaths.add(path);
    const onPress = (event) => {
      if (event.type === 'mousedown' && event.button !== 0) return;
      if (state.isPanning) return;
      if (state.tool !== 'select' && state.tool !== 'move') return;
      event.stopPropagation();
      if (!state.selectedIds.includes(path.id)) {
        window.selectNote(path.id, Boolean(event.shiftKey || event.ctrlKey));
      }
      if (state.tool === 'move') window.startDragItem(event, path.id);
    };
    path.addEventListener('mousedown', onPress);
    path.addEventListener('touchstart', onPress, { passive: true });
  }

  // ---- Stroke life cycle ----

  function newLineId() {
    let id;
    do {
      id = `line-${Date.now()}-${Math.floor(Math.random() * 1000)}`;
    } while (document.getElementById(id) || (state.lines && state.lines[id]));
    return id;
  }

  function currentStrokeWidth() {
    const path = state.currentPath;
    const width = path ? parseFloat(path.getAttribute('stroke-width')) : NaN;
    return Number.isFinite(width) ? width : state.strokeWidth;
  }

  function createPathElement(tool, x, y) {
    const path = window.createSvgElement('path');
    path.id = newLineId();
    path.setAttribute('class', 'drawn-line');
    const color = state.strokeColor || DEFAULT_COLOR;
    const opacity = Number(state.strokeOpacity);
    if (SHAPE_TOOLS.includes(tool) && state.isFilled) {
      path.setAttribute('fill', color);
      path.setAttribute('stroke', 'none');
      path.setAttribute('stroke-width', '0');
      if (opacity < 1) path.setAttribute('fill-opacity', String(opacity));
    } else {
      path.setAttribute('stroke', color);
      path.setAttribute('fill', 'none');
      path.setAttribute('stroke-width', String(state.strokeWidth));
      if (opacity < 1) path.setAttribute('stroke-opacity', String(opacity));
    }
    path.setAttribute('stroke-linecap', 'round');
    path.setAttribute('stroke-linejoin', 'round');
    if (state.isDashed) path.setAttribute('stroke-dasharray', DASH_PATTERN);
    path.setAttribute('d', `M ${x} ${y} L ${x} ${y}`);
    return path;
  }

  function startDrawing(x, y) {
    if (stroke.vertex && state.isDrawing) {
      if (state.tool === 'line' && state.isVertexMode) {
        state.drawPoints.push({ x, y });
        window.renderSmoothLine(state.currentPath, state.drawPoints,
          { pointsVersion: 2, arrow: state.hasArrow, strokeWidth: currentStrokeWidth() });
        return;
      }
      settleVertexLine();
    }
    const layer = window.boardElement('drawingLayer');
    if (!layer) return;
    const tool = state.tool;
    state.isDrawing = true;
    state.drawPoints = [{ x, y }];
    stroke.tool = tool;
    stroke.vertex = tool === 'line' && Boolean(state.isVertexMode);
    stroke.moved = false;
    stroke.builder.reset();

    const path = createPathElement(tool, x, y);
    state.lines[path.id] = { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, transform: '' };
    attachDrawingPressHandler(path);
    if (tool === 'pen') layer.appendChild(path);
    else layer.insertBefore(path, layer.firstChild);

    const activeLayer = window.LayerPanel.getActiveLayer();
    if (activeLayer && activeLayer.id) path.dataset.layer = activeLayer.id;
    const siblings = layer.getElementsByClassName('drawn-line');
    path.dataset.layerOrder = String(Array.prototype.indexOf.call(siblings, path));
    state.currentPath = path;
  }

  function rectangleData(s, x, y) {
    const w = x - s.x;
    const h = y - s.y;
    return `M ${s.x} ${s.y} h ${w} v ${h} h ${-w} Z`;
  }

  function ellipseData(s, x, y) {
    const rx = Math.abs(x - s.x) / 2;
    const ry = Math.abs(y - s.y) / 2;
    const cx = Math.min(s.x, x) + rx;
    const cy = Math.min(s.y, y) + ry;
    return `M ${cx - rx} ${cy} a ${rx} ${ry} 0 1 0 ${2 * rx} 0 a ${rx} ${ry} 0 1 0 ${-2 * rx} 0`;
  }

  function triangleData(s, x, y) {
    const left = Math.min(s.x, x);
    const top = Math.min(s.y, y);
    const width = Math.abs(x - s.x);
    const height = Math.abs(y - s.y);
    return `M ${left + width / 2} ${top} L ${left + width} ${top + height} L ${left} ${top + height} Z`;
  }

  // Shift keeps a shape's box square, so rectangles become squares and ellipses circles.
  function constrainToSquare(s, x, y) {
    const side = Math.max(Math.abs(x - s.x), Math.abs(y - s.y));
    return { x: s.x + (x >= s.x ? side : -side), y: s.y + (y >= s.y ? side : -side) };
  }

  function setPathData(path, d) {
    path.setAttribute('d', d);
    window.invalidateGeometryCache(path);
  }

  function previewPiece(path, d) {
    const piece = window.createSvgElement('path');
    for (const name of ['stroke', 'stroke-width', 'stroke-linecap', 'stroke-linejoin', 'stroke-dasharray', 'fill']) {
      const value = path.getAttribute(name);
      if (value !== null) piece.setAttribute(name, value);
    }
    piece.setAttribute('d', d);
    return piece;
  }

  function showPenStroke(path, points) {
    if (!penPreview.group) {
      const group = window.createSvgElement('g', { class: 'stroke-preview' });
      // One opacity for the whole group, so the pieces' round ends do not darken where they meet.
      const opacity = path.getAttribute('stroke-opacity');
      if (opacity !== null) group.setAttribute('opacity', opacity);
      penPreview.tail = previewPiece(path, '');
      group.appendChild(penPreview.tail);
      path.after(group);
      path.style.visibility = 'hidden';
      penPreview.group = group;
      penPreview.dashOffset = 0;
    }
    const { pieces, tail } = stroke.builder.update(points);
    const dashed = path.hasAttribute('stroke-dasharray');
    for (const d of pieces) {
      const piece = previewPiece(path, d);
      // Each piece carries on the dash pattern where the previous one stopped.
      if (dashed) piece.setAttribute('stroke-dashoffset', String(-penPreview.dashOffset));
      penPreview.group.insertBefore(piece, penPreview.tail);
      if (dashed) penPreview.dashOffset += piece.getTotalLength();
    }
    if (dashed) penPreview.tail.setAttribute('stroke-dashoffset', String(-penPreview.dashOffset));
    penPreview.tail.setAttribute('d', tail);
  }

  function clearPenPreview(path) {
    if (!penPreview.group) return;
    penPreview.group.remove();
    penPreview.group = null;
    penPreview.tail = null;
    penPreview.dashOffset = 0;
    if (path) path.style.removeProperty('visibility');
  }

  function updateDrawing(x, y, shiftHeld) {
    const path = state.currentPath;
    if (!state.isDrawing || !path) return;
    const s = state.drawPoints[0];
    stroke.moved = true;
    if (stroke.vertex) {
      window.renderSmoothLine(path, state.drawPoints.concat([{ x, y }]),
        { pointsVersion: 2, arrow: state.hasArrow, strokeWidth: currentStrokeWidth() });
      return;
    }
    const tool = stroke.tool;
    if (SHAPE_TOOLS.includes(tool)) {
      const end = shiftHeld ? constrainToSquare(s, x, y) : { x, y };
      if (tool === 'square') setPathData(path, rectangleData(s, end.x, end.y));
      else if (tool === 'circle') setPathData(path, ellipseData(s, end.x, end.y));
      else setPathData(path, triangleData(s, end.x, end.y));
      return;
    }
    if (tool === 'line' || shiftHeld) {
      state.drawPoints = [s, { x, y }];
      clearPenPreview(path);
      stroke.builder.reset();
      setPathData(path, `M ${s.x} ${s.y} L ${x} ${y}`);
      return;
    }
    state.drawPoints.push({ x, y });
    showPenStroke(path, state.drawPoints);
  }

  // Layer, undo step and collaborators for a finished drawing; then back to idle.
  function commitDrawing(path) {
    window.LayerPanel.assignToActiveLayer(path.id, { preservePathOrder: true });
    window.recordEdit(new window.CreateDrawingCommand(window.captureDrawingData(path)));
    endStroke();
  }

  function endStroke() {
    clearPenPreview(state.currentPath);
    state.isDrawing = false;
    state.drawPoints = [];
    state.currentPath = null;
    stroke.tool = null;
    stroke.vertex = false;
    stroke.moved = false;
    stroke.builder.reset();
  }

  function discardStroke() {
    const path = state.currentPath;
    if (path) {
      delete state.lines[path.id];
      path.remove();
    }
    endStroke();
  }

  function finishDrawing() {
    if (stroke.vertex) return;
    const path = state.currentPath;
    if (!path || !state.isDrawing) {
      endStroke();
      return;
    }
    // A filled shape that never grew has no stroke to show: nothing to keep.
    if (SHAPE_TOOLS.includes(stroke.tool) && state.isFilled && !stroke.moved) {
      discardStroke();
      return;
    }
    const points = state.drawPoints;
    if (penPreview.group) {
      setPathData(path, window.buildLinePathDFromPoints(points, { pointsVersion: 1 }));
      clearPenPreview(path);
    }
    if (points.length >= 2) {
      if (stroke.tool === 'line') {
        window.setLineEditablePoints(path, null);
        if (state.hasArrow) {
          path.dataset.arrow = 'true';
          window.renderSmoothLine(path, points, { pointsVersion: 1, arrow: true, strokeWidth: currentStrokeWidth() });
        } else {
          delete path.dataset.arrow;
        }
      } else if (state.hasArrow) {
        path.dataset.arrow = 'true';
        window.renderSmoothLine(path, points, { pointsVersion: 1, arrow: true, strokeWidth: currentStrokeWidth() });
      }
    }
    commitDrawing(path);
  }

  function finishVertexDrawing() {
    const path = state.currentPath;
    if (!path || !state.isDrawing) {
      endStroke();
      return;
    }
    if (state.hasArrow) path.dataset.arrow = 'true';
    else delete path.dataset.arrow;
    if (window.normalizeLinePoints(state.drawPoints)) window.setLineEditablePoints(path, state.drawPoints);
    commitDrawing(path);
  }

  // A vertex line left by a tool switch (or by turning vertex mode off) is finished with the
  // vertices placed so far; a lone first vertex is dropped.
  function settleVertexLine() {
    if (!stroke.vertex || !state.isDrawing) return;
    if (window.normalizeLinePoints(state.drawPoints)) finishVertexDrawing();
    else discardStroke();
  }

  // ---- Eraser ----

  function eraseDrawing(path) {
    const id = path.id;
    window.recordEdit(new window.DeleteDrawingCommand(window.captureDrawingData(path)));
    delete state.lines[id];
    window.BoardSelection.remove(id);
    window.Connections.removeForNote(id);
    path.remove();
  }

  function drawnLineAt(x, y) {
    const element = document.elementFromPoint(x, y);
    return element && element.classList && element.classList.contains('drawn-line') ? element : null;
  }

  // The eraser's circle at one point: the stroke under its centre alone, else every stroke
  // under the eight probes at half and full radius.
  function eraseAround(x, y, radius) {
    const underPointer = drawnLineAt(x, y);
    if (underPointer) {
      eraseDrawing(underPointer);
      return;
    }
    const found = new Set();
    for (const angle of [0, Math.PI / 2, Math.PI, (3 * Math.PI) / 2]) {
      for (const distance of [radius / 2, radius]) {
        const line = drawnLineAt(x + Math.cos(angle) * distance, y + Math.sin(angle) * distance);
        if (line) found.add(line);
      }
    }
    for (const line of found) eraseDrawing(line);
  }

  // A brisk swipe moves the pointer far between checks: the whole stretch from the last checked
  // point is erased, with the circle at most its radius apart and the centre line at every pixel
  // between (a thin stroke can pass between two circles' probes).
  function eraseAlong(from, to, radius) {
    if (!from) {
      eraseAround(to.x, to.y, radius);
      return;
    }
    const length = Math.hypot(to.x - from.x, to.y - from.y);
    const at = (fraction) => ({ x: from.x + (to.x - from.x) * fraction, y: from.y + (to.y - from.y) * fraction });
    const steps = Math.ceil(length / ERASER_TRAIL_STEP_PX);
    for (let i = 1; i < steps; i++) {
      const point = at(i / steps);
      const line = drawnLineAt(point.x, point.y);
      if (line) eraseDrawing(line);
    }
    const stops = Math.max(1, Math.ceil(length / radius));
    for (let i = 1; i <= stops; i++) {
      const point = at(i / stops);
      eraseAround(point.x, point.y, radius);
    }
  }

  function performEraserCheck(mx, my) {
    const now = performance.now();
    if (now - lastEraserCheck < ERASER_INTERVAL_MS) return;
    lastEraserCheck = now;
    const from = eraserTrail;
    eraserTrail = { x: mx, y: my };
    const overlay = window.boardElement('interactionLayer');
    const previousDisplay = overlay ? overlay.style.display : '';
    if (overlay) overlay.style.display = 'none';
    try {
      eraseAlong(from, eraserTrail, (Number(state.eraserWidth) || DEFAULT_ERASER_WIDTH) / 2);
    } finally {
      if (overlay) overlay.style.display = previousDisplay;
    }
  }

  // A press starts a new erasing drag: nothing between the last drag's end and this press, and
  // the press itself is always checked.
  function beginEraserStroke() {
    eraserTrail = null;
    lastEraserCheck = -Infinity;
  }

  // A tool switch while a vertex line is open must not leave it half built. The shell's setTool
  // loads after this module, so it is wrapped once every module has run.
  function wrapToolSwitch() {
    const original = window.setTool;
    if (typeof original !== 'function' || original.settlesVertexLine) return;
    const wrapped = function (toolName, ...rest) {
      if (stroke.vertex && toolName !== 'line') settleVertexLine();
      return original.call(this, toolName, ...rest);
    };
    wrapped.settlesVertexLine = true;
    window.setTool = wrapped;
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wrapToolSwitch);
  else wrapToolSwitch();

  Object.assign(window, {
    updatePenState,
    togglePenStyle,
    toggleLineVertexMode,
    setVertexModeButtonState,
    startDrawing,
    updateDrawing,
    finishDrawing,
    finishVertexDrawing,
    discardStroke,
    performEraserCheck,
    beginEraserStroke,
    attachDrawingPressHandler,
  });
})();
