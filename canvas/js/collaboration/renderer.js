// Other users' changes on this board: creates the notes and drawings they made, applies their
// deltas, removes what they deleted, and takes over the shared page settings and layers. Every
// value is cleaned before it reaches the page. Nothing here records an undo step, announces a
// change, stores an item row or marks the project unsaved.
(function () {
  'use strict';

  if (window.CollabRenderer) return; // an implementation already present is kept

  // Row types of older clients that stand for notes of that kind.
  const NOTE_ROW_TYPES = new Set(['note', 'default', 'checklist', 'code', 'plaintext', 'sticky', 'image', 'video', 'gif', 'pdf', 'voice']);
  const MEDIA_KINDS = ['image', 'video', 'gif', 'pdf', 'voice'];
  const REF_PREFIX = 'ref:';
  const MEDIA_TRIES = 10;
  const MEDIA_TRY_STEP_MS = 500;
  const DASH_PATTERN = '8, 8';
  const DASH_TEXT = /^[\d.,\s]+$/;
  const TITLE_FIELDS = ['title', 'noteTitle', 'titleHtml', 'title_html'];
  const BORDER_FIELDS = [
    ['borderColor', 'border_color', (value) => window.NoteSecurity.sanitizeBorderColor(value)],
    ['borderStyle', 'border_style', (value) => window.NoteSecurity.sanitizeBorderStyle(value)],
    ['borderWidth', 'border_width', (value) => window.NoteSecurity.sanitizeBorderWidth(value, 0)],
  ];

  const records = () => window.ItemRecords;
  const finite = (value) => records().finiteNumber(value);
  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const has = (data, key) => Object.prototype.hasOwnProperty.call(data, key) && data[key] !== undefined;
  const projectId = () => window.CollabChannel?.getProjectId?.() || window.getCloudProject?.()?.id || null;

  function warn(message) {
    console.warn(`[CollabRenderer] ${message}`);
  }

  // ---- ids and elements ----

  // A peer's id becomes an element id and a key of the board's records: only ids the sanitiser
  // leaves as they are.
  function isSafeId(id) {
    if (typeof id === 'string' && window.NoteSecurity.sanitizeDomId(id, 'note') === id) return true;
    warn(`Ignored an item with an unsafe id: ${JSON.stringify(String(id)).slice(0, 80)}`);
    return false;
  }

  function noteElement(id) {
    const element = document.getElementById(id);
    return element?.classList.contains('note') ? element : null;
  }

  function drawingPath(id) {
    const element = document.getElementById(id);
    const layer = window.boardElement('drawingLayer');
    return element && layer && element.tagName.toLowerCase() === 'path' && layer.contains(element) ? element : null;
  }

  function refreshGizmoIfSelected(id) {
    if (state.selectedIds.includes(id) || state.selectedNoteId === id) window.updateGizmo();
  }

  // ---- note records ----

  // The older names of the load normaliser's; `color` and `z_index` are older still.
  function withLegacyNames(data) {
    const source = { ...data };
    if (!has(source, 'bg') && has(source, 'color')) source.bg = source.color;
    if (!has(source, 'z') && has(source, 'z_index')) source.z = source.z_index;
    return source;
  }

  // A full note record, cleaned as a cloud project's notes are at load.
  function normalizeRecord(data) {
    const source = withLegacyNames(data);
    const { note } = window.sanitizeNoteRecord(source);
    const titled = typeof source.title === 'string' || typeof source.noteTitle === 'string'
      || typeof source.titleHtml === 'string' || typeof source.title_html === 'string';
    if (!titled) note.title = undefined; // the factory's "Untitled"
    note.z = finite(source.z);
    return note;
  }

  // Only the fields a delta carries, cleaned for what the receiving note is (`kind`).
  function normalizeDelta(data, kind) {
    const source = withLegacyNames(data);
    const present = (...keys) => keys.some((key) => has(source, key));
    const clean = window.sanitizeNoteRecord({ ...source, type: kind }).note;
    const delta = {};
    for (const key of ['x', 'y', 'z', 'rotation']) {
      if (finite(source[key]) !== null) delta[key] = finite(source[key]);
    }
    for (const key of ['w', 'h']) {
      const number = finite(source[key]);
      if (typeof source[key] === 'number' && number !== null) delta[key] = `${number}px`;
      else if (typeof source[key] === 'string' && source[key].trim()) delta[key] = source[key].trim();
    }
    if (clean.layerOffset !== null && present('layerOffset')) delta.layerOffset = clean.layerOffset;
    if (present('layer') && clean.layer) delta.layer = clean.layer;
    const colorKeys = kind === 'sticky' && present('bg', 'bodyBg') ? ['bg', 'bodyBg'] : ['bg', 'bodyBg'].filter((key) => present(key));
    for (const key of [...colorKeys, ...['textColor', 'titleColor'].filter((key) => present(key))]) {
      if (typeof clean[key] === 'string') delta[key] = clean[key];
    }
    if (present(...TITLE_FIELDS)) {
      delta.title = clean.title;
      delta.titleHtml = clean.titleHtml;
    }
    if (present('content')) delta.content = clean.content;
    if (kind === 'sticky') {
      if (present('shape', 'stickyShape')) delta.shape = clean.shape;
      if (present('align', 'stickyAlign')) delta.align = clean.align;
    }
    if (window.isBorderCapableNoteType(kind)) {
      for (const [key, legacy, sanitize] of BORDER_FIELDS) {
        if (present(key)) delta[key] = sanitize(source[key]);
        else if (present(legacy)) delta[key] = sanitize(source[legacy]);
      }
    }
    for (const key of ['clean', 'minimized', 'pinned']) {
      if (present(key)) delta[key] = source[key] === true || source[key] === 'true';
    }
    if (typeof source.lang === 'string') delta.lang = window.normalizeCodeText(source.lang).trim();
    if (present('fontFamily') && clean.fontFamily) delta.fontFamily = clean.fontFamily;
    if (finite(source.fontSize) !== null && typeof source.fontSize === 'number') delta.fontSize = `${source.fontSize}px`;
    else if (typeof source.fontSize === 'string' && source.fontSize.trim()) delta.fontSize = source.fontSize.trim();
    return delta;
  }

  // ---- media ----

  function refOf(content) {
    return typeof content === 'string' && content.startsWith(REF_PREFIX) ? content.slice(REF_PREFIX.length) : null;
  }

  const isMissing = (id) => !window.ResourceManager.getRuntimeBlob(id);

  // The media a note names whose bytes are not here and could be fetched.
  function missingMedia(note) {
    const reader = window.ProjectItemsReader;
    if (!projectId() || !reader || typeof window.downloadProjectAsset !== 'function') return [];
    return reader.referencedMediaIds([note]).filter(isMissing);
  }

  // Fetches them, a few attempts each; a medium that never arrives leaves its note without it.
  async function fetchMedia(ids) {
    await window.ProjectItemsReader.downloadItemMedia(projectId(), ids);
  }

  function downloadOnce(resId) {
    const project = projectId();
    if (!project || typeof window.downloadProjectAsset !== 'function') return;
    Promise.resolve(window.downloadProjectAsset(project, resId, { kind: 'asset' })).catch(() => {});
  }

  function mediaElementOf(note, kind) {
    if (kind === 'video') return note.querySelector('video');
    if (kind === 'gif') return note.querySelector('.gif-wrapper img');
    return note.querySelector('img');
  }

  // The note keeps naming the medium by its reference, so saving it never stores the page's
  // short-lived object URL; the element shows the URL.
  function showMedium(note, kind, resId, url) {
    if (kind === 'voice') {
      const waveform = note.querySelector('.voice-waveform');
      if (waveform) waveform.dataset.audioSrc = `${REF_PREFIX}${resId}`;
      window.initVoiceNotePlayer(note.id, url);
      return;
    }
    const media = mediaElementOf(note, kind);
    if (!media) return;
    media.dataset.resId = resId;
    delete media.dataset.src;
    media.src = url;
  }

  function showDirectMedium(note, kind, source) {
    if (kind === 'voice') {
      const waveform = note.querySelector('.voice-waveform');
      if (waveform) waveform.dataset.audioSrc = source;
      if (source) window.initVoiceNotePlayer(note.id, source);
      return;
    }
    const media = mediaElementOf(note, kind);
    if (!media) return;
    delete media.dataset.resId;
    media.dataset.src = source;
    media.src = source || window.NoteBodies.MEDIA_PLACEHOLDER;
  }

  // A medium still on its way (its upload not finished) is looked for again, further apart each
  // time, before the note is left without it.
  function showMediumWhenReady(noteId, kind, resId) {
    let tries = 0;
    const look = () => {
      const note = noteElement(noteId);
      if (!note) return;
      const url = window.ResourceManager.getOrCreateObjectURL(resId);
      if (url) {
        showMedium(note, kind, resId, url);
        return;
      }
      tries += 1;
      if (tries === 1) downloadOnce(resId);
      if (tries >= MEDIA_TRIES) {
        warn(`Medium ${resId} of ${noteId} did not arrive`);
        return;
      }
      setTimeout(look, MEDIA_TRY_STEP_MS * tries);
    };
    requestAnimationFrame(look);
  }

  // ---- notes ----

  async function renderNote(noteId, data) {
    if (!isSafeId(noteId) || !isObject(data)) return null;
    if (noteElement(noteId)) return updateNote(noteId, data) ? noteId : null;
    const record = normalizeRecord(data);
    const resId = MEDIA_KINDS.includes(record.type) ? refOf(record.content) : null;
    const missing = missingMedia(record);
    if (missing.length) await fetchMedia(missing);

    const existing = noteElement(noteId);
    if (existing) {
      // Created meanwhile by an earlier request: at most its picture is still to be shown.
      const media = existing.querySelector('img, video');
      const url = resId ? window.ResourceManager.getOrCreateObjectURL(resId) : null;
      if (media && url && !String(media.src).startsWith('blob:')) media.src = url;
      return noteId;
    }
    if (document.getElementById(noteId)) {
      warn(`Not drawing note ${noteId}: another element has its id`);
      return null;
    }
    try {
      // An existing id: the factory records no undo step and announces nothing.
      records().buildNote(record, noteId);
    } catch (error) {
      console.error(`[CollabRenderer] Note ${noteId} could not be created:`, error);
      return null;
    }
    if (!noteElement(noteId)) return null;
    if (resId) showMediumWhenReady(noteId, record.type, resId);
    return noteId;
  }

  function applyPlace(note, delta) {
    if (delta.x !== undefined) note.style.left = `${delta.x}px`;
    if (delta.y !== undefined) note.style.top = `${delta.y}px`;
    if (delta.w !== undefined) note.style.width = delta.w;
    if (delta.h !== undefined) note.style.height = delta.h;
    if (delta.z !== undefined) note.style.zIndex = String(Math.round(delta.z));
    if (delta.layerOffset !== undefined) note.dataset.layerOffset = String(delta.layerOffset);
    if (delta.layer) window.LayerPanel.assignToLayer(note.id, delta.layer, { preserveNoteOffset: true, markDirty: false });
  }

  function applyTitle(note, delta) {
    if (delta.title === undefined) return;
    const title = note.querySelector('.note-title');
    if (title) {
      if (delta.titleHtml) title.innerHTML = delta.titleHtml;
      else title.textContent = delta.title;
    }
    if (state.notes[note.id]) Object.assign(state.notes[note.id], { title: delta.title, titleHtml: delta.titleHtml });
  }

  // Markup typed into an editor becomes an undo step when the editor loses focus, measured from
  // where the typing started: content from a peer moves that start along.
  function setEditorHtml(editor, html) {
    editor.innerHTML = html;
    if (editor.dataset.historyStart !== undefined) editor.dataset.historyStart = editor.innerHTML;
  }

  function applyCodeContent(note, content) {
    const editor = note.querySelector('.code-editor');
    if (!editor) return;
    editor.textContent = content;
    editor.dataset.historyStart = content;
    setTimeout(() => {
      if (!editor.isConnected) return;
      window.highlightSyntax(editor, note.dataset.lang || 'javascript');
      window.handleCodeInput(editor);
      editor.dataset.historyStart = window.codeEditorText(editor);
    }, 0);
  }

  async function applyMediaContent(note, kind, content) {
    const resId = refOf(content);
    if (!resId) {
      showDirectMedium(note, kind, content);
      return;
    }
    const missing = missingMedia({ content });
    if (missing.length) await fetchMedia(missing);
    const url = window.ResourceManager.getOrCreateObjectURL(resId);
    if (url && note.isConnected) showMedium(note, kind, resId, url);
    else if (note.isConnected) showMediumWhenReady(note.id, kind, resId);
  }

  function applyRegisteredContent(note, kind, content) {
    const apply = () => {
      if (note.isConnected) window.NoteTypeRegistry.get(kind)?.applyContent?.(note, content);
    };
    const missing = missingMedia({ content });
    if (!missing.length) apply();
    else fetchMedia(missing).then(apply).catch((error) => warn(`Content of ${note.id}: ${error?.message || error}`));
  }

  function applyContent(note, kind, content) {
    const ns = window.NoteSecurity;
    if (kind === 'checklist') {
      const container = note.querySelector('.checklist-container');
      if (!container) return;
      container.innerHTML = ns.normalizeChecklistHtml(content);
      ns.bindChecklistInteractions(note);
      window.updateChecklistProgress(note);
    } else if (kind === 'code') {
      applyCodeContent(note, content);
    } else if (kind === 'sticky') {
      const sticky = note.querySelector('.sticky-content');
      if (sticky) setEditorHtml(sticky, ns.sanitizeRichHtml(content, 'sticky'));
    } else if (MEDIA_KINDS.includes(kind)) {
      applyMediaContent(note, kind, content).catch((error) => warn(`Medium of ${note.id}: ${error?.message || error}`));
    } else if (window.NoteTypeRegistry?.isCustomType?.(kind)) {
      applyRegisteredContent(note, kind, content);
    } else {
      const editor = note.querySelector('.text-editor') || note.querySelector('.note-body');
      if (editor) setEditorHtml(editor, ns.sanitizeRichHtml(content, kind));
    }
  }

  function applyFlags(note, delta) {
    if (delta.rotation !== undefined) {
      note.style.transform = `rotate(${delta.rotation}deg)`;
      if (state.notes[note.id]) state.notes[note.id].rotation = delta.rotation;
    }
    for (const [key, className] of [['clean', 'clean-mode'], ['minimized', 'minimized'], ['pinned', 'pinned']]) {
      if (delta[key] !== undefined) note.classList.toggle(className, delta[key]);
    }
    if (delta.lang !== undefined) {
      note.dataset.lang = delta.lang;
      const label = note.querySelector('.note-lang-label');
      if (label) label.textContent = delta.lang;
      const code = note.querySelector('.code-editor');
      if (code && delta.content === undefined) window.highlightSyntax(code, delta.lang || 'javascript');
    }
  }

  function applyTextColors(note, delta) {
    const record = state.notes[note.id];
    if (delta.textColor) {
      window.applyNoteTextColor(note, delta.textColor, { includeTitle: false });
      if (record) record.textColor = delta.textColor;
    }
    if (delta.titleColor) {
      const title = note.querySelector('.note-title');
      if (title) title.style.color = delta.titleColor;
      if (record) record.titleColor = delta.titleColor;
    }
  }

  function applyBorder(note, delta) {
    const border = {};
    for (const [key] of BORDER_FIELDS) if (delta[key] !== undefined) border[key] = delta[key];
    if (!Object.keys(border).length) return;
    const applied = window.applyNoteBorderStyle(note, border);
    if (state.notes[note.id]) Object.assign(state.notes[note.id], applied);
  }

  function applyFont(note, delta) {
    if (delta.fontFamily === undefined && delta.fontSize === undefined) return;
    const editor = note.querySelector('.text-editor') || note.querySelector('.sticky-content');
    const targets = editor ? [editor] : Array.from(note.querySelectorAll('.chk-text'));
    for (const target of targets) {
      if (delta.fontFamily !== undefined) target.style.fontFamily = delta.fontFamily;
      if (delta.fontSize !== undefined) target.style.fontSize = delta.fontSize;
    }
  }

  function applySticky(note, delta) {
    if (delta.align !== undefined) {
      note.dataset.align = delta.align;
      const content = note.querySelector('.sticky-content');
      if (content) {
        content.dataset.align = delta.align;
        content.style.textAlign = delta.align;
      }
    }
    if (delta.shape !== undefined) {
      const shape = window.applyStickyShape(note, delta.shape || 'square');
      if (state.notes[note.id]) state.notes[note.id].shape = shape;
    }
  }

  function updateNote(noteId, data) {
    if (!isSafeId(noteId) || !isObject(data)) return false;
    const note = noteElement(noteId);
    if (!note) {
      warn(`No note ${noteId} to update`);
      return false;
    }
    const kind = window.noteKind(note);
    const delta = normalizeDelta(data, kind);
    applyPlace(note, delta);
    if (delta.bg !== undefined || delta.bodyBg !== undefined) window.applyNoteColors(note, { bg: delta.bg, bodyBg: delta.bodyBg });
    applyTitle(note, delta);
    if (delta.content !== undefined) applyContent(note, kind, delta.content);
    applyFlags(note, delta);
    applyTextColors(note, delta);
    applyBorder(note, delta);
    applyFont(note, delta);
    if (kind === 'sticky') applySticky(note, delta);
    refreshGizmoIfSelected(noteId);
    return true;
  }

  // ---- drawings ----

  // Older clients name a few fields differently.
  function drawingSource(data) {
    const source = { ...data, d: typeof data.d === 'string' ? data.d : '' };
    if (!has(source, 'width') && has(data, 'strokeWidth')) source.width = data.strokeWidth;
    if (!has(source, 'opacity') && has(data, 'strokeOpacity')) source.opacity = data.strokeOpacity;
    if (!source.dash && typeof data.strokeDasharray === 'string' && data.strokeDasharray.trim()) source.dash = true;
    return source;
  }

  function legacyDash(value) {
    return typeof value === 'string' && DASH_TEXT.test(value.trim()) ? value.trim() : '';
  }

  function renderPath(pathId, data) {
    if (!isSafeId(pathId) || !isObject(data) || !window.boardElement('drawingLayer')) return null;
    if (drawingPath(pathId)) return updatePath(pathId, data) ? pathId : null;
    if (document.getElementById(pathId)) {
      warn(`Not drawing ${pathId}: another element has its id`);
      return null;
    }
    const checked = records().sanitizeDrawingRecord(drawingSource(data));
    if (!checked) {
      warn(`Drawing ${pathId} has no usable path data`);
      return null;
    }
    const path = records().buildDrawing(checked.record, pathId);
    const dash = legacyDash(data.strokeDasharray);
    if (dash) path.setAttribute('stroke-dasharray', dash);
    return pathId;
  }

  const colorOrNull = (value) => (typeof value === 'string' && window.NoteSecurity.sanitizeBorderColor(value.trim()) ? value.trim() : null);

  function unitInterval(value) {
    const number = finite(value);
    return number === null ? null : Math.min(1, Math.max(0, number));
  }

  function firstGiven(data, keys) {
    const key = keys.find((name) => data[name] !== undefined && data[name] !== null && data[name] !== '');
    return key === undefined ? undefined : data[key];
  }

  function applyPathLook(path, data) {
    let geometry = false;
    if (has(data, 'fill')) {
      const fill = typeof data.fill === 'string' && data.fill !== 'null' ? colorOrNull(data.fill) : null;
      path.setAttribute('fill', fill || 'none');
    }
    if (has(data, 'dynamicInk')) path.classList.remove('dynamic-ink');
    if (has(data, 'stroke') || has(data, 'dynamicInk')) {
      const fill = path.getAttribute('fill') || 'none';
      path.setAttribute('stroke', records().pathStroke(colorOrNull(data.stroke), fill) || 'none');
    }
    const width = finite(firstGiven(data, ['width', 'strokeWidth']));
    if (width !== null && width >= 0) {
      path.setAttribute('stroke-width', String(width));
      geometry = true;
    }
    const opacity = unitInterval(firstGiven(data, ['opacity', 'strokeOpacity']));
    if (opacity !== null) path.setAttribute('stroke-opacity', String(opacity));
    const fillOpacity = unitInterval(data.fillOpacity);
    if (fillOpacity !== null) path.setAttribute('fill-opacity', String(fillOpacity));
    if (has(data, 'dash')) {
      if (data.dash) path.setAttribute('stroke-dasharray', DASH_PATTERN);
      else path.removeAttribute('stroke-dasharray');
    }
    if (has(data, 'strokeDasharray')) {
      const dash = legacyDash(data.strokeDasharray);
      if (dash) path.setAttribute('stroke-dasharray', dash);
      else path.removeAttribute('stroke-dasharray');
    }
    if (has(data, 'arrow')) {
      if (data.arrow === true || data.arrow === 'true') path.dataset.arrow = 'true';
      else delete path.dataset.arrow;
      geometry = true;
    }
    return geometry;
  }

  function applyPathLayer(path, data) {
    const layer = typeof data.layer === 'string' ? data.layer.trim() : '';
    if (layer && window.NoteSecurity.isSafeLayerId(layer)) {
      window.LayerPanel.assignToLayer(path.id, layer, { preservePathOrder: true, markDirty: false });
    }
    const order = finite(data.layerOrder);
    if (order !== null) {
      path.dataset.layerOrder = String(Math.max(0, order));
      window.LayerPanel.recalculateAllZIndexes();
    }
  }

  // Rotation, scale, translation and the editable points; answers what changed.
  function applyPathState(path, data) {
    const id = path.id;
    const points = has(data, 'points') ? window.normalizeLinePoints(data.points) : null;
    const d = has(data, 'd') && typeof data.d === 'string' && records().isPathData(data.d) ? data.d : null;
    const legacyMove = !has(data, 'rotation') && !has(data, 'scale') && !has(data, 'translate')
      && typeof data.transform === 'string' && data.transform.trim().startsWith('translate(');
    const touches = has(data, 'rotation') || has(data, 'scale') || has(data, 'translate') || legacyMove || points || d !== null;
    if (!touches) return { moved: false, geometry: false };
    if (d !== null && !points) path.setAttribute('d', d);
    const line = state.lines[id] || (state.lines[id] = { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, transform: '' });
    let moved = false;
    if (finite(data.rotation) !== null) {
      line.rotation = finite(data.rotation);
      moved = true;
    }
    if (isObject(data.scale)) {
      line.scale = window.cloneLineScale(data.scale);
      moved = true;
    }
    if (isObject(data.translate)) {
      line.translate = window.cloneLineTranslate(data.translate);
      moved = true;
    }
    if (legacyMove) {
      line.translate = records().parseLegacyTransform(data.transform.trim()).translate;
      moved = true;
    }
    if (points) window.setLineEditablePoints(path, points, { sync: false });
    else if (d !== null) {
      delete line.points;
      delete line.pointsVersion;
    }
    return { moved, geometry: Boolean(points) || d !== null };
  }

  function updatePath(pathId, data) {
    if (!isObject(data)) return false;
    const path = typeof pathId === 'string' ? drawingPath(pathId) : null;
    if (!path) {
      warn(`No drawing ${pathId} to update`);
      return false;
    }
    const looked = applyPathLook(path, data);
    applyPathLayer(path, data);
    const { moved, geometry } = applyPathState(path, data);
    if ((looked || geometry) && window.lineHasEditablePoints(path)) window.syncLinePathFromState(path);
    if (moved || looked || geometry) window.applyLineTransform(pathId);
    refreshGizmoIfSelected(pathId);
    return true;
  }

  // ---- page settings and layers ----

  function applySettings(data) {
    if (!isObject(data)) return;
    if (data.backgroundColor !== undefined && data.backgroundColor !== null) window.applySharedBackgroundColor(data.backgroundColor);
    if (data.pageLayout !== undefined && data.pageLayout !== null) window.applySharedPageLayout(data.pageLayout);
  }

  function applyLayers(data) {
    const list = Array.isArray(data) ? data : (isObject(data) && Array.isArray(data.layers) ? data.layers : null);
    if (!list) {
      warn('Ignored a layer list that is not one');
      return;
    }
    state.layers = list.map((layer) => (isObject(layer) ? { ...layer } : layer));
    if (isObject(data) && typeof data.activeLayerId === 'string' && data.activeLayerId.trim()) {
      state.activeLayerId = data.activeLayerId.trim();
    }
    // The list came from the item rows: it is not written back to them.
    window.LayerPanel.init({ store: false });
  }

  // ---- render requests ----

  function noteData(type, data) {
    if (type === 'note') return data;
    return { ...data, type: typeof data.type === 'string' && data.type ? data.type : type };
  }

  // Draws a cached or received item by its row type; `update` applies it to what is there.
  function applyItem(itemId, type, data, { update = false } = {}) {
    if (NOTE_ROW_TYPES.has(type)) {
      if (!isObject(data)) return;
      if (update) updateNote(itemId, noteData(type, data));
      else renderNote(itemId, noteData(type, data));
    } else if (type === 'path') {
      if (update) updatePath(itemId, data);
      else renderPath(itemId, data);
    } else if (type === 'projectSettings') {
      applySettings(data);
    } else if (type === 'layers') {
      applyLayers(data);
    } else {
      warn(`Ignored an item of type ${JSON.stringify(String(type)).slice(0, 60)}`);
    }
  }

  const cached = (itemId) => window.CollabSync?.get?.(itemId) || null;

  function onCreate(itemId) {
    const entry = cached(itemId);
    if (!entry || !entry.type) {
      warn(`Nothing cached to draw for ${itemId}`);
      return;
    }
    applyItem(itemId, entry.type, entry.data);
  }

  function onUpdate(itemId, data, type) {
    const entry = cached(itemId);
    const note = typeof itemId === 'string' ? noteElement(itemId) : null;
    const path = note || typeof itemId !== 'string' ? null : drawingPath(itemId);
    if (!note && !path) {
      if (type === 'projectSettings' && isObject(data)) applySettings(data);
      else if (entry?.type && entry.data !== undefined) applyItem(itemId, entry.type, entry.data);
      else warn(`Ignored a change of ${itemId}, which is not on the board`);
      return;
    }
    if (!entry) {
      if (!isObject(data)) return;
      if (note) updateNote(itemId, data);
      else updatePath(itemId, data);
      return;
    }
    applyItem(itemId, entry.type, entry.data, { update: true });
  }

  function onDelete(itemId) {
    if (typeof itemId !== 'string' || !isSafeId(itemId)) return;
    const note = noteElement(itemId);
    if (note) {
      window.BoardSelection.remove(itemId);
      note._noteResizeObserver?.disconnect?.();
      note.remove();
      window.Connections.removeForNote(itemId);
    }
    const path = drawingPath(itemId);
    if (path) {
      window.BoardSelection.remove(itemId);
      path.remove();
    }
    delete state.notes[itemId];
    delete state.lines[itemId];
  }

  function onRenderRequest(event) {
    const request = event?.detail;
    if (!isObject(request) || request.itemId === undefined || request.itemId === null) return;
    const itemId = String(request.itemId);
    try {
      if (request.action === 'create') onCreate(itemId);
      else if (request.action === 'update') onUpdate(itemId, request.data, request.type);
      else if (request.action === 'delete') onDelete(itemId);
      else warn(`Ignored the action ${JSON.stringify(String(request.action)).slice(0, 40)}`);
    } catch (error) {
      console.error(`[CollabRenderer] Applying ${request.action} of ${itemId} failed:`, error);
    }
  }

  window.addEventListener('collab-render-item', onRenderRequest);

  window.CollabRenderer = { renderNote, updateNote, renderPath, updatePath };
})();
