// Saving the board to the cloud: the archive goes up through the storage function, then the
// project's row is created or brought up to date; and the list of the user's own projects.
(function () {
  'use strict';

  const DEFAULT_ROW_NAME = 'Untitled';
  const DEFAULT_SESSION_NAME = 'Cloud Project';
  const ROW_WRITE_FAILED = 'Project metadata update failed';

  const signedIn = () => Boolean(window.getSupabase?.() && window.getUser?.());

  async function listCloudProjects() {
    if (!signedIn()) return [];
    try {
      const { data, error } = await window.getSupabase()
        .from('projects')
        .select('*')
        .eq('user_id', window.getUser().id)
        .order('last_modified_at', { ascending: false });
      if (error) throw error;
      return Array.isArray(data) ? data : [];
    } catch (error) {
      console.warn('[Cloud] Projects could not be listed:', error?.message || error);
      return [];
    }
  }

  async function uploadArchive(name) {
    const archive = await window.buildProjectArchive('blob', { fonts: false });
    const form = new FormData();
    form.append('file', archive, name);
    form.append('fileName', name);
    const answer = await window.invokeSecureFunction('upload-project', { body: form });
    if (!answer?.path) throw new Error('The upload returned no storage path');
    return { path: answer.path, size: archive.size };
  }

  // Writes the row and answers its id. The row rules let only the owner change a row, and they
  // do so silently: an update that reached no row is a failed save, not a saved one.
  async function writeRow({ overwriteProjectId, name, path, size }) {
    const client = window.getSupabase();
    const userId = window.getUser().id;
    const fields = { name, storage_path: path, size_bytes: size, last_modified_at: new Date().toISOString() };
    const query = overwriteProjectId
      ? client.from('projects').update(fields).eq('id', overwriteProjectId).eq('user_id', userId)
      : client.from('projects').upsert({ user_id: userId, ...fields }, { onConflict: 'storage_path' });
    const { data, error } = await query.select('id');
    if (error) throw new Error(error.message || ROW_WRITE_FAILED);
    if (!Array.isArray(data) || data.length !== 1) {
      throw new Error(overwriteProjectId ? 'The project to overwrite was not found' : ROW_WRITE_FAILED);
    }
    return data[0].id ?? null;
  }

  async function recountStorage() {
    try {
      const { error } = await window.getSupabase().rpc('calculate_user_storage', { target_user_id: window.getUser().id });
      if (error) throw error;
    } catch (error) {
      console.warn('[Cloud] Storage recount failed:', error?.message || error);
    }
    await window.loadSignedInProfile?.({ limited: false });
  }

  // The cover is taken after the save has answered; its failure never fails the save.
  function coverInBackground(projectId) {
    if (!projectId || typeof window.generateCoverPhoto !== 'function') return;
    setTimeout(async () => {
      try {
        const blob = await window.generateCoverPhoto(projectId);
        if (blob) await window.uploadCoverPhoto?.(projectId, blob);
      } catch (error) {
        console.warn('[Cloud] Cover picture failed:', error?.message || error);
      }
    }, 0);
  }

  async function saveProjectToCloud(projectName, options = {}) {
    if (!signedIn()) {
      window.showCloudError('Please sign in to save to cloud');
      return { error: 'Not signed in' };
    }
    const name = String(projectName ?? '').trim();
    const overwriteProjectId = options?.overwriteProjectId || null;
    try {
      const { path, size } = await uploadArchive(`${name || `project-${Date.now()}`}.quorvane`);
      const projectId = await writeRow({ overwriteProjectId, name: name || DEFAULT_ROW_NAME, path, size });
      await recountStorage();
      coverInBackground(projectId);
      window.markProjectClean();
      window.setLocalProjectSessionMeta({ name: name || DEFAULT_SESSION_NAME, saved: true });
      window.showCloudSuccess('Project saved to cloud!');
      return {
        success: true,
        path,
        projectId,
        operation: overwriteProjectId ? 'overwrite' : 'create',
        overwriteConfirmed: Boolean(options?.overwriteConfirmed),
      };
    } catch (error) {
      const message = error?.message || String(error);
      console.error('[Cloud] Save failed:', message);
      window.showCloudError(`Failed to save to cloud: ${message}`);
      return { error: message };
    }
  }

  Object.assign(window, { saveProjectToCloud, listCloudProjects });
})();
