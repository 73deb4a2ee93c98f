// The one writer of the selection: the record (state.selectedIds, in selection order, and the
// primary item state.selectedNoteId), the marks on the selected elements and the gizmo over them.
(function () {
  'use strict';

  const NOTE_MARK = 'selected';
  const LINE_MARK = 'selected-line';
  const MARKS = [NOTE_MARK, LINE_MARK];
  // A selection holding every drawing of a board with at least this many glows through one filter
  // on the drawing layer: a mark on each of thousands of strokes restyles and repaints every one.
  // Below it each stroke keeps its own glow, drawn over the strokes beneath it.
  const LAYER_GLOW_MIN_DRAWINGS = 100;
  const LAYER_GLOW = 'all-lines-selected';

  // Marking a note restyles it, and the first time a note is marked that costs a full style
  // computation: a selection of this many notes marks those near the view at once and the rest
  // while the page is idle, before the view can reach them.
  const DEFERRED_MARK_MIN_NOTES = 200;
  const DEFERRED_MARK_CHUNK = 50;
  const IDLE_TIMEOUT_MS = 200;
  const IDLE_RESERVE_MS = 5;

  let layerWatch = null;
  // Selected notes whose mark waits for idle time (ids); a note leaving the selection leaves it.
  const waitingMarks = new Set();
  let markingScheduled = false;

  const isDrawing = (element) => element.classList.contains('drawn-line');

  // An item on no layer can always be selected; otherwise the box and lasso rule applies.
  function layerAllows(element) {
    return !element.dataset.layer || window.isItemOnSelectableLayer(element);
  }

  function unmark(ids) {
    for (const id of ids) {
      waitingMarks.delete(id);
      document.getElementById(id)?.classList.remove(...MARKS);
    }
  }

  function whenIdle(callback) {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(callback, { timeout: IDLE_TIMEOUT_MS });
    else setTimeout(callback, 0);
  }

  // Chunks while the idle time lasts, each restyled at once: inside the idle time, not in the
  // next frame.
  function markWaitingNotes(deadline) {
    markingScheduled = false;
    const waiting = waitingMarks.values();
    do {
      for (let i = 0; i < DEFERRED_MARK_CHUNK; i += 1) {
        const next = waiting.next();
        if (next.done) break;
        waitingMarks.delete(next.value);
        document.getElementById(next.value)?.classList.add(NOTE_MARK);
      }
      window.boardElement('content')?.getBoundingClientRect();
    } while (waitingMarks.size > 0 && deadline && deadline.timeRemaining() > IDLE_RESERVE_MS);
    scheduleWaitingMarks();
  }

  function scheduleWaitingMarks() {
    if (markingScheduled || waitingMarks.size === 0) return;
    markingScheduled = true;
    whenIdle(markWaitingNotes);
  }

  // The screen area around the view, one view's size out on each side.
  function nearViewArea() {
    const view = window.boardElement('viewport').getBoundingClientRect();
    return { left: view.left - view.width, top: view.top - view.height, right: view.right + view.width, bottom: view.bottom + view.height };
  }

  function isNearView(note, area) {
    const rect = note.getBoundingClientRect();
    return rect.left < area.right && rect.right > area.left && rect.top < area.bottom && rect.bottom > area.top;
  }

  // Measured before any is marked: a mark in between would make each measure restyle again.
  function markNotes(notes) {
    if (notes.length < DEFERRED_MARK_MIN_NOTES) {
      for (const note of notes) note.classList.add(NOTE_MARK);
      return;
    }
    const area = nearViewArea();
    const unmarked = notes.filter((note) => !note.classList.contains(NOTE_MARK));
    const near = unmarked.map((note) => isNearView(note, area));
    unmarked.forEach((note, index) => {
      if (near[index]) note.classList.add(NOTE_MARK);
      else waitingMarks.add(note.id);
    });
    scheduleWaitingMarks();
  }

  function everyDrawingSelected(layer) {
    const drawings = layer.getElementsByClassName('drawn-line');
    if (drawings.length < LAYER_GLOW_MIN_DRAWINGS || state.selectedIds.length < drawings.length) return false;
    const chosen = new Set(state.selectedIds);
    for (const drawing of drawings) {
      if (!chosen.has(drawing.id)) return false;
    }
    return true;
  }

  // While the layer glows, a drawing added to it (a collaborator's stroke, an undone erase) is
  // not selected: the marks are settled again before the next frame.
  function watchLayer(layer, glowing) {
    if (!glowing) {
      layerWatch?.disconnect();
      layerWatch = null;
      return;
    }
    if (layerWatch) return;
    layerWatch = new MutationObserver(() => markSelected());
    layerWatch.observe(layer, { childList: true, subtree: true });
  }

  // Marks the given newly selected elements, or every selected one when none are given or the
  // layer's glow turns off (the drawings' own marks then return); marks already in place are left
  // alone (re-marking restyles for nothing).
  function markSelected(elements) {
    const layer = window.boardElement('drawingLayer');
    const glowing = Boolean(layer) && everyDrawingSelected(layer);
    const glowChanged = Boolean(layer) && layer.classList.contains(LAYER_GLOW) !== glowing;
    layer?.classList.toggle(LAYER_GLOW, glowing);
    if (layer) watchLayer(layer, glowing);
    // The glow turning on takes the drawings' own marks off in one sweep of the marked ones, not
    // one call per selected drawing; turning off marks every selected drawing again.
    if (glowChanged && glowing) {
      for (const line of Array.from(layer.getElementsByClassName(LINE_MARK))) line.classList.remove(LINE_MARK);
    }
    const targets = elements && !(glowChanged && !glowing) ? elements : state.selectedIds.map((id) => document.getElementById(id));
    const notes = [];
    for (const element of targets) {
      if (!element) continue;
      if (!isDrawing(element)) notes.push(element);
      else if (!glowing) element.classList.add(LINE_MARK);
      else if (!glowChanged) element.classList.remove(LINE_MARK);
    }
    markNotes(notes);
  }

  function hideGizmo() {
    const gizmo = window.boardElement('gizmo');
    if (gizmo) gizmo.style.display = 'none';
    window.clearVertexHandles();
  }

  function showSelection() {
    if (state.selectedIds.length) window.updateGizmo();
    else hideGizmo();
  }

  // Selects one item alone. Refused (false) for a missing item or one on a hidden or inactive layer.
  function select(id) {
    const element = id ? document.getElementById(id) : null;
    if (!element || !layerAllows(element)) return false;
    unmark(state.selectedIds.filter((selected) => selected !== id));
    state.selectedIds = [id];
    state.selectedNoteId = id;
    markSelected([element]);
    showSelection();
    return true;
  }

  // Adds an item to the selection and makes it the primary one; the same layer rule as select.
  function add(id) {
    const element = id ? document.getElementById(id) : null;
    if (!element || !layerAllows(element)) return false;
    if (!state.selectedIds.includes(id)) state.selectedIds.push(id);
    state.selectedNoteId = id;
    markSelected([element]);
    showSelection();
    return true;
  }

  // Drops an item from the selection (an item about to leave the board).
  function remove(id) {
    if (!state.selectedIds.includes(id) && state.selectedNoteId !== id) return;
    unmark([id]);
    state.selectedIds = state.selectedIds.filter((selected) => selected !== id);
    if (state.selectedNoteId === id) state.selectedNoteId = null;
    markSelected([]);
    showSelection();
  }

  function clear() {
    unmark(state.selectedIds);
    state.selectedIds = [];
    state.selectedNoteId = null;
    markSelected([]);
    hideGizmo();
  }

  // The selection becomes exactly these items (existing ones, each once, in order); layers are
  // the caller's business. The primary item is the last one unless the caller names another (or null).
  function setMany(ids, { primary } = {}) {
    const wanted = new Map();
    for (const id of ids) {
      const element = id && !wanted.has(id) ? document.getElementById(id) : null;
      if (element) wanted.set(id, element);
    }
    unmark(state.selectedIds.filter((id) => !wanted.has(id)));
    state.selectedIds = [...wanted.keys()];
    const last = state.selectedIds[state.selectedIds.length - 1] ?? null;
    state.selectedNoteId = primary === undefined ? last : (wanted.has(primary) ? primary : null);
    markSelected(wanted.values());
    showSelection();
  }

  window.BoardSelection = { select, add, remove, clear, setMany };
})();
