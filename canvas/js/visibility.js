// Off-screen culling and media detail: media notes load only near the view, show a picture
// version that fits their size on screen, and are hidden or paused when small or far out.
(function () {
  'use strict';

  const NOTE_MARGIN_PX = 100;
  const MEDIA_MARGIN_PX = 1000;
  const VIRTUALIZE_BELOW_ZOOM = 0.3;
  const GIF_PAUSE_BELOW_ZOOM = 0.5;
  const NOTE_LOW_BELOW_PX = 50;
  const NOTE_MEDIUM_BELOW_PX = 150;
  const PICTURE_LOW_BELOW_PX = 150;
  const PICTURE_MEDIUM_BELOW_PX = 500;
  const MAX_RESOURCE_ID_LENGTH = 200;
  const MEDIA_TYPES = ['image', 'video', 'gif', 'pdf'];
  const PLACEHOLDER = `data:image/svg+xml,${encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect width="1" height="1" fill="#e5e5e5"/></svg>')}`;

  let noteObserver = null;
  let mediaObserver = null;
  let currentZoom = 1;
  const currentLODQuality = 'full';
  const visibleNotes = new Set();
  const pendingImages = new Map();

  function init() {
    if (noteObserver) return;
    const root = window.boardElement('viewport');
    if (!root || typeof IntersectionObserver !== 'function') return;
    noteObserver = new IntersectionObserver(onNotesSeen, { root, rootMargin: `${NOTE_MARGIN_PX}px`, threshold: 0 });
    mediaObserver = new IntersectionObserver(onMediaSeen, { root, rootMargin: `${MEDIA_MARGIN_PX}px`, threshold: 0 });
  }

  function noteType(note) {
    return note.dataset ? note.dataset.type : undefined;
  }

  function observeNote(note) {
    if (!note) return;
    init();
    if (!noteObserver) return;
    noteObserver.observe(note);
    if (MEDIA_TYPES.includes(noteType(note))) mediaObserver.observe(note);
  }

  // Resource ids come from files and peers: anything that could be markup or is oversized is refused.
  function isUsableResourceId(id) {
    return typeof id === 'string' && id.length > 0 && id.length <= MAX_RESOURCE_ID_LENGTH
      && !id.includes('<') && !/\s/.test(id);
  }

  function refOf(content) {
    return typeof content === 'string' && content.startsWith('ref:') ? content.slice(4) : null;
  }

  function isDirectSource(content) {
    return typeof content === 'string' && content !== '' && !content.startsWith('<');
  }

  function overlapsViewport(note) {
    const root = window.boardElement('viewport');
    if (!root) return false;
    const a = note.getBoundingClientRect();
    const b = root.getBoundingClientRect();
    return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
  }

  function resolveRef(id) {
    return isUsableResourceId(id) ? window.ResourceManager.resolveContent(`ref:${id}`) || '' : '';
  }

  function prepareImageForLazyLoad(note, originalSrc) {
    const img = note && note.querySelector('img');
    if (!img) return;
    const id = refOf(originalSrc);
    if (id !== null) img.dataset.resId = id;
    else if (isDirectSource(originalSrc)) img.dataset.src = originalSrc;
    pendingImages.set(note.id, originalSrc);
    img.src = PLACEHOLDER;
  }

  function mediaElementOf(note) {
    return note.querySelector('video') || note.querySelector('.gif-wrapper img');
  }

  function prepareMediaForLazyLoad(note, originalSrc) {
    const media = note && mediaElementOf(note);
    if (!media) return;
    const id = refOf(originalSrc);
    if (id !== null) {
      media.dataset.resId = id;
      if (overlapsViewport(note)) {
        const source = resolveRef(id);
        if (source) media.src = source;
      }
    } else if (isDirectSource(originalSrc)) {
      media.dataset.src = originalSrc;
      if (overlapsViewport(note)) media.src = originalSrc;
    }
    pendingImages.set(note.id, originalSrc);
  }

  function refreshGizmoFor(note) {
    if (state.selectedNoteId === note.id) window.updateGizmo();
  }

  // Decoding happens in a detached image, so putting the picture in place never stalls a frame.
  function decodeOffscreen(source) {
    const probe = new Image();
    if (typeof probe.decode === 'function') {
      probe.src = source;
      return probe.decode();
    }
    return new Promise((resolve, reject) => {
      probe.onload = resolve;
      probe.onerror = reject;
      probe.src = source;
    });
  }

  function loadPicture(img, source, note) {
    if (img.dataset.loading === 'true' || img.getAttribute('src') === source) return;
    img.dataset.loading = 'true';
    const shownBefore = img.getAttribute('src');
    decodeOffscreen(source).then(() => {
      // A detail pass may have put a version fitting the zoom in place meanwhile: keep it.
      if (img.getAttribute('src') === shownBefore) img.src = source;
      img.dataset.loaded = 'true';
      img.dataset.loading = 'false';
      refreshGizmoFor(note);
    }, (error) => {
      img.dataset.loading = 'false';
      img.dataset.error = 'true';
      console.warn('[VisibilityManager] Failed to load picture of', note.id, error);
    });
  }

  function loadPictureNote(note, type) {
    const img = note.querySelector('img');
    if (!img) return;
    let source = img.dataset.src || '';
    const id = img.dataset.resId;
    if (id) {
      if (!isUsableResourceId(id)) return;
      // Coming back into range keeps the version the detail pass chose for the note's size.
      source = type === 'image'
        ? window.ResourceManager.getLOD(id, img.dataset.lodQuality || currentLODQuality) || ''
        : resolveRef(id);
    }
    if (!source || source.startsWith('<')) return;
    if (img.getAttribute('src') !== source) {
      loadPicture(img, source, note);
      if (id) img.dataset.currentResId = id;
    }
  }

  function loadVideoNote(note) {
    const video = note.querySelector('video');
    if (!video) return;
    const source = video.dataset.resId ? resolveRef(video.dataset.resId) : video.dataset.src || '';
    if (source && !source.startsWith('<') && video.getAttribute('src') !== source) video.src = source;
  }

  function onMediaSeen(entries) {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      const note = entry.target;
      const type = noteType(note);
      if (type === 'video') loadVideoNote(note);
      else if (type === 'image' || type === 'gif' || type === 'pdf') loadPictureNote(note, type);
    }
  }

  function onNotesSeen(entries) {
    for (const entry of entries) {
      const note = entry.target;
      if (entry.isIntersecting) {
        visibleNotes.add(note.id);
        note.classList.remove('virtualized');
      } else {
        visibleNotes.delete(note.id);
        if (currentZoom < VIRTUALIZE_BELOW_ZOOM) note.classList.add('virtualized');
      }
    }
    updateVisibleLODs();
  }

  function wantedQuality(size) {
    if (size < PICTURE_LOW_BELOW_PX) return 'low';
    if (size < PICTURE_MEDIUM_BELOW_PX) return 'medium';
    return 'full';
  }

  function updatePictureQuality(note, size) {
    const img = note.querySelector('img');
    const id = img && img.dataset.resId;
    if (!id || !isUsableResourceId(id)) return;
    const quality = wantedQuality(size);
    if (img.dataset.lodQuality === quality) return;
    const registry = window.ResourceManager;
    const source = registry.getLOD(id, quality);
    if (!source) return;
    // A smaller version not made yet comes back as the full picture: keep what is shown and do not
    // record the quality, so the real version replaces it once it is ready.
    if (quality !== 'full' && source === registry.getLOD(id, 'full')) return;
    if (source !== img.getAttribute('src')) img.src = source;
    img.dataset.lodQuality = quality;
  }

  function updateGifPlayback(note) {
    const img = note.querySelector('.gif-wrapper img');
    if (!img) return;
    if (currentZoom < GIF_PAUSE_BELOW_ZOOM) {
      if (img.dataset.gifPaused === 'true') return;
      img.dataset.gifOriginalSrc = img.getAttribute('src') || '';
      img.src = PLACEHOLDER;
      img.dataset.gifPaused = 'true';
    } else if (img.dataset.gifPaused === 'true') {
      const source = img.dataset.gifOriginalSrc || resolveRef(img.dataset.resId);
      if (source && !source.startsWith('<')) img.src = source;
      img.dataset.gifPaused = 'false';
    }
  }

  // Every size is read before any class or picture changes: a change between two reads would lay
  // the board out again for each note.
  function updateVisibleLODs() {
    if (visibleNotes.size === 0 || !window.ResourceManager) return;
    const measured = [];
    for (const id of visibleNotes) {
      const note = document.getElementById(id);
      if (!note || !note.isConnected) continue;
      const rect = note.getBoundingClientRect();
      measured.push({ note, size: Math.max(rect.width, rect.height) });
    }
    for (const { note, size } of measured) {
      note.classList.toggle('lod-low', size < NOTE_LOW_BELOW_PX);
      note.classList.toggle('lod-medium', size >= NOTE_LOW_BELOW_PX && size < NOTE_MEDIUM_BELOW_PX);
      const type = noteType(note);
      if (type === 'image' || type === 'pdf') updatePictureQuality(note, size);
      else if (type === 'gif') updateGifPlayback(note);
    }
  }

  function updateForZoom(scale) {
    const zoom = Number(scale);
    if (Number.isFinite(zoom) && zoom > 0) currentZoom = zoom;
    updateVisibleLODs();
  }

  function onResourceLODReady(resId) {
    for (const id of visibleNotes) {
      const note = document.getElementById(id);
      const img = note && note.querySelector('img');
      if (img && img.dataset.resId === resId && noteType(note) === 'image') {
        updateVisibleLODs();
        return;
      }
    }
  }

  const visibilityManager = {
    init,
    observeNote,
    prepareImageForLazyLoad,
    prepareMediaForLazyLoad,
    updateForZoom,
    updateVisibleLODs,
    updateItemLODs: updateVisibleLODs,
    refreshVisibleImages: updateVisibleLODs,
    onResourceLODReady,
    get currentZoom() { return currentZoom; },
    get visibleNotes() { return visibleNotes; },
    get pendingImages() { return pendingImages; },
  };

  window.visibilityManager = visibilityManager;
  window.VisibilityManager = visibilityManager;
})();
