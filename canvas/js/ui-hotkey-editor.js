// The Hotkeys page of the settings window and the keyboard shortcuts window: a badge click on the
// page closes Settings and starts rebinding that action in the shortcuts window.
(function () {
  'use strict';

  const SHORTCUTS_MODAL_ID = 'modal-hotkeys';
  const SETTINGS_CLOSE_MS = 250;
  const EDITOR_READY_MS = 150;
  const ACTION_PREFIXES = ['tool-', 'action-', 'modifier-'];
  const ACTION_ALIASES = { 'tool-shape': 'tool-square' };

  function syncHotkeyBadges() {
    const map = state.hotkeys;
    if (!map || typeof map !== 'object') return;
    for (const badge of document.querySelectorAll('.hotkey-badge[data-action]')) {
      const combo = map[badge.dataset.action];
      if (Object.prototype.hasOwnProperty.call(map, badge.dataset.action) && combo) {
        badge.textContent = window.displayHotkeyCombo(combo);
      }
    }
  }

  // "pen" is the pen tool's action; "tool-shape" is the square's older name.
  function actionFor(id) {
    const text = String(id || '');
    const action = ACTION_PREFIXES.some((prefix) => text.startsWith(prefix)) ? text : `tool-${text}`;
    return ACTION_ALIASES[action] || action;
  }

  function openHotkeyEditor() {
    window.closeAllWindows();
    window.showStandardModalById(SHORTCUTS_MODAL_ID);
    window.renderHotkeyEditor();
  }

  function editHotkey(id) {
    window.openHotkeyEditor();
    setTimeout(() => {
      if (typeof window.startRebinding === 'function') window.startRebinding(actionFor(id));
    }, EDITOR_READY_MS);
  }

  document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const badge = target?.closest('.hotkey-badge[data-action]');
    if (badge) {
      window.hideSettingsModal();
      setTimeout(() => window.editHotkey(badge.dataset.action), SETTINGS_CLOSE_MS);
      return;
    }
    if (target?.closest(`#${SHORTCUTS_MODAL_ID} .hotkeys-close-btn`)) window.closeModals();
  });

  Object.assign(window, { syncHotkeyBadges, editHotkey, openHotkeyEditor });
})();
