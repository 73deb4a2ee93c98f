// A right click opens what fits the point: the rich-text toolbar on selected note text, the
// selection menu, the line or note menu, the note composer on empty board, Cut/Copy/Paste on a
// text field. The menu opens once the right button is released, on every platform: Chromium on
// Linux asks for it on the press, and a long press that opens a settings dialog must win.
(function () {
  'use strict';

  // A right click on these opens nothing (text fields in them get Cut/Copy/Paste).
  const CHROME_SELECTOR = ['#floating-dock', '#app-header', '#options-bar', '#layer-panel', '.modal-overlay',
    '#context-menu', '#host-titlebar', '.text-format-toolbar', '#text-format-toolbar', '#bottom-toolbar',
    '.toast-container', '.dropdown-menu', '.cd-panel'].join(', ');
  const HIT_TEST_HIDDEN = ['interactionLayer', 'selectionBox', 'gizmo'];
  const TEXT_INPUT_TYPES = ['text', 'search', 'url', 'tel', 'email', 'password', 'number'];

  let rightButtonDown = false;
  let pendingRequest = null;

  const asElement = (target) => (target instanceof Element ? target : target?.parentElement || null);


  // A text field of the page's chrome; text inside notes keeps the note's own menus.
  function chromeTextField(element) {
    if (!element || element.closest('.note')) return null;
    if (element.tagName === 'TEXTAREA') return element;
    if (element.tagName === 'INPUT') return TEXT_INPUT_TYPES.includes(element.type) ? element : null;
    if (!element.isContentEditable) return null;
    let host = element;
    while (host.parentElement?.isContentEditable) host = host.parentElement;
    return host;
  }

  // The element under the point, looking through the layers that lie over the board.
  function hitTest(x, y) {
    const hidden = [];
    for (const name of HIT_TEST_HIDDEN) {
      const layer = window.boardElement(name);
      if (layer && getComputedStyle(layer).display !== 'none') {
        hidden.push([layer, layer.style.display]);
        layer.style.display = 'none';
      }
    }
    try {
      return document.elementFromPoint(x, y);
    } finally {
      for (const [layer, display] of hidden) layer.style.display = display;
    }
  }

  function openFormatToolbar(x, y) {
    const context = window.buildTextFormatContext();
    const note = context?.note;
    if (!note) return false;
    state.ctxTarget = { type: 'note', subtype: window.noteKind(note), el: note };
    if (!state.selectedIds.includes(note.id)) window.BoardSelection.select(note.id);
    window.closeContextMenu();
    window.showTextFormatToolbar(x, y, context);
    return true;
  }

  function openComposer(x, y) {
    state.tempCreatePos = window.clientToBoard(x, y);
    window.closeContextMenu();
    window.resetNoteCreationForm();
    if (window.showStandardModalById('modal-create')) document.getElementById('new-note-name')?.focus();
  }

  function open({ x, y, target }) {
    // The long press of a rich note opened its settings dialog during this click.
    if (window.NoteTypeModal.longPressFired()) return;
    const element = asElement(target);
    const field = chromeTextField(element);
    if (field) {
      window.showFieldEditMenu(x, y, field);
      return;
    }
    if (element?.closest(CHROME_SELECTOR)) return;
    if (openFormatToolbar(x, y)) return;
    window.hideTextFormatToolbar();
    if (state.selectedIds.length > 1) {
      window.showSelectionMenu(x, y);
      return;
    }
    const hit = hitTest(x, y);
    const line = hit?.closest('.drawn-line');
    const note = line ? null : hit?.closest('.note');
    if (line || note) {
      const subtype = line ? 'line' : window.noteKind(note);
      state.ctxTarget = line ? { type: 'line', el: line } : { type: 'note', subtype, el: note };
      window.showCtxMenu(x, y, subtype);
      return;
    }
    if (!hit || hit.closest(CHROME_SELECTOR)) return;
    openComposer(x, y);
  }

  function handleContextMenu(event) {
    event.preventDefault();
    if (state.isPanning || state.isDrawing) return;
    const request = { x: event.clientX, y: event.clientY, target: event.target };
    if (rightButtonDown) pendingRequest = request;
    else open(request);
  }

  // Capture phase: the button's state must be known whatever handles the press itself.
  window.addEventListener('mousedown', (event) => {
    if (event.button !== 2) return;
    rightButtonDown = true;
    pendingRequest = null;
  }, true);
  window.addEventListener('mouseup', (event) => {
    if (event.button !== 2) return;
    rightButtonDown = false;
    const request = pendingRequest;
    pendingRequest = null;
    if (request) open(request);
  }, true);
  // A release the page never sees (outside the window) must not leave a menu waiting.
  window.addEventListener('blur', () => {
    rightButtonDown = false;
    pendingRequest = null;
  });

  window.handleContextMenu = handleContextMenu;
})();
