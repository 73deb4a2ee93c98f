// Note composer: the create-note dialog that a right click on empty board opens. The left column
// configures the note, the preview shows it, and "Create Note" turns the composer's state into one
// createNote call at the clicked board point. Everything typed here is plain text.
(function () {
  'use strict';

  const AUTO_ACCENT = '#6366f1';
  const CODE_COLOR_DARK_BOARD = '#1a1d26';
  const CODE_COLOR_LIGHT_BOARD = '#1d2230';
  const FALLBACK_FONT_STACK = '"Segoe UI", "Inter", "Roboto", "Helvetica Neue", Arial, sans-serif';
  const DARK_BOARD_LUMINANCE = 0.45;
  const GREY_SATURATION = 0.15;
  const BODY_MIX = -0.03;
  const COUNTDOWN_DAYS = 7;
  const PICKER_REATTACH_MS = 50;
  const KIND_PICKER_REATTACH_MS = 20;
  const VOICE_SETTLE_MS = 300;
  const ERROR_COLOR = '#ef4444';
  const MAX_BORDER_WIDTH = 24;

  const BASIC_KINDS = ['regular', 'checklist', 'sticky', 'plaintext', 'code', 'image', 'voice'];
  const BORDER_BASICS = ['regular', 'checklist', 'sticky', 'code'];
  const THEME_BACKGROUNDS = [
    ['amoled-mode', '#000000'], ['midnight-mode', '#0f1226'], ['dark-mode', '#1c1f24'], ['high-contrast-mode', '#000000'],
    ['neon-mode', '#0c001a'], ['sepia-mode', '#f4ecd6'], ['blush-mode', '#fbe7ee'], ['mint-mode', '#e6f7ef'],
  ];
  const LIGHT_BOARD = '#f4f3ef';

  // id, label, then colour, text, accent and border on a light board and on a dark one.
  const PALETTES = [
    ['sky', 'Sky', ['#bcd9ff', '#0c1f3d', '#3b5bdb', '#5577bb'], ['#3a5478', '#e6efff', '#7aa2ff', '#88aaff']],
    ['sage', 'Sage', ['#cce8b5', '#1a3a1e', '#386641', '#5e8a3e'], ['#3d5340', '#dff5d4', '#7ac06f', '#8acc78']],
    ['sun', 'Sun', ['#ffe28a', '#3d2a05', '#c48b00', '#b08810'], ['#5c4a1a', '#fff2c8', '#ffd25e', '#eecc44']],
    ['coral', 'Coral', ['#ffb3a0', '#4a1410', '#c84838', '#bb5544'], ['#5e2a26', '#ffd6cc', '#ff7e6b', '#ee6655']],
    ['lavender', 'Lavender', ['#d9c7f5', '#26143d', '#7a3fcc', '#8a6acc'], ['#4a3868', '#ece0ff', '#bb88ee', '#aa77dd']],
    ['charcoal', 'Charcoal', ['#26292f', '#ffffff', '#8aa4d8', '#3c4250'], ['#0c0e12', '#ffffff', '#8aa4d8', '#2a2e38']],
    ['midnight', 'Midnight', ['#141b34', '#ffffff', '#5fd0ff', '#2a3158'], ['#060a1a', '#ffffff', '#5fd0ff', '#1a234a']],
    ['ink', 'Ink', ['#1a1d26', '#ffffff', '#ffd25e', '#2e323e'], ['#050608', '#ffffff', '#ffd25e', '#1c1f28']],
    ['plum', 'Plum', ['#2a1a3d', '#ffffff', '#bb88ee', '#432b5e'], ['#0e0618', '#ffffff', '#bb88ee', '#2a1942']],
  ].map(([id, label, light, dark]) => ({ id, label, light, dark }));
  const PALETTE_HUES = [['sky', 210], ['sage', 100], ['sun', 50], ['coral', 10], ['lavender', 270]];

  // The kinds offered, with the composer's own wording; a registered kind appears under the
  // category its registration names, whatever group this table puts it in.
  const OFFERED_LABELS = [
    ['regular', 'Regular Note'], ['checklist', 'Checklist'], ['sticky', 'Sticky Note'], ['plaintext', 'Plain Text'],
    ['code', 'Code Snippet'], ['image', 'Image'], ['voice', 'Voice Note'], ['bookmark', 'Bookmark / Link'],
    ['embed', 'Embed (YouTube, Figma...)'], ['moodboard', 'Moodboard / Gallery'], ['markdown', 'Markdown'],
    ['math', 'Math / LaTeX'], ['table', 'Table / Spreadsheet'], ['poll', 'Poll / Vote'], ['planner', 'Planner / Calendar'],
  ];
  const COMING_SOON = [
    ['color-palette', 'Color Palette (disabled)'], ['chart', 'Chart (disabled)'], ['diff', 'Diff / Compare (disabled)'],
    ['kanban', 'Kanban Board (disabled)'], ['countdown', 'Countdown Timer (disabled)'], ['timeline', 'Timeline (disabled)'],
  ];
  const OFFERED_ORDER = OFFERED_LABELS.map(([name]) => name);
  const OFFERED_LABEL = new Map(OFFERED_LABELS);

  const GROUPS = {
    regular: ['color', 'border', 'title', 'text-color'],
    checklist: ['color', 'border', 'title', 'text-color', 'accent'],
    sticky: ['color', 'shape', 'border', 'text-color'],
    plaintext: ['text-color', 'font'],
    code: ['color', 'border', 'title', 'code'],
    image: ['color', 'image'],
    voice: ['color', 'voice'],
  };
  const REGISTERED_GROUPS = ['color', 'title', 'text-color', 'accent'];

  const CODE_EXTENSIONS = ['txt', 'md', 'json', 'js', 'ts', 'tsx', 'jsx', 'html', 'css', 'py', 'sql', 'c', 'cpp', 'h', 'hpp',
    'java', 'sh', 'xml', 'yaml', 'yml'];
  const LANG_BY_EXTENSION = {
    py: 'python', html: 'html', css: 'css', sql: 'sql', c: 'c', cpp: 'cpp', cc: 'cpp', hpp: 'cpp', java: 'java',
    sh: 'bash', bash: 'bash', js: 'javascript', ts: 'javascript', tsx: 'javascript', jsx: 'javascript',
  };

  let composer = null;
  let activePaletteId = null;
  let wired = false;
  // Set while the composer writes its own fields, whose events are not the user's.
  let writingForm = false;

  const byId = (id) => document.getElementById(id);

  // ---- board background and palettes ----

  function boardBackground() {
    const effective = window.resolveEffectiveBackgroundColor?.();
    if (typeof effective === 'string' && /^#[0-9a-f]{6}$/i.test(effective.trim())) return effective.trim().toLowerCase();
    const root = document.documentElement.classList;
    const themed = THEME_BACKGROUNDS.find(([name]) => root.contains(name));
    return themed ? themed[1] : LIGHT_BOARD;
  }

  function isDarkBoard(background = boardBackground()) {
    const luminance = relativeLuminance(background);
    return luminance !== null && luminance < DARK_BOARD_LUMINANCE;
  }

  function paletteColors(palette, dark = isDarkBoard()) {
    const [color, text, accent, border] = dark ? palette.dark : palette.light;
    return { color, text, accent, border };
  }

  // The palette that suits the board: the one whose hue is nearest the background's complement.
  function automaticPaletteId(background = boardBackground()) {
    const hsl = colorToHsl(background);
    if (!hsl) return 'sky';
    if (hsl.s < GREY_SATURATION) return isDarkBoard(background) ? 'coral' : 'sky';
    const wanted = (hsl.h + 180) % 360;
    const distance = (hue) => {
      const d = Math.abs(hue - wanted) % 360;
      return Math.min(d, 360 - d);
    };
    let best = PALETTE_HUES[0];
    for (const entry of PALETTE_HUES) if (distance(entry[1]) < distance(best[1])) best = entry;
    return best[0];
  }

  function currentPalette() {
    return PALETTES.find((palette) => palette.id === activePaletteId) || PALETTES[0];
  }

  // ---- kinds ----

  function voiceAvailable() {
    return typeof window.toggleVoiceRecording === 'function';
  }

  function registeredDefinition(kind) {
    return window.NoteTypeRegistry.isCustomType(kind) ? window.NoteTypeRegistry.get(kind) : null;
  }

  // A kind the composer can make; anything else counts as a regular note.
  function acceptedKind(value) {
    const kind = String(value ?? '').trim().toLowerCase();
    if (kind === 'voice') return voiceAvailable() ? kind : 'regular';
    if (BASIC_KINDS.includes(kind) || registeredDefinition(kind)) return kind;
    return 'regular';
  }

  // The option groups of the kind select: each kind once, under its registration's category.
  function offeredGroups() {
    const soon = new Set(COMING_SOON.map(([name]) => name));
    const rank = (name) => {
      const index = OFFERED_ORDER.indexOf(name);
      return index === -1 ? OFFERED_ORDER.length : index;
    };
    const groups = [];
    for (const { label, types } of window.NoteTypeRegistry.getCategoryList()) {
      const options = types
        .map((definition, order) => ({ definition, order }))
        .filter(({ definition }) => !soon.has(definition.name)
          && (definition.builtin ? BASIC_KINDS.includes(definition.name) && (definition.name !== 'voice' || voiceAvailable()) : true))
        .sort((a, b) => rank(a.definition.name) - rank(b.definition.name) || a.order - b.order)
        .map(({ definition }) => ({ value: definition.name, label: OFFERED_LABEL.get(definition.name) || definition.label || definition.name }));
      if (options.length) groups.push({ label, options });
    }
    const disabled = COMING_SOON.filter(([name]) => registeredDefinition(name))
      .map(([value, label]) => ({ value, label, disabled: true }));
    if (disabled.length) groups.push({ label: 'Coming Soon', options: disabled });
    return groups;
  }

  function fillKindSelect(select) {
    const groups = offeredGroups();
    select.replaceChildren(...groups.map((group) => {
      const element = document.createElement('optgroup');
      element.label = group.label;
      for (const option of group.options) {
        const item = document.createElement('option');
        item.value = option.value;
        item.textContent = option.label;
        item.disabled = Boolean(option.disabled);
        element.appendChild(item);
      }
      return element;
    }));
  }

  // ---- state ----

  function defaultFont() {
    return window.QuorvaneFonts?.getDefaultFontValue?.() || FALLBACK_FONT_STACK;
  }

  function defaultsFor(kind) {
    const colors = paletteColors(currentPalette());
    return {
      type: kind,
      title: '',
      content: '',
      color: kind === 'code' ? (isDarkBoard() ? CODE_COLOR_DARK_BOARD : CODE_COLOR_LIGHT_BOARD) : colors.color,
      stickyShape: 'square',
      borderColor: colors.border,
      borderStyle: 'solid',
      borderWidth: 5,
      lang: 'javascript',
      fontFamily: defaultFont(),
      fontSize: kind === 'plaintext' ? '32' : '16',
      textColor: colors.text,
      imageDataUrl: '',
      imageConfirmed: false,
      secondaryColor: '',
    };
  }

  function weekFromNow() {
    const date = new Date();
    date.setDate(date.getDate() + COUNTDOWN_DAYS);
    return date;
  }

  // ---- the form ----

  function setColorField(id, value) {
    const input = byId(id);
    if (!input) return;
    input.value = value;
    input.setAttribute('value', value);
  }

  function setField(id, value) {
    const field = byId(id);
    if (field) field.value = value;
  }

  function writeForm() {
    writingForm = true;
    try {
      writeFields();
    } finally {
      writingForm = false;
    }
  }

  function writeFields() {
    setColorField('new-note-color', composer.color);
    setColorField('new-note-text-color', composer.textColor);
    setColorField('new-note-border-color', composer.borderColor);
    setColorField('new-note-secondary-color', AUTO_ACCENT);
    setField('new-note-border-style', composer.borderStyle);
    setField('new-note-border-width', String(composer.borderWidth));
    setField('new-note-shape', composer.stickyShape);
    setField('new-note-name', composer.title);
    setField('new-note-lang', composer.lang);
    setField('new-note-font-size', composer.fontSize);
    const font = byId('new-note-font');
    if (font) {
      window.QuorvaneFonts.populateSelect(font);
      font.value = composer.fontFamily;
    }
    for (const id of ['new-note-border-style', 'new-note-shape', 'new-note-lang', 'new-note-font']) {
      byId(id)?.dispatchEvent(new Event('change'));
    }
  }

  function showGroups(kind) {
    const shown = new Set(registeredDefinition(kind) ? REGISTERED_GROUPS : GROUPS[kind] || GROUPS.regular);
    if (kind === 'countdown' && registeredDefinition(kind)) shown.add('countdown');
    for (const group of document.querySelectorAll('#modal-create [data-nc-group]')) {
      group.hidden = !shown.has(group.dataset.ncGroup);
    }
    if (kind === 'checklist' || registeredDefinition(kind)) setTimeout(() => window.ColorPicker?.initAll?.(), KIND_PICKER_REATTACH_MS);
  }

  function drawSwatches() {
    const holder = byId('nc-palette-swatches');
    if (!holder) return;
    const dark = isDarkBoard();
    holder.replaceChildren(...PALETTES.map((palette) => {
      const colors = paletteColors(palette, dark);
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'nc-swatch';
      button.title = palette.label;
      button.dataset.palette = palette.id;
      button.style.background = colors.color;
      button.style.borderColor = colors.border;
      button.classList.toggle('active', palette.id === activePaletteId);
      return button;
    }));
  }

  function markSwatches() {
    for (const button of document.querySelectorAll('#nc-palette-swatches .nc-swatch')) {
      button.classList.toggle('active', button.dataset.palette === activePaletteId);
    }
  }

  function choosePalette(id) {
    const palette = PALETTES.find((entry) => entry.id === id);
    if (!palette) return;
    syncFromPreview();
    const colors = paletteColors(palette);
    activePaletteId = id;
    Object.assign(composer, { color: colors.color, textColor: colors.text, borderColor: colors.border, secondaryColor: colors.accent });
    setColorField('new-note-color', colors.color);
    setColorField('new-note-text-color', colors.text);
    setColorField('new-note-border-color', colors.border);
    setColorField('new-note-secondary-color', colors.accent);
    markSwatches();
    redraw();
  }

  function setImageStatus(text, isError = false) {
    const status = byId('nc-image-status');
    if (!status) return;
    status.textContent = text;
    status.style.color = isError ? ERROR_COLOR : '';
  }

  function clearFiles() {
    for (const id of ['new-note-code-file', 'new-note-image-file']) setField(id, '');
    setImageStatus('');
  }

  function resetCountdownFields() {
    setField('nc-countdown-label', 'Countdown');
    setField('nc-countdown-target', '');
    setField('nc-countdown-mode', 'countdown');
  }

  function resetFor(value) {
    const kind = acceptedKind(value);
    window.resetVoiceRecorder?.();
    composer = defaultsFor(kind);
    clearFiles();
    resetCountdownFields();
    const select = byId('new-note-type');
    if (select && select.value !== kind) {
      select.value = kind;
      writingForm = true;
      select.dispatchEvent(new Event('change'));
      writingForm = false;
    }
    writeForm();
    showGroups(kind);
    if (kind === 'countdown' && !byId('nc-countdown-target').value) setField('nc-countdown-target', window.localMinuteText(weekFromNow()));
    const badge = byId('nc-selected-type-label');
    if (badge) badge.textContent = select?.selectedOptions[0]?.textContent || registeredDefinition(kind)?.label || kind;
    redraw();
  }

  // ---- preview ----

  function syncFromPreview() {
    if (!composer) return;
    const typed = window.NoteComposerPreview.read();
    if (typed.title !== undefined) composer.title = typed.title;
    if (typed.content !== undefined) composer.content = typed.content;
  }

  function redraw() {
    const definition = registeredDefinition(composer.type);
    window.NoteComposerPreview.render({ ...composer, definition });
  }

  const MANUAL_COLOR_FIELDS = { 'new-note-color': 'color', 'new-note-text-color': 'textColor', 'new-note-border-color': 'borderColor', 'new-note-secondary-color': 'secondaryColor' };
  const PLAIN_FIELDS = { 'new-note-name': 'title', 'new-note-border-style': 'borderStyle', 'new-note-shape': 'stickyShape', 'new-note-lang': 'lang', 'new-note-font': 'fontFamily', 'new-note-font-size': 'fontSize' };

  function onFormInput(event) {
    const target = event.target;
    if (writingForm || !composer || !(target instanceof Element) || !target.closest('.note-composer-left')) return;
    const id = target.id;
    if (!MANUAL_COLOR_FIELDS[id] && !PLAIN_FIELDS[id] && id !== 'new-note-border-width') return;
    syncFromPreview();
    if (MANUAL_COLOR_FIELDS[id]) {
      composer[MANUAL_COLOR_FIELDS[id]] = target.value;
      activePaletteId = null;
      markSwatches();
    } else if (id === 'new-note-border-width') {
      const width = Math.round(Number(target.value));
      composer.borderWidth = Number.isFinite(width) ? Math.min(MAX_BORDER_WIDTH, Math.max(0, width)) : 0;
    } else {
      composer[PLAIN_FIELDS[id]] = target.value;
    }
    const title = id === 'new-note-name' && document.querySelector('#note-composer-preview [data-field="title"]');
    if (title) title.textContent = composer.title;
    else redraw();
  }

  function onPreviewInput(event) {
    const title = event.target.closest?.('[data-field="title"]');
    if (!title || !composer) return;
    composer.title = window.NoteComposerPreview.plainText(title.innerText);
    setField('new-note-name', composer.title);
  }

  // ---- files ----

  function extensionOf(name) {
    const match = /\.([^.]+)$/.exec(String(name));
    return match ? match[1].toLowerCase() : '';
  }

  async function takeCodeFile(file) {
    if (!file || !CODE_EXTENSIONS.includes(extensionOf(file.name))) return;
    syncFromPreview();
    composer.content = await file.text();
    if (!composer.title.trim()) composer.title = file.name.replace(/\.[^.]+$/, '');
    composer.lang = LANG_BY_EXTENSION[extensionOf(file.name)] || 'plaintext';
    setField('new-note-name', composer.title);
    ensureLangOption(composer.lang);
    setField('new-note-lang', composer.lang);
    byId('new-note-lang')?.dispatchEvent(new Event('change'));
    redraw();
  }

  function ensureLangOption(lang) {
    const select = byId('new-note-lang');
    if (!select || [...select.options].some((option) => option.value === lang)) return;
    const option = document.createElement('option');
    option.value = lang;
    option.textContent = lang.toUpperCase();
    select.appendChild(option);
  }

  function takeImageFile(file) {
    if (!file) return;
    if (!String(file.type).startsWith('image/')) {
      setImageStatus('Only image files are allowed.', true);
      return;
    }
    window.readFileAsDataUrl(file).then((dataUrl) => {
      if (!composer || composer.type !== 'image') return;
      composer.imageDataUrl = dataUrl;
      composer.imageConfirmed = false;
      setImageStatus('Image selected. Click confirm to place it.');
      redraw();
    }, () => setImageStatus('The image could not be read.', true));
  }

  function confirmImage() {
    if (!composer?.imageDataUrl) {
      setImageStatus('Select an image first.', true);
      return;
    }
    composer.imageConfirmed = true;
    setImageStatus('Image confirmed.');
  }

  function wireDropZone(zoneId, inputId, take) {
    const zone = byId(zoneId);
    const input = byId(inputId);
    if (!zone || !input) return;
    zone.addEventListener('click', () => input.click());
    zone.addEventListener('dragover', (event) => {
      event.preventDefault();
      zone.classList.add('drag-over');
    });
    zone.addEventListener('dragleave', () => zone.classList.remove('drag-over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('drag-over');
      take(event.dataTransfer?.files?.[0]);
    });
    input.addEventListener('change', () => take(input.files?.[0]));
  }

  // ---- create ----

  function checklistMarkup(content) {
    const escape = NoteSecurity.escapeHtml;
    return window.NoteComposerPreview.checklistRows(content).map((row) =>
      `<div class="chk-item${row.done ? ' completed' : ''}"><input type="checkbox" class="chk-checkbox"${row.done ? ' checked' : ''}>`
      + `<span class="chk-text">${escape(row.text)}</span></div>`).join('');
  }

  function chosenAccent() {
    const value = byId('new-note-secondary-color')?.value || AUTO_ACCENT;
    return value.toLowerCase() === AUTO_ACCENT ? '' : value;
  }

  function registeredContent(kind, definition) {
    const preview = document.querySelector('#note-composer-preview .ncp-registered');
    let content = '';
    if (preview && typeof definition.serializeContent === 'function') {
      try {
        content = String(definition.serializeContent(preview) ?? '');
      } catch (error) {
        console.error(`[NoteComposer] Reading the preview of ${kind} failed:`, error);
        content = '';
      }
    }
    if (kind === 'countdown') {
      const target = byId('nc-countdown-target')?.value;
      const when = target ? new Date(target) : weekFromNow();
      content = JSON.stringify({
        label: byId('nc-countdown-label')?.value.trim() || 'Countdown',
        target: (Number.isNaN(when.getTime()) ? weekFromNow() : when).toISOString(),
        startedAt: new Date().toISOString(),
        mode: byId('nc-countdown-mode')?.value === 'stopwatch' ? 'stopwatch' : 'countdown',
        labels: { days: 'days', hours: 'hrs', minutes: 'min', seconds: 'sec' },
      });
    } else if (!content || content === '{}') {
      content = definition.contentFormat === 'json' ? NotePalette.getDefaultContent(kind) : '';
      if (!content) content = '{}';
    }
    const accent = chosenAccent();
    if (accent) {
      let record;
      try {
        record = JSON.parse(content);
      } catch {
        record = null;
      }
      content = JSON.stringify(record && typeof record === 'object' && !Array.isArray(record) ? { ...record, accentColor: accent } : { accentColor: accent });
    }
    return content;
  }

  function finish() {
    resetFor('regular');
    window.closeModals();
  }

  async function recordedVoice() {
    if (window.voiceState?.isRecording) {
      await window.toggleVoiceRecording();
      await new Promise((resolve) => setTimeout(resolve, VOICE_SETTLE_MS));
    }
    return typeof window.recordedVoiceDataUrl === 'string' ? window.recordedVoiceDataUrl : '';
  }

  async function confirmCreateNote() {
    if (!composer) resetFor('regular');
    syncFromPreview();
    const kind = composer.type;
    const definition = registeredDefinition(kind);
    const color = composer.color || defaultsFor(kind).color;
    const options = { bg: color, bodyBg: kind === 'sticky' ? color : darkenColor(color, BODY_MIX, color), content: composer.content };
    let title = composer.title.trim();

    if (BORDER_BASICS.includes(kind) || (definition && window.NoteTypeRegistry.isBorderCapable(kind))) {
      options.borderColor = NoteSecurity.sanitizeBorderColor(composer.borderColor) || color;
      options.borderStyle = composer.borderStyle;
      options.borderWidth = composer.borderWidth;
    }
    if (['regular', 'checklist', 'sticky'].includes(kind) || definition) {
      options.textColor = composer.textColor;
      options.titleColor = composer.textColor;
    }
    if (['regular', 'checklist', 'code'].includes(kind)) options.allowBlankTitle = true;
    if (['regular', 'sticky', 'plaintext'].includes(kind)) options.content = NoteSecurity.escapeHtml(composer.content);

    if (kind === 'plaintext') {
      if (!composer.content.trim()) {
        finish();
        window.notifyError('Empty plain text note was skipped.');
        return null;
      }
      delete options.bg;
      delete options.bodyBg;
      options.fontFamily = composer.fontFamily;
      options.fontSize = /^\d+(\.\d+)?$/.test(String(composer.fontSize).trim()) ? `${String(composer.fontSize).trim()}px` : composer.fontSize;
      options.textColor = composer.textColor;
      title = '';
    } else if (kind === 'sticky') {
      title = '';
      options.shape = composer.stickyShape;
    } else if (kind === 'checklist') {
      options.allowEmptyChecklist = true;
      options.content = checklistMarkup(composer.content);
      const accent = chosenAccent();
      if (accent) options.secondaryColor = accent;
    } else if (kind === 'code') {
      options.lang = composer.lang;
    } else if (kind === 'image') {
      if (!composer.imageConfirmed || !composer.imageDataUrl) {
        window.AppDialogs.alert({ title: 'Image Note', message: 'Drop/select an image and click confirm before creating the note.' });
        return null;
      }
      options.content = composer.imageDataUrl;
    } else if (kind === 'voice') {
      const clip = await recordedVoice();
      if (!clip) {
        window.AppDialogs.alert({ title: 'Voice Note', message: 'No audio recorded. Please record audio before creating a voice note.' });
        return null;
      }
      options.content = clip;
      title = '';
    } else if (definition) {
      // A typed title is kept; without one the note is headed by the kind's label.
      title = title || definition.label || definition.name;
      options.allowBlankTitle = true;
      options.content = registeredContent(kind, definition);
      const accent = chosenAccent();
      if (accent) options.secondaryColor = accent;
      if (kind === 'countdown') title = JSON.parse(options.content).label;
    }

    const point = state.tempCreatePos || {};
    const id = createNote(Number(point.x) || 0, Number(point.y) || 0, title, kind, options);
    if (kind === 'plaintext') {
      const editor = document.getElementById(id)?.querySelector('.text-editor');
      if (editor) {
        editor.style.color = composer.textColor;
        editor.style.fontFamily = options.fontFamily;
        editor.style.fontSize = options.fontSize;
      }
      if (state.notes[id]) state.notes[id].textColor = composer.textColor;
    }
    finish();
    return id;
  }

  // ---- published operations ----

  function resetNoteCreationForm() {
    wire();
    const select = byId('new-note-type');
    if (select) fillKindSelect(select);
    activePaletteId = automaticPaletteId();
    const preview = byId('note-composer-preview');
    preview?.classList.add('ncp-enter');
    preview?.addEventListener('animationend', () => preview.classList.remove('ncp-enter'), { once: true });
    drawSwatches();
    resetFor('regular');
    refreshComposerProjectBg();
    window.applyModalAutoScale(byId('modal-create'));
    setTimeout(() => window.ColorPicker?.initAll?.(), PICKER_REATTACH_MS);
  }

  function toggleExtraInputs() {
    const select = byId('new-note-type');
    resetFor(select ? select.value : 'regular');
  }

  function refreshComposerProjectBg() {
    window.NoteComposerPreview.copyBoardBackground();
  }

  function wire() {
    if (wired) return;
    const modal = byId('modal-create');
    if (!modal) return;
    wired = true;
    byId('new-note-type')?.addEventListener('change', (event) => {
      if (!writingForm && composer && acceptedKind(event.target.value) !== composer.type) toggleExtraInputs();
    });
    modal.addEventListener('input', onFormInput);
    modal.addEventListener('change', (event) => {
      if (event.target.tagName === 'SELECT' || event.target.type === 'color') onFormInput(event);
    });
    byId('note-composer-preview')?.addEventListener('input', onPreviewInput);
    byId('nc-palette-swatches')?.addEventListener('click', (event) => {
      const swatch = event.target.closest?.('.nc-swatch');
      if (swatch) choosePalette(swatch.dataset.palette);
    });
    wireDropZone('nc-code-drop', 'new-note-code-file', takeCodeFile);
    wireDropZone('nc-image-drop', 'new-note-image-file', takeImageFile);
    byId('nc-image-confirm')?.addEventListener('click', confirmImage);
    byId('voice-record-btn')?.addEventListener('click', () => window.toggleVoiceRecording?.());
    byId('nc-create')?.addEventListener('click', () => window.confirmCreateNote());
    for (const id of ['nc-cancel', 'nc-close']) byId(id)?.addEventListener('click', () => window.closeModals());
    modal.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') window.closeModals();
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();

  Object.assign(window, { resetNoteCreationForm, toggleExtraInputs, refreshComposerProjectBg, confirmCreateNote });
})();
