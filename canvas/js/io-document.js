// The project document: the whole board as one JSON object, written from the live board (the
// elements are the source of truth for items) and the board state.
(function () {
  'use strict';

  const FALLBACK_BACKGROUND = '#f4f4f5';
  const REFERENCE = /ref:([A-Za-z0-9._-]+)/g;
  const CODE_TITLE_EXTENSIONS = /\.(txt|md|js|ts|jsx|tsx|html|css|json|py|java|c|cpp|cs|go|rs|rb|php|sql|sh|yaml|yml|xml)$/i;

  const records = () => window.ItemRecords;

  const toHex = (value) => rgbToHex(typeof value === 'string' ? value.trim() : '', FALLBACK_BACKGROUND);

  function getEffectiveProjectBackgroundColor() {
    if (typeof window.resolveEffectiveBackgroundColor === 'function') {
      return toHex(window.resolveEffectiveBackgroundColor());
    }
    if (state.sharedBackgroundColor) return toHex(state.sharedBackgroundColor);
    if (state.pageLayout?.useCustom && state.pageLayout.bgColor) return toHex(state.pageLayout.bgColor);
    return toHex(getComputedStyle(document.documentElement).getPropertyValue('--bg-color'));
  }

  function normalizedPageLayout() {
    if (typeof window.normalizePageLayoutSettings === 'function') return window.normalizePageLayoutSettings(state.pageLayout);
    return { ...state.pageLayout };
  }

  function inferLegacyNoteType(noteData) {
    const data = noteData || {};
    if (typeof data.lang === 'string' && data.lang.trim()) return 'code';
    const title = typeof data.title === 'string' ? data.title : data.noteTitle;
    if (typeof title === 'string' && CODE_TITLE_EXTENSIONS.test(title.trim())) return 'code';
    return 'default';
  }

  function noteRecord(note) {
    return {
      ...records().noteFields(note),
      type: note.dataset.type,
      lang: note.dataset.lang || undefined,
      textColor: window.getNotePrimaryTextColor(note) || '',
      titleColor: window.getNoteTitleColor(note) || '',
      ...records().editorFont(note),
    };
  }

  function pathRecord(path) {
    const record = records().drawingRecord(path);
    return { ...record, arrow: record.arrow ? 'true' : undefined };
  }

  function viewOffsets() {
    const viewport = window.boardElement('viewport');
    return viewport ? { viewX: viewport.scrollLeft, viewY: viewport.scrollTop } : { viewX: 0, viewY: 0 };
  }

  // Ids of the media a document's notes (also inside their JSON content) and undo steps refer to.
  function referencedResourceIds(doc) {
    const text = JSON.stringify([doc.notes || [], doc.history || null]);
    const ids = new Set();
    for (const match of text.matchAll(REFERENCE)) ids.add(match[1]);
    return ids;
  }

  // Only the board's own media: records of boards left earlier stay in the registry but never
  // travel with this one.
  function referencedResources(doc) {
    const table = state.resources || {};
    const referenced = referencedResourceIds(doc);
    const resources = {};
    for (const id of Object.keys(table)) {
      if (referenced.has(id)) resources[id] = table[id];
    }
    return resources;
  }

  function serializeProjectData() {
    const pageLayout = normalizedPageLayout();
    const content = window.boardElement('content');
    const drawing = window.boardElement('drawingLayer');
    const document_ = {
      projectSettings: {
        ...viewOffsets(),
        scale: state.scale,
        backgroundColor: getEffectiveProjectBackgroundColor(),
        pageLayout,
      },
      layers: Array.isArray(state.layers) ? state.layers : [],
      activeLayerId: state.activeLayerId ?? null,
      connections: Array.isArray(state.connections) ? state.connections : [],
      notes: [],
      paths: [],
      pageLayout: { ...pageLayout },
      resources: {},
      fonts: window.getLocalFontsManifest ? window.getLocalFontsManifest() : {},
    };
    if (content) for (const note of content.querySelectorAll(':scope > div.note')) document_.notes.push(noteRecord(note));
    if (drawing) for (const path of drawing.querySelectorAll(':scope > .drawn-line')) document_.paths.push(pathRecord(path));
    document_.history = window.historySerialize();
    document_.resources = referencedResources(document_);
    return document_;
  }

  Object.assign(window, { serializeProjectData, getEffectiveProjectBackgroundColor, inferLegacyNoteType });
})();
