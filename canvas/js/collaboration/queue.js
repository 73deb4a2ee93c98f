// The one outlet for channel operations (broadcasts and presence updates): at most one every
// 200 ms, a newer operation of the same key replacing the waiting one, and a growing pause when
// the backend reports a rate limit. Operations wait while their project's channel is not joined
// (a reconnect) and go out on the channel that is joined when they run.
(function () {
  'use strict';

  if (window.CollabQueue) return; // an implementation already present is kept

  const SPACING_MS = 200;
  const BASE_PAUSE_MS = 2000;
  const MAX_PAUSE_MS = 15000;
  const RATE_LIMIT_WINDOW_MS = 8000;
  const REPLY_WAIT_MS = 10000;
  const REPLY_CHECK_MS = 250;
  const PRESENCE_KEY = '__presence_track__';
  const RATE_LIMIT = /rate.?limit/i;

  let entries = []; // {kind, run(channel), key, projectId}
  let timer = null;
  let running = false;
  let lastStartedAt = -Infinity;
  let pausedUntil = 0;
  let pauseLength = BASE_PAUSE_MS;
  let lastRateLimitAt = -Infinity;

  const now = () => Date.now();
  const isPaused = () => now() < pausedUntil;
  const isRateLimit = (error) => RATE_LIMIT.test(String(error?.message ?? error ?? ''));

  function enqueue(kind, run, key) {
    const projectId = window.CollabChannel?.getProjectId?.() || window.Collaboration?.getProjectId?.() || null;
    if (!projectId) return false;
    const entry = { kind, run, key: key || null, projectId };
    const waiting = entry.key ? entries.findIndex((other) => other.key === entry.key && other.projectId === projectId) : -1;
    if (waiting >= 0) entries[waiting] = entry;
    else entries.push(entry);
    schedule();
    return true;
  }

  function schedule() {
    if (timer || running || entries.length === 0) return;
    const at = Math.max(pausedUntil, lastStartedAt + SPACING_MS);
    timer = setTimeout(drain, Math.max(0, at - now()));
  }

  // The channel an entry may run on now; undefined while it has to wait, null when its project's
  // session is over (the entry is dropped: it must never reach another project).
  function channelFor(entry) {
    const channel = window.CollabChannel?.get?.();
    const sameProject = window.CollabChannel?.getProjectId?.() === entry.projectId;
    if (channel && sameProject && channel.state === 'joined') return channel;
    return window.Collaboration?.getProjectId?.() === entry.projectId ? undefined : null;
  }

  // The client never settles an operation whose reply went down with its socket; waiting for it
  // would hold every later operation, so the wait ends once its channel has left or after a while.
  function outcomeOf(entry, channel) {
    return new Promise((resolve, reject) => {
      const started = now();
      const watch = setInterval(() => {
        if (channel.state === 'joined' && now() - started < REPLY_WAIT_MS) return;
        clearInterval(watch);
        resolve('timed out');
      }, REPLY_CHECK_MS);
      Promise.resolve().then(() => entry.run(channel)).then(
        (outcome) => { clearInterval(watch); resolve(outcome); },
        (error) => { clearInterval(watch); reject(error); },
      );
    });
  }

  async function drain() {
    timer = null;
    if (isPaused()) return schedule();
    if (pauseLength > BASE_PAUSE_MS && now() - lastRateLimitAt > RATE_LIMIT_WINDOW_MS) pauseLength = BASE_PAUSE_MS;
    while (entries.length && channelFor(entries[0]) === null) entries.shift();
    if (entries.length === 0) return undefined;
    const entry = entries[0];
    const channel = channelFor(entry);
    if (!channel) {
      // Disconnected: the entry waits for the session's channel to be joined again.
      lastStartedAt = now();
      return schedule();
    }
    entries.shift();
    running = true;
    lastStartedAt = now();
    try {
      const outcome = await outcomeOf(entry, channel);
      // The client answers a refused push with a status instead of throwing.
      if (typeof outcome === 'string' && outcome !== 'ok') throw new Error(outcome);
    } catch (error) {
      if (isRateLimit(error)) {
        entries.unshift(entry);
        pauseFor();
      } else {
        console.warn('[CollabQueue] Operation failed:', error?.message || error);
      }
    } finally {
      running = false;
    }
    return schedule();
  }

  function pauseFor(ms) {
    const at = now();
    if (at - lastRateLimitAt < RATE_LIMIT_WINDOW_MS) pauseLength = Math.min(pauseLength * 2, MAX_PAUSE_MS);
    else pauseLength = BASE_PAUSE_MS;
    lastRateLimitAt = at;
    const length = Number(ms) > 0 ? Number(ms) : pauseLength;
    pausedUntil = Math.max(pausedUntil, at + length);
    if (timer) {
      clearTimeout(timer);
      timer = null;
    }
    schedule();
  }

  window.CollabQueue = {
    send: (operation, key) => enqueue('send', operation, key),
    track: (operation) => enqueue('track', operation, PRESENCE_KEY),
    pauseFor,
    isPaused,
  };
})();
