// The context menus in the one element #context-menu: the note menu (its rows follow the note's
// kind), the line menu, the menu of a multiple selection and the Cut/Copy/Paste menu of a text
// field; their steppers, "More Options..." block, layer row and placement inside the window.
(function () {
  'use strict';

  const MENU_MARGIN_PX = 8;
  const FALLBACK_SIZE = { line: { width: 240, height: 300 }, note: { width: 240, height: 420 } };
  const MORE_CLOSED = 'More Options...';
  const MORE_OPEN = 'Less Options';
  const STEPPER_DEFAULTS = { min: 0, max: 999, step: 1 };

  const STICKY_SHAPES = ['square', 'rounded', 'circle', 'diamond', 'heart', 'hexagon', 'speech-bubble'];
  const SOLID_ONLY_SHAPES = ['diamond', 'heart', 'hexagon', 'speech-bubble'];
  const CODE_LANGUAGES = ['javascript', 'python', 'html', 'css', 'sql', 'c', 'cpp', 'java', 'bash'];
  const PLAINTEXT_FONTS = [
    ['', 'Default'], ['Inter', 'Inter'], ['Merriweather', 'Merriweather'], ['Poppins', 'Poppins'],
    ['Consolas', 'Monospace'], ['Comic Sans MS', 'Comic Sans'],
  ];
  const NO_NOTE_COLOR = ['plaintext', 'image', 'pdf'];
  const TEXT_COLOR = ['regular', 'checklist', 'sticky'];
  const ACCENT_COLOR = ['checklist'];
  const BORDER = ['regular', 'default', 'checklist', 'sticky', 'code'];

  const menuElement = () => window.boardElement('contextMenu');
  const isRegistered = (kind) => window.NoteTypeRegistry.isCustomType(kind);
  const hexOr = (value, fallback) => window.noteColorToHex(String(value || '')) || fallback;
  const capitalise = (text) => text.split('-').map((word) => word.charAt(0).toUpperCase() + word.slice(1)).join(' ');

  // ---- building blocks ----

  function element(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function row(label, control) {
    const line = element('div', 'ctx-row');
    if (label) line.appendChild(element('span', 'ctx-label', label));
    line.appendChild(control);
    return line;
  }

  function colorInput(value, { input, change }) {
    const field = element('input', 'ctx-color-picker');
    field.type = 'color';
    field.value = value;
    if (input) field.addEventListener('input', () => input(field.value));
    if (change) field.addEventListener('change', () => change(field.value));
    return field;
  }

  function selectInput(options, current, onChange) {
    const select = element('select', 'ctx-select');
    for (const { value, label, disabled } of options) {
      const option = element('option', '', label);
      option.value = value;
      option.disabled = Boolean(disabled);
      select.appendChild(option);
    }
    select.value = current;
    if (select.selectedIndex < 0) select.selectedIndex = 0;
    select.addEventListener('change', () => onChange(select.value));
    return select;
  }

  function stepper(value, { min, max, step }, { input, change }) {
    const box = element('div', 'ctx-stepper');
    const field = element('input', 'ctx-stepper-value');
    Object.assign(field, { type: 'number', min: String(min), max: String(max), step: String(step), value: String(value) });
    const button = (text, delta, label) => {
      const b = element('button', 'ctx-stepper-btn', text);
      b.type = 'button';
      b.setAttribute('aria-label', label);
      b.addEventListener('click', () => window.ctxStepValue(b, delta));
      return b;
    };
    if (input) field.addEventListener('input', () => input(field.value, field));
    if (change) field.addEventListener('change', () => change(field.value, field));
    box.append(button('\u2212', -1, 'Less'), field, button('+', 1, 'More'));
    return box;
  }

  function item(label, action, { danger = false, disabled = false } = {}) {
    const button = element('button', danger ? 'ctx-item ctx-danger' : 'ctx-item', label);
    button.type = 'button';
    button.disabled = disabled;
    // The press must not take focus: a text field's selection is what Cut and Copy act on.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      try {
        const result = action();
        if (result && typeof result.catch === 'function') result.catch((error) => console.error('[Menu]', label, error));
      } catch (error) {
        console.error('[Menu]', label, error);
      }
    });
    return button;
  }

  function section(children) {
    const block = element('div', 'ctx-section');
    block.append(...children.filter(Boolean));
    return block;
  }

  function moreBlock(items) {
    const trigger = element('button', 'ctx-more-trigger', MORE_CLOSED);
    trigger.type = 'button';
    trigger.addEventListener('click', () => window.toggleCtxMore());
    const content = element('div', 'ctx-more-content');
    content.hidden = true;
    content.append(...items.filter(Boolean));
    return [trigger, content];
  }

  // ---- steppers, more block, layers ----

  function ctxStepValue(button, delta) {
    const field = button?.parentElement?.querySelector('.ctx-stepper-value');
    if (!field) return;
    const number = (name, fallback) => {
      const value = parseFloat(field[name]);
      return Number.isFinite(value) ? value : fallback;
    };
    const step = number('step', STEPPER_DEFAULTS.step);
    const min = number('min', STEPPER_DEFAULTS.min);
    const max = number('max', STEPPER_DEFAULTS.max);
    const next = Math.min(max, Math.max(min, number('value', min) + delta * step));
    field.value = String(next);
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }

  function toggleCtxMore() {
    const menu = menuElement();
    const content = menu?.querySelector('.ctx-more-content');
    const trigger = menu?.querySelector('.ctx-more-trigger');
    if (!content || !trigger) return;
    content.hidden = !content.hidden;
    trigger.textContent = content.hidden ? MORE_CLOSED : MORE_OPEN;
  }

  function layerRow(target) {
    const layers = window.LayerPanel.getLayersSorted(true);
    if (!layers.length) return null;
    const current = target.dataset.layer || window.LayerPanel.getActiveLayer()?.id || layers[0].id;
    const options = layers.map((layer) => ({ value: String(layer.id), label: String(layer.name) }));
    return row('Layer', selectInput(options, current, (id) => window.moveContextTargetToLayer(id)));
  }

  function moveContextTargetToLayer(layerId) {
    const target = state.ctxTarget?.el;
    if (!target || !target.isConnected || !window.LayerPanel.assignToLayer(target.id, layerId)) return;
    const isDrawing = target.classList.contains('drawn-line');
    const orderName = isDrawing ? 'layerOrder' : 'layerOffset';
    const order = Number(target.dataset[orderName]);
    const changes = { layer: target.dataset.layer };
    if (target.dataset[orderName] !== undefined && Number.isFinite(order)) changes[orderName] = order;
    if (isDrawing) window.announcePathChange(target.id, changes);
    else window.announceNoteChange(target.id, changes);
    window.markProjectDirty();
    window.closeContextMenu();
  }

  // ---- acting on the target ----

  // Copy, Cut and Delete act on the target: when it is not part of the selection, it becomes
  // the selection (or, where its layer refuses that, the selection is dropped so that deleting
  // falls back to the target).
  function selectTarget() {
    const target = state.ctxTarget?.el;
    if (!target || state.selectedIds.includes(target.id)) return;
    window.BoardSelection.clear();
    window.BoardSelection.select(target.id);
  }

  function itemCommands(deleteLabel) {
    return [
      item('Copy', async () => {
        selectTarget();
        window.closeContextMenu();
        await window.copySelectedItems();
      }),
      item('Cut', () => {
        selectTarget();
        return window.cutSelectedItems();
      }),
      item(deleteLabel, () => {
        selectTarget();
        window.deleteTarget();
      }, { danger: true }),
    ];
  }

  // ---- the note menu ----

  function noteRows(note, kind) {
    const is = (kinds, registered = false) => kinds.includes(kind) || (registered && isRegistered(kind));
    const editor = note.querySelector('.text-editor');
    const border = window.getNoteBorderStyle(note);
    const rows = [];
    if (kind === 'plaintext' && editor) {
      rows.push(row('Text Color', colorInput(hexOr(window.getNotePrimaryTextColor(note), '#111111'), {
        input: (v) => window.updatePlaintextColor(v, false), change: (v) => window.updatePlaintextColor(v, true),
      })));
      rows.push(row('Font Size', stepper(parseInt(editor.style.fontSize, 10) || 16, { min: 8, max: 120, step: 2 }, {
        change: (v) => window.updatePlaintextFontSize(v),
      })));
      const family = (editor.style.fontFamily.split(',')[0] || '').replace(/["']/g, '').trim().toLowerCase();
      const font = PLAINTEXT_FONTS.find(([value]) => value && family && value.toLowerCase().includes(family));
      rows.push(row('Font', selectInput(PLAINTEXT_FONTS.map(([value, label]) => ({ value, label })), font ? font[0] : '',
        (v) => window.updatePlaintextFont(v))));
    }
    if (!NO_NOTE_COLOR.includes(kind)) {
      rows.push(row('Note Color', colorInput(hexOr(window.ItemRecords.noteHeaderColor(note), '#007acc'), {
        input: (v) => window.updateNoteColor(v, false), change: (v) => window.updateNoteColor(v, true),
      })));
    }
    if (is(TEXT_COLOR, true)) {
      const current = window.getNotePrimaryTextColor(note) || window.getNoteTitleColor(note);
      rows.push(row('Text Color', colorInput(hexOr(current, '#111111'), {
        input: (v) => window.updateNoteTextColor(v, false), change: (v) => window.updateNoteTextColor(v, true),
      })));
    }
    if (is(ACCENT_COLOR, true)) {
      rows.push(row('Secondary Color', colorInput(hexOr(note.dataset.secondaryColor, '#6366f1'), {
        input: (v) => window.updateNoteSecondaryColor(v),
      })));
    }
    if (kind === 'sticky') {
      const shapes = STICKY_SHAPES.map((shape) => ({ value: shape, label: capitalise(shape) }));
      rows.push(row('Shape', selectInput(shapes, note.dataset.shape || 'square', (v) => window.updateStickyShape(v))));
    }
    if (is(BORDER)) {
      const fallback = window.ItemRecords.noteHeaderColor(note) || note.style.backgroundColor;
      rows.push(row('Border Color', colorInput(hexOr(border.borderColor, hexOr(fallback, '#2850b1')), {
        input: (v) => window.updateNoteBorderColor(v, false), change: (v) => window.updateNoteBorderColor(v, true),
      })));
      const solidOnly = kind === 'sticky' && SOLID_ONLY_SHAPES.includes(note.dataset.shape);
      const styles = [{ value: 'solid', label: 'Solid' },
        { value: 'dashed', label: solidOnly ? 'Dashed (N/A)' : 'Dashed', disabled: solidOnly }];
      rows.push(row('Border Style', selectInput(styles, border.borderStyle, (v) => window.updateNoteBorderStyle(v))));
      rows.push(row('Border Width', stepper(border.borderWidth, { min: 0, max: 24, step: 1 }, {
        input: (v) => window.updateNoteBorderWidth(v, false), change: (v) => window.updateNoteBorderWidth(v, true),
      })));
    }
    if (kind === 'code') {
      const languages = CODE_LANGUAGES.map((lang) => ({ value: lang, label: lang.toUpperCase() }));
      rows.push(row('', selectInput(languages, note.dataset.lang || 'javascript', (v) => window.updateNoteLang(v))));
    }
    rows.push(layerRow(note));
    return rows;
  }

  function buildNoteMenu(menu, note, kind) {
    menu.appendChild(section(noteRows(note, kind)));
    menu.append(...moreBlock([
      window.noteHasText(note) ? item('Toggle Clean/Transparent', () => window.toggleCleanMode()) : null,
      kind === 'code' ? item('Download File', () => window.saveNoteAsFile()) : null,
      ...itemCommands('Delete Note'),
    ]));
  }

  // ---- the line menu ----

  function buildLineMenu(menu, path) {
    const stroke = path.getAttribute('stroke');
    const color = stroke && stroke !== 'none' ? stroke : path.getAttribute('fill');
    menu.appendChild(section([
      row('Color', colorInput(hexOr(color, '#000000'), {
        input: (v) => window.updateLineAttr('stroke', v, null, false),
        change: (v) => window.updateLineAttr('stroke', v, null, true),
      })),
      row('Width', stepper(parseInt(path.getAttribute('stroke-width'), 10) || 2, { min: 1, max: 48, step: 1 }, {
        change: (v, field) => window.updateLineAttr('width', v, field),
      })),
      layerRow(path),
    ]));
    menu.append(...moreBlock([
      item('Toggle Dashed', () => window.updateLineAttr('dash', 'toggle')),
      ...itemCommands('Delete Line'),
    ]));
  }

  // ---- building and placing ----

  // Where a menu of this size opens for a pointer at (x, y) in a window of this size: below the
  // pointer when it fits, else above it, else centred on it; right of it when it fits, else left.
  function placeContextMenu(x, y, width, height, windowWidth, windowHeight) {
    let top;
    if (y + height + MENU_MARGIN_PX <= windowHeight) top = y;
    else if (y - height >= MENU_MARGIN_PX) top = y - height;
    else top = Math.max(MENU_MARGIN_PX, Math.min(y - height / 2, windowHeight - height - MENU_MARGIN_PX));
    const left = x + width + MENU_MARGIN_PX <= windowWidth ? x : Math.max(MENU_MARGIN_PX, x - width);
    return { left, top };
  }

  // Empties the menu, with the dropdown panels its selects left in the page.
  function resetMenu(menu) {
    for (const wrapper of menu.querySelectorAll('.cd-wrapper')) wrapper._cdDestroy();
    menu.replaceChildren();
    menu.classList.remove('ctx-field-menu');
  }

  function present(menu, x, y, fallback) {
    for (const select of menu.querySelectorAll('select.ctx-select')) window.createCustomDropdown(select);
    for (const input of menu.querySelectorAll('input.ctx-color-picker')) window.ColorPicker.attach(input);
    menu.style.visibility = 'hidden';
    menu.style.left = '-9999px';
    menu.style.top = '-9999px';
    menu.style.display = 'block';
    const rect = window.getChromeScreenRect(menu);
    const width = rect.width || fallback.width;
    const height = rect.height || fallback.height;
    const { left, top } = placeContextMenu(x, y, width, height, window.innerWidth, window.innerHeight);
    const zoom = window.getChromeZoom(menu);
    menu.style.left = `${left / zoom}px`;
    menu.style.top = `${top / zoom}px`;
    menu.style.visibility = '';
    window.showContextMenuSurface(menu);
  }

  function showCtxMenu(x, y, type) {
    const menu = menuElement();
    const target = state.ctxTarget?.el;
    if (!menu || !target) return;
    window.hideTextFormatToolbar();
    window.ColorPicker.close();
    resetMenu(menu);
    if (type === 'line') buildLineMenu(menu, target);
    else buildNoteMenu(menu, target, type);
    present(menu, x, y, FALLBACK_SIZE[type === 'line' ? 'line' : 'note']);
  }

  function showSelectionMenu(x, y) {
    const menu = menuElement();
    if (!menu) return;
    const ids = state.selectedIds.slice();
    resetMenu(menu);
    const closing = (action) => () => {
      window.closeContextMenu();
      return action();
    };
    const notesOnly = ids.length >= 2 && window.Connections.areAllNoteTypes(ids);
    menu.append(element('div', 'ctx-header', `${ids.length} items selected`), section([
      notesOnly && window.Connections.hasConnectionsBetween(ids)
        ? item('Disconnect', closing(() => window.Connections.disconnect(ids))) : null,
      notesOnly ? item('Connect', closing(() => window.Connections.connect(ids))) : null,
      item('Deselect All', closing(() => window.deselectNote())),
      item('Copy', closing(() => window.copySelectedItems())),
      item('Cut', () => window.cutSelectedItems()),
      item('Paste', closing(() => window.pasteFromClipboard())),
      item('Delete All Selected', () => window.deleteTarget(), { danger: true }),
    ]));
    present(menu, x, y, FALLBACK_SIZE.line);
  }

  // ---- text fields ----

  function hasSelectedText(field) {
    if (field.isContentEditable) {
      const selection = window.getSelection();
      return Boolean(selection && !selection.isCollapsed && field.contains(selection.anchorNode));
    }
    try {
      return field.selectionStart !== field.selectionEnd;
    } catch {
      return false;
    }
  }

  // The browser may refuse a script's paste (a web page may not read the clipboard that way);
  // the clipboard API then gives the text, inserted as typed text so the field's undo keeps it.
  async function pasteInto(field) {
    field.focus();
    if (document.execCommand('paste')) return;
    const text = await navigator.clipboard.readText();
    field.focus();
    if (text) document.execCommand('insertText', false, text);
  }

  function showFieldEditMenu(x, y, field) {
    const menu = menuElement();
    if (!menu || !field) return;
    window.ColorPicker.close();
    resetMenu(menu);
    menu.classList.add('ctx-field-menu');
    const writable = !field.readOnly && !field.disabled && (field.isContentEditable || field.type !== 'password');
    const selected = hasSelectedText(field) && (field.isContentEditable || field.type !== 'password');
    const run = (command) => () => {
      window.closeContextMenu();
      field.focus();
      document.execCommand(command);
    };
    menu.appendChild(section([
      item('Cut', run('cut'), { disabled: !(selected && writable) }),
      item('Copy', run('copy'), { disabled: !selected }),
      item('Paste', () => {
        window.closeContextMenu();
        return pasteInto(field);
      }, { disabled: !writable }),
    ]));
    present(menu, x, y, FALLBACK_SIZE.line);
  }

  window.addEventListener('keydown', (event) => {
    const menu = menuElement();
    if (event.key === 'Escape' && menu?.classList.contains('is-open')) window.closeContextMenu();
  });

  Object.assign(window, {
    showCtxMenu,
    showSelectionMenu,
    showFieldEditMenu,
    toggleCtxMore,
    ctxStepValue,
    moveContextTargetToLayer,
    placeContextMenu,
  });
})();
