// The touch settings sheet: one tab per settings page, each control reading the page's current
// value and writing it back through the desktop's own operation, so both layouts always agree.
(function () {
  'use strict';

  const SHEET_ID = 'm-mobile-settings';
  const DEFAULT_TAB = 'general';
  const TABS = [
    { id: 'general', label: 'General', icon: 'settings' },
    { id: 'account', label: 'Account', icon: 'user' },
    { id: 'privacy', label: 'Privacy', icon: 'shield' },
    { id: 'hotkeys', label: 'Hotkeys', icon: 'keyboard' },
    { id: 'sound', label: 'Sound', icon: 'volume' },
    { id: 'layout', label: 'Layout', icon: 'layers' },
    { id: 'integrations', label: 'Integrations', icon: 'plug' },
  ];
  const THEMES = [
    ['light', 'Light'], ['dark', 'Dark'], ['midnight', 'Midnight Blue'], ['amoled', 'AMOLED (Pure Black)'],
    ['high-contrast', 'High Contrast'], ['sepia', 'Sepia'], ['neon', 'Neon (Cyberpunk)'], ['blush', 'Blush'],
    ['mint', 'Mint'],
  ];
  const FONTS = [
    ['Merriweather', "'Merriweather', 'Inter', -apple-system, sans-serif"],
    ['Inter', "'Inter', -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif"],
    ['Poppins', "'Poppins', 'Inter', -apple-system, sans-serif"],
    ['Nunito Sans', "'Nunito Sans', 'Inter', -apple-system, sans-serif"],
    ['Comic Sans', "'Comic Sans MS', 'Comic Sans', cursive"],
  ];
  const FONT_KEY = 'quorvane.appFont';
  const FEATURES = [
    { feature: 'layer-panel', label: 'Layers panel', switchId: 'toggle-layer-panel' },
    { feature: 'zoom-controls', label: 'Zoom controls', switchId: 'toggle-zoom-controls' },
    { feature: 'undo-redo', label: 'Undo/redo controls', switchId: 'toggle-undo-redo' },
  ];
  const HISTORY_RANGE = { min: 10, max: 500, step: 10, fallback: 50 };
  const VOLUME_RANGE = { min: 0, max: 100, step: 1, fallback: 70 };
  const HOTKEY_PREFIX = /^(tool|action|modifier)-/;
  const REBOUND_EVENT = 'quorvane-hotkey-rebound';
  const REBIND_WAIT_MS = 5000;
  const DEFAULT_AVATAR = '../assets/person.svg';

  let chosenTab = DEFAULT_TAB;
  let panel = null;
  let pendingRebind = null;

  const byId = (id) => document.getElementById(id);
  const clamp = (value, min, max) => Math.min(max, Math.max(min, value));

  const callDesktop = (name, ...args) => window.MobileDom.runOperation(name, ...args);

  const element = (tag, className, text) => window.MobileDom.element(tag, className, text);

  function icon(key, size) {
    const icons = window.MobileIcons;
    if (typeof icons?.element !== 'function') return null;
    return icons.element(key, { size });
  }

  // ---- controls ----

  function card(title, description) {
    const box = element('div', 'm-settings-card');
    box.append(element('div', 'm-settings-card-title', title));
    if (description) box.append(element('div', 'm-settings-card-desc', description));
    return box;
  }

  function row(labelText, control) {
    const line = element('div', 'm-settings-row');
    const label = element('label', 'm-settings-row-label', labelText);
    line.append(label);
    if (control) line.append(control);
    return line;
  }

  function select(choices, value, onChange) {
    const box = element('select', 'm-settings-select');
    for (const [choiceValue, label] of choices) {
      const option = element('option', '', label);
      option.value = choiceValue;
      box.append(option);
    }
    // A value that is no choice leaves nothing selected rather than showing the wrong one.
    box.value = value;
    box.addEventListener('change', () => onChange(box.value));
    return box;
  }

  function toggle(checked, onChange) {
    const holder = element('label', 'm-settings-toggle');
    const box = element('input');
    box.type = 'checkbox';
    box.checked = checked;
    box.addEventListener('change', () => onChange(box.checked));
    holder.append(box, element('span', 'm-settings-toggle-slider'));
    return holder;
  }

  function fillPercent(value, { min, max }) {
    return Math.round(((clamp(value, min, max) - min) / (max - min)) * 100);
  }

  // A range with a number beside it; both report through onValue, the number only when it is one.
  function sliderGroup(range, value, onValue) {
    const group = element('div', 'm-settings-slider-group');
    const slider = element('input', 'm-settings-slider');
    const number = element('input', 'm-settings-num');
    for (const input of [slider, number]) {
      input.type = input === slider ? 'range' : 'number';
      input.min = String(range.min);
      input.max = String(range.max);
      input.step = String(range.step);
      input.value = String(value);
    }
    const showFill = (current) => slider.style.setProperty('--value', String(fillPercent(current, range)));
    showFill(value);
    slider.addEventListener('input', () => {
      const current = Number(slider.value);
      number.value = String(current);
      showFill(current);
      onValue(current);
    });
    number.addEventListener('change', () => {
      const typed = Number(number.value);
      if (number.value.trim() === '' || !Number.isFinite(typed)) return;
      const current = clamp(typed, range.min, range.max);
      number.value = String(current);
      slider.value = String(current);
      showFill(current);
      onValue(current);
    });
    group.append(slider, number);
    return group;
  }

  function button(label, variant, onTap, { block = false } = {}) {
    const el = element('button', `m-btn m-btn-${variant}${block ? ' m-btn-block' : ''}`, label);
    el.type = 'button';
    el.addEventListener('click', onTap);
    return el;
  }

  function linkRow(label, onTap) {
    const el = element('button', 'm-settings-link-row');
    el.type = 'button';
    el.append(element('span', 'm-settings-link-label', label));
    const chevron = icon('chevronRight', 18);
    if (chevron) el.append(chevron);
    el.addEventListener('click', onTap);
    return el;
  }

  // ---- General ----

  function currentTheme() {
    const candidates = THEMES.map(([value]) => value).filter((value) => value !== 'light');
    const carriers = [document.documentElement, document.body];
    for (const carrier of carriers) {
      const found = candidates.find((value) => carrier.classList.contains(`${value}-mode`));
      if (found) return found;
    }
    return 'light';
  }

  function storedFont() {
    try {
      return localStorage.getItem(FONT_KEY) || FONTS[0][1];
    } catch {
      return FONTS[0][1];
    }
  }

  function buildGeneral(body) {
    const theme = card('Theme', 'Choose the color scheme used across the app.');
    theme.append(select(THEMES, currentTheme(), (value) => {
      callDesktop('applyTheme', value);
      callDesktop('saveLocalState');
    }));
    const font = card('App Font', 'Applied across all UI elements.');
    font.append(select(FONTS.map(([label, stack]) => [stack, label]), storedFont(),
      (stack) => callDesktop('setAppFont', stack)));
    const glass = card('Glassmorphism', 'Blur effects on dialogs, topbar, and dock.');
    glass.append(row('Enable blur effects', toggle(!document.body.classList.contains('no-glassmorphism'),
      (on) => callDesktop('toggleGlassmorphism', on))));
    const motion = card('Animations', 'Motion and transitions across the app.');
    motion.append(row('Enable animations', toggle(!document.body.classList.contains('animations-disabled'), (on) => {
      callDesktop('applyAnimationPreference', on);
      callDesktop('saveLocalState');
    })));
    const history = card('History', 'Maximum number of undo steps to retain.');
    const depth = Number(window.HistoryManager?.maxSize);
    history.append(sliderGroup(HISTORY_RANGE, Number.isFinite(depth) ? depth : HISTORY_RANGE.fallback,
      (value) => callDesktop('historySetMaxSize', value)));
    body.append(theme, font, glass, motion, history);
  }

  // ---- Account ----

  function closeThen(action) {
    return () => {
      action();
      close();
    };
  }

  function avatarAddress(user, profile) {
    const address = profile?.avatar_url || user?.user_metadata?.avatar_url || '';
    const vetted = address ? window.NoteSecurity?.sanitizeMediaSource?.(address, 'image') : '';
    return vetted || DEFAULT_AVATAR;
  }

  function buildProfileCard(user, profile) {
    const profileCard = card('Profile', 'Your public identity.');
    const picture = element('div', 'm-settings-avatar');
    const image = element('img', 'm-settings-avatar-img');
    image.alt = 'Avatar';
    image.referrerPolicy = 'no-referrer';
    image.src = avatarAddress(user, profile);
    picture.append(image, button('Upload Photo', 'ghost', () => callDesktop('triggerAvatarUpload')));
    const username = element('input', 'm-settings-text');
    username.type = 'text';
    username.maxLength = 20;
    username.placeholder = 'optional username';
    username.autocomplete = 'off';
    username.value = profile?.username || '';
    const privacy = select([['public', 'Public'], ['private', 'Private']],
      profile?.account_visibility === 'private' ? 'private' : 'public', () => {});
    const save = button('Save', 'primary', () => {
      const usernameField = byId('account-username-input');
      const privacyField = byId('account-privacy-select');
      if (usernameField) usernameField.value = username.value;
      if (privacyField) privacyField.value = privacy.value;
      callDesktop('saveAccountIdentitySettings');
    }, { block: true });
    profileCard.append(picture, row('@ Username', username), row('Profile privacy', privacy), save);
    return profileCard;
  }

  function buildAccount(body) {
    const cloud = window.CloudState;
    const user = cloud?.currentUser || null;
    if (!user) {
      const signIn = card('Sign in required', 'Create an account to use cloud features.');
      signIn.append(button('Sign In', 'primary', closeThen(() => callDesktop('showAuthModal', 'signin')), { block: true }));
      body.append(signIn);
      return;
    }
    const email = card('Email', 'Associated with your account.');
    email.append(element('div', 'm-settings-readonly', user.email || '\u2014'));
    body.append(buildProfileCard(user, cloud.currentProfile || null), email,
      button('Sign Out', 'danger', closeThen(() => callDesktop('signOut')), { block: true }));
  }

  // ---- Privacy ----

  function buildPrivacy(body) {
    const data = card('Your Data', 'Download a copy of all your cloud projects and profile data.');
    data.append(button('Export My Data', 'primary', () => callDesktop('exportMyData')));
    const legal = card('Legal', 'Read our legal policies.');
    for (const [label, page] of [['Agreements Hub', 'agreements'], ['Privacy Policy', 'privacy'], ['Terms of Service', 'terms']]) {
      legal.append(linkRow(label, () => callDesktop('openLegalPage', page)));
    }
    const cookies = card('Cookies', 'Manage cookie preferences.');
    // Inside the desktop host the banner answers false and shows nothing.
    cookies.append(button('Open Cookie Preferences', 'ghost', closeThen(() => callDesktop('showCookieConsentBanner', true))));
    body.append(data, legal, cookies);
  }

  // ---- Hotkeys ----

  function actionName(action) {
    return String(action).replace(HOTKEY_PREFIX, '').split('-').filter(Boolean)
      .map((word) => word.charAt(0).toUpperCase() + word.slice(1)).join(' ');
  }

  function comboText(action) {
    const combo = window.state?.hotkeys?.[action];
    return combo ? String(combo).toUpperCase() : '\u2014';
  }

  // The cell shows the binding again when the hotkey engine reports the end, or after the wait.
  function endRebind() {
    if (!pendingRebind) return;
    const { action, cell, timer } = pendingRebind;
    pendingRebind = null;
    clearTimeout(timer);
    window.removeEventListener(REBOUND_EVENT, endRebind);
    cell.textContent = comboText(action);
  }

  function beginRebind(action, cell) {
    if (typeof window.startRebinding !== 'function') return;
    endRebind();
    cell.textContent = 'Press any key...';
    pendingRebind = { action, cell, timer: setTimeout(endRebind, REBIND_WAIT_MS) };
    window.addEventListener(REBOUND_EVENT, endRebind);
    try {
      window.startRebinding(action);
    } catch (error) {
      console.warn('[MobileSettings] startRebinding failed:', error);
      endRebind();
    }
  }

  function buildHotkeys(body) {
    body.append(card('Keyboard Shortcuts', 'Tap a binding to rebind it (requires a physical keyboard).'));
    const list = element('div', 'm-settings-card');
    const map = window.state?.hotkeys && typeof window.state.hotkeys === 'object' ? window.state.hotkeys : {};
    for (const action of Object.keys(map)) {
      const line = element('button', 'm-settings-hotkey-row');
      line.type = 'button';
      line.dataset.action = action;
      const cell = element('kbd', 'm-settings-hotkey-kbd', comboText(action));
      line.append(element('span', 'm-settings-hotkey-name', actionName(action)), cell);
      line.addEventListener('click', () => beginRebind(action, cell));
      list.append(line);
    }
    body.append(list);
  }

  // ---- Sound ----

  // The sound page's own handlers apply and store what its controls report.
  function reportTo(control, value, eventName) {
    if (!control) return;
    if (eventName === 'input') control.value = String(value);
    else control.checked = value;
    control.dispatchEvent(new Event(eventName, { bubbles: true }));
  }

  function buildSound(body) {
    const volumeControl = byId('sound-master-volume');
    const enabledControl = byId('sound-master-toggle');
    const volume = Number(volumeControl?.value);
    const master = card('Master', 'Global sound controls.');
    master.append(
      row('Volume', sliderGroup(VOLUME_RANGE, volumeControl && Number.isFinite(volume) ? volume : VOLUME_RANGE.fallback,
        (value) => reportTo(byId('sound-master-volume'), value, 'input'))),
      row('Sound effects', toggle(enabledControl ? enabledControl.checked : true,
        (on) => reportTo(byId('sound-master-toggle'), on, 'change'))),
    );
    const reset = card('Reset', 'Restore all sound settings to defaults.');
    reset.append(button('Reset to defaults', 'ghost', () => {
      byId('sound-reset-btn')?.click();
      // Show the defaults the sound page has just put back.
      selectTab('sound');
    }));
    body.append(master, reset);
  }

  // ---- Layout ----

  function buildLayout(body) {
    const dock = card('Dock', 'Tool availability and dock position.');
    dock.append(element('p', 'm-settings-note',
      'On touch screens the dock arranges itself to fit the space available: the tools that fit stay in its strip, the rest open from its drawer.'));
    const features = card('Features', 'Show or hide interface elements.');
    for (const { feature, label, switchId } of FEATURES) {
      const desktopSwitch = byId(switchId);
      features.append(row(label, toggle(!desktopSwitch || desktopSwitch.classList.contains('active'),
        () => callDesktop('toggleFeatureVisibilityPill', feature, byId(switchId)))));
    }
    body.append(dock, features);
  }

  // ---- Integrations ----

  function buildIntegrations(body) {
    const info = card('Integrations', 'Integrations are managed in the desktop settings.');
    info.append(element('p', 'm-settings-note',
      'No mobile-specific integrations are configured yet. Visit the desktop settings to manage API connections.'));
    body.append(info);
  }

  const BUILDERS = {
    general: buildGeneral,
    account: buildAccount,
    privacy: buildPrivacy,
    hotkeys: buildHotkeys,
    sound: buildSound,
    layout: buildLayout,
    integrations: buildIntegrations,
  };

  // ---- sheet ----

  function buildPanel() {
    const root = element('div', 'm-settings-panel');
    const bar = element('div', 'm-settings-tab-bar');
    bar.setAttribute('role', 'tablist');
    for (const tab of TABS) {
      const tabButton = element('button', 'm-settings-tab');
      tabButton.type = 'button';
      tabButton.dataset.tab = tab.id;
      tabButton.setAttribute('role', 'tab');
      const tabIcon = icon(tab.icon, 18);
      if (tabIcon) tabButton.append(tabIcon);
      tabButton.append(element('span', 'm-settings-tab-label', tab.label));
      tabButton.addEventListener('click', () => selectTab(tab.id));
      bar.append(tabButton);
    }
    root.append(bar, element('div', 'm-settings-tab-body-wrap'));
    return root;
  }

  function selectTab(id) {
    if (!Object.prototype.hasOwnProperty.call(BUILDERS, id)) return false;
    chosenTab = id;
    if (!panel) return true;
    for (const tabButton of panel.querySelectorAll('.m-settings-tab')) {
      const active = tabButton.dataset.tab === id;
      tabButton.classList.toggle('is-active', active);
      tabButton.setAttribute('aria-selected', active ? 'true' : 'false');
    }
    const body = element('div', 'm-settings-tab-body');
    body.dataset.tab = id;
    try {
      BUILDERS[id](body);
    } catch (error) {
      console.warn(`[MobileSettings] the ${id} tab failed to build:`, error);
    }
    panel.querySelector('.m-settings-tab-body-wrap').replaceChildren(body);
    panel.querySelector(`.m-settings-tab[data-tab="${id}"]`)?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    return true;
  }

  function open() {
    const sheets = window.MobileSheets;
    if (typeof sheets?.open !== 'function') return null;
    if (sheets.isOpen?.(SHEET_ID) && panel) {
      selectTab(chosenTab);
      return sheets.get?.(SHEET_ID) || null;
    }
    const built = buildPanel();
    panel = built;
    const record = sheets.open(SHEET_ID, {
      type: sheets.TYPES?.FULL || 'full',
      title: 'Settings',
      noPadding: true,
      content: built,
      onClose: () => {
        if (panel === built) panel = null;
      },
    });
    selectTab(chosenTab);
    return record;
  }

  function close() {
    return window.MobileSheets?.close?.(SHEET_ID) || false;
  }

  window.MobileSettings = { open, close, selectTab };
})();
