// Rich-text format toolbar: opened by a right click on text selected in a note's title (while it
// is renamed), text editor, sticky content or checklist item. Each command changes the selection,
// records one undo step and tells collaborators.
(function () {
  'use strict';

  const TARGET_SELECTOR = '.note-title, .text-editor, .sticky-content, .chk-text';
  const SIZE_PRESETS = [2, 4, 6, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 64, 72, 96, 128, 192, 256];
  const DEFAULT_SIZE = 16;
  const DEFAULT_TEXT_COLOR = '#111111';
  const DEFAULT_HIGHLIGHT = '#fff59d';
  const POINTER_GAP_X = 8;
  const POINTER_GAP_Y = 10;
  const WINDOW_MARGIN = 8;
  // How long the toolbar stays "in use" after the last interaction with it, by what ended it.
  const USE_END_MS = 140;
  const COMMAND_USE_END_MS = 100;
  const FAILED_USE_END_MS = 50;
  const POPOVER_USE_END_MS = 90;
  const TYPED_SIZE_APPLY_MS = 300;

  const ui = {
    el: null,
    inUse: false,
    useTimer: 0,
    applying: false,
    sizeTimer: 0,
    shownSize: null,
  };

  const byId = (id) => document.getElementById(id);
  const sizeLimits = () => NoteSecurity.fontSizeLimits;

  function clampSize(value) {
    const number = Math.round(Number(value));
    if (String(value ?? '').trim() === '' || !Number.isFinite(number)) return DEFAULT_SIZE;
    const { min, max } = sizeLimits();
    return Math.min(max, Math.max(min, number));
  }

  // ---- format contexts ----------------------------------------------------------------------

  // What a right click on selected text formats: the editable area, the note, the undo property
  // and how that property's value is read.
  function buildContext(anchorNode, range) {
    if (!range || !range.toString().trim()) return null;
    return editableContext(anchorNode, range);
  }

  // The same for any range in a note's formatted text, a bare caret included.
  function editableContext(anchorNode, range) {
    if (!range) return null;
    const anchor = anchorNode?.nodeType === Node.TEXT_NODE ? anchorNode.parentElement : anchorNode;
    const target = anchor instanceof Element ? anchor.closest(TARGET_SELECTOR) : null;
    const note = target?.closest('.note');
    if (!note || !target.isContentEditable) return null;
    let holder = target;
    let property;
    let read = () => target.innerHTML;
    if (target.matches('.chk-text')) {
      holder = target.closest('.checklist-container');
      if (!holder) return null;
      property = 'checklist-content';
      read = () => holder.innerHTML;
    } else if (target.matches('.note-title')) {
      property = 'title-html';
      read = () => NoteSecurity.sanitizeTitleHtml(target.innerHTML, { allowBlank: true });
    } else {
      property = target.matches('.sticky-content') ? 'sticky-content' : 'content';
    }
    return { note, target, holder, property, read, range: range.cloneRange() };
  }

  function selectionRange() {
    const selection = window.getSelection();
    return selection && selection.rangeCount ? selection.getRangeAt(0) : null;
  }

  // The context of the page's current selection, or null.
  function buildTextFormatContext() {
    const selection = window.getSelection();
    return buildContext(selection?.anchorNode, selectionRange());
  }

  function adopt(context) {
    state.textFormatContext = context;
    state.savedSelection = context.range.cloneRange();
  }

  // ---- the interaction window ---------------------------------------------------------------

  function beginUse() {
    clearTimeout(ui.useTimer);
    ui.useTimer = 0;
    ui.inUse = true;
  }

  function endUseSoon(delay) {
    clearTimeout(ui.useTimer);
    ui.useTimer = setTimeout(() => {
      ui.useTimer = 0;
      ui.inUse = false;
      if (isVisible()) syncControls();
    }, delay);
  }

  function endUseNow() {
    clearTimeout(ui.useTimer);
    ui.useTimer = 0;
    ui.inUse = false;
  }

  function isVisible() {
    return Boolean(ui.el?.classList.contains('is-visible'));
  }

  // Puts the saved selection back into its note (focusing the note's text when the focus is
  // elsewhere). False when it cannot be restored.
  function putSelectionBack() {
    const range = state.savedSelection;
    const context = state.textFormatContext;
    if (!range || !context || !context.target.isConnected || !context.target.contains(range.startContainer)) return false;
    try {
      if (!context.target.contains(document.activeElement)) context.target.focus({ preventScroll: true });
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range.cloneRange());
      return true;
    } catch (error) {
      return false;
    }
  }

  // The custom size field keeps its focus while the user types in it: its commands work on the
  // saved range without moving the page's selection there.
  function isTypingInToolbar() {
    const active = document.activeElement;
    return Boolean(ui.el && active && ui.el.contains(active) && active.matches('input'));
  }

  // ---- showing, placing, hiding -------------------------------------------------------------

  function showTextFormatToolbar(x, y, context = buildTextFormatContext()) {
    const el = ui.el;
    if (!el || !context) return;
    adopt(context);
    el.style.left = '0px';
    el.style.top = '0px';
    el.classList.add('is-visible');
    const box = window.getChromeScreenRect(el);
    let left = x + POINTER_GAP_X;
    if (left + box.width > window.innerWidth - WINDOW_MARGIN) left = x - box.width - POINTER_GAP_X;
    let top = y + POINTER_GAP_Y;
    if (top + box.height > window.innerHeight - WINDOW_MARGIN) top = y - box.height - POINTER_GAP_Y;
    left = Math.max(WINDOW_MARGIN, Math.min(left, window.innerWidth - box.width - WINDOW_MARGIN));
    top = Math.max(WINDOW_MARGIN, Math.min(top, window.innerHeight - box.height - WINDOW_MARGIN));
    el.style.left = `${window.toChromeStyleLength(left, el)}px`;
    el.style.top = `${window.toChromeStyleLength(top, el)}px`;
    putSelectionBack();
    syncControls();
  }

  // A title renamed in place stays in editing while the focus is in the toolbar; once the
  // toolbar goes and the focus did not come back to the title, the rename ends as a blur would.
  function finishTitleRename(context) {
    const title = context?.target;
    if (!title || !title.matches('.note-title') || !title.isContentEditable || !title.isConnected) return;
    if (title.contains(document.activeElement)) return;
    // The focus has already moved on: the rename's blur handling runs without taking it back.
    title.dispatchEvent(new FocusEvent('blur'));
  }

  function hideTextFormatToolbar() {
    if (!ui.el) return;
    const context = state.textFormatContext;
    ui.el.classList.remove('is-visible');
    window.closeFontPickers();
    clearTimeout(ui.sizeTimer);
    ui.sizeTimer = 0;
    state.textFormatContext = null;
    state.savedSelection = null;
    endUseNow();
    finishTitleRename(context);
  }

  // ---- reading the selection's format into the controls ----------------------------------

  function styleSource(context) {
    const node = state.savedSelection?.startContainer;
    const element = node?.nodeType === Node.TEXT_NODE ? node.parentElement : node;
    return element instanceof Element && context.target.contains(element) ? element : context.target;
  }

  // The first background colour from the selection up to (not including) its editable area.
  function currentHighlight(context) {
    for (let el = styleSource(context); el && el !== context.target; el = el.parentElement) {
      const hex = window.noteColorToHex(el.style.backgroundColor) || window.noteColorToHex(getComputedStyle(el).backgroundColor);
      if (hex) return hex;
    }
    return '';
  }

  function nearestPreset(size) {
    let best = DEFAULT_SIZE;
    for (const preset of SIZE_PRESETS) if (Math.abs(preset - size) < Math.abs(best - size)) best = preset;
    return best;
  }

  function setColorField(input, hex) {
    input.value = hex;
    input.setAttribute('value', hex);
  }

  function showSize(size) {
    ui.shownSize = size;
    byId('tf-font-size').value = String(nearestPreset(size));
    // What the user is typing stays until it is applied.
    const custom = byId('tf-font-size-custom');
    if (document.activeElement !== custom) custom.value = String(size);
    byId('tf-font-size-trigger').textContent = `${size}px`;
  }

  function syncControls() {
    const context = state.textFormatContext;
    if (!ui.el || !context || !context.target.isConnected) return;
    for (const button of ui.el.querySelectorAll('.tf-btn[data-cmd]')) {
      let on = false;
      try {
        on = document.queryCommandState(button.dataset.cmd);
      } catch (error) {
        on = false;
      }
      button.classList.toggle('active', on);
    }
    const computed = getComputedStyle(styleSource(context));
    const familySelect = byId('tf-font-family');
    if (!familySelect.options.length) window.QuorvaneFonts.populateSelect(familySelect);
    const choice = window.QuorvaneFonts.matchOptionFromComputedFamily(computed.fontFamily);
    familySelect.value = choice ? choice.cssStack : '';
    window.showFontOnTrigger(byId('tf-font-family-trigger'), familySelect);
    const readSize = parseFloat(computed.fontSize);
    showSize(Number.isFinite(readSize) ? clampSize(readSize) : DEFAULT_SIZE);
    setColorField(byId('tf-text-color'), window.noteColorToHex(computed.color) || DEFAULT_TEXT_COLOR);
    setColorField(byId('tf-highlight-color'), currentHighlight(context) || DEFAULT_HIGHLIGHT);
  }

  // ---- commands -----------------------------------------------------------------------------

  // Wraps the range's content in one span carrying the styles; the same properties are removed
  // inside it so that nested spans cannot override it. Returns the range over the span's content,
  // or null when there was no text to style.
  function wrapInStyleSpan(range, styles, target) {
    if (!range || range.collapsed) return null;
    const fragment = range.extractContents();
    if (!fragment.textContent.trim()) {
      range.insertNode(fragment);
      return null;
    }
    const properties = Object.keys(styles);
    for (const inner of fragment.querySelectorAll('[style]')) {
      for (const property of properties) inner.style.removeProperty(property);
      if (!inner.getAttribute('style')) inner.removeAttribute('style');
    }
    const span = document.createElement('span');
    for (const [property, value] of Object.entries(styles)) span.style.setProperty(property, value);
    span.appendChild(fragment);
    range.insertNode(span);
    absorbEnclosingSpan(span, properties, target);
    const result = document.createRange();
    result.selectNodeContents(span);
    return result;
  }

  // Styling the whole content of a styled span again replaces that span's values instead of
  // nesting a second span inside it.
  function absorbEnclosingSpan(span, properties, target) {
    const parent = span.parentElement;
    if (!parent || parent === target || parent.tagName !== 'SPAN' || !target.contains(parent)) return;
    const others = Array.from(parent.childNodes).filter((node) => node !== span && !(node.nodeType === Node.TEXT_NODE && !node.data));
    if (others.length) return;
    for (const property of properties) parent.style.removeProperty(property);
    if (parent.getAttribute('style')) return;
    parent.removeAttribute('style');
    if (parent.attributes.length === 0) parent.replaceWith(span);
  }

  function runEditingCommand(command, value = null) {
    try {
      return document.execCommand(command, false, value);
    } catch (error) {
      return false;
    }
  }

  // Applies one command to the saved range when quiet, else to the page's selection as it is at
  // that moment (editing commands replace it). Returns the range to keep selected afterwards.
  function runCommand(cmd, value, context, range, quiet) {
    const span = (styles) => wrapInStyleSpan(quiet ? range : selectionRange(), styles, context.target);
    switch (cmd) {
      case 'fontSize':
        return span({ 'font-size': `${clampSize(value)}px` });
      case 'fontName': {
        const family = String(value ?? '').trim();
        if (!family) return null;
        const styled = span({ 'font-family': family });
        if (!styled && !quiet) runEditingCommand('fontName', family);
        return styled;
      }
      case 'foreColor': {
        const colour = window.noteColorToHex(value) || String(value || '') || DEFAULT_TEXT_COLOR;
        const styled = span({ color: colour });
        if (!styled && !quiet) runEditingCommand('foreColor', colour);
        return styled;
      }
      case 'hiliteColor': {
        const colour = String(value || '') || DEFAULT_HIGHLIGHT;
        if (currentHighlight(context).toLowerCase() === (window.noteColorToHex(colour) || colour).toLowerCase()) return null;
        if (!quiet) {
          const before = context.target.innerHTML;
          runEditingCommand('styleWithCSS', true);
          runEditingCommand('hiliteColor', colour);
          runEditingCommand('backColor', colour);
          // Later commands (bold, italic) keep writing their own elements.
          runEditingCommand('styleWithCSS', false);
          if (context.target.innerHTML !== before) return null;
        }
        return span({ 'background-color': colour });
      }
      default:
        if (!quiet) runEditingCommand(cmd, value);
        return null;
    }
  }

  function recordChange(context, before, after) {
    const { note, property, holder } = context;
    window.recordEdit(new window.ModifyPropertyCommand({ id: note.id, property, before, after }));
    holder.dataset.historyStart = after;
    const record = state.notes[note.id];
    const textColor = window.getNotePrimaryTextColor(note);
    const titleColor = window.getNoteTitleColor(note);
    if (record) {
      if (textColor) record.textColor = textColor;
      if (titleColor) record.titleColor = titleColor;
      if (property === 'title-html') {
        record.titleHtml = after;
        record.title = NoteSecurity.sanitizeTitleText(after, { allowBlank: true });
      }
    }
    const colours = {};
    if (textColor) colours.textColor = textColor;
    if (titleColor) colours.titleColor = titleColor;
    if (Object.keys(colours).length) window.announceNoteChange(note.id, colours);
  }

  // Runs one editing command on the page's selection as it stands (a caret included), for
  // toolbars that keep the focus in the note; a change in a note's formatted text is recorded
  // like the toolbar's own. False when the command did not run.
  function formatSelection(cmd, value = null) {
    const selection = window.getSelection();
    const context = editableContext(selection?.anchorNode, selectionRange());
    const before = context ? context.read() : null;
    const done = runEditingCommand(cmd, value);
    if (context) {
      const after = context.read();
      if (after !== before) recordChange(context, before, after);
    }
    return done;
  }

  function execFormat(cmd, value = null) {
    applyFormat(cmd, value, isTypingInToolbar());
  }

  // Quiet: the command works on the saved range and leaves the focus and the page's selection
  // where they are (the custom size field is being typed in, or has just been left for elsewhere).
  function applyFormat(cmd, value, quiet) {
    if (!state.savedSelection) return;
    beginUse();
    if (!quiet && !putSelectionBack()) {
      endUseSoon(FAILED_USE_END_MS);
      hideTextFormatToolbar();
      return;
    }
    const range = quiet ? state.savedSelection.cloneRange() : selectionRange();
    const context = quiet ? buildContext(range.startContainer, range) : buildTextFormatContext();
    if (!context) {
      endUseSoon(FAILED_USE_END_MS);
      hideTextFormatToolbar();
      return;
    }
    const before = context.read();
    let styled = null;
    ui.applying = true;
    try {
      styled = runCommand(cmd, value, context, range, quiet);
    } catch (error) {
      console.warn('[Format] Command failed:', cmd, error);
    } finally {
      ui.applying = false;
    }
    if (styled && !quiet) {
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(styled);
    }
    endUseSoon(COMMAND_USE_END_MS);
    const after = context.read();
    if (after !== before) recordChange(context, before, after);
    const kept = quiet ? (styled || range) : selectionRange();
    const next = quiet ? buildContext(kept?.startContainer, kept) : buildTextFormatContext();
    if (!next) {
      hideTextFormatToolbar();
      return;
    }
    adopt(next);
    syncControls();
  }

  // ---- the custom size field ----------------------------------------------------------------

  function applyCustomFontSize({ quiet = isTypingInToolbar() } = {}) {
    clearTimeout(ui.sizeTimer);
    ui.sizeTimer = 0;
    const field = byId('tf-font-size-custom');
    const size = clampSize(field.value);
    field.value = String(size);
    applyFormat('fontSize', size, quiet);
  }

  // A size typed (or left) in the field is applied once it differs from the selection's own:
  // an edit that ends where it began changes nothing.
  function applyTypedFontSize(options) {
    clearTimeout(ui.sizeTimer);
    ui.sizeTimer = 0;
    if (clampSize(byId('tf-font-size-custom').value) !== ui.shownSize) applyCustomFontSize(options);
  }

  function debouncedApplyFontSize() {
    clearTimeout(ui.sizeTimer);
    ui.sizeTimer = setTimeout(() => applyTypedFontSize(), TYPED_SIZE_APPLY_MS);
  }

  function handleCustomFontSizeKey(event) {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    applyCustomFontSize();
  }

  function stepCustomFontSize(delta) {
    const field = byId('tf-font-size-custom');
    const current = Number(field.value);
    field.value = String(clampSize((Number.isFinite(current) ? current : DEFAULT_SIZE) + delta));
    applyCustomFontSize();
  }

  // ---- wiring -------------------------------------------------------------------------------

  const popoverHooks = () => ({
    onPress: () => {
      beginUse();
    },
    onClose: () => {
      if (isVisible()) endUseSoon(POPOVER_USE_END_MS);
    },
  });

  function wireControls(el) {
    el.addEventListener('click', (event) => {
      const button = event.target.closest('button');
      if (!button || !el.contains(button)) return;
      if (button.dataset.cmd) execFormat(button.dataset.cmd);
      else if (button.dataset.sizeStep) stepCustomFontSize(Number(button.dataset.sizeStep));
      else if (button.id === 'tf-font-family-trigger') window.toggleFontFamilyPicker(button, byId('tf-font-family'), popoverHooks());
      else if (button.id === 'tf-font-size-trigger') window.toggleFontSizePicker(button, byId('tf-font-size'), popoverHooks());
    });
    byId('tf-font-family').addEventListener('change', (event) => execFormat('fontName', event.target.value));
    byId('tf-font-size').addEventListener('change', (event) => {
      byId('tf-font-size-custom').value = event.target.value;
      execFormat('fontSize', event.target.value);
    });
    const custom = byId('tf-font-size-custom');
    const { min, max } = sizeLimits();
    custom.min = String(min);
    custom.max = String(max);
    custom.addEventListener('keydown', handleCustomFontSizeKey);
    custom.addEventListener('input', debouncedApplyFontSize);
    // Leaving the field applies a size typed there, without pulling the focus back from where it went.
    custom.addEventListener('blur', () => applyTypedFontSize({ quiet: true }));
    byId('tf-text-color').addEventListener('change', (event) => execFormat('foreColor', event.target.value));
    byId('tf-highlight-color').addEventListener('change', (event) => execFormat('hiliteColor', event.target.value));
  }

  // A press inside the toolbar marks it in use; on a button it keeps the focus (and so the
  // note's selection) where it is. The use ends a moment after the interaction does.
  function installFocusGuards(el) {
    el.addEventListener('mousedown', (event) => {
      beginUse();
      const button = event.target.closest('button, .cp-swatch-trigger');
      if (button) {
        event.preventDefault();
        if (!isTypingInToolbar()) putSelectionBack();
      }
    }, true);
    el.addEventListener('focusin', beginUse);
    el.addEventListener('focusout', () => endUseSoon(USE_END_MS));
    el.addEventListener('mouseup', () => endUseSoon(USE_END_MS));
    el.addEventListener('change', () => endUseSoon(USE_END_MS));
    el.addEventListener('keyup', (event) => {
      if (['Enter', 'Escape', 'Tab'].includes(event.key)) endUseSoon(USE_END_MS);
    });
    // The colour picker belongs to the toolbar while one of its colours is being chosen.
    document.addEventListener('mousedown', (event) => {
      if (isVisible() && event.target instanceof Element && event.target.closest('.cp-popover')) beginUse();
    }, true);
  }

  const OWN_SURFACES = '#text-format-toolbar, #font-family-picker-popover, #font-size-picker-popover, .cp-popover';

  function refresh() {
    const active = state.textFormatContext;
    if (!active || !active.note.isConnected) {
      hideTextFormatToolbar();
      return;
    }
    const context = buildTextFormatContext();
    if (!context || context.note !== active.note || context.property !== active.property) {
      const focusHere = document.activeElement?.closest?.(OWN_SURFACES);
      if (!((ui.inUse || focusHere) && state.savedSelection)) hideTextFormatToolbar();
      return;
    }
    adopt(context);
    syncControls();
  }

  function keepInStep(event) {
    if (!isVisible() || ui.applying) return;
    const target = event?.target instanceof Element ? event.target : null;
    if (target && target.closest(OWN_SURFACES)) return;
    if (event?.type === 'input' && target?.closest(TARGET_SELECTOR)) {
      hideTextFormatToolbar();
      return;
    }
    if (event?.type === 'keyup' && event.key === 'Escape') {
      hideTextFormatToolbar();
      return;
    }
    refresh();
  }

  function init() {
    ui.el = byId('text-format-toolbar');
    if (!ui.el) return;
    const sizeSelect = byId('tf-font-size');
    sizeSelect.replaceChildren(...SIZE_PRESETS.map((size) => new Option(`${size}px`, String(size))));
    window.QuorvaneFonts.populateSelect(byId('tf-font-family'));
    wireControls(ui.el);
    installFocusGuards(ui.el);
    document.addEventListener('selectionchange', () => keepInStep(null));
    document.addEventListener('input', keepInStep, true);
    document.addEventListener('keyup', keepInStep, true);
    // Notes coming and going on the board (a deletion, an undo) may take the toolbar's note along.
    const content = byId('canvas-content');
    if (content) new MutationObserver(() => keepInStep(null)).observe(content, { childList: true });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();

  Object.assign(window, {
    buildTextFormatContext,
    showTextFormatToolbar,
    hideTextFormatToolbar,
    execFormat,
    formatSelection,
    applyCustomFontSize,
    debouncedApplyFontSize,
    handleCustomFontSizeKey,
  });
})();
