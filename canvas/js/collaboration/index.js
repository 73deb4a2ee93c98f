// The collaboration session of the open cloud project: joins its channel, loads its items,
// announces presence, shows remote cursors, sends local edits and applies remote ones, and
// starts over after a connection failure.
(function () {
  'use strict';

  if (window.Collaboration) return; // an implementation already present is kept

  const MAX_RECONNECT_ATTEMPTS = 5;
  const MAX_STUCK_RECOVERIES = 3;
  const RECONNECT_DELAY_MS = 3000;
  const LOCK_REFRESH_MS = 500;
  const PATH_FLUSH_TIMEOUT_MS = 1500;
  const RATE_LIMIT = /rate.?limit/i;

  const session = {
    initialised: false,
    projectId: null,
    readOnly: false,
    reconnectAttempts: 0,
    stuckRecoveries: 0,
    lockTimer: null,
    number: 0,
  };
  // The project the user has open live. It outlasts the restarts after a failure, so edits made
  // meanwhile wait in the send queue instead of being dropped.
  let wantedProjectId = null;
  // The items the session knew as stored when it stopped for a restart: one of them missing from
  // the rows afterwards was deleted by someone else meanwhile; an item made here and not stored
  // yet is not among them.
  let storedBeforeRestart = null;

  const dispatch = (name, detail) => window.dispatchEvent(new CustomEvent(name, { detail }));

  // ---- catching up after a restart ----

  const sorted = (value) => (Array.isArray(value) ? value.map(sorted)
    : value && typeof value === 'object' ? Object.fromEntries(Object.keys(value).sort().map((key) => [key, sorted(value[key])])) : value);
  const sameRecord = (a, b) => JSON.stringify(sorted(a)) === JSON.stringify(sorted(b));

  function shownRecord(element) {
    const hooks = window.CollabHooks;
    if (element?.classList?.contains('note')) return hooks?.serializeNote?.(element) || null;
    return element?.closest?.('#drawing-layer') ? hooks?.serializePath?.(element) || null : null;
  }

  // Edits that arrived while the channel was down were never heard: the board takes what the rows
  // hold now, except for items whose own newer edits this page has still to send.
  // `heard`: item id -> time of the newest change this page had applied before the rows were read;
  // a row older than that is not drawn over it.
  function catchUp(known, heard) {
    const sync = window.CollabSync;
    const pending = new Set(sync.pendingItemIds?.() || []);
    const stored = new Map((sync.getAll?.() || []).filter((entry) => entry?.id && entry.type).map((entry) => [entry.id, entry]));
    for (const [itemId, entry] of stored) {
      if (pending.has(itemId) || heard.get(itemId) > entry.lastModified) continue;
      const element = document.getElementById(itemId);
      if (element && sameRecord(shownRecord(element), entry.data)) continue;
      dispatch('collab-render-item', { itemId, action: element ? 'update' : 'create', type: entry.type });
    }
    for (const itemId of known) {
      if (!stored.has(itemId) && !pending.has(itemId)) dispatch('collab-render-item', { itemId, action: 'delete' });
    }
  }

  let catchingUp = false;

  // Runs once the session's rows have been read after a restart: at its start, or, when they could
  // not be read then (still offline), once its channel has joined. Rows that could not be read say
  // nothing of what others did.
  async function catchUpAfterRestart() {
    const missed = storedBeforeRestart;
    const sync = window.CollabSync;
    if (!missed || missed.projectId !== session.projectId || catchingUp || !sync) return;
    catchingUp = true;
    try {
      const heard = new Map((sync.getAll?.() || []).map((entry) => [entry.id, entry.lastModified]));
      if (!sync.hasRows?.()) await sync.loadAll(missed.projectId);
      if (storedBeforeRestart !== missed || missed.projectId !== session.projectId || !sync.hasRows?.()) return;
      storedBeforeRestart = null;
      catchUp(missed.ids, heard);
    } catch (error) {
      console.warn('[Collaboration] Catching up failed:', error?.message || error);
    } finally {
      catchingUp = false;
    }
  }

  // ---- received messages ----

  const accepts = (message) => (typeof window.CollabSync?.applyRemote === 'function' ? window.CollabSync.applyRemote(message) : true);

  function onItemCreate(message) {
    if (!accepts(message)) return;
    dispatch('collab-render-item', { itemId: message.itemId, action: 'create', type: message.type, data: message.data });
  }

  function isDrawing(element) {
    return element?.tagName?.toLowerCase() === 'path' && Boolean(element.closest('#drawing-layer'));
  }

  function onItemUpdate(message) {
    if (!accepts(message)) return;
    const { itemId, changes } = message;
    const element = document.getElementById(itemId);
    const renderer = window.CollabRenderer;
    if (element?.classList.contains('note') && renderer?.updateNote) {
      renderer.updateNote(itemId, changes);
    } else if (isDrawing(element) && renderer?.updatePath) {
      renderer.updatePath(itemId, changes);
    } else {
      dispatch('collab-render-item', { itemId, action: 'update', data: changes, type: message.type || null });
    }
  }

  function onItemDelete(message) {
    window.CollabSync?.applyRemoteDelete?.(message);
    dispatch('collab-render-item', { itemId: message.itemId, action: 'delete' });
  }

  function onCursorMove(message) {
    dispatch('collab-cursor-move', message);
  }

  // ---- start and end ----

  function identity() {
    const user = window.getUser?.() || null;
    const profile = window.getProfileData?.() || null;
    return { id: user?.id || null, name: profile?.display_name || '', avatar: profile?.avatar_url || null };
  }

  // Counters start over once a start has really joined its channel; a channel that never joins
  // keeps counting towards the limit.
  function refreshLocks() {
    window.CollabPresence?.refreshLockMarks?.();
    if (session.initialised && window.CollabChannel?.isConnected?.()) {
      session.reconnectAttempts = 0;
      session.stuckRecoveries = 0;
      if (storedBeforeRestart) catchUpAfterRestart();
    }
  }

  async function init(projectId, options = {}) {
    if (!projectId) {
      console.error('[Collaboration] No project to collaborate on');
      return false;
    }
    session.projectId = projectId;
    session.readOnly = Boolean(options.readOnly);
    session.number += 1;
    wantedProjectId = projectId;
    const number = session.number;
    try {
      const channel = window.CollabChannel.init(projectId);
      if (!channel) throw new Error('Failed to create channel');
      window.CollabBroadcast.init(channel, { onItemCreate, onItemUpdate, onItemDelete, onCursorMove });
      if (typeof window.CollabSync?.init === 'function') {
        await window.CollabSync.init(projectId, { readOnly: session.readOnly });
      }
      if (number !== session.number) return false;
      if (storedBeforeRestart?.projectId !== projectId) storedBeforeRestart = null;
      if (window.CollabSync?.hasRows?.()) catchUpAfterRestart();
      window.CollabPresence.init(channel, identity());
      window.GhostCursors?.enable();
      window.PresenceUI?.refresh();
      if (!session.readOnly) window.CollabHooks?.enable?.();
      clearInterval(session.lockTimer);
      session.lockTimer = setInterval(refreshLocks, LOCK_REFRESH_MS);
      window.CollabChannel.onError(handleFailure);
      session.initialised = true;
      return true;
    } catch (error) {
      console.error('[Collaboration] Start failed:', error?.message || error);
      handleFailure(error);
      return false;
    }
  }

  // final: the user left the project (not a restart after a failure).
  async function stop({ final }) {
    if (!session.initialised && !session.projectId) return;
    session.number += 1;
    clearInterval(session.lockTimer);
    session.lockTimer = null;
    window.GhostCursors?.disable();
    if (final) {
      wantedProjectId = null;
      window.CollabHooks?.disable?.();
    }
    window.ThumbnailManager?.stop?.();
    try {
      await window.CollabSync?.flushPathWrites?.({ timeoutMs: PATH_FLUSH_TIMEOUT_MS });
      await window.CollabSync?.flush?.();
    } catch (error) {
      console.warn('[Collaboration] Flushing writes failed:', error?.message || error);
    }
    await window.CollabPresence?.stop();
    window.CollabChannel?.destroy();
    if (final) {
      storedBeforeRestart = null;
    } else {
      const known = storedBeforeRestart?.projectId === session.projectId ? storedBeforeRestart.ids : [];
      const ids = new Set([...known, ...(window.CollabSync?.getAll?.() || []).map((entry) => entry?.id).filter(Boolean)]);
      storedBeforeRestart = { projectId: session.projectId, ids };
    }
    window.CollabSync?.disable?.();
    window.CollabPresence?.clearLockMarks?.();
    session.initialised = false;
    if (final) session.projectId = null;
    window.PresenceUI?.refresh();
  }

  const shutdown = () => stop({ final: true });

  // ---- failures ----

  function isStuck(error) {
    const message = String(error?.message ?? error ?? '');
    return Boolean(error?.recoverable) || message.startsWith('channel-state-')
      || message.includes('CHANNEL_ERROR') || message.includes('TIMED_OUT');
  }

  function handleFailure(error) {
    if (RATE_LIMIT.test(String(error?.message ?? error ?? ''))) {
      window.CollabQueue?.pauseFor();
      return;
    }
    if (isStuck(error)) {
      session.stuckRecoveries += 1;
      if (session.stuckRecoveries > MAX_STUCK_RECOVERIES) {
        window.showCloudError?.('Collaboration disconnected due to rate limiting. Please refresh.');
        return;
      }
    } else {
      if (session.reconnectAttempts >= MAX_RECONNECT_ATTEMPTS) {
        window.showCloudError?.('Collaboration disconnected. Please refresh.');
        return;
      }
      session.reconnectAttempts += 1;
      window.showCloudError?.(`Connection lost. Reconnecting... (${session.reconnectAttempts}/${MAX_RECONNECT_ATTEMPTS})`);
    }
    const number = session.number;
    const { projectId, readOnly } = session;
    setTimeout(async () => {
      if (number !== session.number || !projectId) return;
      if (session.initialised) await stop({ final: false });
      await init(projectId, { readOnly });
    }, RECONNECT_DELAY_MS);
  }

  window.Collaboration = {
    init,
    shutdown,
    // Gated on the session, not on the channel: while it reconnects, edits wait in the queue.
    isActive: () => session.initialised || wantedProjectId !== null,
    isReadOnly: () => session.readOnly,
    getProjectId: () => wantedProjectId,
  };
})();
