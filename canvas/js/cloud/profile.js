// The signed-in user's profile row (name, picture, @username, visibility), with a stand-in built
// from the account itself while the row cannot be read; and the one check every view of another
// user's picture goes through.
(function () {
  'use strict';

  const PROFILE_TIMEOUT_MS = 5000;
  const FALLBACK_NAME = 'User';
  const DEFAULT_AVATAR_URL = '../assets/person.svg';
  // The only pictures this page makes itself: the cropped avatar, a base64 JPEG.
  const PAGE_MADE_AVATAR = /^data:image\/jpeg;base64,[A-Za-z0-9+/]+={0,2}$/;

  const currentUser = () => window.getUser?.() || null;

  // What stands in for the row: the account's e-mail and the identity provider's name and picture.
  function buildFallbackProfile(user) {
    const email = typeof user?.email === 'string' ? user.email : '';
    const meta = user?.user_metadata || {};
    return {
      id: user?.id ?? null,
      email,
      display_name: meta.full_name || email.split('@')[0] || FALLBACK_NAME,
      avatar_url: meta.avatar_url || null,
      username: null,
      account_visibility: 'public',
      followed_public_project_ids: [],
    };
  }

  function normaliseProfile(row) {
    if (Array.isArray(row.followed_public_project_ids) && row.account_visibility) return row;
    return {
      ...row,
      followed_public_project_ids: Array.isArray(row.followed_public_project_ids) ? row.followed_public_project_ids : [],
      account_visibility: row.account_visibility === 'private' ? 'private' : 'public',
    };
  }

  // A row that arrives after its user signed out (or another signed in) is dropped.
  function keepFor(user, profile) {
    if (currentUser()?.id !== user.id) return null;
    window.setProfile?.(profile);
    return profile;
  }

  async function loadProfile() {
    const client = window.getSupabase?.();
    const user = currentUser();
    if (!client || !user) return null;
    try {
      const { data, error } = await client.from('profiles').select('*').eq('id', user.id).single();
      if (error || !data) return keepFor(user, buildFallbackProfile(user));
      return keepFor(user, normaliseProfile(data));
    } catch (error) {
      console.warn('[Cloud] Profile read failed:', error?.message || error);
      return keepFor(user, buildFallbackProfile(user));
    }
  }

  // Never rejects. Past the limit the stand-in is shown; the row, when it comes, replaces it.
  function loadProfileWithTimeout(timeoutMs = PROFILE_TIMEOUT_MS) {
    return new Promise((resolve) => {
      let settled = false;
      const timer = setTimeout(() => {
        settled = true;
        const user = currentUser();
        if (user && !getProfile()) window.setProfile?.(buildFallbackProfile(user));
        resolve(getProfile());
      }, timeoutMs);
      window.loadProfile().then((profile) => {
        if (!settled) {
          settled = true;
          clearTimeout(timer);
          resolve(profile);
        } else if (profile) {
          window.updateCloudUI?.();
        }
      }, () => {
        if (settled) return;
        settled = true;
        clearTimeout(timer);
        resolve(getProfile());
      });
    });
  }

  function getProfile() {
    return window.getProfileData?.() || null;
  }

  // Another user's picture is loaded only from our own backend or as the JPEG this page made:
  // any other address would tell its server who is looking at the board, and when.
  function trustedAvatarUrl(url) {
    if (typeof url !== 'string' || !url) return DEFAULT_AVATAR_URL;
    if (PAGE_MADE_AVATAR.test(url)) return url;
    try {
      const backend = new URL(window.CLOUD_CONFIG?.SUPABASE_URL);
      const picture = new URL(url);
      const sameOrigin = picture.origin === backend.origin && /^https?:$/.test(picture.protocol);
      if (sameOrigin && !picture.username && !picture.password) return picture.href;
    } catch {
      // not an absolute address: nothing to trust
    }
    return DEFAULT_AVATAR_URL;
  }

  Object.assign(window, {
    buildFallbackProfile,
    loadProfile,
    loadProfileWithTimeout,
    getProfile,
    trustedAvatarUrl,
    DEFAULT_AVATAR_URL,
  });
})();
