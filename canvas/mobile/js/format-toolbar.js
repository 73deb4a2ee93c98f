// Touch text formatting: a bar above the soft keyboard while a note's text is edited. Its
// buttons keep the focus and the selection in the note and run the desktop's editing commands,
// which record the change like the desktop toolbar's own.
(function () {
  'use strict';

  const EDITOR_SELECTOR = '.text-editor, .code-editor, .chk-text, .markdown-editor, '
    + '.note-title[contenteditable="true"], [contenteditable="true"]';
  const FOCUS_OUT_GRACE_MS = 120;
  // Links may only lead to web pages and mail addresses; anything else (script, data, a bare
  // word the browser would resolve against the page) makes no link.
  const LINK_SCHEME = /^(?:https?|mailto):/i;
  const LINK_PROMPT = 'Enter URL:';
  const COLOR_PROMPT = 'Text color (hex, e.g. #6366f1):';
  const COLOR_PRESET = '#6366f1';

  const GROUPS = [
    { name: 'inline', buttons: [
      { id: 'bold', label: 'Bold', letter: 'B', className: 'm-bold', command: 'bold' },
      { id: 'italic', label: 'Italic', letter: 'I', className: 'm-italic', command: 'italic' },
      { id: 'underline', label: 'Underline', letter: 'U', className: 'm-underline', command: 'underline' },
      { id: 'strike', label: 'Strike', letter: 'S', className: 'm-strike', command: 'strikeThrough' },
    ] },
    { name: 'list', buttons: [
      { id: 'ul', label: 'Bullets', icon: 'listBullet', command: 'insertUnorderedList' },
      { id: 'ol', label: 'Numbers', icon: 'listNumber', command: 'insertOrderedList' },
    ] },
    { name: 'align', buttons: [
      { id: 'alignLeft', label: 'Align left', icon: 'align', command: 'justifyLeft' },
    ] },
    { name: 'link', buttons: [{ id: 'link', label: 'Link', icon: 'link', action: promptLink }] },
    { name: 'color', buttons: [{ id: 'color', label: 'Color', icon: 'palette', action: promptColor }] },
  ];

  const bar = { el: null, built: false, editor: null, focusTimer: 0 };

  const invoke = (name, ...args) => window.MobileDom.runOperation(name, ...args);

  function editorOf(node) {
    for (let el = node instanceof Element ? node : node?.parentElement; el && el !== document.body; el = el.parentElement) {
      if (el.isContentEditable || el.matches(EDITOR_SELECTOR)) return el;
    }
    return null;
  }

  // ---- building -------------------------------------------------------------------------------

  function buildButton(def) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'm-format-btn';
    if (def.className) button.classList.add(def.className);
    button.dataset.id = def.id;
    button.setAttribute('aria-label', def.label);
    button.title = def.label;
    if (def.letter) {
      button.textContent = def.letter;
    } else {
      const icons = window.MobileIcons;
      if (icons && typeof icons.html === 'function') button.innerHTML = icons.html(def.icon, { size: 20 });
    }
    if (def.command) button.setAttribute('aria-pressed', 'false');
    button.addEventListener('click', () => {
      if (def.command) runCommand(def.command);
      else def.action();
    });
    return button;
  }

  function build() {
    if (bar.built && bar.el && bar.el.isConnected) return bar.el;
    bar.el = document.getElementById('m-format-toolbar');
    if (!bar.el) return null;
    const parts = [];
    GROUPS.forEach((group, index) => {
      if (index > 0) {
        const divider = document.createElement('div');
        divider.className = 'm-format-divider';
        parts.push(divider);
      }
      const holder = document.createElement('div');
      holder.className = 'm-format-group';
      holder.dataset.group = group.name;
      holder.append(...group.buttons.map(buildButton));
      parts.push(holder);
    });
    bar.el.replaceChildren(...parts);
    // A press on the bar leaves the focus, and so the selection and the keyboard, in the note.
    // A tap sends a mousedown too, after its touch events.
    bar.el.addEventListener('mousedown', (event) => {
      if (event.target instanceof Element && event.target.closest('.m-format-btn')) event.preventDefault();
    });
    bar.built = true;
    return bar.el;
  }

  // ---- showing ----------------------------------------------------------------------------------

  function show() {
    const el = build();
    if (!el) return;
    el.classList.add('is-visible');
    update();
  }

  function hide() {
    if (bar.el) bar.el.classList.remove('is-visible');
  }

  function commandState(command) {
    try {
      return document.queryCommandState(command);
    } catch (error) {
      return false;
    }
  }

  function update() {
    if (!bar.el || !bar.built) return;
    for (const button of bar.el.querySelectorAll('.m-format-btn')) {
      const def = findButton(button.dataset.id);
      if (!def || !def.command) continue;
      const on = Boolean(commandState(def.command));
      button.classList.toggle('is-active', on);
      button.setAttribute('aria-pressed', String(on));
    }
  }

  function findButton(id) {
    for (const group of GROUPS) {
      const def = group.buttons.find((button) => button.id === id);
      if (def) return def;
    }
    return null;
  }

  // ---- actions ----------------------------------------------------------------------------------

  function runCommand(command, value = null) {
    invoke('formatSelection', command, value);
    update();
  }

  // A prompt may take the focus and the selection with it; they go back before the command runs.
  function withSelectionKept(ask) {
    const selection = window.getSelection();
    const range = selection && selection.rangeCount ? selection.getRangeAt(0).cloneRange() : null;
    const editor = bar.editor;
    const answer = ask();
    if (range && editor && editor.isConnected) {
      if (!editor.contains(document.activeElement) && typeof editor.focus === 'function') editor.focus({ preventScroll: true });
      const now = window.getSelection();
      if (now) {
        now.removeAllRanges();
        now.addRange(range);
      }
    }
    return answer;
  }

  function promptLink() {
    const answer = withSelectionKept(() => window.prompt(LINK_PROMPT));
    const url = typeof answer === 'string' ? answer.trim() : '';
    if (!url || !LINK_SCHEME.test(url)) return;
    runCommand('createLink', url);
  }

  function promptColor() {
    const answer = withSelectionKept(() => window.prompt(COLOR_PROMPT, COLOR_PRESET));
    const text = typeof answer === 'string' ? answer.trim() : '';
    if (!text) return;
    // Only a colour the browser reads goes on, and only as its plain hex form.
    const hex = invoke('noteColorToHex', text);
    if (!hex) return;
    runCommand('foreColor', hex);
  }

  // ---- following the focus ------------------------------------------------------------------

  function onFocusIn(event) {
    const editor = editorOf(event.target);
    if (!editor) return;
    bar.editor = editor;
    show();
  }

  function onFocusOut() {
    clearTimeout(bar.focusTimer);
    bar.focusTimer = setTimeout(() => {
      bar.focusTimer = 0;
      if (editorOf(document.activeElement)) return;
      hide();
      bar.editor = null;
    }, FOCUS_OUT_GRACE_MS);
  }

  function install() {
    document.addEventListener('focusin', onFocusIn, true);
    document.addEventListener('focusout', onFocusOut, true);
    document.addEventListener('selectionchange', () => {
      if (bar.editor) update();
    });
  }

  window.MobileFormatToolbar = { show, hide, update };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install);
  else install();
})();
