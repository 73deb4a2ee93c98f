// The searchable font picker and the size picker: popovers under a trigger button, each bound to
// a select that holds the choice (the text toolbar's, or the note composer's font).
(function () {
  'use strict';

  const TRIGGER_GAP_PX = 6;
  const WINDOW_MARGIN_PX = 8;
  const CHOOSE_FONT_LABEL = 'Choose Font';

  const fonts = () => window.QuorvaneFonts;

  // The selects a font picker fills: the text toolbar's and the note composer's.
  const FONT_SELECT_IDS = ['tf-font-family', 'new-note-font'];

  // After the project's fonts changed: each select offers the new list, keeps its choice while
  // that is still offered and tells its listeners.
  function refreshFontSelects() {
    for (const id of FONT_SELECT_IDS) {
      const select = document.getElementById(id);
      if (!select) continue;
      const previous = select.value;
      fonts().populateSelect(select);
      if (Array.from(select.options).some((option) => option.value === previous)) select.value = previous;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }

  function showFontOnTrigger(trigger, select) {
    if (!trigger) return;
    const option = select?.selectedIndex >= 0 ? select.options[select.selectedIndex] : null;
    trigger.textContent = option ? option.textContent : CHOOSE_FONT_LABEL;
    trigger.style.fontFamily = option ? option.style.fontFamily : '';
  }

  // ---- the popover frame ------------------------------------------------------------------

  // One open popover per kind: {popover, search, list, trigger, select, hooks}.
  const open = { family: null, size: null };

  function buildPopover(id, placeholder) {
    let popover = document.getElementById(id);
    if (popover) return popover;
    popover = document.createElement('div');
    popover.id = id;
    popover.className = 'font-picker-popover';
    const search = document.createElement('input');
    search.type = 'text';
    search.className = 'font-picker-search';
    search.placeholder = placeholder;
    search.autocomplete = 'off';
    search.spellcheck = false;
    const list = document.createElement('div');
    list.className = 'font-picker-list';
    list.setAttribute('role', 'listbox');
    popover.append(search, list);
    document.body.appendChild(popover);
    return popover;
  }

  function place(popover, trigger) {
    const anchor = window.getChromeScreenRect(trigger);
    const box = window.getChromeScreenRect(popover);
    let top = anchor.bottom + TRIGGER_GAP_PX;
    if (top + box.height > window.innerHeight - WINDOW_MARGIN_PX) top = anchor.top - TRIGGER_GAP_PX - box.height;
    top = Math.max(WINDOW_MARGIN_PX, Math.min(top, window.innerHeight - box.height - WINDOW_MARGIN_PX));
    const left = Math.max(WINDOW_MARGIN_PX, Math.min(anchor.left, window.innerWidth - box.width - WINDOW_MARGIN_PX));
    popover.style.left = `${window.toChromeStyleLength(left, popover)}px`;
    popover.style.top = `${window.toChromeStyleLength(top, popover)}px`;
  }

  function close(kind) {
    const current = open[kind];
    if (!current) return;
    open[kind] = null;
    current.popover.classList.remove('is-open');
    current.popover.style.display = 'none';
    current.trigger.setAttribute('aria-expanded', 'false');
    current.hooks.onClose?.();
  }

  function closeAll() {
    close('family');
    close('size');
  }

  // hooks: onPress (a press inside the popover), onClose.
  function openPopover(kind, popover, trigger, select, hooks, renderList) {
    closeAll();
    const search = popover.querySelector('.font-picker-search');
    const list = popover.querySelector('.font-picker-list');
    open[kind] = { popover, search, list, trigger, select, hooks: hooks || {} };
    search.value = '';
    renderList('');
    popover.style.display = 'flex';
    place(popover, trigger);
    popover.classList.add('is-open');
    trigger.setAttribute('aria-expanded', 'true');
    search.focus();
    search.select();
  }

  function optionButton(label, selected) {
    const option = document.createElement('button');
    option.type = 'button';
    option.className = selected ? 'font-picker-option is-current' : 'font-picker-option';
    option.setAttribute('role', 'option');
    option.setAttribute('aria-selected', String(selected));
    option.textContent = label;
    return option;
  }

  // Choosing sets the select and tells its listeners (once, and only for a new value).
  function choose(kind, value) {
    const current = open[kind];
    if (!current) return;
    const { select, trigger } = current;
    const changed = select.value !== value;
    select.value = value;
    if (kind === 'family') showFontOnTrigger(trigger, select);
    else trigger.textContent = `${value}px`;
    close(kind);
    if (changed) select.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // ---- the font picker --------------------------------------------------------------------

  function renderFamilies(filter) {
    const { list, select } = open.family;
    const needle = filter.trim().toLowerCase();
    const choices = fonts().getCombinedCatalog().filter((choice) => choice.label.toLowerCase().includes(needle));
    list.replaceChildren(...choices.map((choice) => {
      const option = optionButton(choice.label, choice.cssStack === select.value);
      option.dataset.value = choice.cssStack;
      option.style.fontFamily = choice.previewStack || choice.cssStack;
      return option;
    }));
  }

  function toggleFontFamilyPicker(trigger, select, hooks) {
    if (!trigger || !select) return;
    if (open.family?.trigger === trigger) {
      close('family');
      return;
    }
    fonts().populateSelect(select);
    const popover = buildPopover('font-family-picker-popover', 'Search fonts...');
    openPopover('family', popover, trigger, select, hooks, renderFamilies);
  }

  // ---- the size picker --------------------------------------------------------------------

  function renderSizes(filter) {
    const { list, select } = open.size;
    const digits = filter.replace(/\D/g, '');
    const sizes = Array.from(select.options).map((option) => option.value).filter((value) => value.includes(digits));
    list.replaceChildren(...sizes.map((size) => {
      const option = optionButton(`${size}px`, size === select.value);
      option.dataset.value = size;
      return option;
    }));
  }

  function toggleFontSizePicker(trigger, select, hooks) {
    if (!trigger || !select) return;
    if (open.size?.trigger === trigger) {
      close('size');
      return;
    }
    const popover = buildPopover('font-size-picker-popover', 'Search size...');
    openPopover('size', popover, trigger, select, hooks, renderSizes);
  }

  // ---- events shared by both --------------------------------------------------------------

  const kindOf = (popover) => (popover.id === 'font-family-picker-popover' ? 'family' : 'size');

  document.addEventListener('input', (event) => {
    const popover = event.target.closest?.('.font-picker-popover');
    const kind = popover && kindOf(popover);
    if (!kind || !open[kind]) return;
    (kind === 'family' ? renderFamilies : renderSizes)(event.target.value);
  });

  document.addEventListener('keydown', (event) => {
    const popover = event.target.closest?.('.font-picker-popover');
    if (popover && event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close(kindOf(popover));
    }
  }, true);

  // A press inside a popover keeps the focus where it is (a note keeps its selection) unless it
  // is on the search field; a press outside a popover and its trigger closes it.
  document.addEventListener('mousedown', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    for (const kind of ['family', 'size']) {
      const current = open[kind];
      if (!current) continue;
      if (target && current.popover.contains(target)) {
        current.hooks.onPress?.();
        if (!target.closest('.font-picker-search')) event.preventDefault();
      } else if (!target || !current.trigger.contains(target)) {
        close(kind);
      }
    }
  }, true);

  document.addEventListener('click', (event) => {
    const option = event.target.closest?.('.font-picker-option');
    const popover = option?.closest('.font-picker-popover');
    if (popover) choose(kindOf(popover), option.dataset.value);
  });

  window.addEventListener('resize', closeAll);

  Object.assign(window, {
    refreshFontSelects,
    showFontOnTrigger,
    toggleFontFamilyPicker,
    toggleFontSizePicker,
    closeFontPickers: closeAll,
  });
})();
