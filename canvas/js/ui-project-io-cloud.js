// The cloud side of the Save and Open dialog: saving to the cloud (and turning the saved project
// live), and the browser of the user's cloud projects.
(function () {
  'use strict';

  const SECTIONS = [
    ['owned', 'Owned', 'No owned projects yet.'],
    ['shared', 'Shared With Me', 'No shared projects yet.'],
    ['followed', 'Followed Public', 'No followed public projects yet.'],
  ];

  let converting = false;

  const ui = () => window.ProjectIODialog;
  const byId = (id) => document.getElementById(id);
  const isSignedIn = () => typeof window.isLoggedIn === 'function' && Boolean(window.isLoggedIn());

  // The cards share the projects browser's gradient and age texts, without its "Yesterday".
  const coverGradient = (id) => window.projectCoverGradient(id);
  const relativeTime = (value) => window.projectAgeText(value, { calendar: false });

  function visibilityLabel(visibility) {
    if (visibility === 'public') return 'Public';
    if (visibility === 'team') return 'Invite only';
    return 'Private';
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  // ---- opening ----

  async function openProject(projectId) {
    const result = await window.openProjectLive(projectId, { cleanUrl: true });
    if (result?.success) ui().close({ success: true, projectId });
    else if (result?.cancelled) {
      ui().setStatus('Open cancelled.');
      ui().settle({ cancelled: true });
    } else {
      ui().fail(result?.error || 'Unable to open project.');
    }
  }

  async function openSelected() {
    const id = ui().state.selectedProjectId;
    if (!id) {
      ui().setStatus('Select a cloud project first.', true);
      return;
    }
    if (typeof window.openProjectLive !== 'function') {
      ui().fail('Unable to open project.');
      return;
    }
    await openProject(id);
  }

  // ---- the browser ----

  function emptyState(container, title, text) {
    const box = element('div', 'project-io-empty');
    box.append(element('div', 'project-io-empty-title', title), element('div', 'project-io-empty-text', text));
    container.replaceChildren(box);
  }

  function projectCard(project) {
    const selected = ui().state.selectedProjectId === project.id;
    const card = element('div', `project-io-card${selected ? ' selected' : ''}`);
    const cover = element('div', 'project-cover');
    cover.dataset.projectId = String(project.id ?? '');
    cover.style.background = coverGradient(project.id);
    const name = project.name || 'Untitled';
    const title = element('div', 'project-io-card-name', name);
    title.title = name;
    const meta = element('div', 'project-io-card-meta');
    meta.append(element('span', 'project-io-chip', visibilityLabel(project.visibility)),
      element('span', 'project-io-updated', `Updated ${relativeTime(project.last_modified_at || project.updated_at)}`));
    const actions = element('div', 'project-io-card-actions');
    const select = element('button', 'btn btn-secondary', selected ? 'Selected' : 'Select');
    select.type = 'button';
    select.addEventListener('click', () => {
      ui().state.selectedProjectId = project.id;
      ui().render();
      renderBrowser({ reuse: true });
    });
    const open = element('button', 'btn btn-primary', 'Open');
    open.type = 'button';
    open.addEventListener('click', async () => {
      ui().setStatus('Opening project...');
      try {
        await ui().whileWorking(() => openProject(project.id));
      } catch (error) {
        ui().fail(error?.message || 'Unable to open project.');
      }
    });
    actions.append(select, open);
    card.append(cover, title, meta, actions);
    return card;
  }

  function renderSections(container, listing) {
    const fragment = document.createDocumentFragment();
    for (const [key, heading, emptyText] of SECTIONS) {
      const section = element('section', 'project-io-section');
      section.appendChild(element('h5', 'project-io-section-title', heading));
      const projects = Array.isArray(listing[key]) ? listing[key] : [];
      if (projects.length === 0) section.appendChild(element('div', 'project-io-section-empty', emptyText));
      else {
        const grid = element('div', 'project-io-grid');
        for (const project of projects) grid.appendChild(projectCard(project));
        section.appendChild(grid);
      }
      fragment.appendChild(section);
    }
    container.replaceChildren(fragment);
    const projects = SECTIONS.flatMap(([key]) => (Array.isArray(listing[key]) ? listing[key] : []));
    window.hydrateProjectCoverThumbnails?.(projects, container, coverGradient);
  }

  async function renderBrowser(options = {}) {
    const container = byId('project-io-cloud-browser');
    if (!container) return;
    if (!isSignedIn()) {
      emptyState(container, 'Sign in to browse cloud projects', 'Nothing to find here until you sign in to your account.');
      return;
    }
    if (typeof window.listCloudProjectsDetailed !== 'function') {
      emptyState(container, 'Cloud browser unavailable', 'Nothing to find right now because the cloud browser could not be loaded.');
      return;
    }
    const state = ui().state;
    if (!options.reuse || !state.cloudProjects) {
      emptyState(container, 'Loading projects', 'Checking your cloud workspace now.');
      try {
        state.cloudProjects = (await window.listCloudProjectsDetailed()) || {};
      } catch (error) {
        state.cloudProjects = {};
      }
    }
    const listing = state.cloudProjects;
    const total = SECTIONS.reduce((sum, [key]) => sum + (Array.isArray(listing[key]) ? listing[key].length : 0), 0);
    if (total === 0) {
      emptyState(container, 'Nothing to find yet', 'Save your first project to the cloud or open a shared workspace and it will show up here.');
      return;
    }
    renderSections(container, listing);
  }

  // ---- saving ----

  // Live editing comes with the collaboration modules; without them a saved project stays a
  // saved project.
  const canGoLive = () => typeof window.ensureProjectCollaborative === 'function' && typeof window.openProjectLive === 'function';

  async function convertToLive(projectId) {
    if (!canGoLive()) return null;
    if (!projectId) return 'Project saved but project ID is missing for live conversion.';
    if (converting) return 'A live conversion is already in progress.';
    converting = true;
    window.showLoadingOverlay?.('Converting to live project...');
    try {
      const prepared = await window.ensureProjectCollaborative?.(projectId, { showOverlay: false });
      if (!prepared || prepared.error || prepared.success === false) return prepared?.error || 'Unable to prepare live collaboration.';
      const opened = await window.openProjectLive?.(projectId, { cleanUrl: true, skipDirtyCheck: true, showLoading: false });
      if (!opened?.success) return opened?.error || 'Unable to open live project.';
      return null;
    } catch (error) {
      return error?.message || 'Live conversion failed.';
    } finally {
      converting = false;
      window.hideLoadingOverlay?.();
    }
  }

  async function save(name) {
    if (!isSignedIn()) {
      window.showAuthModal?.();
      ui().fail('Please sign in to save to cloud.');
      return;
    }
    const owned = typeof window.listCloudProjects === 'function' ? await window.listCloudProjects() : [];
    const match = (owned || []).find((project) => String(project?.name ?? '').trim().toLowerCase() === name.toLowerCase());
    let overwriteConfirmed = false;
    if (match) {
      overwriteConfirmed = Boolean(await window.AppDialogs.confirm({
        title: 'Overwrite Existing Cloud Project?',
        message: `"${name}" already exists in your cloud projects. Overwrite it?`,
        confirmText: 'Overwrite',
        cancelText: 'Cancel',
        danger: true,
      }));
      if (!overwriteConfirmed) {
        ui().close({ cancelled: true });
        return;
      }
    }
    const wasLive = Boolean(window.isLiveProjectSession());
    ui().setStatus('Saving to cloud...');
    if (typeof window.saveProjectToCloud !== 'function') {
      ui().fail('Cloud save failed.');
      return;
    }
    const result = await window.saveProjectToCloud(name, { overwriteProjectId: match ? match.id : null, overwriteConfirmed });
    if (!result?.success) {
      ui().fail(result?.error || 'Cloud save failed.');
      return;
    }
    window.markProjectClean();
    const converts = !wasLive && (result.operation === 'create' || (result.operation === 'overwrite' && result.overwriteConfirmed));
    const problem = converts ? await convertToLive(result.projectId) : null;
    if (problem) {
      window.showCloudError?.(problem);
      ui().fail(problem);
      return;
    }
    ui().close({ success: true, projectId: result.projectId, operation: result.operation, overwriteConfirmed: result.overwriteConfirmed });
  }

  window.ProjectIOCloud = { renderBrowser, openSelected, save, coverGradient, relativeTime };
})();
