// The avatars of the other people in the live project, in the title bar.
(function () {
  'use strict';

  if (window.PresenceUI) return; // an implementation already present is kept

  const MAX_AVATARS = 5;
  const PALETTE = ['#ef4444', '#f97316', '#f59e0b', '#84cc16', '#22c55e', '#14b8a6', '#06b6d4', '#0ea5e9',
    '#3b82f6', '#6366f1', '#8b5cf6', '#a855f7', '#d946ef', '#ec4899', '#f43f5e'];
  const NO_ID_COLOR = '#6366f1';

  // Shared with the remote cursors, which use their own palette.
  function colorFromId(id, palette, fallback) {
    if (!id) return fallback;
    let hash = 0;
    for (const char of String(id)) hash = (Math.imul(hash, 31) + char.charCodeAt(0)) | 0;
    return palette[Math.abs(hash) % palette.length];
  }

  function initials(name) {
    const words = String(name || '').trim().split(/\s+/).filter(Boolean);
    if (words.length === 0) return '?';
    const letters = words.length === 1 ? words[0][0] : words[0][0] + words[words.length - 1][0];
    return letters.toUpperCase();
  }

  function bar() {
    return document.getElementById('presence-bar');
  }

  function initialsBadge(user) {
    const badge = document.createElement('span');
    badge.className = 'presence-initials';
    badge.style.backgroundColor = colorFromId(user.user_id, PALETTE, NO_ID_COLOR);
    badge.textContent = initials(user.display_name);
    return badge;
  }

  function avatar(user) {
    const element = document.createElement('div');
    element.className = 'presence-avatar';
    element.dataset.userId = user.user_id;
    if (user.avatar_url) {
      const image = document.createElement('img');
      image.alt = user.display_name || 'User';
      image.addEventListener('error', () => image.replaceWith(initialsBadge(user)), { once: true });
      image.src = user.avatar_url;
      element.appendChild(image);
    } else {
      element.appendChild(initialsBadge(user));
    }
    const tooltip = document.createElement('span');
    tooltip.className = 'presence-tooltip';
    tooltip.textContent = user.display_name || 'Anonymous';
    element.appendChild(tooltip);
    return element;
  }

  function moreChip(count) {
    const chip = document.createElement('div');
    chip.className = 'presence-more';
    chip.textContent = `+${count}`;
    chip.title = `${count} more collaborator${count === 1 ? '' : 's'}`;
    return chip;
  }

  function hide(element) {
    element.style.display = 'none';
    element.replaceChildren();
  }

  function refresh() {
    const element = bar();
    if (!element) return;
    if (!window.Collaboration?.isActive?.() && !window.isCollaborativeProject?.()) {
      hide(element);
      return;
    }
    const ownKey = window.CollabPresence?.getOwnKey?.();
    const others = (window.CollabPresence?.getOnlineUsers?.() || []).filter((user) => user.user_id !== ownKey);
    if (others.length === 0) {
      hide(element);
      return;
    }
    element.style.display = 'flex';
    element.replaceChildren(...others.slice(0, MAX_AVATARS).map(avatar));
    if (others.length > MAX_AVATARS) element.appendChild(moreChip(others.length - MAX_AVATARS));
  }

  function init() {
    for (const name of ['collab-presence-sync', 'collab-presence-join', 'collab-presence-leave']) {
      window.addEventListener(name, () => window.PresenceUI.refresh());
    }
    refresh();
  }

  window.collabColorFromId = colorFromId;
  window.PresenceUI = { init, refresh };
  if (document.readyState === 'complete') init();
  else window.addEventListener('load', () => window.PresenceUI.init(), { once: true });
})();
