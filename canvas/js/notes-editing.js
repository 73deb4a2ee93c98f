// Editing inside the basic note kinds: rich text and code with one undo step per typing pause,
// code highlighting, the checklist operations and renaming a title in place.
(function () {
  'use strict';

  const HISTORY_PAUSE_MS = 1000;
  const HIGHLIGHT_PAUSE_MS = 600;
  const TAB_TEXT = '    ';
  const STRING_MARK = '\uE000';
  const COMMENT_MARK = '\uE001';
  const MARK_END = '\uE002';

  function noteOf(element) {
    return element?.closest('.note') || null;
  }

  function refreshGizmoIfPrimary(note) {
    if (note && state.selectedNoteId === note.id) window.updateGizmo();
  }

  function recordPropertyEdit(id, property, before, after) {
    window.recordEdit(new window.ModifyPropertyCommand({ id, property, before, after }));
  }

  // --- rich text ----------------------------------------------------------------------------

  function commitRichText(editor) {
    const note = noteOf(editor);
    if (!note) return;
    const isSticky = editor.classList.contains('sticky-content');
    const context = isSticky ? 'sticky' : (note.dataset.type || 'default');
    const before = NoteSecurity.sanitizeRichHtml(editor.dataset.historyStart || '', isSticky ? 'sticky' : 'default');
    const current = NoteSecurity.sanitizeRichHtml(editor.innerHTML, context);
    if (current !== editor.innerHTML) editor.innerHTML = current;
    if (before !== current) {
      recordPropertyEdit(note.id, 'content', before, current);
      editor.dataset.historyStart = current;
    }
  }

  function handleNoteInput(editor) {
    refreshGizmoIfPrimary(noteOf(editor));
    if (editor.dataset.historyStart === undefined) editor.dataset.historyStart = '';
    window.restartElementTimer(editor, 'history', HISTORY_PAUSE_MS, () => commitRichText(editor));
  }

  function handleNoteBlur(editor) {
    window.cancelElementTimer(editor, 'history');
    commitRichText(editor);
  }

  // --- code ---------------------------------------------------------------------------------

  function codeEditorText(editor) {
    // innerText turns line-break elements the browser may insert into "\n", but it lays out the
    // whole board; the editor keeps white space as typed, so without such elements textContent
    // reads the same text at no cost (a board opening with many code notes reads each one).
    const hasBreaks = editor.querySelector('br, div, p, li') !== null;
    const text = hasBreaks && editor.isConnected && editor.offsetParent !== null ? editor.innerText : editor.textContent;
    return (text || '').replace(/\u00a0/g, ' ');
  }

  function handleCodeInput(editor) {
    const note = noteOf(editor);
    const text = codeEditorText(editor);
    editor.dataset.content = text;
    const gutter = note?.querySelector('.line-numbers');
    if (gutter) {
      const lines = text.replace(/\n$/, '').split('\n').length;
      gutter.textContent = Array.from({ length: lines }, (_, i) => i + 1).join('\n');
    }
    window.restartElementTimer(editor, 'highlight', HIGHLIGHT_PAUSE_MS, () => {
      highlightSyntax(editor, noteOf(editor)?.dataset.lang || 'javascript');
    });
    window.restartElementTimer(editor, 'history', HISTORY_PAUSE_MS, () => {
      const current = codeEditorText(editor);
      const before = editor.dataset.historyStart;
      if (note && before !== undefined && before !== current) {
        recordPropertyEdit(note.id, 'content', before, current);
        editor.dataset.historyStart = current;
      }
    });
  }

  function handleCodeKey(event) {
    const editor = event.currentTarget || event.target;
    if (event.key === 'Tab') {
      event.preventDefault();
      insertTextAtCaret(TAB_TEXT);
      handleCodeInput(editor);
    } else if (event.key === 'Enter' && !event.isComposing) {
      event.preventDefault();
      insertTextAtCaret('\n');
      handleCodeInput(editor);
    }
  }

  function insertTextAtCaret(text) {
    const selection = window.getSelection();
    if (!selection || !selection.rangeCount) return;
    const range = selection.getRangeAt(0);
    range.deleteContents();
    const node = document.createTextNode(text);
    range.insertNode(node);
    range.setStartAfter(node);
    range.collapse(true);
    selection.removeAllRanges();
    selection.addRange(range);
  }

  function escapeCode(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  function highlightSyntax(editor, lang) {
    if (!editor) return;
    const focused = document.activeElement === editor;
    const caret = focused ? getCaretIndex(editor) : 0;
    const rules = window.langPatterns[lang] || window.langPatterns.default;
    const strings = [];
    const comments = [];
    let html = escapeCode(codeEditorText(editor));
    html = html.replace(/(['"`])(?:(?!\1)[^\n])*?\1/g, (match) => `${STRING_MARK}${strings.push(match) - 1}${MARK_END}`);
    if (rules.cmt) {
      html = html.replace(new RegExp(rules.cmt.source, rules.cmt.flags), (match) => `${COMMENT_MARK}${comments.push(match) - 1}${MARK_END}`);
    }
    if (rules.kw) html = html.replace(new RegExp(rules.kw.source, rules.kw.flags), '<span class="kw">$&</span>');
    const restore = (text) => text
      .replace(new RegExp(`${COMMENT_MARK}(\\d+)${MARK_END}`, 'g'), (_, n) => `<span class="cmt">${restore(comments[n])}</span>`)
      .replace(new RegExp(`${STRING_MARK}(\\d+)${MARK_END}`, 'g'), (_, n) => `<span class="str">${strings[n]}</span>`);
    editor.innerHTML = restore(html);
    if (focused) {
      try {
        setCaretIndex(editor, caret);
      } catch (error) {
        // The caret is a convenience; highlighting must never fail because of it.
      }
    }
  }

  // --- checklists ---------------------------------------------------------------------------

  function checklistParts(element) {
    const note = noteOf(element);
    const container = note?.querySelector('.checklist-container') || null;
    return { note, container };
  }

  function afterChecklistChange(note, container, before) {
    const after = container.innerHTML;
    if (before !== after) recordPropertyEdit(note.id, 'checklist-content', before, after);
    refreshGizmoIfPrimary(note);
    updateChecklistProgress(note);
  }

  function newChecklistRow(text) {
    const holder = document.createElement('div');
    holder.innerHTML = NoteSecurity.normalizeChecklistHtml(NoteSecurity.escapeHtml(text));
    return holder.firstElementChild;
  }

  function addChkItem(button) {
    const note = noteOf(button);
    const previous = button?.previousElementSibling;
    const container = previous?.classList.contains('checklist-container') ? previous : note?.querySelector('.checklist-container');
    if (!container) {
      console.warn('Checklist container not found');
      return;
    }
    const before = container.innerHTML;
    const row = newChecklistRow('New item');
    container.appendChild(row);
    NoteSecurity.bindChecklistInteractions(note);
    const after = container.innerHTML;
    recordPropertyEdit(note.id, 'checklist-content', before, after);
    const text = row.querySelector('.chk-text');
    text.focus();
    const range = document.createRange();
    range.selectNodeContents(text);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    note.style.height = 'auto';
    refreshGizmoIfPrimary(note);
    updateChecklistProgress(note);
  }

  function deleteChkItem(button) {
    const { note, container } = checklistParts(button);
    const row = button?.closest('.chk-item');
    if (!container || !row) return;
    const before = container.innerHTML;
    if (container.querySelectorAll('.chk-item').length > 1) {
      row.remove();
    } else {
      const text = row.querySelector('.chk-text');
      const box = row.querySelector('.chk-checkbox');
      if (text) text.innerHTML = '';
      if (box) {
        box.checked = false;
        box.removeAttribute('checked');
      }
      row.classList.remove('completed');
    }
    afterChecklistChange(note, container, before);
  }

  function placeCaretAtEnd(element) {
    element.focus();
    const range = document.createRange();
    range.selectNodeContents(element);
    range.collapse(false);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  function handleChkKeydown(event, span) {
    const { note, container } = checklistParts(span);
    if (!container) return;
    const row = span.closest('.chk-item');
    const rows = Array.from(container.querySelectorAll('.chk-item'));
    const index = rows.indexOf(row);
    if (event.key === 'Enter') {
      event.preventDefault();
      note.querySelector('.chk-add-btn')?.click();
      return;
    }
    if (event.key === 'Backspace' && !(span.textContent || '').length && rows.length > 1) {
      event.preventDefault();
      const before = container.innerHTML;
      const previousText = rows[index - 1]?.querySelector('.chk-text');
      if (previousText) placeCaretAtEnd(previousText);
      row.remove();
      afterChecklistChange(note, container, before);
      return;
    }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      const target = rows[event.key === 'ArrowDown' ? index + 1 : index - 1]?.querySelector('.chk-text');
      if (target) {
        event.preventDefault();
        target.focus();
      }
      return;
    }
    if (container.dataset.historyStart === undefined) container.dataset.historyStart = container.innerHTML;
    window.restartElementTimer(container, 'history', HISTORY_PAUSE_MS, () => {
      const before = container.dataset.historyStart;
      const after = container.innerHTML;
      if (before !== undefined && before !== after) recordPropertyEdit(note.id, 'checklist-content', before, after);
      container.dataset.historyStart = after;
    });
  }

  function handleChkChange(checkbox) {
    const { note, container } = checklistParts(checkbox);
    if (!container) return;
    const row = checkbox.closest('.chk-item');
    // The box's live state has changed, its attribute and the row's class not yet.
    const before = container.innerHTML;
    row?.classList.toggle('completed', checkbox.checked);
    if (checkbox.checked) checkbox.setAttribute('checked', '');
    else checkbox.removeAttribute('checked');
    afterChecklistChange(note, container, before);
  }

  function updateChecklistProgress(noteElement) {
    const fill = noteElement?.querySelector('.chk-progress-fill');
    if (!fill) return;
    const rows = noteElement.querySelectorAll('.checklist-container .chk-item');
    const done = noteElement.querySelectorAll('.checklist-container .chk-item.completed').length;
    fill.style.width = `${rows.length ? Math.round((done / rows.length) * 100) : 0}%`;
  }

  // --- renaming ----------------------------------------------------------------------------

  function enableInlineRename(id) {
    const note = document.getElementById(id);
    const title = note?.querySelector('.note-title');
    if (!title || title.isContentEditable) return;
    const start = NoteSecurity.sanitizeTitleHtml(title.innerHTML, { allowBlank: true });
    title.innerHTML = start;
    title.dataset.historyStart = start;
    title.setAttribute('contenteditable', 'true');
    title.classList.add('editing');
    title.focus();
    const range = document.createRange();
    range.selectNodeContents(title);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);

    const onKey = (event) => {
      event.stopPropagation();
      if (event.key === 'Enter') {
        event.preventDefault();
        title.blur();
      }
    };
    const onBlur = (event) => {
      if (event.relatedTarget && event.relatedTarget.closest?.('#text-format-toolbar')) return;
      title.removeEventListener('keydown', onKey);
      title.removeEventListener('blur', onBlur);
      title.removeAttribute('contenteditable');
      title.classList.remove('editing');
      const html = NoteSecurity.sanitizeTitleHtml(title.innerHTML, { allowBlank: true });
      const plain = NoteSecurity.sanitizeTitleText(html, { allowBlank: true });
      if (html) title.innerHTML = html;
      else title.textContent = plain;
      const record = state.notes[id];
      if (record) {
        record.title = plain;
        record.titleHtml = html;
      }
      const before = title.dataset.historyStart;
      delete title.dataset.historyStart;
      if (before !== html) recordPropertyEdit(id, 'title-html', before, html);
    };
    title.addEventListener('keydown', onKey);
    title.addEventListener('blur', onBlur);
  }

  Object.assign(window, {
    handleNoteInput,
    handleNoteBlur,
    codeEditorText,
    handleCodeInput,
    handleCodeKey,
    highlightSyntax,
    addChkItem,
    deleteChkItem,
    handleChkKeydown,
    handleChkChange,
    updateChecklistProgress,
    enableInlineRename,
  });
})();
