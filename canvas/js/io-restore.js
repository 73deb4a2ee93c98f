// Rebuilds the board from a project document of any origin (archive, older JSON file, autosave,
// cloud). Everything in it comes from outside: notes, drawings, layers and connections are checked
// before they touch the page, and any repair leaves the project dirty.
(function () {
  'use strict';

  const DEFAULT_PAGE_LAYOUT = {
    useCustom: false, bgColor: null, bgColorSecondary: null, gridColor: null,
    gridSize: 40, gridVisible: true, patternStyle: 'classic-grid', patternOpacity: 85,
  };
  const DEFAULT_SHARED_BACKGROUND = '#f4f4f5';
  const ALL_LAYERS_ID = '__all__';
  const STICKY_BORDER_FALLBACK_KINDS = ['regular', 'default', 'checklist', 'sticky', 'code'];
  const NOTE_TYPE = /^[a-z0-9_-]{1,40}$/;

  const security = () => window.NoteSecurity;
  const records = () => window.ItemRecords;
  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

  function freshId(prefix, taken) {
    for (;;) {
      const id = `${prefix}-${Date.now()}-${Math.floor(Math.random() * 1000000)}`;
      if (!taken.has(id) && !document.getElementById(id)) return id;
    }
  }

  // The given id when it is well formed and still free, else a fresh one. Layer ids name no
  // element, so they keep their wider form.
  function claimId(value, prefix, taken) {
    const wellFormed = prefix === 'layer' ? security().isSafeLayerId(value) : security().isSafeDomId(value);
    const id = wellFormed && !taken.has(value) && !document.getElementById(value) ? value : freshId(prefix, taken);
    taken.add(id);
    return id;
  }

  // A colour as six-digit hex when it parses, else the trimmed text when the style engine takes it
  // as a colour; anything else (url(), markup) is dropped.
  function cleanColor(value) {
    if (value === undefined || value === null) return undefined;
    const text = String(value).trim();
    if (!text) return '';
    return rgbToHex(text) || security().sanitizeBorderColor(text) || undefined;
  }

  // ---- view ----

  function pageLayoutOf(d) {
    const layout = [d.projectSettings?.pageLayout, d.settings?.pageLayout, d.pageLayout].find((value) => value !== undefined && value !== null);
    if (layout === undefined) return { ...DEFAULT_PAGE_LAYOUT };
    if (typeof window.normalizePageLayoutSettings === 'function') return window.normalizePageLayoutSettings(layout);
    return { ...DEFAULT_PAGE_LAYOUT, ...(isObject(layout) ? layout : {}) };
  }

  // A stored zoom goes through the same clamp and detail update as any zoom.
  function applyZoom(scale) {
    if (typeof window.applyCanvasZoom === 'function') {
      window.applyCanvasZoom(scale);
      return;
    }
    state.scale = Math.min(5, Math.max(0.1, scale));
    const content = state.elements.content || document.getElementById('canvas-content');
    if (content) content.style.transform = `scale(${state.scale})`;
  }

  function scrollViewNextFrame(x, y) {
    requestAnimationFrame(() => {
      const viewport = state.elements.viewport || document.getElementById('canvas-viewport');
      if (!viewport) return;
      viewport.scrollLeft = x;
      viewport.scrollTop = y;
    });
  }

  function restoreView(settings) {
    const scale = Number(settings.scale);
    if (Number.isFinite(scale) && scale !== 0) applyZoom(scale);
    const x = Number(settings.viewX);
    const y = Number(settings.viewY);
    if (settings.viewX === undefined || settings.viewY === undefined || !Number.isFinite(x) || !Number.isFinite(y)
      || (x === 0 && y === 0)) {
      requestAnimationFrame(() => window.centerCanvasView?.());
    } else {
      scrollViewNextFrame(x, y);
    }
    if (settings.backgroundColor !== undefined && settings.backgroundColor !== null) {
      state.sharedBackgroundColor = rgbToHex(String(settings.backgroundColor).trim(), DEFAULT_SHARED_BACKGROUND);
    }
  }

  function restoreLegacySettings(settings) {
    state.bgPattern = settings.bgPattern;
    const theme = typeof settings.theme === 'string' ? settings.theme.trim() : '';
    state.theme = theme || state.theme || 'light';
    window.applyTheme?.(state.theme);
    const scale = Number(settings.scale);
    applyZoom(Number.isFinite(scale) && scale !== 0 ? scale : 1);
    const pan = isObject(settings.panOffset) ? settings.panOffset : {};
    state.panOffset = { x: Number(pan.x) || 0, y: Number(pan.y) || 0 };
    state.showStats = Boolean(settings.showStats);
    scrollViewNextFrame(state.panOffset.x, state.panOffset.y);
    if (state.showStats) window.togglePerfStats?.(true);
    if (settings.extendedMaxSize === true) state.extendedMaxSize = true;
  }

  // ---- layers and connections ----

  function sanitizeLayers(list, taken) {
    let changed = false;
    const layers = [];
    list.forEach((entry, index) => {
      if (!isObject(entry)) {
        changed = true;
        return;
      }
      const id = claimId(entry.id, 'layer', taken);
      const name = security().sanitizeLayerName(entry.name);
      const opacity = Number(entry.opacity);
      const order = Number(entry.order);
      const layer = {
        id,
        name,
        visible: entry.visible !== false,
        opacity: Number.isFinite(opacity) ? Math.min(100, Math.max(0, Math.round(opacity))) : 100,
        locked: entry.locked === true,
        order: Number.isFinite(order) ? order : index,
      };
      if (id !== entry.id || name !== entry.name) changed = true;
      layers.push(layer);
    });
    return { layers, changed };
  }

  function sanitizeConnections(list, noteIds, taken) {
    let changed = false;
    const connections = [];
    for (const entry of list) {
      const ends = isObject(entry) && Array.isArray(entry.noteIds) && entry.noteIds.length === 2
        ? entry.noteIds.map((id) => (typeof id === 'string' && noteIds.has(id) ? noteIds.get(id) : null)) : null;
      if (!ends || ends.includes(null) || ends[0] === ends[1]) {
        changed = true;
        continue;
      }
      const id = claimId(entry.id, 'conn', taken);
      if (id !== entry.id) changed = true;
      connections.push({ id, noteIds: ends });
    }
    return { connections, changed };
  }

  // ---- notes ----

  function firstDefined(record, keys) {
    for (const key of keys) if (record[key] !== undefined) return record[key];
    return undefined;
  }

  function isBorderCapable(type) {
    if (typeof window.isBorderCapableNoteType === 'function') return window.isBorderCapableNoteType(type);
    return STICKY_BORDER_FALLBACK_KINDS.includes(type);
  }

  // Resolves the older field names and cleans every field of a note record from outside (a file, a
  // paste); `changed` says whether cleaning altered anything that was there. A record without a
  // usable kind gets `fallbackType`, else the kind its older form implies.
  function sanitizeNoteRecord(source, { fallbackType = null } = {}) {
    const ns = security();
    const note = { ...source };
    const typeText = firstDefined(source, ['type', 'noteType', 'note_type']);
    const type = typeof typeText === 'string' ? typeText.trim().toLowerCase() : '';
    note.type = NOTE_TYPE.test(type) ? type : fallbackType || inferLegacyNoteType(source);
    note.x = records().finiteNumber(source.x) ?? 0;
    note.y = records().finiteNumber(source.y) ?? 0;
    note.rotation = records().finiteNumber(source.rotation) ?? 0;
    const offset = records().finiteNumber(source.layerOffset);
    note.layerOffset = offset === null ? null : Math.min(99, Math.max(0, Math.round(offset)));
    note.fontFamily = typeof source.fontFamily === 'string' && ns.isSafeFontFamily(source.fontFamily) ? source.fontFamily.trim() : undefined;
    note.secondaryColor = rgbToHex(source.secondaryColor) || undefined;
    for (const key of ['clean', 'minimized', 'pinned', 'interactive']) note[key] = Boolean(source[key]);
    for (const key of ['bg', 'bodyBg', 'textColor', 'titleColor']) {
      if (source[key] !== undefined) note[key] = cleanColor(source[key]);
    }
    if ((note.title === undefined || note.title === null || note.title === '') && typeof source.noteTitle === 'string') {
      note.title = source.noteTitle;
    }
    if (note.titleHtml === undefined && typeof source.title_html === 'string') note.titleHtml = source.title_html;
    note.content = note.content === undefined || note.content === null ? '' : String(note.content);

    const before = {
      id: source.id, title: note.title, content: note.content, align: note.align, titleHtml: note.titleHtml,
      shape: note.shape, borderColor: firstDefined(source, ['borderColor', 'border_color']),
      borderStyle: firstDefined(source, ['borderStyle', 'border_style']),
      borderWidth: firstDefined(source, ['borderWidth', 'border_width']),
    };

    note.id = ns.sanitizeDomId(source.id, 'note');
    if (note.titleHtml !== undefined && note.titleHtml !== null) {
      let html = ns.sanitizeTitleHtml(note.titleHtml, { allowBlank: true });
      if (!html && note.title) html = ns.sanitizeTitleHtml(note.title, { allowBlank: true });
      note.titleHtml = html;
      note.title = ns.sanitizeTitleText(html, { allowBlank: true });
    } else {
      note.title = ns.sanitizeTitleText(note.title ?? '', { allowBlank: true });
      note.titleHtml = '';
    }

    if (note.type === 'sticky') {
      if (typeof note.shape !== 'string' && typeof source.stickyShape === 'string') note.shape = source.stickyShape;
      if (typeof note.align !== 'string' && typeof source.stickyAlign === 'string') note.align = source.stickyAlign;
      note.shape = ns.sanitizeStickyShape(note.shape);
      note.align = ns.sanitizeAlign(note.align);
      const fill = note.bg || note.bodyBg;
      if (fill) {
        note.bg = fill;
        note.bodyBg = fill;
      }
    }

    if (isBorderCapable(note.type)) {
      note.borderWidth = ns.sanitizeBorderWidth(before.borderWidth, 0);
      note.borderStyle = ns.sanitizeBorderStyle(before.borderStyle);
      note.borderColor = ns.sanitizeBorderColor(before.borderColor);
      if (note.borderWidth === 0) {
        note.borderStyle = 'solid';
        note.borderColor = '';
      }
    } else {
      Object.assign(note, { borderWidth: 0, borderStyle: 'solid', borderColor: '' });
    }

    note.content = ns.sanitizeContentForType(note.type, note.content);
    note.layer = typeof source.layer === 'string' && security().isSafeLayerId(source.layer.trim()) ? source.layer.trim() : '';

    const differs = (key) => before[key] !== undefined && before[key] !== note[key];
    const changed = before.title !== note.title && !(before.title === undefined && note.title === '')
      || before.id !== note.id || before.content !== note.content || differs('align')
      || differs('titleHtml') || differs('shape') || differs('borderColor') || differs('borderStyle')
      || (before.borderWidth !== undefined && Number(before.borderWidth) !== note.borderWidth)
      || (typeof source.layer === 'string' && source.layer.trim() !== note.layer)
      || ['bg', 'bodyBg', 'textColor', 'titleColor'].some((key) => source[key] !== undefined && source[key] !== null
        && String(source[key]).trim() !== '' && note[key] === undefined);
    return { note, changed };
  }

  function createRestoredNote(note, id) {
    const options = records().noteCreateOptions(note);
    const createdId = window.createNote(note.x, note.y, note.title, note.type, options, id);
    const element = document.getElementById(createdId);
    if (!element) return createdId;
    if (note.rotation !== 0) {
      element.style.transform = `rotate(${note.rotation}deg)`;
      if (state.notes[createdId]) state.notes[createdId].rotation = note.rotation;
    }
    const z = records().finiteNumber(note.z);
    if (z !== null) element.style.zIndex = String(Math.round(z));
    if (note.layerOffset !== null) element.dataset.layerOffset = String(note.layerOffset);
    if (note.clean) element.classList.add('clean-mode');
    if (note.minimized) element.classList.add('minimized');
    if (note.pinned) element.classList.add('pinned');
    return createdId;
  }

  function restoreNotes(list, taken, noteIds) {
    const together = window.createNotesTogether || ((build) => build());
    return together(() => restoreNoteList(list, taken, noteIds));
  }

  function restoreNoteList(list, taken, noteIds) {
    let changed = false;
    for (const source of list) {
      if (!isObject(source)) continue;
      try {
        const cleaned = sanitizeNoteRecord(source);
        const id = claimId(cleaned.note.id, 'note', taken);
        if (cleaned.changed || id !== cleaned.note.id) changed = true;
        const createdId = createRestoredNote(cleaned.note, id);
        if (createdId !== id) changed = true;
        if (typeof source.id === 'string' && !noteIds.has(source.id)) noteIds.set(source.id, createdId);
      } catch (error) {
        console.error('[Restore] Skipped a note that could not be rebuilt:', error);
        changed = true;
      }
    }
    return changed;
  }

  function restorePaths(list, taken) {
    let changed = false;
    const built = [];
    list.forEach((source, index) => {
      const checked = records().sanitizeDrawingRecord(source);
      if (!checked) {
        changed = true;
        return;
      }
      let id;
      if (source.id === undefined || source.id === null || source.id === '') {
        id = `path-${Date.now()}-${index}`;
        if (taken.has(id) || document.getElementById(id)) id = freshId('line', taken);
        taken.add(id);
      } else {
        id = claimId(source.id, 'line', taken);
        if (id !== source.id) changed = true;
      }
      if (checked.changed) changed = true;
      built.push([checked.record, id]);
    });
    records().buildDrawings(built);
    return changed;
  }

  // ---- the restore ----

  function restoreProjectState(d) {
    const doc = isObject(d) ? d : {};
    const taken = new Set();
    const noteIds = new Map();
    let changed = false;

    window.historyClear?.();

    state.pageLayout = pageLayoutOf(doc);
    state.sharedBackgroundColor = null;
    if (isObject(doc.projectSettings)) restoreView(doc.projectSettings);

    if (isObject(doc.resources) && !window.ResourceManager?.objectUrls) {
      state.resources = Object.assign(Object.create(null), doc.resources);
      window.ResourceManager?.init();
    }
    if (isObject(doc.settings)) restoreLegacySettings(doc.settings);
    window.applyPageLayoutToCanvas?.();

    if (Array.isArray(doc.layers) && doc.layers.length > 0) {
      const result = sanitizeLayers(doc.layers, taken);
      changed = changed || result.changed;
      state.layers = result.layers;
      const active = typeof doc.activeLayerId === 'string' ? doc.activeLayerId.trim() : '';
      if (active && (active === ALL_LAYERS_ID || result.layers.some((layer) => layer.id === active))) state.activeLayerId = active;
      window.LayerPanel?.init();
    }

    if (Array.isArray(doc.notes) && restoreNotes(doc.notes, taken, noteIds)) changed = true;
    if (Array.isArray(doc.paths) && restorePaths(doc.paths, taken)) changed = true;

    if (doc.history !== undefined && doc.history !== null) window.historyDeserialize?.(doc.history);
    if (isObject(doc.fonts)) window.restoreLocalFontsRuntime?.(doc.fonts);
    window.LayerPanel?.recalculateAllZIndexes?.();

    if (Array.isArray(doc.connections)) {
      const result = sanitizeConnections(doc.connections, noteIds, taken);
      changed = changed || result.changed;
      state.connections = result.connections;
      requestAnimationFrame(() => window.Connections?.restore?.());
    }

    if (changed) window.markProjectDirty?.();
    restoreProjectState.__sanitizedMutationsDetected = changed;
  }
  restoreProjectState.__sanitizedMutationsDetected = false;

  window.restoreProjectState = restoreProjectState;
  window.sanitizeNoteRecord = sanitizeNoteRecord;
})();
