// "My Cloud Projects": the user's cloud projects in three sections (owned, shared with the user,
// followed public ones) as cards to open, share, delete or unfollow; and the grouped list the
// Save/Open dialog shows as well.
(function () {
  'use strict';

  const MODAL_ID = 'cloud-projects-modal';
  const LIST_ID = 'cloud-projects-list';
  const GRADIENTS = [
    'linear-gradient(135deg, #667eea 0%, #764ba2 100%)',
    'linear-gradient(135deg, #f093fb 0%, #f5576c 100%)',
    'linear-gradient(135deg, #4facfe 0%, #00f2fe 100%)',
    'linear-gradient(135deg, #43e97b 0%, #38f9d7 100%)',
    'linear-gradient(135deg, #fa709a 0%, #fee140 100%)',
    'linear-gradient(135deg, #5ee7df 0%, #b490ca 100%)',
    'linear-gradient(135deg, #89f7fe 0%, #66a6ff 100%)',
    'linear-gradient(135deg, #a18cd1 0%, #fbc2eb 100%)',
    'linear-gradient(135deg, #ff9a9e 0%, #fecfef 100%)',
    'linear-gradient(135deg, #ffecd2 0%, #fcb69f 100%)',
  ];
  const SECTIONS = [
    { key: 'owned', title: 'Owned', empty: 'No owned projects yet.' },
    { key: 'shared', title: 'Shared With Me', empty: 'No projects shared with you yet.' },
    { key: 'followed', title: 'Followed Public', empty: 'No followed public projects yet.' },
  ];
  const STATUS = {
    public: ['Public', 'project-status-public'],
    team: ['Invite only', 'project-status-team'],
  };
  const PRIVATE_STATUS = ['Private', 'project-status-private'];
  const MINUTE_MS = 60000;
  const HOUR_MS = 60 * MINUTE_MS;
  const DAY_MS = 24 * HOUR_MS;

  const byId = (id) => document.getElementById(id);
  const signedIn = () => Boolean(window.getSupabase?.() && window.getUser?.());

  // ---- card texts ----

  function projectCoverGradient(id) {
    let hash = 0;
    for (const character of String(id ?? '')) hash = (Math.imul(hash, 31) + character.charCodeAt(0)) | 0;
    return GRADIENTS[Math.abs(hash) % GRADIENTS.length];
  }

  function projectSizeText(bytes) {
    const size = Number(bytes);
    if (!Number.isFinite(size) || size <= 0) return '0 B';
    if (size < 1024) return `${size} B`;
    if (size < 1048576) return `${(size / 1024).toFixed(1)} KB`;
    return `${(size / 1048576).toFixed(2)} MB`;
  }

  // How long ago a project changed. The browser's cards say "Yesterday" and show older changes as
  // a short month and day; the Save/Open dialog's cards count days and show the full date.
  function projectAgeText(value, { calendar = true } = {}) {
    const time = value ? new Date(value).getTime() : NaN;
    if (!Number.isFinite(time)) return 'Unknown';
    const elapsed = Date.now() - time;
    if (elapsed < MINUTE_MS) return 'Just now';
    if (elapsed < HOUR_MS) return `${Math.floor(elapsed / MINUTE_MS)}m ago`;
    if (elapsed < DAY_MS) return `${Math.floor(elapsed / HOUR_MS)}h ago`;
    const days = Math.floor(elapsed / DAY_MS);
    if (calendar && days === 1) return 'Yesterday';
    if (days < 7) return `${days}d ago`;
    return calendar
      ? new Date(time).toLocaleDateString(undefined, { month: 'short', day: 'numeric' })
      : new Date(time).toLocaleDateString();
  }

  // ---- the grouped list ----

  async function section(name, read) {
    try {
      return await read();
    } catch (error) {
      console.warn(`[Cloud] The ${name} projects could not be listed:`, error?.message || error);
      return [];
    }
  }

  async function rowsWithIds(ids, narrow = (query) => query) {
    if (ids.length === 0) return [];
    const { data, error } = await narrow(window.getSupabase().from('projects').select('*').in('id', ids))
      .order('last_modified_at', { ascending: false });
    if (error) throw error;
    return Array.isArray(data) ? data : [];
  }

  function followedIds() {
    const listed = typeof window.getFollowedPublicProjectIds === 'function'
      ? window.getFollowedPublicProjectIds()
      : window.getProfileData?.()?.followed_public_project_ids;
    return Array.isArray(listed) ? listed.map((id) => String(id)) : [];
  }

  async function listCloudProjectsDetailed() {
    if (!signedIn()) return { owned: [], shared: [], followed: [] };
    const client = window.getSupabase();
    const userId = window.getUser().id;
    const owned = await section('owned', async () => {
      const { data, error } = await client.from('projects').select('*').eq('user_id', userId)
        .order('last_modified_at', { ascending: false });
      if (error) throw error;
      return Array.isArray(data) ? data : [];
    });
    const ownedIds = new Set(owned.map((project) => String(project.id)));
    const shared = await section('shared', async () => {
      const { data, error } = await client.from('project_members').select('project_id, role').eq('user_id', userId);
      if (error) throw error;
      const roles = new Map();
      for (const row of Array.isArray(data) ? data : []) {
        if (!ownedIds.has(String(row.project_id))) roles.set(String(row.project_id), row.role || 'viewer');
      }
      const rows = await rowsWithIds([...roles.keys()]);
      // An owner who is also listed as a member sees the project only as its owner.
      return rows.filter((row) => row.user_id !== userId)
        .map((row) => ({ ...row, membership_role: roles.get(String(row.id)) || 'viewer' }));
    });
    const sharedIds = new Set(shared.map((project) => String(project.id)));
    const followed = await section('followed', async () => {
      const ids = [...new Set(followedIds())].filter((id) => !ownedIds.has(id) && !sharedIds.has(id));
      return rowsWithIds(ids, (query) => query.eq('visibility', 'public'));
    });
    return { owned, shared, followed };
  }

  // ---- deleting ----

  async function deleteCloudProject(project) {
    if (!signedIn()) return { error: 'Not signed in' };
    try {
      if (!project?.id) throw new Error('Invalid project');
      await window.invokeSecureFunction('delete-project-storage', {
        body: { projectId: project.id, storagePath: project.storage_path || null },
      });
      const { error } = await window.getSupabase().from('projects').delete().eq('id', project.id);
      if (error) throw error;
      await window.loadSignedInProfile?.({ limited: false });
      return { success: true };
    } catch (error) {
      console.error('[Cloud] Delete failed:', error?.message || error);
      return { error: error?.message || String(error) };
    }
  }

  // ---- the cards ----

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(text, className, onClick) {
    const node = element('button', className, text);
    node.type = 'button';
    node.addEventListener('click', (event) => {
      event.stopPropagation();
      onClick();
    });
    return node;
  }

  const quotedName = (project) => (project.name ? `"${project.name}"` : 'this project');

  // Opening goes through the live pipeline when the page has it; without it the project's board
  // is loaded from its row as the user may read it.
  async function openProject(project) {
    if (typeof window.openProjectLive === 'function') return window.openProjectLive(project.id, { cleanUrl: true });
    return window.loadProjectFromCloud(project);
  }

  async function openFromCard(project) {
    const result = await openProject(project);
    if (result?.success) closeCloudProjectsModal();
  }

  async function confirmDelete(project) {
    const confirmed = await window.AppDialogs.confirm({
      title: 'Delete Cloud Project',
      message: `Delete ${quotedName(project)} from cloud? This cannot be undone.`,
      confirmText: 'Delete',
      cancelText: 'Cancel',
      danger: true,
    });
    if (!confirmed) return;
    const result = await deleteCloudProject(project);
    if (result.success) {
      await window.forgetProjectThumbnail(project.id);
      window.showCloudSuccess('Project deleted');
      showCloudProjectsModal();
    } else {
      window.showCloudError(`Failed to delete: ${result.error}`);
    }
  }

  async function confirmUnfollow(project) {
    const confirmed = await window.AppDialogs.confirm({
      title: 'Unfollow Project',
      message: `Remove ${quotedName(project)} from Followed Public?`,
      confirmText: 'Unfollow',
      cancelText: 'Cancel',
      danger: true,
    });
    if (!confirmed) return;
    const result = typeof window.unfollowPublicProject === 'function'
      ? await window.unfollowPublicProject(project.id)
      : { error: 'Unable to unfollow project' };
    if (result?.success) {
      await window.forgetProjectThumbnail(project.id);
      window.showCloudSuccess('Project unfollowed');
      renderProjects();
    } else {
      window.showCloudError(result?.error || 'Unable to unfollow project');
    }
  }

  function projectCard(project, kind) {
    const name = project.name || 'Untitled';
    const card = element('article', 'project-card');
    card.dataset.id = String(project.id);

    const cover = element('div', 'project-cover');
    cover.style.background = projectCoverGradient(project.id);
    cover.setAttribute('data-project-id', String(project.id));
    cover.setAttribute('data-cover-path', window.projectCoverPath(project));
    const overlay = element('div', 'project-cover-overlay');
    const play = button('', 'project-play-btn', () => openFromCard(project));
    play.title = 'Open Project';
    play.setAttribute('aria-label', 'Open Project');
    overlay.appendChild(play);
    cover.appendChild(overlay);

    const info = element('div', 'project-card-info');
    const title = element('div', 'project-card-name', name);
    title.title = name;
    const [statusText, statusClass] = STATUS[project.visibility] || PRIVATE_STATUS;
    const head = element('div', 'project-card-head');
    head.append(title, element('span', `project-status ${statusClass}`, statusText));
    const meta = element('div', 'project-card-meta');
    meta.append(element('span', 'project-card-size', projectSizeText(project.size_bytes)),
      element('span', 'project-card-dot', '\u2022'),
      element('span', 'project-card-time', projectAgeText(project.last_modified_at)));
    info.append(head, meta);

    const actions = element('div', 'project-card-actions');
    actions.appendChild(button('Open', 'btn btn-primary', () => openFromCard(project)));
    if (kind === 'owned') {
      actions.appendChild(button('Share', 'btn btn-secondary', () => window.openShareModal?.(project.id)));
      actions.appendChild(button('Delete', 'btn btn-danger', () => confirmDelete(project)));
    } else if (kind === 'followed') {
      actions.appendChild(button('Unfollow', 'btn btn-secondary', () => confirmUnfollow(project)));
    }
    card.append(cover, info, actions);
    return card;
  }

  function emptyState() {
    const box = element('div', 'cloud-projects-empty');
    const picture = element('img', 'cloud-projects-empty-picture');
    picture.src = '../assets/empty-state.svg';
    picture.alt = '';
    picture.draggable = false;
    box.append(picture, element('h3', 'cloud-projects-empty-title', 'Nothing to find yet'),
      element('p', 'cloud-projects-empty-text',
        'Save your first project to the cloud or open a shared workspace and it will show up here.'));
    return box;
  }

  function loadingState() {
    const box = element('div', 'cloud-projects-loading');
    box.append(element('div', 'cloud-loading-spinner'), element('span', '', 'Loading your projects...'));
    return box;
  }

  function sectionBlock({ key, title, empty }, projects) {
    const block = element('section', 'cloud-projects-section');
    block.dataset.section = key;
    const head = element('div', 'cloud-projects-section-head');
    head.append(element('h3', 'cloud-projects-section-title', title),
      element('span', 'cloud-projects-section-count', String(projects.length)));
    block.appendChild(head);
    if (projects.length === 0) {
      block.appendChild(element('div', 'cloud-projects-section-empty', empty));
      return block;
    }
    const grid = element('div', 'cloud-projects-grid');
    for (const project of projects) grid.appendChild(projectCard(project, key));
    block.appendChild(grid);
    return block;
  }

  async function renderProjects() {
    const list = byId(LIST_ID);
    if (!list) return;
    const listing = await listCloudProjectsDetailed();
    const all = SECTIONS.flatMap(({ key }) => listing[key]);
    if (all.length === 0) {
      list.replaceChildren(emptyState());
      return;
    }
    list.replaceChildren(...SECTIONS.map((each) => sectionBlock(each, listing[each.key])));
    window.hydrateProjectCoverThumbnails(all, list, projectCoverGradient);
  }

  // ---- the dialog ----

  function bindModal(modal) {
    if (modal.dataset.bound === '1') return;
    modal.dataset.bound = '1';
    modal.querySelector('.cloud-modal-close')?.addEventListener('click', () => window.closeCloudProjectsModal());
    const input = byId('cloud-project-invite-input');
    input?.addEventListener('input', () => window.clearInviteOpenError?.());
    input?.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') window.openProjectFromInviteInput?.();
    });
    byId('cloud-project-invite-open')?.addEventListener('click', () => window.openProjectFromInviteInput?.());
  }

  function resetInviteBox() {
    const box = document.querySelector(`#${MODAL_ID} .cloud-project-invite`);
    // The invite box works only with the page's invite-link reader.
    if (box) box.hidden = typeof window.openProjectFromInviteInput !== 'function';
    const input = byId('cloud-project-invite-input');
    if (input) input.value = '';
    const error = byId('cloud-project-invite-error');
    if (error) {
      error.textContent = '';
      error.hidden = true;
    }
  }

  function showCloudProjectsModal() {
    if (!window.isLoggedIn?.()) {
      window.showAuthModal('signin');
      return null;
    }
    const modal = byId(MODAL_ID);
    if (!modal) return null;
    bindModal(modal);
    window.showCloudModalById(MODAL_ID);
    resetInviteBox();
    byId(LIST_ID)?.replaceChildren(loadingState());
    return renderProjects();
  }

  function closeCloudProjectsModal() {
    window.closeCloudModalById(MODAL_ID);
  }

  Object.assign(window, {
    listCloudProjectsDetailed,
    deleteCloudProject,
    showCloudProjectsModal,
    closeCloudProjectsModal,
    projectCoverGradient,
    projectSizeText,
    projectAgeText,
  });
})();
