// The one realtime channel of the open project: "project:<id>", own broadcasts not echoed back,
// presence keyed by the user's id.
(function () {
  'use strict';

  if (window.CollabChannel) return; // an implementation already present is kept

  const RATE_LIMIT_CHECK_MS = 4000;
  const RATE_LIMIT = /rate.?limit/i;

  let channel = null;
  let projectId = null;
  let errorCallback = null;
  // Channels this page is closing on purpose: their "CLOSED" is no failure.
  const closing = new WeakSet();

  function init(id) {
    const client = window.getSupabase?.();
    if (!client) return null;
    if (channel && projectId === id) return channel;
    if (channel) destroy();
    const key = window.getUser?.()?.id || 'anonymous';
    channel = client.channel(`project:${id}`, { config: { broadcast: { self: false }, presence: { key } } });
    projectId = id;
    const own = channel;
    channel.on('system', {}, (payload) => onSystem(own, payload));
    return channel;
  }

  function onSystem(own, payload) {
    if (own !== channel || payload?.status !== 'error') return;
    const message = String(payload?.message ?? '');
    if (!RATE_LIMIT.test(message)) {
      triggerError(new Error(message || 'channel error'));
      return;
    }
    window.CollabQueue?.pauseFor();
    setTimeout(() => {
      if (own !== channel) return;
      if (own.state === 'errored' || own.state === 'closed') {
        triggerError({ recoverable: true, message: `channel-state-${own.state}` });
      }
    }, RATE_LIMIT_CHECK_MS);
  }

  function destroy() {
    if (!channel) return;
    const gone = channel;
    closing.add(gone);
    channel = null;
    projectId = null;
    try {
      window.getSupabase?.()?.removeChannel(gone);
    } catch (error) {
      console.warn('[CollabChannel] Removing the channel failed:', error?.message || error);
    }
  }

  function triggerError(error) {
    if (typeof errorCallback === 'function') errorCallback(error);
  }

  window.CollabChannel = {
    init,
    get: () => channel,
    getProjectId: () => projectId,
    destroy,
    isConnected: () => channel?.state === 'joined',
    isClosing: (candidate) => closing.has(candidate),
    onError(callback) {
      errorCallback = callback;
    },
    triggerError,
  };
})();
