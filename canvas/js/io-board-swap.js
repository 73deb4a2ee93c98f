// Replacing the board with a checked project document (opening a file, recovering the autosave):
// the board the user had is held aside whole, its elements and records untouched, while the new
// one is built in slices; when the build fails, the new board's remains go and the old board comes
// back exactly as it was. Replacements run one after another.
(function () {
  'use strict';

  let queue = Promise.resolve();

  const STATE_FIELDS = [
    'notes', 'lines', 'connections', 'layers', 'activeLayerId', 'resources', 'pageLayout', 'sharedBackgroundColor',
    'bgPattern', 'theme', 'panOffset', 'showStats', 'extendedMaxSize', 'isProjectDirty',
  ];

  function boardNotes() {
    return Array.from(document.querySelectorAll('#canvas-content .note'));
  }

  // Takes the board out of the page and returns everything needed to put it back.
  function holdBoard() {
    const registry = window.ResourceManager;
    const viewport = window.boardElement('viewport');
    const drawing = window.boardElement('drawingLayer');
    const held = {
      selection: state.selectedIds.slice(),
      state: Object.fromEntries(STATE_FIELDS.map((key) => [key, state[key]])),
      scale: state.scale,
      scroll: viewport ? { left: viewport.scrollLeft, top: viewport.scrollTop } : null,
      history: window.historyStacks(),
      blobs: new Map(registry.runtimeBlobs),
      urls: registry.objectUrls ? new Map(registry.objectUrls) : null,
      drawings: drawing ? Array.from(drawing.childNodes) : [],
      // Each note with the node it stood before, so that it goes back to its place.
      notes: boardNotes().map((note) => ({ note, parent: note.parentNode, before: note.nextSibling })),
    };
    window.BoardSelection.clear();
    drawing?.replaceChildren();
    for (const { note } of held.notes) note.remove();
    window.Connections.clearAll();
    state.notes = Object.create(null);
    state.lines = Object.create(null);
    held.fonts = window.takeLocalFonts?.() ?? null;
    window.closeAllWindows();
    return held;
  }

  // Removes what a failed build made and puts the held board back.
  function putBoardBack(held) {
    window.BoardSelection.clear();
    for (const note of boardNotes()) {
      note._noteResizeObserver?.disconnect?.();
      note.remove();
    }
    window.boardElement('drawingLayer')?.replaceChildren(...held.drawings);
    for (let i = held.notes.length - 1; i >= 0; i--) {
      const { note, parent, before } = held.notes[i];
      parent.insertBefore(note, before && before.parentNode === parent ? before : null);
    }
    const themeChanged = state.theme !== held.state.theme;
    const statsChanged = state.showStats !== held.state.showStats;
    Object.assign(state, held.state);
    const registry = window.ResourceManager;
    registry.runtimeBlobs.clear();
    for (const [id, blob] of held.blobs) registry.runtimeBlobs.set(id, blob);
    // Addresses made for the new board's media show nothing any more.
    const kept = new Set(held.urls ? held.urls.values() : []);
    for (const url of registry.objectUrls ? registry.objectUrls.values() : []) if (!kept.has(url)) URL.revokeObjectURL(url);
    registry.objectUrls = held.urls;
    window.historyPutStacks(held.history);
    if (held.fonts) window.putLocalFontsBack?.(held.fonts);
    if (themeChanged) window.applyTheme?.(state.theme);
    if (statsChanged) window.togglePerfStats?.(state.showStats);
    window.applyPageLayoutToCanvas?.();
    window.LayerPanel.init();
    if (state.scale !== held.scale) window.applyCanvasZoom(held.scale);
    putScrollBack(held.scroll);
    window.Connections.restore();
    window.BoardSelection.setMany(held.selection);
  }

  // The failed build may have asked for a scroll on the next frame; ours comes after it.
  function putScrollBack(scroll) {
    const viewport = window.boardElement('viewport');
    if (!viewport || !scroll) return;
    const apply = () => {
      viewport.scrollLeft = scroll.left;
      viewport.scrollTop = scroll.top;
    };
    apply();
    requestAnimationFrame(apply);
  }

  // What the held board still owns once the new one stands.
  function releaseBoard(held) {
    for (const { note } of held.notes) note._noteResizeObserver?.disconnect?.();
  }

  async function replace(prepared, { media, beforeBuild, onProgress }) {
    const held = holdBoard();
    try {
      if (beforeBuild) await beforeBuild();
      const total = prepared.notes.length + prepared.paths.length;
      const steps = window.buildProjectSteps(prepared, { media });
      await window.BoardBusy.drain(steps, { onSlice: (built) => onProgress?.(total ? built / total : 1) });
    } catch (error) {
      try {
        putBoardBack(held);
      } catch (restoreError) {
        console.error('[Open] The board could not be put back:', restoreError);
      }
      throw error;
    }
    releaseBoard(held);
    return window.restoreProjectState.__sanitizedMutationsDetected;
  }

  // Replaces the board with a checked document. `media` (id -> Blob) replaces the media table with
  // the document's; `beforeBuild` runs once the old board is held aside; `onProgress(fraction)`
  // hears how far the build is. Resolves whether anything was repaired; rejects with the build's
  // error once the old board is back.
  function replaceBoard(prepared, { media = null, beforeBuild = null, onProgress = null } = {}) {
    const run = queue.then(() => replace(prepared, { media, beforeBuild, onProgress }));
    queue = run.catch(() => {});
    return run;
  }

  window.replaceBoard = replaceBoard;
})();
