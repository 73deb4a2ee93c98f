// The settings window's Account page: the picture, @username and visibility shown from the
// profile, and saving the username and visibility through the backend's procedures.
(function () {
  'use strict';

  const USERNAME_COOLDOWN_DAYS = 7;
  const DAY_MS = 24 * 60 * 60 * 1000;
  const USERNAME_HINT = '3-20 chars. Lowercase letters, numbers, and underscores only.';

  // The backend's refusals, by a text its error carries, and what the user is told.
  const IDENTITY_ERRORS = [
    [/USERNAME_COOLDOWN_ACTIVE/, 'Username cooldown active. You can change it once every 7 days.'],
    [/USERNAME_INVALID_FORMAT/, 'Invalid username format. Use lowercase a-z, 0-9, and _ (3-20 chars).'],
    [/USERNAME_BLOCKED/, 'That username is restricted. Try a different one.'],
    [/duplicate|unique/i, 'That username is already in use.'],
  ];

  const byId = (id) => document.getElementById(id);

  const localTime = (date) => date.toLocaleString();

  function validDate(value) {
    if (!value) return null;
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? null : date;
  }

  // The account button's own picture, unless it shows the generic person.
  function accountButtonPicture() {
    const src = byId('cloud-account-btn')?.querySelector('img')?.getAttribute('src') || '';
    return src && !src.endsWith('person.svg') ? src : '';
  }

  function showPicture(preview, url) {
    preview.onerror = () => {
      preview.onerror = null;
      preview.src = window.DEFAULT_AVATAR_URL;
    };
    preview.src = url;
  }

  function fillAccountIdentity() {
    const profile = window.getProfileData?.() || null;
    const user = window.getUser?.() || null;
    const preview = byId('account-profile-avatar-preview');
    if (preview) {
      showPicture(preview, profile?.avatar_url || user?.user_metadata?.avatar_url || accountButtonPicture() || window.DEFAULT_AVATAR_URL);
    }
    const username = byId('account-username-input');
    if (username) username.value = profile?.username || '';
    const privacy = byId('account-privacy-select');
    if (privacy) privacy.value = profile?.account_visibility === 'private' ? 'private' : 'public';
    const hint = byId('account-username-hint');
    if (hint) {
      const changed = validDate(profile?.username_changed_at);
      const next = changed ? ` Next change: ${localTime(new Date(changed.getTime() + USERNAME_COOLDOWN_DAYS * DAY_MS))}.` : '';
      hint.textContent = USERNAME_HINT + next;
    }
  }

  async function rpc(name, args) {
    const { data, error } = await window.getSupabase().rpc(name, args);
    if (error) throw error;
    return data;
  }

  let pageRefresh = Promise.resolve();

  // Shows what is known at once, then what the backend says now (with the storage use recounted).
  function refreshAccountPage() {
    pageRefresh = refillFromBackend();
    return pageRefresh;
  }

  async function refillFromBackend() {
    const user = window.getUser?.();
    if (!window.getProfileData?.() && !user) return;
    fillAccountIdentity();
    if (!user || !window.getSupabase?.()) return;
    try {
      await rpc('calculate_user_storage', { target_user_id: user.id });
      await window.loadProfile();
      fillAccountIdentity();
    } catch (error) {
      console.warn('[Cloud] Settings page data refresh failed:', error?.message || error);
    }
  }

  // Resolves once the page shows what the backend holds.
  function openAccountSettings() {
    window.openSettings();
    window.switchSettingsPage('account');
    return pageRefresh;
  }

  function closeAccountSettingsModal() {
    window.hideSettingsModal();
  }

  function identityErrorMessage(error) {
    const text = String(error?.message || error || '');
    const known = IDENTITY_ERRORS.find(([pattern]) => pattern.test(text));
    return known ? known[1] : 'Failed to update account identity';
  }

  async function saveAccountIdentitySettings() {
    if (!window.getSupabase?.() || !window.getUser?.()) {
      window.notifyError('Please sign in to manage account identity');
      return;
    }
    const typed = String(byId('account-username-input')?.value || '').trim().toLowerCase().replace(/^@+/, '');
    const visibility = String(byId('account-privacy-select')?.value || '').toLowerCase() === 'private' ? 'private' : 'public';
    try {
      const changed = await rpc('update_username', { p_username: typed || null });
      await rpc('set_account_visibility', { p_visibility: visibility });
      await window.loadProfile();
      window.updateCloudUI?.();
      fillAccountIdentity();
      const next = validDate(Array.isArray(changed) ? changed[0]?.next_change_at : null);
      window.showCloudSuccess?.(`Profile identity updated.${next ? ` Next username change: ${localTime(next)}.` : ''}`);
    } catch (error) {
      window.notifyError(identityErrorMessage(error));
    }
  }

  function wire() {
    byId('account-username-save-btn')?.addEventListener('click', () => window.saveAccountIdentitySettings());
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire, { once: true });
  else wire();

  Object.assign(window, {
    fillAccountIdentity,
    refreshAccountPage,
    openAccountSettings,
    closeAccountSettingsModal,
    saveAccountIdentitySettings,
  });
})();
