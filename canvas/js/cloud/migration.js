// Where a cloud project's board lives: its archive while private ("simple"), its item rows once
// shared ("collaborative"). Moving a project between the two never loses what either holds.
(function () {
  'use strict';

  const UPSERT_CHUNK = 150;
  const DELETE_CHUNK = 250;
  const SCAN_PAGE = 1000;
  const MAX_SCAN_PAGES = 400;
  const SETTINGS_ITEM = 'project-settings';
  const LAYERS_ITEM = 'project-layers';

  const client = () => window.getSupabase();
  const isOpenProject = (projectId) => Boolean(projectId) && window.getCloudProject?.()?.id === projectId;
  const chunks = (list, size) => Array.from({ length: Math.ceil(list.length / size) }, (_, index) => list.slice(index * size, (index + 1) * size));

  // ---- the snapshot ----

  function drawingElements() {
    const layer = document.getElementById('drawing-layer');
    if (!layer) return [];
    const lines = layer.querySelectorAll('.drawn-line');
    return [...(lines.length ? lines : layer.querySelectorAll('path, circle, rect, polygon'))];
  }

  // The item records come from the collaboration hooks when they are loaded; the saved document
  // carries the same fields otherwise.
  function boardItems() {
    const doc = window.serializeProjectData();
    const hooks = window.CollabHooks;
    const notes = hooks?.serializeNote
      ? [...document.querySelectorAll('#canvas-content .note')].map((note) => hooks.serializeNote(note)).filter(Boolean)
      : doc.notes;
    const paths = hooks?.serializePath ? drawingElements().map((path) => hooks.serializePath(path)).filter(Boolean) : doc.paths;
    const items = [
      ...notes.map((note) => ({ item_id: note.id, type: 'note', data: note, z_index: Number(note.z) || 0 })),
      ...paths.map((path) => ({ item_id: path.id, type: 'path', data: path, z_index: 0 })),
    ];
    const settings = {};
    if (doc.projectSettings?.backgroundColor) settings.backgroundColor = doc.projectSettings.backgroundColor;
    if (doc.projectSettings?.pageLayout) settings.pageLayout = doc.projectSettings.pageLayout;
    if (Object.keys(settings).length) items.push({ item_id: SETTINGS_ITEM, type: 'projectSettings', data: settings, z_index: 0 });
    items.push({ item_id: LAYERS_ITEM, type: 'layers', data: { layers: state.layers, activeLayerId: state.activeLayerId }, z_index: 0 });
    return items;
  }

  function withoutDuplicates(items) {
    const byId = new Map();
    let duplicateCount = 0;
    for (const item of items) {
      if (!item?.type) continue;
      const id = item.item_id ? String(item.item_id) : crypto.randomUUID();
      if (byId.has(id)) {
        duplicateCount += 1;
        byId.delete(id);
      }
      byId.set(id, { ...item, item_id: id, z_index: Number.isFinite(Number(item.z_index)) ? Number(item.z_index) : 0 });
    }
    if (duplicateCount) console.warn(`[Cloud] ${duplicateCount} duplicate items left out of the snapshot`);
    return { items: [...byId.values()], duplicateCount };
  }

  // ---- the rows ----

  async function storedItemIds(projectId) {
    const ids = [];
    for (let page = 0; page < MAX_SCAN_PAGES; page++) {
      const from = page * SCAN_PAGE;
      const { data, error } = await client().from('project_items').select('item_id').eq('project_id', projectId)
        .order('item_id', { ascending: true }).range(from, from + SCAN_PAGE - 1);
      if (error) throw new Error(`Failed to list items: ${error.message}`);
      const rows = Array.isArray(data) ? data : [];
      ids.push(...rows.map((row) => row.item_id));
      if (rows.length < SCAN_PAGE) break;
    }
    return ids;
  }

  // The item ids the project's stored archive holds. Rows the archive never had were written
  // live after it, so a board built from the archive has simply never seen them.
  async function archivedItemIds(projectId) {
    const { data, error } = await client().from('projects').select('storage_path').eq('id', projectId);
    if (error) throw new Error(error.message);
    const path = data?.[0]?.storage_path;
    const ids = new Set();
    if (!path) return ids;
    const file = await window.invokeSecureFunction('download-project', { body: { filePath: path }, responseType: 'blob' });
    const zip = await JSZip.loadAsync(file);
    const doc = JSON.parse(await zip.file('data.json').async('string'));
    for (const item of [...(doc.notes || []), ...(doc.paths || [])]) if (item?.id) ids.add(String(item.id));
    return ids;
  }

  async function deleteStaleRows(projectId, kept) {
    const stale = (await storedItemIds(projectId)).filter((id) => !kept.has(id));
    if (!stale.length) return 0;
    let archived;
    try {
      archived = await archivedItemIds(projectId);
    } catch (error) {
      console.warn('[Cloud] The archive could not be read; no item row is removed:', error?.message || error);
      return 0;
    }
    const removable = stale.filter((id) => archived.has(id));
    for (const part of chunks(removable, DELETE_CHUNK)) {
      const { error } = await client().from('project_items').delete().eq('project_id', projectId).in('item_id', part);
      if (error) throw new Error(`Failed to remove stale items: ${error.message}`);
    }
    return removable.length;
  }

  async function uploadMedia(projectId) {
    const resources = state.resources || {};
    await Promise.all(Object.keys(resources).map(async (id) => {
      const blob = window.ResourceManager.runtimeBlobs.get(id);
      if (!blob) {
        console.warn(`[Cloud] Medium ${id} has no bytes in memory and is not uploaded`);
        return;
      }
      const result = await window.uploadProjectAssetOnce(projectId, id, blob);
      if (!result?.success) console.warn(`[Cloud] Medium ${id} was not uploaded:`, result?.error);
    }));
  }

  async function setMode(projectId, mode) {
    const { error } = await client().from('projects').update({ sync_mode: mode, updated_at: new Date().toISOString() }).eq('id', projectId);
    if (error) throw new Error(error.message);
  }

  // ---- the moves ----

  async function migrateProjectToCollaborative(projectId, options = {}) {
    const showOverlay = options.showOverlay !== false;
    if (showOverlay) window.showLoadingOverlay('Preparing project for collaboration...');
    try {
      const { items, duplicateCount } = withoutDuplicates(boardItems());
      for (const part of chunks(items, UPSERT_CHUNK)) {
        const { error } = await client().rpc('batch_upsert_items', { p_project_id: projectId, p_items: part });
        if (error) throw new Error(`Failed to upload items: ${error.message}`);
      }
      const staleDeleted = await deleteStaleRows(projectId, new Set(items.map((item) => item.item_id)));
      await uploadMedia(projectId);
      await setMode(projectId, 'collaborative');
      window.showCloudSuccess('Project ready for collaboration!');
      return { success: true, itemCount: items.length, duplicateCount, staleDeleted };
    } catch (error) {
      const message = error?.message || String(error);
      window.showCloudError(`Migration failed: ${message}`);
      return { success: false, error: message };
    } finally {
      if (showOverlay) window.hideLoadingOverlay();
    }
  }

  async function ensureProjectCollaborative(projectId, options = {}) {
    if (!projectId) return { success: false, error: 'Missing project ID' };
    if (!window.getSupabase?.() || !window.getUser?.()) return { success: false, error: 'Please sign in to continue' };
    const showOverlay = options.showOverlay !== false;
    if (showOverlay) window.showLoadingOverlay('Preparing live collaboration...');
    try {
      const { data, error } = await client().from('projects').select('id, user_id, sync_mode')
        .eq('id', projectId).eq('user_id', window.getUser().id);
      if (error || !Array.isArray(data) || data.length !== 1) return { success: false, error: 'Project not found or access denied' };
      // Already live, the rows are still brought up to the board just saved: the live project
      // opens from its rows, and rows older than the save would hide what was saved.
      const migrated = await migrateProjectToCollaborative(projectId, { showOverlay: false });
      if (!migrated.success) return { success: false, error: migrated.error || 'Unable to enable live collaboration' };
      return { success: true, migrated: data[0].sync_mode !== 'collaborative', projectId };
    } catch (error) {
      return { success: false, error: error?.message || 'Unable to prepare collaborative mode' };
    } finally {
      if (showOverlay) window.hideLoadingOverlay();
    }
  }

  // The item rows are the live board; the archive is only as new as the last save. The open
  // project's board is saved as its archive before the rows stop being read. A project that is
  // not open cannot be saved from here, so its rows stay the source it is opened from.
  async function migrateProjectToSimple(projectId) {
    try {
      if (!isOpenProject(projectId)) return { success: true, keptItemRows: true };
      const project = window.getCloudProject();
      const saved = await window.saveProjectToCloud(project.name || '', { overwriteProjectId: projectId });
      if (!saved?.success) return { success: false, error: saved?.error || 'The board could not be saved' };
      await window.Collaboration?.shutdown?.();
      await setMode(projectId, 'simple');
      window.setCloudProject({ ...project, sync_mode: 'simple' });
      return { success: true };
    } catch (error) {
      return { success: false, error: error?.message || String(error) };
    }
  }

  Object.assign(window, { migrateProjectToCollaborative, ensureProjectCollaborative, migrateProjectToSimple });
})();
