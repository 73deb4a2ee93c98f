// Loading a cloud project into the board, from its item rows or from its archive. Everything is
// fetched and checked before the board is touched, so a failed load leaves the board, its unsaved
// work and the open project as they were.
(function () {
  'use strict';

  const OPENING_MESSAGE = 'Opening project...';
  const DEFAULT_SESSION_NAME = 'Live Project';
  const FOCUS_CELL = 2500;
  const HEX_COLOR = /^#[0-9a-f]{6}$/i;

  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const signedIn = () => Boolean(window.getSupabase?.() && window.getUser?.());
  const items = () => window.ProjectItemsReader;

  // ---- settings ----

  function hexColor(value) {
    if (typeof value !== 'string') return null;
    const hex = window.rgbToHex(value.trim());
    return hex && HEX_COLOR.test(hex) ? hex.toLowerCase() : null;
  }

  // One page layout for both places a document may keep it, and the background colour it implies.
  function sanitizeCloudProjectSettings(doc) {
    if (!isObject(doc)) return doc;
    const settings = isObject(doc.projectSettings) ? doc.projectSettings : {};
    doc.projectSettings = settings;
    const rootLayout = isObject(doc.pageLayout) ? doc.pageLayout : null;
    const source = isObject(settings.pageLayout) ? settings.pageLayout : rootLayout;
    const layout = source ? window.normalizePageLayoutSettings(source) : null;
    const background = hexColor(settings.backgroundColor) || hexColor(layout?.bgColor) || hexColor(rootLayout?.bgColor);
    if (background) settings.backgroundColor = background;
    else delete settings.backgroundColor;
    if (layout) {
      settings.pageLayout = layout;
      doc.pageLayout = { ...layout };
    } else {
      delete settings.pageLayout;
    }
    return doc;
  }

  // ---- the view ----

  function firstPoint(path) {
    const numbers = String(path?.d ?? '').match(/-?\d*\.?\d+(?:e[-+]?\d+)?/gi);
    if (!numbers || numbers.length < 2) return null;
    const point = { x: Number(numbers[0]), y: Number(numbers[1]) };
    return Number.isFinite(point.x) && Number.isFinite(point.y) ? point : null;
  }

  const mean = (points) => ({
    x: points.reduce((sum, point) => sum + point.x, 0) / points.length,
    y: points.reduce((sum, point) => sum + point.y, 0) / points.length,
  });

  // The middle of the densest cluster of notes, else of the drawings' starts; null on an empty board.
  function getCloudProjectFocusPoint(doc) {
    const cells = new Map();
    for (const note of Array.isArray(doc?.notes) ? doc.notes : []) {
      const x = Number(note?.x);
      const y = Number(note?.y);
      if (typeof note?.x !== 'number' || typeof note?.y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) continue;
      const key = `${Math.floor(x / FOCUS_CELL)},${Math.floor(y / FOCUS_CELL)}`;
      if (!cells.has(key)) cells.set(key, []);
      cells.get(key).push({ x, y });
    }
    let best = null;
    for (const points of cells.values()) if (!best || points.length > best.length) best = points;
    if (best) return mean(best);
    const starts = (Array.isArray(doc?.paths) ? doc.paths : []).map(firstPoint).filter(Boolean);
    return starts.length ? mean(starts) : null;
  }

  function placeView(focus) {
    requestAnimationFrame(() => {
      const viewport = window.boardElement('viewport');
      if (!viewport) return;
      if (!focus) {
        window.centerCanvasView();
        return;
      }
      const zoom = Number(state.scale) > 0 ? Number(state.scale) : 1;
      viewport.scrollLeft = Math.max(0, Math.round(focus.x * zoom - viewport.clientWidth / 2));
      viewport.scrollTop = Math.max(0, Math.round(focus.y * zoom - viewport.clientHeight / 2));
    });
  }

  // ---- fetching ----

  function readsItemRows(project) {
    return project.sync_mode === 'collaborative' || project.visibility === 'team' || project.visibility === 'public';
  }

  async function fromItemRows(project) {
    const rows = await items().readProjectItemRows(project.id);
    if (!rows || rows.length === 0) return null;
    const doc = sanitizeCloudProjectSettings(items().projectDataFromItems(rows));
    const ids = items().referencedMediaIds(doc.notes);
    const { blobs, records } = ids.length ? await items().downloadItemMedia(project.id, ids) : { blobs: new Map(), records: {} };
    doc.resources = records;
    return { prepared: await window.prepareProjectDocument(doc), media: blobs, doc };
  }

  async function fromArchive(project) {
    if (!project.storage_path) throw new Error('Invalid project or cloud client');
    const answer = await window.invokeSecureFunction('download-project', {
      body: { filePath: project.storage_path },
      responseType: 'blob',
    });
    let file = answer;
    if (!(file instanceof Blob)) {
      if (!(file instanceof ArrayBuffer) && !ArrayBuffer.isView(file)) throw new Error('Secure download returned no file payload');
      file = new Blob([file], { type: 'application/zip' });
    }
    if (file.size === 0) throw new Error('Secure download returned no file payload');
    let doc = null;
    const read = await window.ProjectFileReader.readArchive(file, (raw) => {
      doc = sanitizeCloudProjectSettings(raw);
      return window.prepareProjectDocument(doc);
    });
    return { prepared: read.checked, media: read.blobs, doc };
  }

  // ---- building ----

  // The current project gives way only once the new one is fetched; a build that fails puts the
  // old board back, and with it the project it belonged to.
  async function build(project, { prepared, media }) {
    const before = { project: window.getCloudProject(), level: window.getCloudAccessLevel(), meta: window.getLocalProjectSessionMeta() };
    try {
      await window.BoardBusy.run(OPENING_MESSAGE, async () => {
        await window.clearCurrentProject?.();
        window.setCloudProject(project);
        return window.replaceBoard(prepared, { media, onProgress: (done) => window.BoardBusy.progress(done) });
      });
    } catch (error) {
      window.setCloudProject(before.project);
      window.setCloudAccessLevel(before.level);
      window.setLocalProjectSessionMeta(before.meta);
      throw error;
    }
  }

  function finalizeCloudProjectLoad(project, doc) {
    window.setCloudProject(project);
    placeView(getCloudProjectFocusPoint(doc));
    window.setLocalProjectSessionMeta({ name: project.name || DEFAULT_SESSION_NAME, saved: true });
    window.clearNonLiveAutosaveCache();
    window.updateProjectTitleChip();
    window.syncProjectChatButtonVisibility?.();
    window.loadProjectFontsIntoRuntime?.(project.id);
    if (!window.restoreProjectState.__sanitizedMutationsDetected) window.markProjectClean();
    window.showCloudSuccess('Project loaded from cloud!');
    window.closeCloudProjectsModal?.();
    return { success: true, project };
  }

  async function loadProjectFromCloud(project) {
    if (!signedIn()) {
      window.showCloudError('Please sign in to load from cloud');
      return { error: 'Not signed in' };
    }
    try {
      if (!isObject(project) || !project.id) throw new Error('Invalid project or cloud client');
      const fetched = (readsItemRows(project) ? await fromItemRows(project) : null) || await fromArchive(project);
      await build(project, fetched);
      return finalizeCloudProjectLoad(project, fetched.doc);
    } catch (error) {
      const message = error?.message || String(error);
      console.error('[Cloud] Load failed:', message);
      window.showCloudError(`Failed to load: ${message}`);
      return { error: message };
    }
  }

  Object.assign(window, { loadProjectFromCloud, finalizeCloudProjectLoad, getCloudProjectFocusPoint, sanitizeCloudProjectSettings });
})();
