// The settings window: its pages and sidebar, and the controls of the General and Layout pages.
// Every control applies and saves its change at once; there is no OK or Cancel.
(function () {
  'use strict';

  const MODAL_ID = 'modal-settings';
  const DEFAULT_HISTORY = 50;
  const DEFAULT_PAGE = 'general';

  // What each feature key shows or hides; hidden parts get a body class, so elements built again
  // later (the layers panel after opening a project) stay hidden too.
  const FEATURE_ELEMENTS = {
    'layer-panel': ['#layer-panel', '#btn-layers'],
    'zoom-controls': ['#bottom-toolbar .scale-controls', '#bottom-toolbar .zoom-controls-divider'],
    'undo-redo': ['#bottom-toolbar .undo-redo-controls', '#bottom-toolbar .undo-redo-divider'],
  };
  const DOCK_TOOLS = ['move', 'pen', 'line', 'square', 'circle', 'triangle', 'note', 'eraser', 'select'];
  for (const tool of DOCK_TOOLS) FEATURE_ELEMENTS[`tool-${tool}`] = [`#tool-${tool}`];

  const byId = (id) => document.getElementById(id);
  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  function featureMap() {
    if (!state.featureVisibility || typeof state.featureVisibility !== 'object') state.featureVisibility = {};
    return state.featureVisibility;
  }

  const isFeatureVisible = (feature) => featureMap()[feature] !== false;

  function setPill(toggle, on) {
    if (!toggle) return;
    toggle.classList.toggle('active', on);
    toggle.setAttribute('aria-checked', on ? 'true' : 'false');
  }

  // ---- Feature visibility ----

  function showFeatureRow(feature) {
    const visible = isFeatureVisible(feature);
    const row = document.querySelector(`#${MODAL_ID} .visibility-pill-item[data-feature="${feature}"]`);
    row?.classList.toggle('active', visible);
    setPill(byId(`toggle-${feature}`), visible);
  }

  function toggleFeatureVisibility(feature, visible) {
    if (typeof feature !== 'string' || !feature) return;
    const shown = visible !== false;
    featureMap()[feature] = shown;
    if (own(FEATURE_ELEMENTS, feature)) document.body.classList.toggle(`feature-hidden-${feature}`, !shown);
    showFeatureRow(feature);
    window.saveLocalState();
  }

  function applyFeatureVisibility() {
    for (const [feature, visible] of Object.entries(featureMap())) window.toggleFeatureVisibility(feature, visible);
  }

  function toggleFeatureVisibilityPill(feature, toggleEl) {
    const on = !(toggleEl || byId(`toggle-${feature}`))?.classList.contains('active');
    window.toggleFeatureVisibility(feature, on);
  }

  function toggleVisibilityPill(element, feature) {
    const toggle = element?.querySelector('.visibility-pill-toggle') || byId(`toggle-${feature}`);
    window.toggleFeatureVisibilityPill(feature, toggle);
  }

  // ---- General page switches ----

  function applyAnimationPreference(enabled) {
    state.animationsEnabled = enabled !== false;
    document.body.classList.toggle('animations-disabled', !state.animationsEnabled);
  }

  function flipPill(toggleEl) {
    const on = !toggleEl.classList.contains('active');
    setPill(toggleEl, on);
    return on;
  }

  function togglePerfStatsPill(toggleEl) {
    const on = flipPill(toggleEl);
    state.showStats = on;
    window.togglePerfStats?.(on);
    window.saveLocalState();
  }

  function toggleExtendedSizePill(toggleEl) {
    window.toggleExtendedSize(flipPill(toggleEl));
  }

  function toggleAnimationsPill(toggleEl) {
    window.applyAnimationPreference(flipPill(toggleEl));
    window.saveLocalState();
  }

  // The typed or stepped depth; the history keeps it within its range, which the field then shows.
  // A value that is no number changes nothing.
  function applyHistoryLimit(value) {
    const field = byId('history-max-size');
    const number = Math.round(Number(value));
    if (value === '' || !Number.isFinite(number)) return;
    const limit = window.historySetMaxSize(number);
    if (field) field.value = String(limit);
    window.saveLocalState();
  }

  // ---- Dock ----

  function markDockOrientation(orientation) {
    for (const name of ['vertical', 'horizontal']) {
      byId(`dock-${name}-btn`)?.classList.toggle('active', name === orientation);
    }
  }

  function selectDockOrientation(orientation) {
    const chosen = orientation === 'horizontal' ? 'horizontal' : 'vertical';
    window.setDockOrientation(chosen);
    markDockOrientation(chosen);
    window.saveLocalState();
  }

  // ctrl+shift+k reads ^⇧K, alt+k reads ALTK.
  function compactCombo(combo) {
    return String(combo).replace('ctrl+', '^').replace('shift+', '\u21E7').replace('alt+', 'Alt').toUpperCase();
  }

  function syncDockToolBadges() {
    const map = state.hotkeys && typeof state.hotkeys === 'object' ? state.hotkeys : {};
    for (const badge of document.querySelectorAll(`#${MODAL_ID} .visibility-pill-hotkey`)) {
      const action = badge.closest('.visibility-pill-item')?.dataset.feature;
      if (action && own(map, action) && map[action]) badge.textContent = compactCombo(map[action]);
    }
  }

  // ---- Window ----

  function switchSettingsPage(pageKey) {
    const modal = byId(MODAL_ID);
    if (!modal) return;
    for (const page of modal.querySelectorAll('.settings-page')) page.classList.toggle('active', page.dataset.page === pageKey);
    for (const item of modal.querySelectorAll('.settings-nav-item')) {
      item.classList.toggle('active', item.dataset.settingsPage === pageKey);
    }
    if (pageKey === 'account') window.refreshAccountPage?.();
  }

  function fillControls() {
    const themeSelect = byId('theme-select');
    if (themeSelect) {
      themeSelect.value = state.theme || 'light';
      themeSelect.closest('.cd-wrapper')?._cdSync?.();
    }
    markDockOrientation(state.dockOrientation === 'horizontal' ? 'horizontal' : 'vertical');
    for (const row of document.querySelectorAll(`#${MODAL_ID} .visibility-pill-item[data-feature]`)) {
      showFeatureRow(row.dataset.feature);
    }
    syncDockToolBadges();
    const history = byId('history-max-size');
    if (history) history.value = String(window.HistoryManager?.maxSize ?? DEFAULT_HISTORY);
    const percent = Math.round((state.uiScale || 1) * 100);
    for (const id of ['ui-scale-slider', 'ui-scale-input']) {
      const el = byId(id);
      if (!el) continue;
      el.value = String(percent);
      if (el.type === 'range') window.updateSliderFill(el);
    }
    setPill(byId('toggle-animations'), state.animationsEnabled !== false);
    setPill(byId('toggle-perf-stats'), Boolean(state.showStats));
    setPill(byId('toggle-extended-size'), Boolean(state.extendedMaxSize));
    window.syncHotkeyBadges?.();
  }

  function openSettings() {
    window.closeAllWindows();
    const modal = window.showStandardModalById(MODAL_ID);
    if (!modal) return;
    fillControls();
  }

  function hideSettingsModal() {
    const modal = byId(MODAL_ID);
    if (!modal || getComputedStyle(modal).display === 'none') return;
    window.closeStandardModalById(MODAL_ID);
  }

  // ---- Wiring ----

  const STEP_CALLBACKS = {
    'history-max-size': (value) => applyHistoryLimit(value),
    'ui-scale-input': (value) => window.updateUIScaleFromInput(value),
  };

  const PILL_ACTIONS = {
    'toggle-perf-stats': (el) => window.togglePerfStatsPill(el),
    'toggle-extended-size': (el) => window.toggleExtendedSizePill(el),
    'toggle-animations': (el) => window.toggleAnimationsPill(el),
  };

  function onModalClick(event) {
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const badge = target.closest('.visibility-pill-hotkey');
    if (badge) {
      const feature = badge.closest('.visibility-pill-item')?.dataset.feature;
      if (feature) window.editHotkey?.(feature);
      window.hideSettingsModal();
      return;
    }
    const pill = target.closest('.visibility-pill-toggle');
    const row = target.closest('.visibility-pill-item[data-feature]');
    if (pill && own(PILL_ACTIONS, pill.id)) {
      PILL_ACTIONS[pill.id](pill);
      return;
    }
    if (pill && row) {
      window.toggleFeatureVisibilityPill(row.dataset.feature, pill);
      return;
    }
    if (row) {
      window.toggleVisibilityPill(row, row.dataset.feature);
      return;
    }
    const step = target.closest('.spin-btn[data-step-input]');
    if (step && own(STEP_CALLBACKS, step.dataset.stepInput)) {
      window.stepInput(step.dataset.stepInput, Number(step.dataset.step), STEP_CALLBACKS[step.dataset.stepInput]);
      return;
    }
    const dock = target.closest('[data-dock-orientation]');
    if (dock) {
      window.selectDockOrientation(dock.dataset.dockOrientation);
      return;
    }
    if (target.closest('.settings-close-btn')) {
      window.closeModals();
      return;
    }
    const legal = target.closest('[data-legal-page]');
    if (legal) window.openLegalPage?.(legal.dataset.legalPage);
    else if (target.closest('#settings-cookie-settings-btn')) window.openCookieSettings?.();
    else if (target.closest('#settings-export-data-btn')) window.exportMyData?.();
    else if (target.closest('#settings-delete-account-btn')) window.scheduleAccountDeletion?.();
  }

  // Switches answer Space and Enter like buttons.
  function onModalKeydown(event) {
    if (event.key !== ' ' && event.key !== 'Enter') return;
    const pill = event.target instanceof Element ? event.target.closest('.visibility-pill-toggle') : null;
    if (!pill) return;
    event.preventDefault();
    pill.click();
  }

  function bindControls() {
    const modal = byId(MODAL_ID);
    if (!modal) return;
    modal.addEventListener('click', onModalClick);
    modal.addEventListener('keydown', onModalKeydown);
    byId('theme-select')?.addEventListener('change', (event) => {
      window.applyTheme(event.target.value);
      window.saveLocalState();
    });
    byId('glassmorphism-toggle')?.addEventListener('change', (event) => window.toggleGlassmorphism(event.target.checked));
    byId('app-font-select')?.addEventListener('change', (event) => window.setAppFont(event.target.value));
    byId('history-max-size')?.addEventListener('change', (event) => applyHistoryLimit(event.target.value));
    const slider = byId('ui-scale-slider');
    slider?.addEventListener('input', () => window.updateUIScaleFromSlider(slider.value));
    slider?.addEventListener('change', () => window.finalizeUIScaleFromSlider(slider.value));
    byId('ui-scale-input')?.addEventListener('change', (event) => window.updateUIScaleFromInput(event.target.value));
  }

  document.addEventListener('click', (event) => {
    const item = event.target instanceof Element ? event.target.closest('.settings-nav-item[data-settings-page]') : null;
    if (item) window.switchSettingsPage(item.dataset.settingsPage);
  });
  bindControls();
  if (!document.querySelector(`#${MODAL_ID} .settings-page.active`)) switchSettingsPage(DEFAULT_PAGE);

  Object.assign(window, {
    openSettings,
    switchSettingsPage,
    hideSettingsModal,
    selectDockOrientation,
    toggleVisibilityPill,
    toggleFeatureVisibilityPill,
    toggleFeatureVisibility,
    applyFeatureVisibility,
    togglePerfStatsPill,
    toggleExtendedSizePill,
    toggleAnimationsPill,
    applyAnimationPreference,
  });
})();
