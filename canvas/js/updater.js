// Inside the desktop program only: once per run, asks the product web site for a newer release,
// has the host download its package into the application data folder (kept only when its SHA-256
// digest matches the manifest's), then offers it from a button in the top bar. In a plain browser
// this module does nothing.
(function () {
  'use strict';

  const HOST_USER_AGENT_TOKEN = 'QuorvaneHost';
  const bridge = typeof window.__HOST__ === 'object' && window.__HOST__ ? window.__HOST__ : null;
  if (!bridge && !navigator.userAgent.includes(HOST_USER_AGENT_TOKEN)) return;

  // The program's version, written into the page by the build.
  const APP_VERSION = document.querySelector('meta[name="quorvane-version"]')?.content || '0.0.0';
  const CHECK_DELAY_MS = 5000;
  const CLOSE_DELAY_MS = 500;
  const MANIFEST_PATH = '/update/latest.json';
  const DEFAULT_FILE_NAME = 'Quorvane-update.deb';
  // The package's own name is used only when it is a plain base name of the expected kind.
  const SAFE_FILE_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,99}\.deb$/;
  const SHA256_HEX = /^[0-9a-f]{64}$/i;
  const ICON_SRC = '../assets/updateready.svg';
  const SECTIONS = [['features', 'New Features'], ['improvements', 'Improvements'], ['bugfixes', 'Bug Fixes']];

  const byId = (id) => document.getElementById(id);
  let installerPath = null;
  let acceptedManifest = null;

  window.APP_VERSION = APP_VERSION;

  // The product web site's origin, a setting of the build written into the page.
  function productOrigin() {
    return document.querySelector('meta[name="quorvane-web-origin"]')?.content || '';
  }

  // First three dotted parts as numbers, a missing part being 0; a part that is no number
  // compares equal to anything.
  function compareVersions(a, b) {
    const left = String(a).split('.');
    const right = String(b).split('.');
    for (let i = 0; i < 3; i++) {
      const x = left[i] === undefined ? 0 : Number(left[i]);
      const y = right[i] === undefined ? 0 : Number(right[i]);
      if (Number.isNaN(x) || Number.isNaN(y) || x === y) continue;
      return x > y ? 1 : -1;
    }
    return 0;
  }

  function errorText(error) {
    return error?.message || String(error);
  }

  async function fetchManifest(address) {
    const fetchFn = typeof bridge?.http?.fetch === 'function' ? bridge.http.fetch : window.fetch.bind(window);
    const response = await fetchFn(address, { cache: 'no-store' });
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.json();
  }

  // The manifest names the package by address; only a file of the product's web origin is taken,
  // and it is saved under its last path segment only when that is a safe name.
  function packageFileName(address) {
    const origin = productOrigin();
    if (address.origin !== origin) throw new Error(`the package address ${address.href} is not on ${origin}`);
    const segment = address.pathname.slice(address.pathname.lastIndexOf('/') + 1);
    if (!segment) return DEFAULT_FILE_NAME;
    if (!SAFE_FILE_NAME.test(segment)) throw new Error(`the package file name ${segment} is refused`);
    return segment;
  }

  // The folder as the host names it, with the separator its own paths use.
  function joinPath(folder, name) {
    if (folder.endsWith('/') || folder.endsWith('\\')) return folder + name;
    const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
    return `${folder}${separator}${name}`;
  }

  async function downloadPackage(manifest, manifestAddress) {
    const address = new URL(manifest.url, manifestAddress);
    const fileName = packageFileName(address);
    const folder = await bridge.path.appDataDir();
    try {
      await bridge.fs.mkdir(folder, { recursive: true });
    } catch (error) { /* the folder may exist */ }
    const path = joinPath(String(folder), fileName);
    // The host keeps the file only when its digest is the manifest's, replacing an older one.
    await bridge.http.download(address.href, path, { sha256: manifest.sha256 });
    return path;
  }

  async function checkForUpdates() {
    console.log('[Updater] Checking for updates... current version:', APP_VERSION);
    const manifestAddress = `${productOrigin()}${MANIFEST_PATH}`;
    let manifest;
    try {
      manifest = await fetchManifest(manifestAddress);
    } catch (error) {
      console.log('[Updater] Failed to check for updates:', errorText(error));
      return;
    }
    if (!manifest || typeof manifest.version !== 'string' || typeof manifest.url !== 'string' || !manifest.version || !manifest.url) {
      console.log('[Updater] No update info available');
      return;
    }
    if (compareVersions(manifest.version, APP_VERSION) <= 0) {
      console.log('[Updater] Already up to date');
      return;
    }
    if (typeof manifest.sha256 !== 'string' || !SHA256_HEX.test(manifest.sha256)) {
      console.warn('[Updater] The update has no valid SHA-256 digest: not downloaded');
      return;
    }
    if (typeof bridge?.path?.appDataDir !== 'function' || typeof bridge?.fs?.mkdir !== 'function'
        || typeof bridge?.http?.download !== 'function') {
      console.warn('[Updater] No application data folder or file service: not downloaded');
      return;
    }
    try {
      installerPath = await downloadPackage(manifest, manifestAddress);
    } catch (error) {
      console.log('[Updater] Download failed:', errorText(error));
      return;
    }
    acceptedManifest = manifest;
    showReadyButton();
    console.log('[Updater] Update ready - icon shown');
  }

  // ---- Ready button ----

  function showReadyButton() {
    const group = document.querySelector('.header-right');
    if (!group || byId('update-ready-btn')) return;
    const button = document.createElement('button');
    button.type = 'button';
    button.id = 'update-ready-btn';
    button.className = 'cloud-account-btn update-ready-btn';
    button.title = `Update available - v${acceptedManifest.version}`;
    const icon = document.createElement('img');
    icon.src = ICON_SRC;
    icon.alt = '';
    icon.width = 18;
    icon.height = 18;
    icon.draggable = false;
    button.appendChild(icon);
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      openDialog();
    });
    group.appendChild(button);
  }

  // ---- Release notes dialog ----

  function element(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function button(id, className, text) {
    const el = element('button', className, text);
    el.type = 'button';
    el.id = id;
    return el;
  }

  function listOf(value) {
    return Array.isArray(value) ? value.filter((item) => item !== null && item !== undefined).map(String) : [];
  }

  function buildBody(manifest) {
    const body = element('div', 'update-dialog-body');
    if (typeof manifest.image === 'string' && manifest.image) {
      const banner = element('img', 'update-dialog-banner');
      banner.alt = '';
      banner.setAttribute('src', manifest.image);
      body.appendChild(banner);
    }
    body.appendChild(element('span', 'update-version-badge', `v${manifest.version}`));
    for (const [field, heading] of SECTIONS) {
      const items = listOf(manifest[field]);
      if (items.length === 0) continue;
      const section = element('section', 'update-dialog-section');
      section.appendChild(element('h3', null, heading));
      const list = element('ul');
      for (const item of items) {
        const row = element('li');
        row.append(element('span', 'update-item-marker', '-'), element('span', null, item));
        list.appendChild(row);
      }
      section.appendChild(list);
      body.appendChild(section);
    }
    if (typeof manifest.notes === 'string' && manifest.notes) body.appendChild(element('p', 'update-dialog-notes', manifest.notes));
    return body;
  }

  function closeDialog() {
    byId('update-dialog-overlay')?.remove();
  }

  function openDialog() {
    if (!acceptedManifest) return;
    const existing = byId('update-dialog-overlay');
    // The shared backdrop handler may have hidden it without removing it.
    if (existing && existing.style.display !== 'none') return;
    existing?.remove();

    const overlay = element('div', 'modal-overlay update-modal-overlay');
    overlay.id = 'update-dialog-overlay';
    overlay.style.display = 'flex';
    const card = element('div', 'modal update-dialog');
    card.setAttribute('role', 'dialog');
    card.setAttribute('aria-modal', 'true');

    const header = element('div', 'update-dialog-header');
    const title = element('h2', null, typeof acceptedManifest.title === 'string' && acceptedManifest.title
      ? acceptedManifest.title : 'Update Available');
    const close = button('update-dialog-close', 'update-dialog-close', '\u00d7');
    close.setAttribute('aria-label', 'Close');
    close.title = 'Close';
    header.append(title, close);

    const footer = element('div', 'update-dialog-footer');
    const later = button('update-dialog-later', 'btn btn-secondary', 'Later');
    const installButton = button('update-dialog-install', 'btn update-install-btn', 'Install Update');
    footer.append(later, installButton);

    card.append(header, buildBody(acceptedManifest), footer);
    overlay.appendChild(card);
    close.addEventListener('click', closeDialog);
    later.addEventListener('click', closeDialog);
    overlay.addEventListener('mousedown', (event) => {
      if (event.target === overlay) closeDialog();
    });
    installButton.addEventListener('click', () => {
      install(overlay, installButton).catch((error) => console.warn('[Updater] Install failed:', error));
    });
    document.body.appendChild(overlay);
  }

  // ---- Install ----

  async function openInstaller(path) {
    if (typeof bridge?.opener?.openPath === 'function') return bridge.opener.openPath(path);
    const invoke = bridge?.core?.invoke;
    if (typeof invoke !== 'function') throw new Error('no opener');
    return invoke('plugin:opener|open_path', { path });
  }

  async function install(overlay, installButton) {
    installButton.textContent = 'Installing...';
    installButton.disabled = true;
    const restore = () => {
      installButton.textContent = 'Install Update';
      installButton.disabled = false;
      overlay.style.display = 'flex';
    };
    if (!installerPath) {
      console.log('[Updater] No installer path available');
      return;
    }
    // The program closes once the package is open: unsaved work is asked about first (the
    // question shows under this dialog's layer, so the dialog steps aside meanwhile).
    overlay.style.display = 'none';
    if (!(await window.ensureCanDiscardChanges())) {
      restore();
      return;
    }
    try {
      await openInstaller(installerPath);
    } catch (error) {
      console.log('[Updater] Failed to launch installer:', errorText(error));
      restore();
      return;
    }
    // Closed as the title bar closes it: settings and unsaved work are stored first.
    setTimeout(() => {
      window.closeHostWindow().catch(() => window.close());
    }, CLOSE_DELAY_MS);
  }

  setTimeout(() => {
    checkForUpdates().catch((error) => console.log('[Updater] Failed to check for updates:', errorText(error)));
  }, CHECK_DELAY_MS);
})();
