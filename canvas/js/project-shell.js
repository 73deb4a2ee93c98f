// The current local project: its name and saved state, the header's title chip and sync button,
// the autosave of unsaved work (into browser storage, in the desktop program onto disk) and the
// offer to recover it at the next start.
(function () {
  'use strict';

  const AUTOSAVE_KEY = 'quorvane-nonlive-autosave-v1';
  const AUTOSAVE_INTERVAL_MS = 15000;
  // Local fonts share the media store under keys of their own, apart from media ids.
  const FONT_BLOB_PREFIX = 'font:';
  const CHIP_REFRESH_MS = 1500;
  const RECOVERY_DELAY_MS = 350;
  const SYNC_OK_HIDE_MS = 2200;
  const DEFAULT_NAME = 'Untitled Project';
  const RECOVERING_MESSAGE = 'Recovering project...';
  const LIVE_DEFAULT_NAME = 'Live Project';
  const HOST_CLOSE_EVENT = 'host://close-requested';
  const HOST_CLOSE_WAIT_MS = 1500;
  const HOST_CLOSE_MARGIN_MS = 500;
  const ICONS = {
    link: ['M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7', 'M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7'],
    lock: ['M5 11h14v10H5z', 'M8 11V7a4 4 0 0 1 8 0v4'],
  };

  const session = { name: DEFAULT_NAME, saved: false };
  // Blobs already in the media store during this page's life.
  const writtenBlobIds = new Set();
  // A snapshot text this long did not fit local storage: ones as long or longer go to the page
  // database at once instead of paying the failed write again.
  let storageLimitChars = Infinity;
  // Whether the page database or the file on disk may hold a snapshot: true at start (an earlier
  // page may have left one) and after each write, false once a clear that no write followed has
  // finished.
  const databaseCopy = { held: true, writes: 0 };
  const fileCopy = { held: true, writes: 0 };
  let snapshotWrites = 0;
  // Counts the clears: an autosave begun before one neither writes its snapshot after it nor
  // counts its media as stored, since the clear may have removed them.
  let clearCount = 0;
  let started = false;
  let recoveryChecked = false;
  let syncHideTimer = null;

  const byId = (id) => document.getElementById(id);
  const cleanName = (name) => String(name ?? '').replace(/\s+/g, ' ').trim() || DEFAULT_NAME;

  // ---- session and title ----

  function setLocalProjectSessionMeta(meta = {}) {
    if (typeof meta?.name === 'string') session.name = cleanName(meta.name);
    if (typeof meta?.saved === 'boolean') session.saved = meta.saved;
    updateProjectTitleChip();
  }

  function getLocalProjectSessionMeta() {
    return { name: session.name, saved: session.saved };
  }

  function cloudProject() {
    return typeof window.getCurrentCloudProject === 'function' ? window.getCurrentCloudProject() : window.CloudState?.currentCloudProject;
  }

  function getCurrentProjectTitleState() {
    const project = cloudProject();
    if (project?.id) {
      return {
        name: String(project.name ?? '').replace(/\s+/g, ' ').trim() || LIVE_DEFAULT_NAME,
        shareable: project.visibility === 'public' || project.visibility === 'team',
        projectId: project.id,
      };
    }
    return { name: session.name, shareable: false, projectId: null };
  }

  function drawIcon(icon, name) {
    const svg = window.createSvgElement('svg', {
      viewBox: '0 0 24 24', width: 13, height: 13, fill: 'none', stroke: 'currentColor', 'stroke-width': 2,
      'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
    });
    for (const d of ICONS[name]) svg.appendChild(window.createSvgElement('path', { d }));
    icon.replaceChildren(svg);
  }

  function updateProjectTitleChip() {
    const text = byId('project-title-text');
    const icon = byId('project-title-icon');
    const chip = byId('project-title-chip');
    if (!text || !icon || !chip) return;
    const title = getCurrentProjectTitleState();
    if (text.textContent !== title.name) text.textContent = title.name;
    const iconName = title.shareable ? 'link' : 'lock';
    if (icon.dataset.icon !== iconName) {
      icon.dataset.icon = iconName;
      icon.classList.toggle('link', title.shareable);
      icon.classList.toggle('lock', !title.shareable);
      drawIcon(icon, iconName);
    }
    chip.title = title.shareable ? 'Copy project link' : title.name;
    chip.classList.toggle('is-shareable', title.shareable);
    const dot = byId('project-sync-dot');
    if (!dot) return;
    dot.classList.remove('synced', 'unsynced', 'syncing');
    // No state of the page says whether a cloud board is fully synchronised yet.
    if (title.projectId) {
      dot.classList.add('unsynced');
      dot.title = 'Not synced';
    } else {
      dot.title = 'Local project';
    }
  }

  async function copyText(text) {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return;
    }
    const field = document.createElement('input');
    field.value = text;
    document.body.appendChild(field);
    field.select();
    const copied = document.execCommand('copy');
    field.remove();
    if (!copied) throw new Error('copy refused');
  }

  function projectLink(id) {
    try {
      if (typeof window.buildCanonicalProjectShareUrl === 'function') return window.buildCanonicalProjectShareUrl(id);
    } catch (error) {
      console.warn('[ProjectShell] Share link failed:', error);
    }
    const url = new URL(window.location.href);
    url.searchParams.set('project', id);
    return url.toString();
  }

  async function handleProjectTitleClick() {
    const title = getCurrentProjectTitleState();
    if (!title.shareable || !title.projectId) return;
    try {
      await copyText(projectLink(title.projectId));
      window.showCloudSuccess?.('Project link copied to clipboard');
    } catch (error) {
      window.showCloudError?.('Unable to copy project link');
    }
  }

  // ---- autosave ----

  function validSnapshot(value) {
    return value && typeof value === 'object' && value.projectData && typeof value.projectData === 'object' && !Array.isArray(value.projectData)
      ? value : null;
  }

  function readStoredSnapshot() {
    try {
      return validSnapshot(JSON.parse(localStorage.getItem(AUTOSAVE_KEY)));
    } catch (error) {
      return null;
    }
  }

  async function readDatabaseSnapshot() {
    const store = window.AutosaveBlobCache;
    if (!store.isAvailable()) return null;
    try {
      return validSnapshot(await store.readSnapshot());
    } catch (error) {
      return null;
    }
  }

  const cachedTime = (snapshot) => {
    const time = Date.parse(snapshot.cachedAt);
    return Number.isFinite(time) ? time : -Infinity;
  };

  async function readFileSnapshot() {
    const store = window.AutosaveFileStore;
    return store.isAvailable() ? validSnapshot(await store.readSnapshot()) : null;
  }

  // The snapshot lives in local storage or, when it was too large there, in the page database; in
  // the desktop program on disk (local storage holds the one written as the page went). Of the
  // copies found, the newest wins.
  async function readSnapshot() {
    const [kept, filed] = await Promise.all([readDatabaseSnapshot(), readFileSnapshot()]);
    const copies = [readStoredSnapshot(), kept, filed].filter(Boolean);
    return copies.reduce((newest, copy) => (cachedTime(copy) > cachedTime(newest) ? copy : newest), copies[0] ?? null);
  }

  function noteCopyWritten(copy) {
    copy.held = true;
    copy.writes += 1;
  }

  function clearCopy(copy, clear) {
    const writesBefore = copy.writes;
    return clear().then((ok) => {
      if (ok && writesBefore === copy.writes) copy.held = false;
      return ok;
    });
  }

  function clearNonLiveAutosaveCache() {
    try {
      localStorage.removeItem(AUTOSAVE_KEY);
    } catch (error) {
      console.warn('[ProjectShell] Failed to clear autosave cache:', error);
    }
    writtenBlobIds.clear();
    clearCount += 1;
    const store = window.AutosaveBlobCache;
    if (store.isAvailable()) {
      store.clearAll().catch((error) => console.warn('[ProjectShell] Blob cache clear failed:', error));
      clearCopy(databaseCopy, () => store.clearSnapshot());
    }
    const fileStore = window.AutosaveFileStore;
    if (fileStore.isAvailable() && fileCopy.held) clearCopy(fileCopy, () => fileStore.clearSnapshot());
  }

  // Edits that no file holds are kept, also after a file save: only a clean board, a live cloud
  // board or an empty one is skipped, and a board half built (the last snapshot stays meanwhile).
  function shouldAutosave() {
    return !window.BoardBusy.isBusy() && !window.isLiveProjectSession() && state.isProjectDirty
      && Boolean(window.hasCanvasContentStrict());
  }

  // In a browser: writes the snapshot at once when it fits local storage; the returned promise
  // ends when a database copy of it and the media bytes are written too. In the desktop program
  // the promise ends once the media and then the snapshot are on disk; `pageGoing` also writes
  // browser storage at once, since the page may be gone before the disk write is sent.
  function writeNonLiveAutosaveCache({ pageGoing = false } = {}) {
    if (!shouldAutosave()) return Promise.resolve(false);
    const projectData = window.serializeProjectData();
    const snapshot = {
      saved: false,
      cachedAt: new Date().toISOString(),
      localProjectName: session.name,
      projectData,
    };
    const clearsBefore = clearCount;
    if (!window.AutosaveFileStore.isAvailable()) {
      return Promise.all([writeBrowserSnapshot(snapshot), writeNewBlobs(projectData, clearsBefore)]).then(([kept, media]) => kept && media);
    }
    if (pageGoing) writeBrowserSnapshot(snapshot);
    // The media first: a snapshot on disk never names a picture that is not stored yet.
    return writeNewBlobs(projectData, clearsBefore)
      .then((media) => writeFileSnapshot(snapshot, clearsBefore).then((kept) => kept && media));
  }

  async function writeFileSnapshot(snapshot, clearsBefore) {
    // Saved or replaced meanwhile: this snapshot is no longer unsaved work.
    if (clearsBefore !== clearCount) return false;
    let text;
    try {
      text = textOf(snapshot);
    } catch (error) {
      console.warn('[ProjectShell] Failed to write autosave cache:', error);
      return false;
    }
    noteCopyWritten(fileCopy);
    if (await window.AutosaveFileStore.writeSnapshot(text)) return true;
    // Browser storage keeps it at a normal close, though not when the program is killed.
    console.warn('[ProjectShell] Failed to write autosave cache:', new Error('the autosave file could not be written'));
    return clearsBefore === clearCount && writeBrowserSnapshot(snapshot);
  }

  // One snapshot may be written to the disk and to browser storage: its text is made once.
  const snapshotTexts = new WeakMap();

  function textOf(snapshot) {
    let text = snapshotTexts.get(snapshot);
    if (text === undefined) {
      text = window.snapshotText(snapshot);
      snapshotTexts.set(snapshot, text);
    }
    return text;
  }

  function writeBrowserSnapshot(snapshot) {
    const write = ++snapshotWrites;
    const store = window.AutosaveBlobCache;
    let text;
    let storageError = null;
    try {
      text = textOf(snapshot);
      if (text.length < storageLimitChars) {
        localStorage.setItem(AUTOSAVE_KEY, text);
        // An older copy in the database would be offered beside this one.
        if (databaseCopy.held && store.isAvailable()) clearCopy(databaseCopy, () => store.clearSnapshot());
        return Promise.resolve(true);
      }
    } catch (error) {
      storageError = error;
      if (typeof text === 'string') storageLimitChars = Math.min(storageLimitChars, text.length);
    }
    if (typeof text !== 'string' || !store.isAvailable()) {
      console.warn('[ProjectShell] Failed to write autosave cache:', storageError || new Error('no room in local storage'));
      return Promise.resolve(false);
    }
    return writeDatabaseSnapshot(store, text, write);
  }

  // The text, not the object: copying a board's object graph into the database holds the page far
  // longer than copying one string.
  async function writeDatabaseSnapshot(store, text, write) {
    noteCopyWritten(databaseCopy);
    if (!(await store.writeSnapshot(text))) {
      console.warn('[ProjectShell] Failed to write autosave cache:', new Error('the page database refused the snapshot'));
      return false;
    }
    // The older snapshot that did not fit must not stay behind, unless a newer one took its place.
    if (write === snapshotWrites) {
      try {
        localStorage.removeItem(AUTOSAVE_KEY);
      } catch (error) {
        console.warn('[ProjectShell] Failed to clear autosave cache:', error);
      }
    }
    return true;
  }

  // The media and local fonts of the snapshot (only those its board refers to), each once per page.
  async function writeNewBlobs(projectData, clearsBefore) {
    const store = window.AutosaveBlobCache;
    const registry = window.ResourceManager;
    if (!store.isAvailable()) return true;
    const entries = [];
    for (const id of Object.keys(projectData.resources || {})) {
      if (writtenBlobIds.has(id)) continue;
      const blob = registry.getRuntimeBlob(id);
      if (blob instanceof Blob) entries.push({ id, blob, mimeType: blob.type });
    }
    for (const id of Object.keys(projectData.fonts || {})) {
      const key = `${FONT_BLOB_PREFIX}${id}`;
      if (writtenBlobIds.has(key)) continue;
      const blob = window.getLocalFontBlob?.(id);
      if (blob instanceof Blob) entries.push({ id: key, blob, mimeType: blob.type });
    }
    if (entries.length === 0) return true;
    try {
      const ok = await store.writeBlobs(entries);
      if (ok && clearsBefore === clearCount) for (const entry of entries) writtenBlobIds.add(entry.id);
      return ok;
    } catch (error) {
      console.warn('[ProjectShell] Blob cache write failed:', error);
      return false;
    }
  }

  // Called by every way of closing the window before it goes.
  function flushAutosaveBeforeClose(options) {
    try {
      return writeNonLiveAutosaveCache(options);
    } catch (error) {
      console.warn('[ProjectShell] Failed to write autosave cache:', error);
      return Promise.resolve(false);
    }
  }

  function listenForHostClose() {
    const host = window.__HOST__;
    if (typeof host?.event?.listen !== 'function') return;
    const invoke = host.core?.invoke || host.invoke;
    host.event.listen(HOST_CLOSE_EVENT, async (event) => {
      try {
        window.saveLocalState();
      } catch (error) {
        console.warn('[ProjectShell] Saving the settings before close failed:', error);
      }
      // A snapshot that fits local storage is written at once; a database copy and the media get
      // what is left of the host's wait.
      const limit = Number(event?.payload?.timeoutMs) || HOST_CLOSE_WAIT_MS;
      await Promise.race([
        flushAutosaveBeforeClose(),
        new Promise((resolve) => setTimeout(resolve, Math.max(0, limit - HOST_CLOSE_MARGIN_MS))),
      ]);
      await invoke?.call(host.core || host, 'window_close');
    });
  }

  // ---- recovery ----

  // The stored media the snapshot's checked table names and the stored local fonts its font
  // manifest names, each by id.
  async function recoveredBytes({ resources, fonts }) {
    const store = window.AutosaveBlobCache;
    const media = new Map();
    const fontBytes = new Map();
    const named = (table, id) => Boolean(table) && Object.prototype.hasOwnProperty.call(table, id);
    const wanted = Object.keys(resources || {}).length + Object.keys(fonts || {}).length;
    if (wanted === 0 || !store.isAvailable()) return { media, fonts: fontBytes };
    for (const record of await store.readAllBlobs()) {
      const id = record.resourceId;
      if (named(resources, id)) media.set(id, record.blob);
      else if (id.startsWith(FONT_BLOB_PREFIX) && named(fonts, id.slice(FONT_BLOB_PREFIX.length))) {
        fontBytes.set(id.slice(FONT_BLOB_PREFIX.length), record.blob);
      }
    }
    return { media, fonts: fontBytes };
  }

  // The snapshot is held to the bounds of an opened file and built the same way; a refused or
  // failed recovery leaves the board as it was and keeps the snapshot.
  async function recoverSnapshot(snapshot) {
    const busy = window.BoardBusy;
    await busy.run(RECOVERING_MESSAGE, async () => {
      const prepared = await window.prepareProjectDocument(snapshot.projectData, { onProgress: (done) => busy.progress(done / 3) });
      const stored = await recoveredBytes(prepared);
      const loadFonts = stored.fonts.size > 0 ? () => window.loadLocalFontsFromBlobs?.(prepared.fonts, stored.fonts) : null;
      await window.replaceBoard(prepared, {
        media: prepared.resources ? stored.media : null,
        beforeBuild: loadFonts,
        onProgress: (done) => busy.progress(1 / 3 + (done * 2) / 3),
      });
    });
    window.markProjectDirty();
    setLocalProjectSessionMeta({
      name: typeof snapshot.localProjectName === 'string' ? snapshot.localProjectName : DEFAULT_NAME,
      saved: false,
    });
    clearNonLiveAutosaveCache();
    window.showCloudSuccess?.('Recovered cached project');
  }

  async function offerRecovery() {
    const snapshot = await readSnapshot();
    if (!snapshot) return;
    if (snapshot.saved === true || session.saved) {
      clearNonLiveAutosaveCache();
      return;
    }
    if (window.hasCanvasContentStrict()) return;
    const answer = await window.AppDialogs.choose({
      title: 'Recover Unsaved Project',
      message: 'An unsaved cached project was found. Do you want to recover it?',
      actions: [
        { label: 'Recover', action: 'recover', variant: 'primary' },
        { label: 'Discard', action: 'discard', variant: 'secondary' },
        { label: 'Cancel', action: 'cancel', variant: 'secondary', cancel: true },
      ],
    });
    if (answer?.action === 'discard') clearNonLiveAutosaveCache();
    else if (answer?.action === 'recover') {
      try {
        await recoverSnapshot(snapshot);
      } catch (error) {
        console.error('[ProjectShell] Recovery failed:', error);
        window.AppDialogs.alert({
          title: 'Recovery Failed',
          message: `The cached project could not be recovered: ${error?.message || error}`,
          danger: true,
        });
      }
    }
  }

  function scheduleRecoveryCheck() {
    if (recoveryChecked) return;
    recoveryChecked = true;
    setTimeout(offerRecovery, RECOVERY_DELAY_MS);
  }

  // ---- sync-status button ----

  function onSyncStatus(event) {
    const button = byId('sync-status-btn');
    if (!button) return;
    const status = event.detail?.state;
    if (status === 'error') {
      clearTimeout(syncHideTimer);
      syncHideTimer = null;
      button.classList.remove('sync-ok');
      button.classList.add('sync-error');
      button.style.display = 'inline-flex';
    } else if (status === 'synced' && button.classList.contains('sync-error')) {
      button.classList.replace('sync-error', 'sync-ok');
      syncHideTimer = setTimeout(() => {
        button.style.display = 'none';
        button.classList.remove('sync-ok');
      }, SYNC_OK_HIDE_MS);
    }
  }

  // ---- start ----

  function start() {
    if (started) return;
    started = true;
    byId('project-title-chip')?.addEventListener('click', () => window.handleProjectTitleClick());
    updateProjectTitleChip();
    setInterval(() => {
      try {
        window.writeNonLiveAutosaveCache();
      } catch (error) {
        console.warn('[ProjectShell] Failed to write autosave cache:', error);
      }
    }, AUTOSAVE_INTERVAL_MS);
    setInterval(updateProjectTitleChip, CHIP_REFRESH_MS);
    window.addEventListener('collab-sync-status', onSyncStatus);
    window.addEventListener('pagehide', () => flushAutosaveBeforeClose({ pageGoing: true }));
    listenForHostClose();
    scheduleRecoveryCheck();
  }

  Object.assign(window, {
    setLocalProjectSessionMeta,
    getLocalProjectSessionMeta,
    getCurrentProjectTitleState,
    updateProjectTitleChip,
    handleProjectTitleClick,
    writeNonLiveAutosaveCache,
    clearNonLiveAutosaveCache,
    flushAutosaveBeforeClose,
  });

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
