// Inside the desktop program: the page's own title bar (with the header merged into it), the
// window buttons and window dragging, and project saves through the native save dialog. In a
// plain browser this module does nothing.
(function () {
  'use strict';

  const HOST_TOPBAR_HEIGHT = 40;
  const DEV_SERVER_PORTS = { min: 1420, max: 1450 };
  const HOST_USER_AGENT_TOKEN = 'QuorvaneHost';
  const CLOSE_FLUSH_TIMEOUT_MS = 4000;
  const DRAG_START_DISTANCE_PX = 3;
  const PROJECT_EXTENSION = '.quorvane';
  const MERGED_SLOTS = ['host-merged-left', 'host-merged-center', 'host-merged-spacer', 'host-merged-right'];

  const bridge = typeof window.__HOST__ === 'object' && window.__HOST__ ? window.__HOST__ : null;

  function isDevServer() {
    const host = location.hostname;
    const port = Number(location.port);
    return (host.startsWith('127.0.0.1') || host.startsWith('localhost')) &&
      port >= DEV_SERVER_PORTS.min && port <= DEV_SERVER_PORTS.max;
  }

  const isHost = isDevServer() || !!bridge || navigator.userAgent.includes(HOST_USER_AGENT_TOKEN);
  if (!isHost) return;

  const invoke = bridge?.core?.invoke || bridge?.invoke || null;
  const saveDialog = bridge?.dialog?.save || null;
  const writeFile = bridge?.fs?.writeFile || null;
  const getCurrentWindow = bridge?.window?.getCurrentWindow || null;

  const byId = (id) => document.getElementById(id);

  // ---- Title bar ----

  function mergeHeaderIntoHostTitlebar() {
    const header = byId('app-header');
    const titlebar = byId('host-titlebar');
    const left = header?.querySelector('.header-left');
    const right = header?.querySelector('.header-right');
    const controls = titlebar?.querySelector('.titlebar-controls');
    if (!header || !titlebar || !left || !right || !controls) {
      console.warn('[Host] Cannot merge the header into the title bar: elements missing');
      return false;
    }
    const slots = {};
    for (const name of MERGED_SLOTS) {
      let slot = titlebar.querySelector(`:scope > .${name}`);
      if (!slot) {
        slot = document.createElement('div');
        slot.className = name;
        titlebar.insertBefore(slot, controls);
      }
      slots[name] = slot;
    }
    slots['host-merged-left'].appendChild(left);
    const center = header.querySelector('.header-center');
    if (center) slots['host-merged-center'].appendChild(center);
    slots['host-merged-right'].appendChild(right);

    const logo = left.querySelector('img.icon');
    if (logo) {
      logo.dataset.inert = 'true';
      logo.style.cursor = 'default';
      logo.style.pointerEvents = 'none';
      logo.draggable = false;
    }
    header.style.display = 'none';
    return true;
  }

  function applyInitialHostOffsets() {
    const options = byId('options-bar');
    if (options) options.style.top = `${HOST_TOPBAR_HEIGHT}px`;
    window.reflowCanvasViewportLayout();
    window.updatePerfStatsPosition?.();
  }

  // ---- Window operations: the window interface first, the host's own commands as fallback ----

  async function runCommand(command) {
    if (typeof invoke !== 'function') return false;
    try {
      await invoke(command);
      return true;
    } catch (error) {
      console.warn(`[Host] ${command} failed:`, error);
      return false;
    }
  }

  async function withWindow(operation) {
    if (typeof getCurrentWindow !== 'function') return false;
    try {
      const appWindow = getCurrentWindow();
      if (!appWindow) return false;
      return (await operation(appWindow)) !== false;
    } catch (error) {
      console.warn('[Host] Window operation failed:', error);
      return false;
    }
  }

  async function minimizeWindow() {
    const done = await withWindow(async (appWindow) => {
      if (typeof appWindow.minimize !== 'function') return false;
      await appWindow.minimize();
      return true;
    });
    if (!done) await runCommand('window_minimize');
  }

  async function toggleMaximizeWindow() {
    const done = await withWindow(async (appWindow) => {
      if (typeof appWindow.isMaximized !== 'function') return false;
      if (await appWindow.isMaximized()) {
        if (typeof appWindow.unmaximize !== 'function') return false;
        await appWindow.unmaximize();
      } else {
        if (typeof appWindow.maximize !== 'function') return false;
        await appWindow.maximize();
      }
      return true;
    });
    if (!done) await runCommand('window_toggle_maximize');
  }

  // Board edits of an unsaved board live in the autosave: write it before the window goes.
  async function flushAutosave() {
    let timer = null;
    try {
      await Promise.race([
        Promise.resolve().then(() => window.flushAutosaveBeforeClose()),
        new Promise((resolve) => { timer = setTimeout(resolve, CLOSE_FLUSH_TIMEOUT_MS); }),
      ]);
    } catch (error) {
      console.warn('[Host] Autosave before close failed:', error);
    } finally {
      clearTimeout(timer);
    }
  }

  async function closeWindow() {
    try {
      window.saveLocalState();
    } catch (error) {
      console.warn('[Host] Saving the settings before close failed:', error);
    }
    await flushAutosave();
    const done = await withWindow(async (appWindow) => {
      if (typeof appWindow.close !== 'function') return false;
      await appWindow.close();
      return true;
    });
    if (done) return;
    if (!(await runCommand('window_close'))) window.close();
  }

  async function startWindowDrag() {
    await withWindow(async (appWindow) => {
      if (typeof appWindow.startDragging !== 'function') return false;
      await appWindow.startDragging();
      return true;
    });
  }

  function wireWindowButtons() {
    const wire = (id, action) => byId(id)?.addEventListener('click', (event) => {
      event.stopPropagation();
      action().catch((error) => console.warn('[Host] Window button failed:', error));
    });
    wire('titlebar-minimize', minimizeWindow);
    wire('titlebar-maximize', toggleMaximizeWindow);
    wire('titlebar-close', closeWindow);
  }

  // The bar's bare surface, its drag-region element and the spacer move the window; the slots,
  // menu words and buttons do not.
  function isDragSurface(target) {
    if (!(target instanceof Element)) return false;
    if (target.id === 'host-titlebar' || target.classList.contains('host-merged-spacer') ||
        target.classList.contains('host-merged-center') || target.classList.contains('header-center')) return true;
    return !!target.closest('.titlebar-drag-region');
  }

  // The system move starts once the pointer has moved a little with the button held, so that a
  // plain click or a double click (which toggles maximise) never hands the pointer to the system.
  function wireWindowDragging() {
    const titlebar = byId('host-titlebar');
    if (!titlebar) return;
    let pressedAt = null;
    titlebar.addEventListener('mousedown', (event) => {
      pressedAt = null;
      if (event.button !== 0 || !isDragSurface(event.target)) return;
      event.preventDefault();
      pressedAt = { x: event.screenX, y: event.screenY };
    });
    window.addEventListener('mousemove', (event) => {
      if (!pressedAt) return;
      if ((event.buttons & 1) === 0) {
        pressedAt = null;
        return;
      }
      if (Math.hypot(event.screenX - pressedAt.x, event.screenY - pressedAt.y) < DRAG_START_DISTANCE_PX) return;
      pressedAt = null;
      startWindowDrag().catch((error) => console.warn('[Host] Window drag failed:', error));
    });
    window.addEventListener('mouseup', () => { pressedAt = null; });
    titlebar.addEventListener('dblclick', (event) => {
      if (!isDragSurface(event.target)) return;
      event.preventDefault();
      toggleMaximizeWindow().catch((error) => console.warn('[Host] Maximise failed:', error));
    });
  }

  // ---- Saving a project through the native dialog ----

  // The archive module owns the save-name rules; the extension is added here.
  function defaultSavePath(suggestedName) {
    return `${window.cleanProjectFileName(suggestedName)}${PROJECT_EXTENSION}`;
  }

  async function reportSaveFailure(message) {
    const text = `Error saving file: ${message}`;
    await window.AppDialogs.alert({ title: 'Save Failed', message: text, danger: true });
  }

  // Asks where to save through the native dialog and writes the bytes there. False when the
  // user dismissed the dialog.
  async function saveBytesThroughHost(bytes, { defaultPath, filters }) {
    const path = await saveDialog({ defaultPath, filters });
    if (!path) return false;
    await writeFile(path, bytes);
    return true;
  }

  async function handleHostFileSaveAs(options = {}) {
    try {
      const bytes = await window.buildProjectArchiveBytes();
      const saved = await saveBytesThroughHost(bytes, {
        defaultPath: defaultSavePath(options.suggestedName),
        filters: [{ name: 'Quorvane Project', extensions: ['quorvane'] }],
      });
      if (!saved) return { cancelled: true };
      window.markProjectClean();
      return { success: true };
    } catch (error) {
      const message = error?.message || (error ? String(error) : '') || 'Unknown error';
      console.error('[Host] Save failed:', error);
      await reportSaveFailure(message);
      return { error: message };
    }
  }

  // ---- Start-up ----

  const titlebar = byId('host-titlebar');
  if (titlebar) {
    titlebar.style.display = 'flex';
    document.body.classList.add('host-app', 'host-merged-topbar');
    document.documentElement.style.setProperty('--titlebar-offset', `${HOST_TOPBAR_HEIGHT}px`);
    mergeHeaderIntoHostTitlebar();
    applyInitialHostOffsets();
    wireWindowDragging();
  } else {
    console.warn('[Host] No title bar element: keeping the browser header');
  }
  wireWindowButtons();
  window.closeHostWindow = closeWindow;
  if (typeof saveDialog === 'function' && typeof writeFile === 'function') {
    window.handleFileSaveAs = handleHostFileSaveAs;
    window.saveBytesThroughHost = saveBytesThroughHost;
  }
})();
