// Touch layer start: builds the scaffold, wraps the desktop's tool switch, keeps the chrome at UI
// scale 1 and announces that the touch layer is ready. Runs after every other touch module.
(function () {
  'use strict';

  const TOOL_RETRY_MS = 200;
  const SCALE_SETTLE_MS = 50;
  const SCALED_ROOTS = ['.modal-overlay', '.cloud-modal', '.onboarding-overlay', '.cookie-consent-banner',
    '.cp-popover', '#font-family-picker-popover', '.cd-panel', '#nav-menu', '#context-menu'];
  const SCALED_INNER = ['.modal', '.cloud-modal-content', '.app-dialog-card'];
  const ROOT_SELECTOR = SCALED_ROOTS.join(', ');
  const INNER_SELECTOR = SCALED_INNER.join(', ');

  // A touch module's or the desktop's function, when it exists; a failure stays with it.
  const callGlobal = (owner, name, ...args) => window.MobileDom?.runOperation(owner ? `${owner}.${name}` : name, ...args);

  function suppressNativeZoom() {
    for (const type of ['gesturestart', 'gesturechange', 'gestureend']) {
      document.addEventListener(type, (event) => event.preventDefault(), { passive: false });
    }
    // No browser menu on a long press; the page's own context-menu handling still runs.
    const viewport = document.getElementById('canvas-viewport');
    if (viewport) viewport.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  function closeSheetOnRotate() {
    const top = callGlobal('MobileSheets', 'getTop');
    if (top && top.opts && top.opts.closeOnRotate) callGlobal('MobileSheets', 'close', top.id);
  }

  function centreView() {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      try {
        if (typeof window.centerCanvasView === 'function') window.centerCanvasView();
      } catch (error) {
        // the desktop centres again once it has loaded
      }
    }));
  }

  function wrapSetTool() {
    const original = window.setTool;
    if (typeof original !== 'function') {
      setTimeout(wrapSetTool, TOOL_RETRY_MS);
      return;
    }
    if (original.announcesToTouch) return;
    const wrapped = function (...args) {
      const result = original.apply(this, args);
      const tool = args[0];
      window.dispatchEvent(new CustomEvent('quorvane-active-tool-change', { detail: { tool } }));
      callGlobal('MobileDock', 'syncActiveTool', tool);
      callGlobal('MobileDrawingTray', 'renderChip', tool);
      return result;
    };
    wrapped.announcesToTouch = true;
    window.setTool = wrapped;
  }

  // ---- UI scale: the touch layout always runs at 1 ----

  function scaledElements() {
    const found = [];
    for (const root of document.querySelectorAll(ROOT_SELECTOR)) {
      found.push(root);
      for (const inner of root.querySelectorAll(INNER_SELECTOR)) found.push(inner);
    }
    return found;
  }

  // Writes only where the zoom is not 1 already, so the watchdog does not wake itself.
  function resetScale() {
    if (window.state) window.state.uiScale = 1;
    const found = scaledElements();
    for (const el of found) {
      if (el.style.zoom !== '1') el.style.zoom = '1';
    }
    return found;
  }

  // The desktop's settings load and its automatic scale call the published scale setter after the
  // touch boot; on the touch layout every request becomes 1, so the state and the page agree.
  function lockScaleSetter() {
    const original = window.applyUIScale;
    if (typeof original !== 'function' || original.keepsTouchScale) return;
    const locked = function (scale, ...rest) {
      return original.call(this, 1, ...rest);
    };
    locked.keepsTouchScale = true;
    window.applyUIScale = locked;
  }

  // The watchdog looks only at the zoom-bearing elements' style and at where new ones can appear:
  // the body's own children and the inside of the scaled containers.
  function startScaleWatchdog() {
    const watched = new WeakSet();
    let timer = 0;
    const schedule = () => {
      clearTimeout(timer);
      timer = setTimeout(() => watch(resetScale()), SCALE_SETTLE_MS);
    };
    const styleObserver = new MutationObserver(schedule);
    const structureObserver = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) {
          if (node.nodeType === 1) {
            schedule();
            return;
          }
        }
      }
    });
    function watch(elements) {
      for (const el of elements) {
        if (watched.has(el)) continue;
        watched.add(el);
        styleObserver.observe(el, { attributes: true, attributeFilter: ['style'] });
        if (el.matches(ROOT_SELECTOR)) structureObserver.observe(el, { childList: true, subtree: true });
      }
    }
    structureObserver.observe(document.body, { childList: true });
    watch(scaledElements());
  }

  function announceReady() {
    const root = document.documentElement.classList;
    root.remove('mobile-runtime-pending');
    root.add('mobile-runtime-ready');
    window.dispatchEvent(new CustomEvent('quorvane-mobile-ready'));
    console.log('[QuorvaneMobile] ready');
  }

  function start() {
    callGlobal('MobileDom', 'build');
    suppressNativeZoom();
    window.addEventListener('quorvane-orientation-change', closeSheetOnRotate);
    centreView();
    wrapSetTool();
    lockScaleSetter();
    resetScale();
    startScaleWatchdog();
    // The desktop's load handler applies the stored settings after this boot; settle the scale again.
    if (document.readyState === 'complete') resetScale();
    else window.addEventListener('load', () => resetScale(), { once: true });
    announceReady();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
  else start();
})();
