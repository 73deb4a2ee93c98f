// The colour palette note: swatches with optional labels, shown and copied as hex, RGB or HSL,
// with colour editing, reordering, random additions, preset palettes and export as text.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'paletteData';
  const MAX_COLORS = 50;
  const MAX_COLOR_TEXT = 20;
  const MAX_LABEL = 50;
  const FALLBACK_COLOR = '#888888';
  const FORMATS = ['hex', 'rgb', 'hsl'];
  const COPIED_MS = 1200;
  const PRESET_NAME_MS = 1500;
  const DEFAULT_COLORS = ['#FF6B6B', '#4ECDC4', '#45B7D1', '#96CEB4', '#FFEAA7', '#DDA0DD'];
  const HEX_COLOR = /^#[0-9a-f]{6}$/i;

  const PRESETS = [
    { name: 'Material', colors: ['#F44336', '#E91E63', '#9C27B0', '#3F51B5', '#2196F3', '#00BCD4', '#4CAF50', '#FF9800'] },
    { name: 'Pastel', colors: ['#FFB3BA', '#FFDFBA', '#FFFFBA', '#BAFFC9', '#BAE1FF', '#E8BAFF', '#FFB3E6', '#B3FFE6'] },
    { name: 'Tailwind', colors: ['#EF4444', '#F59E0B', '#10B981', '#3B82F6', '#8B5CF6', '#EC4899', '#06B6D4', '#84CC16'] },
    { name: 'Monochrome', colors: ['#111111', '#333333', '#555555', '#777777', '#999999', '#BBBBBB', '#DDDDDD', '#F5F5F5'] },
    { name: 'Earth', colors: ['#8B4513', '#A0522D', '#CD853F', '#DEB887', '#F5DEB3', '#D2B48C', '#BC8F8F', '#556B2F'] },
  ];

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M12 3a9 9 0 1 0 0 18c1.1 0 1.6-.9 1.2-1.8-.5-1.1.2-2.2 1.4-2.2H17a4 4 0 0 0 4-4c0-5.5-4-10-9-10z"/><circle cx="7.5" cy="11" r="1"/><circle cx="10" cy="7" r="1"/><circle cx="15" cy="7.5" r="1"/></svg>';

  // The preset this page applied last, for the next press of "Presets".
  let lastPreset = -1;

  const emptyRecord = () => ({ colors: [], labels: [], format: 'hex' });
  const defaultRecord = () => ({ colors: [...DEFAULT_COLORS], labels: [], format: 'hex' });

  function sanitizeRecord(parsed) {
    const colors = (Array.isArray(parsed.colors) ? parsed.colors : []).slice(0, MAX_COLORS).map((color) => {
      const value = typeof color === 'string' ? color.trim().slice(0, MAX_COLOR_TEXT) : '';
      return HEX_COLOR.test(value) ? value : FALLBACK_COLOR;
    });
    const labels = (Array.isArray(parsed.labels) ? parsed.labels : []).slice(0, MAX_COLORS)
      .map((label) => (typeof label === 'string' ? label.slice(0, MAX_LABEL) : ''));
    return { colors, labels, format: FORMATS.includes(parsed.format) ? parsed.format : 'hex' };
  }

  // --- colour texts ---------------------------------------------------------------------

  function channels(hex) {
    const value = parseInt(String(hex).slice(1), 16);
    return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
  }

  function formatColor(hex, format) {
    if (!HEX_COLOR.test(hex)) return String(hex);
    if (format === 'rgb') return `rgb(${channels(hex).join(', ')})`;
    if (format === 'hsl') {
      const hsl = window.colorToHsl(hex);
      return `hsl(${Math.round(hsl.h)}, ${Math.round(hsl.s * 100)}%, ${Math.round(hsl.l * 100)}%)`;
    }
    return hex.toUpperCase();
  }

  function getContrastColor(hex) {
    const [r, g, b] = channels(hex);
    return (0.299 * r + 0.587 * g + 0.114 * b) / 255 > 0.55 ? '#000000' : '#ffffff';
  }

  function randomColor() {
    return window.hslToHex(Math.floor(Math.random() * 360), 0.7, 0.6).toLowerCase();
  }

  // --- drawing --------------------------------------------------------------------------

  const containerOf = (note) => note.querySelector('.palette-container');
  const recordOf = (note) => sanitizeRecord(kit.readRecord(containerOf(note), RECORD_KEY) || emptyRecord());

  function swatchMarkup(data, color, index) {
    const shown = kit.escape(formatColor(color, data.format));
    const label = data.labels[index];
    const labelMarkup = label ? `<span class="palette-label" style="color:${getContrastColor(color)}">${kit.escape(label)}</span>` : '';
    return `<div class="palette-swatch" data-index="${index}" draggable="true" style="background:${color}" title="Click to copy ${shown}">`
      + `${labelMarkup}<span class="palette-hex">${shown}</span></div>`;
  }

  function renderPalette(note, data) {
    const container = containerOf(note);
    if (!container) return;
    kit.writeRecord(container, RECORD_KEY, data);
    const formats = FORMATS.map((format) =>
      `<button type="button" class="pal-format-btn${format === data.format ? ' active' : ''}" data-fmt="${format}">${format.toUpperCase()}</button>`).join('');
    container.innerHTML = `<div class="note-type-toolbar">${formats}<span class="note-type-toolbar-sep"></span>`
      + `<span class="palette-count">${data.colors.length} colors</span></div>`
      + `<div class="palette-grid">${data.colors.map((color, index) => swatchMarkup(data, color, index)).join('')}</div>`
      + '<div class="palette-actions"><button type="button" class="note-type-add-btn palette-add-btn">+ Color</button>'
      + '<button type="button" class="palette-preset-btn">Presets</button>'
      + '<button type="button" class="palette-export-btn">Export</button></div>';
    kit.wireEntryDrag(container.querySelector('.palette-grid'), {
      entrySelector: '.palette-swatch',
      onMove: (from, to) => moveColor(note, from, to),
    });
  }

  function changed(note, data) {
    renderPalette(note, data);
    kit.commitEdit(note);
  }

  // --- behaviour ------------------------------------------------------------------------

  function moveColor(note, from, to) {
    const data = recordOf(note);
    const [color] = data.colors.splice(from, 1);
    data.colors.splice(to, 0, color);
    if (data.labels.length) {
      while (data.labels.length < data.colors.length) data.labels.push('');
      const [label] = data.labels.splice(from, 1);
      data.labels.splice(to, 0, label);
    }
    changed(note, data);
  }

  async function copyWithFeedback(text, onCopied) {
    try {
      await navigator.clipboard.writeText(text);
      onCopied();
    } catch (error) {
      // The clipboard may be refused; nothing to tell.
    }
  }

  function copySwatch(note, swatch) {
    const data = recordOf(note);
    const color = data.colors[Number(swatch.dataset.index)];
    if (!color) return;
    copyWithFeedback(formatColor(color, data.format), () => {
      swatch.classList.add('copied');
      setTimeout(() => swatch.classList.remove('copied'), COPIED_MS);
    });
  }

  function exportColors(note, button) {
    const data = recordOf(note);
    copyWithFeedback(data.colors.map((color) => formatColor(color, data.format)).join(', '), () => {
      button.textContent = 'Copied!';
      setTimeout(() => { button.textContent = 'Export'; }, COPIED_MS);
    });
  }

  function addColor(note) {
    const data = recordOf(note);
    if (data.colors.length >= MAX_COLORS) return;
    data.colors.push(randomColor());
    changed(note, data);
  }

  function nextPreset(note) {
    lastPreset = (lastPreset + 1) % PRESETS.length;
    const preset = PRESETS[lastPreset];
    changed(note, { ...recordOf(note), colors: [...preset.colors], labels: [] });
    const shown = containerOf(note).querySelector('.palette-preset-btn');
    if (shown) {
      shown.textContent = preset.name;
      setTimeout(() => { shown.textContent = 'Presets'; }, PRESET_NAME_MS);
    }
  }

  // The system colour chooser on one swatch: the swatch follows each change, and the choice is
  // one edit when the chooser closes. A chooser closed without a choice leaves its hidden input
  // until the next render.
  function editColor(note, swatch) {
    const index = Number(swatch.dataset.index);
    const data = recordOf(note);
    if (!data.colors[index]) return;
    const input = document.createElement('input');
    input.type = 'color';
    input.className = 'palette-color-input';
    input.value = data.colors[index].toLowerCase();
    containerOf(note).appendChild(input);
    input.addEventListener('input', () => {
      const current = recordOf(note);
      current.colors[index] = input.value;
      kit.writeRecord(containerOf(note), RECORD_KEY, current);
      swatch.style.background = input.value;
      const shown = formatColor(input.value, current.format);
      const hex = swatch.querySelector('.palette-hex');
      if (hex) hex.textContent = shown;
      swatch.title = `Click to copy ${shown}`;
    });
    input.addEventListener('change', () => {
      input.remove();
      changed(note, recordOf(note));
    });
    input.click();
  }

  async function editLabel(note, swatch) {
    const index = Number(swatch.dataset.index);
    const before = recordOf(note);
    if (!before.colors[index]) return;
    const answer = await window.AppDialogs.prompt({
      title: 'Color label:', initialValue: before.labels[index] || '', maxLength: MAX_LABEL, confirmText: 'OK',
    });
    if (answer === null || answer === undefined) return;
    const data = recordOf(note);
    while (data.labels.length <= index) data.labels.push('');
    data.labels[index] = String(answer).slice(0, MAX_LABEL);
    changed(note, data);
  }

  function onClick(note, event) {
    const target = event.target;
    const format = target.closest('.pal-format-btn');
    // A display choice: it travels with the next edit rather than as one of its own.
    if (format) return renderPalette(note, { ...recordOf(note), format: format.dataset.fmt });
    if (target.closest('.palette-add-btn')) return addColor(note);
    if (target.closest('.palette-preset-btn')) return nextPreset(note);
    const exportButton = target.closest('.palette-export-btn');
    if (exportButton) return exportColors(note, exportButton);
    const swatch = target.closest('.palette-swatch');
    if (swatch) copySwatch(note, swatch);
  }

  // --- the registry's members -----------------------------------------------------------

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'palette-container',
    clean: sanitizeRecord,
    defaultRecord,
    emptyRecord,
    given: (parsed) => Array.isArray(parsed.colors) && parsed.colors.length > 0,
    render: renderPalette,
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderPalette(note, recordOf(note));
    kit.wireOnce(note, container, () => {
      container.addEventListener('click', (event) => onClick(note, event));
      container.addEventListener('dblclick', (event) => {
        const swatch = event.target.closest('.palette-swatch');
        if (swatch) editColor(note, swatch);
      });
      container.addEventListener('contextmenu', (event) => {
        const swatch = event.target.closest('.palette-swatch');
        if (!swatch) return;
        event.preventDefault();
        event.stopPropagation();
        editLabel(note, swatch);
      });
    });
  }

  window.NoteTypeRegistry.register({
    name: 'color-palette',
    label: 'Color Palette',
    icon: ICON,
    category: 'advanced',
    description: 'Color swatches with presets, harmony, and export',
    borderCapable: true,
    builtin: false,
    defaultWidth: '280px',
    defaultHeight: '240px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onResize() {},
    PRESETS,
    renderPalette,
    formatColor,
    getContrastColor,
  });
  console.log('[NoteType] Color Palette v2 registered');
})();
