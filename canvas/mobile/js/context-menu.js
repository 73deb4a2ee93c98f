// The touch context sheet: what a long press on a note, a drawing or the empty board offers, as a
// grid of actions in a bottom sheet. The actions are the desktop's own operations.
(function () {
  'use strict';

  const SHEET_ID = 'm-context-menu';
  const EDITOR_SELECTOR = '.text-editor, .code-editor, .chk-text, .markdown-editor';
  const LINE_SELECTOR = '.drawn-line, .connection-line, path.line';
  const HEADER_ICON_PX = 24;
  const ACTION_ICON_PX = 22;

  // An action without `op` or `run` has no desktop operation yet: the tap only closes the sheet.
  const ACTIONS = {
    note: [
      { label: 'Edit', icon: 'toolNote', run: (target) => editNote(target.el) },
      { label: 'Duplicate', icon: 'duplicate' },
      { label: 'Color', icon: 'palette' },
      { label: 'Bring Fwd', icon: 'chevronDown' },
      { label: 'Send Bwd', icon: 'chevronRight' },
      { label: 'Lock', icon: 'lock' },
      { label: 'Change Type', icon: 'newPage' },
      { label: 'Settings', icon: 'settings', run: (target) => openNoteSettings(target.el) },
      { label: 'Delete', icon: 'trash', run: deleteOpenedItem },
    ],
    bulk: [
      { label: 'Group', icon: 'layers' },
      { label: 'Copy', icon: 'copy', op: 'copySelectedItems' },
      { label: 'Cut', icon: 'cut', op: 'cutSelectedItems' },
      { label: 'Duplicate', icon: 'duplicate' },
      { label: 'Align', icon: 'align' },
      { label: 'Bring Fwd', icon: 'chevronDown' },
      { label: 'Send Bwd', icon: 'chevronRight' },
      { label: 'Delete', icon: 'trash', op: 'deleteTarget' },
    ],
    line: [
      { label: 'Edit Style', icon: 'toolPen' },
      { label: 'Vertex Mode', icon: 'toolSelect' },
      { label: 'Delete', icon: 'trash', run: deleteOpenedItem },
    ],
    canvas: [
      { label: 'Add Note', icon: 'toolNote', run: (target) => addNoteAt(target.point) },
      { label: 'Paste Here', icon: 'paste', op: 'pasteFromClipboard' },
      { label: 'Background', icon: 'background', op: 'openPageLayout' },
      { label: 'Center', icon: 'centerView', op: 'centerCanvasView' },
      { label: 'Select All', icon: 'copy', run: () => window.MobileDom.runOperation('selectAllItems') },
    ],
  };

  const isFunction = (value) => typeof value === 'function';

  // ---- what was pressed ----

  function classify(element, point) {
    const note = element?.closest?.('.note');
    if (note) return { kind: 'note', el: note, point };
    const line = element?.closest?.(LINE_SELECTOR);
    if (line) return { kind: 'line', el: line, point };
    return { kind: 'canvas', el: null, point };
  }

  function noteTitle(note) {
    const title = note.querySelector('.note-title');
    if (!title) return 'Note';
    return title.textContent.trim() || 'Untitled';
  }

  // The note becomes the selection alone; where that leaves several items selected (its layer
  // refused it), the sheet acts on the selection.
  function settleNoteTarget(target) {
    if (target.el.id && isFunction(window.selectNote)) window.selectNote(target.el.id, false);
    const selected = Array.isArray(window.state?.selectedIds) ? window.state.selectedIds.length : 0;
    if (selected > 1) return { ...target, kind: 'bulk', count: selected };
    return target;
  }

  function headerFor(target) {
    switch (target.kind) {
      case 'note': return { icon: 'toolNote', title: noteTitle(target.el), sub: target.el.dataset.type || 'Note' };
      case 'bulk': return { icon: 'layers', title: `${target.count} items selected`, sub: 'Bulk actions' };
      case 'line': return { icon: 'toolLine', title: 'Connection', sub: 'Line / drawing' };
      default: return { icon: 'toolNote', title: 'Canvas', sub: 'Empty area' };
    }
  }

  // ---- actions ----

  function editNote(note) {
    if (!note?.isConnected) return;
    note.classList.add('m-is-editing');
    note.querySelector(EDITOR_SELECTOR)?.focus();
  }

  function openNoteSettings(note) {
    const modal = window.NoteTypeModal;
    if (!note?.isConnected || !isFunction(modal?.isAdvancedType) || !isFunction(modal.open)) return;
    if (modal.isAdvancedType(note.dataset.type)) modal.open(note);
  }

  // Deletes exactly the item the sheet was opened for, whatever else is selected: with the
  // selection dropped, the desktop's deletion falls back to its context target.
  function deleteOpenedItem(target) {
    const element = target.el;
    if (!element?.isConnected || !element.id || !isFunction(window.deleteTarget)) return;
    window.BoardSelection.clear();
    const subtype = target.kind === 'note' && isFunction(window.noteKind) ? window.noteKind(element) : undefined;
    window.state.ctxTarget = target.kind === 'note' ? { type: 'note', subtype, el: element } : { type: 'line', el: element };
    window.deleteTarget();
  }

  function addNoteAt(point) {
    if (!isFunction(window.MobileNotePicker?.open)) return;
    const atPoint = point && isFunction(window.clientToBoard) ? window.clientToBoard(point.x, point.y) : undefined;
    window.MobileNotePicker.open(atPoint ? { atPoint } : {});
  }

  function runAction(action, target) {
    try {
      if (action.op) {
        if (isFunction(window[action.op])) window[action.op]();
      } else if (action.run) {
        action.run(target);
      }
    } catch (error) {
      console.warn(`[MobileContextMenu] ${action.label} failed:`, error);
    }
  }

  // ---- the sheet ----

  function div(className, text) {
    const element = document.createElement('div');
    element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  }

  function buildHeader(target) {
    const { icon, title, sub } = headerFor(target);
    const header = div('m-context-header');
    const preview = div('m-context-preview');
    preview.appendChild(window.MobileIcons.element(icon, { size: HEADER_ICON_PX }));
    const titles = div('m-context-titles');
    titles.append(div('m-context-title-main', title), div('m-context-title-sub', sub));
    header.append(preview, titles);
    return header;
  }

  function buildActions(target) {
    const group = div('m-context-group');
    ACTIONS[target.kind].forEach((action, index) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'm-context-action';
      if (index === 0) button.classList.add('is-accent');
      if (action.icon === 'trash') button.classList.add('is-destructive');
      button.append(window.MobileIcons.element(action.icon, { size: ACTION_ICON_PX }), div('m-context-action-label', action.label));
      button.addEventListener('click', () => {
        runAction(action, target);
        close();
      });
      group.appendChild(button);
    });
    return group;
  }

  function openForTarget(element, point) {
    if (window.MobileSheets.isOpen(SHEET_ID)) return window.MobileSheets.get(SHEET_ID);
    let target = classify(element, point || null);
    if (target.kind === 'note') target = settleNoteTarget(target);
    const content = div('m-context-content');
    content.append(buildHeader(target), buildActions(target));
    const sheet = window.MobileSheets.open(SHEET_ID, {
      type: window.MobileSheets.TYPES.BOTTOM, title: null, showHeader: false, noPadding: true, content,
    });
    sheet?.panel?.classList.add('m-context-sheet');
    return sheet;
  }

  function close() {
    return window.MobileSheets.close(SHEET_ID);
  }

  window.MobileContextMenu = { openForTarget, close };
})();
