// Vertex editing of multi-point lines: one handle per editable point over the selected line,
// dragged in board coordinates, with one undo step per drag holding the points before and after.
(function () {
  'use strict';

  const LAYER_ID = 'vertex-handle-layer';
  const EDIT_TOOLS = ['move', 'select'];
  const DEFAULT_STROKE_WIDTH = 2;
  const SETTLE_ROUNDS = 3;

  const byId = (id) => (id ? document.getElementById(id) : null);

  function handleLayer(create) {
    let layer = document.getElementById(LAYER_ID);
    if (layer || !create) return layer;
    const content = window.boardElement('content');
    if (!content) return null;
    layer = document.createElement('div');
    layer.id = LAYER_ID;
    content.appendChild(layer);
    return layer;
  }

  function clearVertexHandles() {
    const layer = handleLayer(false);
    if (!layer) return;
    layer.replaceChildren();
    layer.style.display = 'none';
    layer.style.translate = '';
  }

  function moveVertexHandlesBy(dx, dy) {
    const layer = handleLayer(false);
    if (layer) layer.style.translate = `${dx}px ${dy}px`;
  }

  function lineCentre(path, line) {
    const bounds = window.getLineLocalBounds(path, line);
    return { x: bounds?.centerX || 0, y: bounds?.centerY || 0 };
  }

  function renderVertexHandles(id) {
    const path = byId(id);
    const line = state.lines[id];
    const points = path && line ? window.getEditableLinePoints(path) : null;
    if (!points) {
      clearVertexHandles();
      return;
    }
    const layer = handleLayer(true);
    if (!layer) return;
    const centre = lineCentre(path, line);
    const handles = points.map((point, index) => {
      const at = window.mapLinePoint(point, centre, line);
      const handle = document.createElement('div');
      handle.className = 'vertex-handle';
      handle.style.left = `${at.x}px`;
      handle.style.top = `${at.y}px`;
      handle.dataset.lineId = id;
      handle.dataset.vertexIndex = String(index);
      handle.addEventListener('mousedown', startVertexDrag);
      handle.addEventListener('touchstart', (event) => {
        event.preventDefault();
        startVertexDrag(event);
      }, { passive: false });
      return handle;
    });
    layer.replaceChildren(...handles);
    layer.style.display = 'block';
    layer.style.translate = '';
  }

  function captureLineVertexSnapshot(id) {
    const path = byId(id);
    const points = path && state.lines[id] ? window.getEditableLinePoints(path) : null;
    if (!points) return null;
    return {
      id,
      d: path.getAttribute('d') || '',
      pointsVersion: window.getEditableLinePointsVersion(path) ?? 2,
      points: points.map((point) => ({ x: point.x, y: point.y })),
    };
  }

  function applyLineVertexSnapshot(snapshot) {
    const path = byId(snapshot?.id);
    if (!path) return false;
    const { id } = snapshot;
    if (!state.lines[id]) state.lines[id] = { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, transform: '' };
    const points = window.normalizeLinePoints(snapshot.points);
    if (points) {
      window.setLineEditablePoints(path, points);
    } else {
      delete state.lines[id].points;
      delete state.lines[id].pointsVersion;
      if (typeof snapshot.d === 'string') path.setAttribute('d', snapshot.d);
      window.invalidateGeometryCache(path);
    }
    window.applyLineTransform(id);
    if (state.selectedNoteId === id) window.updateGizmo();
    return true;
  }

  function startVertexDrag(event) {
    if (!event.touches && event.button !== undefined && event.button !== 0) return;
    if (!EDIT_TOOLS.includes(state.tool)) return;
    const handle = event.currentTarget?.classList?.contains('vertex-handle') ? event.currentTarget : event.target?.closest?.('.vertex-handle');
    const id = handle?.dataset.lineId || state.selectedNoteId;
    const points = window.getEditableLinePoints(id);
    const index = Number(handle?.dataset.vertexIndex);
    if (!points || !Number.isInteger(index) || index < 0 || index >= points.length) return;
    event.preventDefault();
    event.stopPropagation();
    byId(id)?.classList.add('transforming');
    state.vertexDragData = { id, vertexIndex: index, before: captureLineVertexSnapshot(id) };
  }

  // The local centre depends on the dragged point itself, so the inverse mapping is settled in rounds.
  function handleVertexDragMove(event, rx, ry) {
    const data = state.vertexDragData;
    const path = data && byId(data.id);
    const line = path && state.lines[data.id];
    const points = line && window.getEditableLinePoints(path);
    if (!points || data.vertexIndex >= points.length) {
      state.vertexDragData = null;
      return;
    }
    const options = {
      pointsVersion: line.pointsVersion,
      arrow: path.dataset.arrow === 'true',
      strokeWidth: parseFloat(path.getAttribute('stroke-width')) || DEFAULT_STROKE_WIDTH,
    };
    const working = points.map((point) => ({ x: point.x, y: point.y }));
    for (let round = 0; round < SETTLE_ROUNDS; round += 1) {
      const bounds = window.getLinePointBounds(working, options);
      working[data.vertexIndex] = window.unmapLinePoint({ x: rx, y: ry }, { x: bounds.centerX, y: bounds.centerY }, line);
    }
    window.setLineEditablePoints(path, working);
    window.applyLineTransform(data.id, true);
    window.updateGizmo();
  }

  function pointsDiffer(a, b) {
    const first = a?.points || [];
    const second = b?.points || [];
    return first.length !== second.length || first.some((point, index) => point.x !== second[index].x || point.y !== second[index].y);
  }

  function stopVertexDrag() {
    const data = state.vertexDragData;
    if (!data) return;
    state.vertexDragData = null;
    const path = byId(data.id);
    if (path) {
      path.classList.remove('transforming');
      window.applyLineTransform(data.id);
      const after = captureLineVertexSnapshot(data.id);
      const changed = Boolean(after && data.before) && (after.d !== data.before.d || pointsDiffer(after, data.before));
      if (changed) window.recordEdit(new window.LineVertexEditCommand({ id: data.id, before: data.before, after }));
    }
    window.updateGizmo();
  }

  Object.assign(window, {
    clearVertexHandles,
    moveVertexHandlesBy,
    renderVertexHandles,
    startVertexDrag,
    handleVertexDragMove,
    stopVertexDrag,
    captureLineVertexSnapshot,
    applyLineVertexSnapshot,
  });
})();
