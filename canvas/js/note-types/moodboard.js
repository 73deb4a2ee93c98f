// The mood board note: a grid of up to 50 images added by dropping, pasting or choosing files,
// reordered by dragging, removed, zoomed to the whole window, or folded down to its toolbar.
// The image bytes live in the resource registry; the record holds "ref:<id>" for each.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'moodboardData';
  const MAX_IMAGES = 50;
  const MAX_ADDRESS = 5000;
  const MAX_CAPTION = 200;
  const REF_PREFIX = 'ref:';

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"><rect x="3" y="3" width="8" height="8" rx="1"/><rect x="13" y="3" width="8" height="8" rx="1"/><rect x="3" y="13" width="8" height="8" rx="1"/><rect x="13" y="13" width="8" height="8" rx="1"/></svg>';
  const IMAGE_ICON = '<svg viewBox="0 0 24 24" width="32" height="32" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="3" width="18" height="18" rx="2"/><circle cx="8.5" cy="8.5" r="1.5"/><path d="M21 15l-5-5L5 21"/></svg>';
  const CHEVRON_DOWN = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M6 9l6 6 6-6"/></svg>';
  const CHEVRON_RIGHT = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M9 6l6 6-6 6"/></svg>';

  const defaultRecord = () => ({ images: [], collapsed: false });

  const ABSOLUTE_ADDRESS = /^\s*(ref|data|blob|https?):/i;

  // An image address from a record: a reference or an absolute address of an image. Data URLs
  // are kept whole (they become resources when the board is built); other addresses are bounded.
  function imageAddress(value) {
    const text = typeof value === 'string' ? value : '';
    const address = ABSOLUTE_ADDRESS.test(text) ? window.NoteSecurity.sanitizeMediaSource(text, 'image') : '';
    return address.startsWith('data:') ? address : address.slice(0, MAX_ADDRESS);
  }

  function sanitizeRecord(parsed) {
    const images = (Array.isArray(parsed.images) ? parsed.images : []).slice(0, MAX_IMAGES)
      .filter((image) => image && typeof image === 'object')
      .map((image) => ({
        refId: imageAddress(image.refId !== undefined ? image.refId : image.src),
        caption: typeof image.caption === 'string' ? image.caption.slice(0, MAX_CAPTION) : '',
      }));
    return { images, collapsed: parsed.collapsed === true };
  }

  // The same data URL adopted twice (a record built again) shares one resource.
  const adopted = new Map();

  function registerImage(dataUrl) {
    const registry = window.ResourceManager;
    if (!registry) return null;
    const known = adopted.get(dataUrl);
    if (known && registry.getResource(known)) return known;
    const id = registry.registerResource(dataUrl, 'image');
    if (id) adopted.set(dataUrl, id);
    return id || null;
  }

  // Images held inline (older records, boards made without a registry) move into the registry.
  function adoptInlineImages(record) {
    for (const image of record.images) {
      if (!image.refId.startsWith('data:')) continue;
      const id = registerImage(image.refId);
      if (id) image.refId = REF_PREFIX + id;
    }
    return record;
  }

  function resolveImageSrc(refOrUrl) {
    const value = typeof refOrUrl === 'string' ? refOrUrl : '';
    if (!value.startsWith(REF_PREFIX)) return value;
    return window.ResourceManager?.getOrCreateObjectURL(value.slice(REF_PREFIX.length)) || '';
  }

  // --- drawing --------------------------------------------------------------------------

  const containerOf = (note) => note.querySelector('.moodboard-container');
  const recordOf = (note) => sanitizeRecord(kit.readRecord(containerOf(note), RECORD_KEY) || defaultRecord());

  function tileMarkup(image, index) {
    const src = resolveImageSrc(image.refId);
    const picture = src
      ? `<img src="${kit.escape(src)}" alt="${kit.escape(image.caption)}" loading="lazy" draggable="false">`
      : '<div class="note-type-empty">?</div>';
    const caption = image.caption ? `<div class="moodboard-caption">${kit.escape(image.caption)}</div>` : '';
    return `<div class="moodboard-item" data-index="${index}" draggable="true">${picture}`
      + `<button type="button" class="moodboard-remove" title="Remove">×</button>${caption}</div>`;
  }

  function renderMoodboard(note, data) {
    const container = containerOf(note);
    if (!container) return;
    kit.writeRecord(container, RECORD_KEY, data);
    const collapse = data.collapsed
      ? `<button type="button" class="moodboard-collapse-btn" title="Expand">${CHEVRON_RIGHT}</button>`
      : `<button type="button" class="moodboard-collapse-btn" title="Collapse">${CHEVRON_DOWN}</button>`;
    let markup = `<div class="note-type-toolbar">${collapse}<span class="note-type-toolbar-sep"></span>`
      + `<span class="moodboard-count">${data.images.length}/${MAX_IMAGES}</span></div>`;
    if (!data.collapsed) {
      markup += data.images.length
        ? `<div class="moodboard-grid">${data.images.map(tileMarkup).join('')}</div>`
        : `<div class="note-type-empty moodboard-empty">${IMAGE_ICON}<div>Drop images here or click below to add</div></div>`;
      if (data.images.length < MAX_IMAGES) {
        markup += '<div class="moodboard-dropzone note-type-add-btn">+ Add Images (drop, paste, or click)'
          + '<input type="file" accept="image/*" multiple hidden></div>';
      }
    }
    container.innerHTML = markup;
    const grid = container.querySelector('.moodboard-grid');
    if (grid) kit.wireEntryDrag(grid, { entrySelector: '.moodboard-item', onMove: (from, to) => moveImage(note, from, to) });
  }

  function changed(note, data) {
    renderMoodboard(note, data);
    kit.commitEdit(note);
  }

  // --- adding images --------------------------------------------------------------------

  const isImageFile = (file) => Boolean(file) && String(file.type || '').startsWith('image/');

  // Each file is appended as its read finishes; files beyond the free places are ignored.
  function processFiles(note, data, files) {
    const free = MAX_IMAGES - data.images.length;
    const taken = [...(files || [])].filter(isImageFile).slice(0, Math.max(0, free));
    return Promise.all(taken.map(async (file) => {
      let dataUrl;
      try {
        dataUrl = await window.readFileAsDataUrl(file);
      } catch (error) {
        console.warn('[Moodboard] An image could not be read:', error);
        return;
      }
      const id = registerImage(dataUrl);
      const current = recordOf(note);
      if (current.images.length >= MAX_IMAGES) return;
      current.images.push({ refId: id ? REF_PREFIX + id : dataUrl, caption: '' });
      changed(note, current);
    }));
  }

  // --- other behaviour ------------------------------------------------------------------

  function moveImage(note, from, to) {
    const data = recordOf(note);
    const [image] = data.images.splice(from, 1);
    data.images.splice(to, 0, image);
    changed(note, data);
  }

  function openZoom(src) {
    const overlay = document.createElement('div');
    overlay.className = 'moodboard-zoom-overlay';
    const image = document.createElement('img');
    image.src = src;
    overlay.appendChild(image);
    const close = () => {
      overlay.remove();
      document.removeEventListener('keydown', onKey, true);
    };
    const onKey = (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    overlay.addEventListener('click', close);
    document.addEventListener('keydown', onKey, true);
    document.body.appendChild(overlay);
  }

  function onClick(note, event) {
    const target = event.target;
    if (target.closest('.moodboard-collapse-btn')) {
      const data = recordOf(note);
      return changed(note, { ...data, collapsed: !data.collapsed });
    }
    const remove = target.closest('.moodboard-remove');
    if (remove) {
      const data = recordOf(note);
      data.images.splice(Number(remove.closest('.moodboard-item').dataset.index), 1);
      return changed(note, data);
    }
    const zone = target.closest('.moodboard-dropzone');
    if (zone && target.tagName !== 'INPUT') zone.querySelector('input[type="file"]')?.click();
    return undefined;
  }

  function wire(note, container) {
    container.addEventListener('click', (event) => onClick(note, event));
    container.addEventListener('dblclick', (event) => {
      const image = event.target.closest('.moodboard-item img');
      if (image) openZoom(image.src);
    });
    container.addEventListener('change', (event) => {
      const input = event.target;
      if (!input.matches('.moodboard-dropzone input[type="file"]')) return;
      const files = [...input.files];
      input.value = '';
      processFiles(note, recordOf(note), files);
    });
    const zoneOf = (event) => event.target.closest?.('.moodboard-dropzone');
    const carriesFiles = (event) => Boolean(event.dataTransfer?.types.includes('Files'));
    container.addEventListener('dragover', (event) => {
      const zone = zoneOf(event);
      if (!zone || !carriesFiles(event)) return;
      event.preventDefault();
      event.stopPropagation();
      zone.classList.add('drag-over');
    });
    container.addEventListener('dragleave', (event) => zoneOf(event)?.classList.remove('drag-over'));
    container.addEventListener('drop', (event) => {
      const zone = zoneOf(event);
      if (!zone || !carriesFiles(event)) return;
      event.preventDefault();
      event.stopPropagation();
      zone.classList.remove('drag-over');
      processFiles(note, recordOf(note), event.dataTransfer.files);
    });
    // Pasted images are the board's own: the canvas must not also make image notes of them.
    container.addEventListener('paste', (event) => {
      const files = [...(event.clipboardData?.items || [])]
        .filter((item) => item.kind === 'file' && item.type.startsWith('image/'))
        .map((item) => item.getAsFile()).filter(Boolean);
      if (!files.length) return;
      event.preventDefault();
      event.stopPropagation();
      processFiles(note, recordOf(note), files);
    });
  }

  // --- the registry's members -----------------------------------------------------------

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'moodboard-container',
    containerAttributes: 'tabindex="0"',
    clean: sanitizeRecord,
    defaultRecord,
    emptyRecord: defaultRecord,
    given: (parsed) => parsed.images !== undefined,
    prepare: adoptInlineImages,
    render: renderMoodboard,
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderMoodboard(note, recordOf(note));
    kit.wireOnce(note, container, () => wire(note, container));
  }

  window.NoteTypeRegistry.register({
    name: 'moodboard',
    label: 'Moodboard',
    icon: ICON,
    category: 'media',
    description: 'Image gallery with drag reorder and zoom',
    borderCapable: false,
    builtin: false,
    defaultWidth: '400px',
    defaultHeight: '350px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onResize() {},
    resolveImageSrc,
    renderMoodboard,
    processFiles,
  });
  console.log('[NoteType] Moodboard v2 registered');
})();
