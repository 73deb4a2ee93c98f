// The note factory: every note of every kind is built here, as the element contract that the
// serialisers, undo and collaboration read back. Bodies, styling and dragging live in notes-*.js.
(function () {
  'use strict';

  const MEDIA_KINDS = ['image', 'gif', 'pdf', 'video'];
  const CLEAN_KINDS = ['image', 'video', 'gif', 'pdf', 'voice'];
  const TEXT_KINDS_WITH_FONT = ['regular', 'plaintext'];
  const LEGACY_FONT_SIZES = { 1: '13px', 2: '16px', 3: '17px', 4: '20px', 5: '24px', 6: '32px', 7: '48px' };
  const STICKY_DEFAULT_FILL = '#fff176';
  const STICKY_DEFAULT_TEXT = '#333300';
  const DEFAULT_SIZES = {
    plaintext: ['max-content', 'auto'],
    checklist: ['200px', 'auto'],
    code: ['400px', '300px'],
    sticky: ['150px', '150px'],
    image: ['300px', 'auto'],
    gif: ['300px', 'auto'],
    pdf: ['600px', 'auto'],
    video: ['400px', '300px'],
    voice: ['280px', '56px'],
  };
  const TEXT_NOTE_SIZE = ['200px', null];
  const SAFE_LENGTH = /^(auto|max-content|min-content|fit-content|\d+(\.\d+)?(px|%|em|rem|vw|vh))$/i;
  // The old highlighter left class-name fragments such as "kw"> in saved code text.
  const HIGHLIGHTER_RESIDUE = /["'](?:kw|str|cmt|def|tag|attr|val)["']>/gi;

  // Code and voice notes fill their content in asynchronously: collaborators hear of a new one
  // once it is complete.
  const ASYNC_CONTENT_KINDS = ['code', 'voice'];
  const ASYNC_CONTENT_FRAMES = 3;

  // Text saved by the old highlighter is escaped markup with its class names left in; only such
  // text is cleaned and decoded, so code the user typed (even "&lt;") is never changed.
  function normalizeCodeText(value) {
    const text = value === null || value === undefined ? '' : String(value);
    HIGHLIGHTER_RESIDUE.lastIndex = 0;
    if (!HIGHLIGHTER_RESIDUE.test(text)) return text;
    return text
      .replace(HIGHLIGHTER_RESIDUE, '')
      .replace(/&lt;/g, '<')
      .replace(/&gt;/g, '>')
      .replace(/&amp;/g, '&')
      .replace(/&quot;/g, '"')
      .replace(/&#39;/g, "'")
      .replace(/&nbsp;/g, ' ');
  }

  function safeColor(value) {
    return typeof value === 'string' && NoteSecurity.isSafeColor(value) ? value.trim() : '';
  }

  function safeLength(value) {
    const text = typeof value === 'string' ? value.trim() : (typeof value === 'number' && Number.isFinite(value) ? `${value}px` : '');
    return SAFE_LENGTH.test(text) ? text : '';
  }

  function rootVariableHex(name) {
    const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    return value ? window.noteColorToHex(value) : '';
  }

  // --- ids and default colours ------------------------------------------------------------

  function generateUniqueNoteId(prefix = 'note') {
    let id;
    do {
      id = NoteSecurity.sanitizeDomId(`${prefix}-${Date.now()}-${Math.floor(Math.random() * 1000000)}`, prefix);
    } while (document.getElementById(id));
    return id;
  }

  function getThemeNoteStyleDefaults(type = 'regular') {
    if (String(type).trim().toLowerCase() === 'sticky') {
      return { bg: STICKY_DEFAULT_FILL, bodyBg: STICKY_DEFAULT_FILL, textColor: STICKY_DEFAULT_TEXT, titleColor: STICKY_DEFAULT_TEXT };
    }
    // Notes created together share one theme: it is read once for them (each read restyles the page).
    if (batchThemeDefaults) return { ...batchThemeDefaults };
    const defaults = readThemeNoteStyleDefaults();
    if (pendingColorReads) batchThemeDefaults = defaults;
    return { ...defaults };
  }

  function readThemeNoteStyleDefaults() {
    let background = '';
    try {
      background = window.noteColorToHex(window.resolveEffectiveBackgroundColor?.() || '');
    } catch (error) {
      console.warn('[Notes] Board background unreadable:', error);
    }
    background = background || rootVariableHex('--note-bg') || '#ffffff';
    const brightness = /^#[0-9a-f]{6}$/i.test(background) ? perceivedBrightness(background) : 200;
    const dark = brightness < 128;
    const bodyBg = dark ? darkenColor(background, 0.15) : background;
    const textColor = dark ? '#f0f0f0' : (rootVariableHex('--text-color') || rootVariableHex('--text-primary') || '#18181b');
    return { bg: darkenColor(bodyBg, -0.02), bodyBg, textColor, titleColor: textColor };
  }

  // --- the factory ------------------------------------------------------------------------

  function defaultSize(type) {
    if (DEFAULT_SIZES[type]) return DEFAULT_SIZES[type];
    if (window.NoteTypeRegistry?.isCustomType?.(type)) {
      const definition = NoteTypeRegistry.get(type) || {};
      return [definition.defaultWidth || '300px', definition.defaultHeight || 'auto'];
    }
    return TEXT_NOTE_SIZE;
  }

  function resolveStyles(type, extra) {
    const defaults = getThemeNoteStyleDefaults(type);
    const styles = {
      bg: safeColor(extra.bg) || defaults.bg,
      bodyBg: safeColor(extra.bodyBg) || defaults.bodyBg,
      textColor: safeColor(extra.textColor) || defaults.textColor,
      titleColor: safeColor(extra.titleColor) || safeColor(extra.textColor) || defaults.titleColor,
    };
    if (type === 'sticky') {
      const fill = safeColor(extra.bg) || safeColor(extra.bodyBg) || defaults.bg || STICKY_DEFAULT_FILL;
      styles.bg = fill;
      styles.bodyBg = fill;
    }
    return styles;
  }

  // Media content goes into the registry first; the note then holds "ref:<id>".
  function registerMediaContent(type, extra) {
    const content = extra.content;
    if (!content || !window.ResourceManager) return;
    // A data URL of another kind (text/html in a video note) would be stored and served as-is.
    if (typeof content === 'string' && /^data:/i.test(content)
      && !NoteSecurity.sanitizeMediaSource(content, type === 'video' ? 'video' : 'image')) return;
    try {
      const resourceType = type === 'image' ? undefined : type;
      const id = ResourceManager.registerResource(content, resourceType);
      if (id) extra.content = `ref:${id}`;
    } catch (error) {
      console.warn('[Notes] Media could not be registered:', error);
    }
  }

  function buildTitle(title, extra) {
    const allowBlank = Boolean(extra.allowBlankTitle);
    const rawTitle = title === null || title === undefined ? '' : String(title);
    const text = NoteSecurity.sanitizeTitleText(rawTitle || (allowBlank ? '' : 'Untitled'), { allowBlank });
    const source = typeof extra.titleHtml === 'string' && extra.titleHtml ? extra.titleHtml : NoteSecurity.escapeHtml(text);
    const html = NoteSecurity.sanitizeTitleHtml(source, { allowBlank });
    const plain = NoteSecurity.sanitizeTitleText(html, { allowBlank: true });
    return { html, plain };
  }

  function buildHeader(type, langLabel) {
    const header = document.createElement('div');
    header.className = 'note-header';
    const title = document.createElement('span');
    title.className = 'note-title';
    header.appendChild(title);
    if (type === 'code') {
      const label = document.createElement('span');
      label.className = 'note-lang-label';
      label.textContent = langLabel;
      header.appendChild(label);
    }
    return header;
  }

  function buildShapeBorder() {
    const svg = window.createSvgElement('svg', {
      class: 'sticky-shape-border', viewBox: '-10 -10 120 120', preserveAspectRatio: 'none', 'aria-hidden': 'true',
      focusable: 'false',
    });
    svg.appendChild(window.createSvgElement('path', { class: 'sticky-shape-border-path' }));
    return svg;
  }

  function applyFont(note, type, extra) {
    if (!TEXT_KINDS_WITH_FONT.includes(type)) return;
    const editor = note.querySelector('.text-editor');
    if (!editor) return;
    if (extra.fontFamily && NoteSecurity.isSafeFontFamily(extra.fontFamily)) editor.style.fontFamily = extra.fontFamily.trim();
    if (extra.fontSize !== undefined && extra.fontSize !== null && extra.fontSize !== '') {
      const key = String(extra.fontSize).trim();
      const size = LEGACY_FONT_SIZES[key] || key;
      editor.style.fontSize = size;
    }
  }

  function applyColors(note, type, extra, styles) {
    const header = note.querySelector('.note-header');
    const body = note.querySelector('.note-body');
    if (header) header.style.backgroundColor = styles.bg;
    if (type === 'sticky') {
      window.setStickyFill(note, styles.bg);
    } else {
      const clean = note.classList.contains('clean-mode');
      const bodyColor = safeColor(extra.bodyBg) || styles.bodyBg;
      if (!clean || safeColor(extra.bodyBg)) body.style.backgroundColor = bodyColor;
      if (!clean) note.style.backgroundColor = bodyColor;
      if (type === 'code') {
        const container = note.querySelector('.code-container');
        const gutter = note.querySelector('.line-numbers');
        if (container) container.style.backgroundColor = bodyColor;
        if (gutter) gutter.style.backgroundColor = darkenColor(bodyColor, -0.08) || bodyColor;
      }
    }
    applyNoteTextColor(note, styles.textColor, { includeTitle: false });
    const title = note.querySelector('.note-title');
    const titleHex = window.noteColorToHex(styles.titleColor);
    if (title && titleHex) title.style.color = titleHex;
  }

  function watchRegisteredKindSize(note, type) {
    const body = note.querySelector('.note-body');
    body.style.overflow = 'auto';
    body.style.height = '100%';
    let lastWidth = -1;
    let lastHeight = -1;
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].contentRect;
      const width = Math.round(box.width);
      const height = Math.round(box.height);
      if (width === lastWidth && height === lastHeight) return;
      lastWidth = width;
      lastHeight = height;
      note.classList.remove('nt-narrow', 'nt-medium', 'nt-wide');
      note.classList.add(width < 250 ? 'nt-narrow' : width <= 450 ? 'nt-medium' : 'nt-wide');
      try {
        NoteTypeRegistry.get(type)?.onResize?.(note, width, height);
      } catch (error) {
        console.error('[Notes] onResize failed:', error);
      }
    });
    observer.observe(note);
    note._noteResizeObserver = observer;
  }

  function placeOnLayer(id, extra) {
    const layer = typeof extra.layer === 'string' ? extra.layer.trim() : '';
    if (layer) window.LayerPanel.assignToLayer(id, layer, { markDirty: false });
    else window.LayerPanel.assignToActiveLayer(id, { markDirty: false });
  }

  // A note's computed colours can only be read by restyling the page. Notes created together (a
  // board being restored) have them read once all are in the page: one restyle for the board
  // instead of one per note.
  let pendingColorReads = null;
  let batchThemeDefaults = null;

  function readNoteColors(note, styles) {
    return {
      textColor: getNotePrimaryTextColor(note) || styles.textColor,
      titleColor: getNoteTitleColor(note) || styles.titleColor,
    };
  }

  // Opens a batch of notes created together and returns the call that closes it (reading their
  // colours back). A batch may span several tasks: a board built in slices reads every note's
  // colours in one restyle at its end. Inside an open batch this returns a call that does nothing.
  function beginNotesTogether() {
    if (pendingColorReads) return () => {};
    const pending = [];
    pendingColorReads = pending;
    return () => {
      if (pendingColorReads !== pending) return;
      pendingColorReads = null;
      batchThemeDefaults = null;
      for (const { id, note, styles } of pending) {
        if (state.notes[id] && document.getElementById(id) === note) Object.assign(state.notes[id], readNoteColors(note, styles));
      }
    };
  }

  function createNotesTogether(build) {
    const finish = beginNotesTogether();
    try {
      return build();
    } finally {
      finish();
    }
  }

  function createNote(x, y, title, type, extra, existingId = null) {
    extra = extra && typeof extra === 'object' ? extra : {};
    type = String(type === null || type === undefined ? '' : type).trim().toLowerCase() || 'default';
    const isExisting = existingId !== null && existingId !== undefined && existingId !== '';

    let id = isExisting ? NoteSecurity.sanitizeDomId(existingId, 'note') : generateUniqueNoteId('note');
    if (document.getElementById(id)) id = generateUniqueNoteId('note');

    const registry = window.NoteTypeRegistry;
    const isRegistered = Boolean(registry?.isCustomType?.(type));
    if (MEDIA_KINDS.includes(type)) registerMediaContent(type, extra);
    const styles = resolveStyles(type, extra);
    const border = {
      borderColor: NoteSecurity.sanitizeBorderColor(extra.borderColor),
      borderStyle: NoteSecurity.sanitizeBorderStyle(extra.borderStyle),
      borderWidth: NoteSecurity.sanitizeBorderWidth(extra.borderWidth, 0),
    };
    const lang = extra.lang !== undefined && extra.lang !== null ? normalizeCodeText(extra.lang).trim() : '';

    const note = document.createElement('div');
    note.className = 'note';
    note.id = id;
    note.style.left = `${Number(x) || 0}px`;
    note.style.top = `${Number(y) || 0}px`;
    note.style.zIndex = '10';
    note.dataset.type = type;
    if (extra.lang !== undefined && extra.lang !== null) note.dataset.lang = lang;
    const [defaultWidth, defaultHeight] = defaultSize(type);
    note.style.width = safeLength(extra.w) || defaultWidth;
    const height = safeLength(extra.h);
    if (height) note.style.height = height;
    else if (defaultHeight) note.style.height = defaultHeight;
    if (CLEAN_KINDS.includes(type)) note.classList.add('clean-mode');
    if (isRegistered && registry.isBorderCapable?.(type)) note.classList.add('border-capable');

    const titleParts = buildTitle(title, extra);
    const body = document.createElement('div');
    body.className = 'note-body';
    if (type === 'sticky') {
      note.classList.add('sticky-note');
      note.appendChild(buildShapeBorder());
    } else {
      note.appendChild(buildHeader(type, lang));
    }
    note.appendChild(body);
    window.NoteBodies.build(note, body, type, extra, isRegistered);
    if (type === 'sticky') applyStickyShape(note, extra.shape);

    const titleEl = note.querySelector('.note-title');
    if (titleEl) {
      if (titleParts.html) titleEl.innerHTML = titleParts.html;
      else titleEl.textContent = titleParts.plain;
    }

    window.NoteBodies.wire(note, type);
    applyFont(note, type, extra);
    applyColors(note, type, extra, styles);
    applyNoteBorderStyle(note, border);
    if (type === 'checklist' || isRegistered) {
      applyNoteSecondaryColor(note, extra.secondaryColor, body.style.backgroundColor || styles.bodyBg || styles.bg);
    }
    window.NoteInteraction.wire(note);
    window.markLongWords(note);

    const content = window.boardElement('content');
    content.appendChild(note);
    const appliedBorder = getNoteBorderStyle(note);
    const colors = pendingColorReads ? { textColor: styles.textColor, titleColor: styles.titleColor } : readNoteColors(note, styles);
    if (pendingColorReads) pendingColorReads.push({ id, note, styles });
    state.notes[id] = {
      rotation: 0,
      bg: styles.bg,
      bodyBg: window.noteColorToHex(body.style.backgroundColor) || styles.bodyBg,
      title: titleParts.plain,
      titleHtml: titleParts.html || '',
      textColor: colors.textColor,
      titleColor: colors.titleColor,
      borderColor: appliedBorder.borderColor,
      borderStyle: appliedBorder.borderStyle,
      borderWidth: appliedBorder.borderWidth,
    };

    if (isRegistered) {
      requestAnimationFrame(() => {
        if (document.getElementById(id) === note) watchRegisteredKindSize(note, type);
      });
    }
    window.NoteBodies.mount(note, type, extra, { sizeGiven: Boolean(safeLength(extra.w) || safeLength(extra.h)), bg: safeColor(extra.bg) || styles.bg });
    placeOnLayer(id, extra);

    if (!isExisting) {
      window.recordEdit(new window.CreateNoteCommand(window.captureNoteData(note)),
        { afterFrames: ASYNC_CONTENT_KINDS.includes(type) ? ASYNC_CONTENT_FRAMES : 0 });
    }

    if (isRegistered) {
      requestAnimationFrame(() => {
        if (document.getElementById(id) !== note) return;
        try {
          registry.get(type)?.initAfterMount?.(note, extra);
        } catch (error) {
          console.error(`[Notes] initAfterMount of ${type} failed:`, error);
        }
      });
    }
    return id;
  }

  Object.assign(window, {
    createNote,
    createNotesTogether,
    beginNotesTogether,
    generateUniqueNoteId,
    getThemeNoteStyleDefaults,
    normalizeCodeText,
  });
})();
