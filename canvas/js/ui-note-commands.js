// Commands that act on the selection or on the context menu's target: deletion.
(function () {
  'use strict';

  // The delete step of one item, with the snapshot that undo rebuilds it from.
  function deleteCommandFor(element) {
    if (element.classList.contains('drawn-line')) {
      const snapshot = window.captureDrawingData(element);
      return snapshot ? new window.DeleteDrawingCommand(snapshot) : null;
    }
    if (element.classList.contains('note')) {
      const snapshot = window.captureNoteData(element);
      return snapshot ? new window.DeleteNoteCommand(snapshot) : null;
    }
    return null;
  }

  // Records the step (collaborators hear of it), then removes the item through the step itself
  // so that deleting and redoing take the same path (element, record, connections).
  function deleteItem(id) {
    const element = document.getElementById(id);
    const command = element && deleteCommandFor(element);
    if (!command) return;
    window.recordEdit(command);
    command.execute();
  }

  function deleteItems(wanted) {
    const ids = wanted.filter((id) => document.getElementById(id));
    if (ids.length > 1) {
      window.historyRunBatch({ label: `Delete ${ids.length} items`, icon: 'delete' }, () => ids.forEach(deleteItem));
    } else {
      ids.forEach(deleteItem);
    }
  }

  function deleteTarget() {
    const selected = Array.isArray(state.selectedIds) ? state.selectedIds.slice() : [];
    if (selected.length) {
      deleteItems(selected);
    } else {
      const target = state.ctxTarget?.el;
      if (!target || !target.id) return;
      deleteItems([target.id]);
      state.ctxTarget = null;
    }
    window.BoardSelection.clear();
    window.closeContextMenu();
  }

  window.deleteTarget = deleteTarget;
})();
