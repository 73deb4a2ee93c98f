// Builds the board from a checked project document (io-document-check.js): view, media, layers,
// notes, drawings, undo steps and connections, each item under an id still free in the page; any
// repair leaves the project dirty.
(function () {
  'use strict';

  const ALL_LAYERS_ID = '__all__';

  const security = () => window.NoteSecurity;
  const records = () => window.ItemRecords;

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

  // ---- view ----

  function scrollViewNextFrame(x, y) {
    requestAnimationFrame(() => {
      const viewport = window.boardElement('viewport');
      if (!viewport) return;
      viewport.scrollLeft = x;
      viewport.scrollTop = y;
    });
  }

  function restoreView(view) {
    if (view.scale !== null && view.scale !== 0) window.applyCanvasZoom(view.scale);
    if (view.viewX === null || view.viewY === null || (view.viewX === 0 && view.viewY === 0)) {
      requestAnimationFrame(() => window.centerCanvasView());
    } else {
      scrollViewNextFrame(view.viewX, view.viewY);
    }
    if (view.backgroundColor !== null) state.sharedBackgroundColor = view.backgroundColor;
  }

  function restoreLegacySettings(settings) {
    state.bgPattern = settings.bgPattern;
    state.theme = settings.theme || state.theme || 'light';
    window.applyTheme?.(state.theme);
    window.applyCanvasZoom(settings.scale !== null && settings.scale !== 0 ? settings.scale : 1);
    state.panOffset = settings.panOffset;
    state.showStats = settings.showStats;
    scrollViewNextFrame(state.panOffset.x, state.panOffset.y);
    if (state.showStats) window.togglePerfStats?.(true);
    if (settings.extendedMaxSize) state.extendedMaxSize = true;
  }

  // ---- layers and connections ----

  function claimLayerIds(layers, taken) {
    let changed = false;
    const claimed = layers.map((layer) => {
      const id = claimId(layer.id, 'layer', taken);
      if (id !== layer.id) changed = true;
      return { ...layer, id };
    });
    return { layers: claimed, changed };
  }


  function restoreConnections(list, noteIds, taken) {
    let changed = false;
    const connections = [];
    for (const entry of list) {
      const ends = entry.noteIds.map((id) => (noteIds.has(id) ? noteIds.get(id) : null));
      if (ends.includes(null) || ends[0] === ends[1]) {
        changed = true;
        continue;
      }
      const id = claimId(entry.id, 'conn', taken);
      if (id !== entry.id) changed = true;
      connections.push({ id, noteIds: ends });
    }
    return { connections, changed };
  }

  // ---- notes and drawings ----

  // Notes and drawings are built a few at a time, so that a large board can be built in slices.
  // All notes of the board are built together: their colours are read back once, after the last
  // piece, in one restyle instead of one per piece.
  const NOTE_PIECE = 25;
  const PATH_PIECE = 250;

  // The ids the notes will be built under, claimed before any drawing's so that a drawing sharing
  // a note's id is the one renamed.
  function claimNoteIds(list, taken) {
    let changed = false;
    const ids = list.map(({ note }) => {
      const id = claimId(note.id, 'note', taken);
      if (id !== note.id) changed = true;
      return id;
    });
    return { ids, changed };
  }

  function claimPathIds(list, taken) {
    let changed = false;
    const ids = list.map(({ sourceId, index }) => {
      if (sourceId !== undefined) {
        const id = claimId(sourceId, 'line', taken);
        if (id !== sourceId) changed = true;
        return id;
      }
      let id = `path-${Date.now()}-${index}`;
      if (taken.has(id) || document.getElementById(id)) id = freshId('line', taken);
      taken.add(id);
      return id;
    });
    return { ids, changed };
  }

  function* restoreNotes(list, ids, noteIds) {
    let changed = false;
    const buildPiece = (start, end) => {
      for (let i = start; i < end; i += 1) {
        const { note, sourceId } = list[i];
        try {
          // The whole board is restacked once it is in (recalculateAllZIndexes).
          const createdId = records().buildNote(note, ids[i], { restack: false });
          if (createdId !== ids[i]) changed = true;
          if (sourceId !== undefined && !noteIds.has(sourceId)) noteIds.set(sourceId, createdId);
        } catch (error) {
          console.error('[Restore] Skipped a note that could not be rebuilt:', error);
          changed = true;
        }
      }
    };
    const finish = window.beginNotesTogether();
    try {
      for (let start = 0; start < list.length; start += NOTE_PIECE) {
        const end = Math.min(list.length, start + NOTE_PIECE);
        buildPiece(start, end);
        yield end - start;
      }
    } finally {
      finish();
    }
    return changed;
  }

  // Every drawing is made before any is measured, so that measuring them lays out the board once
  // rather than once a piece. They are made and measured before the notes are built: while the
  // board is hidden, the layout measuring forces is thrown away when it shows again, so it had
  // better not include every note. Returns the pieces, for placeDrawings.
  function* makeDrawings(list, ids) {
    const pieces = [];
    for (let start = 0; start < list.length; start += PATH_PIECE) {
      const end = Math.min(list.length, start + PATH_PIECE);
      const entries = [];
      for (let i = start; i < end; i += 1) entries.push([list[i].record, ids[i]]);
      pieces.push(records().createDrawingPaths(entries));
      yield (end - start) / 2;
    }
    for (const built of pieces) records().measureDrawings(built);
    return pieces;
  }

  // Transforms the measured drawings and puts them on their layers.
  function* placeDrawings(pieces) {
    for (const built of pieces) {
      records().placeDrawings(built);
      yield built.length / 2;
    }
  }

  // ---- building the board ----

  // Makes a checked media table the registry's, with the bytes given (archive members, decoded
  // inline data). Each medium's address is made when something first shows it.
  function installMedia(table, blobs) {
    state.resources = table;
    const registry = window.ResourceManager;
    registry.init();
    for (const [id, blob] of blobs) {
      registry.setRuntimeBlob(id, blob);
      // A URL made for an earlier board's medium of the same id must not show this one's.
      registry.objectUrls?.delete?.(id);
    }
  }

  // Builds the board from a checked document, yielding between pieces of work (each yield says how
  // many notes or drawings the piece built). `media` (id -> Blob) is given by callers that replace
  // the media table with the document's. Returns whether anything was repaired.
  function* buildSteps(prepared, { media = null } = {}) {
    const taken = new Set();
    const noteIds = new Map();
    let changed = prepared.changed;

    window.historyClear();

    state.pageLayout = prepared.pageLayout;
    state.sharedBackgroundColor = null;
    if (prepared.view) restoreView(prepared.view);

    if (prepared.resources && (media || !window.ResourceManager.objectUrls)) {
      installMedia(prepared.resources, new Map([...prepared.blobs, ...(media || [])]));
    }
    if (prepared.legacy) restoreLegacySettings(prepared.legacy);
    window.applyPageLayoutToCanvas?.();

    // Layers come before items so that the items' layer ids resolve. A document without layers
    // gets the one default layer, never the previous board's.
    const layers = claimLayerIds(prepared.layers, taken);
    if (layers.changed) changed = true;
    state.layers = layers.layers;
    const active = prepared.activeLayerId;
    state.activeLayerId = active && (active === ALL_LAYERS_ID || layers.layers.some((layer) => layer.id === active)) ? active : ALL_LAYERS_ID;
    window.LayerPanel.init();
    yield 0;

    const noteClaims = claimNoteIds(prepared.notes, taken);
    const pathClaims = claimPathIds(prepared.paths, taken);
    if (noteClaims.changed || pathClaims.changed) changed = true;
    window.LayerPanel.keepCounts(true);
    try {
      const drawings = yield* makeDrawings(prepared.paths, pathClaims.ids);
      if (yield* restoreNotes(prepared.notes, noteClaims.ids, noteIds)) changed = true;
      // The browser asks for a font face only once it lays out text in it; asked now, the faces
      // the notes use arrive while the drawings are placed, and the board is laid out once, in
      // its own fonts, when it shows (a caller building in slices waits for them).
      const fonts = window.QuorvaneFonts.loadFontsOf(window.boardElement('content').querySelectorAll('.note, .note *'));
      yield* placeDrawings(drawings);
      yield fonts;
    } finally {
      window.LayerPanel.keepCounts(false);
    }

    if (prepared.history) window.historyDeserialize(prepared.history);
    if (prepared.fonts) window.restoreLocalFontsRuntime?.(prepared.fonts);
    window.LayerPanel.recalculateAllZIndexes();

    const connections = restoreConnections(prepared.connections, noteIds, taken);
    if (connections.changed) changed = true;
    state.connections = connections.connections;
    requestAnimationFrame(() => window.Connections.restore());

    if (changed) window.markProjectDirty();
    restoreProjectState.__sanitizedMutationsDetected = changed;
    return changed;
  }

  // Builds the board from a checked document at once.
  function restorePreparedProject(prepared, options) {
    const steps = buildSteps(prepared, options);
    while (!steps.next().done) { /* every piece at once */ }
  }

  // Rebuilds the board from a project document of any origin, at once.
  function restoreProjectState(d) {
    restorePreparedProject(window.checkProjectDocument(d));
  }
  restoreProjectState.__sanitizedMutationsDetected = false;

  Object.assign(window, { restoreProjectState, restorePreparedProject, buildProjectSteps: buildSteps });
})();
