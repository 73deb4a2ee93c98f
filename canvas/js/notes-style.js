// Note styling: text colours and their read-back, automatic contrast accents, the outward note
// border and the sticky shapes. Colours from outside are checked and set through the style API.
(function () {
  'use strict';

  const STICKY_SHAPES = ['square', 'rounded', 'circle', 'diamond', 'heart', 'hexagon', 'speech-bubble'];
  const COMPLEX_SHAPES = ['diamond', 'heart', 'hexagon', 'speech-bubble'];
  const BASIC_BORDER_KINDS = ['regular', 'default', 'checklist', 'sticky', 'code'];
  const LIGHT_LUMINANCE = 0.55;

  const TEXT_TARGETS = ['.custom-type-body', '.markdown-container', '.markdown-editor', '.markdown-preview',
    '.math-container', '.math-input', '.math-preview', '.countdown-container', '.countdown-label',
    '.countdown-value', '.palette-container', '.poll-container', '.poll-question', '.poll-option-text',
    '.kanban-container', '.table-container', '.timeline-container', '.timeline-title', '.diff-container',
    '.diff-pane-content', '.bookmark-container', '.bookmark-title', '.embed-container', '.moodboard-container',
    '.chart-container'];
  const READ_BACK_TARGETS = ['.text-editor', '.sticky-content', '.checklist-container', '.chk-text', '.code-editor',
    '.custom-type-body', '.markdown-container', '.math-container', '.countdown-container', '.poll-container',
    '.kanban-container', '.table-container', '.timeline-container', '.diff-container', '.bookmark-container',
    '.chart-container', '.note-title'];

  // A colour with no opacity (as computed styles report a missing background).
  const TRANSPARENT = /^transparent$|^rgba\([^)]*,\s*0(?:\.0*)?\s*\)$/i;

  // An unbroken run of this many characters is a long word (see markLongWords).
  const LONG_WORD_CHARS = 500;

  let colorProbe = null;
  let longWordObserver = null;

  // Any CSS colour the browser accepts, as #rrggbb; '' when it does not parse or is transparent.
  function noteColorToHex(color) {
    if (typeof color !== 'string' || !color.trim()) return '';
    if (TRANSPARENT.test(color.trim())) return '';
    const direct = rgbToHex(color.trim());
    if (direct) return direct;
    if (!NoteSecurity.isSafeColor(color)) return '';
    if (!colorProbe) {
      colorProbe = document.createElement('span');
      colorProbe.style.display = 'none';
    }
    if (!colorProbe.isConnected) document.body.appendChild(colorProbe);
    colorProbe.style.color = '';
    colorProbe.style.color = color.trim();
    const resolved = getComputedStyle(colorProbe).color;
    if (TRANSPARENT.test(resolved)) return '';
    return rgbToHex(resolved);
  }

  function luminance(color) {
    const hex = noteColorToHex(color);
    const rgb = hex ? parseColorToRgb(hex) : null;
    if (!rgb) return null;
    return (0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b) / 255;
  }

  function isRegisteredKind(type) {
    return Boolean(window.NoteTypeRegistry?.isCustomType?.(type));
  }

  function applyNoteTextColor(noteElement, color, options = {}) {
    const { includeTitle = true } = options;
    const hex = noteColorToHex(color);
    if (!noteElement || !hex) return '';
    if (includeTitle) {
      const title = noteElement.querySelector('.note-title');
      if (title) title.style.color = hex;
    }
    for (const selector of ['.text-editor', '.sticky-content', '.checklist-container']) {
      const target = noteElement.querySelector(selector);
      if (target) target.style.color = hex;
    }
    for (const item of noteElement.querySelectorAll('.chk-text')) item.style.color = hex;
    const body = noteElement.querySelector('.note-body');
    if (body && isRegisteredKind(noteElement.dataset.type)) {
      body.style.setProperty('--text-primary', hex);
      body.style.color = hex;
    }
    for (const selector of TEXT_TARGETS) {
      const target = noteElement.querySelector(selector);
      if (target) target.style.color = hex;
    }
    return hex;
  }

  function colorOf(element) {
    if (!element) return '';
    return noteColorToHex(element.style.color) || (element.isConnected ? noteColorToHex(getComputedStyle(element).color) : '');
  }

  function getNotePrimaryTextColor(noteElement) {
    if (!noteElement) return '';
    for (const selector of READ_BACK_TARGETS) {
      const color = colorOf(noteElement.querySelector(selector));
      if (color) return color;
    }
    return '';
  }

  function getNoteTitleColor(noteElement) {
    return colorOf(noteElement?.querySelector('.note-title'));
  }

  function computeAutoSecondaryColor(backgroundColor) {
    const light = luminance(backgroundColor);
    if (light === null) return null;
    return light > LIGHT_LUMINANCE
      ? { border: 'rgba(0,0,0,0.12)', muted: 'rgba(0,0,0,0.45)' }
      : { border: 'rgba(255,255,255,0.12)', muted: 'rgba(255,255,255,0.45)' };
  }

  function applyNoteAutoContrast(noteElement) {
    const body = noteElement?.querySelector('.note-body');
    if (!body) return;
    const background = body.style.backgroundColor || (body.isConnected ? getComputedStyle(body).backgroundColor : '');
    const light = luminance(background);
    const base = light === null || light > LIGHT_LUMINANCE ? '0,0,0' : '255,255,255';
    body.style.setProperty('--nt-border', `rgba(${base},0.12)`);
    body.style.setProperty('--nt-muted', `rgba(${base},0.45)`);
    body.style.setProperty('--nt-strong', `rgba(${base},0.7)`);
  }

  // The accent of checklists and registered kinds: chosen by the user, or derived from the body colour.
  function applyNoteSecondaryColor(noteElement, secondaryColor, backgroundColor) {
    const body = noteElement?.querySelector('.note-body');
    if (!body) return;
    const chosen = /^#[0-9a-f]{6}$/i.test(String(secondaryColor || '').trim()) ? secondaryColor.trim().toLowerCase() : '';
    if (chosen) {
      body.style.setProperty('--border-color', `${chosen}30`);
      body.style.setProperty('--text-secondary', chosen);
      noteElement.dataset.secondaryColor = chosen;
      delete noteElement.dataset.secondaryAuto;
      return;
    }
    delete noteElement.dataset.secondaryColor;
    noteElement.dataset.secondaryAuto = '1';
    const auto = computeAutoSecondaryColor(backgroundColor);
    if (auto) {
      body.style.setProperty('--border-color', auto.border);
      body.style.setProperty('--text-secondary', auto.muted);
    }
  }

  // A table note keeps its accent in its own container too: the sheet's accent and grid colours,
  // and the accentColor of its data record (a record that does not parse is left alone).
  function applyTableAccentColor(noteElement, accentColor) {
    const container = noteElement?.dataset.type === 'table' ? noteElement.querySelector('.table-container') : null;
    const hex = noteColorToHex(String(accentColor ?? ''));
    if (!container || !hex) return;
    container.style.setProperty('--ss-accent', hex);
    container.style.setProperty('--ss-border', `${hex}40`);
    let record = null;
    try {
      record = JSON.parse(container.dataset.tableData ?? '');
    } catch {
      record = null;
    }
    if (!record || typeof record !== 'object' || Array.isArray(record)) return;
    record.accentColor = hex;
    container.dataset.tableData = JSON.stringify(record);
  }

  function isBorderCapableNoteType(type) {
    const kind = String(type || '').trim().toLowerCase();
    if (BASIC_BORDER_KINDS.includes(kind)) return true;
    return isRegisteredKind(kind) && Boolean(window.NoteTypeRegistry.isBorderCapable?.(kind));
  }

  function getNoteBorderStyle(noteElement) {
    if (!noteElement) return { borderColor: '', borderStyle: 'solid', borderWidth: 0 };
    const data = noteElement.dataset;
    const variable = (name) => noteElement.style.getPropertyValue(name).trim();
    const width = NoteSecurity.sanitizeBorderWidth(data.borderWidth ?? parseFloat(variable('--note-border-width')), 0);
    const color = NoteSecurity.sanitizeBorderColor(data.borderColor ?? variable('--note-border-color'));
    if (width === 0) return { borderColor: color, borderStyle: 'solid', borderWidth: 0 };
    const style = NoteSecurity.sanitizeBorderStyle(data.borderStyle ?? variable('--note-border-style'));
    return { borderColor: color, borderStyle: style, borderWidth: width };
  }

  function writeNoBorder(noteElement, keptColor) {
    noteElement.dataset.borderColor = keptColor;
    noteElement.dataset.borderStyle = 'solid';
    noteElement.dataset.borderWidth = '0';
    noteElement.style.setProperty('--note-border-width', '0px');
    noteElement.style.setProperty('--note-border-style', 'solid');
    noteElement.style.setProperty('--note-border-color', 'transparent');
    noteElement.style.setProperty('--sticky-border-dash', 'none');
    noteElement.classList.remove('has-custom-border');
    noteElement.querySelector('.sticky-shape-border-path')?.removeAttribute('pathLength');
  }

  function dashPattern(width) {
    const dash = Math.max(2, Math.round(width * 2.4));
    const gap = Math.max(2, Math.round(width * 1.8));
    return { dash, gap };
  }

  function applyNoteBorderStyle(noteElement, options = {}) {
    if (!noteElement) return { borderColor: '', borderStyle: 'solid', borderWidth: 0 };
    if (!isBorderCapableNoteType(noteElement.dataset.type)) {
      writeNoBorder(noteElement, '');
      return { borderColor: '', borderStyle: 'solid', borderWidth: 0 };
    }
    const current = getNoteBorderStyle(noteElement);
    const pick = (key) => (options[key] !== undefined ? options[key] : current[key]);
    const borderWidth = NoteSecurity.sanitizeBorderWidth(pick('borderWidth'), 0);
    const borderStyle = NoteSecurity.sanitizeBorderStyle(pick('borderStyle'));
    let borderColor = noteColorToHex(NoteSecurity.sanitizeBorderColor(pick('borderColor')));
    if (borderWidth === 0) {
      writeNoBorder(noteElement, borderColor);
      return { borderColor, borderStyle: 'solid', borderWidth: 0 };
    }
    borderColor = borderColor || '#000000';
    noteElement.dataset.borderColor = borderColor;
    noteElement.dataset.borderStyle = borderStyle;
    noteElement.dataset.borderWidth = String(borderWidth);
    noteElement.style.setProperty('--note-border-color', borderColor);
    noteElement.style.setProperty('--note-border-style', borderStyle);
    noteElement.style.setProperty('--note-border-width', `${borderWidth}px`);
    noteElement.classList.add('has-custom-border');
    const path = noteElement.querySelector('.sticky-shape-border-path');
    if (borderStyle === 'dashed') {
      const { dash, gap } = dashPattern(borderWidth);
      noteElement.style.setProperty('--sticky-border-dash', `${dash} ${gap}`);
      // A path length that is a whole number of dash periods closes the pattern without a seam.
      if (path && path.getAttribute('d')) {
        const reps = Math.max(20, Math.round(400 / (dash + gap)));
        path.setAttribute('pathLength', String(reps * (dash + gap)));
      }
    } else {
      noteElement.style.setProperty('--sticky-border-dash', 'none');
      path?.removeAttribute('pathLength');
    }
    return { borderColor, borderStyle, borderWidth };
  }

  function applyStickyShape(noteElement, shape) {
    if (!noteElement) return 'square';
    const applied = NoteSecurity.sanitizeStickyShape(shape);
    for (const name of STICKY_SHAPES) noteElement.classList.remove(`sticky-${name}`);
    noteElement.classList.add(`sticky-${applied}`);
    noteElement.dataset.shape = applied;
    const path = noteElement.querySelector('.sticky-shape-border-path');
    if (path) {
      const source = COMPLEX_SHAPES.includes(applied) ? document.getElementById(`shape-${applied}`) : null;
      const d = source?.getAttribute('d');
      if (d) path.setAttribute('d', d);
      else path.removeAttribute('d');
    }
    // The dash period depends on the path, so a shape change re-derives it.
    if (noteElement.classList.contains('has-custom-border')) applyNoteBorderStyle(noteElement, {});
    return applied;
  }

  // ---- note colour ----

  // The fill also goes into a data attribute: the text-colour rules key on it, since rules that
  // read the style attribute restyle every sticky note whenever any inline style changes.
  function setStickyFill(note, colour) {
    note.style.backgroundColor = colour;
    note.style.setProperty('--sticky-fill-color', colour);
    note.dataset.stickyFill = String(colour || '').trim().toLowerCase();
  }

  function noteKind(note) {
    if (note.dataset.type) return note.dataset.type;
    if (note.classList.contains('sticky-note')) return 'sticky';
    return note.querySelector('.code-editor') ? 'code' : 'regular';
  }

  // A note's colours as one record: the header (a sticky note's fill, a voice memo's own colour),
  // the body and whether the note is see-through. The colour command's undo step holds it.
  function getNoteColors(note) {
    return {
      bg: ItemRecords.noteHeaderColor(note),
      bodyBg: noteKind(note) === 'sticky' ? '' : ItemRecords.noteBodyColor(note),
      clean: note.classList.contains('clean-mode'),
    };
  }

  // Applies such a record. Colours that do not parse leave their part as it is; an automatic
  // accent follows the new body colour.
  function applyNoteColors(note, colors) {
    if (!note || !colors || typeof colors !== 'object') return;
    const bg = noteColorToHex(typeof colors.bg === 'string' ? colors.bg : '');
    const bodyBg = noteColorToHex(typeof colors.bodyBg === 'string' ? colors.bodyBg : '');
    const kind = noteKind(note);
    if (kind === 'voice') {
      if (bg) window.setVoiceNoteColor?.(note.id, bg);
    } else if (kind === 'sticky') {
      if (bg) setStickyFill(note, bg);
    } else {
      const header = note.querySelector('.note-header');
      const body = note.querySelector('.note-body');
      if (header && bg) header.style.backgroundColor = bg;
      if (body && bodyBg) {
        body.style.backgroundColor = bodyBg;
        note.style.backgroundColor = bodyBg;
        const container = note.querySelector('.code-container');
        const gutter = note.querySelector('.line-numbers');
        if (container) container.style.backgroundColor = bodyBg;
        if (gutter) gutter.style.backgroundColor = darkenColor(bodyBg, -0.08) || bodyBg;
      }
    }
    if (typeof colors.clean === 'boolean') note.classList.toggle('clean-mode', colors.clean);
    if (note.dataset.secondaryAuto === '1') applyNoteSecondaryColor(note, '', bodyBg || bg);
    const record = state.notes[note.id];
    if (record) {
      if (bg) record.bg = bg;
      if (bodyBg) record.bodyBg = bodyBg;
    }
  }

  // ---- long unbroken words ----

  // The browser breaks a word wider than its line by shaping the rest of the word again for each
  // line; with kerning and ligatures that costs time growing with the square of the word's length
  // (one 100,000-character word held the page for many seconds). A note whose text holds such a
  // word gets the class `long-words`, whose style turns both off. The text is measured as text,
  // never by laying it out.
  function hasLongWord(text) {
    let run = 0;
    for (let i = 0; i < text.length; i++) {
      if (text.charCodeAt(i) <= 32) run = 0;
      else if (++run >= LONG_WORD_CHARS) return true;
    }
    return false;
  }

  function measureLongWords(note) {
    note.classList.toggle('long-words', hasLongWord(note.textContent || ''));
  }

  // Text typed, undone or received later is measured again before the browser lays it out.
  function watchLongWords() {
    const content = window.boardElement('content');
    if (longWordObserver || !content) return;
    longWordObserver = new MutationObserver((records) => {
      const notes = new Set();
      for (const record of records) {
        const node = record.target.nodeType === Node.ELEMENT_NODE ? record.target : record.target.parentElement;
        const note = node?.closest('.note');
        if (note) notes.add(note);
      }
      for (const note of notes) measureLongWords(note);
    });
    longWordObserver.observe(content, { childList: true, characterData: true, subtree: true });
  }

  // Called by the note factory as it builds a note, so the first layout is already the quick one.
  function markLongWords(note) {
    watchLongWords();
    measureLongWords(note);
  }

  Object.assign(window, {
    markLongWords,
    noteColorToHex,
    applyNoteTextColor,
    getNotePrimaryTextColor,
    getNoteTitleColor,
    applyNoteAutoContrast,
    applyNoteSecondaryColor,
    applyTableAccentColor,
    computeAutoSecondaryColor,
    isBorderCapableNoteType,
    getNoteBorderStyle,
    applyNoteBorderStyle,
    applyStickyShape,
    stickyBorderDash: dashPattern,
    setStickyFill,
    noteKind,
    getNoteColors,
    applyNoteColors,
  });
})();
