// The other clients' pointers on the board, gliding to each new position and fading when idle;
// and this window's pointer, sent to them while anyone else is here.
(function () {
  'use strict';

  if (window.GhostCursors) return; // an implementation already present is kept

  const BROADCAST_INTERVAL_MS = 150;
  const SMOOTHING = 0.4;
  const SNAP_DISTANCE = 0.5;
  const FADE_AFTER_MS = 3000;
  const REMOVE_AFTER_MS = 5000;
  const STALE_CHECK_MS = 1000;
  const PALETTE = ['#ef4444', '#f97316', '#f59e0b', '#84cc16', '#22c55e', '#14b8a6', '#06b6d4', '#0ea5e9',
    '#3b82f6', '#6366f1', '#8b5cf6', '#a855f7', '#ec4899', '#f43f5e'];
  const POINTER_PATH = 'M5.5 3.21V20.8l6.01-6.01h7.39L5.5 3.21z';
  const SVG_NS = 'http://www.w3.org/2000/svg';

  const cursors = new Map(); // client id -> {element, badge, x, y, targetX, targetY, lastSeen, userId}
  let enabled = false;
  let frame = null;
  let staleTimer = null;
  let pending = null;
  let lastSentAt = -Infinity;
  let sendTimer = null;

  function container() {
    let element = document.getElementById('ghost-cursors');
    const content = window.boardElement('content');
    if (!element && content) {
      element = document.createElement('div');
      element.id = 'ghost-cursors';
      element.className = 'ghost-cursors-container';
      content.appendChild(element);
    }
    return element;
  }

  function buildCursor(userId, name) {
    const color = window.collabColorFromId(userId, PALETTE, PALETTE[0]);
    const element = document.createElement('div');
    element.className = 'ghost-cursor';
    element.dataset.userId = userId;
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('width', '24');
    svg.setAttribute('height', '24');
    svg.setAttribute('viewBox', '0 0 24 24');
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', POINTER_PATH);
    path.setAttribute('fill', color);
    path.setAttribute('stroke', '#ffffff');
    path.setAttribute('stroke-width', '1.5');
    svg.appendChild(path);
    const badge = document.createElement('span');
    badge.className = 'ghost-cursor-name';
    badge.style.backgroundColor = color;
    badge.textContent = name || 'User';
    element.append(svg, badge);
    return { element, badge };
  }

  const place = (cursor) => { cursor.element.style.transform = `translate(${cursor.x}px, ${cursor.y}px)`; };

  function onCursorMove(event) {
    const { sender, clientId, x, y, name } = event.detail || {};
    const key = clientId || sender;
    if (!key || !Number.isFinite(x) || !Number.isFinite(y)) return;
    if (key === window.CollabBroadcast?.clientId?.()) return;
    let cursor = cursors.get(key);
    if (!cursor) {
      const parts = buildCursor(sender, typeof name === 'string' ? name.slice(0, 80) : '');
      cursor = { ...parts, userId: sender, x, y, targetX: x, targetY: y, lastSeen: Date.now() };
      cursors.set(key, cursor);
      place(cursor);
      container()?.appendChild(cursor.element);
    }
    cursor.targetX = x;
    cursor.targetY = y;
    cursor.lastSeen = Date.now();
    const shown = typeof name === 'string' && name ? name.slice(0, 80) : 'User';
    if (cursor.badge.textContent !== shown) cursor.badge.textContent = shown;
    cursor.element.style.opacity = '1';
  }

  function removeCursor(key) {
    cursors.get(key)?.element.remove();
    cursors.delete(key);
  }

  function onPresenceLeave(event) {
    const userId = event.detail?.key;
    for (const [key, cursor] of cursors) if (cursor.userId === userId) removeCursor(key);
  }

  function animate() {
    for (const cursor of cursors.values()) {
      const dx = cursor.targetX - cursor.x;
      const dy = cursor.targetY - cursor.y;
      if (Math.abs(dx) < SNAP_DISTANCE && Math.abs(dy) < SNAP_DISTANCE) {
        cursor.x = cursor.targetX;
        cursor.y = cursor.targetY;
      } else {
        cursor.x += dx * SMOOTHING;
        cursor.y += dy * SMOOTHING;
      }
      place(cursor);
    }
    frame = requestAnimationFrame(animate);
  }

  function checkStale() {
    const now = Date.now();
    for (const [key, cursor] of cursors) {
      const silence = now - cursor.lastSeen;
      if (silence > REMOVE_AFTER_MS) removeCursor(key);
      else if (silence > FADE_AFTER_MS) cursor.element.style.opacity = String(1 - (silence - FADE_AFTER_MS) / 2000);
    }
  }

  // ---- this window's pointer ----

  function sendPending() {
    clearTimeout(sendTimer);
    sendTimer = null;
    if (!pending) return;
    const { x, y } = pending;
    pending = null;
    lastSentAt = Date.now();
    window.CollabBroadcast?.cursor(x, y);
  }

  function onPointerMove(event) {
    const { x, y } = window.clientToBoard(event.clientX, event.clientY);
    if (x < 0 || y < 0) return;
    if (window.CollabPresence?.hasPeers?.()) {
      pending = { x, y };
      const since = Date.now() - lastSentAt;
      if (since >= BROADCAST_INTERVAL_MS) sendPending();
      else if (!sendTimer) sendTimer = setTimeout(sendPending, BROADCAST_INTERVAL_MS - since);
    } else {
      pending = null;
      clearTimeout(sendTimer);
      sendTimer = null;
    }
    window.CollabPresence?.updateCursor?.(x, y);
  }

  function onHidden() {
    if (document.visibilityState === 'hidden') sendPending();
  }

  function enable() {
    if (enabled) return;
    enabled = true;
    const element = container();
    if (element) element.style.display = '';
    window.addEventListener('collab-cursor-move', onCursorMove);
    window.addEventListener('collab-presence-leave', onPresenceLeave);
    document.addEventListener('mousemove', onPointerMove);
    window.addEventListener('blur', sendPending);
    document.addEventListener('visibilitychange', onHidden);
    staleTimer = setInterval(checkStale, STALE_CHECK_MS);
    frame = requestAnimationFrame(animate);
  }

  function disable() {
    if (!enabled) return;
    enabled = false;
    window.removeEventListener('collab-cursor-move', onCursorMove);
    window.removeEventListener('collab-presence-leave', onPresenceLeave);
    document.removeEventListener('mousemove', onPointerMove);
    window.removeEventListener('blur', sendPending);
    document.removeEventListener('visibilitychange', onHidden);
    clearInterval(staleTimer);
    cancelAnimationFrame(frame);
    clearTimeout(sendTimer);
    sendTimer = null;
    pending = null;
    for (const key of [...cursors.keys()]) removeCursor(key);
    const element = document.getElementById('ghost-cursors');
    if (element) element.style.display = 'none';
  }

  window.GhostCursors = { enable, disable };
})();
