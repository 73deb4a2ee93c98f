// Item and cursor messages on the project's channel. Every window is its own client: messages
// carry the window's session id, so another window of the same user applies them too.
(function () {
  'use strict';

  if (window.CollabBroadcast) return; // an implementation already present is kept

  const ITEM_EVENTS = { 'item-create': 'onItemCreate', 'item-update': 'onItemUpdate', 'item-delete': 'onItemDelete' };
  const BATCH_KINDS = { create: 'item-create', update: 'item-update', delete: 'item-delete' };
  const ITEM_TYPES = ['note', 'path', 'projectSettings'];
  const FIXED_ITEM_IDS = ['project-settings', 'project-layers'];

  const clientId = `client-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;

  let boundChannel = null;
  let handlers = {};

  const ownUserId = () => window.getUser?.()?.id || 'anonymous';
  const timestamp = () => (typeof window.CollabSync?.serverNow === 'function' ? window.CollabSync.serverNow() : Date.now());
  const isRecord = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const fromThisWindow = (payload) => payload.clientId === clientId;

  function isItemId(value) {
    return FIXED_ITEM_IDS.includes(value) || Boolean(window.NoteSecurity?.isSafeDomId?.(value));
  }

  // What a peer sends is checked for its shape here; the values inside are cleaned by whoever
  // applies them, as a file's are.
  function itemMessage(event, payload) {
    if (!isRecord(payload) || !isItemId(payload.itemId)) return null;
    const message = { itemId: payload.itemId, sender: typeof payload.sender === 'string' ? payload.sender : null };
    if (Number.isFinite(payload.timestamp)) message.timestamp = payload.timestamp;
    if (event === 'item-create') {
      if (!isRecord(payload.data)) return null;
      return { ...message, type: ITEM_TYPES.includes(payload.type) ? payload.type : null, data: payload.data };
    }
    if (event === 'item-update') {
      if (!isRecord(payload.changes)) return null;
      return { ...message, type: ITEM_TYPES.includes(payload.type) ? payload.type : null, changes: payload.changes };
    }
    return message;
  }

  function deliver(event, payload) {
    const message = itemMessage(event, payload);
    if (!message) return;
    try {
      handlers[ITEM_EVENTS[event]]?.(message);
    } catch (error) {
      console.warn(`[CollabBroadcast] Applying ${event} failed:`, error?.message || error);
    }
    window.dispatchEvent(new CustomEvent(`collab-${event}`, { detail: message }));
  }

  function receiveBatch(payload) {
    if (!isRecord(payload) || fromThisWindow(payload) || !Array.isArray(payload.changes)) return;
    for (const change of payload.changes) {
      const event = BATCH_KINDS[change?.type];
      if (!event) continue;
      const body = { itemId: change.itemId, sender: payload.sender };
      if (event === 'item-create') body.data = change.data;
      if (event === 'item-update') body.changes = change.data;
      deliver(event, body);
    }
  }

  function receiveCursor(payload) {
    if (!isRecord(payload) || fromThisWindow(payload)) return;
    if (!Number.isFinite(payload.x) || !Number.isFinite(payload.y) || typeof payload.sender !== 'string') return;
    handlers.onCursorMove?.({
      x: payload.x,
      y: payload.y,
      sender: payload.sender,
      clientId: typeof payload.clientId === 'string' ? payload.clientId : payload.sender,
      ...(typeof payload.name === 'string' ? { name: payload.name } : {}),
    });
  }

  function init(channel, newHandlers = {}) {
    boundChannel = channel;
    handlers = newHandlers || {};
    for (const event of Object.keys(ITEM_EVENTS)) {
      channel.on('broadcast', { event }, ({ payload }) => {
        if (channel !== boundChannel || !isRecord(payload) || fromThisWindow(payload)) return;
        deliver(event, payload);
      });
    }
    channel.on('broadcast', { event: 'item-batch' }, ({ payload }) => {
      if (channel === boundChannel) receiveBatch(payload);
    });
    channel.on('broadcast', { event: 'cursor-move' }, ({ payload }) => {
      if (channel === boundChannel) receiveCursor(payload);
    });
  }

  function queueMessage(event, payload, key) {
    if (!window.CollabChannel?.get?.() && !window.Collaboration?.getProjectId?.()) return false;
    const message = { type: 'broadcast', event, payload: { ...payload, clientId } };
    return window.CollabQueue.send((channel) => channel.send(message), key);
  }

  function create(itemId, type, data) {
    return queueMessage('item-create', { itemId, type, data, timestamp: timestamp(), sender: ownUserId() }, `create-${itemId}`);
  }

  function update(itemId, changes, itemType = null) {
    if (!window.CollabChannel?.get?.() && !window.Collaboration?.getProjectId?.()) {
      console.warn('[CollabBroadcast] No channel for the update of', itemId);
      return false;
    }
    return queueMessage('item-update', { itemId, type: itemType, changes, timestamp: timestamp(), sender: ownUserId() }, `update-${itemId}`);
  }

  function remove(itemId) {
    return queueMessage('item-delete', { itemId, timestamp: timestamp(), sender: ownUserId() }, `delete-${itemId}`);
  }

  function cursor(x, y) {
    if (window.CollabQueue?.isPaused?.()) return false;
    const name = text(window.getProfileData?.()?.display_name);
    return queueMessage('cursor-move', { x, y, sender: ownUserId(), ...(name ? { name } : {}) }, '__cursor__');
  }

  function text(value) {
    return typeof value === 'string' ? value.trim() : '';
  }

  window.CollabBroadcast = { init, create, update, delete: remove, cursor, clientId: () => clientId };
})();
