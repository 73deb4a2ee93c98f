// Checks a project document from outside (archive, older JSON file, autosave, cloud) before any
// of it reaches the board: every value must be of its kind, and none is converted (an object's
// own conversion could throw or run). Values of the wrong kind count as absent and leave the
// project dirty; a file over the open limits is refused. Nothing of the current board is touched.
(function () {
  'use strict';

  const DEFAULT_PAGE_LAYOUT = window.PAGE_LAYOUT_DEFAULTS;
  const DEFAULT_SHARED_BACKGROUND = '#f4f4f5';
  const NOTE_TYPE = /^[a-z0-9_-]{1,40}$/;
  const RESOURCE_KINDS = ['image', 'video', 'gif', 'pdf', 'audio'];
  const MAX_KEPT_DEPTH = 64;
  // The most a project file may hold. Building the board grows with its items (a file of 200,000
  // notes kept the page busy for minutes); these keep an open within seconds, well above the
  // largest boards we measure (4,000 notes, 10,000 drawings).
  const OPEN_LIMITS = [
    ['notes', 10000, 'notes'],
    ['paths', 20000, 'drawings'],
    ['connections', 10000, 'connections'],
    ['layers', 1000, 'layers'],
  ];

  const security = () => window.NoteSecurity;
  const records = () => window.ItemRecords;
  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

  // A colour as six-digit hex when it parses, else the trimmed text when the style engine takes it
  // as a colour; anything else (url(), markup) is dropped.
  function cleanColor(value) {
    if (value === undefined || value === null) return undefined;
    const text = String(value).trim();
    if (!text) return '';
    return rgbToHex(text) || security().sanitizeBorderColor(text) || undefined;
  }

  const textOrUndefined = (value) => (typeof value === 'string' ? value : undefined);
  const finiteNumber = (value) => records().finiteNumber(value);

  // How deep a value nests, counted without recursion; stops once past `limit`.
  function nestingDepth(value, limit) {
    const stack = [value, 1];
    let deepest = 0;
    while (stack.length) {
      const depth = stack.pop();
      const item = stack.pop();
      if (!item || typeof item !== 'object') continue;
      deepest = Math.max(deepest, depth);
      if (deepest > limit) return deepest;
      for (const key in item) stack.push(item[key], depth + 1);
    }
    return deepest;
  }

  // Undo steps are kept as the file has them; their commands read values as text, which for a
  // value nested thousands deep overflows the stack. Our own documents nest about a dozen levels.
  const keepable = (value) => nestingDepth(value, MAX_KEPT_DEPTH) <= MAX_KEPT_DEPTH;

  // ---- view ----

  // The page layout module normalises when it is present; without it the known fields are kept
  // when they have their types.
  function pageLayoutOf(d) {
    const layout = [d.projectSettings?.pageLayout, d.settings?.pageLayout, d.pageLayout].find((value) => value !== undefined && value !== null);
    if (layout === undefined) return { ...DEFAULT_PAGE_LAYOUT };
    if (!isObject(layout)) return { ...DEFAULT_PAGE_LAYOUT };
    if (typeof window.normalizePageLayoutSettings === 'function') return window.normalizePageLayoutSettings(layout);
    const result = { ...DEFAULT_PAGE_LAYOUT };
    for (const [key, fallback] of Object.entries(DEFAULT_PAGE_LAYOUT)) {
      const value = layout[key];
      const kind = fallback === null ? 'string' : typeof fallback;
      if (typeof value === kind && (kind !== 'number' || Number.isFinite(value))) result[key] = value;
    }
    if (isObject(layout.customGridConfig)) result.customGridConfig = layout.customGridConfig;
    return result;
  }

  function viewOf(settings) {
    const background = textOrUndefined(settings.backgroundColor);
    return {
      scale: finiteNumber(settings.scale),
      viewX: finiteNumber(settings.viewX),
      viewY: finiteNumber(settings.viewY),
      backgroundColor: background === undefined ? null : rgbToHex(background.trim(), DEFAULT_SHARED_BACKGROUND),
    };
  }

  function legacySettingsOf(settings) {
    const pan = isObject(settings.panOffset) ? settings.panOffset : {};
    const theme = typeof settings.theme === 'string' ? settings.theme.trim() : '';
    return {
      bgPattern: textOrUndefined(settings.bgPattern),
      theme,
      scale: finiteNumber(settings.scale),
      panOffset: { x: finiteNumber(pan.x) || 0, y: finiteNumber(pan.y) || 0 },
      showStats: Boolean(settings.showStats),
      extendedMaxSize: settings.extendedMaxSize === true,
    };
  }
  // ---- layers and connections ----

  // Layer records with fields of their kinds; ids are claimed when the board is built.
  function layersOf(list) {
    let changed = false;
    const layers = [];
    list.forEach((entry, index) => {
      if (!isObject(entry)) {
        changed = true;
        return;
      }
      const name = security().sanitizeLayerName(textOrUndefined(entry.name) ?? '');
      const opacity = finiteNumber(entry.opacity);
      const order = finiteNumber(entry.order);
      if (name !== entry.name) changed = true;
      layers.push({
        id: textOrUndefined(entry.id),
        name,
        visible: entry.visible !== false,
        opacity: opacity !== null ? Math.min(100, Math.max(0, Math.round(opacity))) : 100,
        locked: entry.locked === true,
        order: order !== null ? order : index,
      });
    });
    return { layers, changed };
  }

  // Connections name the notes' ids as the file has them; they are mapped to the ids the notes get.
  function connectionsOf(list) {
    let changed = false;
    const connections = [];
    for (const entry of list) {
      const ends = isObject(entry) && Array.isArray(entry.noteIds) && entry.noteIds.length === 2
        && entry.noteIds.every((id) => typeof id === 'string') ? entry.noteIds : null;
      if (!ends || ends[0] === ends[1]) {
        changed = true;
        continue;
      }
      connections.push({ id: textOrUndefined(entry.id), noteIds: [...ends] });
    }
    return { connections, changed };
  }

  // ---- media and undo steps ----

  // The media table with every record rebuilt from fields of their kinds. A legacy record's inline
  // data URL is decoded now: one that is not Base64 is dropped, so it can never fail a save.
  function resourcesOf(table) {
    const resources = Object.create(null);
    const blobs = new Map();
    let changed = false;
    for (const id of Object.keys(table)) {
      const source = table[id];
      if (!isObject(source)) {
        changed = true;
        continue;
      }
      const record = {
        id,
        type: RESOURCE_KINDS.includes(source.type) ? source.type : 'image',
        refs: finiteNumber(source.refs) ?? 1,
        created: finiteNumber(source.created) ?? 0,
        mimeType: textOrUndefined(source.mimeType) ?? '',
      };
      const lods = isObject(source.lods) ? source.lods : null;
      if (lods && typeof lods.medium === 'string' && typeof lods.low === 'string') record.lods = { medium: lods.medium, low: lods.low };
      if (source.fromCloud === true) record.fromCloud = true;
      if (source.data !== undefined) {
        try {
          if (typeof source.data !== 'string') throw new Error('not text');
          blobs.set(id, window.ResourceManager.dataURLToBlob(source.data));
        } catch (error) {
          console.warn(`[Restore] Dropped the inline data of medium ${id}:`, error?.message || error);
          changed = true;
        }
      }
      resources[id] = record;
    }
    return { table: resources, blobs, changed };
  }

  function historyEntryOf(entry) {
    if (!isObject(entry) || typeof entry.type !== 'string' || !entry.type) return null;
    let data = entry.data;
    if (entry.type === 'BATCH') {
      const members = Array.isArray(data) ? data : (Array.isArray(data?.commands) ? data.commands : []);
      data = { commands: members.map(historyEntryOf).filter(Boolean) };
    }
    return { type: entry.type, data, label: textOrUndefined(entry.label), icon: textOrUndefined(entry.icon) };
  }

  // Undo steps keep their data as saved (their commands check it when run).
  function historyOf(record) {
    if (!isObject(record) || !keepable(record)) return { history: null, changed: true };
    const stack = (list) => (Array.isArray(list) ? list : []).map(historyEntryOf).filter(Boolean);
    return {
      history: { undoStack: stack(record.undoStack), redoStack: stack(record.redoStack), maxSize: finiteNumber(record.maxSize) },
      changed: false,
    };
  }

  // ---- notes ----

  function firstDefined(record, keys) {
    for (const key of keys) if (record[key] !== undefined) return record[key];
    return undefined;
  }

  // Every field of a note record is text, a number, a flag or null; any other value (an object
  // with a conversion of its own could throw or run when read as text) counts as absent.
  function primitiveFields(record) {
    const source = {};
    let dropped = false;
    for (const key of Object.keys(record)) {
      const value = record[key];
      if (value !== null && typeof value === 'object') dropped = true;
      else source[key] = value;
    }
    return { source, dropped };
  }

  // Resolves the older field names and cleans every field of a note record from outside (a file, a
  // paste); `changed` says whether cleaning altered anything that was there. A record without a
  // usable kind gets `fallbackType`, else the kind its older form implies.
  function sanitizeNoteRecord(record, { fallbackType = null } = {}) {
    const ns = security();
    const { source, dropped } = primitiveFields(record);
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

    if (window.isBorderCapableNoteType(note.type)) {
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
    const changed = dropped || before.title !== note.title && !(before.title === undefined && note.title === '')
      || before.id !== note.id || before.content !== note.content || differs('align')
      || differs('titleHtml') || differs('shape') || differs('borderColor') || differs('borderStyle')
      || (before.borderWidth !== undefined && Number(before.borderWidth) !== note.borderWidth)
      || (typeof source.layer === 'string' && source.layer.trim() !== note.layer)
      || ['bg', 'bodyBg', 'textColor', 'titleColor'].some((key) => source[key] !== undefined && source[key] !== null
        && String(source[key]).trim() !== '' && note[key] === undefined);
    return { note, changed };
  }

  // ---- checking a document ----

  function checkLimits(doc) {
    for (const [key, limit, what] of OPEN_LIMITS) {
      const count = Array.isArray(doc[key]) ? doc[key].length : 0;
      if (count > limit) {
        throw new Error(`The project has ${count.toLocaleString('en-US')} ${what}, more than the ${limit.toLocaleString('en-US')} a board can open`);
      }
    }
  }

  // Everything of a document in the form the board is built from, each value of its kind. Reads
  // the document only: nothing of the current board is touched. Yields between items so that a
  // caller can spread a large document over several tasks.
  function* prepareSteps(d, { limits = false } = {}) {
    const doc = isObject(d) ? d : {};
    if (limits) checkLimits(doc);
    const prepared = {
      pageLayout: pageLayoutOf(doc),
      view: isObject(doc.projectSettings) ? viewOf(doc.projectSettings) : null,
      legacy: isObject(doc.settings) ? legacySettingsOf(doc.settings) : null,
      resources: null,
      blobs: new Map(),
      layers: [],
      activeLayerId: typeof doc.activeLayerId === 'string' ? doc.activeLayerId.trim() : '',
      notes: [],
      paths: [],
      connections: [],
      history: null,
      fonts: null,
      changed: false,
    };
    const repaired = (changed) => {
      if (changed) prepared.changed = true;
    };

    if (isObject(doc.resources)) {
      const { table, blobs, changed } = resourcesOf(doc.resources);
      Object.assign(prepared, { resources: table, blobs });
      repaired(changed);
    }
    if (Array.isArray(doc.layers)) {
      const { layers, changed } = layersOf(doc.layers);
      prepared.layers = layers;
      repaired(changed);
    }
    yield;

    for (const source of Array.isArray(doc.notes) ? doc.notes : []) {
      if (!isObject(source)) continue;
      try {
        const { note, changed } = sanitizeNoteRecord(source);
        prepared.notes.push({ note, sourceId: textOrUndefined(source.id) });
        repaired(changed);
      } catch (error) {
        console.error('[Restore] Skipped a note that could not be read:', error);
        repaired(true);
      }
      yield;
    }

    const paths = Array.isArray(doc.paths) ? doc.paths : [];
    for (let index = 0; index < paths.length; index++) {
      const source = paths[index];
      const checked = records().sanitizeDrawingRecord(source);
      if (checked) {
        const missing = source.id === undefined || source.id === null || source.id === '';
        repaired(checked.changed || (!missing && typeof source.id !== 'string'));
        prepared.paths.push({ record: checked.record, sourceId: missing ? undefined : textOrUndefined(source.id) ?? '', index });
      } else {
        repaired(true);
      }
      yield;
    }

    if (Array.isArray(doc.connections)) {
      const { connections, changed } = connectionsOf(doc.connections);
      prepared.connections = connections;
      repaired(changed);
    }
    if (doc.history !== undefined && doc.history !== null) {
      const { history, changed } = historyOf(doc.history);
      prepared.history = history;
      repaired(changed);
    }
    if (isObject(doc.fonts)) prepared.fonts = doc.fonts;
    return prepared;
  }

  function prepareNow(d, options) {
    const steps = prepareSteps(d, options);
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
    }
  }

  // The checked document of a project file, checked in slices so that the page keeps painting
  // and answering; refuses documents over the open limits. `onProgress(fraction)` hears how far
  // the check is.
  async function prepareProjectDocument(d, { onProgress = null } = {}) {
    const count = (key) => (isObject(d) && Array.isArray(d[key]) ? d[key].length : 0);
    const total = count('notes') + count('paths') + 1;
    return window.BoardBusy.drain(prepareSteps(d, { limits: true }), { onSlice: (done) => onProgress?.(done / total) });
  }

  // The checked form of a document at once, without the open limits (autosave, cloud).
  const checkProjectDocument = (d) => prepareNow(d);

  Object.assign(window, { sanitizeNoteRecord, prepareProjectDocument, checkProjectDocument });
})();
