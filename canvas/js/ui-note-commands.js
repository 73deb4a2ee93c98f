// Commands of the note and line menus, acting on the menu's target: note, accent and text colours,
// sticky shape, border, the plain-text note's colour, size and font, a code note's language, clean
// mode, saving code as a file, a drawing's colour, width and dash; and deletion of the selection or
// the target. Every change goes through recordEdit, so it can be undone and marks the board unsaved.
(function () {
  'use strict';

  const NO_NOTE_COLOR_KINDS = ['plaintext', 'image', 'pdf'];
  const TEXT_COLOR_KINDS = ['regular', 'checklist', 'sticky'];
  const ACCENT_KINDS = ['checklist'];
  const BORDER_KINDS = ['regular', 'default', 'checklist', 'sticky', 'code'];
  const BODY_DARKEN = -0.03;
  const DEFAULT_BORDER_COLOR = '#2850b1';
  const PLAINTEXT_SIZE = { min: 8, max: 120, fallback: 16 };
  const DASH_PATTERN = '8, 8';
  // Collaborators get at most one note-colour update per note in this time (three a second).
  const COLOR_SEND_INTERVAL_MS = 334;
  const CODE_EXTENSIONS = {
    javascript: 'js', python: 'py', html: 'html', css: 'css', sql: 'sql', c: 'c', cpp: 'cpp', java: 'java', bash: 'sh',
  };

  const isRegisteredKind = (kind) => window.NoteTypeRegistry.isCustomType(kind);

  // The menu's target while it is still on the board.
  function targetOf(type) {
    const target = state.ctxTarget;
    const element = target && target.type === type ? target.el : null;
    return element && element.isConnected ? element : null;
  }

  const targetNote = () => targetOf('note');

  function takesKind(note, kinds, { registered = false } = {}) {
    const kind = window.noteKind(note);
    return kinds.includes(kind) || (registered && isRegisteredKind(kind));
  }

  // Clean mode needs something to show without the frame: code, sticky text or non-blank text.
  function noteHasText(note) {
    const kind = window.noteKind(note);
    if (kind === 'image') return false;
    if (kind === 'code') return Boolean(note.querySelector('.code-editor'));
    if (kind === 'sticky') return Boolean(note.querySelector('.sticky-content'));
    return Boolean(note.querySelector('.text-editor')?.textContent.trim());
  }

  function refreshGizmoIfSelected(element) {
    if (state.selectedIds.includes(element.id)) window.updateGizmo();
  }

  // ---- one road for every change ----

  // A control that is dragged (colour picker, stepper) previews each value and commits the last
  // one: the undo step goes from the value before the first preview to the committed value.
  // Key: item, property and its qualifier -> the value before the first preview.
  const previewStarts = new Map();

  const sameValue = (a, b) => JSON.stringify(a) === JSON.stringify(b);

  // parts: [{element, property, value, read(), data}] where value is what the change writes and
  // read() what the item holds. A preview is shown, shared and marks the board unsaved; a commit
  // records one undo step of the parts that changed.
  function runEdit(parts, { commit = true, label, icon, announce = true } = {}) {
    let previewed = false;
    const all = [];
    const changed = [];
    for (const part of parts) {
      const key = [part.element.id, part.property, part.data?.key || part.data?.className || ''].join('|');
      previewed = previewed || previewStarts.has(key);
      const before = previewStarts.has(key) ? previewStarts.get(key) : part.read();
      const command = new window.ModifyPropertyCommand(
        { id: part.element.id, property: part.property, before, after: part.value, ...part.data }, label, icon);
      command.execute();
      all.push(command);
      if (commit) {
        previewStarts.delete(key);
        if (!sameValue(before, part.read())) changed.push(command);
      } else {
        previewStarts.set(key, before);
      }
    }
    if (!commit) {
      window.recordEdit(all, { label, icon, record: false, announce });
      window.markProjectDirty();
    } else if (changed.length) {
      window.recordEdit(changed, { label, icon, announce });
    } else if (previewed) {
      // Dragged away and back: nothing to undo, but collaborators saw the previews.
      window.recordEdit(all, { label, icon, record: false, announce });
    }
    return changed.length > 0;
  }

  // ---- note colours ----

  // Per note: when its colour was last sent and what, the timer of a pending send, the latest
  // colours held back, and whether an edit of previews is under way.
  const colorSends = new Map();

  function announceColors(id, entry, payload) {
    entry.last = Date.now();
    entry.sent = payload;
    window.announceNoteChange(id, payload);
  }

  // A colour dragged across the picker reaches collaborators at most every 334 ms; the colours
  // held back meanwhile are replaced by newer ones, so the last colour always arrives. The commit
  // that ends a drag sends nothing the previews did not already send or hold.
  function sendNoteColor(note, commit) {
    const id = note.id;
    const colors = window.getNoteColors(note);
    const payload = note.dataset.type === 'voice' ? { bg: colors.bg, bodyBg: colors.bodyBg }
      : { bg: colors.bg, bodyBg: colors.bodyBg, clean: colors.clean };
    const entry = colorSends.get(id) || { last: -Infinity, sent: null, timer: 0, payload: null, previewing: false };
    colorSends.set(id, entry);
    const repeated = commit && entry.previewing && sameValue(payload, entry.timer ? entry.payload : entry.sent);
    entry.previewing = !commit;
    if (repeated) return;
    const now = Date.now();
    if (!entry.timer && now - entry.last >= COLOR_SEND_INTERVAL_MS) {
      announceColors(id, entry, payload);
      return;
    }
    entry.payload = payload;
    if (entry.timer) return;
    entry.timer = setTimeout(() => {
      entry.timer = 0;
      announceColors(id, entry, entry.payload);
      entry.payload = null;
    }, Math.max(0, COLOR_SEND_INTERVAL_MS - (now - entry.last)));
  }

  function updateNoteColor(value, commit = true) {
    const note = targetNote();
    const hex = window.noteColorToHex(String(value ?? ''));
    if (!note || !hex || takesKind(note, NO_NOTE_COLOR_KINDS)) return;
    const kind = window.noteKind(note);
    const colors = kind === 'voice' ? { bg: hex }
      : { bg: hex, bodyBg: kind === 'sticky' ? '' : darkenColor(hex, BODY_DARKEN), clean: false };
    runEdit([{ element: note, property: 'note-color', value: colors, read: () => window.getNoteColors(note) }],
      { commit, label: 'Edit Color', icon: 'settings', announce: false });
    sendNoteColor(note, commit);
  }

  function updateNoteSecondaryColor(value) {
    const note = targetNote();
    const hex = window.noteColorToHex(String(value ?? ''));
    if (!note || !hex || !takesKind(note, ACCENT_KINDS, { registered: true })) return;
    window.applyNoteSecondaryColor(note, hex);
    window.applyTableAccentColor(note, hex);
    window.markProjectDirty();
    const changes = { secondaryColor: hex };
    // A table's accent lives in its content as well, which collaborators must receive with it.
    const definition = note.dataset.type === 'table' ? window.NoteTypeRegistry.get('table') : null;
    try {
      if (typeof definition?.serializeContent === 'function') changes.content = String(definition.serializeContent(note) ?? '');
    } catch (error) {
      console.warn('[Notes] Reading the table for collaborators failed:', error);
    }
    window.announceNoteChange(note.id, changes);
  }

  function updateNoteTextColor(value, commit = true) {
    const note = targetNote();
    const hex = window.noteColorToHex(String(value ?? ''));
    if (!note || !hex || !takesKind(note, TEXT_COLOR_KINDS, { registered: true })) return;
    runEdit([
      { element: note, property: 'text-color', value: hex, read: () => window.getNotePrimaryTextColor(note) },
      { element: note, property: 'title-color', value: hex, read: () => window.getNoteTitleColor(note) },
    ], { commit, label: 'Edit Text Color', icon: 'settings' });
  }

  // ---- sticky shape and border ----

  function updateStickyShape(shape) {
    const note = targetNote();
    if (!note || note.dataset.type !== 'sticky') return;
    const sanitize = (value) => NoteSecurity.sanitizeStickyShape(String(value ?? '').toLowerCase().trim()) || 'square';
    const after = sanitize(shape);
    if (runEdit([{ element: note, property: 'sticky-shape', value: after, read: () => sanitize(note.dataset.shape) }],
      { label: 'Edit Shape', icon: 'settings' })) refreshGizmoIfSelected(note);
  }

  function borderNote() {
    const note = targetNote();
    if (!note) return null;
    const kind = note.dataset.type || state.ctxTarget.subtype;
    return BORDER_KINDS.includes(kind) ? note : null;
  }

  function editBorder(field, property, value, commit) {
    const note = borderNote();
    if (!note) return;
    runEdit([{ element: note, property, value, read: () => window.getNoteBorderStyle(note)[field] }],
      { commit, label: 'Edit Border', icon: 'settings' });
    refreshGizmoIfSelected(note);
  }

  function updateNoteBorderColor(value, commit = true) {
    const color = NoteSecurity.sanitizeBorderColor(String(value ?? '')) || DEFAULT_BORDER_COLOR;
    editBorder('borderColor', 'border-color', window.noteColorToHex(color) || DEFAULT_BORDER_COLOR, commit);
  }

  function updateNoteBorderStyle(style) {
    editBorder('borderStyle', 'border-style', NoteSecurity.sanitizeBorderStyle(style), true);
  }

  function updateNoteBorderWidth(value, commit = true) {
    editBorder('borderWidth', 'border-width', NoteSecurity.sanitizeBorderWidth(value, 0), commit);
  }

  // ---- plain-text notes ----

  function plaintextEditor() {
    const note = targetNote();
    return note && note.dataset.type === 'plaintext' ? note.querySelector('.text-editor') : null;
  }

  function updatePlaintextColor(value, commit = true) {
    const editor = plaintextEditor();
    const hex = window.noteColorToHex(String(value ?? ''));
    if (!editor || !hex) return;
    const note = editor.closest('.note');
    runEdit([{ element: note, property: 'text-color', value: hex, read: () => window.noteColorToHex(editor.style.color) }],
      { commit, label: 'Edit Text Color', icon: 'settings' });
  }

  function updatePlaintextFontSize(value) {
    const editor = plaintextEditor();
    if (!editor) return null;
    const parsed = parseInt(value, 10);
    const size = Number.isFinite(parsed)
      ? Math.min(PLAINTEXT_SIZE.max, Math.max(PLAINTEXT_SIZE.min, parsed)) : PLAINTEXT_SIZE.fallback;
    editor.style.fontSize = `${size}px`;
    window.markProjectDirty();
    window.announceNoteChange(editor.closest('.note').id, { fontSize: `${size}px` });
    return size;
  }

  function updatePlaintextFont(value) {
    const editor = plaintextEditor();
    const family = String(value ?? '').trim();
    if (!editor || (family && !NoteSecurity.isSafeFontFamily(family))) return;
    editor.style.fontFamily = family || 'inherit';
    window.markProjectDirty();
    window.announceNoteChange(editor.closest('.note').id, { fontFamily: family });
  }

  // ---- code notes and clean mode ----

  function updateNoteLang(value) {
    const note = targetNote();
    if (!note || window.noteKind(note) !== 'code') return;
    runEdit([{ element: note, property: 'dataset', data: { key: 'lang' }, value: String(value ?? '').trim(),
      read: () => note.dataset.lang || '' }], { label: 'Edit Language', icon: 'settings' });
  }

  function toggleCleanMode() {
    const note = targetNote();
    if (note && noteHasText(note)) {
      const clean = !note.classList.contains('clean-mode');
      runEdit([{ element: note, property: 'class-toggle', data: { className: 'clean-mode' }, value: clean,
        read: () => note.classList.contains('clean-mode') }], { label: 'Toggle Clean Mode', icon: 'settings' });
    }
    window.closeContextMenu();
  }

  function saveNoteAsFile() {
    const note = targetNote();
    const editor = note?.querySelector('.code-editor');
    if (editor) {
      const title = note.querySelector('.note-title')?.textContent.trim() || 'untitled';
      const extension = CODE_EXTENSIONS[note.dataset.lang] || 'txt';
      window.downloadBlob(new Blob([window.codeEditorText(editor)], { type: 'text/plain' }), `${title}.${extension}`);
    }
    window.closeContextMenu();
  }

  // ---- drawings ----

  // Every selected drawing when the target is part of the selection, else the target alone.
  function targetDrawings() {
    const path = targetOf('line');
    if (!path) return [];
    if (!state.selectedIds.includes(path.id)) return [path];
    return state.selectedIds.map((id) => document.getElementById(id)).filter((el) => el?.classList.contains('drawn-line'));
  }

  const attributeReader = (path, name) => () => path.getAttribute(name) || '';

  function colorParts(path, hex) {
    const stroke = path.getAttribute('stroke');
    const fill = path.getAttribute('fill');
    const filled = (!stroke || stroke === 'none') && fill && fill !== 'none';
    const parts = [];
    if (!filled) parts.push({ element: path, property: 'stroke', value: hex, read: attributeReader(path, 'stroke') });
    if (fill && fill !== 'none') parts.push({ element: path, property: 'fill', value: hex, read: attributeReader(path, 'fill') });
    // A recoloured drawing no longer follows the theme's ink colour.
    if (path.classList.contains('dynamic-ink')) {
      parts.push({ element: path, property: 'class-toggle', data: { className: 'dynamic-ink' }, value: false,
        read: () => path.classList.contains('dynamic-ink') });
    }
    return parts;
  }

  function updateLineAttr(attr, value, field, commit = true) {
    const paths = targetDrawings();
    if (!paths.length) return;
    let parts = [];
    if (attr === 'stroke') {
      const hex = window.noteColorToHex(String(value ?? ''));
      if (!hex) return;
      parts = paths.flatMap((path) => colorParts(path, hex));
    } else if (attr === 'width') {
      const parsed = parseInt(value, 10);
      const width = String(Number.isFinite(parsed) ? Math.max(1, parsed) : 1);
      parts = paths.map((path) => ({ element: path, property: 'stroke-width', value: width, read: attributeReader(path, 'stroke-width') }));
      if (field) field.value = width;
    } else if (attr === 'dash') {
      parts = paths.map((path) => ({
        element: path, property: 'stroke-dasharray', value: path.hasAttribute('stroke-dasharray') ? '' : DASH_PATTERN,
        read: attributeReader(path, 'stroke-dasharray'),
      }));
    }
    if (parts.length) runEdit(parts, { commit, label: 'Edit Line', icon: 'annotate' });
  }

  // ---- deletion ----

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

  Object.assign(window, {
    noteHasText,
    updateNoteColor,
    updateNoteSecondaryColor,
    updateNoteTextColor,
    updateStickyShape,
    updateNoteBorderColor,
    updateNoteBorderStyle,
    updateNoteBorderWidth,
    updatePlaintextColor,
    updatePlaintextFontSize,
    updatePlaintextFont,
    updateNoteLang,
    toggleCleanMode,
    saveNoteAsFile,
    updateLineAttr,
    deleteTarget,
  });
})();
