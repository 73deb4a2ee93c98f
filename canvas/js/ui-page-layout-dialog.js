// The Background dialog: a gallery of pattern styles, colours, spacing and intensity, and a live
// preview. Every change applies to the board at once; each finished change is one undo step.
(function () {
  'use strict';

  const MODAL_ID = 'modal-page-layout';
  const GRID_SIZE_RANGE = [10, 140];
  const OPACITY_RANGE = [0, 100];
  const ACCESS_CONTROL_IDS = ['page-scheme', 'page-bg-color', 'page-bg-color-secondary', 'page-grid-color',
    'page-grid-size-slider', 'page-grid-size', 'page-grid-opacity-slider', 'page-grid-opacity-input', 'page-grid-visible',
    'page-layout-reset'];
  // A fixed sample of each style for the gallery's strips.
  const STRIP_SAMPLE = { useCustom: true, bgColor: '#f8fafc', gridColor: '#64748b', gridVisible: true, patternOpacity: 85 };

  const byId = (id) => document.getElementById(id);
  const colors = () => window.PageLayoutColors;

  // The layout before the change in progress; a slider drag is one change until it is let go.
  let changeBefore = null;
  let sliderHeld = false;

  function isOpen() {
    const modal = byId(MODAL_ID);
    return Boolean(modal) && getComputedStyle(modal).display !== 'none' && !modal.classList.contains('hiding');
  }

  function clampRounded(value, [min, max]) {
    return Math.round(colors().clamp(value, min, max));
  }

  // ---- the undo step of a change ----

  function beginChange() {
    if (!changeBefore) changeBefore = JSON.parse(JSON.stringify(window.normalizePageLayoutSettings(state.pageLayout)));
  }

  function finishChange() {
    const before = changeBefore;
    changeBefore = null;
    if (!before) return;
    const after = JSON.parse(JSON.stringify(state.pageLayout));
    if (JSON.stringify(before) === JSON.stringify(after)) return;
    window.recordEdit(new window.PageLayoutCommand({ before, after }, 'Background Change', 'settings'));
  }

  function commit(layout) {
    beginChange();
    window.commitPageLayoutChange(layout);
    if (!sliderHeld) finishChange();
  }

  // ---- controls ----

  function setValue(id, value) {
    const el = byId(id);
    if (!el) return;
    el.value = String(value);
    if (el.type === 'range') window.updateSliderFill(el);
  }

  function markActiveCard(style) {
    for (const card of document.querySelectorAll('#page-style-gallery .page-style-card')) {
      card.classList.toggle('is-active', card.dataset.pageStyle === style);
    }
  }

  function syncPageLayoutInputs(layout) {
    const display = window.getDisplayPageLayout(layout || state.pageLayout);
    setValue('page-scheme', display.patternStyle);
    setValue('page-bg-color', display.bgColor);
    setValue('page-bg-color-secondary', display.bgColorSecondary || colors().deriveSecondary(display.bgColor));
    setValue('page-grid-color', display.gridColor);
    setValue('page-grid-size-slider', display.gridSize);
    setValue('page-grid-size', display.gridSize);
    setValue('page-grid-opacity-slider', display.patternOpacity);
    setValue('page-grid-opacity-input', display.patternOpacity);
    const visible = byId('page-grid-visible');
    if (visible) visible.checked = display.gridVisible !== false;
    markActiveCard(display.patternStyle);
    const custom = display.patternStyle === 'custom-grid';
    window.showCustomGridDesigner(custom);
    if (custom) window.renderCustomGridDesigner(display.customGridConfig);
    return display;
  }

  function fieldColor(id, current, fallback) {
    const value = byId(id)?.value;
    return colors().normalize(value, '') || current || fallback;
  }

  function readPageLayoutFromInputs() {
    const current = window.normalizePageLayoutSettings(state.pageLayout);
    const style = window.normalizePageStyleName(byId('page-scheme')?.value || current.patternStyle);
    const bgColor = fieldColor('page-bg-color', current.bgColor, colors().themeBackground());
    return window.normalizePageLayoutSettings({
      ...current,
      useCustom: true,
      patternStyle: style,
      bgColor,
      bgColorSecondary: fieldColor('page-bg-color-secondary', current.bgColorSecondary, colors().deriveSecondary(bgColor)),
      gridColor: fieldColor('page-grid-color', current.gridColor, colors().themeGrid()),
      gridSize: clampRounded(byId('page-grid-size')?.value, GRID_SIZE_RANGE),
      gridVisible: byId('page-grid-visible') ? byId('page-grid-visible').checked : current.gridVisible,
      patternOpacity: clampRounded(byId('page-grid-opacity-input')?.value, OPACITY_RANGE),
      customGridConfig: style === 'custom-grid' ? window.readCustomGridConfig() : current.customGridConfig,
    });
  }

  // ---- handlers ----

  function selectPageStylePreset(styleName) {
    if (!window.canEditSharedBackground()) return;
    const style = window.normalizePageStyleName(styleName);
    const preset = window.PAGE_LAYOUT_PRESET_DEFAULTS[style];
    const current = window.normalizePageLayoutSettings(state.pageLayout);
    const fromControls = readPageLayoutFromInputs();
    const bgColor = fieldColor('page-bg-color', current.bgColor, colors().themeBackground());
    const next = window.normalizePageLayoutSettings({
      ...fromControls,
      useCustom: true,
      patternStyle: style,
      bgColor,
      bgColorSecondary: colors().deriveSecondary(bgColor),
      gridColor: fieldColor('page-grid-color', current.gridColor, colors().themeGrid()),
      gridSize: preset.gridSize,
      patternOpacity: preset.patternOpacity,
    });
    syncPageLayoutInputs(next);
    commit(next);
  }

  function updatePageLayout() {
    if (!window.canEditSharedBackground()) return;
    const layout = readPageLayoutFromInputs();
    syncPageLayoutInputs(layout);
    commit(layout);
  }

  function resetPageLayout() {
    if (!window.canEditSharedBackground()) return;
    const layout = window.normalizePageLayoutSettings({ ...window.PAGE_LAYOUT_DEFAULTS, useCustom: false });
    syncPageLayoutInputs(layout);
    commit(layout);
  }

  function numberHandler(sliderId, fieldId, range) {
    return (val) => {
      if (!window.canEditSharedBackground()) return;
      const value = clampRounded(val, range);
      setValue(sliderId, value);
      setValue(fieldId, value);
      updatePageLayout();
    };
  }

  const updateGridSizeFromSlider = numberHandler('page-grid-size-slider', 'page-grid-size', GRID_SIZE_RANGE);
  const updateGridSizeFromInput = updateGridSizeFromSlider;
  const updateGridOpacityFromSlider = numberHandler('page-grid-opacity-slider', 'page-grid-opacity-input', OPACITY_RANGE);
  const updateGridOpacityFromInput = updateGridOpacityFromSlider;

  // ---- preview and access ----

  function updatePageLayoutPreview(layout) {
    const surface = document.querySelector(`#${MODAL_ID} .page-layout-preview-surface`);
    if (!surface) return;
    const css = window.buildPageLayoutCssDefinition(window.getDisplayPageLayout(layout || state.pageLayout));
    for (const [key, value] of Object.entries(css)) surface.style[key] = value;
  }

  function paintGalleryStrips() {
    for (const card of document.querySelectorAll('#page-style-gallery .page-style-card')) {
      const strip = card.querySelector('.page-style-strip');
      const style = card.dataset.pageStyle;
      const sample = { ...STRIP_SAMPLE, patternStyle: style, gridSize: Math.min(window.PAGE_LAYOUT_PRESET_DEFAULTS[style].gridSize, 24) };
      const css = window.buildPageLayoutCssDefinition(window.getRenderablePageLayout(sample));
      for (const [key, value] of Object.entries(css)) strip.style[key] = value;
    }
  }

  function setBackgroundControlsEnabled(enabled) {
    for (const id of ACCESS_CONTROL_IDS) {
      const el = byId(id);
      if (el) el.disabled = !enabled;
    }
    for (const button of document.querySelectorAll(`#${MODAL_ID} .page-layout-step`)) button.disabled = !enabled;
    const gallery = byId('page-style-gallery');
    gallery?.classList.toggle('is-disabled', !enabled);
    for (const card of gallery?.querySelectorAll('.page-style-card') || []) {
      card.disabled = !enabled || card.dataset.pageStyle === 'custom-grid';
    }
    byId('custom-grid-designer')?.classList.toggle('is-disabled', !enabled);
  }

  function openPageLayout() {
    // Undo and redo reopen an open dialog to show the restored layout: it stays as it is.
    if (!isOpen()) {
      window.closeModals();
      window.showStandardModalById(MODAL_ID);
    }
    state.pageLayout = window.normalizePageLayoutSettings(state.pageLayout);
    changeBefore = null;
    syncPageLayoutInputs(state.pageLayout);
    updatePageLayoutPreview(state.pageLayout);
    setBackgroundControlsEnabled(window.canEditSharedBackground());
  }

  // ---- wiring ----

  function stepField(button) {
    const field = byId(button.dataset.stepTarget);
    if (!field || button.disabled) return;
    const next = Number(field.value) + Number(button.dataset.step);
    if (field.id === 'page-grid-size') updateGridSizeFromInput(next);
    else updateGridOpacityFromInput(next);
  }

  function wire() {
    const modal = byId(MODAL_ID);
    if (!modal) return;
    for (const id of ['page-bg-color', 'page-bg-color-secondary', 'page-grid-color']) {
      const input = byId(id);
      window.ColorPicker?.attach?.(input);
      input.addEventListener('change', updatePageLayout);
    }
    byId('page-grid-visible').addEventListener('change', updatePageLayout);
    byId('page-grid-size-slider').addEventListener('input', (event) => updateGridSizeFromSlider(event.target.value));
    byId('page-grid-size').addEventListener('change', (event) => updateGridSizeFromInput(event.target.value));
    byId('page-grid-opacity-slider').addEventListener('input', (event) => updateGridOpacityFromSlider(event.target.value));
    byId('page-grid-opacity-input').addEventListener('change', (event) => updateGridOpacityFromInput(event.target.value));
    for (const button of modal.querySelectorAll('.page-layout-step')) button.addEventListener('click', () => stepField(button));
    for (const card of modal.querySelectorAll('.page-style-card')) {
      card.addEventListener('click', () => selectPageStylePreset(card.dataset.pageStyle));
    }
    byId('page-layout-reset').addEventListener('click', resetPageLayout);
    byId('page-layout-done').addEventListener('click', () => window.closeModals());
    // Every slider in the window (the designer's too): held, it changes the board on each step
    // and makes one undo step when let go.
    modal.addEventListener('pointerdown', (event) => {
      if (event.target instanceof HTMLInputElement && event.target.type === 'range') sliderHeld = true;
    }, true);
    const release = () => {
      if (!sliderHeld) return;
      sliderHeld = false;
      finishChange();
    };
    document.addEventListener('pointerup', release, true);
    document.addEventListener('pointercancel', release, true);
    modal.addEventListener('change', (event) => {
      if (event.target instanceof HTMLInputElement && event.target.type === 'range') release();
    }, true);
    paintGalleryStrips();
    window.applyPageLayoutToCanvas();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire, { once: true });
  else wire();

  Object.assign(window, {
    openPageLayout,
    openProjectSettings: openPageLayout,
    selectPageStylePreset,
    updatePageLayout,
    resetPageLayout,
    updateGridSizeFromSlider,
    updateGridSizeFromInput,
    updateGridOpacityFromSlider,
    updateGridOpacityFromInput,
    updatePageLayoutPreview,
    syncPageLayoutInputs,
    readPageLayoutFromInputs,
    setBackgroundControlsEnabled,
  });
})();
