// The live project's items in its item rows: loads them when a session starts, writes every local
// change as a whole row, gathers drawing writes into bulk calls, keeps writes that could not be
// made in a retry queue in local storage, and judges incoming changes by last writer wins on a
// clock set to the server's.
(function () {
  'use strict';

  if (window.CollabSync) return; // an implementation already present is kept

  const QUEUE_KEY_PREFIX = 'quorvane-collab-sync-queue-v1:';
  const MAX_QUEUE_ENTRIES = 1500;
  const RETRY_BASE_MS = 1500;
  const RETRY_MAX_MS = 15000;
  const MAX_ATTEMPTS = 10;
  const CHUNK_SIZE = 150;
  const PATH_FLUSH_DELAY_MS = 75;
  const ONLINE_FLUSH_DELAY_MS = 300;
  const VISIBLE_FLUSH_DELAY_MS = 500;
  const START_FLUSH_DELAY_MS = 250;
  const QUEUED_FLUSH_DELAY_MS = 350;
  const LEFTOVER_FLUSH_DELAY_MS = 1500;
  const DROPPED_MESSAGE = 'Sync failed: a change could not be saved after 10 attempts.';
  const PERMISSION_TEXT = /access denied|permission|not authorized|not authenticated/i;
  const REPEATABLE_TEXT = /network|fetch|timeout|offline|connection/i;

  let sessionProjectId = null;
  let readOnly = false;
  let writing = false;
  let listenersBound = false;
  let clockOffset = 0;
  let cache = new Map();
  // Whether the cache holds the session's rows as read at its start (false after a failed read).
  let rowsRead = false;
  let queue = [];
  const pathBuffer = new Map(); // item id -> {itemId, data, zIndex, editedAt}
  let pathTimer = null;
  let pathFlush = null; // the running drawing flush
  let flushRunning = false;
  let flushTimer = null;
  let retryDelay = RETRY_BASE_MS;
  const status = { state: 'idle', lastError: null, lastSyncAt: null };

  const isRecord = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const online = () => navigator.onLine !== false;
  const client = () => window.getSupabase?.() || null;
  const serverNow = () => Date.now() + clockOffset;
  const queueKey = (projectId) => `${QUEUE_KEY_PREFIX}${projectId}`;
  const canWrite = () => writing && online() && Boolean(client());

  // After disable() no project: a board that is no longer live writes nowhere.
  function currentProject() {
    if (!sessionProjectId) return null;
    return window.CollabChannel?.getProjectId?.() || sessionProjectId;
  }

  // ---- status ----

  function getStatus() {
    return {
      state: status.state,
      online: online(),
      queueCount: queue.length,
      pathBufferedCount: pathBuffer.size,
      pathFlushInProgress: Boolean(pathFlush),
      projectId: currentProject(),
      lastError: status.lastError,
      lastSyncAt: status.lastSyncAt,
    };
  }

  function report(state, { lastError, synced = false } = {}) {
    status.state = state;
    if (lastError !== undefined) status.lastError = lastError;
    if (synced) {
      status.lastSyncAt = serverNow();
      status.lastError = null;
    }
    window.dispatchEvent(new CustomEvent('collab-sync-status', { detail: getStatus() }));
  }

  const waitingState = () => (online() ? 'queued' : 'offline');
  const nothingPending = () => queue.length === 0 && pathBuffer.size === 0 && !pathFlush;

  function reportSyncedIfIdle() {
    if (nothingPending()) report('synced', { synced: true });
  }

  // ---- the clock ----

  async function calibrate(backend) {
    const before = Date.now();
    try {
      const { data, error } = await backend.rpc('get_server_time');
      const server = Date.parse(data);
      if (error || !data || !Number.isFinite(server)) return;
      const after = Date.now();
      clockOffset = Math.round(server - before - (after - before) / 2);
    } catch (error) {
      console.warn('[CollabSync] Server time unavailable:', error?.message || error);
    }
  }

  // ---- calls ----

  function failure(message, statusCode) {
    const error = new Error(message || 'Unknown error');
    error.status = Number(statusCode) || 0;
    return error;
  }

  async function call(name, args) {
    const backend = client();
    if (!backend) throw failure('No cloud client', 0);
    let answer;
    try {
      answer = await backend.rpc(name, args);
    } catch (error) {
      throw failure(error?.message || String(error), error?.status);
    }
    if (answer.error) throw failure(answer.error.message || String(answer.error), answer.status);
    return answer.data;
  }

  const isPermissionFailure = (error) => error.status === 401 || error.status === 403 || PERMISSION_TEXT.test(error.message);
  const worthRepeating = (error) => !online() || error.status >= 500 || REPEATABLE_TEXT.test(error.message);
  const editTime = (ms) => new Date(ms).toISOString();

  function timeOf(row) {
    for (const field of ['updated_at', 'last_modified_at', 'created_at']) {
      if (row?.[field] == null) continue;
      const ms = Date.parse(row[field]);
      if (Number.isFinite(ms)) return ms;
    }
    return null;
  }

  // The write carries its edit time, so the server keeps whichever edit is newer and a deleted
  // item stays deleted: a change queued offline and replayed later must not undo newer work.
  function upsertArgs(entry) {
    return {
      p_project_id: entry.projectId,
      p_item_id: entry.itemId,
      p_type: entry.type,
      p_data: entry.data,
      p_z_index: entry.zIndex,
      p_updated_at: editTime(entry.queuedAt),
    };
  }

  function cacheWrite(entry, lastModified) {
    if (entry.projectId !== currentProject()) return;
    cache.set(entry.itemId, {
      id: entry.itemId, project_id: entry.projectId, type: entry.type, data: entry.data, z_index: entry.zIndex, lastModified,
    });
  }

  // The server answers the item as it holds it: a newer edit of someone else's, or nothing when
  // the item was deleted after this edit.
  // The board shows what the server kept unless this page still has a newer edit of it to send.
  function cacheStored(entry, row) {
    if (entry.projectId !== currentProject()) return;
    const shown = () => !pathBuffer.has(entry.itemId) && !queue.some((queued) => queued !== entry && queued.itemId === entry.itemId);
    if (!isRecord(row)) {
      cache.delete(entry.itemId);
      if (shown()) render(entry.itemId, 'delete');
      return;
    }
    const stored = timeOf(row);
    if (stored !== null && stored > entry.queuedAt) {
      cache.set(entry.itemId, { ...cacheEntryOf(row, entry.itemId), lastModified: stored });
      if (shown()) render(entry.itemId, 'update');
    } else {
      cacheWrite(entry, entry.queuedAt);
    }
  }

  function render(itemId, action) {
    window.dispatchEvent(new CustomEvent('collab-render-item', { detail: { itemId, action } }));
  }

  // Items this page still has to write (queued, or drawings waiting in the buffer).
  function pendingItemIds() {
    return new Set([...queue.map((queued) => queued.itemId), ...pathBuffer.keys()]);
  }

  async function execute(entry) {
    if (entry.action === 'delete') {
      await call('delete_project_item', { p_project_id: entry.projectId, p_item_id: entry.itemId });
      if (entry.projectId === currentProject()) cache.delete(entry.itemId);
      return;
    }
    cacheStored(entry, await call('upsert_project_item', upsertArgs(entry)));
  }

  // ---- the retry queue ----

  function writeStored(projectId, list) {
    const key = queueKey(projectId);
    if (!list.length) {
      localStorage.removeItem(key);
      return;
    }
    const text = JSON.stringify(list);
    try {
      localStorage.setItem(key, text);
    } catch (error) {
      // A full store frees space (never at a queue's expense) and takes the queue once more.
      window.handleStorageOverflow?.();
      try {
        localStorage.setItem(key, text);
      } catch (again) {
        console.error('[CollabSync] The retry queue could not be stored:', again?.message || again);
      }
    }
  }

  function readStored(projectId) {
    const key = queueKey(projectId);
    let parsed;
    try {
      const text = localStorage.getItem(key);
      if (text === null) return [];
      parsed = JSON.parse(text);
    } catch {
      parsed = null;
    }
    if (!Array.isArray(parsed)) {
      localStorage.removeItem(key);
      return [];
    }
    return parsed.filter(isRecord).slice(-MAX_QUEUE_ENTRIES);
  }

  function storeQueue() {
    if (sessionProjectId) writeStored(sessionProjectId, queue);
  }

  const capped = (list) => (list.length > MAX_QUEUE_ENTRIES ? list.slice(list.length - MAX_QUEUE_ENTRIES) : list);

  function newEntry(fields, editedAt) {
    return { ...fields, queuedAt: Number.isFinite(editedAt) ? editedAt : serverNow(), attempts: 0 };
  }

  // A write of a project this page has since left still goes to that project's stored queue.
  function enqueue(fields, editedAt) {
    if (!fields?.action || !fields.projectId) return;
    const entry = newEntry(fields, editedAt);
    if (entry.projectId !== sessionProjectId) {
      writeStored(entry.projectId, capped([...readStored(entry.projectId), entry]));
      return;
    }
    queue.push(entry);
    if (queue.length > MAX_QUEUE_ENTRIES) queue.splice(0, queue.length - MAX_QUEUE_ENTRIES);
    storeQueue();
    report(waitingState());
    if (online()) scheduleFlush(QUEUED_FLUSH_DELAY_MS);
  }

  function scheduleFlush(delayMs) {
    clearTimeout(flushTimer);
    flushTimer = setTimeout(() => {
      flushTimer = null;
      flush();
    }, delayMs);
  }

  function removeEntry(list, entry) {
    const index = list.indexOf(entry);
    if (index >= 0) list.splice(index, 1);
  }

  async function flush() {
    if (flushRunning || !writing) return;
    flushRunning = true;
    try {
      await runFlush();
    } finally {
      flushRunning = false;
    }
  }

  async function runFlush() {
    await flushPathWrites();
    if (!queue.length) {
      if (pathBuffer.size) report('queued');
      else if (!online()) report('offline');
      else report('synced', { synced: true });
      return;
    }
    if (!online()) {
      report('offline');
      return;
    }
    const project = currentProject();
    if (!project || !client()) {
      report('queued');
      return;
    }
    report('syncing');
    const list = queue;
    while (list.length && list === queue && writing) {
      const entry = list[0];
      if (entry.projectId !== project) break;
      try {
        await execute(entry);
        if (list !== queue) return;
        removeEntry(list, entry);
        storeQueue();
        retryDelay = RETRY_BASE_MS;
      } catch (error) {
        if (list !== queue) return;
        entry.attempts = (Number(entry.attempts) || 0) + 1;
        entry.lastError = error.message;
        storeQueue();
        if (isPermissionFailure(error)) {
          removeEntry(list, entry);
          storeQueue();
          report('error', { lastError: error.message || 'Permission denied' });
          continue;
        }
        if (!worthRepeating(error) || entry.attempts >= MAX_ATTEMPTS) {
          removeEntry(list, entry);
          storeQueue();
          report('error', { lastError: error.message });
          window.notifyError(DROPPED_MESSAGE);
          continue;
        }
        retryDelay = Math.min(retryDelay * 2, RETRY_MAX_MS);
        report(waitingState(), { lastError: error.message });
        scheduleFlush(retryDelay);
        return;
      }
    }
    if (list !== queue) return;
    if (queue.length) {
      report('queued');
      scheduleFlush(LEFTOVER_FLUSH_DELAY_MS);
    } else {
      report('synced', { synced: true });
    }
  }

  function retryNow() {
    retryDelay = RETRY_BASE_MS;
    clearTimeout(flushTimer);
    flushTimer = null;
    return flush();
  }

  // ---- writes ----

  // Answers the project to write to, or null when the write is refused.
  function writableProject(what) {
    const project = currentProject();
    if (!project) {
      console.error(`[CollabSync] No live project: ${what} refused`);
      return null;
    }
    return readOnly ? null : project;
  }

  // Writes one entry at once; a failure other than a refusal of rights goes to the queue.
  // Answers false on a refusal of rights.
  async function writeOrQueue(entry) {
    try {
      await execute(entry);
      return true;
    } catch (error) {
      if (isPermissionFailure(error)) {
        report('error', { lastError: error.message || 'Permission denied' });
        return false;
      }
      const { queuedAt, attempts, ...fields } = entry;
      enqueue(fields, queuedAt);
      return true;
    }
  }

  async function save(itemId, type, data, zIndex = 0, options = {}) {
    const project = writableProject(`write of ${itemId || 'a new item'}`);
    if (!project) return null;
    const id = itemId || crypto.randomUUID();
    if (type === 'path') {
      enqueuePathUpserts([{ itemId: id, data, zIndex }], options);
      return id;
    }
    const fields = { action: 'upsert', projectId: project, itemId: id, type, data, zIndex: Number(zIndex) || 0 };
    const editedAt = serverNow();
    if (!canWrite()) {
      enqueue(fields, editedAt);
      return id;
    }
    if (!(await writeOrQueue(newEntry(fields, editedAt)))) return null;
    reportSyncedIfIdle();
    return id;
  }

  function enqueuePathUpsert(itemId, data, zIndex = 0, options = {}) {
    return enqueuePathUpserts([{ itemId, data, zIndex }], options)[0] || null;
  }

  function enqueuePathUpserts(items, options = {}) {
    const project = writableProject('drawing write');
    if (!project) return [];
    const editedAt = serverNow();
    const ids = [];
    for (const item of Array.isArray(items) ? items : []) {
      const itemId = item?.itemId || item?.id;
      if (!itemId || !item.data) continue;
      const fields = { action: 'upsert', projectId: project, itemId, type: 'path', data: item.data, zIndex: Number(item.zIndex) || 0 };
      cacheWrite(fields, editedAt);
      if (canWrite()) {
        pathBuffer.delete(itemId);
        pathBuffer.set(itemId, { itemId, data: item.data, zIndex: fields.zIndex, editedAt });
      } else {
        enqueue(fields, editedAt);
      }
      ids.push(itemId);
    }
    if (pathBuffer.size && ids.length) {
      report('queued');
      if (options.flushNow || options.immediate) {
        flushPathWrites();
      } else {
        clearTimeout(pathTimer);
        const delay = Number.isFinite(options.delayMs) ? options.delayMs : PATH_FLUSH_DELAY_MS;
        pathTimer = setTimeout(() => {
          pathTimer = null;
          flushPathWrites();
        }, delay);
      }
    }
    return ids;
  }

  const bufferedEntry = (project, write) => newEntry(
    { action: 'upsert', projectId: project, itemId: write.itemId, type: 'path', data: write.data, zIndex: write.zIndex }, write.editedAt);

  // Sends entries 150 per call; a chunk that fails is written one entry at a time. Answers
  // whether a chunk failed.
  async function writeInChunks(project, entries) {
    let failed = false;
    for (let start = 0; start < entries.length; start += CHUNK_SIZE) {
      const chunk = entries.slice(start, start + CHUNK_SIZE);
      try {
        await call('batch_upsert_items', {
          p_project_id: project,
          p_items: chunk.map((entry) => ({
            item_id: entry.itemId, type: entry.type, data: entry.data, z_index: entry.zIndex, updated_at: editTime(entry.queuedAt),
          })),
        });
        for (const entry of chunk) cacheWrite(entry, entry.queuedAt);
      } catch (error) {
        failed = true;
        console.warn('[CollabSync] Bulk write failed, writing one by one:', error.message);
        for (const entry of chunk) await writeOrQueue(entry);
      }
    }
    return failed;
  }

  function flushPathWrites(options = {}) {
    clearTimeout(pathTimer);
    pathTimer = null;
    const run = runPathFlush();
    const timeoutMs = Number(options?.timeoutMs) || 0;
    if (timeoutMs <= 0) return run;
    return Promise.race([run, new Promise((resolve) => setTimeout(() => resolve(false), timeoutMs))]);
  }

  async function runPathFlush() {
    while (pathFlush) await pathFlush.catch(() => {});
    const project = currentProject();
    if (!project) {
      if (pathBuffer.size) report('queued', { lastError: 'Missing active project for path sync' });
      return false;
    }
    if (!pathBuffer.size) return true;
    pathFlush = writeBuffered(project);
    try {
      await pathFlush;
    } finally {
      pathFlush = null;
    }
    if (queue.length) report(waitingState());
    else if (!pathBuffer.size) report(online() ? 'synced' : 'offline', { synced: online() });
    return true;
  }

  async function writeBuffered(project) {
    while (pathBuffer.size) {
      const entries = [...pathBuffer.values()].map((write) => bufferedEntry(project, write));
      pathBuffer.clear();
      if (!canWrite()) {
        for (const { queuedAt, attempts, ...fields } of entries) enqueue(fields, queuedAt);
        return;
      }
      report('syncing');
      await writeInChunks(project, entries);
    }
  }

  async function saveMany(items, options = {}) {
    const project = writableProject('bulk write');
    if (!project) return [];
    const valid = (Array.isArray(items) ? items : [])
      .map((item) => ({ itemId: item?.itemId || item?.id, type: item?.type, data: item?.data, zIndex: Number(item?.zIndex) || 0 }))
      .filter((item) => item.itemId && item.type && item.data);
    const drawings = valid.filter((item) => item.type === 'path');
    const others = valid.filter((item) => item.type !== 'path');
    const ids = drawings.length
      ? enqueuePathUpserts(drawings, { flushNow: options.flushNow, immediate: options.immediate, delayMs: options.delayMs })
      : [];
    if (!others.length) return ids;
    const editedAt = serverNow();
    const entries = others.map((item) => newEntry({ action: 'upsert', projectId: project, ...item }, editedAt));
    if (!canWrite()) {
      for (const { queuedAt, attempts, ...fields } of entries) enqueue(fields, queuedAt);
    } else if (!(await writeInChunks(project, entries))) {
      reportSyncedIfIdle();
    }
    return [...ids, ...others.map((item) => item.itemId)];
  }

  async function remove(itemId) {
    const project = writableProject(`deletion of ${itemId}`);
    if (!project || !itemId) return false;
    // A buffered write of the item would otherwise follow its deletion.
    pathBuffer.delete(itemId);
    const fields = { action: 'delete', projectId: project, itemId };
    if (!canWrite()) {
      enqueue(fields);
      return true;
    }
    return writeOrQueue(newEntry(fields));
  }

  // ---- loading ----

  function cacheEntryOf(row, key) {
    return {
      id: key,
      project_id: row.project_id,
      type: row.type,
      data: row.data,
      z_index: row.z_index,
      row_id: row.id,
      lastModified: timeOf(row) ?? serverNow(),
    };
  }

  // Reads the project's rows; for the session's project they replace the cache. Answers the rows,
  // or null when they cannot be read.
  async function readRows(projectId) {
    const rows = await window.ProjectItemsReader.readProjectItemRows(projectId);
    if (projectId !== sessionProjectId) return rows;
    rowsRead = Array.isArray(rows);
    cache = new Map();
    for (const row of Array.isArray(rows) ? rows : []) {
      const key = row?.item_id || row?.id;
      if (key) cache.set(String(key), cacheEntryOf(row, String(key)));
    }
    if (!Array.isArray(rows)) {
      if (queue.length) report('queued');
      else report('error', { lastError: online() ? 'Failed to fetch cloud items' : 'offline' });
    }
    return rows;
  }

  async function loadAll(projectId) {
    if (!projectId) return [];
    return (await readRows(projectId)) || [];
  }

  // ---- remote changes ----

  // Last writer wins: only a strictly newer change replaces what this page holds, and a delta
  // never creates an item.
  function applyRemote(change) {
    const itemId = change?.itemId;
    if (!itemId) return false;
    const timestamp = Number(change.timestamp);
    const entry = cache.get(itemId);
    if (entry && !(timestamp > entry.lastModified)) return false;
    const lastModified = Number.isFinite(timestamp) ? timestamp : serverNow();
    if (isRecord(change.data)) {
      cache.set(itemId, { id: itemId, type: change.type, data: change.data, lastModified });
      return true;
    }
    if (!entry || !isRecord(change.changes)) return false;
    const base = isRecord(entry.data) ? entry.data : {};
    cache.set(itemId, { ...entry, type: entry.type || change.type, data: { ...base, ...change.changes }, lastModified });
    return true;
  }

  function applyRemoteDelete(change) {
    if (change?.itemId) cache.delete(change.itemId);
  }

  // ---- start and stop ----

  function bindNetworkListeners() {
    if (listenersBound) return;
    listenersBound = true;
    window.addEventListener('online', () => {
      if (!sessionProjectId) return;
      report(queue.length ? 'queued' : 'synced', { synced: !queue.length });
      scheduleFlush(ONLINE_FLUSH_DELAY_MS);
    });
    window.addEventListener('offline', () => {
      if (sessionProjectId) report(queue.length ? 'offline' : 'idle');
    });
    document.addEventListener('visibilitychange', () => {
      if (sessionProjectId && document.visibilityState === 'visible' && online()) scheduleFlush(VISIBLE_FLUSH_DELAY_MS);
    });
  }

  async function init(projectId, options = {}) {
    const backend = client();
    if (!backend || !projectId) {
      console.error('[CollabSync] Cannot start without a cloud client and a project');
      return;
    }
    if (sessionProjectId && sessionProjectId !== projectId) disable();
    writing = false;
    sessionProjectId = projectId;
    readOnly = Boolean(options.readOnly);
    bindNetworkListeners();
    calibrate(backend);
    queue = readStored(projectId);
    report(queue.length ? waitingState() : 'idle');
    const rows = await readRows(projectId);
    if (sessionProjectId !== projectId) return;
    writing = !readOnly;
    // A failed read has reported itself.
    if (rows && queue.length) report(waitingState());
    else if (rows) report(online() ? 'synced' : 'offline', { synced: online() });
    if (queue.length && online() && !readOnly) scheduleFlush(START_FLUSH_DELAY_MS);
  }

  function disable() {
    clearTimeout(pathTimer);
    pathTimer = null;
    if (sessionProjectId) {
      for (const write of pathBuffer.values()) queue.push(bufferedEntry(sessionProjectId, write));
      queue = capped(queue);
    }
    pathBuffer.clear();
    writing = false;
    cache = new Map();
    rowsRead = false;
    clearTimeout(flushTimer);
    flushTimer = null;
    storeQueue();
    if (sessionProjectId) report(queue.length ? waitingState() : 'idle');
    sessionProjectId = null;
    readOnly = false;
    queue = [];
    retryDelay = RETRY_BASE_MS;
  }

  window.CollabSync = {
    init,
    disable,
    loadAll,
    save,
    saveMany,
    enqueuePathUpsert,
    enqueuePathUpserts,
    flushPathWrites,
    delete: remove,
    flush,
    retryNow,
    applyRemote,
    applyRemoteDelete,
    get: (itemId) => cache.get(itemId) || null,
    getAll: () => [...cache.values()],
    pendingItemIds: () => [...pendingItemIds()],
    hasRows: () => rowsRead,
    getStatus,
    serverNow,
  };
})();
