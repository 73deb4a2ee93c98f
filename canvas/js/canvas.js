// The board's viewport: zoom about an anchor, wheel zoom and wheel sizing, panning, centring,
// the board size and the level-of-detail tier classes on the content.
(function () {
  'use strict';

  const MIN_SCALE = 0.1;
  const MAX_SCALE = 5;
  const WHEEL_ZOOM_IN = 1.1;
  const WHEEL_ZOOM_OUT = 0.9;
  const DEFAULT_BOARD_SIZE = 1000000;
  const LOD_THRESHOLDS = { FULL: 0.8, MEDIUM: 0.4, LOW: 0.1 };
  const TIER_CLASSES = ['lod-full', 'lod-medium', 'lod-low', 'lod-minimal', 'low-detail-mode'];
  const SIZE_TOOLS = ['pen', 'line', 'square', 'circle', 'triangle', 'eraser'];
  const SIZE_FIELDS = { pen: 'pen-width-num', line: 'line-width-num', square: 'shape-width-num', circle: 'shape-width-num', triangle: 'shape-width-num', eraser: 'eraser-width-num' };
  const STROKE_MAX = 50;
  const STROKE_MAX_EXTENDED = 250;
  const ERASER_MAX = 100;
  const SIZE_INDICATOR_MS = 300;

  let sizeIndicatorTimer = null;
  // The mouse pointer of the press being handled. A pan that started on the board captures it at
  // its first move, so the rest of the pan's moves go to the viewport without a hit test of the
  // board under the pointer each time.
  let pressedMousePointer = null;
  let panPointer = null;
  let capturedPointer = null;
  // The browser rounds scroll offsets to whole pixels; the exact offsets last written are kept so
  // that repeated zoom steps about one point do not drift by a pixel each.
  let exactScroll = null;

  function readScroll(viewport) {
    if (exactScroll && exactScroll.viewport === viewport
      && viewport.scrollLeft === exactScroll.shownLeft && viewport.scrollTop === exactScroll.shownTop) {
      return { left: exactScroll.left, top: exactScroll.top };
    }
    return { left: viewport.scrollLeft, top: viewport.scrollTop };
  }

  function writeScroll(viewport, left, top) {
    viewport.scrollLeft = left;
    viewport.scrollTop = top;
    exactScroll = { viewport, left, top, shownLeft: viewport.scrollLeft, shownTop: viewport.scrollTop };
  }

  function currentScale() {
    const scale = Number(state.scale);
    return Number.isFinite(scale) && scale > 0 ? scale : 1;
  }

  function clampScale(value) {
    return Math.min(Math.max(MIN_SCALE, value), MAX_SCALE);
  }

  function tierClasses(scale) {
    if (scale >= LOD_THRESHOLDS.FULL) return ['lod-full'];
    if (scale >= LOD_THRESHOLDS.MEDIUM) return ['lod-medium'];
    return ['lod-low', 'low-detail-mode'];
  }

  // Far out each clip inside a note (a title's, kept for its ellipsis; a sticky's text; a code
  // editor's scroller) splits its note into separately painted pieces, and a pan repaints
  // thousands of them; the low tier drops the clips of those marked as fitting. Every size is read
  // before any mark changes; one not measured keeps its clip.
  const FIT_MARKS = [
    { selector: 'note-title', mark: 'title-fits', fits: (title) => fitsWidth(title)
      && (!title.firstElementChild || title.firstElementChild.scrollWidth <= title.firstElementChild.clientWidth) },
    { selector: 'sticky-content', mark: 'content-fits', fits: fitsBox },
    { selector: 'code-container', mark: 'content-fits', fits: (container) => {
      const editor = container.querySelector('.code-editor');
      return Boolean(editor) && fitsBox(editor);
    } },
  ];
  // Notes whose marks were set, with the size they had then: a new size may no longer fit.
  let markedSizes = new WeakMap();
  let fitObserver = null;

  function fitsWidth(element) {
    return element.clientWidth > 0 && element.scrollWidth <= element.clientWidth;
  }

  function fitsBox(element) {
    return fitsWidth(element) && element.clientHeight > 0 && element.scrollHeight <= element.clientHeight;
  }

  function noteSize(note) {
    return `${note.style.width} ${note.style.height}`;
  }

  function markFittingClips(content) {
    const found = FIT_MARKS.map(({ selector, fits }) => Array.prototype.map.call(
      content.getElementsByClassName(selector), (element) => [element, fits(element)]));
    markedSizes = new WeakMap();
    FIT_MARKS.forEach(({ mark }, index) => found[index].forEach(([element, fits]) => element.classList.toggle(mark, fits)));
    for (const note of content.getElementsByClassName('note')) markedSizes.set(note, noteSize(note));
    watchFitMarks(content);
  }

  function clearFitMarks(note) {
    for (const { selector, mark } of FIT_MARKS) {
      for (const element of note.getElementsByClassName(selector)) element.classList.remove(mark);
    }
  }

  // An edit, a peer's change or a resize after the marks were set can make a marked element
  // overflow: its note takes its clips back until the next measure. A move changes no size.
  function onNotesChanged(records) {
    for (const record of records) {
      const target = record.target.nodeType === 1 ? record.target : record.target.parentElement;
      const note = target && target.closest('.note');
      if (!note) continue;
      if (record.type === 'attributes' && target === note && markedSizes.get(note) === noteSize(note)) continue;
      clearFitMarks(note);
    }
  }

  function watchFitMarks(content) {
    if (!fitObserver) fitObserver = new MutationObserver(onNotesChanged);
    fitObserver.disconnect();
    fitObserver.observe(content, { subtree: true, childList: true, characterData: true, attributeFilter: ['style'] });
  }

  function stopWatchingFitMarks() {
    if (fitObserver) fitObserver.disconnect();
  }

  // Swapping tier classes restyles every note, so it happens only when the tier changes.
  function updateLOD(content, scale) {
    if (content) {
      const wanted = tierClasses(scale);
      if (wanted.includes('lod-low')) markFittingClips(content);
      else stopWatchingFitMarks();
      const current = TIER_CLASSES.filter((name) => content.classList.contains(name));
      if (current.length !== wanted.length || current.some((name) => !wanted.includes(name))) {
        content.classList.remove(...TIER_CLASSES);
        content.classList.add(...wanted);
      }
    }
    window.visibilityManager.updateForZoom(scale);
  }

  function showZoomInControls(scale) {
    const percent = Math.round(scale * 100);
    const slider = window.boardElement('zoomSlider');
    const field = window.boardElement('zoomInput');
    if (slider) {
      slider.value = String(percent);
      window.updateSliderFill(slider);
    }
    if (field) field.value = String(percent);
    window.updateScaleDisplay();
  }

  function applyCanvasZoom(targetScale, options = {}) {
    const viewport = window.boardElement('viewport');
    const content = window.boardElement('content');
    if (!viewport || !content) return state.scale;
    const previous = currentScale();
    const target = Number(targetScale);
    const next = Number.isFinite(target) ? clampScale(target) : previous;

    const rect = viewport.getBoundingClientRect();
    const anchorX = Number.isFinite(options.anchorClientX) ? options.anchorClientX : rect.left + rect.width / 2;
    const anchorY = Number.isFinite(options.anchorClientY) ? options.anchorClientY : rect.top + rect.height / 2;
    const offsetX = anchorX - rect.left;
    const offsetY = anchorY - rect.top;
    const scroll = readScroll(viewport);
    const worldX = (scroll.left + offsetX) / previous;
    const worldY = (scroll.top + offsetY) / previous;

    state.scale = next;
    content.style.transform = `scale(${next})`;
    writeScroll(viewport, worldX * next - offsetX, worldY * next - offsetY);

    updateLOD(content, next);
    if (state.selectedNoteId) window.updateGizmo();
    window.Connections.updateAll();
    showZoomInControls(next);

    if (state.isPanning) {
      const exact = readScroll(viewport);
      state.scrollStart = { x: exact.left, y: exact.top };
      const pointer = state.lastPointerClient;
      state.panStart = pointer ? { x: pointer.x, y: pointer.y } : { x: anchorX, y: anchorY };
    }
    return next;
  }

  function showSizeIndicator(event, width, isEraser) {
    const indicator = window.boardElement('sizeIndicatorCursor');
    if (!indicator) return;
    const size = isEraser ? width : width * currentScale();
    indicator.style.display = 'block';
    indicator.style.left = `${event.clientX}px`;
    indicator.style.top = `${event.clientY}px`;
    indicator.style.width = `${size}px`;
    indicator.style.height = `${size}px`;
    indicator.style.borderColor = isEraser ? 'rgba(255, 0, 0, 0.8)' : 'var(--accent-color)';
    indicator.style.backgroundColor = isEraser ? 'rgba(255, 0, 0, 0.2)' : 'rgba(0, 122, 204, 0.2)';
    clearTimeout(sizeIndicatorTimer);
    sizeIndicatorTimer = setTimeout(() => {
      sizeIndicatorTimer = null;
      indicator.style.display = 'none';
      window.saveLocalState();
    }, SIZE_INDICATOR_MS);
  }

  function handleDrawingSizeScroll(e) {
    if (!SIZE_TOOLS.includes(state.tool) || e.ctrlKey || e.metaKey) return false;
    e.preventDefault();
    const step = e.deltaY < 0 ? 1 : -1;
    const isEraser = state.tool === 'eraser';
    const maximum = isEraser ? ERASER_MAX : (state.extendedMaxSize ? STROKE_MAX_EXTENDED : STROKE_MAX);
    const field = document.getElementById(SIZE_FIELDS[state.tool]);
    let width;
    if (isEraser) {
      width = Math.min(Math.max(1, (Number(state.eraserWidth) || 0) + 2 * step), maximum);
      state.eraserWidth = width;
      const cursor = window.boardElement('eraserCursor');
      if (cursor) {
        cursor.style.width = `${width}px`;
        cursor.style.height = `${width}px`;
      }
    } else {
      width = Math.min(Math.max(1, (Number(state.strokeWidth) || 0) + step), maximum);
      state.strokeWidth = width;
    }
    if (field) {
      field.max = String(maximum);
      field.value = String(width);
    }
    showSizeIndicator(e, width, isEraser);
    return true;
  }

  function zoomCanvas(e) {
    if (handleDrawingSizeScroll(e)) return;
    if (state.tool !== 'move' && !e.ctrlKey && !e.metaKey) {
      // During a pan the viewport is a scroller the wheel could move (see the board style sheet).
      if (state.isPanning) e.preventDefault();
      return;
    }
    e.preventDefault();
    const factor = e.deltaY < 0 ? WHEEL_ZOOM_IN : WHEEL_ZOOM_OUT;
    applyCanvasZoom(currentScale() * factor, { anchorClientX: e.clientX, anchorClientY: e.clientY });
  }

  function panPointerOf(viewport, e) {
    const onBoard = e && e.type === 'mousedown' && e.target instanceof Node && viewport.contains(e.target);
    return onBoard ? pressedMousePointer : null;
  }

  function capturePanPointer(viewport) {
    if (panPointer === null || capturedPointer !== null) return;
    try {
      viewport.setPointerCapture(panPointer);
      capturedPointer = panPointer;
    } catch {
      // The button was released already: nothing to capture.
    }
    panPointer = null;
  }

  function releasePanPointer(viewport) {
    panPointer = null;
    if (capturedPointer === null) return;
    if (viewport.hasPointerCapture(capturedPointer)) viewport.releasePointerCapture(capturedPointer);
    capturedPointer = null;
  }

  function startPanning(e) {
    const viewport = window.boardElement('viewport');
    const pointer = window.getPointerPos(e);
    state.isPanning = true;
    state.panStart = { x: pointer.x, y: pointer.y };
    const scroll = viewport ? readScroll(viewport) : { left: 0, top: 0 };
    state.scrollStart = { x: scroll.left, y: scroll.top };
    if (viewport) {
      viewport.style.cursor = 'grabbing';
      viewport.classList.add('is-panning');
      panPointer = panPointerOf(viewport, e);
    }
    window.closeContextMenu();
    window.BoardSelection.clear();
  }

  function updatePanning(e) {
    const viewport = window.boardElement('viewport');
    if (!viewport || !state.isPanning) return;
    capturePanPointer(viewport);
    const pointer = window.getPointerPos(e);
    writeScroll(viewport, state.scrollStart.x - (pointer.x - state.panStart.x),
      state.scrollStart.y - (pointer.y - state.panStart.y));
  }

  function stopPanning() {
    const viewport = window.boardElement('viewport');
    state.isPanning = false;
    if (!viewport) return;
    viewport.style.cursor = state.tool === 'move' ? 'grab' : 'default';
    viewport.classList.remove('is-panning');
    releasePanPointer(viewport);
  }

  function boardSize() {
    const size = state.canvasSize;
    if (size && Number(size.width) > 0 && Number(size.height) > 0) {
      return { width: Number(size.width), height: Number(size.height) };
    }
    const content = window.boardElement('content');
    const width = content ? parseFloat(content.style.width) : NaN;
    const height = content ? parseFloat(content.style.height) : NaN;
    return {
      width: width > 0 ? width : DEFAULT_BOARD_SIZE,
      height: height > 0 ? height : DEFAULT_BOARD_SIZE,
    };
  }

  function centerCanvasView() {
    const viewport = window.boardElement('viewport');
    if (!viewport) return;
    if (viewport.clientWidth === 0 || viewport.clientHeight === 0) {
      requestAnimationFrame(centerCanvasView);
      return;
    }
    const { width, height } = boardSize();
    const scale = currentScale();
    const left = (width / 2) * scale - viewport.clientWidth / 2;
    const top = (height / 2) * scale - viewport.clientHeight / 2;
    writeScroll(viewport, left, top);
    state.scrollStart = { x: left, y: top };
  }

  function resetCanvasView() {
    applyCanvasZoom(1);
    centerCanvasView();
  }

  function setCanvasSize(width, height) {
    const w = Math.trunc(Number(width));
    const h = Math.trunc(Number(height));
    if (!(w > 0) || !(h > 0)) return;
    state.canvasSize = { width: w, height: h };
    const content = window.boardElement('content');
    if (content) {
      content.style.width = `${w}px`;
      content.style.height = `${h}px`;
    }
    for (const id of ['drawing-layer', 'hover-layer', 'connection-layer']) {
      const layer = document.getElementById(id);
      if (layer) {
        layer.setAttribute('width', String(w));
        layer.setAttribute('height', String(h));
      }
    }
    const widthField = document.getElementById('canvas-width');
    const heightField = document.getElementById('canvas-height');
    if (widthField) widthField.value = String(w);
    if (heightField) heightField.value = String(h);
  }

  function toggleExtendedSize(enabled) {
    state.extendedMaxSize = Boolean(enabled);
    window.saveLocalState();
  }

  function getVisibleViewport() {
    const viewport = window.boardElement('viewport');
    const content = window.boardElement('content');
    if (!viewport || !content) return { x: 0, y: 0, width: 0, height: 0 };
    // Measured from the viewport's own corner, which sits below the header, not at the window's.
    const contentRect = content.getBoundingClientRect();
    const viewportRect = viewport.getBoundingClientRect();
    const scale = currentScale();
    return {
      x: (viewportRect.left + viewport.clientLeft - contentRect.left) / scale,
      y: (viewportRect.top + viewport.clientTop - contentRect.top) / scale,
      width: viewport.clientWidth / scale,
      height: viewport.clientHeight / scale,
    };
  }

  // A window (client) point in board coordinates at the current zoom and scroll.
  function clientToBoard(x, y) {
    const content = window.boardElement('content');
    if (!content) return { x, y };
    const rect = content.getBoundingClientRect();
    const scale = currentScale();
    return { x: (x - rect.left) / scale, y: (y - rect.top) / scale };
  }

  window.addEventListener('pointerdown', (e) => {
    pressedMousePointer = e.pointerType === 'mouse' ? e.pointerId : null;
  }, true);

  Object.assign(window, {
    applyCanvasZoom,
    centerCanvasView,
    resetCanvasView,
    zoomCanvas,
    handleDrawingSizeScroll,
    startPanning,
    updatePanning,
    stopPanning,
    setCanvasSize,
    toggleExtendedSize,
    updateLOD,
    getVisibleViewport,
    clientToBoard,
    LOD_THRESHOLDS,
  });
})();
