// The Project Fonts window: the font files the open project carries, added from a file chooser and
// removed again, each shown in its own face. A cloud project keeps its fonts as storage objects
// with a row each on the backend; whenever one is open they are downloaded and offered.
(function () {
  'use strict';

  const MODAL_ID = 'project-fonts-modal';
  const FOLLOW_MS = 1400;
  const UNAVAILABLE_MESSAGE = 'Project fonts are unavailable until database migration is applied';
  const MAX_FILE_BYTES = 10485760;
  const MAX_FAMILY_CHARS = 80;
  const DEFAULT_FAMILY = 'Custom Font';
  const FONT_NAME = /\.(woff2|ttf|otf)$/i;
  const FONT_TYPES = ['font/woff2', 'font/ttf', 'font/otf', 'font/sfnt', 'application/font-woff2', 'application/x-font-ttf',
    'application/x-font-truetype', 'application/x-font-opentype', 'application/octet-stream'];

  const byId = (id) => document.getElementById(id);

  function acceptedFile(file) {
    if (!file || file.size < 1 || file.size > MAX_FILE_BYTES) return false;
    return FONT_TYPES.includes(String(file.type || '').toLowerCase()) || FONT_NAME.test(String(file.name || ''));
  }

  const singleSpaced = (text) => String(text ?? '').trim().replace(/\s+/g, ' ').slice(0, MAX_FAMILY_CHARS).trim();

  // The typed name, else the file's name without its font extension, else a stand-in.
  function familyFor(file) {
    const typed = singleSpaced(byId('project-font-family-input')?.value);
    if (typed) return typed;
    const fromName = singleSpaced(String(file.name || '').replace(FONT_NAME, '').replace(/[_-]+/g, ' '));
    return fromName || DEFAULT_FAMILY;
  }

  const cloudProjectId = () => window.getCloudProject?.()?.id || null;
  const client = () => window.getSupabase?.();
  const missing = (error, name) => Boolean(window.isMissingCloudProcedure?.(error, name));

  // ---- the cloud project's fonts in the page ----

  const runtime = {
    projectId: null,
    // The project a load is under way for, and the number of the newest load: an older one that
    // ends later keeps nothing.
    loadingId: null,
    run: 0,
    // Set after a font was added or removed: the next load of the same project is not skipped.
    stale: false,
    faces: [],
    catalogueIds: new Set(),
    unavailable: false,
  };

  function markUnavailable() {
    if (!runtime.unavailable) window.showCloudError(UNAVAILABLE_MESSAGE);
    runtime.unavailable = true;
  }

  // {rows} on success, {rows: []} when the backend lacks the procedure, {error} otherwise.
  async function listCloudFonts(projectId) {
    const supabase = client();
    if (!supabase) return { error: new Error('No cloud client') };
    const { data, error } = await supabase.rpc('list_project_fonts', { p_project_id: projectId });
    if (missing(error, 'list_project_fonts')) {
      markUnavailable();
      return { rows: [] };
    }
    if (error) return { error };
    runtime.unavailable = false;
    return { rows: Array.isArray(data) ? data : [] };
  }

  function publishCloudEntries(entries) {
    runtime.catalogueIds = window.QuorvaneFonts.replaceProjectFonts(runtime.catalogueIds, entries);
    window.refreshFontSelects?.();
  }

  function unload() {
    runtime.run += 1;
    runtime.loadingId = null;
    runtime.projectId = null;
    for (const held of runtime.faces.splice(0)) window.releaseFontFace(held);
    publishCloudEntries([]);
  }

  async function downloadRow(projectId, row) {
    const prefix = `${projectId}/fonts/`;
    const path = String(row?.storage_path ?? '');
    const family = String(row?.font_family ?? '').trim();
    if (!path.startsWith(prefix) || !family) return null;
    const download = await window.downloadProjectAsset(projectId, path.slice(prefix.length), { kind: 'font' });
    return download?.success ? { row, family, blob: download.blob } : null;
  }

  async function loadProjectFontsIntoRuntime(projectId) {
    if (!projectId) {
      unload();
      return;
    }
    if (!runtime.stale && (runtime.projectId === projectId || runtime.loadingId === projectId)) return;
    runtime.stale = false;
    unload();
    const run = runtime.run;
    runtime.loadingId = projectId;
    try {
      const listed = await listCloudFonts(projectId);
      if (run !== runtime.run) return;
      if (listed.error) {
        console.warn('[ProjectFonts] Fonts could not be listed:', listed.error.message || listed.error);
        return;
      }
      // A file that cannot be downloaded is left out; the others still load.
      const fonts = (await Promise.all(listed.rows.map((row) => downloadRow(projectId, row)))).filter(Boolean);
      if (run !== runtime.run) return;
      const entries = [];
      for (const { row, family, blob } of fonts) {
        const held = window.declareFontFace(family, blob);
        if (!held) continue;
        runtime.faces.push(held);
        entries.push({ id: String(row.id), label: family, cssStack: window.QuorvaneFonts.projectFontStack(family) });
      }
      publishCloudEntries(entries);
      runtime.projectId = projectId;
    } finally {
      if (run === runtime.run) runtime.loadingId = null;
    }
  }

  function clearProjectFontsRuntime() {
    unload();
  }

  function reloadOpenProjectFonts() {
    runtime.stale = true;
    return loadProjectFontsIntoRuntime(cloudProjectId());
  }

  function followOpenProject() {
    const projectId = cloudProjectId();
    if (!projectId) {
      if (runtime.projectId || runtime.loadingId || runtime.faces.length) unload();
    } else if (projectId !== runtime.projectId) {
      loadProjectFontsIntoRuntime(projectId);
    }
  }

  // ---- adding and removing in the cloud ----

  async function addCloudFont(file, family) {
    if (runtime.unavailable) {
      window.showCloudError(UNAVAILABLE_MESSAGE);
      return;
    }
    const projectId = cloudProjectId();
    try {
      const resourceId = window.newFontFileId(file.name, 'font');
      const upload = await window.uploadProjectAsset(projectId, resourceId, file, { kind: 'font' });
      if (!upload?.success || !upload.path) throw new Error(upload?.error || 'Upload failed');
      const { error } = await client().rpc('register_project_font', {
        p_project_id: projectId,
        p_storage_path: upload.path,
        p_font_family: family,
        p_original_name: String(file.name || ''),
        p_mime_type: String(file.type || 'font/ttf').toLowerCase(),
        p_file_size_bytes: file.size,
      });
      if (missing(error, 'register_project_font')) {
        markUnavailable();
        return;
      }
      if (error) throw error;
      await reloadOpenProjectFonts();
      await renderProjectFontsList();
      window.showCloudSuccess('Project font uploaded');
    } catch (error) {
      window.showCloudError(error?.message || 'Failed to upload project font');
    }
  }

  async function removeCloudFont(fontId) {
    const supabase = client();
    if (!supabase || !fontId || !cloudProjectId()) return;
    if (runtime.unavailable) {
      window.showCloudError(UNAVAILABLE_MESSAGE);
      return;
    }
    const { error } = await supabase.rpc('remove_project_font', { p_font_id: fontId });
    if (missing(error, 'remove_project_font')) {
      markUnavailable();
      return;
    }
    if (error) {
      window.showCloudError('Unable to remove font');
      return;
    }
    await reloadOpenProjectFonts();
    await renderProjectFontsList();
    window.showCloudSuccess('Project font removed');
  }

  // ---- the list ----

  function fontRow({ id, fontFamily, fileName }, onRemove) {
    const row = document.createElement('div');
    row.className = 'project-font-row';
    row.dataset.fontId = id;
    const text = document.createElement('div');
    text.className = 'project-font-text';
    const family = document.createElement('div');
    family.className = 'project-font-family';
    family.textContent = fontFamily;
    family.style.fontFamily = `${window.QuorvaneFonts.quoteFamily(fontFamily)}, "Inter", sans-serif`;
    const file = document.createElement('div');
    file.className = 'project-font-file';
    file.textContent = fileName;
    text.append(family, file);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'btn btn-secondary project-font-remove';
    remove.textContent = 'Remove';
    remove.addEventListener('click', () => onRemove(id));
    row.append(text, remove);
    return row;
  }

  function removeLocal(id) {
    window.removeLocalFont(id);
    renderProjectFontsList();
  }

  // The open cloud project's rows, or the project file's fonts when no cloud project is open.
  async function listedFonts() {
    const projectId = cloudProjectId();
    if (!projectId) return { fonts: Object.values(window.getLocalFontsManifest?.() || {}), onRemove: removeLocal };
    const listed = await listCloudFonts(projectId);
    const rows = listed.rows || [];
    return {
      fonts: rows.map((row) => ({ id: row.id, fontFamily: String(row.font_family ?? ''), fileName: String(row.original_name ?? '') })),
      onRemove: removeCloudFont,
    };
  }

  async function renderProjectFontsList() {
    const list = byId('project-fonts-list');
    if (!list) return;
    const { fonts, onRemove } = await listedFonts();
    if (fonts.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'project-fonts-empty';
      empty.textContent = runtime.unavailable && cloudProjectId()
        ? `${UNAVAILABLE_MESSAGE}.` : 'No project fonts uploaded yet.';
      list.replaceChildren(empty);
      return;
    }
    list.replaceChildren(...fonts.map((font) => fontRow(font, onRemove)));
  }

  // ---- the window ----

  function openProjectFontsModal() {
    window.closeAllWindows();
    const modal = window.showCloudModalById ? window.showCloudModalById(MODAL_ID) : window.showStandardModalById(MODAL_ID);
    renderProjectFontsList();
    return modal;
  }

  function closeProjectFontsModal() {
    if (window.closeCloudModalById) window.closeCloudModalById(MODAL_ID);
    else window.hideTransientSurface(byId(MODAL_ID), { display: 'none' });
  }

  function triggerProjectFontUpload() {
    byId('project-font-file-input')?.click();
  }

  async function handleProjectFontPicked(event) {
    const input = event?.target;
    const file = input?.files?.[0];
    if (input) input.value = '';
    if (!file) return;
    if (!acceptedFile(file)) {
      window.notifyError('Only WOFF2/TTF/OTF files up to 10MB are allowed');
      return;
    }
    const family = familyFor(file);
    if (cloudProjectId()) {
      await addCloudFont(file, family);
      return;
    }
    if (typeof window.addLocalFont !== 'function') {
      window.notifyError('Local font support is unavailable');
      return;
    }
    const added = await window.addLocalFont(file, family);
    if (!added) return;
    window.showCloudSuccess?.('Font added to project');
    renderProjectFontsList();
  }

  function wire() {
    const modal = byId(MODAL_ID);
    if (!modal || modal.dataset.wired === '1') return;
    modal.dataset.wired = '1';
    modal.querySelector('.cloud-modal-close')?.addEventListener('click', closeProjectFontsModal);
    byId('project-font-upload-btn')?.addEventListener('click', triggerProjectFontUpload);
    byId('project-font-file-input')?.addEventListener('change', handleProjectFontPicked);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();
  setInterval(followOpenProject, FOLLOW_MS);

  Object.assign(window, {
    openProjectFontsModal,
    closeProjectFontsModal,
    triggerProjectFontUpload,
    handleProjectFontPicked,
    loadProjectFontsIntoRuntime,
    clearProjectFontsRuntime,
  });
})();
