// Icon registry of the touch layout: the desktop's own SVG files as images, and inline stroke
// icons that follow the text colour.
(function () {
  'use strict';

  const ASSET_BASE = '../assets/';
  const DEFAULT_CLASS = 'm-icon';

  const ASSET_PATHS = {
    logo: 'quorvane.svg',
    person: 'person.svg',
    toolMove: 'move.svg',
    toolPen: 'annotate.svg',
    toolLine: 'line.svg',
    toolSquare: 'square.svg',
    toolCircle: 'circle.svg',
    toolTriangle: 'triangle.svg',
    toolNote: 'note.svg',
    toolEraser: 'eraser.svg',
    undo: 'undo.svg',
    redo: 'redo.svg',
    delete: 'delete.svg',
    create: 'create.svg',
    edit: 'edit.svg',
    write: 'write.svg',
    shapes: 'shapes.svg',
    layers: 'layers.svg',
    zoom: 'zoom.svg',
    toolSelect: 'select.svg',
    chat: 'message.svg',
    help: 'help.svg',
    rotate: 'rotate.svg',
    scale: 'scale.svg',
    vertexMode: 'vertexmode.svg',
    lassoSelect: 'lassoselect.svg',
    boxSelect: 'boxselect.svg',
    deselect: 'deselect.svg',
    closeX: 'x.svg',
    folderCollection: 'folder-collection.svg',
  };

  // Path markup on a 24 x 24 box; [markup, stroke width] where the width is not 2.
  const INLINE_SVGS = {
    hamburger: ['<path d="M4 6h16M4 12h16M4 18h16"/>', 2.2],
    chevronRight: ['<path d="M9 5l7 7-7 7"/>', 2.2],
    chevronDown: ['<path d="M5 9l7 7 7-7"/>', 2.2],
    chevronUp: ['<path d="M5 15l7-7 7 7"/>', 2.2],
    chevronLeft: ['<path d="M15 5l-7 7 7 7"/>', 2.2],
    close: ['<path d="M6 6l12 12M18 6L6 18"/>', 2.4],
    back: ['<path d="M19 12H5M11 6l-6 6 6 6"/>'],
    plus: ['<path d="M12 5v14M5 12h14"/>', 2.4],
    rotateReset: ['<path d="M20 11a8 8 0 0 0-14.6-4.5M4 4v4h4"/><path d="M4 13a8 8 0 0 0 14.6 4.5M20 20v-4h-4"/>'],
    search: ['<circle cx="11" cy="11" r="7"/><path d="M16.5 16.5L21 21"/>'],
    lock: ['<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>'],
    unlock: ['<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 7.7-1.5"/>'],
    cloud: ['<path d="M7 18h10.5a4.5 4.5 0 0 0 .6-8.96A6 6 0 0 0 6.5 10.1 4 4 0 0 0 7 18z"/>'],
    user: ['<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7"/>'],
    settings: ['<circle cx="12" cy="12" r="3"/><path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z"/>', 1.8],
    star: ['<path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1.1 6.2L12 17.3 6.4 20.2l1.1-6.2L3 9.6l6.2-.9z"/>'],
    logIn: ['<path d="M15 3h4a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2h-4"/><path d="M10 17l5-5-5-5M15 12H3"/>'],
    logOut: ['<path d="M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4"/><path d="M16 17l5-5-5-5M21 12H9"/>'],
    info: ['<circle cx="12" cy="12" r="9"/><path d="M12 11v6M12 7.5v.01"/>'],
    shield: ['<path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"/>'],
    document: ['<path d="M4 5a2 2 0 0 1 2-2h6v18H6a2 2 0 0 1-2-2z"/><path d="M12 3h6a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2h-6"/>'],
    cookie: ['<path d="M21 12.5A9 9 0 1 1 11.5 3a3 3 0 0 0 3.5 3.5 3 3 0 0 0 3.5 3.5 3 3 0 0 0 2.5 2.5z"/><path d="M8.5 9.5v.01M8 15v.01M12.5 13v.01M15.5 16.5v.01"/>'],
    share: ['<circle cx="18" cy="5" r="3"/><circle cx="6" cy="12" r="3"/><circle cx="18" cy="19" r="3"/><path d="M8.6 10.5l6.8-4M8.6 13.5l6.8 4"/>'],
    bold: ['<path d="M7 4h6a4 4 0 0 1 0 8H7zM7 12h7a4 4 0 0 1 0 8H7z"/>', 2.4],
    italic: ['<path d="M10 4h8M6 20h8M14 4l-4 16"/>'],
    underline: ['<path d="M7 4v7a5 5 0 0 0 10 0V4M5 20h14"/>'],
    strike: ['<path d="M4 12h16M16.5 7.5C16 5.5 14.2 4.5 12 4.5c-2.5 0-4.5 1.3-4.5 3.5 0 1.3.7 2.3 2 3M7.5 16.5c.5 2 2.3 3 4.5 3 2.5 0 4.5-1.3 4.5-3.5 0-.8-.2-1.4-.6-2"/>'],
    listBullet: ['<path d="M9 6h11M9 12h11M9 18h11M4.5 6v.01M4.5 12v.01M4.5 18v.01"/>', 2.2],
    listNumber: ['<path d="M10 6h10M10 12h10M10 18h10M4 5l1.5-1v5M3.5 14.5a1.5 1.5 0 1 1 2.5 1.2L3.5 19H6"/>'],
    align: ['<path d="M3 6h18M3 12h12M3 18h15"/>'],
    palette: ['<path d="M12 3a9 9 0 0 0 0 18c1.1 0 1.8-.8 1.8-1.7 0-.5-.2-.9-.5-1.2-.3-.3-.5-.7-.5-1.2 0-1 .8-1.7 1.8-1.7H17a4 4 0 0 0 4-4c0-4.5-4-8.2-9-8.2z"/><path d="M7.5 11.5v.01M10 7.5v.01M14.5 7.5v.01M17 11v.01"/>', 2.2],
    link: ['<path d="M10 13.5a4.5 4.5 0 0 0 6.4.4l3-3a4.5 4.5 0 0 0-6.4-6.4l-1.5 1.5"/><path d="M14 10.5a4.5 4.5 0 0 0-6.4-.4l-3 3a4.5 4.5 0 0 0 6.4 6.4l1.5-1.5"/>'],
    save: ['<path d="M5 3h11l3 3v13a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2z"/><path d="M8 3v5h7V3M8 21v-7h8v7"/>'],
    openFile: ['<path d="M12 3v11M7.5 9.5L12 14l4.5-4.5"/><path d="M3 14v5a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-5h-5a4 4 0 0 1-8 0z"/>'],
    exportBoard: ['<path d="M12 3v13M6.5 10.5L12 16l5.5-5.5M4 21h16"/>'],
    copy: ['<rect x="9" y="9" width="12" height="12" rx="2"/><path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1"/>'],
    paste: ['<path d="M9 4H7a2 2 0 0 0-2 2v13a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V6a2 2 0 0 0-2-2h-2"/><rect x="9" y="2.5" width="6" height="3.5" rx="1"/>'],
    cut: ['<circle cx="6" cy="18" r="3"/><circle cx="18" cy="18" r="3"/><path d="M8.1 15.9L19 3M15.9 15.9L5 3"/>'],
    background: ['<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M3 9h18M3 15h18M9 3v18M15 3v18"/>', 1.8],
    fonts: ['<path d="M5 20L12 4l7 16M8 14h8"/>', 2.2],
    eye: ['<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>'],
    paintBrush: ['<path d="M19 3l2 2-9.5 9.5-2-2z"/><path d="M9.5 12.5C7 12.5 5.5 14 5.5 16.5c0 1.5-1 2.5-2.5 3.5 3.5.5 8 0 8.5-4.5z"/>'],
    keyboard: ['<rect x="2" y="6" width="20" height="12" rx="2"/><path d="M6 10h.01M10 10h.01M14 10h.01M18 10h.01M7 14h10"/>'],
    volume: ['<path d="M11 5L6 9H3v6h3l5 4z"/><path d="M15.5 9.5a4 4 0 0 1 0 5M18.5 6.5a8 8 0 0 1 0 11"/>'],
    plug: ['<path d="M9 2v5M15 2v5M6 7h12v4a6 6 0 0 1-12 0zM12 17v5"/>'],
    file: ['<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M9 13h6M9 17h6"/>'],
    duplicate: ['<rect x="8" y="8" width="13" height="13" rx="2"/><path d="M16 8V5a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v9a2 2 0 0 0 2 2h3M14.5 11.5v6M11.5 14.5h6"/>'],
    newPage: ['<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5M12 11v6M9 14h6"/>'],
    trash: ['<path d="M4 7h16M10 11v6M14 11v6M6 7l1 13a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1l1-13M9 7V4h6v3"/>'],
    centerView: ['<circle cx="12" cy="12" r="8"/><circle cx="12" cy="12" r="3"/>'],
    resetZoom: ['<circle cx="11" cy="11" r="7"/><path d="M16.5 16.5L21 21M11 8v6M8 11h6"/>'],
  };

  const escapeAttribute = (value) => String(value).replace(/&/g, '&amp;').replace(/"/g, '&quot;')
    .replace(/</g, '&lt;').replace(/>/g, '&gt;');

  function svgMarkup(paths, strokeWidth = 2, viewBox = '0 0 24 24') {
    return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${viewBox}" fill="none" stroke="currentColor" ` +
      `stroke-width="${strokeWidth}" stroke-linecap="round" stroke-linejoin="round" focusable="false">${paths}</svg>`;
  }

  function isAsset(key) {
    return Object.prototype.hasOwnProperty.call(ASSET_PATHS, key);
  }

  function assetUrl(key) {
    return isAsset(key) ? ASSET_BASE + ASSET_PATHS[key] : null;
  }

  function html(key, options = {}) {
    const className = escapeAttribute(options.className || DEFAULT_CLASS);
    const size = Number(options.size);
    const sized = Number.isFinite(size) && size > 0;
    if (isAsset(key)) {
      const dimensions = sized ? ` width="${size}" height="${size}"` : '';
      return `<img src="${escapeAttribute(assetUrl(key))}" alt="${escapeAttribute(options.alt || '')}" ` +
        `class="${className}"${dimensions} draggable="false">`;
    }
    if (Object.prototype.hasOwnProperty.call(INLINE_SVGS, key)) {
      const [paths, strokeWidth] = INLINE_SVGS[key];
      const style = sized ? ` style="width:${size}px;height:${size}px"` : '';
      return `<span class="${className}"${style} aria-hidden="true">${svgMarkup(paths, strokeWidth)}</span>`;
    }
    console.warn('[MobileIcons] unknown key:', key);
    return `<span class="${className}"></span>`;
  }

  function element(key, options = {}) {
    const holder = document.createElement('div');
    holder.innerHTML = html(key, options);
    return holder.firstElementChild;
  }

  window.MobileIcons = { ASSET_BASE, ASSET_PATHS, INLINE_SVGS, html, element, isAsset, assetUrl, svgMarkup };
})();
