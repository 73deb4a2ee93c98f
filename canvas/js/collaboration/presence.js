// Who is in the live project and where their pointer is: the own presence record, tracked through
// the send queue, and everybody's as the channel's presence state holds it. Also the lock marks
// of items a peer says it is editing.
(function () {
  'use strict';

  if (window.CollabPresence) return; // an implementation already present is kept

  const CURSOR_INTERVAL_MS = 500;
  const CURSOR_INTERVAL_ALONE_MS = 2000;
  const IDENTITY_FIRST_TRY_MS = 3000;
  const IDENTITY_STEP_MS = 400;
  const IDENTITY_MAX_WAIT_MS = 3000;
  const IDENTITY_TRIES = 3;
  const NAME_MAX_LENGTH = 80;
  const FAILED_STATUSES = ['CHANNEL_ERROR', 'CLOSED', 'TIMED_OUT'];
  const PLACEHOLDER_NAMES = ['Guest', 'Anonymous'];

  let channel = null;
  let userInfo = {};
  let ownKey = null;
  let own = null;
  let tracking = false;
  let pendingCursor = null;
  let lastCursorAt = -Infinity;
  let cursorTimer = null;
  let identityTimer = null;

  const text = (value) => (typeof value === 'string' ? value.trim() : '');
  const firstText = (...values) => values.map(text).find(Boolean) || '';
  const finiteOrNull = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);

  function identity() {
    const user = window.getUser?.() || null;
    const profile = window.getProfileData?.() || null;
    const meta = user?.user_metadata || {};
    const username = text(profile?.username).replace(/^@/, '');
    const email = text(user?.email);
    const name = firstText(profile?.display_name, meta.display_name, meta.full_name, meta.name,
      username ? `@${username}` : '', email.includes('@') ? email.split('@')[0] : '', userInfo.name);
    return {
      user_id: firstText(user?.id, userInfo.id, ownKey) || 'anonymous',
      display_name: name || 'Guest',
      avatar_url: firstText(profile?.avatar_url, meta.avatar_url, userInfo.avatar) || null,
    };
  }

  // A peer's record as the page may use it: names as bounded text, numbers only when finite,
  // pictures only from where the page loads them, item ids only of the board's form.
  function cleanPeer(presence) {
    const source = presence && typeof presence === 'object' ? presence : {};
    const avatar = text(source.avatar_url);
    const trusted = avatar ? window.trustedAvatarUrl?.(avatar) : '';
    const itemId = source.active_item_id;
    return {
      user_id: text(source.user_id).slice(0, NAME_MAX_LENGTH) || 'anonymous',
      display_name: text(source.display_name).slice(0, NAME_MAX_LENGTH),
      avatar_url: trusted && trusted !== window.DEFAULT_AVATAR_URL ? trusted : null,
      cursor_x: finiteOrNull(source.cursor_x),
      cursor_y: finiteOrNull(source.cursor_y),
      cursor_updated_at: text(source.cursor_updated_at) || null,
      active_item_id: window.NoteSecurity?.isSafeDomId?.(itemId) ? itemId : null,
      joined_at: text(source.joined_at) || null,
    };
  }

  const presenceState = () => channel?.presenceState?.() || {};
  const dispatch = (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail }));
  const isOwn = (key, users) => key === ownKey || (users || []).some((user) => user?.user_id === ownKey);

  function bindListeners() {
    channel.on('presence', { event: 'sync' }, () => dispatch('collab-presence-sync', { users: presenceState() }));
    // An update of a presence arrives as its new record joining and the old one leaving under
    // the same key: only a key that was absent joins, and only a key left empty leaves.
    channel.on('presence', { event: 'join' }, ({ key, currentPresences, newPresences }) => {
      if (isOwn(key, newPresences) || currentPresences?.length) return;
      dispatch('collab-presence-join', { key, users: newPresences });
    });
    channel.on('presence', { event: 'leave' }, ({ key, currentPresences, leftPresences }) => {
      if (isOwn(key, leftPresences) || currentPresences?.length || presenceState()[key]?.length) return;
      dispatch('collab-presence-leave', { key, users: leftPresences });
    });
  }

  function onStatus(subscribed, status) {
    if (subscribed !== channel) return;
    if (status === 'SUBSCRIBED') {
      // Fields set before the subscription are kept and go out now.
      own = { ...identity(), cursor_x: null, cursor_y: null, cursor_updated_at: null, active_item_id: null,
        ...(own || {}), joined_at: new Date().toISOString() };
      tracking = true;
      queueTrack();
      scheduleIdentityRefresh(IDENTITY_FIRST_TRY_MS, IDENTITY_TRIES);
      window.PresenceUI?.refresh?.();
      return;
    }
    if (!FAILED_STATUSES.includes(status) || window.CollabChannel?.isClosing?.(subscribed)) return;
    tracking = false;
    window.CollabQueue?.pauseFor(3000);
    window.CollabChannel?.triggerError({ recoverable: true, message: `channel-state-${status.toLowerCase()}` });
  }

  function init(newChannel, info = {}) {
    stop();
    channel = newChannel;
    userInfo = info || {};
    ownKey = identity().user_id;
    own = null;
    bindListeners();
    const subscribed = channel;
    channel.subscribe((status) => onStatus(subscribed, status));
  }

  // The newest record goes out when the queue gets to it; a waiting one is replaced.
  function queueTrack() {
    window.CollabQueue?.track((target) => target.track(own));
  }

  async function update(fields = {}) {
    if (!tracking) {
      own = { ...(own || {}), ...fields };
      return false;
    }
    own = { ...own, ...identity(), ...fields };
    queueTrack();
    return true;
  }

  function refreshIdentity(force) {
    if (!tracking) return;
    const next = identity();
    if (force || next.user_id !== own.user_id || next.display_name !== own.display_name || next.avatar_url !== own.avatar_url) {
      update({});
    }
  }

  function scheduleIdentityRefresh(wait, triesLeft) {
    clearTimeout(identityTimer);
    identityTimer = setTimeout(() => {
      identityTimer = null;
      if (!tracking) return;
      refreshIdentity(false);
      const incomplete = !own.avatar_url || !own.display_name || own.display_name === 'Guest';
      if (incomplete && triesLeft > 1) {
        scheduleIdentityRefresh(Math.min(wait + IDENTITY_STEP_MS, IDENTITY_MAX_WAIT_MS), triesLeft - 1);
      }
    }, wait);
  }

  // Any presence besides this window's own (another user, or the same user in another window).
  const hasPeers = () => Object.values(presenceState()).reduce((count, list) => count + (list?.length || 0), 0) > 1;

  function sendCursor() {
    if (!pendingCursor) return;
    const { x, y } = pendingCursor;
    pendingCursor = null;
    lastCursorAt = Date.now();
    update({ cursor_x: x, cursor_y: y, cursor_updated_at: new Date().toISOString() });
  }

  function updateCursor(x, y) {
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    pendingCursor = { x, y };
    const interval = hasPeers() ? CURSOR_INTERVAL_MS : CURSOR_INTERVAL_ALONE_MS;
    const since = Date.now() - lastCursorAt;
    clearTimeout(cursorTimer);
    cursorTimer = null;
    if (since < interval) cursorTimer = setTimeout(() => { cursorTimer = null; sendCursor(); }, interval - since);
    else sendCursor();
  }

  function flushCursor() {
    clearTimeout(cursorTimer);
    cursorTimer = null;
    sendCursor();
  }

  function pickShown(list) {
    return list.find((user) => user.avatar_url)
      || list.find((user) => user.display_name && !PLACEHOLDER_NAMES.includes(user.display_name))
      || list[0];
  }

  function getOnlineUsers() {
    return Object.values(presenceState())
      .map((list) => (Array.isArray(list) ? list.map(cleanPeer) : []))
      .filter((list) => list.length)
      .map(pickShown);
  }

  function stop() {
    clearTimeout(cursorTimer);
    clearTimeout(identityTimer);
    cursorTimer = null;
    identityTimer = null;
    pendingCursor = null;
    const untracked = tracking && channel ? Promise.resolve(channel.untrack?.()).catch(() => {}) : Promise.resolve();
    tracking = false;
    return untracked;
  }

  // ---- lock marks ----

  function isBoardItem(element) {
    if (element.classList.contains('note')) return true;
    return element.tagName.toLowerCase() === 'path' && Boolean(element.closest('#drawing-layer'));
  }

  function getLockedItems() {
    const locked = {};
    // Every window of a peer counts: the one that holds an item need not be its first.
    for (const [key, list] of Object.entries(presenceState())) {
      if (key === ownKey || !Array.isArray(list)) continue;
      for (const peer of list.map(cleanPeer)) {
        if (!peer.active_item_id || locked[peer.active_item_id]) continue;
        locked[peer.active_item_id] = { user_id: peer.user_id, display_name: peer.display_name, avatar_url: peer.avatar_url };
      }
    }
    return locked;
  }

  function clearLockMarks() {
    document.querySelectorAll('.collab-locked').forEach((element) => {
      element.classList.remove('collab-locked');
      delete element.dataset.lockedBy;
    });
  }

  // Only an item that is on the board is marked: an id from a peer never reaches the page's own
  // elements.
  function refreshLockMarks() {
    clearLockMarks();
    for (const [itemId, holder] of Object.entries(getLockedItems())) {
      const element = document.getElementById(itemId);
      if (!element || !isBoardItem(element)) continue;
      element.classList.add('collab-locked');
      element.dataset.lockedBy = holder.display_name || 'Someone';
    }
  }

  window.addEventListener('focus', () => refreshIdentity(false));
  window.addEventListener('blur', () => flushCursor());

  window.CollabPresence = {
    init,
    update,
    updateCursor,
    flushCursor,
    getOnlineUsers,
    stop,
    refreshIdentity,
    getLockedItems,
    refreshLockMarks,
    clearLockMarks,
    hasPeers,
    getOwnKey: () => ownKey,
  };
})();
