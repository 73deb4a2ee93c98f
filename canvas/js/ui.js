// Shell basics shared by the chrome modules (ui-*.js): the zoom arithmetic of the UI-scaled
// chrome and the layout that keeps the board's viewport below the top chrome.
(function () {
  'use strict';

  // Engines disagree on CSS zoom: newer Chromium reports getBoundingClientRect() of a zoomed
  // element as drawn on screen, Chromium 102 (the desktop web view) in the element's own unzoomed
  // space. One probe tells which, so chrome code can work in screen pixels in both.
  let rectsIncludeZoom = null;

  function probeRectsIncludeZoom() {
    if (rectsIncludeZoom !== null) return rectsIncludeZoom;
    const probe = document.createElement('div');
    probe.style.cssText = 'position:fixed;left:0;top:0;width:100px;height:10px;zoom:2;visibility:hidden;pointer-events:none;';
    (document.body || document.documentElement).appendChild(probe);
    const width = probe.getBoundingClientRect().width;
    probe.remove();
    rectsIncludeZoom = width > 150;
    return rectsIncludeZoom;
  }

  // The accumulated CSS zoom of an element (its own and its ancestors').
  function getChromeZoom(el) {
    let zoom = 1;
    for (let node = el; node && node.nodeType === 1; node = node.parentElement) {
      const value = parseFloat(getComputedStyle(node).zoom);
      if (Number.isFinite(value) && value > 0) zoom *= value;
    }
    return zoom;
  }

  // An element's rectangle in window (screen) pixels, whatever the engine's zoom model.
  function getChromeScreenRect(el) {
    const rect = el.getBoundingClientRect();
    const factor = probeRectsIncludeZoom() ? 1 : getChromeZoom(el);
    return {
      left: rect.left * factor,
      top: rect.top * factor,
      right: rect.right * factor,
      bottom: rect.bottom * factor,
      width: rect.width * factor,
      height: rect.height * factor,
    };
  }

  // A length in screen pixels as a style value of an element drawn at the given zoom.
  function toChromeStyleLength(screenPx, el) {
    return screenPx / (el ? getChromeZoom(el) : 1);
  }

  function isShown(el) {
    if (!el || el.hidden) return false;
    const style = getComputedStyle(el);
    return style.display !== 'none' && style.visibility !== 'hidden';
  }

  function bottomOf(id) {
    const el = document.getElementById(id);
    if (!isShown(el)) return 0;
    const rect = getChromeScreenRect(el);
    if (!Number.isFinite(rect.bottom) || rect.width <= 0 || rect.height <= 0) return 0;
    return rect.bottom;
  }

  function getTopChromeMetrics() {
    const titlebarBottom = bottomOf('host-titlebar');
    const headerBottom = bottomOf('app-header');
    const optionsBottom = bottomOf('options-bar');
    return {
      titlebarBottom,
      headerBottom,
      optionsBottom,
      chromeBottom: Math.max(titlebarBottom, headerBottom, optionsBottom, 0),
    };
  }

  function reflowCanvasViewportLayout() {
    const viewport = window.boardElement('viewport');
    if (!viewport) return 0;
    if (document.body.classList.contains('host-app')) {
      const top = Math.round(Math.max(0, getTopChromeMetrics().chromeBottom));
      viewport.style.top = `${top}px`;
      viewport.style.height = `calc(100% - ${top}px)`;
      return top;
    }
    viewport.style.top = '';
    viewport.style.height = '';
    const top = viewport.getBoundingClientRect().top;
    return Number.isFinite(top) ? top : 0;
  }

  let resizeFrame = 0;
  window.addEventListener('resize', () => {
    if (resizeFrame) return;
    resizeFrame = requestAnimationFrame(() => {
      resizeFrame = 0;
      window.reflowCanvasViewportLayout();
      if (typeof window.updatePerfStatsPosition === 'function') window.updatePerfStatsPosition();
    });
  });

  Object.assign(window, {
    getChromeZoom, getChromeScreenRect, toChromeStyleLength, getTopChromeMetrics, reflowCanvasViewportLayout,
  });
})();
