// The settings record in local storage (theme, tool options, dock, UI scale, hotkeys ...) and the
// guard that keeps local storage from filling up. Project archives live in the io-*.js modules.
(function () {
  'use strict';

  const SETTINGS_KEY = 'quorvane.settings.v1';
  const LEGACY_SETTINGS_KEY = 'tovikNotesConfigV4_0';
  const COLLAB_QUEUE_PREFIX = 'quorvane-collab-sync-queue';
  const STORAGE_WARN_BYTES = 4 * 1024 * 1024;
  const STORAGE_REARM_RATIO = 0.9;
  const STORAGE_CHECK_DELAY_MS = 3000;
  const STORAGE_CHECK_INTERVAL_MS = 120000;
  const PURGE_MIN_CHARS = 10000;
  const PURGE_MAX_ENTRIES = 5;
  const BOARD_SIZE = 1000000;
  const DEFAULT_INK = '#333333';

  // Saves wait until the stored record has been read and applied: a save before that, or one
  // triggered by the apply steps themselves (tool switch, pen state, UI scale ...), would write a
  // half-applied record over the user's settings.
  let settingsApplied = false;
  let applyingSettings = false;
  // The scale the settings record held when loaded: the touch layout always runs at 1 and must not
  // store that as the desktop's scale.
  let storedUIScale;
  let storageWarningShown = false;

  const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

  function toNumber(value, fallback) {
    if (value === '') return 0;
    if (value === undefined) return fallback;
    const number = Number(value);
    return Number.isFinite(number) ? number : fallback;
  }

  function toBoolean(value, fallback) {
    if (value === true || value === 'true') return true;
    if (value === false || value === 'false') return false;
    return fallback;
  }

  const toText = (value, fallback) => (typeof value === 'string' ? value : fallback);
  const clampRatio = (value) => (typeof value === 'number' && Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0.5);

  function normalizeDockPlacement(stored, dockOrientation) {
    if (!isPlainObject(stored)) return null;
    const horizontal = stored.orientation === 'horizontal' || dockOrientation === 'horizontal';
    const anchors = horizontal ? ['top', 'bottom'] : ['left', 'right'];
    return {
      version: 1,
      orientation: horizontal ? 'horizontal' : 'vertical',
      anchor: anchors.includes(stored.anchor) ? stored.anchor : anchors[1],
      xRatio: clampRatio(stored.xRatio),
      yRatio: clampRatio(stored.yRatio),
    };
  }

  // The stored record with every field present and of its kind, in the record's field order.
  function normalizeLocalSettings(raw) {
    const record = isPlainObject(raw) ? raw : {};
    const dockPlacement = normalizeDockPlacement(record.dockPlacement, record.dockOrientation);
    const horizontal = record.dockOrientation === 'horizontal' || dockPlacement?.orientation === 'horizontal';
    const canvasSize = isPlainObject(record.canvasSize) ? record.canvasSize : {};
    return {
      version: 1,
      theme: toText(record.theme, 'light'),
      tool: toText(record.tool, 'move'),
      strokeColor: toText(record.strokeColor, DEFAULT_INK),
      penColor: toText(record.penColor, DEFAULT_INK),
      lineColor: toText(record.lineColor, '#FFFFFF'),
      strokeWidth: toNumber(record.strokeWidth, 2),
      isDashed: toBoolean(record.isDashed, false),
      isFilled: toBoolean(record.isFilled, false),
      hasArrow: toBoolean(record.hasArrow, false),
      isVertexMode: toBoolean(record.isVertexMode, false),
      isLasso: toBoolean(record.isLasso, false),
      strokeOpacity: toNumber(record.strokeOpacity, 1),
      extendedMaxSize: toBoolean(record.extendedMaxSize, false),
      showStats: toBoolean(record.showStats, false),
      scale: toNumber(record.scale, 1),
      dockPos: isPlainObject(record.dockPos) ? record.dockPos : null,
      dockPlacement,
      eraserWidth: toNumber(record.eraserWidth, 30),
      historyMaxSize: toNumber(record.historyMaxSize, 50),
      shapeColor: toText(record.shapeColor, ''),
      shapeWidth: toNumber(record.shapeWidth, 2),
      canvasSize: {
        width: toNumber(canvasSize.width, BOARD_SIZE),
        height: toNumber(canvasSize.height, BOARD_SIZE),
      },
      uiScale: toNumber(record.uiScale, 1),
      dockOrientation: horizontal ? 'horizontal' : 'vertical',
      featureVisibility: isPlainObject(record.featureVisibility) ? record.featureVisibility : {},
      hotkeys: isPlainObject(record.hotkeys) ? record.hotkeys : {},
      animationsEnabled: toBoolean(record.animationsEnabled, true),
    };
  }

  function readJsonObject(key) {
    try {
      const value = JSON.parse(localStorage.getItem(key));
      return isPlainObject(value) ? value : null;
    } catch (error) {
      return null;
    }
  }

  // The stored record, migrated from the legacy key when only that one exists; null without one.
  function readLocalSettings() {
    const current = readJsonObject(SETTINGS_KEY);
    if (current) return normalizeLocalSettings(current);
    const legacy = readJsonObject(LEGACY_SETTINGS_KEY);
    if (!legacy) return null;
    const migrated = normalizeLocalSettings(legacy);
    try {
      localStorage.setItem(SETTINGS_KEY, JSON.stringify(migrated));
    } catch (error) { /* the migrated record is still used for this session */ }
    return migrated;
  }

  const byId = (id) => document.getElementById(id);
  const valueOf = (id, fallback) => {
    const el = byId(id);
    return el && typeof el.value === 'string' ? el.value : fallback;
  };

  function currentDockPlacement() {
    return window.isDockPlacementSane(state.dockPlacement) ? state.dockPlacement : window.captureDockPlacement();
  }

  function collectLocalSettings() {
    const dock = window.boardElement('floatingDock');
    const placement = currentDockPlacement();
    return normalizeLocalSettings({
      version: 1,
      theme: valueOf('theme-select', '') || state.theme || 'light',
      tool: state.tool,
      strokeColor: state.strokeColor,
      penColor: valueOf('pen-color', undefined),
      lineColor: valueOf('line-color', undefined),
      strokeWidth: state.strokeWidth,
      isDashed: state.isDashed,
      isFilled: state.isFilled,
      hasArrow: state.hasArrow,
      isVertexMode: state.isVertexMode,
      isLasso: state.isLasso,
      strokeOpacity: state.strokeOpacity,
      extendedMaxSize: state.extendedMaxSize,
      showStats: state.showStats,
      scale: state.scale,
      dockPos: dock
        ? { left: dock.style.left, top: dock.style.top, right: dock.style.right, bottom: dock.style.bottom }
        : null,
      dockPlacement: placement,
      eraserWidth: state.eraserWidth,
      historyMaxSize: valueOf('history-max-size', 50),
      shapeColor: valueOf('shape-color', undefined),
      shapeWidth: valueOf('shape-width-num', undefined),
      canvasSize: state.canvasSize,
      uiScale: document.body.classList.contains('is-mobile') ? storedUIScale : state.uiScale,
      dockOrientation: placement ? placement.orientation : state.dockOrientation,
      featureVisibility: state.featureVisibility,
      hotkeys: state.hotkeys,
      animationsEnabled: state.animationsEnabled !== false,
    });
  }

  function isQuotaError(error) {
    return !!error && (error.name === 'QuotaExceededError' || error.name === 'NS_ERROR_DOM_QUOTA_REACHED' ||
      error.code === 22 || error.code === 1014);
  }

  function saveLocalState() {
    if (!settingsApplied || applyingSettings) return;
    let text;
    try {
      text = JSON.stringify(collectLocalSettings());
    } catch (error) {
      console.warn('[Settings] Could not collect the settings:', error);
      return;
    }
    try {
      localStorage.setItem(SETTINGS_KEY, text);
    } catch (error) {
      if (!isQuotaError(error)) return;
      window.handleStorageOverflow();
      try {
        localStorage.setItem(SETTINGS_KEY, text);
      } catch (retryError) { /* the page keeps its in-memory settings */ }
    }
  }

  const setValue = (id, value) => {
    const el = byId(id);
    if (el) el.value = value;
  };
  const setChecked = (id, checked) => {
    const el = byId(id);
    if (el && 'checked' in el) el.checked = checked;
  };

  function applyThemeSetting(theme) {
    if (typeof window.applyTheme === 'function') window.applyTheme(theme);
    else state.theme = theme;
    setValue('theme-select', theme);
  }

  function applyAnimationSetting(enabled) {
    if (typeof window.applyAnimationPreference === 'function') window.applyAnimationPreference(enabled);
    else state.animationsEnabled = enabled !== false;
  }

  function applyAutomaticUIScale() {
    const scale = typeof window.calculateResolutionUIScale === 'function' ? window.calculateResolutionUIScale() : 1;
    state.uiScale = scale;
    window.applyUIScale?.(scale);
  }

  function applyZoomReset() {
    state.scale = 1;
    const slider = window.boardElement('zoomSlider');
    if (slider) {
      slider.value = 100;
      window.updateSliderFill(slider);
    }
    setValue('zoom-input', 100);
    const content = window.boardElement('content');
    if (content) content.style.transform = 'scale(1)';
    window.updateScaleDisplay();
  }

  function applyDockSetting(record) {
    window.setDockOrientation(record.dockOrientation || 'vertical', { preservePosition: false });
    setValue('dock-layout-select', record.dockOrientation || 'vertical');
  }

  function applyDockPlacementSetting(record) {
    if (window.isDockPlacementSane(record.dockPlacement)) {
      state.dockPlacement = record.dockPlacement;
      window.applyDockPlacement(record.dockPlacement, { persist: false });
      requestAnimationFrame(() => requestAnimationFrame(() => {
        window.applyDockPlacement(state.dockPlacement, { persist: false });
      }));
      return;
    }
    const dock = window.boardElement('floatingDock');
    if (record.dockPos && dock) {
      for (const side of ['left', 'top', 'right', 'bottom']) {
        if (typeof record.dockPos[side] === 'string' && record.dockPos[side]) dock.style[side] = record.dockPos[side];
      }
      return;
    }
    window.ensureDefaultDockPlacement(false);
  }

  function applyStoredRecord(record, step) {
    step('theme', () => applyThemeSetting(record.theme));
    step('inputs', () => {
      setValue('pen-color', record.penColor || record.strokeColor || DEFAULT_INK);
      setValue('line-color', record.lineColor || '#FFFFFF');
      setValue('pen-width-num', record.strokeWidth || 2);
      setValue('line-width-num', record.strokeWidth || 2);
    });
    step('modes', () => {
      window.setOptionToggle('opt-vertex-mode', record.isVertexMode);
      if (record.isLasso) window.setSelectionMode('lasso');
      if (record.isFilled) window.setOptionToggle('btn-shape-filled', true);
    });
    step('performance panel', () => {
      state.showStats = record.showStats;
      setChecked('opt-perf-stats', record.showStats);
      byId('toggle-perf-stats')?.classList.toggle('active', record.showStats);
      if (record.showStats && typeof window.togglePerfStats === 'function') {
        window.togglePerfStats(true);
      } else {
        const panel = window.boardElement('perfStats');
        if (panel) panel.style.display = 'none';
      }
    });
    step('stroke options', () => {
      if (record.extendedMaxSize) {
        state.extendedMaxSize = true;
        setChecked('opt-extended-size', true);
      }
      state.strokeOpacity = record.strokeOpacity;
    });
    step('zoom', applyZoomReset);
    step('tool', () => window.setTool(record.tool || 'move'));
    step('board size', () => window.setCanvasSize(BOARD_SIZE, BOARD_SIZE));
    step('sizes', () => {
      if (record.eraserWidth) {
        state.eraserWidth = Math.round(record.eraserWidth);
        setValue('eraser-width-num', state.eraserWidth);
        const cursor = window.boardElement('eraserCursor');
        if (cursor) {
          cursor.style.width = `${state.eraserWidth}px`;
          cursor.style.height = `${state.eraserWidth}px`;
        }
      }
      if (record.historyMaxSize) {
        setValue('history-max-size', window.historySetMaxSize(Math.round(record.historyMaxSize)));
      }
      if (record.shapeColor) setValue('shape-color', record.shapeColor);
      if (record.shapeWidth) setValue('shape-width-num', record.shapeWidth);
    });
    step('UI scale', () => {
      storedUIScale = record.uiScale || undefined;
      if (!record.uiScale) return;
      state.uiScale = record.uiScale;
      window.applyUIScale?.(record.uiScale);
      setValue('ui-scale-slider', Math.round(record.uiScale * 100));
      setValue('ui-scale-input', Math.round(record.uiScale * 100));
    });
    step('dock orientation', () => applyDockSetting(record));
    step('preferences', () => {
      window.updatePenState();
      state.featureVisibility = record.featureVisibility;
      window.applyFeatureVisibility?.();
      if (isPlainObject(record.hotkeys)) state.hotkeys = record.hotkeys;
      applyAnimationSetting(record.animationsEnabled);
    });
    step('automatic UI scale', () => {
      if (!record.uiScale) applyAutomaticUIScale();
    });
    step('dock placement', () => applyDockPlacementSetting(record));
  }

  // A fresh profile draws in the default ink: the colour fields' markup value (white) would make
  // strokes invisible on the light board, and would be stored as the user's choice.
  function applyFirstStart(step) {
    step('inputs', () => {
      for (const id of ['pen-color', 'line-color', 'shape-color']) setValue(id, DEFAULT_INK);
    });
    step('theme', () => applyThemeSetting('light'));
    step('tool', () => window.setTool('move'));
    step('animations', () => applyAnimationSetting(true));
    step('automatic UI scale', applyAutomaticUIScale);
    step('dock orientation', () => applyDockSetting({ dockOrientation: 'vertical' }));
    step('dock placement', () => window.ensureDefaultDockPlacement(false));
  }

  // Reads the record once at start and applies it; then stores it once in its normalised form.
  // A step that fails is logged and the rest still run, but the record is then not rewritten, so
  // a module's failure never replaces the user's stored settings with defaults.
  function loadLocalState() {
    const record = readLocalSettings();
    let failed = false;
    const step = (name, apply) => {
      try {
        apply();
      } catch (error) {
        failed = true;
        console.error(`[Settings] Failed to apply ${name}:`, error);
      }
    };
    applyingSettings = true;
    try {
      if (record) applyStoredRecord(record, step);
      else applyFirstStart(step);
    } finally {
      applyingSettings = false;
      settingsApplied = true;
    }
    if (!failed) saveLocalState();
    return record;
  }

  function storageEntries() {
    const entries = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key === null) continue;
      entries.push({ key, value: localStorage.getItem(key) || '' });
    }
    return entries;
  }

  function checkStorageQuota() {
    let bytes = 0;
    try {
      for (const { key, value } of storageEntries()) bytes += key.length + value.length;
      bytes *= 2;
    } catch (error) {
      return 0;
    }
    if (bytes >= STORAGE_WARN_BYTES) {
      if (!storageWarningShown) {
        storageWarningShown = true;
        const megabytes = bytes / (1024 * 1024);
        console.warn('[Storage] localStorage usage high:', `${megabytes.toFixed(2)} MB`);
        window.showCloudToast?.(
          `Storage is almost full (${megabytes.toFixed(1)} MB used). Consider saving your project to a file.`, 'error');
      }
    } else if (bytes < STORAGE_WARN_BYTES * STORAGE_REARM_RATIO) {
      storageWarningShown = false;
    }
    return bytes;
  }

  const isProtectedKey = (key) => key === SETTINGS_KEY || key === LEGACY_SETTINGS_KEY || key.startsWith(COLLAB_QUEUE_PREFIX);

  function handleStorageOverflow() {
    console.warn('[Storage] Quota exceeded - purging large media entries');
    let removed = 0;
    try {
      const candidates = storageEntries()
        .filter(({ key, value }) => value.length > PURGE_MIN_CHARS && !isProtectedKey(key))
        .sort((a, b) => b.value.length - a.value.length)
        .slice(0, PURGE_MAX_ENTRIES);
      for (const { key, value } of candidates) {
        localStorage.removeItem(key);
        removed++;
        console.warn('[Storage] Purged:', key, `${((value.length * 2) / 1024).toFixed(1)} KB`);
      }
    } catch (error) {
      console.warn('[Storage] Purge failed:', error);
    }
    if (removed > 0) window.showCloudToast?.(`Freed storage space by clearing ${removed} cached items.`, 'info');
    storageWarningShown = false;
  }

  setTimeout(() => {
    checkStorageQuota();
    setInterval(() => window.checkStorageQuota(), STORAGE_CHECK_INTERVAL_MS);
  }, STORAGE_CHECK_DELAY_MS);
  window.addEventListener('beforeunload', () => window.saveLocalState());

  Object.assign(window, {
    saveLocalState, loadLocalState, checkStorageQuota, handleStorageOverflow, normalizeLocalSettings,
  });
})();
