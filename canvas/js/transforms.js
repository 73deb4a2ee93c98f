// The transform gizmo: the frame around the selection with four scale handles and a rotation
// handle, for one note, one drawing or a group, with one undo step per handle drag. Drawings keep
// their geometry in their line state and get one transform attribute built from it.
(function () {
  'use strict';

  const MIN_NOTE_SIZE = 50;
  const MIN_GROUP_FACTOR = 0.1;
  const MIN_LINE_FACTOR = 0.01;
  const MIN_INVERSE_FACTOR = 0.0001;
  const MIN_LINE_DIVISOR = 10;
  const ROTATION_SNAP_DEG = 45;
  const GIZMO_BORDER_PX = 1.5;
  const DEFAULT_FONT_SIZE = 16;
  const MIN_FONT_SIZE = 8;
  const DEFAULT_STROKE_WIDTH = 2;
  const BOARD_CLICK_KINDS = ['image', 'pdf'];
  // Under these tools the gizmo only shows the selection: it must not stand between the pointer
  // and the board (the eraser finds strokes by what lies under it).
  const INERT_TOOLS = ['pen', 'line', 'square', 'circle', 'triangle', 'eraser'];

  const byId = (id) => (id ? document.getElementById(id) : null);
  const isDrawing = (element) => element.classList.contains('drawn-line');
  const zoom = () => (Number.isFinite(state.scale) && state.scale > 0 ? state.scale : 1);
  const { finiteOr } = window;
  const radians = (deg) => (deg * Math.PI) / 180;
  const degrees = (rad) => (rad * 180) / Math.PI;
  const snap = (deg) => Math.round(deg / ROTATION_SNAP_DEG) * ROTATION_SNAP_DEG;

  // ---- drawing geometry ----

  function lineGeometry(line) {
    return {
      rotation: finiteOr(line?.rotation, 0),
      sx: finiteOr(line?.scale?.x, 1),
      sy: finiteOr(line?.scale?.y, 1),
      tx: finiteOr(line?.translate?.x, 0),
      ty: finiteOr(line?.translate?.y, 0),
    };
  }

  function localBounds(element, line) {
    return window.getLineLocalBounds(element, line);
  }

  // Local point -> board point: scale and rotate about the local centre, then translate. The
  // drawing's geometry is read once for all the points mapped with it.
  function linePointMapper(centre, line) {
    const { rotation, sx, sy, tx, ty } = lineGeometry(line);
    const cos = Math.cos(radians(rotation));
    const sin = Math.sin(radians(rotation));
    return (x, y) => {
      const dx = (x - centre.x) * sx;
      const dy = (y - centre.y) * sy;
      return { x: dx * cos - dy * sin + centre.x + tx, y: dx * sin + dy * cos + centre.y + ty };
    };
  }

  function mapLinePoint(point, centre, line) {
    return linePointMapper(centre, line)(point.x, point.y);
  }

  function safeFactor(value) {
    if (Math.abs(value) >= MIN_INVERSE_FACTOR) return value;
    return value < 0 ? -MIN_INVERSE_FACTOR : MIN_INVERSE_FACTOR;
  }

  function unmapLinePoint(point, centre, line) {
    const { rotation, sx, sy, tx, ty } = lineGeometry(line);
    const qx = point.x - tx - centre.x;
    const qy = point.y - ty - centre.y;
    const cos = Math.cos(radians(rotation));
    const sin = Math.sin(radians(rotation));
    return {
      x: (qx * cos + qy * sin) / safeFactor(sx) + centre.x,
      y: (-qx * sin + qy * cos) / safeFactor(sy) + centre.y,
    };
  }

  function applyLineTransform(id, skipGlow = false) {
    const element = byId(id);
    const line = state.lines[id];
    if (!element || !line) return;
    window.invalidateGeometryCache(element);
    element.style.transformOrigin = '';
    const bounds = localBounds(element, line);
    const cx = finiteOr(bounds.centerX, 0);
    const cy = finiteOr(bounds.centerY, 0);
    const { rotation, sx, sy, tx, ty } = lineGeometry(line);
    const transform = `translate(${tx}, ${ty}) translate(${cx}, ${cy}) rotate(${rotation}) scale(${sx}, ${sy}) translate(${-cx}, ${-cy})`;
    element.setAttribute('transform', transform);
    line.transform = transform;
    if (skipGlow) return;
    const mean = (Math.abs(sx) + Math.abs(sy)) / 2 || 1;
    element.style.setProperty('--glow-radius', `${4 / mean}px`);
    element.style.setProperty('--glow-radius-inner', `${1 / mean}px`);
  }

  function strokeWidthOf(element) {
    return finiteOr(parseFloat(element.getAttribute('stroke-width')), DEFAULT_STROKE_WIDTH);
  }

  // ---- bounds ----

  function noteBoardBox(note, origin) {
    const rect = note.getBoundingClientRect();
    const scale = zoom();
    return {
      minX: (rect.left - origin.left) / scale,
      minY: (rect.top - origin.top) / scale,
      maxX: (rect.right - origin.left) / scale,
      maxY: (rect.bottom - origin.top) / scale,
    };
  }

  // The box a note of the given size turned about its centre covers, as its measured box would be.
  function turnedNoteBox(centre, width, height, deg) {
    const cos = Math.abs(Math.cos(radians(deg)));
    const sin = Math.abs(Math.sin(radians(deg)));
    const halfW = (width * cos + height * sin) / 2;
    const halfH = (width * sin + height * cos) / 2;
    return { minX: centre.x - halfW, minY: centre.y - halfH, maxX: centre.x + halfW, maxY: centre.y + halfH };
  }

  // Item boxes already known while a group turns (id -> box): the items are only shown turned
  // until the turn ends, and measuring them would lay out the whole board in every frame.
  let knownBoxes = null;

  // A group's frame measures every selected drawing (thousands after Select All): no arrays,
  // and the drawing's geometry read once for its four corners.
  function drawingBoardBox(path, line = state.lines[path.id]) {
    const bounds = localBounds(path, line);
    const pad = strokeWidthOf(path) / 2;
    const map = linePointMapper({ x: bounds.centerX, y: bounds.centerY }, line);
    const left = bounds.x - pad;
    const right = bounds.x + bounds.width + pad;
    const top = bounds.y - pad;
    const bottom = bounds.y + bounds.height + pad;
    const box = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
    for (let corner = 0; corner < 4; corner += 1) {
      const point = map(corner < 2 ? left : right, corner % 2 === 0 ? top : bottom);
      box.minX = Math.min(box.minX, point.x);
      box.minY = Math.min(box.minY, point.y);
      box.maxX = Math.max(box.maxX, point.x);
      box.maxY = Math.max(box.maxY, point.y);
    }
    return box;
  }

  function getMultiSelectBounds() {
    const content = window.boardElement('content');
    if (!content || !state.selectedIds.length) return null;
    let origin = null;
    let box = null;
    for (const id of state.selectedIds) {
      const element = byId(id);
      if (!element) continue;
      let item = knownBoxes?.get(id) || (isDrawing(element) ? drawingBoardBox(element) : null);
      if (!item) {
        if (!origin) origin = content.getBoundingClientRect();
        item = noteBoardBox(element, origin);
      }
      if (!box) {
        box = { ...item };
        continue;
      }
      box.minX = Math.min(box.minX, item.minX);
      box.minY = Math.min(box.minY, item.minY);
      box.maxX = Math.max(box.maxX, item.maxX);
      box.maxY = Math.max(box.maxY, item.maxY);
    }
    if (!box) return null;
    const width = box.maxX - box.minX;
    const height = box.maxY - box.minY;
    return { x: box.minX, y: box.minY, width, height, centerX: box.minX + width / 2, centerY: box.minY + height / 2 };
  }

  // ---- placing the gizmo ----

  function primaryId() {
    if (state.selectedNoteId && byId(state.selectedNoteId)) return state.selectedNoteId;
    return state.selectedIds.length === 1 && byId(state.selectedIds[0]) ? state.selectedIds[0] : null;
  }

  function bindFrameDrag(gizmo) {
    if (gizmo.dataset.frameBound === '1') return;
    gizmo.dataset.frameBound = '1';
    gizmo.addEventListener('mousedown', (event) => {
      if (event.target !== gizmo && !event.target.closest('.gizmo-plaintext-drag-chip')) return;
      const first = state.selectedIds[0];
      if (!first) return;
      event.preventDefault();
      event.stopPropagation();
      window.startDragItem(event, first);
    });
  }

  function setDragChip(gizmo, wanted) {
    let chip = gizmo.querySelector('.gizmo-plaintext-drag-chip');
    if (!wanted) {
      chip?.remove();
      return;
    }
    if (chip) return;
    chip = document.createElement('div');
    chip.className = 'gizmo-plaintext-drag-chip';
    chip.title = 'Drag to move';
    for (let i = 0; i < 3; i += 1) chip.appendChild(Object.assign(document.createElement('span'), { className: 'grip-dot' }));
    gizmo.appendChild(chip);
  }

  function placeGizmo(gizmo, left, top, width, height, rotation) {
    Object.assign(gizmo.style, {
      display: 'block',
      translate: '',
      left: `${left}px`,
      top: `${top}px`,
      width: `${width}px`,
      height: `${height}px`,
      transform: rotation ? `rotate(${rotation}deg)` : '',
    });
  }

  function hideGizmo(gizmo) {
    gizmo.style.display = 'none';
    window.clearVertexHandles();
  }

  function noteBorderWidth(note) {
    if (!note.classList.contains('has-custom-border')) return 0;
    return finiteOr(parseFloat(note.style.getPropertyValue('--note-border-width')), 0);
  }

  function updateGizmo() {
    const gizmo = window.boardElement('gizmo');
    if (!gizmo) return;
    bindFrameDrag(gizmo);
    placeForSelection(gizmo);
    const inert = INERT_TOOLS.includes(state.tool);
    gizmo.classList.toggle('gizmo-inert', inert);
    if (inert) {
      gizmo.style.pointerEvents = 'none';
      window.clearVertexHandles();
    }
  }

  // A dragged selection only moves, so its frame (and a drawing's point handles) are shown moved
  // by the drag's offset; placing the gizmo anew clears it.
  function moveGizmoBy(dx, dy) {
    const shift = `${dx}px ${dy}px`;
    const gizmo = window.boardElement('gizmo');
    if (gizmo) gizmo.style.translate = shift;
    window.moveVertexHandlesBy(dx, dy);
  }

  function placeForSelection(gizmo) {
    if (state.selectedIds.length > 1) {
      window.clearVertexHandles();
      setDragChip(gizmo, false);
      const bounds = getMultiSelectBounds();
      if (!bounds) {
        gizmo.style.display = 'none';
        return;
      }
      placeGizmo(gizmo, bounds.x, bounds.y, bounds.width, bounds.height, 0);
      gizmo.style.pointerEvents = 'auto';
      state.multiSelectMode = true;
      // Group handles keep their on-screen size too, like a single item's.
      updateGizmoHandleScale();
      return;
    }

    state.multiSelectMode = false;
    const element = byId(primaryId());
    if (!element) {
      hideGizmo(gizmo);
      return;
    }

    if (isDrawing(element)) {
      setDragChip(gizmo, false);
      const line = state.lines[element.id];
      if (!line) {
        hideGizmo(gizmo);
        return;
      }
      const bounds = localBounds(element, line);
      const { rotation, sx, sy, tx, ty } = lineGeometry(line);
      const width = bounds.width * Math.abs(sx);
      const height = bounds.height * Math.abs(sy);
      placeGizmo(gizmo, bounds.centerX + tx - width / 2, bounds.centerY + ty - height / 2, width, height, rotation);
      gizmo.style.pointerEvents = 'auto';
      if (window.lineHasEditablePoints(element)) window.renderVertexHandles(element.id);
      else window.clearVertexHandles();
    } else {
      window.clearVertexHandles();
      const type = element.dataset.type || '';
      gizmo.style.pointerEvents = BOARD_CLICK_KINDS.includes(type) ? 'auto' : 'none';
      setDragChip(gizmo, type === 'plaintext');
      const border = noteBorderWidth(element);
      const left = finiteOr(parseFloat(element.style.left), 0);
      const top = finiteOr(parseFloat(element.style.top), 0);
      placeGizmo(gizmo, left - border, top - border, element.offsetWidth + 2 * border, element.offsetHeight + 2 * border,
        state.notes[element.id]?.rotation || 0);
    }
    updateGizmoHandleScale();
  }

  function updateGizmoHandleScale() {
    const gizmo = window.boardElement('gizmo');
    if (!gizmo) return;
    const k = 1 / zoom();
    for (const handle of gizmo.querySelectorAll('.gizmo-handle')) {
      handle.style.transform = handle.dataset.handle === 'rot' ? `translateX(-50%) scale(${k})` : `scale(${k})`;
    }
    for (const handle of document.querySelectorAll('.vertex-handle')) handle.style.transform = `scale(${k})`;
    gizmo.style.borderWidth = `${GIZMO_BORDER_PX * k}px`;
  }

  // ---- handle drags ----

  function aspectLocked(event) {
    return window.isMaintainAspectModifierActive(event) && !window.isFreeTransformModifierActive(event);
  }

  function clientCentre(element) {
    const rect = element.getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }

  function plainTextFontSize(note) {
    const editor = note.querySelector('.text-editor');
    const size = editor && parseFloat(editor.style.fontSize || getComputedStyle(editor).fontSize);
    return Number.isFinite(size) && size > 0 ? size : DEFAULT_FONT_SIZE;
  }

  function noteStart(note) {
    return {
      startX: finiteOr(parseFloat(note.style.left), 0),
      startY: finiteOr(parseFloat(note.style.top), 0),
      startW: note.offsetWidth,
      startH: note.offsetHeight,
      rotation: state.notes[note.id]?.rotation || 0,
      // An axis back at its start gets its inline text back (an automatic height stays automatic).
      styleLeft: note.style.left,
      styleTop: note.style.top,
      styleW: note.style.width,
      styleH: note.style.height,
    };
  }

  function startTransform(event) {
    event.preventDefault?.();
    event.stopPropagation?.();
    const handleElement = event.currentTarget?.dataset?.handle ? event.currentTarget : event.target?.closest?.('.gizmo-handle');
    const handle = handleElement?.dataset.handle;
    const gizmo = window.boardElement('gizmo');
    if (!handle || !gizmo) return;
    const pointer = getPointerPos(event);

    if (state.selectedIds.length > 1) {
      const bounds = getMultiSelectBounds();
      const content = window.boardElement('content');
      if (!bounds || !content) return;
      const origin = content.getBoundingClientRect();
      const items = [];
      for (const id of state.selectedIds) {
        const element = byId(id);
        if (!element) continue;
        if (isDrawing(element)) {
          const line = state.lines[id];
          if (!line) continue;
          const bbox = localBounds(element, line);
          const { rotation, sx, sy, tx, ty } = lineGeometry(line);
          items.push({
            id, type: 'line', bbox, centerX: bbox.centerX + tx, centerY: bbox.centerY + ty,
            originalRotation: rotation, originalScale: { x: sx, y: sy }, before: window.captureTransformItem(element),
          });
          element.classList.add('transforming');
        } else {
          items.push({ id, type: 'note', ...noteStart(element), before: window.captureTransformItem(element) });
        }
      }
      state.multiTransformData = {
        handle,
        startX: pointer.x,
        startY: pointer.y,
        bounds,
        centerClientX: origin.left + bounds.centerX * zoom(),
        centerClientY: origin.top + bounds.centerY * zoom(),
        items,
      };
    } else {
      const element = byId(primaryId());
      if (!element) return;
      const record = {
        id: element.id, handle, startX: pointer.x, startY: pointer.y, center: clientCentre(element),
        before: window.captureTransformItem(element),
      };
      if (isDrawing(element)) {
        const line = state.lines[element.id];
        if (!line) return;
        const bounds = localBounds(element, line);
        const { sx, sy, tx, ty } = lineGeometry(line);
        // The drawing turns about its local centre plus translate, not the centre of its painted box.
        const origin = window.boardElement('content')?.getBoundingClientRect() || { left: 0, top: 0 };
        record.center = { x: origin.left + (bounds.centerX + tx) * zoom(), y: origin.top + (bounds.centerY + ty) * zoom() };
        Object.assign(record, {
          isNote: false, startW: bounds.width, startH: bounds.height, startScale: { x: sx, y: sy },
        });
      } else {
        const start = noteStart(element);
        Object.assign(record, {
          isNote: true, startW: start.startW, startH: start.startH, startLeft: start.startX, startTop: start.startY,
          styleLeft: start.styleLeft, styleTop: start.styleTop, styleW: start.styleW, styleH: start.styleH,
        });
        if (element.dataset.type === 'plaintext') {
          record.startFontSize = plainTextFontSize(element);
          record.startFontText = element.querySelector('.text-editor')?.style.fontSize || '';
        }
      }
      state.resizeData = record;
      element.classList.add('transforming');
    }
    gizmo.classList.add('transforming');
    // A whole board selected glows through the drawing layer; it goes dark too while items turn.
    window.boardElement('drawingLayer')?.classList.add('transforming');
    state.isRotating = handle === 'rot';
    state.isResizing = handle !== 'rot';
  }

  function rotateAbout(point, centre, deg) {
    const cos = Math.cos(radians(deg));
    const sin = Math.sin(radians(deg));
    const dx = point.x - centre.x;
    const dy = point.y - centre.y;
    return { x: centre.x + dx * cos - dy * sin, y: centre.y + dx * sin + dy * cos };
  }

  function setNoteRotation(note, deg) {
    note.style.transform = `rotate(${deg}deg)`;
    if (state.notes[note.id]) state.notes[note.id].rotation = deg;
  }

  function setLineState(id, changes) {
    const line = state.lines[id];
    if (!line) return;
    Object.assign(line, changes);
    applyLineTransform(id, true);
  }

  function moveGroup(event, pointer) {
    const data = state.multiTransformData;
    const { bounds } = data;
    const centre = { x: bounds.centerX, y: bounds.centerY };
    if (state.isRotating) {
      const now = Math.atan2(pointer.y - data.centerClientY, pointer.x - data.centerClientX);
      const then = Math.atan2(data.startY - data.centerClientY, data.startX - data.centerClientX);
      let delta = degrees(now - then);
      if (event.shiftKey) delta = snap(delta);
      data.turn = delta;
      showGroupTurned(data, centre, delta);
      return;
    }
    const scale = zoom();
    const dx = (pointer.x - data.startX) / scale;
    const dy = (pointer.y - data.startY) / scale;
    const { handle } = data;
    let sx = 1;
    let sy = 1;
    if (handle.includes('r')) sx = 1 + dx / bounds.width;
    if (handle.includes('l')) sx = 1 - dx / bounds.width;
    if (handle.includes('b')) sy = 1 + dy / bounds.height;
    if (handle.includes('t')) sy = 1 - dy / bounds.height;
    sx = Math.max(MIN_GROUP_FACTOR, Number.isFinite(sx) ? sx : 1);
    sy = Math.max(MIN_GROUP_FACTOR, Number.isFinite(sy) ? sy : 1);
    if (aspectLocked(event)) {
      const factor = Math.abs(sx - 1) >= Math.abs(sy - 1) ? sx : sy;
      sx = factor;
      sy = factor;
    }
    const x0 = bounds.x;
    const y0 = bounds.y;
    for (const item of data.items) {
      const element = byId(item.id);
      if (!element) continue;
      if (item.type === 'note') {
        // An axis left at factor 1 keeps its inline values, so a drag back to the start changes nothing.
        element.style.left = sx === 1 ? item.styleLeft : `${x0 + (item.startX - x0) * sx}px`;
        element.style.width = sx === 1 ? item.styleW : `${Math.max(MIN_NOTE_SIZE, item.startW * sx)}px`;
        element.style.top = sy === 1 ? item.styleTop : `${y0 + (item.startY - y0) * sy}px`;
        element.style.height = sy === 1 ? item.styleH : `${Math.max(MIN_NOTE_SIZE, item.startH * sy)}px`;
      } else {
        const centreX = x0 + (item.centerX - x0) * sx;
        const centreY = y0 + (item.centerY - y0) * sy;
        setLineState(item.id, {
          translate: { x: centreX - item.bbox.centerX, y: centreY - item.bbox.centerY },
          scale: { x: item.originalScale.x * sx, y: item.originalScale.y * sy },
        });
      }
    }
    updateGizmo();
    window.Connections.updateAll();
  }

  // The group is shown turned by `delta` about `centre`; each item keeps where it ends up for the
  // turn's end to write. Connections follow the notes' shown centres.
  function showGroupTurned(data, centre, delta) {
    knownBoxes = new Map();
    const shifts = new Map();
    for (const item of data.items) {
      const element = byId(item.id);
      if (!element) continue;
      if (item.type === 'note') {
        const start = { x: item.startX + item.startW / 2, y: item.startY + item.startH / 2 };
        const moved = rotateAbout(start, centre, delta);
        item.turned = { left: moved.x - item.startW / 2, top: moved.y - item.startH / 2, rotation: item.rotation + delta };
        shifts.set(item.id, { x: moved.x - start.x, y: moved.y - start.y });
        window.MovingItems.show(element, moved.x - start.x, moved.y - start.y, delta);
        knownBoxes.set(item.id, turnedNoteBox(moved, item.startW, item.startH, item.turned.rotation));
      } else {
        const moved = rotateAbout({ x: item.centerX, y: item.centerY }, centre, delta);
        item.turned = {
          translate: { x: moved.x - item.bbox.centerX, y: moved.y - item.bbox.centerY },
          rotation: item.originalRotation + delta,
        };
        // A drawing turns about the board's origin, so the shift carries it round the centre.
        const shift = window.MovingItems.turnShift(centre, delta);
        window.MovingItems.show(element, shift.x, shift.y, delta);
        knownBoxes.set(item.id, drawingBoardBox(element, { ...state.lines[item.id], ...item.turned }));
      }
    }
    try {
      updateGizmo();
    } finally {
      knownBoxes = null;
    }
    window.Connections.updateFor(Array.from(shifts.keys()), (id) => shifts.get(id));
  }

  // The turn's end writes each item's place once and lets go of the shown turn.
  function commitGroupTurn(data) {
    for (const item of data.items) {
      const element = byId(item.id);
      if (!element || !item.turned || !data.turn) continue;
      if (item.type === 'note') {
        element.style.left = `${item.turned.left}px`;
        element.style.top = `${item.turned.top}px`;
        setNoteRotation(element, item.turned.rotation);
      } else {
        setLineState(item.id, item.turned);
      }
    }
    window.MovingItems.end(data.items.map((item) => byId(item.id)).filter(Boolean));
  }

  function absoluteRotation(event, pointer, pivot) {
    const deg = degrees(Math.atan2(pointer.y - pivot.y, pointer.x - pivot.x)) + 90;
    return event.shiftKey ? snap(deg) : deg;
  }

  function keepLineFactor(value) {
    if (Math.abs(value) >= MIN_LINE_FACTOR) return value;
    return value < 0 ? -MIN_LINE_FACTOR : MIN_LINE_FACTOR;
  }

  function moveDrawing(event, pointer, data) {
    const line = state.lines[data.id];
    if (!line) return;
    if (state.isRotating) {
      setLineState(data.id, { rotation: absoluteRotation(event, pointer, data.center) });
    } else {
      const scale = zoom();
      const dx = (pointer.x - data.startX) / scale;
      const dy = (pointer.y - data.startY) / scale;
      const r = radians(lineGeometry(line).rotation);
      const lx = dx * Math.cos(r) + dy * Math.sin(r);
      const ly = -dx * Math.sin(r) + dy * Math.cos(r);
      const w = Math.max(MIN_LINE_DIVISOR, data.startW);
      const h = Math.max(MIN_LINE_DIVISOR, data.startH);
      let sx = data.startScale.x;
      let sy = data.startScale.y;
      if (data.handle.includes('r')) sx += lx / w;
      if (data.handle.includes('l')) sx -= lx / w;
      if (data.handle.includes('b')) sy += ly / h;
      if (data.handle.includes('t')) sy -= ly / h;
      sx = keepLineFactor(sx);
      sy = keepLineFactor(sy);
      if (aspectLocked(event)) {
        const factor = Math.abs(sx - data.startScale.x) >= Math.abs(sy - data.startScale.y) ? sx : sy;
        sx = factor;
        sy = factor;
      }
      setLineState(data.id, { scale: { x: sx, y: sy } });
    }
    updateGizmo();
  }

  function resizeNote(event, pointer, data, note) {
    const scale = zoom();
    const dx = (pointer.x - data.startX) / scale;
    const dy = (pointer.y - data.startY) / scale;
    const { handle, startW, startH, startLeft, startTop } = data;
    let width = startW;
    let height = startH;
    let left = startLeft;
    let top = startTop;
    if (handle.includes('r')) width += dx;
    if (handle.includes('l')) { width -= dx; left += dx; }
    if (handle.includes('b')) height += dy;
    if (handle.includes('t')) { height -= dy; top += dy; }
    if (aspectLocked(event)) {
      const ux = width / Math.max(1, startW);
      const uy = height / Math.max(1, startH);
      const u = Math.abs(ux - 1) >= Math.abs(uy - 1) ? ux : uy;
      width = startW * u;
      height = startH * u;
    }
    width = Math.max(MIN_NOTE_SIZE, width);
    height = Math.max(MIN_NOTE_SIZE, height);
    // The opposite edge stays where it was.
    if (handle.includes('l')) left = startLeft + (startW - width);
    if (handle.includes('t')) top = startTop + (startH - height);
    // A value back at its start keeps the inline text it started with (an automatic height stays
    // automatic), so a drag that returns to where it began changes nothing.
    const write = (property, value, start, startText) => {
      note.style[property] = Math.round(value) === Math.round(start) ? startText : `${Math.round(value)}px`;
    };
    write('left', left, startLeft, data.styleLeft);
    write('top', top, startTop, data.styleTop);
    write('width', width, startW, data.styleW);
    write('height', height, startH, data.styleH);
    if (data.startFontSize) {
      const editor = note.querySelector('.text-editor');
      const ratio = (Math.round(width) / Math.max(1, startW) + Math.round(height) / Math.max(1, startH)) / 2;
      if (editor) {
        editor.style.fontSize = ratio === 1 ? data.startFontText
          : `${Math.max(MIN_FONT_SIZE, Math.round(data.startFontSize * ratio))}px`;
      }
    }
    updateGizmo();
    window.Connections.updateAll();
  }

  function handleTransformMove(event) {
    if (!state.isResizing && !state.isRotating) return;
    const pointer = getPointerPos(event);
    if (state.multiTransformData) {
      moveGroup(event, pointer);
      return;
    }
    const data = state.resizeData;
    const element = data && byId(data.id);
    if (!element) return;
    if (!data.isNote) {
      moveDrawing(event, pointer, data);
    } else if (state.isRotating) {
      setNoteRotation(element, absoluteRotation(event, pointer, data.center));
      updateGizmo();
    } else {
      resizeNote(event, pointer, data, element);
    }
  }

  // ---- ending a drag: one undo step, and collaborators hear of it ----

  // Where the dragged items stood when the drag began.
  function startItems() {
    if (state.multiTransformData) return state.multiTransformData.items.map((item) => item.before);
    return state.resizeData?.before ? [state.resizeData.before] : [];
  }

  function stopTransform() {
    window.boardElement('gizmo')?.classList.remove('transforming');
    window.boardElement('drawingLayer')?.classList.remove('transforming');
    if (state.isRotating && state.multiTransformData) commitGroupTurn(state.multiTransformData);
    if (state.isResizing || state.isRotating) {
      const before = startItems().filter((item) => byId(item.id) && (item.isNote || state.lines[item.id]));
      const after = before.map((item) => window.captureTransformItem(byId(item.id)));
      // A drag that ends where it started is no undo step, but collaborators still hear of it.
      if (before.length) {
        window.recordEdit(new window.TransformCommand({ before: { items: before }, after: { items: after } }),
          { record: JSON.stringify(before) !== JSON.stringify(after) });
      }
    }
    const touched = new Set([...state.selectedIds, ...startItems().map((item) => item.id)]);
    for (const id of touched) {
      const element = byId(id);
      if (!element) continue;
      element.classList.remove('transforming');
      if (isDrawing(element) && state.selectedIds.includes(id)) applyLineTransform(id);
    }
    window.visibilityManager.updateVisibleLODs();
    if (primaryId() || state.selectedIds.length) updateGizmo();
    else window.clearVertexHandles();
    state.isResizing = false;
    state.isRotating = false;
    state.resizeData = {};
    state.multiTransformData = null;
    window.Connections.updateAll();
  }

  Object.assign(window, {
    applyLineTransform,
    updateGizmo,
    moveGizmoBy,
    updateGizmoHandleScale,
    startTransform,
    handleTransformMove,
    stopTransform,
    getMultiSelectBounds,
    mapLinePoint,
    unmapLinePoint,
  });
})();
