// The cloud's shell on the desktop layout: the account button and its menu, the sign-in dialog and
// the common opening and closing of every cloud dialog.
(function () {
  'use strict';

  const AUTH_MODAL_ID = 'cloud-auth-modal';
  const FALLBACK_NAME = 'User';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const MODES = {
    signin: { title: 'Sign In', submit: 'Sign In', prompt: "Don't have an account? ", link: 'Sign Up', other: 'signup' },
    signup: { title: 'Create Account', submit: 'Sign Up', prompt: 'Already have an account? ', link: 'Sign In', other: 'signin' },
  };

  const byId = (id) => document.getElementById(id);
  const modeOf = (mode) => (mode === 'signup' ? 'signup' : 'signin');

  // ---- who is shown ----

  function displayName(user, profile) {
    const email = typeof user?.email === 'string' ? user.email : '';
    return profile?.display_name || email.split('@')[0] || FALLBACK_NAME;
  }

  function pictureOf(user, profile) {
    return profile?.avatar_url || user?.user_metadata?.avatar_url || '';
  }

  function placeholder(name, className) {
    const letter = document.createElement('span');
    letter.className = className;
    letter.textContent = (String(name).trim().charAt(0) || 'U').toUpperCase();
    return letter;
  }

  // The picture, or the name's initial when there is none or it does not load.
  function avatar(name, picture, className, placeholderClass) {
    if (!picture) return placeholder(name, placeholderClass);
    const image = document.createElement('img');
    image.className = className;
    image.alt = name;
    image.draggable = false;
    image.referrerPolicy = 'no-referrer';
    image.addEventListener('error', () => image.replaceWith(placeholder(name, placeholderClass)), { once: true });
    image.src = picture;
    return image;
  }

  function personIcon() {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('class', 'cloud-person-icon');
    svg.setAttribute('width', '20');
    svg.setAttribute('height', '20');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    const head = document.createElementNS(SVG_NS, 'circle');
    head.setAttribute('cx', '12');
    head.setAttribute('cy', '8');
    head.setAttribute('r', '4');
    const body = document.createElementNS(SVG_NS, 'path');
    body.setAttribute('d', 'M4 20c0-4 3.6-6.5 8-6.5s8 2.5 8 6.5');
    for (const part of [head, body]) {
      part.setAttribute('fill', 'none');
      part.setAttribute('stroke', 'currentColor');
      part.setAttribute('stroke-width', '1.8');
      part.setAttribute('stroke-linecap', 'round');
      svg.appendChild(part);
    }
    return svg;
  }

  function textLine(className, text) {
    const line = document.createElement('div');
    line.className = className;
    line.textContent = text;
    return line;
  }

  function renderMenuHeader(user, profile) {
    const header = document.querySelector('#cloud-account-menu .cloud-user-info');
    if (!header) return;
    if (!user) {
      const picture = document.createElement('div');
      picture.className = 'cloud-user-avatar';
      picture.appendChild(personIcon());
      const texts = document.createElement('div');
      texts.className = 'cloud-user-text';
      texts.append(textLine('cloud-user-name', 'Guest'), textLine('cloud-user-email', 'Not signed in'));
      header.replaceChildren(picture, texts);
      return;
    }
    const name = displayName(user, profile);
    const picture = document.createElement('div');
    picture.className = 'cloud-user-avatar';
    picture.appendChild(avatar(name, pictureOf(user, profile), 'cloud-user-avatar-img', 'cloud-avatar-placeholder'));
    const texts = document.createElement('div');
    texts.className = 'cloud-user-text';
    texts.appendChild(textLine('cloud-user-name', name));
    if (profile?.username) texts.appendChild(textLine('cloud-user-handle', `@${profile.username}`));
    texts.appendChild(textLine('cloud-user-email', user.email || ''));
    header.replaceChildren(picture, texts);
  }

  function updateCloudUI() {
    const button = byId('cloud-account-btn');
    if (!button) {
      console.error('[Cloud UI] The account button is missing');
      return;
    }
    const user = window.getUser();
    const profile = window.getProfileData();
    if (user) {
      const name = displayName(user, profile);
      button.replaceChildren(avatar(name, pictureOf(user, profile), 'cloud-avatar', 'cloud-avatar-placeholder'));
      button.title = name;
      button.classList.add('is-signed-in');
    } else {
      button.replaceChildren(personIcon());
      button.title = 'Sign In';
      button.classList.remove('is-signed-in');
    }
    renderMenuHeader(user, profile);
    updateAccountMenuItems();
    window.updateProjectTitleChip?.();
    window.syncProjectChatButtonVisibility?.();
  }

  // ---- the account menu ----

  function updateAccountMenuItems() {
    const menu = byId('cloud-account-menu');
    if (!menu) return;
    const signedIn = window.isLoggedIn();
    for (const item of menu.querySelectorAll('[data-guest-only]')) item.style.display = signedIn ? 'none' : 'flex';
    for (const item of menu.querySelectorAll('[data-logged-in-only]')) item.style.display = signedIn ? 'flex' : 'none';
    if (!signedIn) renderMenuHeader(null, null);
  }

  function isMenuOpen(menu) {
    return menu.classList.contains('is-open') || getComputedStyle(menu).display !== 'none';
  }

  function closeAccountMenu() {
    const menu = byId('cloud-account-menu');
    if (!menu) return;
    window.hideTransientSurface(menu, { display: 'none', openClass: 'is-open' });
    byId('cloud-account-btn')?.setAttribute('aria-expanded', 'false');
  }

  async function refreshSignedInAccount() {
    const user = window.getUser();
    try {
      await window.getSupabase()?.rpc('calculate_user_storage', { target_user_id: user.id });
      await window.loadSignedInProfile();
      window.updateCloudUI();
    } catch (error) {
      console.warn('[Cloud UI] The account could not be refreshed:', error?.message || error);
    }
  }

  function toggleAccountMenu() {
    const menu = byId('cloud-account-menu');
    if (!menu) return;
    if (isMenuOpen(menu)) {
      closeAccountMenu();
      return;
    }
    window.closeAllWindows();
    window.showContextMenuSurface(menu);
    byId('cloud-account-btn')?.setAttribute('aria-expanded', 'true');
    updateAccountMenuItems();
    if (window.isLoggedIn()) refreshSignedInAccount();
  }

  const MENU_ACTIONS = {
    settings: () => window.openSettings(),
    signin: () => window.showAuthModal('signin'),
    signup: () => window.showAuthModal('signup'),
    'cloud-projects': () => (typeof window.showCloudProjectsModal === 'function'
      ? window.showCloudProjectsModal()
      : window.openProjectIOModal('open', { preferredSource: 'cloud' })),
    support: () => window.openSupportHub(),
    'legal-agreements': () => window.openLegalPage('agreements'),
    'legal-privacy': () => window.openLegalPage('privacy'),
    'legal-terms': () => window.openLegalPage('terms'),
    'legal-cookies': () => window.openLegalPage('cookies'),
    signout: () => window.signOut(),
  };

  function bindAccountMenu() {
    const button = byId('cloud-account-btn');
    const menu = byId('cloud-account-menu');
    if (!button || !menu || button.dataset.bound === '1' || menu.dataset.bound === '1') return;
    button.dataset.bound = '1';
    menu.dataset.bound = '1';
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      window.toggleAccountMenu();
    });
    menu.addEventListener('click', (event) => {
      const item = event.target.closest('.cloud-menu-item[data-account-action]');
      if (!item || !menu.contains(item)) return;
      closeAccountMenu();
      MENU_ACTIONS[item.dataset.accountAction]?.();
    });
    document.addEventListener('click', (event) => {
      if (menu.contains(event.target) || button.contains(event.target)) return;
      if (isMenuOpen(menu) && menu.classList.contains('is-open')) closeAccountMenu();
    });
  }

  // ---- cloud dialogs ----

  function showCloudModalById(id) {
    const modal = byId(id);
    if (!modal) return null;
    window.showTransientSurface(modal, { display: 'flex' });
    window.applyModalAutoScale(modal);
    return modal;
  }

  function closeCloudModalById(id, onHidden) {
    const modal = byId(id);
    if (modal) window.hideTransientSurface(modal, { display: 'none', onHidden });
    return modal;
  }

  // ---- the sign-in dialog ----

  function setAuthMessage(text, kind) {
    const line = document.querySelector(`#${AUTH_MODAL_ID} .cloud-auth-error`);
    if (!line) return;
    line.textContent = text || '';
    line.classList.toggle('is-error', kind === 'error');
    line.classList.toggle('is-info', kind === 'info');
  }

  function applyMode(modal, mode) {
    const texts = MODES[mode];
    modal.dataset.mode = mode;
    modal.querySelector('.cloud-modal-title').textContent = texts.title;
    const submit = modal.querySelector('.cloud-auth-submit');
    submit.textContent = texts.submit;
    const toggle = modal.querySelector('.cloud-auth-toggle');
    const link = document.createElement('button');
    link.type = 'button';
    link.className = 'cloud-auth-link';
    link.textContent = texts.link;
    link.addEventListener('click', () => window.showAuthModal(texts.other));
    toggle.replaceChildren(document.createTextNode(texts.prompt), link);
    modal.querySelector('#cloud-auth-password')?.setAttribute('autocomplete', mode === 'signup' ? 'new-password' : 'current-password');
  }

  function showAuthModal(mode = 'signin') {
    const modal = byId(AUTH_MODAL_ID);
    if (!modal) return null;
    bindAuthModal(modal);
    showCloudModalById(AUTH_MODAL_ID);
    applyMode(modal, modeOf(mode));
    setAuthMessage('', null);
    return modal;
  }

  function closeAuthModal() {
    return closeCloudModalById(AUTH_MODAL_ID);
  }

  async function handleAuthSubmit(event) {
    event?.preventDefault?.();
    const modal = byId(AUTH_MODAL_ID);
    if (!modal) return;
    const email = byId('cloud-auth-email').value.trim();
    const password = byId('cloud-auth-password').value;
    if (!email || !password) {
      setAuthMessage('Please enter email and password', 'error');
      return;
    }
    const mode = modeOf(modal.dataset.mode);
    const submit = modal.querySelector('.cloud-auth-submit');
    submit.disabled = true;
    submit.textContent = 'Please wait...';
    let result;
    try {
      result = mode === 'signup' ? await window.signUpWithEmail(email, password) : await window.signInWithEmail(email, password);
    } finally {
      submit.disabled = false;
      submit.textContent = MODES[modeOf(modal.dataset.mode)].submit;
    }
    if (result?.error) setAuthMessage(result.error, 'error');
    else if (result?.message) setAuthMessage(result.message, 'info');
  }

  function bindAuthModal(modal) {
    if (modal.dataset.bound === '1') return;
    modal.dataset.bound = '1';
    modal.querySelector('.cloud-auth-form')?.addEventListener('submit', (event) => window.handleAuthSubmit(event));
    modal.querySelector('.cloud-modal-close')?.addEventListener('click', () => window.closeAuthModal());
    modal.querySelector('.cloud-auth-google')?.addEventListener('click', () => window.signInWithGoogle());
    for (const link of modal.querySelectorAll('[data-legal-page]')) {
      link.addEventListener('click', () => window.openLegalPage(link.dataset.legalPage));
    }
  }

  function bindOnLoad() {
    bindAccountMenu();
    const modal = byId(AUTH_MODAL_ID);
    if (modal) bindAuthModal(modal);
    window.updateCloudUI();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', bindOnLoad, { once: true });
  else bindOnLoad();

  Object.assign(window, {
    updateCloudUI,
    toggleAccountMenu,
    closeAccountMenu,
    updateAccountMenuItems,
    showAuthModal,
    closeAuthModal,
    handleAuthSubmit,
    showCloudModalById,
    closeCloudModalById,
  });
})();
