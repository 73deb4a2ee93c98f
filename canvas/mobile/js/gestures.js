// Touch gestures on the board: one finger pans (move tool) and carries on with momentum, two
// fingers pinch-zoom and pan, quick two- and three-finger taps undo and redo. A one-finger touch
// on a note is handed to the desktop's own note dragging as mouse input.
(function () {
  'use strict';

  const TAP_MAX_MS = 260;
  const TAP_SLOP_PX = 8;
  const PINCH_MIN_DISTANCE_PX = 20;
  const MIN_ZOOM = 0.1;
  const MAX_ZOOM = 5;
  const MOMENTUM_FRICTION = 0.95;
  const MOMENTUM_STOP = 0.5;
  const VELOCITY_SAMPLES = 5;
  const FRAME_MS = 16;
  const ATTACH_RETRY_MS = 100;
  const EDITABLE_SELECTOR = '[contenteditable="true"], .text-editor, .code-editor, .chk-text, '
    + '.note-title[contenteditable="true"], input, textarea';

  const g = {
    gesture: null,
    touches: new Map(), // id -> { startX, startY, x, y }
    count: 0,
    countAtStart: 0,
    tapStartTime: 0,
    tapMoved: false,
    panOrigin: null,
    scrollStart: null,
    pinch: null,
    samples: [],
    momentumFrame: 0,
    onNote: false,
    noteDrag: null,
  };
  let viewport = null;
  // Set when a forwarded note touch ends: the browser may then still send the mouse events it
  // makes of a tap, which would press the note a second time.
  let compatMousePending = false;

  const now = () => performance.now();
  const asElement = (target) => (target instanceof Element ? target : target?.parentElement || null);
  const appState = () => window.state || {};

  function currentScale() {
    const scale = Number(appState().scale);
    return Number.isFinite(scale) && scale > 0 ? scale : 1;
  }

  const callDesktop = (name, ...args) => window.MobileDom.runOperation(name, ...args);

  function isIgnoredTarget(target) {
    const el = asElement(target);
    return Boolean(el && (el.closest(EDITABLE_SELECTOR) || el.closest('.gizmo-handle')));
  }

  function own(e) {
    e.stopPropagation();
    if (e.cancelable) e.preventDefault();
  }

  // ---- finger book-keeping ----

  function remember(touch) {
    const known = g.touches.get(touch.identifier);
    if (known) {
      known.x = touch.clientX;
      known.y = touch.clientY;
      // Every finger of a tap must stay where it landed, not only the last one lifted.
      if (Math.abs(known.x - known.startX) > TAP_SLOP_PX || Math.abs(known.y - known.startY) > TAP_SLOP_PX) {
        g.tapMoved = true;
      }
    } else {
      g.touches.set(touch.identifier, { startX: touch.clientX, startY: touch.clientY, x: touch.clientX, y: touch.clientY });
    }
  }

  function resetGesture() {
    g.gesture = null;
    g.touches.clear();
    g.count = 0;
    g.countAtStart = 0;
    g.pinch = null;
    g.onNote = false;
  }

  // ---- pan and momentum ----

  function stopMomentum() {
    if (g.momentumFrame) cancelAnimationFrame(g.momentumFrame);
    g.momentumFrame = 0;
  }

  function startPan(touch) {
    stopMomentum();
    g.gesture = 'pan';
    g.onNote = false;
    g.panOrigin = { x: touch.clientX, y: touch.clientY };
    g.scrollStart = { left: viewport.scrollLeft, top: viewport.scrollTop };
    g.samples = [{ x: touch.clientX, y: touch.clientY, time: now() }];
  }

  function movePan(touch) {
    viewport.scrollLeft = g.scrollStart.left - (touch.clientX - g.panOrigin.x);
    viewport.scrollTop = g.scrollStart.top - (touch.clientY - g.panOrigin.y);
    g.samples.push({ x: touch.clientX, y: touch.clientY, time: now() });
    if (g.samples.length > VELOCITY_SAMPLES) g.samples.shift();
  }

  function startMomentum() {
    const samples = g.samples;
    if (samples.length < 2) return;
    const first = samples[0];
    const last = samples[samples.length - 1];
    const dt = last.time - first.time;
    if (!(dt > 0)) return;
    let vx = (-(last.x - first.x) * FRAME_MS) / dt;
    let vy = (-(last.y - first.y) * FRAME_MS) / dt;
    const stopped = () => Math.abs(vx) < MOMENTUM_STOP && Math.abs(vy) < MOMENTUM_STOP;
    if (stopped()) return;
    const step = () => {
      vx *= MOMENTUM_FRICTION;
      vy *= MOMENTUM_FRICTION;
      if (stopped()) {
        g.momentumFrame = 0;
        return;
      }
      viewport.scrollLeft += vx;
      viewport.scrollTop += vy;
      g.momentumFrame = requestAnimationFrame(step);
    };
    g.momentumFrame = requestAnimationFrame(step);
  }

  // ---- pinch ----

  const distance = (a, b) => Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY);
  const midpoint = (a, b) => ({ x: (a.clientX + b.clientX) / 2, y: (a.clientY + b.clientY) / 2 });

  // What the first finger began on the desktop is undone by the second: a pinch is no stroke,
  // no selection box and no note drag.
  function cancelDesktopInteraction() {
    const s = appState();
    if (s.isDrawing) callDesktop('discardStroke');
    if (s.isSelecting) {
      s.isSelecting = false;
      const box = document.getElementById('selection-box');
      if (box) box.style.display = 'none';
      s.lassoPath?.remove?.();
      s.lassoPath = null;
    }
    if (s.isPanning) callDesktop('stopPanning');
    cancelNoteDrag();
  }

  function startPinch(a, b) {
    stopMomentum();
    g.gesture = 'pinch';
    g.pinch = { distance: distance(a, b), scale: currentScale(), mid: midpoint(a, b) };
    cancelDesktopInteraction();
  }

  function updatePinch(a, b) {
    const d = distance(a, b);
    if (d < PINCH_MIN_DISTANCE_PX) return;
    const mid = midpoint(a, b);
    // Fingers that landed closer than the minimum measure the pinch from where they first part.
    if (g.pinch.distance < PINCH_MIN_DISTANCE_PX) {
      g.pinch.distance = d;
      g.pinch.scale = currentScale();
    }
    if (typeof window.applyCanvasZoom === 'function') {
      const target = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, (g.pinch.scale * d) / g.pinch.distance));
      callDesktop('applyCanvasZoom', target, { anchorClientX: mid.x, anchorClientY: mid.y });
    }
    viewport.scrollLeft += g.pinch.mid.x - mid.x;
    viewport.scrollTop += g.pinch.mid.y - mid.y;
    g.pinch.mid = mid;
  }

  // ---- note drags through the desktop's mouse handling ----

  function forwardMouse(type, target, point, buttons) {
    if (!target || !target.isConnected) return;
    target.dispatchEvent(new MouseEvent(type, {
      bubbles: true, cancelable: true, view: window, clientX: point.x, clientY: point.y, button: 0, buttons,
    }));
  }

  function beginNoteDrag(target, touch) {
    const point = { x: touch.clientX, y: touch.clientY };
    g.noteDrag = { target, start: point, last: point };
    forwardMouse('mousedown', target, point, 1);
  }

  function moveNoteDrag(touch) {
    g.noteDrag.last = { x: touch.clientX, y: touch.clientY };
    forwardMouse('mousemove', g.noteDrag.target, g.noteDrag.last, 1);
  }

  function endNoteDrag() {
    const drag = g.noteDrag;
    if (!drag) return;
    g.noteDrag = null;
    compatMousePending = true;
    forwardMouse('mouseup', drag.target, drag.last, 0);
  }

  // A second finger turns the drag into a pinch: the note goes back to where it was, so a pinch
  // begun over a note never moves it nor leaves an undo step.
  function cancelNoteDrag() {
    const drag = g.noteDrag;
    if (!drag) return;
    drag.last = drag.start;
    forwardMouse('mousemove', drag.target, drag.start, 1);
    endNoteDrag();
  }

  function swallowCompatMouse(e) {
    if (!compatMousePending) return;
    const fromTouch = e.sourceCapabilities ? e.sourceCapabilities.firesTouchEvents : e.isTrusted;
    if (fromTouch) e.stopImmediatePropagation();
  }

  // ---- multi-finger taps ----

  function multiFingerTap(count) {
    if (count === 2) {
      if (typeof window.historyUndo === 'function') callDesktop('historyUndo');
      else if (typeof window.HistoryManager?.undo === 'function') window.HistoryManager.undo();
    } else if (count === 3) {
      if (typeof window.historyRedo === 'function') callDesktop('historyRedo');
      else if (typeof window.HistoryManager?.redo === 'function') window.HistoryManager.redo();
    }
  }

  // ---- touch events ----

  function onTouchStart(e) {
    if (isIgnoredTarget(e.target)) return;
    stopMomentum();
    const time = now();
    if (g.touches.size === 0) {
      g.tapStartTime = time;
      g.tapMoved = false;
    }
    for (const touch of e.touches) remember(touch);
    g.count = e.touches.length;
    g.countAtStart = g.count;

    if (g.count === 1) {
      const touch = e.touches[0];
      const target = asElement(e.target);
      g.gesture = 'tap';
      g.onNote = false;
      if (target && target.closest('.note')) {
        g.onNote = true;
        g.gesture = 'pan';
        if (appState().tool === 'move') beginNoteDrag(target, touch);
        return;
      }
      if ((appState().tool || 'move') === 'move') {
        startPan(touch);
        own(e);
      } else {
        g.gesture = 'draw';
      }
      return;
    }
    if (g.count === 2) startPinch(e.touches[0], e.touches[1]);
    else g.gesture = 'tap';
    own(e);
  }

  function onTouchMove(e) {
    if (isIgnoredTarget(e.target)) return;
    for (const touch of e.touches) remember(touch);
    const n = e.touches.length;
    if (g.gesture === 'pan' && n === 1 && !g.onNote) {
      movePan(e.touches[0]);
      own(e);
    } else if (g.gesture === 'pinch' && n === 2) {
      updatePinch(e.touches[0], e.touches[1]);
      own(e);
    } else if (n === 2) {
      startPinch(e.touches[0], e.touches[1]);
      own(e);
    } else if (g.noteDrag && n === 1) {
      moveNoteDrag(e.touches[0]);
    }
  }

  function onTouchEnd(e) {
    for (const touch of e.changedTouches) {
      if (g.touches.has(touch.identifier)) remember(touch);
      g.touches.delete(touch.identifier);
    }
    if (g.gesture === null) return;
    const remaining = e.touches.length;
    g.count = remaining;
    if (remaining === 1 && g.gesture === 'pinch') {
      startPan(e.touches[0]);
      return;
    }
    if (remaining > 0) return;
    endNoteDrag();
    if (g.gesture === 'pan' && !g.onNote) startMomentum();
    if (!g.tapMoved && now() - g.tapStartTime < TAP_MAX_MS && g.countAtStart >= 2) multiFingerTap(g.countAtStart);
    resetGesture();
  }

  function onTouchCancel() {
    stopMomentum();
    cancelNoteDrag();
    resetGesture();
  }

  function attach() {
    viewport = document.getElementById('canvas-viewport');
    if (!viewport) {
      setTimeout(attach, ATTACH_RETRY_MS);
      return;
    }
    viewport.addEventListener('touchstart', onTouchStart, { passive: false });
    viewport.addEventListener('touchmove', onTouchMove, { passive: false });
    viewport.addEventListener('touchend', onTouchEnd, { passive: true });
    viewport.addEventListener('touchcancel', onTouchCancel, { passive: true });
  }

  function install() {
    for (const type of ['mousemove', 'mousedown', 'mouseup']) window.addEventListener(type, swallowCompatMouse, true);
    window.addEventListener('touchstart', () => { compatMousePending = false; }, true);
    window.addEventListener('click', () => { compatMousePending = false; }, true);
    attach();
  }

  window.MobileGestures = {
    isGestureActive: () => g.gesture !== null,
    getGesture: () => g.gesture,
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install);
  else install();
})();
