// Reads notes and drawings back from the board (the element is the source of truth) in the field
// forms the project document and the undo snapshots share, checks drawing records that come from
// outside, and builds notes and drawings from such records.
(function () {
  'use strict';

  const DEFAULT_INK = '#333333';
  const DASH_PATTERN = '8, 8';
  const CSS_LENGTH = /^-?\d+(\.\d+)?(px|%|em|rem)?$/i;
  // SVG path data: commands, numbers, separators. Anything else is not a path we drew.
  const PATH_DATA = /^[MmLlHhVvCcSsQqTtAaZz0-9eE.,+\-\s]*$/;
  const PATH_DATA_ASCII = (() => {
    const allowed = new Uint8Array(128);
    for (let code = 0; code < 128; code++) allowed[code] = PATH_DATA.test(String.fromCharCode(code)) ? 1 : 0;
    return allowed;
  })();

  const security = () => window.NoteSecurity;

  function colorText(value) {
    const text = String(value ?? '').trim();
    return rgbToHex(text) || text;
  }

  // A number, or the text of one; nothing else is converted (a file's object could run or throw
  // in its conversion).
  function finiteNumber(value) {
    if (typeof value === 'number') return Number.isFinite(value) ? value : null;
    if (typeof value !== 'string' || value.trim() === '') return null;
    const number = Number(value);
    return Number.isFinite(number) ? number : null;
  }

  function numberAttribute(value) {
    return value === undefined || value === null || value === '' ? null : finiteNumber(value);
  }

  // ---- notes ----

  // Inline length when it is one we can write back, else the rendered size in px.
  function noteLength(note, axis) {
    const inline = (axis === 'width' ? note.style.width : note.style.height).trim();
    if (axis === 'height' && inline === 'auto') return 'auto';
    if (CSS_LENGTH.test(inline)) return inline;
    return `${axis === 'width' ? note.offsetWidth : note.offsetHeight}px`;
  }

  const TRANSPARENT = /^(transparent|rgba\([^)]*,\s*0(\.0+)?\s*\))$/i;

  // A see-through background is no colour at all (it must not come back as black).
  function backgroundOf(element) {
    if (!element) return '';
    const value = element.style.backgroundColor || getComputedStyle(element).backgroundColor;
    return TRANSPARENT.test(String(value).trim()) ? '' : value;
  }

  function noteHeaderColor(note) {
    const type = note.dataset.type;
    if (type === 'voice') {
      const container = note.querySelector('.voice-note-container');
      return colorText(container ? container.style.getPropertyValue('--voice-bg') : '');
    }
    if (type === 'sticky') {
      return colorText(note.style.backgroundColor || note.style.getPropertyValue('--sticky-fill-color') || backgroundOf(note));
    }
    return colorText(backgroundOf(note.querySelector('.note-header')));
  }

  function noteBodyColor(note) {
    return colorText(backgroundOf(note.querySelector('.note-body')));
  }

  // Cleaning markup depends on nothing but the markup, and it is most of what writing a note's
  // record costs: markup unchanged since a note's last record (each save, autosave and undo
  // snapshot writes every note) reuses the cleaned form. Keyed by element, so it goes with it.
  const cleanedMarkup = new WeakMap();

  function cleanedOnce(element, kind, raw, clean) {
    if (!element) return clean(raw);
    let byKind = cleanedMarkup.get(element);
    if (!byKind) {
      byKind = new Map();
      cleanedMarkup.set(element, byKind);
    }
    const known = byKind.get(kind);
    if (known && known.raw === raw) return known.clean;
    const cleaned = clean(raw);
    byKind.set(kind, { raw, clean: cleaned });
    return cleaned;
  }

  function noteTitle(note) {
    const ns = security();
    const titleElement = note.querySelector('.note-title');
    const titleHtml = cleanedOnce(titleElement, 'title', titleElement ? titleElement.innerHTML : '',
      (raw) => ns.sanitizeTitleHtml(raw, { allowBlank: true }));
    return { title: ns.sanitizeTitleText(titleHtml, { allowBlank: true }), titleHtml };
  }

  function syncCheckedAttributes(container) {
    for (const box of container.querySelectorAll('input[type="checkbox"]')) {
      if (box.checked) box.setAttribute('checked', '');
      else box.removeAttribute('checked');
    }
  }

  function mediaContent(element, kind) {
    if (!element) return '';
    if (element.dataset.resId) return `ref:${element.dataset.resId}`;
    return security().sanitizeMediaSource(element.dataset.src || element.getAttribute('src') || '', kind);
  }

  function noteContent(note) {
    const ns = security();
    const type = note.dataset.type || '';
    if (type === 'checklist') {
      const container = note.querySelector('.checklist-container');
      if (!container) return ns.normalizeChecklistHtml('');
      syncCheckedAttributes(container);
      return cleanedOnce(container, 'checklist', container.innerHTML, (raw) => ns.normalizeChecklistHtml(raw));
    }
    const code = note.querySelector('.code-editor');
    if (code) return window.codeEditorText(code);
    if (type === 'sticky') {
      const text = note.querySelector('.sticky-content');
      return cleanedOnce(text, 'sticky', text?.innerHTML || '', (raw) => ns.sanitizeRichHtml(raw, 'sticky'));
    }
    if (type === 'voice') {
      return ns.sanitizeMediaSource(note.querySelector('.voice-waveform')?.dataset.audioSrc || '', 'voice');
    }
    if (type === 'video') return mediaContent(note.querySelector('video'), 'video');
    if (type === 'gif') return mediaContent(note.querySelector('.gif-wrapper img'), 'image');
    if (type === 'image' || type === 'pdf') return mediaContent(note.querySelector('img'), 'image');
    const registry = window.NoteTypeRegistry;
    if (registry?.isCustomType(type)) {
      const definition = registry.get(type);
      if (typeof definition?.serializeContent === 'function') return definition.serializeContent(note);
      return note.querySelector('.note-body')?.textContent || '';
    }
    const media = note.querySelector('.note-body img');
    if (media && !note.querySelector('.text-editor')) return mediaContent(media, 'image');
    const editor = note.querySelector('.text-editor');
    const kind = type || 'default';
    return cleanedOnce(editor, kind, editor?.innerHTML || '', (raw) => ns.sanitizeRichHtml(raw, kind));
  }

  function noteBorder(note) {
    const width = finiteNumber(note.dataset.borderWidth);
    return {
      borderColor: note.dataset.borderColor || '',
      borderStyle: note.dataset.borderStyle || 'solid',
      borderWidth: width === null ? 0 : width,
    };
  }

  // A sticky note's alignment lives on the note, or with older markup on its text.
  function noteAlign(note) {
    return note.dataset.align || note.querySelector('.sticky-content')?.dataset.align || '';
  }

  function noteRotation(id) {
    const rotation = finiteNumber(state.notes[id]?.rotation);
    return rotation === null ? 0 : rotation;
  }

  // The text editor's font as written on it, else as shown; blank for kinds without a text editor.
  function editorFont(note) {
    const editor = note.querySelector('.text-editor');
    if (!editor) return { fontFamily: '', fontSize: '' };
    const computed = editor.style.fontFamily && editor.style.fontSize ? null : getComputedStyle(editor);
    return {
      fontFamily: editor.style.fontFamily || computed.fontFamily,
      fontSize: editor.style.fontSize || computed.fontSize,
    };
  }

  // The fields a note's saved and snapshot forms share.
  function noteFields(note) {
    const { title, titleHtml } = noteTitle(note);
    return {
      id: note.id,
      x: finiteNumber(parseFloat(note.style.left)) ?? 0,
      y: finiteNumber(parseFloat(note.style.top)) ?? 0,
      w: noteLength(note, 'width'),
      h: noteLength(note, 'height'),
      layer: note.dataset.layer || '',
      layerOffset: finiteNumber(note.dataset.layerOffset),
      bg: noteHeaderColor(note),
      bodyBg: noteBodyColor(note),
      title,
      titleHtml,
      content: noteContent(note),
      rotation: noteRotation(note.id),
      clean: note.classList.contains('clean-mode'),
      shape: note.dataset.shape || '',
      align: noteAlign(note),
      ...noteBorder(note),
      // Kept so that undoing a deletion, pasting or reopening gives the note back whole.
      minimized: note.classList.contains('minimized'),
      pinned: note.classList.contains('pinned'),
      secondaryColor: note.dataset.secondaryColor || '',
    };
  }

  // createNote's options for a note record that has been checked (a snapshot, a file's note or a
  // pasted one); createNote checks lengths, colours and fonts once more as it applies them.
  function noteCreateOptions(record) {
    const text = (value) => (typeof value === 'string' && value ? value : undefined);
    const length = (value) => (typeof value === 'string' || typeof value === 'number' ? value : undefined);
    return {
      content: record.content ?? '',
      lang: typeof record.lang === 'string' ? record.lang : undefined,
      w: length(record.w),
      h: length(record.h),
      bg: record.bg || undefined,
      bodyBg: record.bodyBg || undefined,
      layer: typeof record.layer === 'string' ? record.layer.trim() : '',
      allowBlankTitle: typeof record.title === 'string',
      titleHtml: record.titleHtml,
      fontFamily: text(record.fontFamily),
      fontSize: text(record.fontSize),
      textColor: record.textColor || undefined,
      titleColor: record.titleColor || undefined,
      shape: record.shape,
      align: record.align,
      borderColor: record.borderColor,
      borderStyle: record.borderStyle,
      borderWidth: record.borderWidth,
      secondaryColor: rgbToHex(record.secondaryColor) || undefined,
    };
  }

  // Builds a note from a record (a saved note, an undo snapshot, a pasted one) under the given id,
  // `shift` board pixels right of and below where the record puts it. The note comes back whole:
  // rotation, stacking, its offset within its layer, clean, minimised and pinned. A board being
  // restored restacks all its notes at once afterwards (`restack` false), since one note at a
  // time costs a layer assignment each. Returns the note's id.
  function buildNote(record, id, { shift = 0, restack = true } = {}) {
    const x = (finiteNumber(record.x) ?? 0) + shift;
    const y = (finiteNumber(record.y) ?? 0) + shift;
    const createdId = window.createNote(x, y, record.title ?? '', record.type || record.noteType, noteCreateOptions(record), id);
    const note = document.getElementById(createdId);
    if (!note) return createdId;
    const rotation = finiteNumber(record.rotation);
    if (rotation) {
      note.style.transform = `rotate(${rotation}deg)`;
      state.notes[createdId].rotation = rotation;
    }
    const z = finiteNumber(record.z);
    if (z !== null) note.style.zIndex = String(Math.round(z));
    const offset = finiteNumber(record.layerOffset);
    if (offset !== null) {
      note.dataset.layerOffset = String(Math.min(99, Math.max(0, Math.round(offset))));
      // The factory stacked the note on top of its layer before it had its own offset.
      if (restack && note.dataset.layer) {
        window.LayerPanel.assignToLayer(createdId, note.dataset.layer, { preserveNoteOffset: true, markDirty: false });
      }
    }
    if (record.clean) note.classList.add('clean-mode');
    if (record.minimized) note.classList.add('minimized');
    if (record.pinned) note.classList.add('pinned');
    return createdId;
  }

  // ---- drawings ----

  function pathFill(raw) {
    return !raw || raw === 'null' ? 'none' : raw;
  }

  // An unfilled path without a stroke would be invisible: it gets the default ink.
  function pathStroke(raw, fill) {
    if (typeof raw === 'string' && raw && raw !== 'null' && raw !== 'none') return raw;
    return fill === 'none' ? DEFAULT_INK : null;
  }

  function copyPair(pair, fallback) {
    const x = finiteNumber(pair?.x);
    const y = finiteNumber(pair?.y);
    return { x: x === null ? fallback : x, y: y === null ? fallback : y };
  }

  function editablePoints(path) {
    if (!window.lineHasEditablePoints(path)) return null;
    const valid = window.normalizeLinePoints(window.getEditableLinePoints(path));
    if (!valid) return null;
    const version = window.getEditableLinePointsVersion(path);
    return { pointsVersion: finiteNumber(version) ?? 2, points: valid.map((p) => ({ x: p.x, y: p.y })) };
  }

  // The fields a drawing's saved and snapshot forms share, read from its element and line state.
  function pathFields(path) {
    const line = state.lines[path.id] || {};
    const fill = pathFill(path.getAttribute('fill'));
    const rotation = finiteNumber(line.rotation);
    return {
      id: path.id,
      d: path.getAttribute('d') || '',
      stroke: pathStroke(path.getAttribute('stroke'), fill),
      fill,
      width: path.getAttribute('stroke-width'),
      layer: path.dataset.layer || '',
      layerOrder: numberAttribute(path.dataset.layerOrder),
      dash: path.hasAttribute('stroke-dasharray'),
      arrow: path.dataset.arrow === 'true',
      opacity: path.getAttribute('stroke-opacity') ?? 1,
      fillOpacity: path.getAttribute('fill-opacity') ?? 1,
      transform: path.getAttribute('transform') || '',
      rotation: rotation === null ? 0 : rotation,
      scale: copyPair(line.scale, 1),
      translate: copyPair(line.translate, 0),
      editable: editablePoints(path),
    };
  }

  // A drawing as its saved and snapshot forms hold it.
  function drawingRecord(path) {
    const { editable, ...fields } = pathFields(path);
    return { ...fields, dynamicInk: false, ...(editable || {}) };
  }

  // The same test as PATH_DATA, a character at a time: stored drawings carry megabytes of path
  // data, and this is several times faster than the expression on it.
  function isPathData(text) {
    for (let i = 0; i < text.length; i++) {
      const code = text.charCodeAt(i);
      if (code >= 128) return PATH_DATA.test(text);
      if (!PATH_DATA_ASCII[code]) return false;
    }
    return true;
  }

  function isSafeColor(value) {
    return Boolean(security().sanitizeBorderColor(value));
  }

  function unitInterval(value) {
    const number = finiteNumber(value);
    return number === null || number < 0 || number > 1 ? 1 : number;
  }

  // rotate(a), translate(x, y) and scale(x, y) of a transform text, for files that carry nothing else.
  function parseLegacyTransform(text) {
    const part = (name) => {
      const match = new RegExp(`${name}\\(\\s*([^)]*)\\)`).exec(text);
      return match ? match[1].split(/[\s,]+/).filter(Boolean).map(Number) : null;
    };
    const rotate = part('rotate');
    const translate = part('translate');
    const scale = part('scale');
    const at = (list, index, fallback) => (list && Number.isFinite(list[index]) ? list[index] : fallback);
    return {
      rotation: at(rotate, 0, 0),
      translate: { x: at(translate, 0, 0), y: at(translate, 1, 0) },
      scale: { x: at(scale, 0, 1), y: at(scale, 1, at(scale, 0, 1)) },
    };
  }

  // A drawing record from a file, a snapshot or a peer, checked like a note: well-formed path data,
  // colours the style engine accepts (no url()), finite geometry. Null when it cannot be drawn.
  function sanitizeDrawingRecord(source) {
    if (!source || typeof source !== 'object' || Array.isArray(source)) return null;
    if (typeof source.d !== 'string' || !isPathData(source.d)) return null;
    let changed = false;
    let fill = typeof source.fill === 'string' && source.fill.trim() && source.fill !== 'null' ? source.fill.trim() : 'none';
    if (fill !== 'none' && !isSafeColor(fill)) {
      fill = 'none';
      changed = true;
    }
    let stroke = pathStroke(typeof source.stroke === 'string' ? source.stroke.trim() : null, fill);
    if (stroke && stroke !== DEFAULT_INK && !isSafeColor(stroke)) {
      stroke = pathStroke(null, fill);
      changed = true;
    }
    const width = finiteNumber(source.width);
    if (source.width !== undefined && source.width !== null && (width === null || width < 0)) changed = true;
    const hasOwnGeometry = source.scale !== undefined || source.translate !== undefined;
    const legacy = !hasOwnGeometry && typeof source.transform === 'string' && source.transform
      ? parseLegacyTransform(source.transform) : null;
    const rotation = finiteNumber(legacy ? legacy.rotation : source.rotation);
    const layer = typeof source.layer === 'string' ? source.layer.trim() : '';
    const layerOrder = finiteNumber(source.layerOrder);
    const layerOk = security().isSafeLayerId(layer);
    if (layer && !layerOk) changed = true;
    const points = window.normalizeLinePoints(source.points);
    return {
      changed,
      record: {
        d: source.d,
        stroke,
        fill,
        width: width === null || width < 0 ? 2 : width,
        layer: layerOk ? layer : '',
        layerOrder: layerOrder === null ? null : Math.max(0, layerOrder),
        dash: Boolean(source.dash),
        arrow: source.arrow === true || source.arrow === 'true',
        opacity: unitInterval(source.opacity),
        fillOpacity: unitInterval(source.fillOpacity),
        rotation: rotation === null ? 0 : rotation,
        scale: copyPair(legacy ? legacy.scale : source.scale, 1),
        translate: copyPair(legacy ? legacy.translate : source.translate, 0),
        // normalizeLinePoints already made fresh {x, y} objects.
        points,
      },
    };
  }

  // The path element of a checked drawing record under the given id, in the drawing layer but not
  // yet transformed nor on its layer.
  function createDrawingPath(record, id) {
    const path = window.createSvgElement('path');
    path.id = id;
    path.setAttribute('stroke-width', String(record.width));
    path.setAttribute('fill', record.fill);
    path.setAttribute('stroke', record.stroke || 'none');
    path.setAttribute('stroke-linecap', 'round');
    path.setAttribute('stroke-linejoin', 'round');
    path.setAttribute('class', 'drawn-line');
    if (record.dash) path.setAttribute('stroke-dasharray', DASH_PATTERN);
    if (record.arrow) path.dataset.arrow = 'true';
    if (record.opacity < 1) path.setAttribute('stroke-opacity', String(record.opacity));
    if (record.fillOpacity < 1) path.setAttribute('fill-opacity', String(record.fillOpacity));
    if (record.layer) path.dataset.layer = record.layer;
    if (record.layerOrder !== null) path.dataset.layerOrder = String(record.layerOrder);
    state.lines[id] = {
      rotation: record.rotation,
      scale: { ...record.scale },
      translate: { ...record.translate },
      transform: '',
    };
    // A drawing with points gets its path data from them, written before the path is in the page
    // so the browser parses one path instead of the stored one and then the rebuilt one.
    let synced = null;
    if (record.points) {
      synced = window.setLineEditablePoints(path, record.points, { sync: true });
    }
    if (!synced) path.setAttribute('d', record.d);
    window.boardElement('drawingLayer')?.appendChild(path);
    window.attachDrawingPressHandler(path);
    return path;
  }

  function putOnLayer(path, record) {
    const layerId = record.layer || window.LayerPanel.getDefaultLayerId();
    if (layerId) window.LayerPanel.assignToLayer(path.id, layerId, { preservePathOrder: true, markDirty: false });
  }

  // Builds the path element of a checked drawing record under the given id and puts it on its
  // layer without marking the project dirty. Returns the element.
  function buildDrawing(record, id) {
    const path = createDrawingPath(record, id);
    window.applyLineTransform(id);
    putOnLayer(path, record);
    return path;
  }

  // The three stages of buildDrawings, for a caller that builds many drawings in slices: make the
  // paths, measure them all (one layout, before a hidden layer hides any), then transform them and
  // put them on their layers. `built` is what createDrawingPaths returned.
  function createDrawingPaths(entries) {
    return entries.map(([record, id]) => ({ record, path: createDrawingPath(record, id) }));
  }

  function measureDrawings(built) {
    for (const { path } of built) window.getLineLocalBounds(path, state.lines[path.id]);
  }

  function placeDrawings(built) {
    for (const { record, path } of built) {
      window.applyLineTransform(path.id);
      putOnLayer(path, record);
    }
  }

  // buildDrawing for many [record, id] pairs. Every path is in the page before the first one is
  // measured for its transform (and before a hidden layer hides it), so the browser lays out the
  // drawing layer once instead of once per drawing.
  function buildDrawings(entries) {
    const built = createDrawingPaths(entries);
    measureDrawings(built);
    placeDrawings(built);
    return built.map(({ path }) => path);
  }

  window.ItemRecords = {
    noteLength,
    noteHeaderColor,
    noteBodyColor,
    noteTitle,
    noteContent,
    noteBorder,
    noteAlign,
    noteRotation,
    noteFields,
    editorFont,
    noteCreateOptions,
    buildNote,
    pathFields,
    drawingRecord,
    pathStroke,
    sanitizeDrawingRecord,
    isPathData,
    parseLegacyTransform,
    buildDrawing,
    buildDrawings,
    createDrawingPaths,
    measureDrawings,
    placeDrawings,
    finiteNumber,
    isSafeId: (value) => security().isSafeDomId(value),
  };
})();
