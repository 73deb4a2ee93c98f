// Themed dropdowns: a trigger and a list panel in place of a native select. The select stays in
// the page (hidden) and remains the source of truth; picking an option fires its change event.
(function () {
  'use strict';

  const PANEL_GAP_PX = 4;
  const DROPUP_MIN_SPACE_PX = 200;
  const SCROLL_CONTAINERS = '.settings-page-body, .note-composer-left, .cloud-modal-body, .modal-body';
  const NATIVE_CLASSES = ['note-font-select-native', 'tf-hidden-select'];
  const AUTO_SKIP_CLASSES = ['note-font-select-native', 'tf-hidden-select', 'tf-select', 'tf-size'];
  const INIT_DELAY_MS = 100;

  const openDropdowns = new Set();

  const isHiddenFromAssistiveTech = (select) => select.getAttribute('aria-hidden') === 'true';
  const hasAnyClass = (el, classes) => classes.some((name) => el.classList.contains(name));

  function createCustomDropdown(select) {
    if (!(select instanceof HTMLSelectElement) || select.dataset.cdInit) return null;
    if (hasAnyClass(select, NATIVE_CLASSES) || isHiddenFromAssistiveTech(select)) return null;
    select.dataset.cdInit = '1';

    const wrapper = document.createElement('div');
    wrapper.className = 'cd-wrapper';
    select.parentNode.insertBefore(wrapper, select);
    wrapper.appendChild(select);
    select.classList.add('cd-hidden');

    const trigger = document.createElement('button');
    trigger.type = 'button';
    trigger.className = 'cd-trigger';
    trigger.setAttribute('aria-haspopup', 'listbox');
    trigger.setAttribute('aria-expanded', 'false');
    const triggerText = document.createElement('span');
    triggerText.className = 'cd-trigger-text';
    const chevron = window.createSvgElement('svg', { class: 'cd-chevron', viewBox: '0 0 12 12', 'aria-hidden': 'true' });
    chevron.appendChild(window.createSvgElement('path', { d: 'M3 4.5l3 3 3-3' }));
    trigger.append(triggerText, chevron);
    wrapper.appendChild(trigger);
    if (select.disabled) trigger.disabled = true;

    const panel = document.createElement('div');
    panel.className = 'cd-panel';
    panel.setAttribute('role', 'listbox');
    document.body.appendChild(panel);

    const searchable = select.classList.contains('nc-type-select') || select.dataset.searchable === '1';
    let searchField = null;
    let focusedIndex = -1;
    let isOpen = false;

    function sync() {
      const option = select.options[select.selectedIndex];
      triggerText.textContent = option ? option.textContent : '';
    }

    function optionElements() {
      return [...panel.querySelectorAll('.cd-option')];
    }

    function setFocused(index) {
      focusedIndex = index;
      for (const item of optionElements()) {
        const focused = Number(item.dataset.index) === index;
        item.classList.toggle('cd-focused', focused);
        if (focused) item.scrollIntoView({ block: 'nearest' });
      }
    }

    function rebuild() {
      panel.replaceChildren();
      searchField = null;
      if (searchable) {
        searchField = document.createElement('input');
        searchField.type = 'text';
        searchField.className = 'cd-search';
        searchField.placeholder = 'Search...';
        searchField.addEventListener('input', () => filter(searchField.value));
        searchField.addEventListener('keydown', onSearchKey);
        panel.appendChild(searchField);
      }
      [...select.options].forEach((option, index) => {
        const item = document.createElement('div');
        item.className = 'cd-option';
        item.setAttribute('role', 'option');
        item.dataset.value = option.value;
        item.dataset.index = String(index);
        item.textContent = option.textContent;
        if (index === select.selectedIndex) {
          item.classList.add('cd-selected');
          item.setAttribute('aria-selected', 'true');
        }
        if (option.disabled) item.classList.add('cd-disabled');
        item.addEventListener('mousedown', (event) => event.preventDefault());
        item.addEventListener('click', () => pick(index));
        panel.appendChild(item);
      });
    }

    function filter(query) {
      const needle = String(query || '').trim().toLowerCase();
      for (const item of optionElements()) {
        const matches = !needle || item.textContent.toLowerCase().includes(needle) ||
          item.dataset.value.toLowerCase().includes(needle);
        item.style.display = matches ? '' : 'none';
      }
    }

    function position() {
      const rect = window.getChromeScreenRect(trigger);
      const zoom = window.getChromeZoom(panel);
      const below = window.innerHeight - rect.bottom;
      const dropUp = below < DROPUP_MIN_SPACE_PX && rect.top > below;
      panel.classList.toggle('cd-dropup', dropUp);
      panel.style.left = `${rect.left / zoom}px`;
      panel.style.width = `${rect.width / zoom}px`;
      if (dropUp) {
        panel.style.top = '';
        panel.style.bottom = `${(window.innerHeight - rect.top + PANEL_GAP_PX) / zoom}px`;
      } else {
        panel.style.bottom = '';
        panel.style.top = `${(rect.bottom + PANEL_GAP_PX) / zoom}px`;
      }
    }

    function open() {
      if (isOpen || trigger.disabled) return;
      for (const other of [...openDropdowns]) other._cdClose();
      rebuild();
      position();
      isOpen = true;
      openDropdowns.add(wrapper);
      wrapper.classList.add('cd-open');
      trigger.setAttribute('aria-expanded', 'true');
      panel.style.display = 'block';
      setFocused(select.selectedIndex);
      requestAnimationFrame(() => {
        if (!isOpen) return;
        panel.classList.add('cd-visible');
        searchField?.focus();
      });
    }

    function close() {
      if (!isOpen) {
        panel.classList.remove('cd-visible');
        return;
      }
      isOpen = false;
      openDropdowns.delete(wrapper);
      wrapper.classList.remove('cd-open');
      trigger.setAttribute('aria-expanded', 'false');
      panel.classList.remove('cd-visible');
      panel.style.display = 'none';
      if (searchField) searchField.value = '';
      filter('');
      focusedIndex = -1;
    }

    function pick(index) {
      const option = select.options[index];
      if (!option || option.disabled) return;
      select.selectedIndex = index;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      sync();
      close();
    }

    function moveFocus(direction) {
      const enabled = optionElements()
        .filter((item) => !item.classList.contains('cd-disabled') && item.style.display !== 'none')
        .map((item) => Number(item.dataset.index));
      if (!enabled.length) return;
      const position = enabled.indexOf(focusedIndex);
      let next;
      if (position === -1) next = direction > 0 ? enabled[0] : enabled[enabled.length - 1];
      else next = enabled[Math.min(enabled.length - 1, Math.max(0, position + direction))];
      setFocused(next);
    }

    function onTriggerKey(event) {
      const key = event.key;
      if (!isOpen) {
        if (['Enter', ' ', 'ArrowDown', 'ArrowUp'].includes(key)) {
          event.preventDefault();
          open();
        }
        return;
      }
      if (key === 'Enter' || key === ' ') {
        event.preventDefault();
        if (focusedIndex >= 0) pick(focusedIndex);
        else close();
      } else if (key === 'Escape') {
        event.preventDefault();
        close();
      } else if (key === 'ArrowDown' || key === 'ArrowUp') {
        event.preventDefault();
        moveFocus(key === 'ArrowDown' ? 1 : -1);
      }
    }

    function onSearchKey(event) {
      if (event.key === 'Enter') {
        event.preventDefault();
        const first = optionElements().find((item) => item.style.display !== 'none' && !item.classList.contains('cd-disabled'));
        if (first) pick(Number(first.dataset.index));
      } else if (event.key === 'Escape') {
        event.preventDefault();
        close();
        trigger.focus();
      } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        moveFocus(event.key === 'ArrowDown' ? 1 : -1);
      }
    }

    trigger.addEventListener('click', (event) => {
      event.stopPropagation();
      if (isOpen) close();
      else open();
    });
    trigger.addEventListener('keydown', onTriggerKey);
    const closeOnOutsidePress = (event) => {
      if (isOpen && !wrapper.contains(event.target) && !panel.contains(event.target)) close();
    };
    document.addEventListener('mousedown', closeOnOutsidePress, true);
    const scroller = wrapper.closest(SCROLL_CONTAINERS);
    scroller?.addEventListener('scroll', () => close(), { passive: true });
    const observer = new MutationObserver(() => {
      sync();
      trigger.disabled = select.disabled;
    });
    observer.observe(select, { childList: true, subtree: true, attributes: true, characterData: true });
    select.addEventListener('change', sync);

    // For dropdowns built again and again (the context menu's): nothing of them stays behind.
    function destroy() {
      close();
      document.removeEventListener('mousedown', closeOnOutsidePress, true);
      observer.disconnect();
      panel.remove();
    }

    wrapper._cdClose = close;
    wrapper._cdDestroy = destroy;
    wrapper._cdSync = sync;
    wrapper._cdRebuild = rebuild;
    wrapper._cdPanel = panel;
    sync();
    return wrapper;
  }

  function initCustomDropdowns() {
    for (const select of document.querySelectorAll('select.form-control, select.ctx-select')) {
      if (hasAnyClass(select, AUTO_SKIP_CLASSES) || isHiddenFromAssistiveTech(select)) continue;
      window.createCustomDropdown(select);
    }
  }

  document.addEventListener('DOMContentLoaded', () => {
    setTimeout(() => {
      try {
        window.initCustomDropdowns();
      } catch (error) {
        console.error('[UI] Themed dropdowns failed:', error);
      }
      try {
        window.ColorPicker?.initAll?.();
      } catch (error) {
        console.error('[UI] Colour pickers failed:', error);
      }
    }, INIT_DELAY_MS);
  });

  Object.assign(window, { createCustomDropdown, initCustomDropdowns });
})();
