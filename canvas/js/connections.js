// Connections: straight lines between the centres of two notes, drawn behind every item and
// following the notes as they move. Saved with the project; not recorded in undo, not shared.
(function () {
  'use strict';

  const LAYER_ID = 'connection-layer';
  const LAYER_STYLE = 'position:absolute;top:0;left:0;width:100%;height:100%;z-index:0;pointer-events:none;overflow:visible;';
  const FADE_BELOW_SCALE = 0.5;
  const DEFAULT_NOTE_SIZE = { width: 200, height: 150 };

  // Connection id -> {id, noteIds, line}, in insertion order.
  const live = new Map();

  function connectionLayer() {
    let layer = document.getElementById(LAYER_ID);
    if (layer) return layer;
    const content = window.boardElement('content');
    if (!content) return null;
    layer = window.createSvgElement('svg', { id: LAYER_ID, width: 1000000, height: 1000000, style: LAYER_STYLE });
    const drawings = window.boardElement('drawingLayer');
    if (drawings && drawings.parentNode === content) content.insertBefore(layer, drawings);
    else content.appendChild(layer);
    return layer;
  }

  // Many connections are made within one millisecond, so the random part alone can repeat.
  function freshConnectionId() {
    let id;
    do {
      id = `conn-${Date.now()}-${Math.floor(Math.random() * 10000)}`;
    } while (live.has(id) || document.getElementById(id));
    return id;
  }

  function isNoteElement(id) {
    const element = typeof id === 'string' ? document.getElementById(id) : null;
    return Boolean(element && element.classList.contains('note'));
  }

  function noteCentre(note) {
    const left = parseFloat(note.style.left) || 0;
    const top = parseFloat(note.style.top) || 0;
    const width = note.offsetWidth || parseFloat(note.style.width) || DEFAULT_NOTE_SIZE.width;
    const height = note.offsetHeight || parseFloat(note.style.height) || DEFAULT_NOTE_SIZE.height;
    return { x: left + width / 2, y: top + height / 2 };
  }

  function createLine(id, noteIds) {
    const line = window.createSvgElement('line', {
      id, class: 'connection-line', stroke: 'var(--text-secondary)', 'stroke-width': 2, 'stroke-opacity': 0.5,
      'stroke-linecap': 'round',
    });
    line.dataset.noteA = noteIds[0];
    line.dataset.noteB = noteIds[1];
    return line;
  }

  function removeEntry(entry) {
    entry.line.remove();
    live.delete(entry.id);
  }

  const shifted = (point, shift) => (shift ? { x: point.x + shift.x, y: point.y + shift.y } : point);

  // The ends of a connection, or null when one of its notes is gone. `shiftOf(id)` gives how far a
  // note is shown moved from its place while a gesture moves it (nothing for a note left alone).
  function measureLine(entry, shiftOf) {
    const [idA, idB] = entry.noteIds;
    const a = document.getElementById(idA);
    const b = document.getElementById(idB);
    if (!a || !b) return null;
    return { from: shifted(noteCentre(a), shiftOf?.(idA)), to: shifted(noteCentre(b), shiftOf?.(idB)) };
  }

  // Writing an end, even an unchanged one, makes the browser lay the line out again; a zoom step
  // redraws every connection with the same ends, so only moved ends are written.
  function drawLine(entry, ends) {
    if (!ends) {
      removeEntry(entry);
      return;
    }
    const shown = entry.shown;
    if (shown && shown.from.x === ends.from.x && shown.from.y === ends.from.y
      && shown.to.x === ends.to.x && shown.to.y === ends.to.y) return;
    entry.line.setAttribute('x1', String(ends.from.x));
    entry.line.setAttribute('y1', String(ends.from.y));
    entry.line.setAttribute('x2', String(ends.to.x));
    entry.line.setAttribute('y2', String(ends.to.y));
    entry.shown = ends;
  }

  // Placed by the caller with updateAll once every new line is in: placing each as it is added
  // would lay out the growing layer once per line.
  function addConnection(layer, id, noteIds) {
    const entry = { id, noteIds: [noteIds[0], noteIds[1]], line: createLine(id, noteIds) };
    layer.appendChild(entry.line);
    live.set(id, entry);
    return entry;
  }

  function writeSavedList() {
    window.state.connections = Array.from(live.values(), (entry) => ({ id: entry.id, noteIds: entry.noteIds.slice() }));
  }

  const pairKey = (a, b) => (a < b ? `${a}\u0000${b}` : `${b}\u0000${a}`);

  function connect(noteIds) {
    if (!Array.isArray(noteIds) || noteIds.length < 2) return;
    const ids = noteIds.filter(isNoteElement);
    if (ids.length < 2) return;
    const layer = connectionLayer();
    if (!layer) return;
    const joined = new Set(Array.from(live.values(), (entry) => pairKey(entry.noteIds[0], entry.noteIds[1])));
    for (let i = 0; i < ids.length; i += 1) {
      for (let j = i + 1; j < ids.length; j += 1) {
        const key = pairKey(ids[i], ids[j]);
        if (ids[i] === ids[j] || joined.has(key)) continue;
        joined.add(key);
        addConnection(layer, freshConnectionId(), [ids[i], ids[j]]);
      }
    }
    updateAll();
    writeSavedList();
    window.markProjectDirty();
  }

  function disconnect(noteIds) {
    if (!Array.isArray(noteIds) || noteIds.length < 2) return;
    const chosen = new Set(noteIds);
    for (const entry of Array.from(live.values())) {
      if (chosen.has(entry.noteIds[0]) && chosen.has(entry.noteIds[1])) removeEntry(entry);
    }
    writeSavedList();
    window.markProjectDirty();
  }

  // All sizes are read before any line is written: interleaving them would lay out the board
  // once per connection.
  function redraw(entries, shiftOf = null) {
    const ends = entries.map((entry) => measureLine(entry, shiftOf));
    entries.forEach((entry, index) => drawLine(entry, ends[index]));
  }

  function updateAll() {
    redraw(Array.from(live.values()));
    const layer = document.getElementById(LAYER_ID);
    const opacity = window.state.scale < FADE_BELOW_SCALE ? '0.3' : '1';
    if (layer && layer.style.opacity !== opacity) layer.style.opacity = opacity;
  }

  // Only the connections of these notes: a drag moves a few notes in every frame, and measuring
  // every connected note's size each frame costs more than the frame itself. During a gesture
  // `shift(id)` says how far one of these notes is shown moved from its place.
  function updateFor(noteIds, shift = null) {
    const moved = new Set(noteIds);
    const shiftOf = shift && ((id) => (moved.has(id) ? shift(id) : null));
    redraw(Array.from(live.values()).filter((entry) => moved.has(entry.noteIds[0]) || moved.has(entry.noteIds[1])), shiftOf);
  }

  function hasConnectionsBetween(noteIds) {
    if (!Array.isArray(noteIds) || noteIds.length < 2) return false;
    const chosen = new Set(noteIds);
    for (const entry of live.values()) {
      if (chosen.has(entry.noteIds[0]) && chosen.has(entry.noteIds[1])) return true;
    }
    return false;
  }

  function areAllNoteTypes(ids) {
    return Array.isArray(ids) && ids.every(isNoteElement);
  }

  function removeForNote(noteId) {
    let removed = false;
    for (const entry of Array.from(live.values())) {
      if (entry.noteIds[0] === noteId || entry.noteIds[1] === noteId) {
        removeEntry(entry);
        removed = true;
      }
    }
    if (removed) writeSavedList();
  }

  function clearAll() {
    for (const entry of Array.from(live.values())) entry.line.remove();
    live.clear();
  }

  function restore() {
    clearAll();
    const saved = window.state.connections;
    if (!Array.isArray(saved) || saved.length === 0) return;
    const layer = connectionLayer();
    if (!layer) return;
    for (const record of saved) {
      const ends = record && Array.isArray(record.noteIds) ? record.noteIds : null;
      if (!ends || ends.length !== 2 || !ends.every(isNoteElement)) continue;
      const given = typeof record.id === 'string' ? record.id : '';
      const id = given && !live.has(given) && !document.getElementById(given) ? given : freshConnectionId();
      addConnection(layer, id, ends);
    }
    updateAll();
  }

  window.Connections = {
    connect,
    disconnect,
    updateAll,
    updateFor,
    hasConnectionsBetween,
    areAllNoteTypes,
    removeForNote,
    restore,
    clearAll,
    getConnections: () => live,
  };
})();
