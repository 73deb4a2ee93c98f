// The one doorway from board code to the live session: each hook sends the change to the other
// clients and stores the item's whole record in the project's item rows. Also the two records
// notes and drawings travel in.
(function () {
  'use strict';

  if (window.CollabHooks) return; // an implementation already present is kept

  const DEBOUNCE_MS = 100;
  const PATH_FLUSH_TIMEOUT_MS = 1500;
  const REF_PREFIX = 'ref:';

  let active = false;
  let hookSession = 0;
  const pending = new Map(); // item id -> {timer, store()}

  const records = () => window.ItemRecords;
  const broadcast = () => window.CollabBroadcast;
  const sync = () => window.CollabSync;
  const projectId = () => window.CollabChannel?.getProjectId?.() || window.Collaboration?.getProjectId?.() || null;
  const finite = (value) => (Number.isFinite(Number(value)) && value !== '' && value !== null ? Number(value) : null);

  function warn(what, error) {
    console.warn(`[CollabHooks] ${what}:`, error?.message || error);
  }

  // ---- records ----

  function serializeNote(note) {
    if (!note?.classList?.contains('note')) return null;
    const fields = records().noteFields(note);
    const z = parseInt(note.style.zIndex, 10);
    return {
      id: fields.id,
      type: note.dataset.type || 'default',
      x: fields.x,
      y: fields.y,
      w: fields.w,
      h: fields.h,
      z: Number.isFinite(z) ? z : 0,
      layer: fields.layer,
      layerOffset: fields.layerOffset,
      bg: fields.bg,
      bodyBg: fields.bodyBg,
      title: fields.title,
      titleHtml: fields.titleHtml,
      content: fields.content,
      rotation: fields.rotation,
      clean: fields.clean,
      lang: note.dataset.lang || '',
      minimized: fields.minimized,
      pinned: fields.pinned,
      shape: fields.shape,
      align: fields.align,
      borderColor: fields.borderColor,
      borderStyle: fields.borderStyle,
      borderWidth: fields.borderWidth,
      textColor: window.getNotePrimaryTextColor(note) || '',
      titleColor: window.getNoteTitleColor(note) || '',
      ...records().editorFont(note),
      secondaryColor: fields.secondaryColor,
    };
  }

  function serializePath(path) {
    if (!path?.getAttribute) return null;
    const { transform, editable, opacity, fillOpacity, ...fields } = records().pathFields(path);
    const unit = (value) => (finite(value) ? Number(value) : 1);
    return {
      id: fields.id,
      d: fields.d,
      stroke: fields.stroke,
      fill: fields.fill,
      width: fields.width,
      layer: fields.layer,
      layerOrder: fields.layerOrder,
      dash: fields.dash,
      arrow: fields.arrow,
      dynamicInk: false,
      opacity: unit(opacity),
      fillOpacity: unit(fillOpacity),
      rotation: fields.rotation,
      scale: fields.scale,
      translate: fields.translate,
      ...(editable || {}),
    };
  }

  function pathOrderKey(data, element) {
    const layerId = data?.layer || element?.dataset.layer || '';
    const layer = (state.layers || []).find((entry) => entry.id === layerId);
    const inLayer = finite(data?.layerOrder) ?? finite(element?.dataset.layerOrder) ?? 0;
    return (finite(layer?.order) ?? 0) * 1000 + Math.max(0, inLayer);
  }

  // "ref:<id>" content, and every "ref:" string inside JSON content (a mood board's images).
  function resourceRefs(content) {
    if (typeof content !== 'string') return [];
    if (content.startsWith(REF_PREFIX)) return [content.slice(REF_PREFIX.length)];
    let parsed;
    try {
      parsed = JSON.parse(content);
    } catch {
      return [];
    }
    const found = [];
    const walk = (value) => {
      if (typeof value === 'string' && value.startsWith(REF_PREFIX)) found.push(value.slice(REF_PREFIX.length));
      else if (value && typeof value === 'object') Object.values(value).forEach(walk);
    };
    walk(parsed);
    return found;
  }

  async function uploadRefs(content) {
    const project = projectId();
    if (!project || typeof window.uploadProjectAssetOnce !== 'function') return;
    for (const id of new Set(resourceRefs(content))) {
      const blob = window.ResourceManager?.getRuntimeBlob?.(id);
      if (!blob) continue;
      try {
        // Each medium goes up once per project: an update of its note sends only the note.
        const result = await window.uploadProjectAssetOnce(project, id, blob);
        if (result?.error) warn(`Uploading ${id} failed`, result.error);
      } catch (error) {
        warn(`Uploading ${id} failed`, error);
      }
    }
  }

  // ---- hooks ----

  const isCurrent = (session) => active && session === hookSession;

  function store(itemId, type, data, zIndex) {
    Promise.resolve(sync()?.save?.(itemId, type, data, zIndex)).catch((error) => warn(`Storing ${itemId} failed`, error));
  }

  // A voice memo recorded as a data URL travels as a resource, like every other medium.
  function voiceAsResource(noteData) {
    if (noteData?.type !== 'voice' || !String(noteData.content || '').startsWith('data:audio')) return noteData;
    try {
      const id = window.ResourceManager.registerResource(noteData.content, 'audio');
      return id ? { ...noteData, content: `${REF_PREFIX}${id}` } : noteData;
    } catch (error) {
      warn('Converting a voice memo failed', error);
      return noteData;
    }
  }

  async function noteCreate(noteId, noteData) {
    if (!active || !noteData) return;
    const session = hookSession;
    const data = voiceAsResource(noteData);
    await uploadRefs(data.content);
    if (!isCurrent(session)) {
      if (projectId()) store(noteId, 'note', data, data.z || 0);
      return;
    }
    broadcast()?.create(noteId, 'note', data);
    store(noteId, 'note', data, data.z || 0);
  }

  // One pending update per item; the latest call's changes win. Disabling the hooks stores what
  // is pending without sending it.
  function debounce(itemId, send, storeNow) {
    const previous = pending.get(itemId);
    if (previous) clearTimeout(previous.timer);
    const session = hookSession;
    const entry = {
      storeNow,
      timer: setTimeout(() => {
        pending.delete(itemId);
        if (!isCurrent(session)) return;
        send();
        storeNow();
      }, DEBOUNCE_MS),
    };
    pending.set(itemId, entry);
  }

  function noteUpdate(noteId, changes) {
    if (!active) return;
    const storeNote = () => {
      const record = serializeNote(document.getElementById(noteId));
      if (!record) return;
      store(noteId, 'note', record, record.z);
      uploadRefs(record.content);
    };
    debounce(noteId, () => {
      const record = serializeNote(document.getElementById(noteId));
      const delta = changes && typeof changes === 'object' ? changes : record;
      if (delta) broadcast()?.update(noteId, delta, 'note');
    }, storeNote);
  }

  function noteDelete(noteId) {
    if (!active) return;
    cancelPending(noteId);
    broadcast()?.delete(noteId);
    Promise.resolve(sync()?.delete?.(noteId)).catch((error) => warn(`Deleting ${noteId} failed`, error));
  }

  function pathCreate(pathId, pathData) {
    if (!active || !pathData) return;
    broadcast()?.create(pathId, 'path', pathData);
    store(pathId, 'path', pathData, pathOrderKey(pathData, document.getElementById(pathId)));
  }

  function pathCreateBatch(items) {
    if (!active) return;
    const valid = (Array.isArray(items) ? items : []).filter((item) => item?.id && item.data);
    for (const { id, data } of valid) broadcast()?.create(id, 'path', data);
    saveMany(valid.map(({ id, data }) => ({ itemId: id, type: 'path', data, zIndex: pathOrderKey(data, document.getElementById(id)) })));
  }

  function saveMany(rows, options) {
    if (!rows.length) return Promise.resolve();
    return Promise.resolve(sync()?.saveMany?.(rows, options)).catch((error) => warn('Storing drawings failed', error));
  }

  function pathUpdate(pathId, changes) {
    if (!active) return;
    const storePath = () => {
      const element = document.getElementById(pathId);
      const record = serializePath(element);
      if (record) store(pathId, 'path', record, pathOrderKey(record, element));
    };
    debounce(pathId, () => broadcast()?.update(pathId, changes || {}, 'path'), storePath);
  }

  async function pathUpdateBatch(items, options = {}) {
    if (!active) return;
    const valid = (Array.isArray(items) ? items : []).filter((item) => item?.id);
    const rows = [];
    for (const item of valid) {
      cancelPending(item.id);
      broadcast()?.update(item.id, item.changes || {}, 'path');
      const element = document.getElementById(item.id);
      const data = item.fullData || serializePath(element);
      if (data) rows.push({ itemId: item.id, type: 'path', data, zIndex: pathOrderKey(data, element) });
    }
    const now = Boolean(options.immediate || options.flushNow);
    await saveMany(rows, now ? { flushNow: true } : undefined);
    if (now) {
      await Promise.resolve(sync()?.flushPathWrites?.({ timeoutMs: options.timeoutMs || PATH_FLUSH_TIMEOUT_MS }))
        .catch((error) => warn('Flushing drawings failed', error));
    }
  }

  function pathDelete(pathId) {
    if (!active) return;
    cancelPending(pathId);
    broadcast()?.delete(pathId);
    Promise.resolve(sync()?.delete?.(pathId)).catch((error) => warn(`Deleting ${pathId} failed`, error));
  }

  function cancelPending(itemId) {
    const entry = pending.get(itemId);
    if (entry) clearTimeout(entry.timer);
    pending.delete(itemId);
  }

  function enable() {
    active = true;
    hookSession += 1;
  }

  function disable() {
    active = false;
    hookSession += 1;
    for (const [itemId, entry] of pending) {
      clearTimeout(entry.timer);
      try {
        entry.storeNow();
      } catch (error) {
        warn(`Storing ${itemId} failed`, error);
      }
    }
    pending.clear();
  }

  window.CollabHooks = {
    enable,
    disable,
    noteCreate,
    noteUpdate,
    noteDelete,
    pathCreate,
    pathCreateBatch,
    pathUpdate,
    pathUpdateBatch,
    pathDelete,
    serializeNote,
    serializePath,
  };
})();
