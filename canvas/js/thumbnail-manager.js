// Cover pictures of an open live project: one of its editors (the one holding the capturer role in
// presence) pictures the board at once and every five minutes while the project stays open.
(function () {
  'use strict';

  const CAPTURE_INTERVAL_MS = 300000;
  const ROLE_FIELD = 'is_thumbnail_capturer';

  let projectId = null;
  let timer = null;
  let holdsRole = false;
  let capturing = null;
  let captureAgain = false;

  const presence = () => window.CollabPresence;
  const ownId = () => window.getUser?.()?.id || null;

  function someoneElseCaptures() {
    const me = ownId();
    const online = presence()?.getOnlineUsers?.() || [];
    return online.some((user) => user && user.user_id !== me && user[ROLE_FIELD] === true);
  }

  async function setRole(value) {
    try {
      return Boolean(await presence()?.update?.({ [ROLE_FIELD]: value }));
    } catch (error) {
      console.warn('[Thumbnails] The capturer role could not be changed:', error?.message || error);
      return false;
    }
  }

  async function capture() {
    const id = projectId;
    if (!id || !window.getSupabase?.() || window.getCloudProject?.()?.id !== id) return;
    // Offline the picture could not be sent: rendering it would only cost the user a stall.
    if (navigator.onLine === false) return;
    // A picture of the board left behind may still be on its way: this board's comes after it.
    if (capturing) {
      captureAgain = captureAgain || capturing !== id;
      return;
    }
    capturing = id;
    try {
      const blob = await window.generateCoverPhoto?.(id);
      // The project may have been left while the picture was taken: never file another board under it.
      if (blob && projectId === id && window.getCloudProject?.()?.id === id) await window.uploadCoverPhoto?.(id, blob);
    } catch (error) {
      console.warn('[Thumbnails] Capture failed:', error?.message || error);
    } finally {
      capturing = null;
    }
    if (captureAgain) {
      captureAgain = false;
      await capture();
    }
  }

  async function start(id) {
    stop();
    if (!id) return;
    projectId = id;
    if (someoneElseCaptures()) return;
    holdsRole = true;
    await setRole(true);
    if (projectId !== id) return;
    timer = setInterval(capture, CAPTURE_INTERVAL_MS);
    await capture();
  }

  function stop() {
    if (timer) clearInterval(timer);
    timer = null;
    if (holdsRole) setRole(false);
    holdsRole = false;
    projectId = null;
  }

  window.addEventListener('pagehide', () => {
    if (holdsRole) setRole(false);
  });

  window.ThumbnailManager = { start, stop };
})();
