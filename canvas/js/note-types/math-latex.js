// The math note: LaTeX source with template and symbol palettes and a live preview. KaTeX draws
// the preview when the page has it; without it the source is shown as text.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'mathData';
  const MAX_LATEX = 5000;
  const MIN_SIZE = 0.6;
  const MAX_SIZE = 4;
  const DEFAULT_SIZE = 1.4;
  const SIZE_STEP = 0.2;
  const TYPING_PAUSE_MS = 150;
  const COPIED_MS = 1200;
  const NARROW_WIDTH = 200;

  const TEMPLATES = [
    ['Fraction', '\\frac{a}{b}'],
    ['Square Root', '\\sqrt{x}'],
    ['Power', 'x^{n}'],
    ['Subscript', 'x_{i}'],
    ['Sum', '\\sum_{i=1}^{n}'],
    ['Integral', '\\int_{a}^{b}'],
    ['Matrix 2x2', '\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}'],
    ['Limit', '\\lim_{x \\to \\infty}'],
    ['Derivative', '\\frac{d}{dx}'],
    ['Partial', '\\frac{\\partial f}{\\partial x}'],
  ];
  const SYMBOLS = [
    ['Greek', ['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'theta', 'lambda', 'mu', 'pi', 'sigma', 'phi', 'omega',
      'Gamma', 'Delta', 'Theta', 'Lambda', 'Pi', 'Sigma', 'Phi', 'Omega']],
    ['Operators', ['pm', 'mp', 'times', 'div', 'cdot', 'leq', 'geq', 'neq', 'approx', 'equiv', 'propto', 'sim']],
    ['Arrows', ['rightarrow', 'leftarrow', 'Rightarrow', 'Leftarrow', 'leftrightarrow', 'mapsto']],
    ['Sets', ['in', 'notin', 'subset', 'supset', 'cup', 'cap', 'emptyset', 'forall', 'exists', 'infty']],
  ];

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M12 3c-2 0-2 2-2.5 6S8 21 6 21"/><path d="M12 3c1.5 0 2 1 2 2"/><path d="M6 21c-1.5 0-2-1-2-2"/><path d="M15 10h5M15 14h5"/></svg>';

  function clampSize(value) {
    const size = Number(value);
    if (!Number.isFinite(size)) return DEFAULT_SIZE;
    return Math.min(MAX_SIZE, Math.max(MIN_SIZE, Math.round(size * 100) / 100));
  }

  function cleanRecord(parsed) {
    return {
      latex: typeof parsed?.latex === 'string' ? parsed.latex.slice(0, MAX_LATEX) : '',
      fontSize: parsed && parsed.fontSize !== undefined && parsed.fontSize !== null && parsed.fontSize !== '' ? clampSize(parsed.fontSize) : DEFAULT_SIZE,
      displayMode: parsed?.displayMode !== false,
    };
  }

  function containerOf(note) {
    return note.querySelector('.math-container');
  }

  function recordOf(note) {
    return cleanRecord(kit.readRecord(containerOf(note), RECORD_KEY) || {});
  }

  // --- rendering ------------------------------------------------------------------------

  function renderLatex(latex, target, displayMode) {
    if (!target) return;
    if (!String(latex ?? '').trim()) {
      target.innerHTML = '<span class="note-type-empty">Enter a LaTeX expression above</span>';
      return;
    }
    if (window.katex?.render) {
      try {
        // trust off: \href, \url and \htmlClass-style commands cannot reach the page.
        window.katex.render(String(latex), target, { throwOnError: false, displayMode: displayMode !== false, output: 'html', trust: false });
        return;
      } catch (error) {
        target.innerHTML = '';
        const message = document.createElement('span');
        message.className = 'math-error';
        message.textContent = error?.message || 'Invalid LaTeX';
        target.appendChild(message);
        return;
      }
    }
    target.innerHTML = '';
    const code = document.createElement('code');
    code.className = 'math-source';
    code.textContent = String(latex);
    target.appendChild(code);
  }

  function previewSize(note, record) {
    const width = note.offsetWidth;
    return width > 0 && width < NARROW_WIDTH ? Math.max(0.8, record.fontSize * 0.7) : record.fontSize;
  }

  function showPreview(note, record, latex = record.latex) {
    const preview = note.querySelector('.math-preview');
    if (!preview) return;
    preview.style.fontSize = `${Math.round(previewSize(note, record) * 1000) / 1000}em`;
    renderLatex(latex, preview, record.displayMode);
  }

  // --- markup ---------------------------------------------------------------------------

  function panelsMarkup() {
    const templates = TEMPLATES.map(([label, latex]) =>
      `<button type="button" class="math-tpl-item" title="${kit.escape(latex)}" data-latex="${kit.escape(latex)}">${kit.escape(label)}</button>`).join('');
    const symbols = SYMBOLS.map(([group, names]) => `<div class="math-sym-group">${kit.escape(group)}</div>`
      + names.map((name) => `<button type="button" class="math-sym-item" title="\\${name}" data-latex="\\${name}">${name}</button>`).join('')).join('');
    return `<div class="math-templates" hidden>${templates}</div><div class="math-symbols" hidden>${symbols}</div>`;
  }

  function createBody(extra) {
    const parsed = kit.parseRecord(extra?.content);
    const record = parsed && Object.prototype.hasOwnProperty.call(parsed, 'latex')
      ? cleanRecord({ latex: 'E = mc^2', fontSize: DEFAULT_SIZE, displayMode: true, ...parsed })
      : { latex: 'E = mc^2', fontSize: DEFAULT_SIZE, displayMode: true };
    const separator = '<span class="note-type-toolbar-sep"></span>';
    return `<div class="math-container" ${kit.recordAttribute('math-data', record)}>`
      + '<div class="note-type-toolbar">'
      + '<button type="button" class="math-copy-btn" title="Copy LaTeX">Copy</button>'
      + separator
      + `<button type="button" class="math-size-btn" title="Smaller" data-step="${-SIZE_STEP}">A-</button>`
      + `<button type="button" class="math-size-btn" title="Larger" data-step="${SIZE_STEP}">A+</button>`
      + separator
      + '<button type="button" class="math-tpl-toggle" title="Templates">∑</button>'
      + '<button type="button" class="math-sym-toggle" title="Symbols">α</button>'
      + '</div>'
      + panelsMarkup()
      + `<textarea class="math-input" placeholder="Enter LaTeX expression..." spellcheck="false" rows="2" maxlength="${MAX_LATEX}">${kit.escape(record.latex)}</textarea>`
      + `<div class="math-preview" style="font-size:${record.fontSize}em"></div></div>`;
  }

  // --- editing --------------------------------------------------------------------------

  function storeRecord(note, record) {
    kit.writeRecord(containerOf(note), RECORD_KEY, record);
  }

  function typed(note) {
    const input = note.querySelector('.math-input');
    kit.afterPause(note, 'typing', TYPING_PAUSE_MS, () => {
      const record = { ...recordOf(note), latex: input.value.slice(0, MAX_LATEX) };
      storeRecord(note, record);
      showPreview(note, record);
      kit.commitEdit(note);
    });
  }

  function insertLatex(note, latex) {
    const input = note.querySelector('.math-input');
    const { selectionStart: start, selectionEnd: end, value } = input;
    input.value = (value.slice(0, start) + latex + value.slice(end)).slice(0, MAX_LATEX);
    const caret = Math.min(start + latex.length, input.value.length);
    input.focus();
    input.setSelectionRange(caret, caret);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  function resize(note, step) {
    const record = recordOf(note);
    record.fontSize = clampSize(record.fontSize + step);
    storeRecord(note, record);
    showPreview(note, record, note.querySelector('.math-input')?.value ?? record.latex);
    kit.commitEdit(note);
  }

  function togglePanel(note, shown, other) {
    const panel = note.querySelector(shown);
    const open = panel.hidden;
    panel.hidden = !open;
    note.querySelector(other).hidden = true;
  }

  async function copySource(note, button) {
    try {
      await navigator.clipboard.writeText(note.querySelector('.math-input').value);
      button.textContent = 'Copied!';
      setTimeout(() => { button.textContent = 'Copy'; }, COPIED_MS);
    } catch (error) {
      // The clipboard may be refused; the source stays in the field to copy by hand.
    }
  }

  function initAfterMount(note) {
    const container = containerOf(note);
    const input = note.querySelector('.math-input');
    if (!container || !input) return;
    showPreview(note, recordOf(note), input.value);
    kit.wireOnce(note, container, () => {
      input.addEventListener('input', () => typed(note));
      input.addEventListener('blur', () => kit.commitEdit(note));
      for (const button of container.querySelectorAll('button')) button.addEventListener('mousedown', (event) => event.preventDefault());
      container.querySelector('.math-copy-btn').addEventListener('click', (event) => copySource(note, event.currentTarget));
      for (const button of container.querySelectorAll('.math-size-btn')) {
        button.addEventListener('click', () => resize(note, Number(button.dataset.step)));
      }
      container.querySelector('.math-tpl-toggle').addEventListener('click', () => togglePanel(note, '.math-templates', '.math-symbols'));
      container.querySelector('.math-sym-toggle').addEventListener('click', () => togglePanel(note, '.math-symbols', '.math-templates'));
      for (const button of container.querySelectorAll('.math-tpl-item, .math-sym-item')) {
        button.addEventListener('click', () => insertLatex(note, button.dataset.latex));
      }
    });
  }

  // --- the registry's members -----------------------------------------------------------

  function serializeContent(note) {
    const input = note.querySelector('.math-input');
    const record = recordOf(note);
    if (input) record.latex = input.value.slice(0, MAX_LATEX);
    return JSON.stringify(record);
  }

  function sanitizeContent(content) {
    return JSON.stringify(cleanRecord(kit.parseRecord(content)));
  }

  function applyContent(note, content) {
    const update = kit.parseRecord(content);
    if (!update || !containerOf(note)) return;
    const record = cleanRecord({ ...recordOf(note), ...update });
    storeRecord(note, record);
    const input = note.querySelector('.math-input');
    if (input && typeof update.latex === 'string') input.value = record.latex;
    showPreview(note, record, input ? input.value : record.latex);
    kit.settle(note);
  }

  function onResize(note) {
    const preview = note.querySelector('.math-preview');
    if (preview) preview.style.fontSize = `${Math.round(previewSize(note, recordOf(note)) * 1000) / 1000}em`;
  }

  function getModalControls(note) {
    const record = recordOf(note);
    return kit.dialogGroup('Display Settings',
      kit.dialogRow('Font Size', `<input type="number" data-key="fontSize" min="${MIN_SIZE}" max="${MAX_SIZE}" step="${SIZE_STEP}" value="${record.fontSize}">`)
      + kit.dialogRow('Display Mode', kit.dialogToggle('displayMode', record.displayMode)));
  }

  function applyModalChanges(note, settings) {
    const record = recordOf(note);
    if (settings && settings.fontSize !== undefined) record.fontSize = clampSize(settings.fontSize);
    if (settings && settings.displayMode !== undefined) record.displayMode = settings.displayMode !== false;
    storeRecord(note, record);
    showPreview(note, record, note.querySelector('.math-input')?.value ?? record.latex);
  }

  window.NoteTypeRegistry.register({
    name: 'math',
    label: 'Math / LaTeX',
    icon: ICON,
    category: 'advanced',
    description: 'LaTeX equation editor with templates',
    borderCapable: true,
    builtin: false,
    defaultWidth: '380px',
    defaultHeight: '260px',
    contentFormat: 'json',
    createBody,
    initAfterMount,
    serializeContent,
    sanitizeContent,
    applyContent,
    onResize,
    getModalControls,
    applyModalChanges,
    renderLatex,
  });
  console.log('[NoteType] Math/LaTeX v2 registered');
})();
