// The share dialog of an owned cloud project: its members and their roles, invitations, who may
// open it (private, team, public), public editing, and the share link.
(function () {
  'use strict';

  const MODAL_ID = 'share-project-modal';
  const RELOAD_AFTER_INVITE_MS = 300;
  const COPIED_MS = 2000;
  const HINTS = {
    private: 'Only you can access this project.',
    team: 'Invited team members can access this project.',
    public: 'Any signed-in user with the link can view this project.',
  };
  const NO_LINK_PLACEHOLDER = 'Link will appear when visibility is Team or Public';

  const byId = (id) => document.getElementById(id);
  const client = () => window.getSupabase();
  const shareState = () => window.CloudState;
  const visibilityOf = (value) => (value === 'team' || value === 'public' ? value : 'private');
  const roleOf = (value) => (value === 'owner' || value === 'editor' ? value : 'viewer');
  const text = (value) => (typeof value === 'string' ? value.trim() : '');
  const messageOf = (error) => error?.message || String(error || 'Unknown error');

  function element(tag, className, content) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (content !== undefined) node.textContent = content;
    return node;
  }

  // A select shown as the themed dropdown follows its value only when told.
  function setSelectValue(select, value) {
    select.value = value;
    select.closest('.cd-wrapper')?._cdSync?.();
  }

  // ---- the dialog ----

  function openShareModal(projectId) {
    const cloud = shareState();
    cloud.shareProjectId = projectId || null;
    cloud.shareProjectOwnerId = null;
    window.showCloudModalById(MODAL_ID);
    loadProjectMembers(projectId);
    loadProjectVisibility(projectId);
    updateShareLink(projectId);
  }

  function closeShareModal() {
    const modal = byId(MODAL_ID);
    if (!modal || getComputedStyle(modal).display === 'none') return;
    window.closeCloudModalById(MODAL_ID, () => {
      shareState().shareProjectId = null;
      shareState().shareProjectOwnerId = null;
    });
  }

  // ---- members ----

  function memberRecord(row) {
    return {
      user_id: row.user_id,
      role: roleOf(row.role),
      username: text(row.username),
      display_name: text(row.display_name),
      avatar_url: text(row.avatar_url),
    };
  }

  function shortId(id) {
    const value = String(id ?? '');
    if (!value) return 'User';
    return value.length > 10 ? `${value.slice(0, 8)}...` : value;
  }

  function memberNames(member) {
    if (member.display_name) return { primary: member.display_name, secondary: member.username ? `@${member.username}` : '' };
    if (member.username) return { primary: `@${member.username}`, secondary: '' };
    return { primary: shortId(member.user_id), secondary: '' };
  }

  // The members from the table rows, when the listing procedure is not there.
  async function assembleMembers(projectId) {
    const [project, members] = await Promise.all([
      client().from('projects').select('user_id').eq('id', projectId).single(),
      client().from('project_members').select('user_id, role').eq('project_id', projectId),
    ]);
    if (project.error) throw project.error;
    if (members.error) throw members.error;
    const ownerId = project.data.user_id;
    const people = [{ user_id: ownerId, role: 'owner' }];
    for (const row of members.data || []) if (row.user_id !== ownerId) people.push({ user_id: row.user_id, role: row.role });
    const profiles = new Map();
    try {
      const { data, error } = await client().from('profiles').select('id, display_name, username, avatar_url')
        .in('id', people.map((person) => person.user_id));
      if (error) throw error;
      for (const profile of data || []) profiles.set(profile.id, profile);
    } catch (error) {
      console.warn('[Cloud] Member profiles could not be read:', messageOf(error));
    }
    return people.map((person) => ({ ...profiles.get(person.user_id), ...person }));
  }

  async function fetchMembers(projectId) {
    try {
      const { data, error } = await client().rpc('list_project_members_with_profiles', { p_project_id: projectId });
      if (!error && Array.isArray(data) && data.length) return data;
    } catch (error) {
      console.warn('[Cloud] Member list procedure failed:', messageOf(error));
    }
    return assembleMembers(projectId);
  }

  function ordered(members, selfId) {
    const rank = (member) => (member.role === 'owner' ? 0 : member.user_id === selfId ? 1 : 2);
    return [...members].sort((a, b) => rank(a) - rank(b) || String(a.user_id).localeCompare(String(b.user_id)));
  }

  function roleSelect(member) {
    const select = element('select', 'form-control member-role-select');
    for (const [value, label] of [['viewer', 'Viewer'], ['editor', 'Editor']]) {
      const option = element('option', '', label);
      option.value = value;
      select.appendChild(option);
    }
    select.value = member.role;
    select.dataset.previousRole = member.role;
    select.addEventListener('change', () => updateMemberRole(member.user_id, select.value, select));
    return select;
  }

  function memberRow(member, selfId) {
    const row = element('div', 'share-member');
    row.dataset.userId = member.user_id;
    const avatar = element('img', 'share-member-avatar');
    avatar.alt = '';
    avatar.addEventListener('error', () => { avatar.hidden = true; }, { once: true });
    avatar.src = member.avatar_url ? window.trustedAvatarUrl(member.avatar_url) : window.DEFAULT_AVATAR_URL;
    const names = memberNames(member);
    const info = element('div', 'share-member-info');
    info.appendChild(element('div', 'share-member-name', names.primary));
    if (names.secondary) info.appendChild(element('div', 'share-member-username', names.secondary));
    row.append(avatar, info);
    const isSelf = member.user_id === selfId;
    if (member.role !== 'owner' && !isSelf) {
      const select = roleSelect(member);
      const remove = element('button', 'share-member-remove', '×');
      remove.type = 'button';
      remove.title = 'Remove member';
      remove.setAttribute('aria-label', 'Remove member');
      remove.addEventListener('click', () => removeMember(member.user_id));
      row.append(select, remove);
      window.createCustomDropdown?.(select);
    } else {
      row.appendChild(element('span', `member-role member-role-${member.role}`, member.role));
      if (isSelf && member.role !== 'owner') row.appendChild(element('span', 'share-member-you', 'You'));
    }
    return row;
  }

  function showListMessage(list, title, detail) {
    const box = element('div', 'share-members-message', title);
    if (detail) box.appendChild(element('small', '', detail));
    list.replaceChildren(box);
  }

  async function loadProjectMembers(projectId) {
    const list = byId('share-members-list');
    if (!list) return;
    showListMessage(list, 'Loading...');
    try {
      const members = (await fetchMembers(projectId)).map(memberRecord);
      if (shareState().shareProjectId !== projectId) return;
      shareState().shareProjectOwnerId = members.find((member) => member.role === 'owner')?.user_id || null;
      if (!members.length) {
        showListMessage(list, 'No members yet. Invite collaborators by email!');
        return;
      }
      const selfId = window.getUser?.()?.id;
      list.replaceChildren(...ordered(members, selfId).map((member) => memberRow(member, selfId)));
    } catch (error) {
      const message = messageOf(error);
      if (error?.code === '42P01' || /does not exist|relation/.test(message)) {
        showListMessage(list, 'Sharing requires database setup.', 'Run the SQL in PASTE_THIS_SQL.txt');
      } else {
        showListMessage(list, 'Failed to load members', error?.message || 'Unknown error');
      }
    }
  }

  async function inviteProjectMember() {
    const input = byId('share-email-input');
    const identifier = text(input?.value);
    const chosen = byId('share-role-select')?.value;
    const role = chosen === 'editor' ? 'editor' : 'viewer';
    const projectId = shareState().shareProjectId;
    if (!identifier || !projectId) {
      window.showCloudError('Please enter an email or @username');
      return;
    }
    try {
      await window.invokeSecureFunction('invite-member', { body: { projectId, identifier, role } });
      input.value = '';
      window.showCloudSuccess('Invite request received');
      setTimeout(() => loadProjectMembers(projectId), RELOAD_AFTER_INVITE_MS);
    } catch (error) {
      const unauthorized = error?.status === 401 || /unauthorized/i.test(messageOf(error));
      window.showCloudError(unauthorized ? 'Please sign in to invite members' : 'Unable to submit invite request right now');
    }
  }

  async function updateMemberRole(userId, role, selectEl) {
    const restore = () => {
      if (selectEl) setSelectValue(selectEl, selectEl.dataset.previousRole || 'viewer');
    };
    if (userId === shareState().shareProjectOwnerId) {
      restore();
      window.showCloudError('Owner role cannot be changed');
      return;
    }
    if (userId === window.getUser?.()?.id) {
      restore();
      window.showCloudError('You cannot change your own role here');
      return;
    }
    const newRole = role === 'editor' ? 'editor' : 'viewer';
    const { data, error } = await client().from('project_members').update({ role: newRole })
      .eq('project_id', shareState().shareProjectId).eq('user_id', userId).select('user_id');
    // The row rules refuse silently: a change that reached no row did not happen.
    const failure = error ? messageOf(error) : !data?.length ? 'Member not found' : null;
    if (failure) {
      restore();
      window.showCloudError(`Failed to update role: ${failure}`);
      return;
    }
    if (selectEl) selectEl.dataset.previousRole = newRole;
    window.showCloudSuccess(`Role updated to ${newRole}`);
  }

  async function removeMember(userId) {
    const projectId = shareState().shareProjectId;
    if (userId === shareState().shareProjectOwnerId) {
      window.showCloudError('Project owner cannot be removed');
      return;
    }
    const { data, error } = await client().from('project_members').delete()
      .eq('project_id', projectId).eq('user_id', userId).select('user_id');
    const failure = error ? messageOf(error) : !data?.length ? 'Member not found' : null;
    if (failure) {
      window.showCloudError(`Failed to remove member: ${failure}`);
      return;
    }
    window.showCloudSuccess('Member removed');
    loadProjectMembers(projectId);
  }

  // ---- visibility ----

  function updateVisibilityHint(visibility) {
    const value = visibilityOf(visibility);
    const hint = byId('visibility-hint');
    if (hint) hint.textContent = HINTS[value];
    const controls = byId('public-edit-controls');
    if (controls) controls.hidden = value !== 'public';
  }

  async function storedProject(projectId, columns) {
    const { data, error } = await client().from('projects').select(columns).eq('id', projectId).single();
    if (error) throw error;
    return data;
  }

  async function loadProjectVisibility(projectId) {
    try {
      const row = await storedProject(projectId, 'visibility, allow_public_edits');
      const visibility = visibilityOf(row?.visibility);
      const select = byId('project-visibility-select');
      if (select) setSelectValue(select, visibility);
      updateVisibilityHint(visibility);
      const box = byId('allow-public-edits-checkbox');
      if (box) box.checked = Boolean(row?.allow_public_edits);
    } catch (error) {
      console.warn('[Cloud] Visibility could not be read:', messageOf(error));
    }
  }

  // Undoes a storage move after a failed visibility change; answers whether that itself failed.
  async function undoMove(projectId, movedTo) {
    try {
      if (movedTo === 'collaborative') {
        const back = await window.migrateProjectToSimple(projectId);
        return !back?.success;
      }
      if (movedTo === 'simple' && window.getCloudProject?.()?.id === projectId) {
        const back = await window.migrateProjectToCollaborative(projectId, { showOverlay: false });
        return !back?.success;
      }
      return false;
    } catch {
      return true;
    }
  }

  async function updateProjectVisibility(visibility) {
    const projectId = shareState().shareProjectId;
    const select = byId('project-visibility-select');
    const wanted = visibilityOf(visibility);
    let stored = null;
    let movedTo = null;
    try {
      stored = await storedProject(projectId, 'visibility, sync_mode');
      const from = visibilityOf(stored.visibility);
      if (from === 'private' && wanted !== 'private') {
        if (window.getCloudProject?.()?.id !== projectId) {
          if (select) setSelectValue(select, from);
          window.showCloudError('Open this project first to share it: its current board becomes the shared one.');
          return { success: false, error: 'Project is not open' };
        }
        const moved = await window.migrateProjectToCollaborative(projectId);
        if (!moved?.success) throw new Error(moved?.error || 'Collaborative migration failed');
        movedTo = 'collaborative';
      } else if (from !== 'private' && wanted === 'private') {
        const moved = await window.migrateProjectToSimple(projectId);
        if (!moved?.success) throw new Error(moved?.error || 'Private migration failed');
        movedTo = 'simple';
      }
      const fields = wanted === 'private' ? { visibility: wanted, allow_public_edits: false } : { visibility: wanted };
      const { data, error } = await client().from('projects').update(fields).eq('id', projectId).select('id');
      if (error) throw error;
      if (!data?.length) throw new Error('Project not found or access denied');
      const open = window.getCloudProject?.();
      if (open?.id === projectId) window.setCloudProject({ ...open, ...fields });
      updateVisibilityHint(wanted);
      if (wanted === 'private') {
        const box = byId('allow-public-edits-checkbox');
        if (box) box.checked = false;
      }
      await updateShareLink(projectId);
      window.showCloudSuccess('Visibility updated');
      return { success: true };
    } catch (error) {
      const undoFailed = movedTo ? await undoMove(projectId, movedTo) : false;
      if (select && stored) setSelectValue(select, visibilityOf(stored.visibility));
      const note = undoFailed ? ' (automatic rollback failed; manual check recommended)' : '';
      window.showCloudError(`Failed to update visibility: ${messageOf(error)}${note}`);
      return { success: false, error: messageOf(error) };
    }
  }

  async function revokeShareLink() {
    const select = byId('project-visibility-select');
    if (visibilityOf(select?.value) === 'private') {
      window.showCloudError('Share link is already disabled');
      return;
    }
    const result = await updateProjectVisibility('private');
    if (result?.success && select) setSelectValue(select, 'private');
  }

  async function updatePublicEditPermission(allowed) {
    const box = byId('allow-public-edits-checkbox');
    const { data, error } = await client().from('projects').update({ allow_public_edits: Boolean(allowed) })
      .eq('id', shareState().shareProjectId).select('id');
    const failure = error ? messageOf(error) : !data?.length ? 'Project not found or access denied' : null;
    if (failure) {
      if (box) box.checked = !allowed;
      window.showCloudError(`Failed to update permission: ${failure}`);
      return;
    }
    window.showCloudSuccess(allowed ? 'Public editing enabled' : 'Public editing disabled');
  }

  // ---- the link ----

  async function updateShareLink(projectId) {
    let visibility = 'private';
    try {
      visibility = visibilityOf((await storedProject(projectId, 'visibility'))?.visibility);
    } catch (error) {
      console.warn('[Cloud] Visibility could not be read:', messageOf(error));
    }
    const field = byId('share-project-link');
    const shared = visibility !== 'private';
    if (field) {
      field.value = shared ? window.buildCanonicalProjectShareUrl(projectId) : '';
      field.placeholder = shared ? '' : NO_LINK_PLACEHOLDER;
    }
    for (const id of ['copy-project-link-btn', 'revoke-share-link-btn']) {
      const button = byId(id);
      if (button) button.disabled = !shared;
    }
    const card = byId('share-link-card');
    if (card) card.style.opacity = shared ? '1' : '0.75';
  }

  async function copyProjectLink() {
    const field = byId('share-project-link');
    const link = field?.value || '';
    if (!link) {
      window.showCloudError('No link to copy. Set visibility to Team or Public.');
      return;
    }
    try {
      await navigator.clipboard.writeText(link);
    } catch {
      field.focus();
      field.select();
      window.showCloudError('Press Ctrl+C to copy');
      return;
    }
    const button = byId('copy-project-link-btn');
    if (button) {
      const label = button.textContent;
      button.classList.add('copied');
      button.textContent = '✓ Copied!';
      setTimeout(() => {
        button.classList.remove('copied');
        button.textContent = label;
      }, COPIED_MS);
    }
    window.showCloudSuccess('Link copied to clipboard!');
  }

  // ---- wiring ----

  function wire() {
    const modal = byId(MODAL_ID);
    if (!modal) return;
    modal.querySelector('.cloud-modal-close')?.addEventListener('click', closeShareModal);
    modal.addEventListener('click', (event) => {
      if (event.target === modal) closeShareModal();
    });
    byId('share-invite-btn')?.addEventListener('click', inviteProjectMember);
    byId('share-email-input')?.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') inviteProjectMember();
    });
    byId('project-visibility-select')?.addEventListener('change', (event) => updateProjectVisibility(event.target.value));
    byId('allow-public-edits-checkbox')?.addEventListener('change', (event) => updatePublicEditPermission(event.target.checked));
    byId('copy-project-link-btn')?.addEventListener('click', copyProjectLink);
    byId('revoke-share-link-btn')?.addEventListener('click', revokeShareLink);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire, { once: true });
  else wire();

  Object.assign(window, {
    openShareModal,
    closeShareModal,
    loadProjectMembers,
    inviteProjectMember,
    updateMemberRole,
    removeMember,
    loadProjectVisibility,
    updateVisibilityHint,
    updateProjectVisibility,
    revokeShareLink,
    updatePublicEditPermission,
    updateShareLink,
    copyProjectLink,
  });
})();
