// The text comparison note: two labelled panes and, below them, their line-by-line difference,
// found through a longest-common-subsequence table.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'diffData';
  const MAX_TEXT = 50000;
  const MAX_LABEL = 100;
  // Beyond this many line pairs the table would cost too much time and memory to fill.
  const MAX_CELLS = 1000000;
  const COMPARE_PAUSE_MS = 400;
  const COPIED_MS = 1200;

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><rect x="3" y="3" width="8" height="18" rx="2"/><rect x="13" y="3" width="8" height="18" rx="2"/></svg>';

  const text = (value, limit) => (typeof value === 'string' ? value : '').slice(0, limit);

  function defaultRecord() {
    return { left: '', right: '', leftLabel: 'Original', rightLabel: 'Modified' };
  }

  function sanitizeRecord(parsed) {
    return {
      left: text(parsed.left, MAX_TEXT),
      right: text(parsed.right, MAX_TEXT),
      leftLabel: text(parsed.leftLabel, MAX_LABEL) || 'Original',
      rightLabel: text(parsed.rightLabel, MAX_LABEL) || 'Modified',
    };
  }

  // --- comparing ------------------------------------------------------------------------

  function computeDiff(left, right) {
    const a = String(left ?? '').split('\n');
    const b = String(right ?? '').split('\n');
    const m = a.length;
    const n = b.length;
    if (m * n > MAX_CELLS) {
      return [
        { type: 'remove', text: `(left: ${m} lines)` },
        { type: 'add', text: `(right: ${n} lines — diff too large)` },
      ];
    }
    const width = n + 1;
    const table = new Uint32Array((m + 1) * width);
    for (let i = 1; i <= m; i += 1) {
      for (let j = 1; j <= n; j += 1) {
        table[i * width + j] = a[i - 1] === b[j - 1]
          ? table[(i - 1) * width + j - 1] + 1
          : Math.max(table[(i - 1) * width + j], table[i * width + j - 1]);
      }
    }
    const operations = [];
    let i = m;
    let j = n;
    while (i > 0 || j > 0) {
      if (i > 0 && j > 0 && a[i - 1] === b[j - 1]) {
        operations.push({ type: 'same', text: a[i - 1] });
        i -= 1;
        j -= 1;
      } else if (j > 0 && (i === 0 || table[i * width + j - 1] >= table[(i - 1) * width + j])) {
        operations.push({ type: 'add', text: b[j - 1] });
        j -= 1;
      } else {
        operations.push({ type: 'remove', text: a[i - 1] });
        i -= 1;
      }
    }
    return operations.reverse();
  }

  const PREFIX = { add: '+ ', remove: '- ', same: '  ' };
  const ROW_CLASS = { add: 'diff-line diff-line-add', remove: 'diff-line diff-line-remove', same: 'diff-line' };

  function renderDiffResult(target, operations) {
    const counts = { added: 0, removed: 0, unchanged: 0 };
    const rows = operations.map((operation, index) => {
      if (operation.type === 'add') counts.added += 1;
      else if (operation.type === 'remove') counts.removed += 1;
      else counts.unchanged += 1;
      const number = String(index + 1).padStart(3, ' ');
      return `<div class="${ROW_CLASS[operation.type]}"><span class="diff-line-num">${number}</span>`
        + `<span class="diff-line-text">${kit.escape(PREFIX[operation.type] + operation.text)}</span></div>`;
    });
    if (target) target.innerHTML = rows.join('');
    return counts;
  }

  // --- the note's record and panes ------------------------------------------------------

  const containerOf = (note) => note.querySelector('.diff-container');
  const panesOf = (note) => [...note.querySelectorAll('.diff-pane-content')];
  const headersOf = (note) => [...note.querySelectorAll('.diff-pane-header')];
  const recordOf = (note) => ({ ...defaultRecord(), ...(kit.readRecord(containerOf(note), RECORD_KEY) || {}) });
  const paneText = (pane) => (pane ? pane.innerText.replace(/\r\n?/g, '\n') : '');

  function store(note, changes) {
    kit.writeRecord(containerOf(note), RECORD_KEY, { ...recordOf(note), ...changes });
  }

  // The record with what the panes and headers hold now.
  function liveRecord(note) {
    const [leftPane, rightPane] = panesOf(note);
    const [leftHeader, rightHeader] = headersOf(note);
    const record = recordOf(note);
    return {
      ...record,
      left: leftPane ? paneText(leftPane) : record.left,
      right: rightPane ? paneText(rightPane) : record.right,
      leftLabel: leftHeader ? leftHeader.textContent : record.leftLabel,
      rightLabel: rightHeader ? rightHeader.textContent : record.rightLabel,
    };
  }

  function fill(note, record) {
    const [leftPane, rightPane] = panesOf(note);
    const [leftHeader, rightHeader] = headersOf(note);
    if (leftPane) leftPane.textContent = record.left;
    if (rightPane) rightPane.textContent = record.right;
    if (leftHeader && record.leftLabel) leftHeader.textContent = record.leftLabel;
    if (rightHeader && record.rightLabel) rightHeader.textContent = record.rightLabel;
  }

  function updateDiff(note) {
    const container = containerOf(note);
    if (!container) return;
    kit.cancelPause(note, 'compare');
    const record = recordOf(note);
    const counts = renderDiffResult(container.querySelector('.diff-result'), computeDiff(record.left, record.right));
    const stats = container.querySelector('.diff-stats');
    if (stats) stats.textContent = `+${counts.added} -${counts.removed} ~${counts.unchanged}`;
  }

  // --- behaviour ------------------------------------------------------------------------

  function compare(note) {
    store(note, liveRecord(note));
    updateDiff(note);
    kit.commitEdit(note);
  }

  function swap(note) {
    const record = liveRecord(note);
    const swapped = { ...record, left: record.right, right: record.left, leftLabel: record.rightLabel, rightLabel: record.leftLabel };
    store(note, swapped);
    fill(note, swapped);
    updateDiff(note);
    kit.commitEdit(note);
  }

  function clear(note) {
    store(note, { left: '', right: '' });
    fill(note, { left: '', right: '' });
    updateDiff(note);
    kit.commitEdit(note);
  }

  async function copyListing(note, button) {
    const record = recordOf(note);
    const listing = computeDiff(record.left, record.right).map((operation) => PREFIX[operation.type] + operation.text).join('\n');
    try {
      await navigator.clipboard.writeText(listing);
      button.textContent = 'Copied!';
      setTimeout(() => { button.textContent = 'Copy'; }, COPIED_MS);
    } catch (error) {
      // The clipboard may be refused; nothing to tell.
    }
  }

  const ACTIONS = { '.diff-compare-btn': compare, '.diff-swap-btn': swap, '.diff-clear-btn': clear };

  function onClick(note, event) {
    for (const [selector, action] of Object.entries(ACTIONS)) {
      if (event.target.closest(selector)) return action(note);
    }
    const copy = event.target.closest('.diff-copy-btn');
    if (copy) copyListing(note, copy);
    return undefined;
  }

  // Scrolling one pane scrolls the other to the same share of its height, without the echo.
  function linkScrolling(note) {
    let echoing = false;
    const panes = panesOf(note);
    panes.forEach((pane, index) => {
      pane.addEventListener('scroll', () => {
        if (echoing) return;
        const other = panes[1 - index];
        const range = pane.scrollHeight - pane.clientHeight;
        const share = range > 0 ? pane.scrollTop / range : 0;
        echoing = true;
        other.scrollTop = share * (other.scrollHeight - other.clientHeight);
        requestAnimationFrame(() => { echoing = false; });
      });
    });
  }

  function wirePane(note, pane, side) {
    pane.addEventListener('input', () => {
      store(note, { [side]: paneText(pane) });
      kit.afterPause(note, 'compare', COMPARE_PAUSE_MS, () => updateDiff(note));
      kit.editAfterPause(note);
    });
    pane.addEventListener('blur', () => kit.commitEdit(note));
    pane.addEventListener('dragover', (event) => {
      if (!event.dataTransfer?.types.includes('text/plain')) return;
      event.preventDefault();
      event.stopPropagation();
      pane.classList.add('drag-over');
    });
    pane.addEventListener('dragleave', () => pane.classList.remove('drag-over'));
    pane.addEventListener('drop', (event) => {
      pane.classList.remove('drag-over');
      const dropped = event.dataTransfer?.getData('text/plain');
      if (typeof dropped !== 'string' || !dropped) return;
      event.preventDefault();
      event.stopPropagation();
      pane.textContent = dropped;
      store(note, { [side]: dropped });
      kit.commitEdit(note);
    });
  }

  function wireHeader(note, header, key) {
    header.addEventListener('input', () => {
      store(note, { [key]: header.textContent });
      kit.editAfterPause(note);
    });
    header.addEventListener('blur', () => kit.commitEdit(note));
    // A label is one line.
    header.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        header.blur();
      }
    });
  }

  // --- the registry's members -----------------------------------------------------------

  // The panes hold their texts from the start: the record is read from them before mounting too.
  function paneMarkup(label, content) {
    return `<div class="diff-pane"><div class="diff-pane-header" contenteditable="plaintext-only" spellcheck="false">${kit.escape(label)}</div>`
      + `<div class="diff-pane-content" contenteditable="plaintext-only" spellcheck="false">${kit.escape(content)}</div></div>`;
  }

  function createBody(extra) {
    const parsed = kit.parseRecord(extra?.content);
    const record = parsed && parsed.leftLabel !== undefined ? sanitizeRecord(parsed) : defaultRecord();
    const separator = '<span class="note-type-toolbar-sep"></span>';
    return `<div class="diff-container" ${kit.recordAttribute('diff-data', record)}>`
      + `<div class="note-type-toolbar"><button type="button" class="diff-compare-btn" title="Run Comparison">Compare</button>${separator}`
      + '<button type="button" class="diff-swap-btn" title="Swap Panes">⇄</button>'
      + '<button type="button" class="diff-copy-btn" title="Copy Diff">Copy</button>'
      + `<button type="button" class="diff-clear-btn" title="Clear Both">Clear</button>${separator}<span class="diff-stats"></span></div>`
      + `<div class="diff-panes">${paneMarkup(record.leftLabel, record.left)}${paneMarkup(record.rightLabel, record.right)}</div>`
      + '<div class="diff-result"></div></div>';
  }

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    kit.wireOnce(note, container, () => {
      const record = recordOf(note);
      container.addEventListener('click', (event) => onClick(note, event));
      panesOf(note).forEach((pane, index) => wirePane(note, pane, index ? 'right' : 'left'));
      headersOf(note).forEach((header, index) => wireHeader(note, header, index ? 'rightLabel' : 'leftLabel'));
      linkScrolling(note);
      if (record.left || record.right) updateDiff(note);
    });
  }

  function serializeContent(note) {
    return containerOf(note) ? JSON.stringify(liveRecord(note)) : JSON.stringify(defaultRecord());
  }

  function sanitizeContent(content) {
    const parsed = kit.parseRecord(content);
    return JSON.stringify(parsed ? sanitizeRecord(parsed) : defaultRecord());
  }

  // What arrives is laid over the record shown, then cleaned like content from a file.
  function applyContent(note, content) {
    const parsed = kit.parseRecord(content);
    if (!parsed || !containerOf(note)) return;
    const record = sanitizeRecord({ ...recordOf(note), ...parsed });
    kit.writeRecord(containerOf(note), RECORD_KEY, record);
    fill(note, record);
    updateDiff(note);
    kit.settle(note);
  }

  function getModalControls() {
    const lines = [
      'Paste or type text in each pane, then click <b>Compare</b> (or auto-compares on type).',
      'Drag text from other notes into either pane.',
      '<b>⇄</b> swaps left and right.',
      '<b>Copy</b> copies unified diff to clipboard.',
    ];
    return kit.dialogGroup('Diff Info', lines.map((line) => `<div class="diff-help-line">${line}</div>`).join(''));
  }

  window.NoteTypeRegistry.register({
    name: 'diff',
    label: 'Diff / Compare',
    icon: ICON,
    category: 'advanced',
    description: 'Side-by-side text comparison with diff',
    borderCapable: true,
    builtin: false,
    defaultWidth: '520px',
    defaultHeight: '380px',
    contentFormat: 'json',
    createBody,
    initAfterMount,
    serializeContent,
    sanitizeContent,
    applyContent,
    getModalControls,
    applyModalChanges() {},
    onResize() {},
    computeDiff,
    renderDiffResult,
    updateDiff,
  });
  console.log('[NoteType] Diff v2 registered');
})();
