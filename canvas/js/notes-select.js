// Selecting notes and drawings, the pointer rules of a note's header and body, and dragging
// the selection with one undo step per drag.
(function () {
  'use strict';

  const DRAG_THRESHOLD_PX = 3;
  const STICKY_DRAG_STRIP_PX = 40;
  const IGNORING_TOOLS = ['pen', 'line', 'eraser', 'square', 'circle', 'triangle'];
  const PRESS_SELECTED_KINDS = ['image', 'plaintext', 'voice', 'video', 'gif', 'pdf'];

  // The page's published selection calls; the record itself is kept by BoardSelection.
  function selectNote(id, multi = false) {
    if (multi) window.BoardSelection.add(id);
    else window.BoardSelection.select(id);
  }

  function deselectNote() {
    window.BoardSelection.clear();
  }

  // --- dragging ----------------------------------------------------------------------------

  function buildDragItems() {
    const items = [];
    for (const id of state.selectedIds) {
      const element = document.getElementById(id);
      if (!element) continue;
      if (element.classList.contains('drawn-line')) {
        const translate = state.lines[id]?.translate || { x: 0, y: 0 };
        items.push({ element, id, isNote: false, startTranslate: { x: translate.x || 0, y: translate.y || 0 } });
      } else {
        items.push({
          element, id, isNote: true, startLeft: parseFloat(element.style.left) || 0, startTop: parseFloat(element.style.top) || 0,
        });
      }
    }
    return items;
  }

  const noteIdsOf = (items) => items.filter((item) => item.isNote).map((item) => item.id);

  // While the drag lasts the items, their frame and their connections are only shown moved.
  function showDelta(items, dx, dy) {
    for (const item of items) window.MovingItems.show(item.element, dx, dy);
    window.moveGizmoBy(dx, dy);
    window.Connections.updateFor(noteIdsOf(items), () => ({ x: dx, y: dy }));
  }

  // The drag's end writes each item's place once.
  function commitDelta(items, dx, dy) {
    for (const item of items) {
      if (item.isNote) {
        const left = item.startLeft + dx;
        const top = item.startTop + dy;
        item.element.style.left = `${left}px`;
        item.element.style.top = `${top}px`;
        const record = state.notes[item.id];
        if (record) {
          record.translateX = left;
          record.translateY = top;
        }
      } else {
        const line = state.lines[item.id] || (state.lines[item.id] = { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 } });
        line.translate = { x: item.startTranslate.x + dx, y: item.startTranslate.y + dy };
        window.applyLineTransform(item.id);
      }
    }
    window.MovingItems.end(items.map((item) => item.element));
    window.updateGizmo();
    window.Connections.updateFor(noteIdsOf(items));
  }

  function hasMoved(before, after) {
    return after.some((item, index) => {
      const start = before[index];
      if (!start) return false;
      if (item.isNote) return item.x !== start.x || item.y !== start.y;
      return item.translate.x !== start.translate.x || item.translate.y !== start.translate.y;
    });
  }

  function startDragItem(event, id) {
    if (event.button !== undefined && event.button !== 0 && !event.touches) return;
    if (!state.selectedIds.includes(id)) window.BoardSelection.select(id);
    // An item that could not be selected (hidden or inactive layer) must not move the old selection.
    if (!state.selectedIds.includes(id)) return;

    const items = buildDragItems();
    if (!items.length) return;
    const before = items.map((item) => window.captureTransformItem(item.element));
    const press = getPointerPos(event);
    let dragging = false;
    let frame = null;
    let pendingPointer = null;
    let delta = { x: 0, y: 0 };

    const applyPointer = (pointer) => {
      const scale = state.scale || 1;
      delta = { x: (pointer.x - press.x) / scale, y: (pointer.y - press.y) / scale };
      showDelta(items, delta.x, delta.y);
    };

    const onMove = (moveEvent) => {
      const pointer = getPointerPos(moveEvent);
      if (!dragging) {
        if (Math.hypot(pointer.x - press.x, pointer.y - press.y) <= DRAG_THRESHOLD_PX) return;
        dragging = true;
        state.isDragging = true;
        // The drag follows the window's moves alone: the board need not find what is under the
        // pointer at each move (on a large board most of a move's time).
        window.boardElement('viewport')?.classList.add('is-dragging-items');
        window.PathHoverPreview.clear();
        for (const item of items) {
          item.element.classList.add('dragging');
          if (!item.isNote) item.element.classList.add('transforming');
        }
        window.updateGizmo();
      }
      if (moveEvent.cancelable && moveEvent.touches) moveEvent.preventDefault();
      pendingPointer = pointer;
      if (frame !== null) cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        frame = null;
        pendingPointer = null;
        applyPointer(pointer);
      });
    };

    const onEnd = () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('touchmove', onMove);
      window.removeEventListener('mouseup', onEnd);
      window.removeEventListener('touchend', onEnd);
      window.removeEventListener('blur', onEnd);
      if (!dragging) return;
      // The last move may still wait for its frame: apply it so the element, the undo step and
      // collaborators all see the same final position.
      if (frame !== null) {
        cancelAnimationFrame(frame);
        frame = null;
      }
      if (pendingPointer) applyPointer(pendingPointer);
      state.isDragging = false;
      window.boardElement('viewport')?.classList.remove('is-dragging-items');
      for (const item of items) item.element.classList.remove('dragging', 'transforming');
      commitDelta(items, delta.x, delta.y);
      const after = items.map((item) => window.captureTransformItem(item.element));
      if (!hasMoved(before, after)) return;
      // A drag only moves: collaborators hear of the notes' new positions.
      window.recordEdit(new window.TransformCommand({ before: { items: before }, after: { items: after } }), { fields: ['x', 'y'] });
    };

    window.addEventListener('mousemove', onMove);
    window.addEventListener('touchmove', onMove, { passive: false });
    window.addEventListener('mouseup', onEnd);
    window.addEventListener('touchend', onEnd);
    window.addEventListener('blur', onEnd);
  }

  // --- pointer rules of a note -------------------------------------------------------------

  function ignoresPress(event) {
    if (event.button !== 0) return true;
    if (state.isPanning) return true;
    return IGNORING_TOOLS.includes(state.tool);
  }

  function isControl(target) {
    return Boolean(target.closest('input, button, textarea, select, .chk-item'));
  }

  function onHeaderPress(event, note) {
    if (ignoresPress(event)) return;
    const title = note.querySelector('.note-title');
    if (title && title.isContentEditable) return;
    event.stopPropagation();
    // Shift or ctrl adds the note to the selection, as a press on its body does; no drag then.
    if (event.shiftKey || event.ctrlKey) selectNote(note.id, true);
    else startDragItem(event, note.id);
  }

  function onNotePress(event, note) {
    if (ignoresPress(event)) return;
    const target = event.target;
    if (target.closest('.note-header') || isControl(target)) return;
    const type = note.dataset.type;
    const additive = event.shiftKey || event.ctrlKey;
    const selected = state.selectedIds.includes(note.id);
    if (type === 'sticky') {
      const top = note.getBoundingClientRect().top;
      const inStrip = (event.clientY - top) / (state.scale || 1) <= STICKY_DRAG_STRIP_PX;
      if (!selected) selectNote(note.id, additive);
      if (inStrip && !additive) {
        event.preventDefault();
        event.stopPropagation();
        startDragItem(event, note.id);
      }
      return;
    }
    if (target.isContentEditable) {
      if (type === 'plaintext' && !selected) selectNote(note.id, additive);
      return;
    }
    if (!PRESS_SELECTED_KINDS.includes(type)) return;
    if (!selected) selectNote(note.id, additive);
    if (type !== 'plaintext') {
      event.preventDefault();
      event.stopPropagation();
      startDragItem(event, note.id);
    }
  }

  function wire(note) {
    const header = note.querySelector('.note-header');
    if (header) {
      header.addEventListener('mousedown', (event) => onHeaderPress(event, note));
      header.addEventListener('dblclick', () => window.enableInlineRename(note.id));
    }
    note.addEventListener('mousedown', (event) => onNotePress(event, note));
  }

  window.NoteInteraction = { wire };
  Object.assign(window, { selectNote, deselectNote, startDragItem });
})();
