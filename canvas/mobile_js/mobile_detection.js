// Boot shim: the page's first script. Decides once, at parse time, whether the page runs with the
// touch layout and, if so, loads the touch detection module that injects the touch layer.
(function () {
  'use strict';

  const MOBILE_ROOT = './mobile/';
  const DETECTION_PATH = 'js/detection.js';
  const MOBILE_AGENTS = /Android|webOS|iPhone|iPad|iPod|BlackBerry|IEMobile|Opera Mini/i;
  const TOUCH_SHORT_EDGE_MAX = 1280;
  const TOUCH_WINDOW_WIDTH_MAX = 1180;

  // "1"/"true" and "0"/"false" decide; anything else leaves it to detection (null).
  function addressChoice() {
    try {
      const value = new URL(window.location.href).searchParams.get('mobile');
      if (value === '1' || value === 'true') return true;
      if (value === '0' || value === 'false') return false;
    } catch (error) {
      // an address that does not parse decides nothing
    }
    return null;
  }

  function hasTouch() {
    let coarse = false;
    try {
      coarse = typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches;
    } catch (error) {
      coarse = false;
    }
    return coarse || (navigator.maxTouchPoints || 0) > 0 || 'ontouchstart' in window;
  }

  // The screen's short edge decides here (a touch laptop's narrowed window stays desktop-sized).
  function screenFits() {
    const innerWidth = window.innerWidth || 0;
    const innerHeight = window.innerHeight || 0;
    const width = (window.screen && window.screen.width) || innerWidth;
    const height = (window.screen && window.screen.height) || innerHeight;
    return Math.min(width, height) <= TOUCH_SHORT_EDGE_MAX || innerWidth <= TOUCH_WINDOW_WIDTH_MAX;
  }

  function chooseTouch() {
    const chosen = addressChoice();
    if (chosen !== null) return chosen;
    if (!hasTouch()) return false;
    if (MOBILE_AGENTS.test(navigator.userAgent || '')) return true;
    return screenFits();
  }

  function runsInHost() {
    return window.location.protocol === 'host:' || /Host/.test(navigator.userAgent || '') ||
      window.location.hostname.indexOf('host.localhost') !== -1 || typeof window.__HOST__ !== 'undefined';
  }

  function loadDetection() {
    const address = new URL(MOBILE_ROOT + DETECTION_PATH, document.baseURI).href;
    for (const script of document.querySelectorAll('script[data-mobile-bootstrap="1"]')) {
      if (script.src === address) return;
    }
    const own = document.currentScript;
    const script = document.createElement('script');
    script.src = address;
    script.async = false;
    script.defer = false;
    if (own && own.nonce) script.nonce = own.nonce;
    script.setAttribute('data-mobile-bootstrap', '1');
    document.head.appendChild(script);
  }

  const enabled = chooseTouch();
  window.QuorvaneMobileBootstrap = { enabled, hostRuntime: runsInHost(), mobileRoot: MOBILE_ROOT };
  if (!enabled) return;
  document.documentElement.classList.add('mobile-runtime-pending');
  loadDetection();
})();
