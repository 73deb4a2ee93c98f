// The Save and Open dialog: one window for saving and opening a project, locally (a project file)
// or in the cloud. Each opening is a request that settles exactly once with its outcome.
(function () {
  'use strict';

  const MODAL_ID = 'project-io-modal';
  const ERROR_COLOR = '#ef4444';

  const HERO = {
    'save:cloud': ['Live Cloud Save', 'Pack this project for instant collaboration.',
      'Store it in your cloud workspace so it can sync, share and reopen from anywhere.', true],
    'save:local': ['Local Snapshot', 'Keep a clean copy on this device.',
      'Save a local .quorvane file when you want a portable snapshot or an offline backup.', false],
    'open:cloud': ['Cloud Library', 'Open live projects and shared workspaces fast.',
      'Browse your saved, shared and followed projects and step straight back into the live canvas.', true],
    'open:local': ['Local File', 'Pick up a saved canvas from this device.',
      'Open a local .quorvane file without leaving the current project flow.', false],
  };

  const dialog = {
    mode: 'save',
    source: 'local',
    selectedProjectId: null,
    cloudProjects: null,
    resolver: null,
    requestMeta: {},
    // While a save or an open it started runs, the board it rebuilds closing every window must
    // not settle the dialog as cancelled: the action settles it with its own outcome.
    working: false,
  };

  const byId = (id) => document.getElementById(id);
  const cloud = () => window.ProjectIOCloud;

  function isShown() {
    const modal = byId(MODAL_ID);
    return Boolean(modal) && modal.style.display !== 'none' && modal.style.display !== '' && !modal.classList.contains('hiding');
  }

  // The name the project is saved under; the cleaned text is written back into the field.
  function readProjectName() {
    const input = byId('project-io-name-input');
    const name = window.cleanProjectName(input?.value);
    if (input) input.value = name;
    return name;
  }

  function setStatus(text, isError = false) {
    const status = byId('project-io-status');
    if (!status) return;
    status.textContent = text || '';
    status.style.color = isError ? ERROR_COLOR : 'var(--text-secondary)';
  }

  function settle(payload) {
    const resolve = dialog.resolver;
    dialog.resolver = null;
    resolve?.({ mode: dialog.mode, source: dialog.source, ...payload });
  }

  // Reports a failure without closing: the user may correct the name or the source.
  function fail(message) {
    setStatus(message, true);
    settle({ error: message });
  }

  function closeProjectIOModal(payload = {}) {
    const outcome = payload && (payload.success || payload.cancelled || payload.error) ? payload : { cancelled: true };
    window.closeStandardModalById(MODAL_ID);
    dialog.selectedProjectId = null;
    setStatus('');
    settle(outcome);
  }

  function setText(id, text) {
    const element = byId(id);
    if (element) element.textContent = text;
  }

  function show(id, visible) {
    const element = byId(id);
    if (element) element.hidden = !visible;
  }

  function render() {
    const saving = dialog.mode === 'save';
    const fromCloud = dialog.source === 'cloud';
    const [kicker, title, text, kickerHidden] = HERO[`${dialog.mode}:${dialog.source}`];
    setText('project-io-title', saving ? 'Save Project' : 'Open Project');
    setText('project-io-subtitle', saving ? 'Choose where you want to save this project.' : 'Choose where you want to open a project from.');
    setText('project-io-kicker', kicker);
    show('project-io-kicker', !kickerHidden);
    setText('project-io-hero-title', title);
    setText('project-io-hero-text', text);
    for (const [id, active] of [['project-io-local-btn', !fromCloud], ['project-io-cloud-btn', fromCloud]]) {
      const tab = byId(id);
      if (!tab) continue;
      tab.classList.toggle('active', active);
      tab.setAttribute('aria-selected', String(active));
    }
    show('project-io-save-pane', saving);
    show('project-io-open-pane', !saving);
    show('project-io-cloud-browser', !saving && fromCloud);
    setText('project-io-open-hint', saving ? '' : (fromCloud
      ? 'Select one of your cloud projects to open the live version.'
      : 'Open a local .quorvane file from your device.'));
    const primary = byId('project-io-primary-btn');
    if (primary) {
      if (saving) primary.textContent = fromCloud ? 'Save to Cloud' : 'Save Locally';
      else primary.textContent = fromCloud ? 'Open Selected Project' : 'Choose Local File';
      primary.disabled = !saving && fromCloud && !dialog.selectedProjectId;
    }
  }

  function setProjectIOSource(source) {
    dialog.source = source === 'cloud' ? 'cloud' : 'local';
    setStatus('');
    render();
    if (dialog.mode === 'open' && dialog.source === 'cloud') cloud()?.renderBrowser();
  }

  function defaultName(options) {
    const given = typeof options.defaultName === 'string' ? options.defaultName : '';
    const project = typeof window.getCurrentCloudProject === 'function' ? window.getCurrentCloudProject() : null;
    return given.trim() ? given : (project?.name || 'project');
  }

  function openProjectIOModal(mode = 'save', options = {}) {
    const modal = byId(MODAL_ID);
    const requestedSource = options?.preferredSource === 'cloud' ? 'cloud' : 'local';
    if (!modal || !byId('project-io-primary-btn')) {
      return Promise.resolve({ mode, source: requestedSource, error: 'Project IO modal is unavailable.' });
    }
    settle({ cancelled: true });
    window.closeAllWindows();
    Object.assign(dialog, {
      mode: mode === 'open' ? 'open' : 'save',
      source: requestedSource,
      selectedProjectId: null,
      cloudProjects: null,
      requestMeta: { ...(options || {}) },
    });
    const outcome = new Promise((resolve) => { dialog.resolver = resolve; });
    const input = byId('project-io-name-input');
    if (dialog.mode === 'save' && input) {
      input.value = defaultName(options || {});
      readProjectName();
    }
    window.showStandardModalById(MODAL_ID);
    setStatus('');
    render();
    if (dialog.mode === 'save') {
      setTimeout(() => {
        input?.focus();
        input?.select();
      }, 0);
    } else if (dialog.source === 'cloud') {
      cloud()?.renderBrowser();
      render();
    }
    return outcome;
  }

  async function saveLocally() {
    const name = readProjectName();
    setStatus('Saving locally...');
    const result = await window.handleFileSaveAs({ suggestedName: name });
    if (result?.success) {
      window.markProjectClean();
      closeProjectIOModal({ success: true });
    } else if (result?.cancelled) {
      closeProjectIOModal({ cancelled: true });
    } else {
      fail(result?.error || 'Save failed.');
    }
  }

  async function openLocal() {
    const proceed = await window.ensureCanDiscardChanges({
      title: 'Open Local Project',
      message: 'Opening a local project will replace your current canvas. Continue?',
    });
    if (proceed === false) {
      settle({ cancelled: true });
      return;
    }
    closeProjectIOModal({ success: true });
    const input = byId('file-upload');
    if (!input) return;
    input.dataset.skipDirtyCheck = '1';
    input.click();
  }

  async function whileWorking(action) {
    dialog.working = true;
    try {
      return await action();
    } finally {
      dialog.working = false;
    }
  }

  async function runPrimaryAction() {
    const fromCloud = dialog.source === 'cloud';
    try {
      await whileWorking(() => {
        if (dialog.mode === 'save') return fromCloud ? cloud().save(readProjectName()) : saveLocally();
        return fromCloud ? cloud().openSelected() : openLocal();
      });
    } catch (error) {
      fail(error?.message || (dialog.mode === 'save' ? 'Save failed.' : 'Unable to open project.'));
    }
  }

  function wire() {
    const modal = byId(MODAL_ID);
    if (!modal || modal.dataset.wired === '1') return;
    modal.dataset.wired = '1';
    byId('project-io-primary-btn')?.addEventListener('click', runPrimaryAction);
    byId('project-io-local-btn')?.addEventListener('click', () => setProjectIOSource('local'));
    byId('project-io-cloud-btn')?.addEventListener('click', () => setProjectIOSource('cloud'));
    for (const button of modal.querySelectorAll('[data-project-io-close]')) {
      button.addEventListener('click', () => closeProjectIOModal({ cancelled: true }));
    }
    byId('project-io-name-input')?.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' || dialog.mode !== 'save') return;
      event.preventDefault();
      runPrimaryAction();
    });
    window.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || !isShown()) return;
      const appDialog = byId('app-dialog-overlay');
      if (appDialog && appDialog.style.display && appDialog.style.display !== 'none') return;
      event.preventDefault();
      closeProjectIOModal({ cancelled: true });
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();

  // The cloud side reads and reports through these.
  window.ProjectIODialog = {
    state: dialog,
    render,
    setStatus,
    fail,
    settle,
    whileWorking,
    close: closeProjectIOModal,
  };
  Object.assign(window, { openProjectIOModal, closeProjectIOModal, setProjectIOSource });
})();
