// Keeps presses on the touch chrome away from the desktop's window-level input routing, which
// would otherwise start a stroke, an erase or a selection box under a button.
(function () {
  'use strict';

  const SELECTORS = ['#m-topbar', '#m-dock', '#m-dock-backdrop', '#m-sheet-root', '#m-tool-options',
    '#m-opt-popover', '#m-format-toolbar', '#m-top-menu-panel', '#m-top-menu-backdrop', '.m-sheet',
    '.m-opt-popover'];
  const GUARDED = SELECTORS.join(', ');
  const EVENTS = ['touchstart', 'touchmove', 'mousedown', 'mousemove'];
  // Their native thumb and picker handling needs the whole sequence.
  const EXEMPT_INPUTS = ['range', 'color'];

  let installed = false;

  function isGuarded(target) {
    const el = target instanceof Element ? target : target && target.parentElement;
    if (!el || !el.closest(GUARDED)) return false;
    return !(el instanceof HTMLInputElement && EXEMPT_INPUTS.includes(el.type));
  }

  // On the document in the bubble phase: the target and every document listener of the touch
  // layer have run by then; only the window's listeners are spared the event. Defaults stay.
  function onEvent(event) {
    if (isGuarded(event.target)) event.stopPropagation();
  }

  function install() {
    if (installed) return;
    installed = true;
    for (const type of EVENTS) document.addEventListener(type, onEvent, { passive: true });
  }

  window.MobileUIShield = { SELECTORS, install, isGuarded };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install, { once: true });
  else install();
})();
