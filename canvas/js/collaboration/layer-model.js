// Layers: the ordered layer list, which layer every note and drawing belongs to, and the stacking
// that follows from it (note z-index by layer order and offset, drawing order inside the one SVG).
// The layers panel in layer-panel.js renders this model and adds `init`.
(function () {
  'use strict';

  const ALL_LAYER_ID = '__all__';
  const Z_INDEX_PER_LAYER = 100;
  const FIRST_NOTE_OFFSET = 10;
  const MAX_NOTE_OFFSET = 99;
  const OPACITY_STEP = 5;
  const SAFE_LAYER_ID = /^[A-Za-z0-9_-]{1,180}$/;
  const DEFAULT_LAYER = { id: 'layer-1', name: 'Layer 1', visible: true, opacity: 100, locked: false, order: 0 };

  let layers = [];
  let activeLayerId = ALL_LAYER_ID;

  // Per-task counts of each layer's notes and drawings with their highest offset and order, so that
  // restoring or pasting many items does not rescan the board for each one. Built on first use and
  // dropped when the current task ends; our own assignments keep it up to date meanwhile.
  let stats = null;
  let counted = new WeakMap();
  let reorderPending = false;
  // A board built in slices keeps its counts from one task to the next: input waits meanwhile, and
  // the build assigns every item it makes through this model.
  let countsKept = false;

  const isDrawing = (element) => element.classList.contains('drawn-line');
  const security = () => window.NoteSecurity;

  function finite(value) {
    if (value === null || value === undefined || value === '' || typeof value === 'boolean') return null;
    const number = Number(value);
    return Number.isFinite(number) ? number : null;
  }

  function clampOffset(value) {
    return Math.min(MAX_NOTE_OFFSET, Math.max(0, Math.round(value)));
  }

  function clampOpacity(value) {
    const number = parseInt(String(value ?? '').trim(), 10);
    return Number.isFinite(number) ? Math.min(100, Math.max(0, number)) : 100;
  }

  function cleanName(value) {
    if (security()?.sanitizeLayerName) return security().sanitizeLayerName(value);
    const text = String(value ?? '').replace(/\s+/g, ' ').trim();
    return text || 'Layer';
  }

  function freshLayerId(taken) {
    let id;
    do {
      id = `layer-${Date.now()}-${Math.floor(Math.random() * 1000)}`;
    } while (taken.has(id));
    return id;
  }

  function cleanLayerId(value, taken) {
    let id = '';
    if (value !== undefined && value !== null && String(value).trim()) {
      id = security()?.sanitizeLayerId
        ? security().sanitizeLayerId(value)
        : (SAFE_LAYER_ID.test(String(value).trim()) ? String(value).trim() : '');
    }
    return id && !taken.has(id) ? id : freshLayerId(taken);
  }

  function normalizeLayers(list) {
    const taken = new Set();
    const result = [];
    (Array.isArray(list) ? list : []).forEach((entry, index) => {
      if (!entry || typeof entry !== 'object') return;
      const id = cleanLayerId(entry.id, taken);
      taken.add(id);
      const order = finite(entry.order);
      result.push({
        id,
        name: cleanName(entry.name),
        visible: entry.visible !== false,
        opacity: clampOpacity(entry.opacity),
        locked: entry.locked === true,
        order: order === null ? index : order,
      });
    });
    if (!result.length) result.push({ ...DEFAULT_LAYER });
    result.sort((a, b) => a.order - b.order);
    result.forEach((layer, index) => {
      layer.order = index;
      if (!layer.name) layer.name = `Layer ${index + 1}`;
    });
    return result;
  }

  function renumber() {
    layers.sort((a, b) => a.order - b.order);
    layers.forEach((layer, index) => { layer.order = index; });
  }

  const layerById = (id) => layers.find((layer) => layer.id === id) || null;
  const bottomLayer = () => layers[0] || null;

  function getActiveLayer() {
    if (activeLayerId === ALL_LAYER_ID) return bottomLayer();
    return layerById(activeLayerId) || bottomLayer();
  }

  function getLayersSorted(descending = true) {
    const sorted = layers.slice().sort((a, b) => a.order - b.order);
    return descending ? sorted.reverse() : sorted;
  }

  function itemsOfLayer(layerId) {
    const escaped = CSS.escape(layerId);
    return document.querySelectorAll(`.note[data-layer="${escaped}"], .drawn-line[data-layer="${escaped}"]`);
  }

  function allItems() {
    return document.querySelectorAll('.note, #drawing-layer .drawn-line');
  }

  // ---- offsets and orders ----

  function readOffset(element) {
    const value = finite(element.dataset.layerOffset);
    return value === null ? null : clampOffset(value);
  }

  function readOrder(element) {
    return finite(element.dataset.layerOrder);
  }

  function emptyStats() {
    // atMax*: how many items hold the highest value, so that only the last of them leaving makes the
    // layer stale (pasting onto a layer full at the top offset would otherwise rescan it per note).
    return { notes: 0, maxOffset: -1, atMaxOffset: 0, drawings: 0, maxOrder: null, atMaxOrder: 0, stale: false };
  }

  function layerStats() {
    if (stats) return stats;
    stats = new Map();
    counted = new WeakMap();
    for (const element of allItems()) countItem(element, element.dataset.layer);
    if (!countsKept) queueMicrotask(() => { stats = null; });
    return stats;
  }

  function keepCounts(keep) {
    countsKept = Boolean(keep);
    if (!countsKept) stats = null;
  }

  function statsFor(layerId) {
    const table = layerStats();
    let entry = table.get(layerId);
    if (!entry) {
      entry = emptyStats();
      table.set(layerId, entry);
    }
    return entry;
  }

  // Keeps a layer's highest value under `maxKey` and how many items hold it under `countKey`.
  function countTop(entry, maxKey, countKey, value) {
    if (value === null) return;
    if (entry[maxKey] === null || value > entry[maxKey]) {
      entry[maxKey] = value;
      entry[countKey] = 1;
    } else if (value === entry[maxKey]) {
      entry[countKey] += 1;
    }
  }

  function uncountTop(entry, maxKey, countKey, value) {
    if (value === null || value !== entry[maxKey]) return;
    entry[countKey] -= 1;
    if (entry[countKey] <= 0) entry.stale = true;
  }

  function countItem(element, layerId) {
    if (!layerId || !stats) return;
    const entry = statsFor(layerId);
    if (isDrawing(element)) {
      const order = readOrder(element);
      entry.drawings += 1;
      countTop(entry, 'maxOrder', 'atMaxOrder', order);
      counted.set(element, { layer: layerId, value: order });
    } else {
      const offset = readOffset(element);
      entry.notes += 1;
      countTop(entry, 'maxOffset', 'atMaxOffset', offset);
      counted.set(element, { layer: layerId, value: offset });
    }
  }

  function uncountItem(element) {
    const record = stats && counted.get(element);
    if (!record) return;
    counted.delete(element);
    const entry = stats.get(record.layer);
    if (!entry) return;
    if (isDrawing(element)) {
      entry.drawings -= 1;
      uncountTop(entry, 'maxOrder', 'atMaxOrder', record.value);
    } else {
      entry.notes -= 1;
      uncountTop(entry, 'maxOffset', 'atMaxOffset', record.value);
    }
  }

  // Counts of a layer without the given element; a layer whose highest value left it is recounted.
  function statsWithout(layerId, element) {
    layerStats();
    uncountItem(element);
    const entry = statsFor(layerId);
    if (entry.stale) {
      Object.assign(entry, emptyStats());
      for (const item of itemsOfLayer(layerId)) {
        if (item === element) continue;
        counted.delete(item);
        countItem(item, layerId);
      }
    }
    return entry;
  }

  function recount(element, layerId) {
    if (!stats) return;
    uncountItem(element);
    countItem(element, layerId);
  }

  function nextNoteOffset(layerId, element) {
    const entry = statsWithout(layerId, element);
    if (entry.notes <= 0) return FIRST_NOTE_OFFSET;
    if (entry.maxOffset >= 0 && entry.maxOffset < MAX_NOTE_OFFSET) return entry.maxOffset + 1;
    return Math.min(entry.notes, MAX_NOTE_OFFSET);
  }

  function nextDrawingOrder(layerId, element) {
    const entry = statsWithout(layerId, element);
    return entry.maxOrder !== null ? entry.maxOrder + 1 : entry.drawings;
  }

  function getNoteOffset(note) {
    let offset = readOffset(note);
    if (offset === null) {
      const z = finite(note.style.zIndex);
      offset = z !== null ? clampOffset(((Math.round(z) % 100) + 100) % 100) : nextNoteOffset(note.dataset.layer, note);
    }
    offset = clampOffset(offset);
    if (note.dataset.layerOffset !== String(offset)) {
      note.dataset.layerOffset = String(offset);
      recount(note, note.dataset.layer);
    }
    return offset;
  }

  function updateItemZIndex(element, layer = layerById(element.dataset.layer)) {
    if (!layer) return;
    if (isDrawing(element)) {
      if (readOrder(element) === null) {
        element.dataset.layerOrder = String(nextDrawingOrder(layer.id, element));
        recount(element, layer.id);
      }
      return;
    }
    element.style.zIndex = String(layer.order * Z_INDEX_PER_LAYER + getNoteOffset(element));
  }

  function applyLayerToElement(element, layer) {
    if (!layer.visible) element.style.display = 'none';
    else if (element.style.display === 'none') element.style.display = '';
    element.style.opacity = String(layer.opacity / 100);
  }

  function applyLayer(layer) {
    for (const element of itemsOfLayer(layer.id)) applyLayerToElement(element, layer);
  }

  // ---- drawing order ----

  function drawingSortKey(path, ranks, bottomRank) {
    const rank = ranks.get(path.dataset.layer);
    return { rank: rank === undefined ? bottomRank : rank, order: readOrder(path) };
  }

  function compareKeys(a, b) {
    if (a.rank !== b.rank) return a.rank - b.rank;
    if (a.order !== null && b.order !== null && a.order !== b.order) return a.order - b.order;
    return 0;
  }

  function layerRanks() {
    return new Map(layers.map((layer) => [layer.id, layer.order]));
  }

  function reorderDrawings() {
    reorderPending = false;
    const container = window.boardElement('drawingLayer');
    if (!container) return;
    const ranks = layerRanks();
    const bottomRank = bottomLayer() ? bottomLayer().order : 0;
    const paths = Array.from(container.children).filter((child) => child.classList.contains('drawn-line'));
    const keyed = paths.map((path, index) => ({ path, index, key: drawingSortKey(path, ranks, bottomRank) }));
    keyed.sort((a, b) => compareKeys(a.key, b.key) || a.index - b.index);
    // Only drawings out of place move: re-inserting every one makes the browser restyle and
    // repaint the whole layer, which on a large board costs far more than a frame.
    let cursor = paths[0] || null;
    for (const { path } of keyed) {
      if (path === cursor) cursor = siblingDrawing(cursor, 1);
      else container.insertBefore(path, cursor);
    }
    const nextInLayer = new Map();
    for (const { path } of keyed) {
      const layerId = path.dataset.layer || '';
      const order = nextInLayer.get(layerId) || 0;
      nextInLayer.set(layerId, order + 1);
      if (path.dataset.layerOrder !== String(order)) path.dataset.layerOrder = String(order);
    }
    stats = null;
  }

  function siblingDrawing(path, direction) {
    let node = direction < 0 ? path.previousElementSibling : path.nextElementSibling;
    while (node && !node.classList.contains('drawn-line')) {
      node = direction < 0 ? node.previousElementSibling : node.nextElementSibling;
    }
    return node;
  }

  // A drawing that already sits between its neighbours needs nothing; otherwise the drawing layer is
  // re-sorted once when the current task ends, however many items were assigned in it.
  function placeDrawing(path) {
    if (reorderPending || path.parentNode !== window.boardElement('drawingLayer')) return;
    const ranks = layerRanks();
    const bottomRank = bottomLayer() ? bottomLayer().order : 0;
    const key = drawingSortKey(path, ranks, bottomRank);
    const before = siblingDrawing(path, -1);
    const after = siblingDrawing(path, 1);
    const inPlace = (!before || compareKeys(drawingSortKey(before, ranks, bottomRank), key) <= 0)
      && (!after || compareKeys(key, drawingSortKey(after, ranks, bottomRank)) <= 0);
    if (inPlace) return;
    reorderPending = true;
    queueMicrotask(() => { if (reorderPending) reorderDrawings(); });
  }

  // ---- assigning items ----

  function assignToLayer(itemId, layerId, options = {}) {
    const element = typeof itemId === 'string' ? document.getElementById(itemId) : itemId;
    if (!element || !element.classList) return false;
    const target = layerById(layerId) || getActiveLayer();
    if (!target) return false;
    const layerChanged = element.dataset.layer !== target.id;
    element.dataset.layer = target.id;
    if (isDrawing(element)) {
      const keep = options.preservePathOrder && readOrder(element) !== null && !layerChanged;
      if (!keep) element.dataset.layerOrder = String(nextDrawingOrder(target.id, element));
    } else {
      const keep = options.preserveNoteOffset && readOffset(element) !== null && !layerChanged;
      if (!keep) element.dataset.layerOffset = String(nextNoteOffset(target.id, element));
    }
    recount(element, target.id);
    updateItemZIndex(element, target);
    applyLayerToElement(element, target);
    if (isDrawing(element)) placeDrawing(element);
    if (options.markDirty !== false) markDirty();
    return true;
  }

  function assignToActiveLayer(itemId, options = {}) {
    return assignToLayer(itemId, null, options);
  }

  function recalculateAllZIndexes() {
    stats = null;
    const bottom = bottomLayer();
    if (!bottom) return;
    const byId = new Map(layers.map((layer) => [layer.id, layer]));
    for (const element of allItems()) {
      let layer = byId.get(element.dataset.layer);
      if (!layer) {
        element.dataset.layer = bottom.id;
        recount(element, bottom.id);
        layer = bottom;
      }
      updateItemZIndex(element, layer);
      applyLayerToElement(element, layer);
    }
    reorderDrawings();
  }

  function getPathOrder(itemId) {
    const element = document.getElementById(itemId);
    return (element && readOrder(element)) || 0;
  }

  // ---- layer operations ----

  function markDirty() {
    window.markProjectDirty();
  }

  function cloudProjectId() {
    const fromChannel = window.CollabChannel?.getProjectId?.();
    return fromChannel || window.currentCloudProject?.id || null;
  }

  // `store` false keeps the list out of the project's item rows: a list that came from them (a
  // collaborator's) written back could overwrite a newer one.
  function mirror({ store = true } = {}) {
    const copy = layers.map((layer) => ({ ...layer }));
    window.state.layers = copy;
    window.state.activeLayerId = activeLayerId;
    if (store && cloudProjectId() && typeof window.CollabSync?.save === 'function') {
      const shared = { layers: layers.map((layer) => ({ ...layer })), activeLayerId };
      Promise.resolve(window.CollabSync.save('project-layers', 'layers', shared, 0))
        .catch((error) => console.warn('[Layers] Could not store the shared layer list:', error));
    }
  }

  // Every change of the list ends here: board state, cloud copy, panel, and the unsaved mark.
  function changed({ dirty = true } = {}) {
    mirror();
    window.LayerPanel.render();
    if (dirty) markDirty();
  }

  function load(list, activeId, { store = true } = {}) {
    layers = normalizeLayers(list);
    activeLayerId = activeId === ALL_LAYER_ID || layerById(activeId) ? activeId : ALL_LAYER_ID;
    stats = null;
    mirror({ store });
  }

  function selectLayer(id) {
    if (id === activeLayerId || (id !== ALL_LAYER_ID && !layerById(id))) return;
    activeLayerId = id;
    changed({ dirty: false });
  }

  // Items of a hidden layer leave the selection: hidden items are never selected.
  function dropFromSelection(layerId) {
    const board = window.state;
    const keep = board.selectedIds.filter((id) => document.getElementById(id)?.dataset.layer !== layerId);
    if (keep.length === board.selectedIds.length) return;
    window.BoardSelection.setMany(keep);
  }

  function toggleVisibility(id, event) {
    event?.stopPropagation?.();
    const layer = layerById(id);
    if (!layer) return;
    layer.visible = !layer.visible;
    applyLayer(layer);
    if (!layer.visible) dropFromSelection(layer.id);
    changed();
  }

  function setOpacity(id, value) {
    const layer = layerById(id);
    if (!layer) return;
    layer.opacity = clampOpacity(value);
    applyLayer(layer);
    changed();
  }

  function stepOpacity(id, delta) {
    const layer = layerById(id);
    if (!layer) return;
    setOpacity(id, layer.opacity + Math.sign(Number(delta) || 0) * OPACITY_STEP);
  }

  function addLayer(name) {
    const taken = new Set(layers.map((layer) => layer.id));
    const id = freshLayerId(taken);
    const highest = layers.reduce((max, layer) => Math.max(max, layer.order), -1);
    const given = typeof name === 'string' && name.trim() ? cleanName(name) : '';
    layers.push({ id, name: given || `Layer ${layers.length + 1}`, visible: true, opacity: 100, locked: false, order: highest + 1 });
    renumber();
    activeLayerId = id;
    recalculateAllZIndexes();
    changed();
    return id;
  }

  function deleteLayer(id) {
    if (layers.length < 2 || id === ALL_LAYER_ID || !layerById(id)) return;
    const items = Array.from(itemsOfLayer(id));
    layers = layers.filter((layer) => layer.id !== id);
    renumber();
    const bottom = bottomLayer();
    // Notes keep their stacking among themselves as they land on top of the bottom layer.
    const notes = items.filter((item) => !isDrawing(item)).sort((a, b) => (readOffset(a) ?? 0) - (readOffset(b) ?? 0));
    for (const item of [...notes, ...items.filter(isDrawing)]) assignToLayer(item, bottom.id, { markDirty: false });
    if (activeLayerId === id) activeLayerId = bottom.id;
    recalculateAllZIndexes();
    changed();
  }

  function deleteActiveLayer() {
    deleteLayer(activeLayerId);
  }

  function swapWithNeighbour(id, step) {
    const sorted = getLayersSorted(true);
    const index = sorted.findIndex((layer) => layer.id === id);
    const neighbour = sorted[index + step];
    if (index < 0 || !neighbour) return;
    const layer = sorted[index];
    [layer.order, neighbour.order] = [neighbour.order, layer.order];
    renumber();
    recalculateAllZIndexes();
    changed();
  }

  const moveLayerUp = (id) => swapWithNeighbour(id, -1);
  const moveLayerDown = (id) => swapWithNeighbour(id, 1);

  // Dropping a row onto another: the dragged layer takes the target's place in the top-first list.
  function moveLayerOnto(draggedId, targetId) {
    if (!draggedId || draggedId === targetId) return;
    const sorted = getLayersSorted(true);
    const from = sorted.findIndex((layer) => layer.id === draggedId);
    const to = sorted.findIndex((layer) => layer.id === targetId);
    if (from < 0 || to < 0) return;
    const [dragged] = sorted.splice(from, 1);
    sorted.splice(to, 0, dragged);
    sorted.forEach((layer, index) => { layer.order = sorted.length - 1 - index; });
    renumber();
    recalculateAllZIndexes();
    changed();
  }

  function renameLayer(id, name) {
    const layer = layerById(id);
    if (!layer || typeof name !== 'string' || !name.trim()) return false;
    const cleaned = cleanName(name);
    if (cleaned === layer.name) return false;
    layer.name = cleaned;
    changed();
    return true;
  }

  window.LayerPanel = {
    ALL_LAYER_ID,
    addLayer,
    deleteActiveLayer,
    deleteLayer,
    selectLayer,
    toggleVisibility,
    setOpacity,
    stepOpacity,
    assignToLayer,
    assignToActiveLayer,
    getActiveLayer,
    getDefaultLayerId: () => bottomLayer()?.id || null,
    getLayers: () => layers,
    getLayersSorted,
    getPathOrder,
    moveLayerUp,
    moveLayerDown,
    recalculateAllZIndexes,
    keepCounts,
    isAllLayerActive: () => activeLayerId === ALL_LAYER_ID,
    // Used by the panel in layer-panel.js.
    load,
    moveLayerOnto,
    renameLayer,
    getActiveLayerId: () => activeLayerId,
  };
})();
