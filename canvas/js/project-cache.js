// The viewers' copy of shared project rows, kept in local storage with the server's version
// number, so a viewer can still open a project whose fresh load fails.
(function () {
  'use strict';

  const KEY_PREFIX = 'quorvane-project-cache-';

  const keyOf = (projectId) => `${KEY_PREFIX}${projectId}`;
  const cachesFor = (accessLevel) => accessLevel !== 'owner' && accessLevel !== 'editor';

  function readEntry(key) {
    try {
      const entry = JSON.parse(localStorage.getItem(key));
      return entry && typeof entry === 'object' && !Array.isArray(entry) ? entry : null;
    } catch {
      return null;
    }
  }

  async function get(projectId, accessLevel) {
    if (!projectId || !cachesFor(accessLevel)) return null;
    const key = keyOf(projectId);
    if (localStorage.getItem(key) === null) return null;
    const entry = readEntry(key);
    if (!entry) {
      localStorage.removeItem(key);
      return null;
    }
    return { data: entry.data ?? null, version: entry.version ?? null };
  }

  // Makes room by dropping the older half of the cached projects.
  function evictOldestHalf() {
    const entries = [];
    for (let index = 0; index < localStorage.length; index++) {
      const key = localStorage.key(index);
      if (key?.startsWith(KEY_PREFIX)) entries.push({ key, cachedAt: Number(readEntry(key)?.cachedAt) || 0 });
    }
    entries.sort((a, b) => a.cachedAt - b.cachedAt);
    for (const { key } of entries.slice(0, Math.ceil(entries.length / 2))) localStorage.removeItem(key);
  }

  function set(projectId, data, version) {
    if (!projectId) return;
    const text = JSON.stringify({ data, version, cachedAt: Date.now() });
    try {
      localStorage.setItem(keyOf(projectId), text);
    } catch {
      evictOldestHalf();
      try {
        localStorage.setItem(keyOf(projectId), text);
      } catch (error) {
        console.warn('[Cloud] Project cache entry could not be stored:', error?.message || error);
      }
    }
  }

  window.ProjectCache = { get, set };
})();
