// Double-tap editing of notes on the touch layout: a second tap on the same note puts it in edit
// mode with the caret at the end of its first editor; edit mode ends when the focus leaves it.
(function () {
  'use strict';

  const DOUBLE_TAP_MS = 300;
  const DOUBLE_TAP_SLOP_PX = 16;
  const LEAVE_EDIT_MS = 120;
  const EDITING_CLASS = 'm-is-editing';
  const EDITOR_SELECTOR = '.text-editor, .code-editor, .chk-text, .note-title[contenteditable="true"], '
    + '.markdown-editor, .plain-text-editor';

  let lastTap = null;

  const asElement = (target) => (target instanceof Element ? target : target?.parentElement || null);

  function placeCaretAtEnd(editor) {
    if (editor instanceof HTMLInputElement || editor instanceof HTMLTextAreaElement) {
      const end = editor.value.length;
      editor.setSelectionRange(end, end);
    } else if (typeof window.setCaretIndex === 'function') {
      window.setCaretIndex(editor, editor.textContent.length);
    }
  }

  function enterEditing(note) {
    note.classList.add(EDITING_CLASS);
    const editor = note.querySelector(EDITOR_SELECTOR);
    if (!editor) return;
    // The board must not jump to the editor: it is on screen under the finger already.
    editor.focus({ preventScroll: true });
    placeCaretAtEnd(editor);
  }

  function onTouchEnd(e) {
    const touch = e.changedTouches[0];
    const note = asElement(e.target)?.closest('.note');
    if (!touch || !note) {
      lastTap = null;
      return;
    }
    const time = performance.now();
    const x = touch.clientX;
    const y = touch.clientY;
    const isSecond = lastTap && lastTap.id === note.id && time - lastTap.time < DOUBLE_TAP_MS
      && Math.abs(x - lastTap.x) < DOUBLE_TAP_SLOP_PX && Math.abs(y - lastTap.y) < DOUBLE_TAP_SLOP_PX;
    if (!isSecond) {
      lastTap = { id: note.id, time, x, y };
      return;
    }
    lastTap = null;
    // No mouse events or click from this tap: they would land on the editor just focused.
    if (e.cancelable) e.preventDefault();
    enterEditing(note);
  }

  function onFocusOut(e) {
    const note = asElement(e.target)?.closest(`.note.${EDITING_CLASS}`);
    if (!note) return;
    setTimeout(() => {
      if (!note.contains(document.activeElement)) note.classList.remove(EDITING_CLASS);
    }, LEAVE_EDIT_MS);
  }

  function install() {
    document.addEventListener('touchend', onTouchEnd, { passive: false });
    document.addEventListener('focusout', onFocusOut, true);
  }

  window.MobileTransforms = { enterEditing };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install);
  else install();
})();
