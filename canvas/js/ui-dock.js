// The floating tool dock: its remembered placement (orientation, anchor edge and position ratios
// within the free range), dragging with edge snapping, and keeping its place when the window
// changes size. All arithmetic is in screen pixels; style values are written in the dock's own
// UI-zoomed pixels.
(function () {
  'use strict';

  const DOCK_TOP_CLEARANCE = 60;
  const DOCK_EDGE_PADDING = 10;
  const DOCK_SNAP_TOP_MIN = DOCK_TOP_CLEARANCE + DOCK_EDGE_PADDING;
  const SANE_EDGE_RATIO = 0.85;
  const DOCK_WIDTH_TRANSITION = 'width 0.3s cubic-bezier(0.25, 1, 0.5, 1)';
  const TRANSITION_RESTORE_MS = 50;
  const DEFAULT_DOCK_PLACEMENT = Object.freeze({ version: 1, orientation: 'vertical', anchor: 'right', xRatio: 1, yRatio: 0.5 });

  const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);
  const clamp = (value, min, max) => Math.min(max, Math.max(min, value));
  const defaultAnchor = (orientation) => (orientation === 'horizontal' ? 'bottom' : 'right');

  // Where the dock's left and top edges may go, for a dock of on-screen size w x h.
  function freeRange(orientation, w, h) {
    const viewW = window.innerWidth;
    const viewH = window.innerHeight;
    const horizontal = orientation === 'horizontal';
    const minLeft = horizontal ? DOCK_EDGE_PADDING : 0;
    const maxLeft = horizontal ? Math.max(DOCK_EDGE_PADDING, viewW - w - DOCK_EDGE_PADDING) : Math.max(0, viewW - w);
    return {
      minLeft,
      maxLeft,
      minTop: DOCK_TOP_CLEARANCE,
      maxTop: Math.max(DOCK_TOP_CLEARANCE, viewH - h - DOCK_EDGE_PADDING),
    };
  }

  const ratioWithin = (value, min, max) => (max > min ? (value - min) / (max - min) : 0.5);

  function setOrientationClass(orientation) {
    state.dockOrientation = orientation;
    window.boardElement('floatingDock')?.classList.toggle('horizontal', orientation === 'horizontal');
  }

  function writeStyle(dock, side, screenPx) {
    dock.style[side] = `${screenPx / window.getChromeZoom(dock)}px`;
  }

  // Sides not in use are written as auto, not cleared: the style sheet's resting position would
  // otherwise come back and stretch or move the dock.
  function hasInlineValue(dock, side) {
    const value = dock.style[side];
    return value !== '' && value !== 'auto';
  }

  function captureDockPlacement() {
    const dock = window.boardElement('floatingDock');
    if (!dock) return null;
    const rect = window.getChromeScreenRect(dock);
    if (rect.width <= 0 || rect.height <= 0) return null;
    const orientation = state.dockOrientation === 'horizontal' ? 'horizontal' : 'vertical';
    const range = freeRange(orientation, rect.width, rect.height);
    const left = clamp(rect.left, range.minLeft, range.maxLeft);
    const top = clamp(rect.top, range.minTop, range.maxTop);
    let anchor;
    if (orientation === 'horizontal') {
      if (hasInlineValue(dock, 'bottom')) anchor = 'bottom';
      else if (hasInlineValue(dock, 'top')) anchor = 'top';
      else anchor = rect.top + rect.height / 2 > window.innerHeight / 2 ? 'bottom' : 'top';
    } else if (hasInlineValue(dock, 'right')) {
      anchor = 'right';
    } else if (hasInlineValue(dock, 'left')) {
      anchor = 'left';
    } else {
      anchor = rect.left + rect.width / 2 > window.innerWidth / 2 ? 'right' : 'left';
    }
    return {
      version: 1,
      orientation,
      anchor,
      xRatio: ratioWithin(left, range.minLeft, range.maxLeft),
      yRatio: ratioWithin(top, range.minTop, range.maxTop),
    };
  }

  function normalizePlacement(placement, dock) {
    const orientation = placement.orientation === 'horizontal' || dock.classList.contains('horizontal')
      ? 'horizontal' : 'vertical';
    const anchors = orientation === 'horizontal' ? ['top', 'bottom'] : ['left', 'right'];
    const ratio = (value) => (isFiniteNumber(value) ? clamp(value, 0, 1) : 0.5);
    return {
      version: 1,
      orientation,
      anchor: anchors.includes(placement.anchor) ? placement.anchor : defaultAnchor(orientation),
      xRatio: ratio(placement.xRatio),
      yRatio: ratio(placement.yRatio),
    };
  }

  function applyDockPlacement(placement, { persist = false } = {}) {
    const dock = window.boardElement('floatingDock');
    if (!dock || !placement || typeof placement !== 'object') return false;
    const normalized = normalizePlacement(placement, dock);
    setOrientationClass(normalized.orientation);
    const rect = window.getChromeScreenRect(dock);
    if (rect.width <= 0 || rect.height <= 0) return false;
    const w = rect.width;
    const h = rect.height;
    const range = freeRange(normalized.orientation, w, h);
    const left = range.minLeft + normalized.xRatio * (range.maxLeft - range.minLeft);
    const top = range.minTop + normalized.yRatio * (range.maxTop - range.minTop);

    dock.style.right = 'auto';
    dock.style.bottom = 'auto';
    if (normalized.orientation === 'horizontal') {
      writeStyle(dock, 'left', left);
      if (normalized.anchor === 'bottom') {
        writeStyle(dock, 'bottom', Math.max(DOCK_EDGE_PADDING, window.innerHeight - (top + h)));
        dock.style.top = 'auto';
      } else {
        writeStyle(dock, 'top', top);
      }
    } else {
      writeStyle(dock, 'top', top);
      if (normalized.anchor === 'right') {
        writeStyle(dock, 'right', Math.max(DOCK_EDGE_PADDING, window.innerWidth - (left + w)));
        dock.style.left = 'auto';
      } else {
        writeStyle(dock, 'left', left);
      }
    }
    state.dockPlacement = normalized;
    if (persist) window.saveLocalState();
    return true;
  }

  function syncDockPlacementFromDOM(persist = false) {
    const placement = window.captureDockPlacement();
    if (!placement) return null;
    state.dockPlacement = placement;
    if (persist) window.saveLocalState();
    return placement;
  }

  function isDockPlacementSane(placement) {
    if (!placement || typeof placement !== 'object') return false;
    const { xRatio, yRatio } = placement;
    if (!isFiniteNumber(xRatio) || !isFiniteNumber(yRatio)) return false;
    if (xRatio < 0 || xRatio > 1 || yRatio < 0 || yRatio > 1) return false;
    if (placement.orientation === 'horizontal') {
      const anchor = placement.anchor === 'top' ? 'top' : 'bottom';
      return anchor === 'bottom' ? yRatio >= SANE_EDGE_RATIO : yRatio <= 1 - SANE_EDGE_RATIO;
    }
    const anchor = placement.anchor === 'left' ? 'left' : 'right';
    return anchor === 'right' ? xRatio >= SANE_EDGE_RATIO : xRatio <= 1 - SANE_EDGE_RATIO;
  }

  // The zoom of the chrome may still reflow the dock after the first apply: apply the same clean
  // ratios once more two frames later instead of re-measuring (which would drift).
  function ensureDefaultDockPlacement(persist = false) {
    const placement = window.isDockPlacementSane(state.dockPlacement) ? state.dockPlacement : { ...DEFAULT_DOCK_PLACEMENT };
    state.dockPlacement = placement;
    window.applyDockPlacement(placement, { persist });
    const settled = state.dockPlacement;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      window.applyDockPlacement(settled, { persist: false });
      state.dockPlacement = settled;
    }));
    return settled;
  }

  let resizeFrame = 0;
  function handleDockViewportResize() {
    if (resizeFrame) return;
    resizeFrame = requestAnimationFrame(() => {
      resizeFrame = 0;
      const placement = state.dockPlacement || window.captureDockPlacement();
      if (placement) window.applyDockPlacement(placement, { persist: false });
      window.reflowCanvasViewportLayout();
      window.updatePerfStatsPosition?.();
    });
  }

  function setDockOrientation(orientation, options = {}) {
    const next = orientation === 'horizontal' ? 'horizontal' : 'vertical';
    const captured = options.preservePosition === false ? null : window.captureDockPlacement();
    setOrientationClass(next);
    if (captured) {
      window.applyDockPlacement({ ...captured, orientation: next, anchor: defaultAnchor(next) }, { persist: false });
    }
  }

  // ---- Dragging ----

  function startDockDrag(e) {
    const dock = window.boardElement('floatingDock');
    if (!dock) return;
    if (e.cancelable) e.preventDefault();
    const rect = window.getChromeScreenRect(dock);
    const pointer = getPointerPos(e);
    state.dockDrag.active = true;
    state.dockDrag.offX = pointer.x - rect.left;
    state.dockDrag.offY = pointer.y - rect.top;
    dock.classList.add('dragging');
    dock.style.transition = 'none';
    dock.style.transform = 'none';
    dock.style.right = 'auto';
    dock.style.bottom = 'auto';
    writeStyle(dock, 'left', rect.left);
    writeStyle(dock, 'top', rect.top);
  }

  function handleDockDragMove(e) {
    const dock = window.boardElement('floatingDock');
    if (!dock || !state.dockDrag.active) return;
    const pointer = getPointerPos(e);
    const rect = window.getChromeScreenRect(dock);
    const range = freeRange(state.dockOrientation, rect.width, rect.height);
    writeStyle(dock, 'left', clamp(pointer.x - state.dockDrag.offX, range.minLeft, range.maxLeft));
    writeStyle(dock, 'top', clamp(pointer.y - state.dockDrag.offY, range.minTop, range.maxTop));
  }

  function handleDockDragEnd() {
    const dock = window.boardElement('floatingDock');
    if (!state.dockDrag.active) return;
    state.dockDrag.active = false;
    if (!dock) return;
    dock.classList.remove('dragging');
    const rect = window.getChromeScreenRect(dock);
    const viewW = window.innerWidth;
    const viewH = window.innerHeight;
    if (state.dockOrientation === 'horizontal') {
      if (rect.top + rect.height / 2 > viewH / 2) {
        writeStyle(dock, 'bottom', Math.max(DOCK_EDGE_PADDING, viewH - rect.bottom));
        dock.style.top = 'auto';
      } else {
        writeStyle(dock, 'top', Math.max(DOCK_SNAP_TOP_MIN, rect.top));
      }
    } else {
      if (rect.left + rect.width / 2 > viewW / 2) {
        writeStyle(dock, 'right', Math.max(DOCK_EDGE_PADDING, viewW - rect.right));
        dock.style.left = 'auto';
      } else {
        writeStyle(dock, 'left', Math.max(DOCK_EDGE_PADDING, rect.left));
      }
      if (rect.bottom > viewH - DOCK_EDGE_PADDING) writeStyle(dock, 'top', viewH - rect.height - DOCK_EDGE_PADDING);
    }
    window.syncDockPlacementFromDOM(false);
    window.saveLocalState();
    setTimeout(() => {
      dock.style.transition = DOCK_WIDTH_TRANSITION;
    }, TRANSITION_RESTORE_MS);
  }

  Object.assign(window, {
    captureDockPlacement,
    applyDockPlacement,
    syncDockPlacementFromDOM,
    isDockPlacementSane,
    ensureDefaultDockPlacement,
    handleDockViewportResize,
    setDockOrientation,
    startDockDrag,
    handleDockDragMove,
    handleDockDragEnd,
  });
})();
