// The page's input routing (window-wide pointer, key, context-menu and click handlers that hand
// board input to the current tool) and the initialisation that runs once the window has loaded.
(function () {
  'use strict';

  // A press inside any of these never reaches the board: the chrome and every overlay the page
  // shows over it (dialogs, menus, dropdown panels, pickers, toasts, banners, onboarding ...).
  const CHROME_SELECTOR = [
    '#host-titlebar', '#app-header', '#file-menu', '#edit-menu', '#history-menu', '.dropdown-menu',
    '#floating-dock', '#options-bar', '#bottom-toolbar', '#layer-panel', '#nav-menu', '.modal', '.modal-overlay',
    '#context-menu', '#text-format-toolbar', '#font-family-picker-popover', '#font-size-picker-popover', '.cp-popover',
    '#m-dock', '#m-topbar', '#m-fab-add', '#m-rotate-reset', '#m-sheet-root', '#m-format-toolbar', '#m-tool-options',
    '.cloud-modal', '.cloud-loading-overlay', '#loading-overlay', '.cloud-toast-container', '.toast-container',
    '#cloud-account-btn', '#cloud-account-menu', '.cloud-account-menu', '.cd-panel', '.cookie-banner',
    '#onboarding-overlay', '.onboarding-overlay', '.dialog-overlay', '#update-dialog-overlay', '.tutorial-tooltip',
    '#project-chat-panel', '#drop-overlay', '#boot-loading-overlay', '[data-ui-overlay]',
  ].join(', ');

  const TOUCH_CHROME_IDS = [
    'mobile-shell', 'mobile-topbar', 'mobile-tool-tray', 'mobile-bottom-dock', 'mobile-dock', 'm-dock',
    'm-dock-backdrop', 'm-dock-handle', 'm-dock-peek-bar', 'm-dock-body', 'm-topbar', 'm-fab-add', 'm-rotate-reset',
    'm-sheet-root', 'm-format-toolbar', 'm-tool-options', 'dock-more-sheet', 'dock-more-backdrop',
    'mobile-quick-stack', 'mobile-menu-sheet', 'mobile-menu-backdrop', 'mobile-menu-panel', 'mobile-account-host',
    'mobile-composer-sheet', 'mobile-composer-backdrop', 'mobile-chat-sheet', 'mobile-chat-backdrop',
    'mobile-layers-sheet', 'mobile-layers-backdrop', 'mobile-presence-bar', 'mobile-context-menu',
    'mobile-note-edit-toolbar', 'cloud-account-btn', 'cloud-account-menu',
  ];
  const TOUCH_CHROME_ID_SET = new Set(TOUCH_CHROME_IDS);

  const DRAWING_TOOLS = ['pen', 'line', 'square', 'circle', 'triangle'];
  const SELECTABLE_NOTE_TYPES = ['image', 'plaintext', 'pdf'];
  const ONBOARDING_DELAY_MS = 350;

  let eraserBatchOpen = false;
  let moveFrame = 0;
  let pendingMove = null;
  let fileDragDepth = 0;

  const asElement = (target) => (target instanceof Element ? target : target?.parentElement || null);
  const isTouchEvent = (e) => typeof e.type === 'string' && e.type.startsWith('touch');
  const isPrimaryPress = (e) => isTouchEvent(e) || e.button === 0;

  function isEditable(el) {
    return !!el && (el.isContentEditable || !!el.closest('[contenteditable=""], [contenteditable="true"]'));
  }

  function isFormControl(el) {
    return !!el && ['INPUT', 'BUTTON', 'TEXTAREA'].includes(el.tagName);
  }

  function isInChrome(el) {
    return !!el && !!el.closest(CHROME_SELECTOR);
  }

  // The touch layout's own controls; consulted only while the touch layout is on.
  function isTouchChromeEvent(e) {
    if (!document.body.classList.contains('is-mobile')) return false;
    const target = asElement(e.target);
    if (target && target.closest('#mobile-shell, #cloud-account-btn, #cloud-account-menu')) return true;
    const path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    if (path.some((node) => node && node.id && TOUCH_CHROME_ID_SET.has(node.id))) return true;

    const touch = e.touches?.[0] || e.changedTouches?.[0];
    const point = touch
      ? { x: touch.clientX, y: touch.clientY }
      : (Number.isFinite(e.clientX) && Number.isFinite(e.clientY) ? { x: e.clientX, y: e.clientY } : null);
    if (!point) return false;
    return TOUCH_CHROME_IDS.some((id) => {
      const el = document.getElementById(id);
      if (!el || el.hidden) return false;
      const style = getComputedStyle(el);
      if (style.display === 'none' || style.visibility === 'hidden' || style.pointerEvents === 'none') return false;
      const rect = el.getBoundingClientRect();
      return rect.width > 0 && rect.height > 0 &&
        point.x >= rect.left && point.x <= rect.right && point.y >= rect.top && point.y <= rect.bottom;
    });
  }

  const boardPoint = (pointer) => window.clientToBoard(pointer.x, pointer.y);

  // ---- Press ----

  function pressMoveTool(e, target) {
    if (target.closest('.note-header, .gizmo-handle, .vertex-handle')) return;
    if (isFormControl(target) || isEditable(target) || target.closest('.chk-item')) return;
    const note = target.closest('.note');
    if (note) {
      if (SELECTABLE_NOTE_TYPES.includes(note.dataset.type)) window.selectNote(note.id, e.shiftKey || e.ctrlKey);
      return;
    }
    window.startPanning(e);
  }

  function pressSelectTool(e, target) {
    if (isFormControl(target) || isEditable(target) || target.closest('.chk-item')) return;
    if (target.closest('.drawn-line')) return;
    const note = target.closest('.note');
    if ((e.shiftKey || e.ctrlKey) && note) {
      e.stopPropagation();
      window.BoardSelection.add(note.id);
      return;
    }
    window.startSelectionBox(e);
  }

  function handleInputStart(e) {
    const target = asElement(e.target) || document.body;
    window.PathHoverPreview.clear();
    if (!target.closest('.note-body') && !isEditable(target)) window.getSelection()?.removeAllRanges();
    const pointer = getPointerPos(e);
    state.lastPointerClient = { x: pointer.x, y: pointer.y };

    if (e.button === 1) {
      window.startPanning(e);
      return;
    }
    const tool = state.tool;
    if (tool === 'move') {
      if (isPrimaryPress(e)) pressMoveTool(e, target);
    } else if (tool === 'select') {
      if (isPrimaryPress(e)) pressSelectTool(e, target);
    } else if (tool === 'eraser') {
      eraserBatchOpen = window.historyBeginBatch({ label: 'Erase', icon: 'delete' }) === true;
      state.isDrawing = true;
      window.beginEraserStroke();
      window.performEraserCheck(pointer.x, pointer.y);
    } else if (DRAWING_TOOLS.includes(tool)) {
      if (isPrimaryPress(e)) {
        const point = boardPoint(pointer);
        window.startDrawing(point.x, point.y);
      }
    }
  }

  function onPress(e) {
    const target = asElement(e.target);
    if (isTouchChromeEvent(e)) return;
    if (target && target.tagName === 'INPUT' && target.type === 'range') return;
    if (isInChrome(target)) return;
    window.handleInputStart(e);
  }

  // ---- Move ----

  function processMove(e) {
    if (state.dockDrag.active) {
      window.handleDockDragMove(e);
      return;
    }
    const pointer = getPointerPos(e);
    state.lastPointerClient = { x: pointer.x, y: pointer.y };
    const sizeCursor = window.boardElement('sizeIndicatorCursor');
    if (sizeCursor) {
      sizeCursor.style.left = `${pointer.x}px`;
      sizeCursor.style.top = `${pointer.y}px`;
    }
    const point = boardPoint(pointer);
    state.cursorPos = { x: point.x, y: point.y };
    window.PathHoverPreview.updateFromEvent(e);

    if (state.tool === 'eraser') {
      const eraser = window.boardElement('eraserCursor');
      if (eraser) {
        eraser.style.left = `${pointer.x}px`;
        eraser.style.top = `${pointer.y}px`;
      }
      if (state.isDrawing) window.performEraserCheck(pointer.x, pointer.y);
    }

    if (state.isPanning) window.updatePanning(e);
    else if (state.vertexDragData) window.handleVertexDragMove(e, point.x, point.y);
    else if (state.isResizing || state.isRotating) window.handleTransformMove(e, point.x, point.y);
    else if (state.isDrawing && DRAWING_TOOLS.includes(state.tool)) window.updateDrawing(point.x, point.y, e.shiftKey);
    else if (state.isSelecting) window.updateSelectionBox(e);
  }

  function onMove(e) {
    if (state.dockDrag.active) {
      if (e.cancelable) e.preventDefault();
      window.handleDockDragMove(e);
      return;
    }
    if (isTouchChromeEvent(e)) return;
    const target = asElement(e.target);
    const keepsDefault = target && (['INPUT', 'SELECT', 'TEXTAREA'].includes(target.tagName) ||
      target.closest('#options-bar, .modal, .cp-popover'));
    if (!keepsDefault && e.cancelable) e.preventDefault();
    // At most one move per frame: the first since the last frame ran.
    if (moveFrame) return;
    pendingMove = e;
    moveFrame = requestAnimationFrame(() => {
      const event = pendingMove;
      moveFrame = 0;
      pendingMove = null;
      if (event) processMove(event);
    });
  }

  // ---- Release (not filtered: a gesture ends wherever the pointer is released) ----

  function onRelease(e) {
    if (state.dockDrag.active) window.handleDockDragEnd();
    if (state.isPanning) window.stopPanning();
    if (state.tool === 'eraser') state.isDrawing = false;
    else if (state.isDrawing) window.finishDrawing();
    if (state.vertexDragData) window.stopVertexDrag();
    if (eraserBatchOpen) {
      eraserBatchOpen = false;
      window.historyCommitBatch();
    }
    if (state.isSelecting) window.stopSelectionBox(e);
    if (state.isResizing || state.isRotating) window.stopTransform();
  }

  // ---- Context menu, click, keys ----

  function onContextMenu(e) {
    const target = asElement(e.target);
    if (target && target.closest('#text-format-toolbar, #font-family-picker-popover, #font-size-picker-popover, .cp-popover')) return;
    if (state.tool === 'line' && state.isVertexMode && state.isDrawing) {
      e.preventDefault();
      const point = boardPoint(getPointerPos(e));
      state.drawPoints.push({ x: point.x, y: point.y });
      const path = state.currentPath;
      const strokeWidth = path ? parseFloat(path.getAttribute('stroke-width')) || 2 : state.strokeWidth;
      if (path) window.renderSmoothLine(path, state.drawPoints, { pointsVersion: 2, arrow: state.hasArrow, strokeWidth });
      window.finishVertexDrawing();
      return;
    }
    window.handleContextMenu(e);
  }

  function onClick(e) {
    const target = asElement(e.target);
    // The menu's own dropdown panels lie outside it, in the page's body.
    if (!target || !target.closest('#context-menu, .cp-popover, .cd-panel')) window.closeContextMenu();
    if (!target || !target.closest('#text-format-toolbar, #font-family-picker-popover, #font-size-picker-popover, .cp-popover')) {
      window.hideTextFormatToolbar?.();
    }
  }

  window.addEventListener('mousedown', onPress, { passive: false });
  window.addEventListener('touchstart', onPress, { passive: false });
  window.addEventListener('mousemove', onMove, { passive: false });
  window.addEventListener('touchmove', onMove, { passive: false });
  window.addEventListener('mouseup', onRelease);
  window.addEventListener('touchend', onRelease);
  window.addEventListener('keydown', (e) => window.handleGlobalKeydown(e));
  document.addEventListener('contextmenu', onContextMenu);
  window.onclick = onClick;

  // ---- Window load ----

  function setDropOverlay(visible) {
    document.getElementById('drop-overlay')?.classList.toggle('visible', visible);
    document.body.classList.toggle('drag-active', visible);
  }

  function onFileDrag(e) {
    const types = e.dataTransfer ? [...e.dataTransfer.types] : [];
    const hasFiles = types.includes('Files');
    if (!hasFiles && asElement(e.target)?.closest('#layer-panel')) return;
    e.preventDefault();
    e.stopPropagation();
    if (!hasFiles) return;
    if (e.type === 'dragenter') {
      fileDragDepth += 1;
      setDropOverlay(true);
    } else if (e.type === 'dragleave') {
      fileDragDepth -= 1;
      if (fileDragDepth <= 0) {
        fileDragDepth = 0;
        setDropOverlay(false);
      }
    } else if (e.type === 'drop') {
      fileDragDepth = 0;
      setDropOverlay(false);
    }
  }

  function wireBoardHandlers() {
    const viewport = window.boardElement('viewport');
    if (viewport) {
      for (const type of ['dragenter', 'dragover', 'dragleave', 'drop']) viewport.addEventListener(type, onFileDrag);
      viewport.addEventListener('drop', (e) => window.handleDrop(e));
      viewport.addEventListener('wheel', (e) => window.zoomCanvas(e), { passive: false });
    }
    for (const handle of document.querySelectorAll('.gizmo-handle')) {
      handle.addEventListener('mousedown', (e) => window.startTransform(e));
      handle.addEventListener('touchstart', (e) => {
        e.preventDefault();
        window.startTransform(e);
      }, { passive: false });
    }
    const dockHandle = document.getElementById('dock-drag-handle');
    if (dockHandle) {
      dockHandle.addEventListener('mousedown', (e) => window.startDockDrag(e));
      dockHandle.addEventListener('touchstart', (e) => {
        e.preventDefault();
        window.startDockDrag(e);
      }, { passive: false });
    }
    window.addEventListener('resize', () => window.handleDockViewportResize());
  }

  function initStep(failure, run) {
    try {
      run();
    } catch (error) {
      console.error(failure, error);
    }
  }

  window.onload = () => {
    initStep('[Init] Failed to load local state:', () => window.loadLocalState());
    initStep('[Init] Failed to init hotkeys:', () => window.initHotkeys());
    initStep('[Init] Failed to init DOM cache / path preview:', () => {
      window.initDOMCache();
      window.PathHoverPreview.init();
      window.PathHoverPreview.setEnabled(state.tool === 'select' || state.tool === 'move');
    });
    initStep('[Init] Failed to wire board handlers:', wireBoardHandlers);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      initStep('[Init] Failed to centre the view:', () => window.centerCanvasView());
    }));
    setTimeout(() => {
      initStep('[Init] Failed to start onboarding:', () => window.initOnboarding?.());
    }, ONBOARDING_DELAY_MS);
  };

  Object.assign(window, { handleInputStart, isTouchChromeEvent });
})();
