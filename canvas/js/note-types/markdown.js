// The Markdown note: a source editor with a formatting toolbar beside a live preview.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const DEFAULT_SOURCE = '# New Document\n\nStart writing...';
  const PREVIEW_PAUSE_MS = 120;
  const NARROW_WIDTH = 250;
  const PAIRS = { '[': ']', '(': ')' };
  const WRAPS = {
    bold: ['**', '**'],
    italic: ['*', '*'],
    strikethrough: ['~~', '~~'],
    code: ['`', '`'],
    link: ['[', '](url)'],
  };
  const PREFIXES = { heading: '## ', list: '- ' };
  const SHORTCUTS = { b: 'bold', i: 'italic', k: 'link' };

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="2" y="4" width="20" height="16" rx="2"/><path d="M6 15V9l3 3 3-3v6"/><path d="M17 9v6"/><path d="M15 13l2 2 2-2"/></svg>';
  const LINK_ICON = '<svg viewBox="0 0 24 24" width="13" height="13" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M10 13a5 5 0 0 0 7 0l3-3a5 5 0 0 0-7-7l-1 1"/><path d="M14 11a5 5 0 0 0-7 0l-3 3a5 5 0 0 0 7 7l1-1"/></svg>';
  const LIST_ICON = '<svg viewBox="0 0 24 24" width="13" height="13" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M9 6h11M9 12h11M9 18h11"/><circle cx="4" cy="6" r="1"/><circle cx="4" cy="12" r="1"/><circle cx="4" cy="18" r="1"/></svg>';

  const FORMAT_BUTTONS = [
    ['bold', '<b>B</b>', 'Bold (Ctrl+B)'],
    ['italic', '<i>I</i>', 'Italic (Ctrl+I)'],
    ['strikethrough', '<s>S</s>', 'Strikethrough'],
    null,
    ['heading', 'H', 'Heading'],
    ['link', LINK_ICON, 'Link (Ctrl+K)'],
    ['code', '&lt;/&gt;', 'Code'],
    ['list', LIST_ICON, 'List'],
  ];
  const MODE_BUTTONS = [['split', 'Split', 'Split View'], ['edit', 'Edit', 'Edit Only'], ['preview', 'Preview', 'Preview Only']];

  const HELP_ROWS = [
    ['Ctrl+B', 'Bold'], ['Ctrl+I', 'Italic'], ['Ctrl+K', 'Link'], ['# H1', ''], ['## H2', ''], ['### H3', ''],
    ['- item', 'Unordered list'], ['1. item', 'Ordered list'], ['`code`', 'Inline code'], ['```lang', 'Code block'],
    ['| H1 | H2 |', 'Table'], ['![alt](url)', 'Image'], ['- [x] task', 'Task list'],
  ];

  function sourceOf(content) {
    const record = kit.parseRecord(content);
    return record && Object.prototype.hasOwnProperty.call(record, 'source') ? String(record.source ?? '') : null;
  }

  function toolbarMarkup() {
    const separator = '<span class="note-type-toolbar-sep"></span>';
    const formats = FORMAT_BUTTONS.map((button) => (button
      ? `<button type="button" class="md-fmt-btn" data-action="${button[0]}" title="${button[2]}">${button[1]}</button>`
      : separator)).join('');
    const modes = MODE_BUTTONS.map(([mode, label, title]) =>
      `<button type="button" class="md-mode-btn${mode === 'split' ? ' active' : ''}" data-mode="${mode}" title="${title}">${label}</button>`).join('');
    return `<div class="note-type-toolbar">${formats}${separator}${modes}</div>`;
  }

  function createBody(extra) {
    const given = sourceOf(extra?.content);
    const source = given === null ? DEFAULT_SOURCE : given;
    return `<div class="markdown-container" data-mode="split">${toolbarMarkup()}<div class="markdown-split">`
      + `<textarea class="markdown-editor" spellcheck="true">${kit.escape(source)}</textarea>`
      + `<div class="markdown-preview">${window.parseMarkdown(source)}</div></div></div>`;
  }

  const editorOf = (note) => note.querySelector('.markdown-editor');

  function renderPreview(note) {
    const preview = note.querySelector('.markdown-preview');
    const editor = editorOf(note);
    if (preview && editor) preview.innerHTML = window.parseMarkdown(editor.value);
  }

  function signalInput(editor) {
    editor.dispatchEvent(new Event('input', { bubbles: true }));
  }

  function insertAtCursor(editor, before, after) {
    const { selectionStart: start, selectionEnd: end, value } = editor;
    const selected = value.slice(start, end);
    editor.value = value.slice(0, start) + before + selected + after + value.slice(end);
    editor.focus();
    editor.setSelectionRange(start + before.length, start + before.length + selected.length);
    signalInput(editor);
  }

  function prefixLines(editor, prefix) {
    const { selectionStart: start, selectionEnd: end, value } = editor;
    const first = value.lastIndexOf('\n', start - 1) + 1;
    const lineEnd = value.indexOf('\n', end);
    const last = lineEnd === -1 ? value.length : lineEnd;
    const lines = value.slice(first, last).split('\n').map((line) => prefix + line);
    editor.value = value.slice(0, first) + lines.join('\n') + value.slice(last);
    editor.focus();
    editor.setSelectionRange(first, first + lines.join('\n').length);
    signalInput(editor);
  }

  function applyFormat(editor, action) {
    if (WRAPS[action]) insertAtCursor(editor, ...WRAPS[action]);
    else if (PREFIXES[action]) prefixLines(editor, PREFIXES[action]);
  }

  function setMode(note, mode) {
    const container = note.querySelector('.markdown-container');
    if (!container) return;
    container.dataset.mode = mode;
    for (const button of container.querySelectorAll('.md-mode-btn')) button.classList.toggle('active', button.dataset.mode === mode);
    if (mode !== 'edit') renderPreview(note);
  }

  function onKey(event, editor) {
    const key = event.key.toLowerCase();
    if ((event.ctrlKey || event.metaKey) && !event.shiftKey && !event.altKey && SHORTCUTS[key]) {
      event.preventDefault();
      applyFormat(editor, SHORTCUTS[key]);
      return;
    }
    if (PAIRS[event.key] && !event.ctrlKey && !event.metaKey && !event.altKey) {
      event.preventDefault();
      const { selectionStart: start, selectionEnd: end, value } = editor;
      editor.value = value.slice(0, start) + event.key + PAIRS[event.key] + value.slice(end);
      editor.setSelectionRange(start + 1, start + 1);
      signalInput(editor);
    }
  }

  function openLink(event) {
    const link = event.target.closest?.('a[href]');
    if (!link) return;
    event.preventDefault();
    const url = link.getAttribute('href') || '';
    if (/^https?:/i.test(url.trim())) window.open(url, '_blank', 'noopener,noreferrer');
  }

  function initAfterMount(note) {
    const container = note.querySelector('.markdown-container');
    const editor = editorOf(note);
    if (!container || !editor) return;
    kit.wireOnce(note, container, () => {
      editor.addEventListener('keydown', (event) => onKey(event, editor));
      editor.addEventListener('input', () => {
        kit.afterPause(note, 'preview', PREVIEW_PAUSE_MS, () => renderPreview(note));
        kit.editAfterPause(note);
      });
      editor.addEventListener('blur', () => kit.commitEdit(note));
      for (const button of container.querySelectorAll('.md-fmt-btn')) {
        button.addEventListener('mousedown', (event) => event.preventDefault());
        button.addEventListener('click', () => applyFormat(editor, button.dataset.action));
      }
      for (const button of container.querySelectorAll('.md-mode-btn')) {
        button.addEventListener('click', () => setMode(note, button.dataset.mode));
      }
      note.querySelector('.markdown-preview')?.addEventListener('click', openLink);
    });
  }

  function serializeContent(note) {
    const editor = editorOf(note);
    return JSON.stringify({ source: editor ? editor.value : '' });
  }

  function sanitizeContent(content) {
    const source = sourceOf(content);
    return JSON.stringify({ source: source === null ? '' : source });
  }

  function applyContent(note, content) {
    const source = sourceOf(content);
    const editor = editorOf(note);
    if (source === null || !editor) return;
    editor.value = source;
    renderPreview(note);
    kit.settle(note);
  }

  function onResize(note, width) {
    const container = note.querySelector('.markdown-container');
    if (width < NARROW_WIDTH && container?.dataset.mode === 'split') setMode(note, 'edit');
  }

  function getModalControls() {
    const rows = HELP_ROWS.map(([syntax, meaning]) =>
      `<div class="md-help-row"><code>${kit.escape(syntax)}</code><span>${kit.escape(meaning)}</span></div>`).join('');
    return kit.dialogGroup('Markdown Help', rows);
  }

  window.NoteTypeRegistry.register({
    name: 'markdown',
    label: 'Markdown',
    icon: ICON,
    category: 'advanced',
    description: 'Markdown editor with live preview',
    borderCapable: true,
    builtin: false,
    defaultWidth: '450px',
    defaultHeight: '380px',
    contentFormat: 'json',
    createBody,
    initAfterMount,
    serializeContent,
    sanitizeContent,
    applyContent,
    onResize,
    getModalControls,
    applyModalChanges() {},
    parseMarkdown: window.parseMarkdown,
  });
  console.log('[NoteType] Markdown v2 registered');
})();
