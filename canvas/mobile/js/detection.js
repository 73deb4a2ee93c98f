// Touch detection: classifies the device (phone, tablet, orientation, safe-area insets), keeps the
// classification current while the page lives and injects the touch layer's style sheets and scripts.
(function () {
  'use strict';

  const PHONE_SMALL_MAX = 375;
  const PHONE_MAX = 430;
  const TABLET_MAX = 1280;
  const RESIZE_SETTLE_MS = 100;
  const STYLE_SHEETS = ['variables', 'core', 'canvas', 'sheets', 'dock', 'top-menu', 'account-sheet',
    'mobile-settings', 'notes', 'modals', 'toolbar', 'context-menu', 'hide-desktop'];
  const SCRIPTS = ['icons', 'dom', 'ui-shield', 'keyboard', 'sheets', 'gestures', 'transforms', 'dock',
    'top-menu', 'topbar', 'format-toolbar', 'context-menu', 'note-picker', 'composer-sheet', 'modal-adapter',
    'mobile-settings', 'settings-sheet', 'cloud-sheets', 'drawing-tray', 'layers-panel', 'main'];
  const BODY_CLASSES = [
    ['is-phone', 'isPhone'], ['is-phone-small', 'isPhoneSmall'], ['is-phone-large', 'isPhoneLarge'],
    ['is-tablet', 'isTablet'], ['is-tablet-portrait', 'isTabletPortrait'],
    ['is-tablet-landscape', 'isTabletLandscape'], ['is-landscape', 'isLandscape'],
  ];
  const INSET_SIDES = ['top', 'right', 'bottom', 'left'];
  const ASSET_MARKER = 'data-mobile-asset';

  // The script element is only current while this file runs: keep its nonce for the injected ones.
  const ownScript = document.currentScript;
  const scriptNonce = (ownScript && ownScript.nonce) || '';

  function mobileRoot() {
    const boot = window.QuorvaneMobileBootstrap;
    const root = boot && typeof boot.mobileRoot === 'string' ? boot.mobileRoot : './mobile/';
    return new URL(root, document.baseURI).href;
  }

  // The smaller of the window and the screen per axis, so a narrowed window classifies by itself.
  function effectiveEdges() {
    const iw = window.innerWidth || 0;
    const ih = window.innerHeight || 0;
    const sw = (window.screen && window.screen.width) || iw;
    const sh = (window.screen && window.screen.height) || ih;
    const width = Math.min(iw || sw, sw || iw);
    const height = Math.min(ih || sh, sh || ih);
    return { shortEdge: Math.min(width, height), longEdge: Math.max(width, height) };
  }

  function isLandscape() {
    const iw = window.innerWidth || 0;
    const ih = window.innerHeight || 0;
    if (iw !== ih) return iw > ih;
    const type = window.screen && window.screen.orientation && window.screen.orientation.type;
    return typeof type === 'string' && type.indexOf('landscape') !== -1;
  }

  function readInsets() {
    const insets = { top: 0, right: 0, bottom: 0, left: 0 };
    const probe = document.createElement('div');
    probe.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;visibility:hidden;pointer-events:none;' +
      'padding:env(safe-area-inset-top,0px) env(safe-area-inset-right,0px) ' +
      'env(safe-area-inset-bottom,0px) env(safe-area-inset-left,0px);';
    (document.body || document.documentElement).appendChild(probe);
    try {
      const style = getComputedStyle(probe);
      for (const side of INSET_SIDES) {
        const value = parseFloat(style.getPropertyValue(`padding-${side}`));
        insets[side] = Number.isFinite(value) ? value : 0;
      }
    } finally {
      probe.remove();
    }
    return insets;
  }

  function classify() {
    const { shortEdge, longEdge } = effectiveEdges();
    const landscape = isLandscape();
    const isPhone = shortEdge <= PHONE_MAX;
    const isTablet = !isPhone && shortEdge <= TABLET_MAX;
    const boot = window.QuorvaneMobileBootstrap;
    return {
      enabled: true,
      hostRuntime: Boolean(boot && boot.hostRuntime),
      hasTouch: true,
      shortEdge,
      longEdge,
      isPhone,
      isPhoneSmall: shortEdge <= PHONE_SMALL_MAX,
      isPhoneLarge: shortEdge > PHONE_SMALL_MAX && shortEdge <= PHONE_MAX,
      isTablet,
      isTabletPortrait: isTablet && !landscape,
      isTabletLandscape: isTablet && landscape,
      isLandscape: landscape,
      safeAreaInsets: readInsets(),
    };
  }

  function apply(record) {
    window.QuorvaneMobile = record;
    const body = document.body;
    if (body) {
      body.classList.add('is-mobile');
      for (const [name, flag] of BODY_CLASSES) body.classList.toggle(name, Boolean(record[flag]));
      body.classList.toggle('is-portrait', !record.isLandscape);
    }
    const root = document.documentElement.style;
    for (const side of INSET_SIDES) root.setProperty(`--mobile-safe-${side}`, `${record.safeAreaInsets[side]}px`);
  }

  function reclassify() {
    const record = classify();
    apply(record);
    window.dispatchEvent(new CustomEvent('quorvane-orientation-change', {
      detail: {
        isLandscape: record.isLandscape,
        isPhone: record.isPhone,
        isTablet: record.isTablet,
        shortEdge: record.shortEdge,
        longEdge: record.longEdge,
        safeAreaInsets: record.safeAreaInsets,
      },
    }));
  }

  function installListeners() {
    if (window.QuorvaneMobileListening) return;
    window.QuorvaneMobileListening = true;
    const orientation = window.screen && window.screen.orientation;
    if (orientation && typeof orientation.addEventListener === 'function') {
      orientation.addEventListener('change', reclassify);
    }
    window.addEventListener('orientationchange', reclassify);
    if (window.visualViewport) window.visualViewport.addEventListener('resize', reclassify);
    let settle = 0;
    window.addEventListener('resize', () => {
      clearTimeout(settle);
      settle = setTimeout(reclassify, RESIZE_SETTLE_MS);
    });
  }

  function isPresent(selector, attribute, address) {
    for (const el of document.querySelectorAll(selector)) {
      if (el.getAttribute(ASSET_MARKER) === '1' && el[attribute] === address) return true;
    }
    return false;
  }

  function injectStyleSheets(root) {
    for (const name of STYLE_SHEETS) {
      const address = new URL(`css/${name}.css`, root).href;
      if (isPresent('link[rel="stylesheet"]', 'href', address)) continue;
      const link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = address;
      link.setAttribute(ASSET_MARKER, '1');
      document.head.appendChild(link);
    }
  }

  function injectScripts(root) {
    for (const name of SCRIPTS) {
      const address = new URL(`js/${name}.js`, root).href;
      if (isPresent('script', 'src', address)) continue;
      const script = document.createElement('script');
      script.src = address;
      script.async = false;
      script.defer = false;
      if (scriptNonce) script.nonce = scriptNonce;
      script.setAttribute(ASSET_MARKER, '1');
      document.body.appendChild(script);
    }
  }

  function boot() {
    apply(firstRecord);
    installListeners();
    const root = mobileRoot();
    injectStyleSheets(root);
    if (document.readyState === 'loading') {
      document.addEventListener('DOMContentLoaded', () => injectScripts(root), { once: true });
    } else {
      injectScripts(root);
    }
  }

  const firstRecord = classify();
  window.QuorvaneMobile = firstRecord;
  if (document.body) boot();
  else document.addEventListener('DOMContentLoaded', boot, { once: true });
})();
