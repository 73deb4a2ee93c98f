// The one writer of the selection: the record (state.selectedIds, in selection order, and the
// primary item state.selectedNoteId), the marks on the selected elements and the gizmo over them.
(function () {
  'use strict';

  const MARKS = ['selected', 'selected-line'];

  const markOf = (element) => (element.classList.contains('drawn-line') ? 'selected-line' : 'selected');

  // An item on no layer can always be selected; otherwise the box and lasso rule applies.
  function layerAllows(element) {
    return !element.dataset.layer || window.isItemOnSelectableLayer(element);
  }

  function unmark(ids) {
    for (const id of ids) document.getElementById(id)?.classList.remove(...MARKS);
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
    unmark(state.selectedIds);
    state.selectedIds = [id];
    state.selectedNoteId = id;
    element.classList.add(markOf(element));
    showSelection();
    return true;
  }

  // Adds an item to the selection and makes it the primary one; the same layer rule as select.
  function add(id) {
    const element = id ? document.getElementById(id) : null;
    if (!element || !layerAllows(element)) return false;
    if (!state.selectedIds.includes(id)) state.selectedIds.push(id);
    state.selectedNoteId = id;
    element.classList.add(markOf(element));
    showSelection();
    return true;
  }

  // Drops an item from the selection (an item about to leave the board).
  function remove(id) {
    if (!state.selectedIds.includes(id) && state.selectedNoteId !== id) return;
    unmark([id]);
    state.selectedIds = state.selectedIds.filter((selected) => selected !== id);
    if (state.selectedNoteId === id) state.selectedNoteId = null;
    showSelection();
  }

  function clear() {
    unmark(state.selectedIds);
    state.selectedIds = [];
    state.selectedNoteId = null;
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
    // Items that stay selected keep their marks untouched: re-marking restyles them for nothing.
    unmark(state.selectedIds.filter((id) => !wanted.has(id)));
    for (const element of wanted.values()) element.classList.add(markOf(element));
    state.selectedIds = [...wanted.keys()];
    const last = state.selectedIds[state.selectedIds.length - 1] ?? null;
    state.selectedNoteId = primary === undefined ? last : (wanted.has(primary) ? primary : null);
    showSelection();
  }

  window.BoardSelection = { select, add, remove, clear, setMany };
})();
