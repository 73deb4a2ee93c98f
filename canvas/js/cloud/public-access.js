// Opening cloud projects: the one pipeline every way in goes through (share links in the page
// address, invite links, the projects browser, the Save/Open dialog), the access check before the
// load, the share-link format, and the user's followed public projects.
(function () {
  'use strict';

  const PROJECT_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
  const CANVAS_PATH = '/canvas';
  const MAX_FOLLOWED = 200;
  const PEER_WAIT_MS = 1200;
  const NOT_FOUND = 'Project not found or access denied';

  const siteOrigin = () => window.CLOUD_CONFIG.SITE_URL;
  const signedIn = () => Boolean(window.getSupabase?.() && window.getUser?.());
  const isProjectId = (value) => typeof value === 'string' && PROJECT_ID.test(value);
  const byId = (id) => document.getElementById(id);

  // Rows whose board was actually built; a viewer's cached row alone names a project but shows
  // nothing of it.
  const builtRows = new WeakSet();

  function buildCanonicalProjectShareUrl(projectId) {
    const url = new URL(`${CANVAS_PATH}/`, siteOrigin());
    url.searchParams.set('project', String(projectId ?? ''));
    return url.toString();
  }

  // ---- access ----

  async function firstRow(call) {
    const { data, error } = await call;
    if (error) throw error;
    return Array.isArray(data) ? data[0] ?? null : data ?? null;
  }

  async function getAccessLevel(projectId) {
    if (!signedIn() || !projectId) return null;
    try {
      const row = await firstRow(window.getSupabase().rpc('get_user_project_access', { p_project_id: projectId }));
      const level = row?.access_level;
      return level === 'owner' || level === 'editor' || level === 'viewer' ? level : null;
    } catch (error) {
      console.warn('[Cloud] Access level could not be read:', error?.message || error);
      return null;
    }
  }

  async function loadProjectById(projectId) {
    try {
      const { data, error } = await window.getSupabase().from('projects').select('*').eq('id', projectId);
      if (error || !Array.isArray(data) || data.length !== 1) return null;
      const loaded = await window.loadProjectFromCloud(data[0]);
      if (!loaded?.success) return null;
      builtRows.add(data[0]);
      return data[0];
    } catch (error) {
      console.warn('[Cloud] Project could not be loaded:', error?.message || error);
      return null;
    }
  }

  async function serverVersion(projectId) {
    const row = await firstRow(window.getSupabase().rpc('get_project_version', { p_project_id: projectId }));
    return row?.version ?? null;
  }

  // Viewers keep the last row they opened: when the fresh load fails, the cached row still names
  // the project (the board then stays as it was).
  async function loadForViewer(projectId, cached) {
    let version;
    try {
      version = await serverVersion(projectId);
    } catch (error) {
      console.warn('[Cloud] Project version could not be read:', error?.message || error);
      const fresh = await loadProjectById(projectId);
      if (fresh) return fresh;
      throw error;
    }
    if (cached?.data && cached.version === version) return (await loadProjectById(projectId)) || cached.data;
    const fresh = await loadProjectById(projectId);
    if (fresh) window.ProjectCache.set(projectId, fresh, version);
    return fresh;
  }

  async function loadPublicProject(projectId) {
    if (!window.getSupabase?.()) {
      window.showCloudError('Cloud not initialized');
      return null;
    }
    if (!window.getUser?.()) {
      window.showCloudError('Please sign in to open shared projects');
      window.showAuthModal?.();
      return null;
    }
    const level = await getAccessLevel(projectId);
    if (!level) {
      window.showCloudError(NOT_FOUND);
      return null;
    }
    if (level !== 'viewer') return loadProjectById(projectId);
    const cached = await window.ProjectCache.get(projectId, level);
    try {
      return await loadForViewer(projectId, cached);
    } catch (error) {
      const again = await loadProjectById(projectId);
      if (again) return again;
      if (cached?.data) return cached.data;
      throw error;
    }
  }

  // ---- after the load ----

  function centreOn(x, y) {
    const viewport = window.boardElement('viewport');
    if (!viewport) return;
    const zoom = Number(state.scale) > 0 ? Number(state.scale) : 1;
    viewport.scrollLeft = Math.max(0, Math.round(x * zoom - viewport.clientWidth / 2));
    viewport.scrollTop = Math.max(0, Math.round(y * zoom - viewport.clientHeight / 2));
  }

  const hasPoint = (x, y) => typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y);

  function focusCloudViewportNearPeers(options = {}) {
    const self = window.getUser?.()?.id;
    const peers = (window.CollabPresence?.getOnlineUsers?.() || [])
      .filter((peer) => peer && peer.user_id !== self && hasPoint(peer.cursor_x, peer.cursor_y));
    if (peers.length) {
      const newest = peers.reduce((best, peer) => (Date.parse(peer.cursor_updated_at) || 0) > (Date.parse(best.cursor_updated_at) || 0) ? peer : best);
      centreOn(newest.cursor_x, newest.cursor_y);
      return Promise.resolve(true);
    }
    const waitMs = Number(options.waitMs) > 0 ? Number(options.waitMs) : PEER_WAIT_MS;
    return new Promise((resolve) => {
      const onMove = (event) => {
        const move = event.detail || {};
        if (move.sender === self || !hasPoint(move.x, move.y)) return;
        finish();
        centreOn(move.x, move.y);
        resolve(true);
      };
      const timer = setTimeout(() => {
        finish();
        resolve(false);
      }, waitMs);
      function finish() {
        clearTimeout(timer);
        window.removeEventListener('collab-cursor-move', onMove);
      }
      window.addEventListener('collab-cursor-move', onMove);
    });
  }

  // A session that found items before the board was built draws them.
  function hydrateFromSyncCache() {
    setTimeout(() => {
      const cached = window.CollabSync?.getAll?.();
      const items = cached instanceof Map ? [...cached.entries()] : Object.entries(cached || {});
      if (!items.length) return;
      const drawn = document.querySelector('#canvas-content .note') || document.querySelector('#drawing-layer [id]');
      if (drawn) return;
      for (const [key, item] of items) {
        const itemId = item?.id || key;
        if (itemId && item?.type) window.dispatchEvent(new CustomEvent('collab-render-item', { detail: { itemId, action: 'create' } }));
      }
    }, 0);
  }

  async function startSession(projectId, level) {
    if (!level || !window.Collaboration?.init) return;
    const readOnly = level === 'viewer';
    try {
      await window.Collaboration.init(projectId, { readOnly });
    } catch (error) {
      console.warn('[Cloud] Collaboration did not start:', error?.message || error);
      return;
    }
    hydrateFromSyncCache();
    await focusCloudViewportNearPeers({ waitMs: PEER_WAIT_MS });
    if (!readOnly) window.ThumbnailManager?.start?.(projectId);
  }

  async function offerToFollow(project, level) {
    if (project.visibility !== 'public' || level !== 'viewer' || isPublicProjectFollowed(project.id)) return;
    const follow = await window.AppDialogs.confirm({
      title: 'Follow Public Project?',
      message: 'Add this public project to your Followed Public list for quick access later?',
      confirmText: 'Follow',
      cancelText: 'Not Now',
    });
    if (!follow) return;
    const result = await followPublicProject(project.id);
    if (result?.success) window.showCloudSuccess('Project followed');
    else window.showCloudError(result?.error || 'Failed to update followed public projects');
  }

  // ---- opening ----

  async function openProjectLive(projectId, options = {}) {
    const settings = { cleanUrl: false, skipDirtyCheck: false, showLoading: true, showSuccess: true, promptFollowPublic: false, ...options };
    const id = String(projectId ?? '').trim();
    if (!id) return { error: 'Missing project ID' };
    if (!settings.skipDirtyCheck) {
      const proceed = await window.ensureCanDiscardChanges({
        title: 'Open Cloud Project',
        message: 'Opening this project will replace your current canvas. Continue?',
      });
      if (!proceed) return { cancelled: true };
    }
    if (settings.cleanUrl) history.replaceState(history.state, '', location.pathname);
    if (settings.showLoading) window.showLoadingOverlay('Loading shared project...');
    try {
      // The open project is left by the load itself once the new one is in hand, so a project
      // that cannot be opened leaves the board, its session and its unsaved work as they were.
      const project = await loadPublicProject(id);
      if (!project) return { error: NOT_FOUND };
      // The old board is still showing: it must not be taken for this project.
      if (!builtRows.has(project)) return { error: 'The project could not be loaded; your board is unchanged' };
      window.setCloudProject(project);
      const level = await getAccessLevel(id);
      window.setCloudAccessLevel(level);
      await startSession(id, level);
      window.markProjectClean();
      if (settings.showLoading) window.hideLoadingOverlay();
      if (settings.promptFollowPublic) await offerToFollow(project, level);
      if (settings.showSuccess) window.showCloudSuccess('Project loaded!');
      return { success: true, project, accessLevel: level };
    } catch (error) {
      const message = error?.message || String(error);
      window.showCloudError(`Failed to load project: ${message}`);
      return { error: message };
    } finally {
      if (settings.showLoading) window.hideLoadingOverlay();
    }
  }

  function handleURLParameters() {
    const projectId = new URLSearchParams(location.search).get('project');
    if (!projectId) return null;
    return openProjectLive(projectId, { cleanUrl: true, skipDirtyCheck: true, showLoading: true, promptFollowPublic: true });
  }

  // ---- invite links ----

  function extractProjectIdFromInviteInput(text) {
    const input = String(text ?? '').trim();
    if (!input) return '';
    if (isProjectId(input)) return input;
    const address = input.startsWith('?') ? `${CANVAS_PATH}/${input}` : input;
    let url;
    try {
      url = new URL(address);
    } catch {
      try {
        url = new URL(address, siteOrigin());
      } catch {
        return '';
      }
    }
    if (url.pathname.replace(/\/+$/, '').toLowerCase() !== CANVAS_PATH) return '';
    const id = (url.searchParams.get('project') || '').trim();
    return isProjectId(id) ? id : '';
  }

  function showInviteError(message) {
    const line = byId('cloud-project-invite-error');
    if (!line) return;
    line.textContent = message;
    line.hidden = false;
    line.style.display = '';
  }

  function clearInviteOpenError() {
    const line = byId('cloud-project-invite-error');
    if (!line) return;
    line.textContent = '';
    line.hidden = true;
  }

  async function openProjectFromInviteInput(text) {
    const box = byId('cloud-project-invite-input');
    const id = extractProjectIdFromInviteInput(text ?? box?.value ?? '');
    if (!id) {
      const message = 'Enter a valid invite link or project ID.';
      showInviteError(message);
      window.showCloudError(message);
      return { error: message };
    }
    const result = await openProjectLive(id, { cleanUrl: true });
    if (result?.success) {
      if (box) box.value = '';
      clearInviteOpenError();
      window.closeCloudProjectsModal?.();
    } else if (result?.cancelled) {
      clearInviteOpenError();
    } else {
      showInviteError(result?.error || 'Unable to open this invite link.');
    }
    return result;
  }

  // ---- followed public projects ----

  function normalizeFollowed(list) {
    const kept = [];
    for (const entry of Array.isArray(list) ? list : []) {
      const id = typeof entry === 'string' ? entry.trim() : '';
      if (isProjectId(id) && !kept.includes(id)) kept.push(id);
    }
    return kept.slice(0, MAX_FOLLOWED);
  }

  const getFollowedPublicProjectIds = () => normalizeFollowed(window.getProfileData?.()?.followed_public_project_ids);
  const isPublicProjectFollowed = (projectId) => getFollowedPublicProjectIds().includes(String(projectId ?? '').trim());

  function rememberFollowed(ids) {
    const profile = window.getProfileData?.();
    if (profile) window.setProfile({ ...profile, followed_public_project_ids: ids });
  }

  async function setFollowedPublicProjectIds(list) {
    if (!signedIn()) return { error: 'Not signed in' };
    const ids = normalizeFollowed(list);
    const client = window.getSupabase();
    const stored = await client.rpc('set_followed_public_projects', { p_project_ids: ids });
    if (!stored.error) {
      const answered = Array.isArray(stored.data) ? normalizeFollowed(stored.data) : ids;
      rememberFollowed(answered);
      return { success: true, ids: answered };
    }
    const { error } = await client.from('profiles').update({ followed_public_project_ids: ids }).eq('id', window.getUser().id);
    if (error) return { error: error.message || 'Failed to update followed public projects' };
    rememberFollowed(ids);
    return { success: true, ids };
  }

  function followPublicProject(projectId) {
    const id = String(projectId ?? '').trim();
    if (!isProjectId(id)) return Promise.resolve({ error: 'Invalid project ID' });
    const ids = getFollowedPublicProjectIds();
    return setFollowedPublicProjectIds(ids.includes(id) ? ids : [...ids, id]);
  }

  function unfollowPublicProject(projectId) {
    const id = String(projectId ?? '').trim();
    return setFollowedPublicProjectIds(getFollowedPublicProjectIds().filter((entry) => entry !== id));
  }

  Object.assign(window, {
    openProjectLive,
    handleURLParameters,
    extractProjectIdFromInviteInput,
    openProjectFromInviteInput,
    clearInviteOpenError,
    getAccessLevel,
    loadPublicProject,
    loadProjectById,
    buildCanonicalProjectShareUrl,
    getFollowedPublicProjectIds,
    isPublicProjectFollowed,
    setFollowedPublicProjectIds,
    followPublicProject,
    unfollowPublicProject,
    focusCloudViewportNearPeers,
  });
})();
