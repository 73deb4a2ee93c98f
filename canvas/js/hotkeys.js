// Keyboard shortcuts: the rebindable map from tool and command actions to key combinations,
// the global key dispatcher, the two transform modifiers and the capture of a new binding.
(function () {
  'use strict';

  const STORAGE_KEY = 'app_hotkeys';
  const REBOUND_EVENT = 'quorvane-hotkey-rebound';

  // Action, default combination, label; the order is the lookup order of the dispatcher.
  const DEFAULT_BINDINGS = [
    ['tool-move', 'v', 'Move Tool'],
    ['tool-pen', 'p', 'Pen Tool'],
    ['tool-line', 'l', 'Line Tool'],
    ['tool-square', 'q', 'Square Tool'],
    ['tool-circle', 'c', 'Circle Tool'],
    ['tool-triangle', 't', 'Triangle Tool'],
    ['tool-note', 'n', 'Note Tool'],
    ['tool-eraser', 'e', 'Eraser Tool'],
    ['tool-select', 's', 'Select Tool'],
    ['action-undo', 'ctrl+z', 'Undo'],
    ['action-redo', 'ctrl+y', 'Redo'],
    ['action-delete', 'delete', 'Delete Selected'],
    ['action-save', 'ctrl+s', 'Save'],
    ['action-open', 'ctrl+o', 'Open'],
    ['action-open-cloud', 'ctrl+shift+o', 'Open Cloud'],
    ['action-new', 'ctrl+n', 'New Canvas'],
    ['action-settings', 'ctrl+,', 'Settings'],
    ['action-selectall', 'ctrl+a', 'Select All'],
    ['action-copy', 'ctrl+c', 'Copy'],
    ['action-cut', 'ctrl+x', 'Cut'],
    ['action-paste', 'ctrl+v', 'Paste'],
    ['modifier-maintain-aspect', 'shift', 'Maintain Aspect Ratio'],
    ['modifier-free-transform', 'alt', 'Free Non-Uniform Transform'],
  ];
  const ACTIONS = DEFAULT_BINDINGS.map(([action]) => action);
  const DEFAULTS = Object.fromEntries(DEFAULT_BINDINGS.map(([action, combo]) => [action, combo]));
  const LABELS = Object.fromEntries(DEFAULT_BINDINGS.map(([action, , label]) => [action, label]));

  const BARE_MODIFIERS = ['shift', 'alt', 'ctrl'];
  const MODIFIER_KEY_NAMES = { control: 'ctrl', meta: 'ctrl', shift: 'shift', alt: 'alt' };
  const ALLOWED_WHILE_TYPING = ['action-save', 'action-open', 'action-open-cloud', 'action-new', 'action-settings'];
  const CLIPBOARD_ACTIONS = ['action-copy', 'action-cut', 'action-paste'];
  const DIALOG_SELECTOR = '#project-io-modal, #app-dialog-overlay, .modal, .cloud-modal';

  let rebindListener = null;

  const isModifierAction = (action) => action.startsWith('modifier-');
  function normalizeCombo(text) {
    const lower = String(text ?? '').toLowerCase().trim();
    if (!lower) return '';
    if (lower === 'delete' || BARE_MODIFIERS.includes(lower)) return lower;
    if (lower === 'meta') return 'ctrl';
    const pieces = lower.split('+').map((piece) => piece.trim()).filter(Boolean);
    // "ctrl++" names the plus key itself, which the split above swallows.
    const key = /(^|\+)\+$/.test(lower) ? '+' : pieces[pieces.length - 1];
    if (!key) return '';
    const ctrl = pieces.includes('ctrl') || pieces.includes('meta');
    const shift = pieces.includes('shift');
    const alt = pieces.includes('alt');
    return `${ctrl ? 'ctrl+' : ''}${shift ? 'shift+' : ''}${alt ? 'alt+' : ''}${key}`;
  }

  function lastPart(combo) {
    if (combo.endsWith('++')) return '+';
    const pieces = combo.split('+');
    return pieces[pieces.length - 1];
  }

  // A combination no key press can ever produce must not stand in the map: it would show a key
  // that does nothing. Modifier actions need a modifier as their last part, the others a real key.
  function isUsableCombo(action, combo) {
    if (!combo) return false;
    const key = lastPart(combo);
    if (isModifierAction(action)) return BARE_MODIFIERS.includes(key);
    return !BARE_MODIFIERS.includes(key) && !(key in MODIFIER_KEY_NAMES);
  }

  function comboFromEvent(event, allowBareModifier = false) {
    if (event.key === 'Delete') return 'delete';
    const key = String(event.key || '').toLowerCase();
    if (!key) return '';
    if (key in MODIFIER_KEY_NAMES) return allowBareModifier ? MODIFIER_KEY_NAMES[key] : '';
    const name = key === ' ' ? 'space' : key;
    const held = [];
    if (event.ctrlKey || event.metaKey) held.push('ctrl');
    if (event.shiftKey) held.push('shift');
    if (event.altKey) held.push('alt');
    return normalizeCombo([...held, name].join('+'));
  }

  function displayCombo(combo) {
    return String(combo || '')
      .replace(/ctrl\+/g, 'Ctrl+')
      .replace(/shift\+/g, 'Shift+')
      .replace(/alt\+/g, 'Alt+')
      .toUpperCase();
  }

  function readStoredMap() {
    let text = null;
    try {
      text = localStorage.getItem(STORAGE_KEY);
    } catch (error) {
      text = null;
    }
    if (text === null) {
      // Before the map had its own key it lived in the settings record, which the load copied in.
      const fromSettings = window.state.hotkeys;
      return fromSettings && typeof fromSettings === 'object' ? fromSettings : {};
    }
    try {
      const parsed = JSON.parse(text);
      return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
    } catch (error) {
      return {};
    }
  }

  // Stored choices first (earlier actions win a clash), then defaults for the rest; an action whose
  // default is already taken stays unbound rather than sharing a key with another action.
  function repairMap(stored) {
    const map = {};
    const claimed = new Set();
    for (const action of ACTIONS) {
      const combo = Object.prototype.hasOwnProperty.call(stored, action) ? normalizeCombo(stored[action]) : '';
      if (isUsableCombo(action, combo) && !claimed.has(combo)) {
        map[action] = combo;
        claimed.add(combo);
      }
    }
    for (const action of ACTIONS) {
      if (map[action]) continue;
      const fallback = DEFAULTS[action];
      map[action] = claimed.has(fallback) ? '' : fallback;
      if (map[action]) claimed.add(fallback);
    }
    const ordered = {};
    for (const action of ACTIONS) ordered[action] = map[action];
    return ordered;
  }

  function storeMap() {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(window.state.hotkeys));
    } catch (error) {
      console.warn('[Hotkeys] Could not store the shortcut map:', error);
    }
  }

  function currentMap() {
    const map = window.state.hotkeys;
    return map && typeof map === 'object' ? map : {};
  }

  function initHotkeys() {
    window.state.hotkeys = repairMap(readStoredMap());
    storeMap();
    renderHotkeyIndicators();
  }

  function renderHotkeyIndicators() {
    const map = currentMap();
    for (const badge of document.querySelectorAll('.hotkey-indicator[data-action]')) {
      const action = badge.dataset.action;
      if (Object.prototype.hasOwnProperty.call(map, action)) badge.textContent = displayCombo(map[action]);
    }
  }

  function findAction(combo) {
    const map = currentMap();
    return ACTIONS.find((action) => map[action] && normalizeCombo(map[action]) === combo) || null;
  }

  function isHostRuntime() {
    if (typeof window.isHostRuntime === 'function') return Boolean(window.isHostRuntime());
    const { protocol } = window.location;
    if (protocol === 'host:') return true;
    if (protocol === 'file:' && /\bHost\b/.test(navigator.userAgent)) return true;
    return Boolean(window.__HOST__) || document.body.classList.contains('host-app');
  }

  function isTypingTarget(target) {
    if (!target || target.nodeType !== 1) return false;
    return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
  }

  function hasHighlightedText() {
    const selection = window.getSelection();
    return Boolean(selection && !selection.isCollapsed && String(selection).length > 0);
  }

  function isInSelectedNote(target) {
    const note = target.closest?.('.note');
    return Boolean(note && note.id && window.state.selectedIds.includes(note.id));
  }

  function internalClipboardHasItems() {
    const clip = window.state.clipboard;
    return Boolean(clip && ((clip.notes?.length || 0) + (clip.drawings?.length || 0)) > 0);
  }

  function handleGlobalKeydown(event) {
    const combo = comboFromEvent(event);
    if (!combo) return;
    const action = findAction(combo);
    if (!action) return;
    if (action === 'action-new' && !isHostRuntime()) return;

    const target = event.target;
    const typing = isTypingTarget(target);
    if (typing && target.closest(DIALOG_SELECTOR)) return;

    if (typing && CLIPBOARD_ACTIONS.includes(action) && isInSelectedNote(target) && !hasHighlightedText()) {
      if (action === 'action-paste') {
        if (!internalClipboardHasItems()) return;
        event.preventDefault();
        target.blur();
      } else {
        event.preventDefault();
      }
      performAction(action);
      return;
    }
    if (typing && !ALLOWED_WHILE_TYPING.includes(action)) return;
    // The page's paste event carries the system clipboard to the clipboard module.
    if (action === 'action-paste') return;
    if (isModifierAction(action)) return;

    event.preventDefault();
    performAction(action);
  }

  // Commands that return a promise report their failure here instead of as an unhandled rejection.
  function run(action, command) {
    try {
      const result = command();
      if (result && typeof result.catch === 'function') {
        result.catch((error) => console.error(`[Hotkeys] ${action} failed:`, error));
      }
    } catch (error) {
      console.error(`[Hotkeys] ${action} failed:`, error);
    }
  }

  function performAction(action) {
    if (action.startsWith('tool-')) {
      run(action, () => window.setTool(action.slice('tool-'.length)));
      return;
    }
    switch (action) {
      case 'action-delete': run(action, () => window.deleteTarget()); break;
      case 'action-save': run(action, () => window.openProjectIOModal('save')); break;
      case 'action-open': run(action, () => window.openProjectIOModal('open')); break;
      case 'action-open-cloud': run(action, () => window.openProjectIOModal('open', { preferredSource: 'cloud' })); break;
      case 'action-new': if (isHostRuntime()) run(action, () => window.createNewCanvas()); break;
      case 'action-settings': run(action, () => window.openSettings?.()); break;
      case 'action-undo': run(action, () => window.historyUndo()); break;
      case 'action-redo': run(action, () => window.historyRedo()); break;
      case 'action-selectall': selectAllItems(); break;
      case 'action-copy': run(action, () => window.copySelectedItems()); break;
      case 'action-cut': run(action, () => window.cutSelectedItems()); break;
      case 'action-paste': run(action, () => window.pasteFromClipboard()); break;
      default: break;
    }
  }

  // Every note and drawing, hidden layers included: Select All does not consult layers.
  function selectAllItems() {
    const items = [...document.querySelectorAll('.note'), ...document.querySelectorAll('.drawn-line')];
    window.BoardSelection.setMany(items.filter((item) => item.id).map((item) => item.id));
  }

  function modifierMatches(action, event) {
    const combo = normalizeCombo(currentMap()[action] || DEFAULTS[action]);
    const part = combo.includes('+') ? lastPart(combo) : combo;
    if (part === 'shift') return Boolean(event?.shiftKey);
    if (part === 'alt') return Boolean(event?.altKey);
    if (part === 'ctrl') return Boolean(event?.ctrlKey || event?.metaKey);
    return false;
  }

  const isMaintainAspectModifierActive = (event) => modifierMatches('modifier-maintain-aspect', event);
  const isFreeTransformModifierActive = (event) => modifierMatches('modifier-free-transform', event);

  function renderHotkeyEditor() {
    const list = document.getElementById('hotkey-list');
    if (!list) return;
    const map = currentMap();
    list.replaceChildren();
    for (const action of Object.keys(map)) {
      const row = document.createElement('div');
      row.className = 'hotkey-row';
      row.dataset.action = action;
      const label = document.createElement('span');
      label.className = 'hotkey-label';
      label.textContent = LABELS[action] || action;
      const value = document.createElement('span');
      value.className = 'hotkey-val';
      value.tabIndex = 0;
      value.setAttribute('role', 'button');
      value.textContent = displayCombo(map[action]) || '\u2014';
      value.addEventListener('click', () => startRebinding(action));
      value.addEventListener('keydown', (event) => {
        if (event.key !== 'Enter' && event.key !== ' ') return;
        event.preventDefault();
        startRebinding(action);
      });
      row.append(label, value);
      list.append(row);
    }
  }

  function markRebinding(action, text) {
    const list = document.getElementById('hotkey-list');
    const row = list && Array.from(list.querySelectorAll('.hotkey-row')).find((item) => item.dataset.action === action);
    const value = row?.querySelector('.hotkey-val');
    if (!value) return;
    value.textContent = text;
    value.classList.add('rebinding');
  }

  function stopListening() {
    if (!rebindListener) return;
    window.removeEventListener('keydown', rebindListener, true);
    rebindListener = null;
  }

  function startRebinding(action) {
    if (!Object.prototype.hasOwnProperty.call(currentMap(), action)) return;
    stopListening();
    renderHotkeyEditor();
    markRebinding(action, 'Press any key...');

    rebindListener = (event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === 'Escape') {
        stopListening();
        renderHotkeyEditor();
        window.dispatchEvent(new CustomEvent(REBOUND_EVENT));
        return;
      }
      const combo = comboFromEvent(event, isModifierAction(action));
      if (!isUsableCombo(action, combo)) return;
      const holder = findAction(combo);
      if (holder && holder !== action) {
        window.showCloudError?.(`Shortcut already used by ${LABELS[holder] || holder}`);
        renderHotkeyEditor();
        markRebinding(action, 'Already in use');
        return;
      }
      window.state.hotkeys[action] = combo;
      storeMap();
      stopListening();
      renderHotkeyEditor();
      renderHotkeyIndicators();
      window.dispatchEvent(new CustomEvent(REBOUND_EVENT));
    };
    window.addEventListener('keydown', rebindListener, true);
  }

  window.initHotkeys = initHotkeys;
  window.renderHotkeyIndicators = renderHotkeyIndicators;
  window.displayHotkeyCombo = displayCombo;
  window.handleGlobalKeydown = handleGlobalKeydown;
  window.isMaintainAspectModifierActive = isMaintainAspectModifierActive;
  window.isFreeTransformModifierActive = isFreeTransformModifierActive;
  window.renderHotkeyEditor = renderHotkeyEditor;
  window.startRebinding = startRebinding;
  window.selectAllItems = selectAllItems;
})();
