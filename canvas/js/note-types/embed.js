// The embed note: a frame showing the player or embed page of one of a few outside services, for
// an address the user pasted. Only the listed services are accepted, and the frame only ever
// loads the service's own embed host (the page's policy allows exactly those hosts).
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'embedData';
  const ASPECT_RATIOS = ['16/9', '4/3', '1/1', '9/16', '21/9'];
  const MAX_URL = 2000;
  const COVER_FALLBACK_MS = 8000;
  const WARNING_MS = 2000;
  const ENTRY_PLACEHOLDER = 'YouTube, Figma, Vimeo, Spotify...';

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="2" y="3" width="20" height="14" rx="2"/><path d="M8 21h8M12 17v4"/></svg>';

  const host = (name) => window.PageSettings.embedHosts[name];
  const youtubeEmbed = (id) => (id ? `${host('youtube')}/embed/${id}` : null);
  const firstMatch = (pattern, text) => pattern.exec(text)?.[1] || null;
  // The entered address's path, query and fragment, moved onto the service's embed host.
  const onHost = (name, url, path = url.pathname) => `${host(name)}${path}${url.search}${url.hash}`;

  // In matching order. `domain` is the service's registered domain; `path`, when given, must
  // begin the address's path. `embed(url, entered)` builds the embed address or returns null.
  const EMBED_SERVICES = [
    { name: 'YouTube', glyph: '▶', domain: 'youtube.com',
      embed: (url) => youtubeEmbed(url.pathname === '/watch' ? firstMatch(/^\?v=([A-Za-z0-9_-]+)/, url.search)
        : firstMatch(/^\/embed\/([A-Za-z0-9_-]+)/, url.pathname)) },
    { name: 'YouTube', glyph: '▶', domain: 'youtu.be',
      embed: (url) => youtubeEmbed(firstMatch(/^\/([A-Za-z0-9_-]+)/, url.pathname)) },
    { name: 'Figma', glyph: '◆', domain: 'figma.com',
      embed: (url, entered) => `${host('figma')}/embed?embed_host=quorvane&url=${encodeURIComponent(entered)}` },
    // The result tab is asked for in the query, joined to a query the address already has.
    { name: 'CodePen', glyph: '⌨', domain: 'codepen.io',
      embed: (url) => `${host('codepen')}${url.pathname.replace('/pen/', '/embed/')}`
        + `${url.search ? `${url.search}&` : '?'}default-tab=result${url.hash}` },
    { name: 'Spotify', glyph: '♪', domain: 'open.spotify.com',
      embed: (url) => onHost('spotify', url, `/embed${url.pathname}`) },
    { name: 'Google Maps', glyph: 'G', domain: 'google.com', path: '/maps',
      embed: (url, entered) => (entered.includes('/embed') ? onHost('googleMaps', url) : null) },
    { name: 'Vimeo', glyph: 'V', domain: 'vimeo.com',
      embed: (url) => {
        const id = firstMatch(/^\/(\d+)/, url.pathname);
        return id ? `${host('vimeo')}/video/${id}` : null;
      } },
    // The colour is "#ff5500" encoded once, like the address.
    { name: 'SoundCloud', glyph: 'S', domain: 'soundcloud.com',
      embed: (url, entered) => `${host('soundcloud')}/player/?url=${encodeURIComponent(entered)}&color=%23ff5500&auto_play=false` },
    { name: 'Loom', glyph: 'L', domain: 'loom.com',
      embed: (url) => {
        const id = firstMatch(/^\/share\/([A-Za-z0-9_]+)/, url.pathname);
        return id ? `${host('loom')}/embed/${id}` : null;
      } },
    { name: 'Miro', glyph: 'M', domain: 'miro.com',
      embed: (url, entered) => onHost('miro', url, entered.includes('/embed') ? url.pathname : url.pathname.replace('/board/', '/embed/')) },
  ];
  const SUPPORTED = [...new Set(EMBED_SERVICES.map((service) => service.name))].join(', ');

  function matchOf(text) {
    const entered = String(text ?? '').trim();
    const url = kit.webUrl(entered);
    if (!url) return null;
    const hostname = url.hostname;
    const service = EMBED_SERVICES.find(({ domain, path }) => (hostname === domain || hostname.endsWith(`.${domain}`))
      && (!path || url.pathname.startsWith(path)));
    return service ? { service, url, entered } : null;
  }

  function getServiceForUrl(text) {
    return matchOf(text)?.service || null;
  }

  function getEmbedUrl(text) {
    const match = matchOf(text);
    return match ? match.service.embed(match.url, match.entered) || null : null;
  }

  const isAllowedDomain = (text) => getEmbedUrl(text) !== null;

  const defaultRecord = () => ({ url: '', service: '', aspectRatio: '16/9' });

  function sanitizeRecord(parsed) {
    const url = String(typeof parsed.url === 'string' ? parsed.url : '').slice(0, MAX_URL);
    if (!isAllowedDomain(url)) return defaultRecord();
    return {
      url,
      service: getServiceForUrl(url).name,
      aspectRatio: ASPECT_RATIOS.includes(parsed.aspectRatio) ? parsed.aspectRatio : '16/9',
    };
  }

  const containerOf = (note) => note.querySelector('.embed-container');
  const frameOf = (note) => note.querySelector('.embed-frame');
  const recordOf = (note) => {
    const parsed = kit.readRecord(containerOf(note), RECORD_KEY);
    return parsed ? sanitizeRecord(parsed) : defaultRecord();
  };
  const cssRatio = (ratio) => ratio.replace('/', ' / ');

  // --- the two states -------------------------------------------------------------------

  function frameMarkup(data, service) {
    const ratios = ASPECT_RATIOS.map((ratio) => `<option value="${ratio}"${ratio === data.aspectRatio ? ' selected' : ''}>${ratio}</option>`).join('');
    return `<div class="embed-url-bar"><span class="embed-service">${kit.escape(`${service.glyph} ${service.name}`)}</span>`
      + `<span class="embed-url-text">${kit.escape(data.url)}</span>`
      + `<select class="embed-ar-select">${ratios}</select>`
      + '<button type="button" class="embed-reload-btn" title="Reload">&#8635;</button>'
      + '<button type="button" class="embed-edit-btn" title="Change URL">&#9998;</button></div>'
      + `<div class="embed-frame-area"><div class="embed-loading">${kit.escape(`Loading ${service.name}...`)}</div>`
      + '<div class="embed-blocked" hidden>This embed cannot be shown here.</div></div>';
  }

  function entryMarkup() {
    return '<div class="embed-entry"><div class="embed-entry-title">Paste an embed URL</div>'
      + `<input type="url" class="embed-url-input-editable" placeholder="${ENTRY_PLACEHOLDER}">`
      + `<div class="embed-supported">${kit.escape(SUPPORTED)}</div></div>`;
  }

  function showCover(note, shown) {
    const cover = note.querySelector('.embed-loading');
    if (cover) cover.hidden = !shown;
  }

  // Points the frame at the embed address, with the cover up until it loads (or at most 8 s).
  function loadFrame(note, address) {
    const frame = frameOf(note);
    if (!frame) return;
    delete frame.dataset.blocked;
    note.querySelector('.embed-blocked').hidden = true;
    showCover(note, true);
    kit.afterPause(note, 'cover', COVER_FALLBACK_MS, () => showCover(note, false));
    frame.src = address;
  }

  function buildFrame(note, data, address) {
    const frame = document.createElement('iframe');
    frame.className = 'embed-frame';
    frame.loading = 'lazy';
    frame.setAttribute('sandbox', 'allow-scripts allow-same-origin allow-popups');
    frame.allow = 'autoplay; encrypted-media';
    frame.style.aspectRatio = cssRatio(data.aspectRatio);
    frame.addEventListener('load', () => {
      if (frame.dataset.blocked || frame.src === 'about:blank') return;
      kit.cancelPause(note, 'cover');
      showCover(note, false);
    });
    note.querySelector('.embed-frame-area').appendChild(frame);
    loadFrame(note, address);
  }

  function renderEmbed(note, data) {
    const container = containerOf(note);
    if (!container) return;
    const record = sanitizeRecord(data || {});
    kit.writeRecord(container, RECORD_KEY, record);
    kit.cancelPause(note, 'cover');
    const address = getEmbedUrl(record.url);
    if (!address) {
      container.innerHTML = entryMarkup();
      return;
    }
    container.innerHTML = frameMarkup(record, getServiceForUrl(record.url));
    buildFrame(note, record, address);
  }

  // A frame the page's policy refuses would otherwise look as if it had loaded, empty.
  function onPolicyViolation(event) {
    if (event.violatedDirective !== 'frame-src' && event.effectiveDirective !== 'frame-src') return;
    for (const frame of document.querySelectorAll('.embed-container .embed-frame')) {
      if (event.target !== frame && !(event.blockedURI && frame.src.startsWith(event.blockedURI))) continue;
      const note = kit.noteOf(frame);
      frame.dataset.blocked = 'true';
      kit.cancelPause(note, 'cover');
      showCover(note, false);
      note.querySelector('.embed-blocked').hidden = false;
    }
  }
  document.addEventListener('securitypolicyviolation', onPolicyViolation);

  // --- behaviour ------------------------------------------------------------------------

  function warn(note, input) {
    input.classList.add('is-invalid');
    input.placeholder = 'Domain not supported';
    kit.afterPause(note, 'warning', WARNING_MS, () => {
      input.classList.remove('is-invalid');
      input.placeholder = ENTRY_PLACEHOLDER;
    });
  }

  function enterUrl(note, input) {
    const url = input.value.trim();
    if (isAllowedDomain(url)) {
      renderEmbed(note, { ...recordOf(note), url });
      kit.commitEdit(note);
    } else if (url) {
      warn(note, input);
    }
  }

  function onClick(note, event) {
    const data = recordOf(note);
    if (event.target.closest('.embed-reload-btn')) {
      const address = getEmbedUrl(data.url);
      if (address) loadFrame(note, address);
    } else if (event.target.closest('.embed-edit-btn')) {
      // Local until a new address is entered: the old one is the edit's "before".
      renderEmbed(note, { ...data, url: '' });
      note.querySelector('.embed-url-input-editable')?.focus({ preventScroll: true });
    }
  }

  function onChange(note, event) {
    const select = event.target.closest('.embed-ar-select');
    if (!select || !ASPECT_RATIOS.includes(select.value)) return;
    const record = { ...recordOf(note), aspectRatio: select.value };
    kit.writeRecord(containerOf(note), RECORD_KEY, record);
    const frame = frameOf(note);
    if (frame) frame.style.aspectRatio = cssRatio(record.aspectRatio);
    kit.commitEdit(note);
  }

  // --- the registry's members -----------------------------------------------------------

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'embed-container',
    clean: sanitizeRecord,
    defaultRecord,
    given: (parsed) => Object.hasOwn(parsed, 'url'),
    render: renderEmbed,
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderEmbed(note, recordOf(note));
    kit.wireOnce(note, container, () => {
      container.addEventListener('click', (event) => onClick(note, event));
      container.addEventListener('change', (event) => onChange(note, event));
      container.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && event.target.matches('.embed-url-input-editable')) enterUrl(note, event.target);
      });
    });
  }

  function onDestroy(note) {
    kit.cancelPause(note, 'cover');
    const frame = frameOf(note);
    if (frame) frame.src = 'about:blank';
  }

  window.NoteTypeRegistry.register({
    name: 'embed',
    label: 'Embed',
    icon: ICON,
    category: 'media',
    description: 'YouTube, Figma, Vimeo, Spotify, CodePen embed',
    borderCapable: false,
    builtin: false,
    defaultWidth: '480px',
    defaultHeight: '320px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onDestroy,
    onResize() {},
    EMBED_SERVICES,
    ASPECT_RATIOS,
    getServiceForUrl,
    getEmbedUrl,
    isAllowedDomain,
    renderEmbed,
  });
  console.log('[NoteType] Embed v2 registered');
})();
