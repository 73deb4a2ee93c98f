// Safe paste: whatever the clipboard holds enters a note's editable text already cleaned, at paste
// time. The browser's own paste keeps frames, remote pictures (which load at once), form fields
// and id or name attributes until the text is next cleaned, or for good in a checklist row.
(function () {
  'use strict';

  // Each editable area of a note, most specific first, and how pasted markup is cleaned for it.
  const TARGETS = [
    ['.note-title', (html) => NoteSecurity.sanitizeTitleHtml(html, { allowBlank: true })],
    ['.chk-text', (html) => NoteSecurity.sanitizeRichHtml(html, 'checklist-item')],
    ['.sticky-content', (html) => NoteSecurity.sanitizeRichHtml(html, 'sticky')],
  ];
  const cleanRichText = (html) => NoteSecurity.sanitizeRichHtml(html, 'default');

  // The editing host the paste lands in, unless the browser already pastes plain text there.
  function editableOf(target) {
    const element = target instanceof Element ? target : target?.parentElement;
    let host = element?.isContentEditable ? element : null;
    while (host?.parentElement?.isContentEditable) host = host.parentElement;
    if (!host || host.getAttribute('contenteditable') === 'plaintext-only') return null;
    return host;
  }

  function cleanerFor(host) {
    const match = TARGETS.find(([selector]) => host.matches(selector));
    return match ? match[1] : cleanRichText;
  }

  function candidateMarkup(data) {
    const html = data.getData('text/html');
    if (html) return html;
    const text = data.getData('text/plain');
    return text ? NoteSecurity.escapeHtml(text).replace(/\r\n?|\n/g, '<br>') : '';
  }

  // Replaces the selection inside the host (or puts the markup at its end) and leaves the caret
  // after it. The markup is parsed in an inert template, then moved into the page.
  function insertMarkup(host, html) {
    const selection = window.getSelection();
    let range = selection && selection.rangeCount ? selection.getRangeAt(0) : null;
    if (!range || !host.contains(range.commonAncestorContainer)) {
      range = document.createRange();
      range.selectNodeContents(host);
      range.collapse(false);
    }
    range.deleteContents();
    const template = document.createElement('template');
    template.innerHTML = html;
    const fragment = template.content;
    const last = fragment.lastChild;
    if (!last) return;
    range.insertNode(fragment);
    range.setStartAfter(last);
    range.collapse(true);
    selection?.removeAllRanges();
    selection?.addRange(range);
  }

  function handleSecureEditablePaste(event) {
    const host = editableOf(event.target);
    const data = event.clipboardData;
    if (!host || !data) return;
    event.preventDefault();
    const candidate = candidateMarkup(data);
    if (!candidate) return;
    insertMarkup(host, cleanerFor(host)(candidate));
    // What the browser's own paste would have announced: typing undo and collaborators follow it.
    host.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertFromPaste' }));
  }

  window.handleSecureEditablePaste = handleSecureEditablePaste;
  // Capture phase: before any other paste handler, and before the browser inserts anything.
  document.addEventListener('paste', (event) => window.handleSecureEditablePaste(event), true);
})();
