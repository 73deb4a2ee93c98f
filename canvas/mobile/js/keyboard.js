// Soft keyboard: tells whether the on-screen keyboard is open and how tall it is, as a body class,
// two root properties and a window event, and keeps the focused editor in view above it.
(function () {
  'use strict';

  const OPEN_THRESHOLD_PX = 150;
  const SETTLE_MS = 60;
  const ASSUMED_HEIGHT_PX = 320;
  const FOCUS_OUT_GRACE_MS = 120;

  const current = { open: false, height: 0, visualViewport: false };
  let installed = false;

  function publish() {
    document.body.classList.toggle('m-keyboard-open', current.open);
    const root = document.documentElement.style;
    root.setProperty('--m-keyboard-height', `${current.height}px`);
    root.setProperty('--m-keyboard-open', current.open ? '1' : '0');
    window.dispatchEvent(new CustomEvent('m-keyboard-change', { detail: { open: current.open, height: current.height } }));
  }

  function setState(open, height) {
    const next = open ? height : 0;
    if (open === current.open && next === current.height) return;
    current.open = open;
    current.height = next;
    publish();
  }

  function measure() {
    const viewport = window.visualViewport;
    const delta = window.innerHeight - viewport.height;
    if (delta > OPEN_THRESHOLD_PX) setState(true, Math.max(0, Math.round(delta)));
    else setState(false, 0);
  }

  function watchViewport() {
    let timer = 0;
    const settle = () => {
      clearTimeout(timer);
      timer = setTimeout(measure, SETTLE_MS);
    };
    window.visualViewport.addEventListener('resize', settle);
    window.visualViewport.addEventListener('scroll', settle);
  }

  const isTyping = (el) => Boolean(el) && (el.isContentEditable || el.tagName === 'INPUT' || el.tagName === 'TEXTAREA');
  const isEditable = (el) => isTyping(el) || (Boolean(el) && el.tagName === 'SELECT');

  // Without a visual viewport the keyboard is assumed to follow the focus.
  function watchFocus() {
    document.addEventListener('focusin', (event) => {
      if (isEditable(event.target)) setState(true, ASSUMED_HEIGHT_PX);
    }, true);
    document.addEventListener('focusout', () => {
      setTimeout(() => {
        if (!isTyping(document.activeElement)) setState(false, 0);
      }, FOCUS_OUT_GRACE_MS);
    }, true);
  }

  function keepFocusInView(event) {
    if (!event.detail || !event.detail.open) return;
    requestAnimationFrame(() => {
      try {
        const focused = document.activeElement;
        if (focused && focused !== document.body) focused.scrollIntoView({ block: 'center', behavior: 'smooth' });
      } catch (error) {
        // nothing to scroll
      }
    });
  }

  function install() {
    if (installed) return;
    installed = true;
    current.visualViewport = Boolean(window.visualViewport);
    if (current.visualViewport) watchViewport();
    else watchFocus();
    window.addEventListener('m-keyboard-change', keepFocusInView);
  }

  window.MobileKeyboard = {
    isOpen: () => current.open,
    getHeight: () => current.height,
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install, { once: true });
  else install();
})();
