// Selection by box and lasso, the layer filter that decides what may be selected, and the hover
// outline that shows which drawing a press would pick.
(function () {
  'use strict';

  const VISIBLE_MARGIN = 100;
  // A box no larger than this either way (screen pixels) is a click that picks one item.
  const CLICK_TOLERANCE_PX = 3;
  const HOVER_STROKE_EXTRA = 2;

  let lassoPathData = '';

  function currentScale() {
    const scale = Number(state.scale);
    return Number.isFinite(scale) && scale > 0 ? scale : 1;
  }

  // The layer rule, read once for a whole selection: nothing on a hidden layer, and while one
  // layer is active, nothing off it.
  function selectableLayerTest() {
    const panel = window.LayerPanel;
    const hidden = new Set();
    for (const layer of panel.getLayers()) {
      if (layer.visible === false) hidden.add(layer.id);
    }
    const active = panel.isAllLayerActive() ? null : panel.getActiveLayer();
    return (el) => {
      const layerId = el.getAttribute('data-layer');
      if (hidden.has(layerId)) return false;
      return !active || layerId === active.id;
    };
  }

  function isItemOnSelectableLayer(el) {
    return selectableLayerTest()(el);
  }

  function pointInPolygon(point, polygon) {
    return window.pointInPolygonCheck(point.x, point.y, polygon);
  }

  function toViewportScroll(pointer, viewport) {
    const rect = viewport.getBoundingClientRect();
    return { x: pointer.x - rect.left + viewport.scrollLeft, y: pointer.y - rect.top + viewport.scrollTop };
  }

  const toBoard = (pointer) => window.clientToBoard(pointer.x, pointer.y);

  function formatPoint(p) {
    return `${p.x} ${p.y}`;
  }

  function lassoOutline() {
    const content = window.boardElement('content');
    let svg = document.getElementById('lasso-svg');
    if (!svg) {
      svg = window.createSvgElement('svg', { id: 'lasso-svg' });
      content.appendChild(svg);
    }
    const path = window.createSvgElement('path', {
      fill: 'rgba(0, 120, 215, 0.1)', stroke: 'rgba(0, 120, 215, 0.8)', 'stroke-width': 2, 'stroke-dasharray': '5,5',
      'vector-effect': 'non-scaling-stroke', 'fill-rule': 'evenodd',
    });
    svg.appendChild(path);
    return path;
  }

  function startSelectionBox(e) {
    const viewport = window.boardElement('viewport');
    const content = window.boardElement('content');
    if (!viewport || !content) return;
    state.isSelecting = true;
    window.BoardSelection.clear();
    const pointer = window.getPointerPos(e);
    state.selectionStart = toViewportScroll(pointer, viewport);
    if (state.isLasso) {
      const board = toBoard(pointer);
      state.lassoCanvasPoints = [board];
      state.lassoPoints = [{ x: state.selectionStart.x, y: state.selectionStart.y }];
      state.lassoScreenPoints = [{ x: pointer.x, y: pointer.y }];
      lassoPathData = `M ${formatPoint(board)}`;
      state.lassoPath = lassoOutline();
      state.lassoPath.setAttribute('d', `${lassoPathData} Z`);
      return;
    }
    const box = window.boardElement('selectionBox');
    if (!box) return;
    box.style.display = 'block';
    box.style.left = `${state.selectionStart.x}px`;
    box.style.top = `${state.selectionStart.y}px`;
    box.style.width = '0px';
    box.style.height = '0px';
  }

  function updateSelectionBox(e) {
    const viewport = window.boardElement('viewport');
    if (!state.isSelecting || !viewport) return;
    const pointer = window.getPointerPos(e);
    const here = toViewportScroll(pointer, viewport);
    if (state.isLasso) {
      const board = toBoard(pointer);
      state.lassoCanvasPoints.push(board);
      state.lassoPoints.push(here);
      state.lassoScreenPoints.push({ x: pointer.x, y: pointer.y });
      lassoPathData += ` L ${formatPoint(board)}`;
      state.lassoPath?.setAttribute('d', `${lassoPathData} Z`);
      return;
    }
    const box = window.boardElement('selectionBox');
    if (!box) return;
    const start = state.selectionStart;
    box.style.left = `${Math.min(here.x, start.x)}px`;
    box.style.top = `${Math.min(here.y, start.y)}px`;
    box.style.width = `${Math.abs(here.x - start.x)}px`;
    box.style.height = `${Math.abs(here.y - start.y)}px`;
  }

  // A note's box from its placement; its size is measured only when the placement alone cannot
  // settle a test, so a selection on a large board lays out once and reads few sizes.
  function noteBox(note) {
    let width = -1;
    let height = -1;
    return {
      left: parseFloat(note.style.left) || 0,
      top: parseFloat(note.style.top) || 0,
      get width() {
        if (width < 0) width = note.offsetWidth;
        return width;
      },
      get height() {
        if (height < 0) height = note.offsetHeight;
        return height;
      },
    };
  }

  function widenedVisibleArea() {
    const area = window.getVisibleViewport();
    return {
      x: area.x - VISIBLE_MARGIN,
      y: area.y - VISIBLE_MARGIN,
      width: area.width + 2 * VISIBLE_MARGIN,
      height: area.height + 2 * VISIBLE_MARGIN,
    };
  }

  // A box starting at or past a side cannot end before it: its size is read only otherwise.
  function outside(box, area) {
    return box.left > area.x + area.width || box.top > area.y + area.height
      || (box.left < area.x && box.left + box.width < area.x)
      || (box.top < area.y && box.top + box.height < area.y);
  }

  function overlaps(box, sel) {
    return box.left < sel.x + sel.w && box.top < sel.y + sel.h
      && (box.left > sel.x || box.left + box.width > sel.x)
      && (box.top > sel.y || box.top + box.height > sel.y);
  }

  // Notes worth testing: near the view and on a selectable layer, each with its box.
  function candidateNotes(selectable) {
    const area = widenedVisibleArea();
    const found = [];
    for (const note of document.getElementsByClassName('note')) {
      if (!note.id) continue;
      const box = noteBox(note);
      if (outside(box, area) || !selectable(note)) continue;
      found.push({ note, box });
    }
    return found;
  }

  function candidateDrawings(selectable) {
    const layer = window.boardElement('drawingLayer');
    if (!layer) return [];
    return Array.prototype.filter.call(layer.getElementsByClassName('drawn-line'),
      (line) => line.id && selectable(line));
  }

  function stackLevel(note) {
    const z = parseInt(getComputedStyle(note).zIndex, 10);
    return Number.isFinite(z) ? z : 0;
  }

  // Of stacked notes, the one drawn on top: highest z-index, then the later one in the document.
  function topmost(notes) {
    let best = null;
    let bestLevel = -Infinity;
    for (const note of notes) {
      const level = stackLevel(note);
      if (level >= bestLevel) {
        best = note;
        bestLevel = level;
      }
    }
    return best;
  }

  // The items a rectangle in viewport-scroll pixels selects; a click picks the topmost one.
  function itemsInBox(x, y, w, h) {
    const scale = currentScale();
    const sel = { x: x / scale, y: y / scale, w: w / scale, h: h / scale };
    const isClick = w <= CLICK_TOLERANCE_PX && h <= CLICK_TOLERANCE_PX;
    const selectable = selectableLayerTest();
    const hitNotes = candidateNotes(selectable)
      .filter(({ box }) => overlaps(box, sel))
      .map(({ note }) => note);
    if (isClick && hitNotes.length > 0) return [topmost(hitNotes)];
    const hitDrawings = candidateDrawings(selectable)
      .filter((line) => window.lineIntersectsRect(line, state.lines[line.id], sel.x, sel.y, sel.w, sel.h));
    if (isClick) return hitDrawings.length > 0 ? [hitDrawings[hitDrawings.length - 1]] : [];
    return [...hitNotes, ...hitDrawings];
  }

  function itemsInLasso() {
    const polygon = state.lassoCanvasPoints;
    if (!polygon || polygon.length < 3) return [];
    const selectable = selectableLayerTest();
    const extent = window.getPointExtent(polygon);
    // A note's centre is never left of or above its corner, so a corner past the outline's far
    // sides rules the note out before its size is read.
    const notes = candidateNotes(selectable)
      .filter(({ box }) => box.left <= extent.maxX && box.top <= extent.maxY
        && pointInPolygon({ x: box.left + box.width / 2, y: box.top + box.height / 2 }, polygon))
      .map(({ note }) => note);
    const drawings = candidateDrawings(selectable)
      .filter((line) => window.lineIntersectsPolygon(line, state.lines[line.id], polygon));
    return [...notes, ...drawings];
  }

  // One item is the primary selection (handles); several are a group without one.
  function selectItems(elements) {
    const ids = elements.map((element) => element.id);
    window.BoardSelection.setMany(ids, { primary: ids.length === 1 ? ids[0] : null });
  }

  // x, y, w, h in viewport-scroll pixels; the viewport argument is kept for callers that pass it.
  function performSelection(x, y, w, h) {
    selectItems(itemsInBox(x, y, w, h));
  }

  function stopSelectionBox() {
    if (!state.isSelecting) return;
    state.isSelecting = false;
    if (state.isLasso) {
      state.lassoPath?.remove();
      state.lassoPath = null;
      lassoPathData = '';
      selectItems(itemsInLasso());
      return;
    }
    const box = window.boardElement('selectionBox');
    if (!box) return;
    const left = parseFloat(box.style.left) || 0;
    const top = parseFloat(box.style.top) || 0;
    const width = parseFloat(box.style.width) || 0;
    const height = parseFloat(box.style.height) || 0;
    box.style.display = 'none';
    performSelection(left, top, width, height, window.boardElement('viewport'));
  }

  // ---- Hover outline of the drawing under the pointer ----

  const PathHoverPreview = (function () {
    let hoverLayer = null;
    let outline = null;
    let target = null;
    let shown = null;
    let frame = 0;
    let enabled = false;
    let initialised = false;

    function clear() {
      target = null;
      shown = null;
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
      outline?.remove();
      outline = null;
    }

    function drawingOf(node) {
      if (!node || typeof node.closest !== 'function') return null;
      const line = node.closest('.drawn-line');
      return line && line.id && line.isConnected ? line : null;
    }

    function isBusy() {
      return state.isPanning || state.isSelecting || state.isDrawing || state.isDragging
        || state.isResizing || state.isRotating;
    }

    function copyFrom(line) {
      if (!outline) {
        outline = window.createSvgElement('path', { class: 'hover-path-preview' });
      }
      if (outline.parentNode !== hoverLayer) hoverLayer.appendChild(outline);
      outline.setAttribute('d', line.getAttribute('d') || '');
      for (const name of ['transform', 'stroke-dasharray']) {
        const value = line.getAttribute(name);
        if (value) outline.setAttribute(name, value);
        else outline.removeAttribute(name);
      }
      outline.setAttribute('stroke-linecap', line.getAttribute('stroke-linecap') || 'round');
      outline.setAttribute('stroke-linejoin', line.getAttribute('stroke-linejoin') || 'round');
      const lineState = state.lines[line.id];
      const scale = lineState && lineState.scale
        ? (Math.abs(Number(lineState.scale.x) || 1) + Math.abs(Number(lineState.scale.y) || 1)) / 2 : 1;
      const width = parseFloat(line.getAttribute('stroke-width')) || 0;
      outline.setAttribute('stroke-width', String(width + HOVER_STROKE_EXTRA / (scale || 1)));
      shown = line;
    }

    function update() {
      frame = 0;
      const line = enabled && !isBusy() ? drawingOf(target) : null;
      if (!line) {
        shown = null;
        outline?.remove();
        outline = null;
        return;
      }
      copyFrom(line);
    }

    function updateFromEvent(e) {
      if (!hoverLayer) return;
      target = e ? e.target : null;
      if (!frame) frame = requestAnimationFrame(update);
    }

    function setEnabled(value) {
      enabled = Boolean(value);
      if (!enabled) clear();
    }

    function onDrawingsChanged() {
      if (!shown) return;
      if (!shown.isConnected) clear();
      else copyFrom(shown);
    }

    function init() {
      hoverLayer = document.getElementById('hover-layer');
      if (!hoverLayer) return false;
      if (initialised) return true;
      initialised = true;
      window.boardElement('viewport')?.addEventListener('mouseleave', clear);
      window.addEventListener('blur', clear);
      document.addEventListener('visibilitychange', () => {
        if (document.hidden) clear();
      });
      const drawings = window.boardElement('drawingLayer');
      if (drawings) {
        new MutationObserver(onDrawingsChanged).observe(drawings, {
          childList: true,
          subtree: true,
          attributes: true,
          attributeFilter: ['d', 'transform', 'stroke-width', 'stroke-dasharray'],
        });
      }
      return true;
    }

    return { init, clear, setEnabled, updateFromEvent };
  })();

  Object.assign(window, {
    startSelectionBox,
    updateSelectionBox,
    stopSelectionBox,
    performSelection,
    isItemOnSelectableLayer,
    pointInPolygon,
    PathHoverPreview,
  });
})();
