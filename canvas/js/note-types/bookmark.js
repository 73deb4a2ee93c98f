// The bookmark note: a slim card for one web address with its site icon, title, description and
// host name; a click opens the address in the system browser.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'bookmarkData';
  const LIMITS = { url: 2000, title: 500, description: 1000, favicon: 2000 };
  const FLASH_MS = 1500;
  const ICON_PATH = '/s2/favicons';

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7"/><path d="M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7"/></svg>';
  const COPY_ICON = '<svg viewBox="0 0 24 24" width="13" height="13" fill="none" stroke="currentColor" stroke-width="2"><rect x="9" y="9" width="12" height="12" rx="2"/><path d="M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1"/></svg>';
  const EDIT_ICON = '<svg viewBox="0 0 24 24" width="13" height="13" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M12 20h9"/><path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z"/></svg>';

  const esc = (text) => kit.escape(text);

  // An address as entered: trimmed, and https:// in front unless it already names http or https.
  function normalizeUrl(text) {
    const trimmed = String(text ?? '').trim();
    return /^https?:/i.test(trimmed) ? trimmed : `https://${trimmed}`;
  }

  const isValidUrl = (text) => kit.webUrl(text) !== null;

  function extractDomain(text) {
    try {
      return new URL(text).hostname;
    } catch (error) {
      return String(text ?? '');
    }
  }

  // The site icon always comes from the configured service for the bookmark's own host: an
  // icon address in a file or from a peer could point anywhere.
  function iconAddress(url) {
    const parsed = kit.webUrl(url);
    if (!parsed || !parsed.hostname) return '';
    return `${window.PageSettings.faviconService}${ICON_PATH}?domain=${encodeURIComponent(parsed.hostname)}&sz=32`;
  }

  function sanitizeRecord(parsed) {
    const text = (key) => String(typeof parsed[key] === 'string' ? parsed[key] : '').slice(0, LIMITS[key]);
    const url = text('url');
    return { url, title: text('title'), description: text('description'), favicon: iconAddress(url) };
  }

  const defaultRecord = () => ({ url: '', title: '', description: '', favicon: '' });
  const hasUrl = (parsed) => Boolean(parsed) && Object.prototype.hasOwnProperty.call(parsed, 'url');

  const containerOf = (note) => note.querySelector('.bookmark-container');
  const recordOf = (note) => {
    const parsed = kit.readRecord(containerOf(note), RECORD_KEY);
    return parsed ? sanitizeRecord(parsed) : defaultRecord();
  };

  // --- the three states -----------------------------------------------------------------

  function letterTile(domain, hidden) {
    const letter = (domain.charAt(0) || '?').toUpperCase();
    const hue = (letter.charCodeAt(0) * 37) % 360;
    return `<div class="bookmark-letter-icon" style="background:hsl(${hue}, 55%, 50%)${hidden ? ';display:none' : ''}">${esc(letter)}</div>`;
  }

  function emptyMarkup() {
    return '<div class="bookmark-empty"><input type="url" class="bookmark-url-input" placeholder="Paste a URL and press Enter...">'
      + '<div class="bookmark-hint">Enter URL to create bookmark</div></div>';
  }

  function editingMarkup(data) {
    const field = (label, key, value, extra) =>
      `<label class="bookmark-edit-row"><span>${label}</span><input type="text" class="bookmark-edit-${key}" value="${esc(value)}"${extra}></label>`;
    return '<div class="bookmark-edit">'
      + field('URL', 'url', data.url, '')
      + field('Title', 'title', data.title, ' placeholder="Bookmark title"')
      + field('Desc', 'desc', data.description, ' placeholder="Optional description"')
      + '<div class="bookmark-edit-actions"><button type="button" class="bm-cancel-btn">Cancel</button>'
      + '<button type="button" class="bm-save-btn">Save</button></div></div>';
  }

  function cardMarkup(data) {
    const domain = data.url ? extractDomain(data.url) : '';
    const icon = data.favicon
      ? `<img class="bookmark-favicon" src="${esc(data.favicon)}" alt="" width="20" height="20">${letterTile(domain, true)}`
      : letterTile(domain, false);
    const description = data.description ? `<div class="bookmark-desc">${esc(data.description)}</div>` : '';
    return `<div class="bookmark-card"><div class="bookmark-icon">${icon}</div><div class="bookmark-text">`
      + `<div class="bookmark-title">${esc(data.title || domain || 'Untitled')}</div>${description}`
      + `<div class="bookmark-domain">${esc(domain)}</div></div>`
      + `<button type="button" class="bm-copy-btn" title="Copy URL">${COPY_ICON}</button>`
      + `<button type="button" class="bm-edit-btn" title="Edit">${EDIT_ICON}</button></div>`;
  }

  function renderBookmark(note, data) {
    const container = containerOf(note);
    if (!container) return;
    const record = sanitizeRecord(data || {});
    kit.writeRecord(container, RECORD_KEY, record);
    const editing = container.dataset.editing === 'true';
    if (editing) container.innerHTML = editingMarkup(record);
    else if (!record.url) container.innerHTML = emptyMarkup();
    else container.innerHTML = cardMarkup(record);
    const favicon = container.querySelector('.bookmark-favicon');
    // The icon may fail after the card was drawn again: the tile is this icon's own neighbour.
    const tile = favicon?.nextElementSibling;
    favicon?.addEventListener('error', () => {
      favicon.style.display = 'none';
      tile.style.display = '';
    });
    // On the board only: a preview in the composer must not take the composer's focus.
    const input = container.querySelector('.bookmark-url-input');
    if (input && note.matches('#canvas-content .note')) input.focus({ preventScroll: true });
  }

  // --- behaviour ------------------------------------------------------------------------

  function changed(note, data) {
    renderBookmark(note, data);
    kit.commitEdit(note);
  }

  function flash(note, input) {
    input.classList.add('is-invalid');
    kit.afterPause(note, 'flash', FLASH_MS, () => input.classList.remove('is-invalid'));
  }

  function enterUrl(note, input) {
    const url = normalizeUrl(input.value);
    if (!input.value.trim() || !isValidUrl(url)) {
      flash(note, input);
      return;
    }
    const data = recordOf(note);
    changed(note, { ...data, url, title: data.title || extractDomain(url) });
  }

  function saveEdit(note) {
    const container = containerOf(note);
    const value = (key) => container.querySelector(`.bookmark-edit-${key}`).value;
    const data = { ...recordOf(note), url: normalizeUrl(value('url')), title: value('title').trim(), description: value('desc').trim() };
    delete container.dataset.editing;
    changed(note, data);
  }

  function onClick(note, event) {
    const container = containerOf(note);
    const target = event.target;
    const data = recordOf(note);
    if (target.closest('.bm-copy-btn')) {
      navigator.clipboard?.writeText(data.url).catch(() => {});
      return;
    }
    if (target.closest('.bm-edit-btn')) {
      container.dataset.editing = 'true';
      renderBookmark(note, data);
      return;
    }
    if (target.closest('.bm-cancel-btn')) {
      delete container.dataset.editing;
      renderBookmark(note, data);
      return;
    }
    if (target.closest('.bm-save-btn')) {
      saveEdit(note);
      return;
    }
    if (target.closest('.bookmark-card') && isValidUrl(data.url)) window.open(data.url, '_blank', 'noopener,noreferrer');
  }

  // --- the registry's members -----------------------------------------------------------

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'bookmark-container',
    clean: sanitizeRecord,
    defaultRecord,
    given: hasUrl,
    render: renderBookmark,
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderBookmark(note, recordOf(note));
    kit.wireOnce(note, container, () => {
      container.addEventListener('click', (event) => onClick(note, event));
      container.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && event.target.matches('.bookmark-url-input')) enterUrl(note, event.target);
      });
    });
  }

  window.NoteTypeRegistry.register({
    name: 'bookmark',
    label: 'Bookmark',
    icon: ICON,
    category: 'media',
    description: 'Compact bookmark card with favicon',
    borderCapable: false,
    builtin: false,
    defaultWidth: '320px',
    defaultHeight: '80px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onResize() {},
    renderBookmark,
    isValidUrl,
    extractDomain,
  });
  console.log('[NoteType] Bookmark v2 registered');
})();
