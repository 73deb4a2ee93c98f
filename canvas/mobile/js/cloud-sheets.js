// The touch account sheet: who is signed in and the account's actions, in place of the desktop
// account menu. Every action is the desktop's own cloud or support operation.
(function () {
  'use strict';

  const SHEET_ID = 'm-cloud-account';
  const GUEST = { name: 'Guest', email: 'Not signed in', initial: 'G', avatar: '' };
  const FALLBACK_NAME = 'User';

  const isSignedIn = () => Boolean(window.CloudState?.currentUser);

  const element = (tag, className, text) => window.MobileDom.element(tag, className, text);

  function call(name, ...args) {
    const fn = window[name];
    if (typeof fn === 'function') return fn(...args);
    return undefined;
  }

  // ---- identity ----

  function identity() {
    const user = window.CloudState?.currentUser || null;
    if (!user) return GUEST;
    const profile = window.CloudState?.currentProfile || null;
    const email = typeof user.email === 'string' ? user.email : '';
    const name = String(profile?.display_name || profile?.username || email.split('@')[0] || FALLBACK_NAME);
    const address = profile?.avatar_url || user.user_metadata?.avatar_url || '';
    // The address comes from the profile: only an image address is ever loaded.
    const avatar = address ? window.NoteSecurity?.sanitizeMediaSource?.(address, 'image') || '' : '';
    // A whole character, even outside the basic plane.
    return { name, email, initial: (Array.from(name)[0] || '').toUpperCase(), avatar };
  }

  function initialOf(who) {
    return element('span', 'm-account-avatar-initial', who.initial);
  }

  function buildProfile(who) {
    const header = element('div', 'm-account-profile');
    const box = element('div', 'm-account-avatar');
    if (who.avatar) {
      const image = element('img', 'm-account-avatar-img');
      image.alt = '';
      image.draggable = false;
      image.referrerPolicy = 'no-referrer';
      image.addEventListener('error', () => image.replaceWith(initialOf(who)), { once: true });
      image.src = who.avatar;
      box.append(image);
    } else {
      box.append(initialOf(who));
    }
    const text = element('div', 'm-account-profile-text');
    text.append(element('div', 'm-account-name', who.name), element('div', 'm-account-email', who.email));
    header.append(box, text);
    return header;
  }

  // ---- rows ----

  function openSettingsSheet() {
    if (typeof window.MobileSettings?.open === 'function') window.MobileSettings.open();
    else call('openSettings');
  }

  // The rows in their order; null marks a divider.
  function rowsFor(signedIn, hostRuntime) {
    const rows = [{ label: 'Settings', icon: 'settings', run: openSettingsSheet }];
    if (signedIn) {
      rows.push({ label: 'My Cloud Projects', icon: 'cloud', run: () => call('showCloudProjectsModal') });
    } else {
      rows.push(
        { label: 'Sign In', icon: 'logIn', sublabel: 'Unlock cloud sync and collaboration', run: () => call('showAuthModal', 'signin') },
        { label: 'Sign Up', icon: 'user', run: () => call('showAuthModal', 'signup') },
      );
    }
    rows.push(
      null,
      { label: 'Support', icon: 'help', run: () => call('openSupportHub') },
      { label: 'Agreements Hub', icon: 'document', run: () => call('openLegalPage', 'agreements') },
      { label: 'Privacy Policy', icon: 'shield', run: () => call('openLegalPage', 'privacy') },
      { label: 'Terms of Service', icon: 'document', run: () => call('openLegalPage', 'terms') },
    );
    // The desktop host shows no cookie banner, so it has no cookie policy to point to.
    if (!hostRuntime) rows.push({ label: 'Cookie Policy', icon: 'cookie', run: () => call('openLegalPage', 'cookies') });
    if (signedIn) rows.push(null, { label: 'Sign Out', icon: 'logOut', destructive: true, run: () => call('signOut') });
    return rows;
  }

  function logFailure(error) {
    console.warn('[MobileCloud] row run failed:', error);
  }

  function runRow(entry) {
    try {
      const result = entry.run();
      if (result && typeof result.catch === 'function') result.catch(logFailure);
    } catch (error) {
      logFailure(error);
    }
    close();
  }

  function iconOf(key) {
    const holder = element('span', 'm-account-row-icon');
    const icons = window.MobileIcons;
    if (typeof icons?.element === 'function') holder.append(icons.element(key, { size: 22 }));
    return holder;
  }

  function buildRow(entry) {
    const row = element('button', `m-account-row${entry.destructive ? ' is-destructive' : ''}`);
    row.type = 'button';
    row.setAttribute('role', 'menuitem');
    const text = element('span', 'm-account-row-text');
    text.append(element('span', 'm-account-row-label', entry.label));
    if (entry.sublabel) text.append(element('span', 'm-account-row-sublabel', entry.sublabel));
    const chevron = element('span', 'm-account-row-chevron');
    if (typeof window.MobileIcons?.element === 'function') chevron.append(window.MobileIcons.element('chevronRight', { size: 18 }));
    row.append(iconOf(entry.icon), text, chevron);
    row.addEventListener('click', () => runRow(entry));
    return row;
  }

  function buildContent() {
    const content = element('div', 'm-account-sheet');
    const body = element('div', 'm-account-body');
    body.setAttribute('role', 'menu');
    const hostRuntime = Boolean(window.QuorvaneMobile?.hostRuntime);
    for (const entry of rowsFor(isSignedIn(), hostRuntime)) {
      body.append(entry ? buildRow(entry) : element('hr', 'm-account-divider'));
    }
    content.append(buildProfile(identity()), body);
    return content;
  }

  // ---- sheet ----

  function openAccount() {
    const sheets = window.MobileSheets;
    if (typeof sheets?.open !== 'function') return null;
    // Built from the sign-in state of this moment on every opening.
    const openRecord = sheets.isOpen?.(SHEET_ID) ? sheets.get?.(SHEET_ID) : null;
    if (openRecord?.body) {
      openRecord.body.replaceChildren(buildContent());
      return openRecord;
    }
    return sheets.open(SHEET_ID, {
      type: sheets.TYPES?.BOTTOM || 'bottom',
      title: 'Account',
      noPadding: true,
      content: buildContent(),
    });
  }

  function close() {
    return window.MobileSheets?.close?.(SHEET_ID) || false;
  }

  window.MobileCloud = { openAccount, close };
})();
