// Scaffold of the touch chrome: top bar with its notice banner, dock drawer, sheet root, format bar
// and tool options bar. Each part is built once and reused when the page already has it.
(function () {
  'use strict';

  const WIP_TEXT = 'Mobile is unfinished \u2014 some features may not work';
  const WAVE_VIEWBOX = '0 0 1200 16';
  const WAVE_SEGMENTS = 15;

  const record = { built: false, elements: null };

  function createElement(tag, attributes = {}, markup) {
    const el = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes || {})) {
      if (value === undefined || value === null) continue;
      if (name === 'class') el.className = value;
      else if (name === 'dataset') Object.assign(el.dataset, value);
      else el.setAttribute(name, value);
    }
    if (markup !== undefined && markup !== null) el.innerHTML = markup;
    return el;
  }

  function iconHtml(key, options) {
    const icons = window.MobileIcons;
    return icons && typeof icons.html === 'function' ? icons.html(key, options) : '';
  }

  function svgIcon(paths, options = {}) {
    const icons = window.MobileIcons;
    if (!icons || typeof icons.svgMarkup !== 'function') return '';
    return icons.svgMarkup(paths, options.strokeWidth || 2, options.viewBox || '0 0 24 24');
  }

  // An uneven wave: fifteen quadratic segments whose crests and troughs vary in height.
  function wavePath() {
    const step = 1200 / WAVE_SEGMENTS;
    const depths = [9, 5, 11, 6, 10, 4, 12, 7, 9, 5, 11, 6, 10, 5, 8];
    let d = 'M0 0 L0 6';
    for (let i = 0; i < WAVE_SEGMENTS; i += 1) {
      const controlY = i % 2 === 0 ? depths[i] + 4 : Math.max(0, depths[i] - 5);
      d += ` Q${Math.round(step * i + step / 2)} ${controlY} ${Math.round(step * (i + 1))} ${i % 2 === 0 ? 7 : 5}`;
    }
    return `${d} L1200 0 Z`;
  }

  function waveMarkup() {
    return `<svg class="m-wip-wave" viewBox="${WAVE_VIEWBOX}" preserveAspectRatio="none" aria-hidden="true">` +
      '<defs><linearGradient id="m-wip-wave-grad" x1="0" y1="0" x2="1" y2="0">' +
      '<stop offset="0%" stop-color="#f59e0b"/><stop offset="50%" stop-color="#f97316"/>' +
      '<stop offset="100%" stop-color="#f59e0b"/></linearGradient></defs>' +
      `<path d="${wavePath()}" fill="url(#m-wip-wave-grad)"/></svg>`;
  }

  function buildBanner() {
    const banner = createElement('div', { id: 'm-wip-banner' });
    const tape = createElement('div', { class: 'm-wip-tape' });
    const warning = svgIcon('<path d="M12 3L2 20h20z"/><path d="M12 10v4M12 17v.01"/>', { strokeWidth: 2.2 });
    tape.appendChild(createElement('span', { class: 'm-wip-icon', 'aria-hidden': 'true' }, warning));
    const text = createElement('span', { class: 'm-wip-text' });
    text.textContent = WIP_TEXT;
    tape.appendChild(text);
    banner.appendChild(tape);
    banner.insertAdjacentHTML('beforeend', waveMarkup());
    return banner;
  }

  function buildTopbar() {
    const topbar = createElement('header', { id: 'm-topbar' });
    const row = createElement('div', { class: 'm-topbar-row' });
    const left = createElement('div', { class: 'm-topbar-left' });
    left.appendChild(createElement('button', {
      type: 'button', id: 'm-hamburger-btn', class: 'm-hamburger m-icon-btn m-tap', 'aria-label': 'Open menu',
    }, iconHtml('hamburger')));
    const center = createElement('div', { class: 'm-topbar-center' });
    center.appendChild(createElement('div', { id: 'm-topbar-title-slot', class: 'm-topbar-title-slot' }));
    const right = createElement('div', { class: 'm-topbar-right' });
    right.appendChild(createElement('div', { id: 'm-topbar-right-slot' }));
    row.append(left, center, right);
    topbar.append(row, buildBanner());
    return topbar;
  }

  function buildDock() {
    const dock = createElement('aside', { id: 'm-dock', 'aria-label': 'Tools and actions' });
    dock.append(
      createElement('div', { id: 'm-dock-handle', class: 'm-dock-handle' }),
      createElement('div', { id: 'm-dock-peek-bar', class: 'm-dock-peek-bar' }),
      createElement('div', { id: 'm-dock-body', class: 'm-dock-body' }));
    return dock;
  }

  const PARTS = [
    ['topbar', 'm-topbar', buildTopbar],
    [null, 'm-dock-backdrop', () => createElement('div', { id: 'm-dock-backdrop' })],
    ['dock', 'm-dock', buildDock],
    ['sheetRoot', 'm-sheet-root', () => createElement('div', { id: 'm-sheet-root' })],
    ['formatToolbar', 'm-format-toolbar',
      () => createElement('div', { id: 'm-format-toolbar', role: 'toolbar', 'aria-label': 'Text formatting' })],
    ['toolOptions', 'm-tool-options',
      () => createElement('div', { id: 'm-tool-options', role: 'toolbar', 'aria-label': 'Tool options' })],
  ];

  function build() {
    if (!document.body) return null;
    if (record.built && record.elements) return record.elements;
    const elements = {};
    for (const [key, id, make] of PARTS) {
      let el = document.getElementById(id);
      if (!el) {
        el = make();
        document.body.appendChild(el);
      }
      if (key) elements[key] = el;
    }
    record.elements = elements;
    record.built = true;
    return elements;
  }

  // An element with a class and plain text: what the surfaces build from outside values.
  function element(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  // The touch surfaces' one road to an operation: a global name ("name" or "Owner.method"), or a
  // list of them of which the first that holds a function runs. None leaves the entry without
  // effect; a throw or a failed promise is a warning, so the surface that asked goes on.
  function findOperation(path) {
    const parts = String(path).split('.');
    let owner = window;
    for (const part of parts.slice(0, -1)) {
      owner = owner?.[part];
      if (!owner) return null;
    }
    const fn = owner[parts[parts.length - 1]];
    return typeof fn === 'function' ? { fn, owner } : null;
  }

  function runOperation(paths, ...args) {
    for (const path of [].concat(paths)) {
      const found = findOperation(path);
      if (!found) continue;
      try {
        const result = found.fn.apply(found.owner, args);
        if (result && typeof result.catch === 'function') {
          result.catch((error) => console.warn(`[QuorvaneMobile] ${path} failed:`, error));
        }
        return result;
      } catch (error) {
        console.warn(`[QuorvaneMobile] ${path} failed:`, error);
        return undefined;
      }
    }
    return undefined;
  }

  const hasOperation = (paths) => [].concat(paths).some((path) => findOperation(path) !== null);

  // Reading any key yields that icon's markup.
  const icons = new Proxy({}, { get: (target, key) => (typeof key === 'string' ? iconHtml(key) : undefined) });

  window.MobileDom = {
    get built() { return record.built; },
    get elements() { return record.elements; },
    build,
    createElement,
    element,
    svgIcon,
    icons,
    runOperation,
    hasOperation,
  };
})();
