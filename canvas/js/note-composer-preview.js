// The note composer's live preview: a mock of the note being composed, drawn from the composer's
// state after every change of the form. Its title and text are editable as plain text and are
// read back into the state; nothing in it reaches the board until "Create Note".
(function () {
  'use strict';

  const REGULAR_WIDTH_PX = 260;
  const STICKY_SIZE_PX = 170;
  const CODE_SIZE_PX = [400, 300];
  const REGISTERED_FALLBACK_WIDTH = '350px';
  const REGISTERED_MAX_HEIGHT_PX = 400;
  const BODY_MIX = -0.03;
  const GUTTER_MIX = -0.08;
  const FIT_MARGIN_PX = 32;
  const MIN_FIT_SCALE = 0.4;
  const NO_FIT_SCALE = 0.99;
  const VOICE_BARS = 35;
  const VOICE_BAR_MIN_HALF_PX = 1;
  const STICKY_PATHS = {
    diamond: 'M50 2 L98 50 L50 98 L2 50 Z',
    heart: 'M50 92 C50 92 10 66 10 37 C10 21 22 10 36 10 C44 10 50 14 50 21 C50 14 56 10 64 10 C78 10 90 21 90 37 C90 66 50 92 50 92 Z',
    hexagon: 'M25 6 L75 6 L96 50 L75 94 L25 94 L4 50 Z',
    'speech-bubble': 'M14 10 H86 C92 10 96 14 96 20 V63 C96 69 92 73 86 73 H61 L48 92 L50 73 H14 C8 73 4 69 4 63 V20 C4 14 8 10 14 10 Z',
  };
  const BORDER_KINDS = ['regular', 'checklist', 'sticky', 'code'];
  const CHECK_MARK = /^\s*\[([xX ])\]\s*/;

  let fitObserver = null;

  const pane = () => document.getElementById('nc-preview-pane');
  const host = () => document.getElementById('note-composer-preview');

  function brightness(color) {
    return perceivedBrightness(color) ?? 200;
  }

  // Text typed in the preview, as the state keeps it: line feeds kept, carriage returns and
  // zero-width spaces dropped, no-break spaces as spaces; whitespace alone is no text.
  function plainText(value) {
    const text = String(value ?? '').replace(/[\r\u200b]/g, '').replace(/\u00a0/g, ' ');
    return text.trim() ? text : '';
  }

  function editable(className, text, placeholder, field) {
    const el = document.createElement('div');
    el.className = `ncp-editable ${className}`;
    el.contentEditable = 'plaintext-only';
    el.spellcheck = false;
    el.dataset.placeholder = placeholder;
    if (field) el.dataset.field = field;
    el.textContent = text || '';
    return el;
  }

  // Checklist rows from content lines: "[x]" ticks a row, "[ ]" leaves it open; blank lines go.
  function checklistRows(content) {
    const rows = [];
    for (const line of String(content || '').split('\n')) {
      if (!line.trim()) continue;
      const mark = CHECK_MARK.exec(line);
      rows.push({ done: Boolean(mark && mark[1].toLowerCase() === 'x'), text: mark ? line.slice(mark[0].length) : line });
    }
    return rows;
  }

  function checklistContent(rows) {
    return rows.map((row) => `${row.done ? '[x]' : '[ ]'} ${row.text}`).join('\n');
  }

  function applyBorder(el, model) {
    const width = model.borderWidth;
    if (!width) return;
    el.classList.add('ncp-bordered');
    el.style.setProperty('--ncp-border-width', `${width}px`);
    el.style.setProperty('--ncp-border-style', model.borderStyle);
    el.style.setProperty('--ncp-border-color', model.borderColor || model.color);
  }

  function headed(kindClass, model, titlePlaceholder) {
    const note = document.createElement('div');
    note.className = `ncp-note ${kindClass}`;
    const header = document.createElement('div');
    header.className = 'ncp-header';
    header.style.background = model.color;
    const title = editable('ncp-title', model.title, titlePlaceholder, 'title');
    title.style.color = model.textColor;
    header.appendChild(title);
    const body = document.createElement('div');
    body.className = 'ncp-body';
    body.style.background = darkenColor(model.color, BODY_MIX, model.color);
    body.style.color = model.textColor;
    note.append(header, body);
    return { note, header, title, body };
  }

  function regular(model) {
    const { note, body } = headed('ncp-regular', model, 'Title...');
    note.style.width = `${REGULAR_WIDTH_PX}px`;
    const content = editable('ncp-content', model.content, 'Write note details...', 'content');
    content.style.fontFamily = model.fontFamily;
    body.appendChild(content);
    return note;
  }

  function checklistRow(row) {
    const el = document.createElement('div');
    el.className = 'ncp-chk-row';
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'ncp-chk-box';
    box.checked = row.done;
    const text = editable('ncp-chk-text', row.text, 'Item text...');
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'ncp-chk-remove';
    remove.title = 'Remove item';
    remove.textContent = '×';
    el.append(box, text, remove);
    return el;
  }

  function checklist(model) {
    const { note, body } = headed('ncp-checklist', model, 'Title...');
    note.style.width = `${REGULAR_WIDTH_PX}px`;
    const list = document.createElement('div');
    list.className = 'ncp-chk-list';
    const rows = checklistRows(model.content);
    for (const row of rows.length ? rows : [{ done: false, text: '' }]) list.appendChild(checklistRow(row));
    const add = document.createElement('button');
    add.type = 'button';
    add.className = 'ncp-chk-add';
    add.textContent = '+ Add Item';
    body.append(list, add);
    return note;
  }

  function onChecklistKey(event) {
    if (event.key === 'Enter' && event.target.closest?.('[data-field="title"]')) {
      event.preventDefault();
      return;
    }
    const text = event.target.closest?.('.ncp-chk-text');
    if (!text || event.key !== 'Enter') return;
    event.preventDefault();
    const row = checklistRow({ done: false, text: '' });
    text.closest('.ncp-chk-row').after(row);
    row.querySelector('.ncp-chk-text').focus();
  }

  function onChecklistClick(event) {
    const target = event.target;
    if (target.closest?.('.ncp-chk-add')) {
      const row = checklistRow({ done: false, text: '' });
      host().querySelector('.ncp-chk-list')?.appendChild(row);
      row.querySelector('.ncp-chk-text').focus();
      return;
    }
    const remove = target.closest?.('.ncp-chk-remove');
    if (!remove) return;
    const row = remove.closest('.ncp-chk-row');
    if (row.parentElement.children.length > 1) {
      row.remove();
      return;
    }
    row.querySelector('.ncp-chk-text').textContent = '';
    row.querySelector('.ncp-chk-box').checked = false;
  }

  function sticky(model) {
    const note = document.createElement('div');
    note.className = `ncp-note ncp-sticky ncp-shape-${model.stickyShape}`;
    note.style.width = `${STICKY_SIZE_PX}px`;
    note.style.height = `${STICKY_SIZE_PX}px`;
    const path = STICKY_PATHS[model.stickyShape];
    if (path) {
      const svg = createSvgElement('svg', { class: 'ncp-sticky-shape', viewBox: '0 0 100 100', preserveAspectRatio: 'none', 'aria-hidden': 'true' });
      const shape = createSvgElement('path', { d: path, fill: model.color });
      if (model.borderWidth > 0) {
        shape.setAttribute('stroke', model.borderColor || model.color);
        shape.setAttribute('stroke-width', String(model.borderWidth));
        shape.setAttribute('vector-effect', 'non-scaling-stroke');
        if (model.borderStyle === 'dashed') {
          const { dash, gap } = window.stickyBorderDash(model.borderWidth);
          shape.setAttribute('stroke-dasharray', `${dash} ${gap}`);
        }
      }
      svg.appendChild(shape);
      note.appendChild(svg);
    } else {
      note.style.background = model.color;
      applyBorder(note, model);
    }
    const content = editable('ncp-sticky-text', model.content, 'Write sticky note...', 'content');
    content.style.color = model.textColor;
    note.appendChild(content);
    return note;
  }

  function plaintext(model) {
    const note = document.createElement('div');
    note.className = 'ncp-plaintext';
    const badge = document.createElement('span');
    badge.className = 'ncp-badge';
    badge.textContent = 'Plain text';
    const sample = editable('ncp-plain-text', model.content, 'Type here...', 'content');
    sample.style.fontFamily = model.fontFamily;
    sample.style.fontSize = `${model.fontSize}px`;
    sample.style.color = model.textColor;
    const hint = document.createElement('p');
    hint.className = 'ncp-hint';
    hint.textContent = 'Floats freely on the canvas — click on the canvas to place it';
    note.append(badge, sample, hint);
    return note;
  }

  function code(model) {
    const { note, header, body } = headed('ncp-code', model, 'Title...');
    note.style.width = `${CODE_SIZE_PX[0]}px`;
    note.style.height = `${CODE_SIZE_PX[1]}px`;
    const ink = brightness(model.color) > 128 ? '#1a1a1a' : '#e6e6e6';
    header.querySelector('.ncp-title').style.color = ink;
    const lang = document.createElement('span');
    lang.className = 'ncp-lang';
    lang.textContent = model.lang;
    header.appendChild(lang);
    body.style.color = ink;
    const gutter = document.createElement('div');
    gutter.className = 'ncp-gutter';
    gutter.style.background = darkenColor(model.color, GUTTER_MIX, model.color);
    const lines = Math.max(1, String(model.content || '').split('\n').length);
    gutter.textContent = Array.from({ length: lines }, (_, i) => String(i + 1)).join('\n');
    const editor = editable('ncp-code-text', model.content, '// Paste or drop code file here', 'content');
    editor.addEventListener('input', () => {
      const count = Math.max(1, editor.innerText.split('\n').length);
      gutter.textContent = Array.from({ length: count }, (_, i) => String(i + 1)).join('\n');
    });
    body.append(gutter, editor);
    return note;
  }

  function image(model) {
    const note = document.createElement('div');
    note.className = 'ncp-image';
    if (model.imageDataUrl) {
      const img = document.createElement('img');
      img.alt = '';
      img.src = model.imageDataUrl;
      note.appendChild(img);
    } else {
      note.classList.add('ncp-image-empty');
      note.textContent = 'Drop image to preview';
    }
    return note;
  }

  // Heights of the decorative waveform: a sine with some noise, never below a thin bar.
  function voiceBarHalfHeights(random = Math.random) {
    return Array.from({ length: VOICE_BARS }, (_, i) =>
      Math.max(VOICE_BAR_MIN_HALF_PX, 3 + 12 * Math.sin(0.7 * i) + random() * 8));
  }

  function voice(model) {
    const note = document.createElement('div');
    note.className = 'ncp-voice';
    note.style.background = model.color;
    note.style.color = brightness(model.color) > 128 ? '#000000' : '#ffffff';
    const play = document.createElement('span');
    play.className = 'ncp-voice-play';
    const bars = document.createElement('div');
    bars.className = 'ncp-voice-bars';
    for (const half of voiceBarHalfHeights()) {
      const bar = document.createElement('span');
      bar.style.height = `${half * 2}px`;
      bars.appendChild(bar);
    }
    const time = document.createElement('span');
    time.className = 'ncp-voice-time';
    time.textContent = '00:12';
    note.append(play, bars, time);
    return note;
  }

  function fallbackCard(definition) {
    const card = document.createElement('div');
    card.className = 'ncp-card';
    if (typeof definition.icon === 'string' && /^\s*<svg[\s>]/i.test(definition.icon) && window.DOMPurify) {
      const icon = document.createElement('div');
      icon.className = 'ncp-card-icon';
      icon.innerHTML = DOMPurify.sanitize(definition.icon, { USE_PROFILES: { svg: true } });
      card.appendChild(icon);
    }
    const label = document.createElement('strong');
    label.textContent = definition.label || definition.name;
    const description = document.createElement('p');
    description.textContent = definition.description || '';
    const hint = document.createElement('p');
    hint.className = 'ncp-hint';
    hint.textContent = 'Click "Create Note" to add to canvas';
    card.append(label, description, hint);
    return card;
  }

  function registered(model) {
    const definition = model.definition;
    const note = document.createElement('div');
    note.className = 'ncp-note ncp-registered';
    note.dataset.type = definition.name;
    note.style.width = definition.defaultWidth || REGISTERED_FALLBACK_WIDTH;
    note.style.height = definition.defaultHeight || 'auto';
    note.style.maxHeight = `${REGISTERED_MAX_HEIGHT_PX}px`;
    const header = document.createElement('div');
    header.className = 'note-header';
    header.style.background = model.color;
    const title = document.createElement('span');
    title.className = 'note-title';
    title.textContent = definition.label || definition.name;
    header.appendChild(title);
    const body = document.createElement('div');
    body.className = 'note-body';
    body.style.background = darkenColor(model.color, BODY_MIX, model.color);
    note.append(header, body);

    let html = '';
    if (typeof definition.createBody === 'function') {
      try {
        html = definition.createBody({ content: NotePalette.getDefaultContent(definition.name), bg: model.color });
      } catch (error) {
        console.error(`[NoteComposer] The preview of ${definition.name} failed:`, error);
        html = '';
      }
    }
    if (typeof html !== 'string' || !html.trim()) return fallbackCard(definition);
    // A registered kind builds its own body and escapes what it shows, as on the board.
    body.innerHTML = html;
    window.applyNoteTextColor(note, model.textColor);
    if (model.secondaryColor) {
      window.applyNoteSecondaryColor(note, model.secondaryColor, model.color);
      window.applyTableAccentColor(note, model.secondaryColor);
    }
    requestAnimationFrame(() => {
      if (!note.isConnected) return;
      try {
        definition.initAfterMount?.(note, { content: NotePalette.getDefaultContent(definition.name), bg: model.color });
      } catch (error) {
        // The preview is only a picture of the kind; its wiring may fail outside the board.
      }
    });
    return note;
  }

  const BUILDERS = { regular, checklist, sticky, plaintext, code, image, voice };

  // model: the composer's state plus `definition` for a registered kind.
  function render(model) {
    const target = host();
    if (!target) return null;
    const build = model.definition ? registered : BUILDERS[model.type] || regular;
    const note = build(model);
    if (BORDER_KINDS.includes(model.type) && model.type !== 'sticky') applyBorder(note, model);
    target.replaceChildren(note);
    scheduleFit();
    return note;
  }

  // What the user typed in the preview: title, content and the checklist's rows.
  function read() {
    const target = host();
    const result = {};
    const title = target?.querySelector('[data-field="title"]');
    if (title) result.title = plainText(title.innerText);
    const content = target?.querySelector('[data-field="content"]');
    if (content) result.content = plainText(content.innerText);
    const rows = target?.querySelectorAll('.ncp-chk-row');
    if (rows?.length) {
      result.content = checklistContent([...rows]
        .map((row) => ({ done: row.querySelector('.ncp-chk-box').checked, text: plainText(row.querySelector('.ncp-chk-text').innerText).replace(/\n/g, ' ') }))
        .filter((row) => row.text));
    }
    return result;
  }

  function fit() {
    const area = pane();
    const note = host()?.firstElementChild;
    if (!area || !note) return;
    note.style.transform = '';
    const border = (parseFloat(note.style.getPropertyValue('--ncp-border-width')) || 0) * 2;
    const width = note.offsetWidth + border;
    const height = note.offsetHeight + border;
    if (!width || !height) return;
    const room = (size, available) => (available - 2 * FIT_MARGIN_PX) / size;
    const scale = Math.max(MIN_FIT_SCALE, Math.min(1, room(width, area.clientWidth), room(height, area.clientHeight)));
    if (scale < NO_FIT_SCALE) note.style.transform = `scale(${scale.toFixed(4)})`;
  }

  function scheduleFit() {
    requestAnimationFrame(() => requestAnimationFrame(fit));
  }

  // The board's own background (colour, pattern and its size) behind the preview.
  function copyBoardBackground() {
    const area = pane();
    const board = window.boardElement('viewport');
    if (!area || !board) return;
    const style = getComputedStyle(board);
    for (const property of ['background-color', 'background-image', 'background-size', 'background-position', 'background-repeat']) {
      area.style.setProperty(property, style.getPropertyValue(property));
    }
  }

  function init() {
    const target = host();
    if (!target) return;
    target.addEventListener('keydown', onChecklistKey);
    target.addEventListener('click', onChecklistClick);
    if (typeof ResizeObserver === 'function' && !fitObserver) {
      fitObserver = new ResizeObserver(() => fit());
      fitObserver.observe(pane());
    }
    window.addEventListener('resize', fit);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();

  window.NoteComposerPreview = { render, read, fit, copyBoardBackground, checklistRows, plainText, voiceBarHalfHeights };
})();
