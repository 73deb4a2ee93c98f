// The dirty flag and the board-level commands that discard or replace the board: clearing it,
// New Project and the unsaved-changes confirmation.
(function () {
  'use strict';

  const DRAWN_WITH_ID = 'path[id], circle[id], rect[id], polygon[id], polyline[id], line[id]';

  let newProjectRunning = false;

  function markProjectDirty() {
    state.isProjectDirty = true;
  }

  function markProjectClean() {
    state.isProjectDirty = false;
    window.setLocalProjectSessionMeta({ saved: true });
    window.clearNonLiveAutosaveCache();
  }

  function hasCanvasContentStrict() {
    const content = window.boardElement('content');
    if (content?.querySelector('.note')) return true;
    const drawing = window.boardElement('drawingLayer');
    return Boolean(drawing?.querySelector(`.drawn-line, ${DRAWN_WITH_ID}`));
  }

  function currentCloudProject() {
    return typeof window.getCurrentCloudProject === 'function' ? window.getCurrentCloudProject() : window.CloudState?.currentCloudProject;
  }

  function isLiveProjectSession() {
    return Boolean(currentCloudProject()?.id) && Boolean(window.Collaboration?.isActive?.());
  }

  async function ensureCanDiscardChanges(options = {}) {
    if (!state.isProjectDirty || !hasCanvasContentStrict()) return true;
    return window.AppDialogs.confirm({
      title: options.title || 'Unsaved Changes',
      message: options.message || 'You have unsaved changes. Continue without saving?',
      confirmText: options.confirmText || 'Discard Changes',
      cancelText: options.cancelText || 'Cancel',
      danger: true,
    });
  }

  function clearCanvas(options = {}) {
    window.BoardSelection.clear();
    const drawing = window.boardElement('drawingLayer');
    drawing?.replaceChildren();
    for (const note of document.querySelectorAll('#canvas-content .note')) {
      note._noteResizeObserver?.disconnect?.();
      note.remove();
    }
    // Lines to notes that are gone; the saved connection list itself stays.
    window.Connections.clearAll();
    state.notes = Object.create(null);
    state.lines = Object.create(null);
    window.clearLocalFontsRuntime?.();
    if (options.closeModals !== false) window.closeAllWindows();
    if (!options.skipDirtyMark) markProjectDirty();
  }

  async function confirmClearCanvas() {
    const confirmed = await window.AppDialogs.confirm({
      title: 'Clear Canvas',
      message: 'This will remove all notes and drawings from the current canvas.',
      confirmText: 'Clear Canvas',
      cancelText: 'Cancel',
      danger: true,
    });
    if (!confirmed) return false;
    await window.clearCurrentProject?.();
    clearCanvas({ skipDirtyMark: true });
    markProjectClean();
    return true;
  }

  function resetBoardBackground() {
    state.sharedBackgroundColor = null;
    const defaults = { ...window.PAGE_LAYOUT_DEFAULTS };
    state.pageLayout = typeof window.normalizePageLayoutSettings === 'function' ? window.normalizePageLayoutSettings(defaults) : defaults;
    window.applyPageLayoutToCanvas?.();
  }

  async function runNewProject() {
    const live = isLiveProjectSession();
    if (!live && !hasCanvasContentStrict()) return false;
    const choice = await window.AppDialogs.choose({
      title: 'New Project',
      message: live
        ? 'Save this project first, or start a new page and disconnect from live.'
        : 'Save this project first, or start a new blank page.',
      actions: [
        { label: 'Save', action: 'save', variant: 'primary' },
        { label: 'Start New', action: 'start-new', variant: 'secondary' },
        { label: 'Cancel', action: 'cancel', cancel: true },
      ],
    });
    const action = choice?.action;
    if (action !== 'save' && action !== 'start-new') return false;
    if (action === 'save') {
      const outcome = await window.openProjectIOModal('save', { flow: 'new-after-save' });
      if (!outcome?.success) return false;
    }
    const confirmed = await window.AppDialogs.confirm({
      title: 'Confirm New Page',
      message: isLiveProjectSession()
        ? 'Start a new blank page? This will disconnect your current live session.'
        : 'Start a new blank page now?',
      confirmText: 'Start New',
      cancelText: 'Cancel',
      danger: true,
    });
    if (!confirmed) return false;
    await window.clearCurrentProject?.();
    clearCanvas({ skipDirtyMark: true });
    resetBoardBackground();
    markProjectClean();
    return true;
  }

  async function createNewCanvas() {
    if (newProjectRunning) return false;
    newProjectRunning = true;
    try {
      return await runNewProject();
    } finally {
      newProjectRunning = false;
    }
  }

  Object.assign(window, {
    markProjectDirty,
    markProjectClean,
    hasCanvasContentStrict,
    hasCanvasContent: hasCanvasContentStrict,
    isLiveProjectSession,
    ensureCanDiscardChanges,
    clearCanvas,
    confirmClearCanvas,
    createNewCanvas,
    resetBoardBackground,
  });
})();
