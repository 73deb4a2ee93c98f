// A live project's board as its item rows hold it: the rows read in pages, turned into a project
// document, and the media the notes name fetched from the project's storage. Nothing here
// touches the board.
(function () {
  'use strict';

  const PAGE_ROWS = 500;
  const MAX_PAGES = 400;
  const MEDIA_ATTEMPTS = 3;
  const MEDIA_RETRY_WAITS_MS = [1000, 2000];
  const REF_PREFIX = 'ref:';
  const NOTE_TYPES = new Set(['note', 'default', 'checklist', 'code', 'plaintext', 'sticky', 'image', 'video', 'gif', 'pdf', 'voice']);

  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // Every row of the project, in stacking order; null when they cannot be read.
  async function readProjectItemRows(projectId) {
    const client = window.getSupabase();
    const rows = [];
    for (let page = 0; page < MAX_PAGES; page++) {
      const from = page * PAGE_ROWS;
      let answer;
      try {
        answer = await client.from('project_items').select('*').eq('project_id', projectId)
          .order('z_index', { ascending: true }).order('id', { ascending: true })
          .range(from, from + PAGE_ROWS - 1);
        if (answer.error) throw answer.error;
      } catch (error) {
        console.warn('[Cloud] Item rows could not be read:', error?.message || error);
        return null;
      }
      const { data } = answer;
      const list = Array.isArray(data) ? data : [];
      rows.push(...list);
      if (list.length < PAGE_ROWS) return rows;
    }
    console.warn(`[Cloud] The project has more than ${MAX_PAGES * PAGE_ROWS} item rows; the first ones are used`);
    return rows;
  }

  function noteOf(row) {
    const data = isObject(row.data) ? row.data : {};
    if (row.type === 'note') return { ...data };
    return { ...data, type: typeof data.type === 'string' && data.type ? data.type : row.type };
  }

  // The project document the rows describe; the notes are cleaned with every other document's
  // when the board is built from it.
  function projectDataFromItems(rows) {
    const doc = {
      notes: [],
      paths: [],
      layers: [],
      activeLayerId: null,
      resources: {},
      projectSettings: { viewX: 0, viewY: 0, scale: 1, backgroundColor: null },
    };
    for (const row of rows) {
      if (NOTE_TYPES.has(row.type)) doc.notes.push(noteOf(row));
      else if (row.type === 'path') doc.paths.push(row.data);
      else if (row.type === 'layers') {
        const data = row.data;
        if (Array.isArray(data)) doc.layers = data;
        else if (isObject(data)) {
          doc.layers = Array.isArray(data.layers) ? data.layers : [];
          if (typeof data.activeLayerId === 'string') doc.activeLayerId = data.activeLayerId;
        } else doc.layers = [];
      } else if (row.type === 'projectSettings' && isObject(row.data)) {
        Object.assign(doc.projectSettings, row.data);
      }
    }
    return doc;
  }

  function collectRefs(value, ids) {
    if (typeof value === 'string') {
      if (value.startsWith(REF_PREFIX) && value.length > REF_PREFIX.length) ids.add(value.slice(REF_PREFIX.length));
    } else if (value && typeof value === 'object') {
      for (const key of Object.keys(value)) collectRefs(value[key], ids);
    }
  }

  // The media ids the notes name: a content that is a reference, or references inside a rich
  // note's JSON content.
  function referencedMediaIds(notes) {
    const ids = new Set();
    for (const note of notes) {
      const content = note?.content;
      if (typeof content !== 'string') continue;
      if (content.startsWith(REF_PREFIX)) {
        collectRefs(content, ids);
        continue;
      }
      const text = content.trim();
      if (!text.startsWith('{') && !text.startsWith('[')) continue;
      try {
        collectRefs(JSON.parse(text), ids);
      } catch {
        // Not JSON: no references inside.
      }
    }
    return [...ids];
  }

  async function downloadWithRetries(projectId, id) {
    for (let attempt = 1; attempt <= MEDIA_ATTEMPTS; attempt++) {
      try {
        const result = await window.downloadProjectAsset(projectId, id, { kind: 'asset' });
        if (result?.success) return result.blob;
      } catch (error) {
        if (attempt === MEDIA_ATTEMPTS) console.warn(`[Cloud] Medium ${id} could not be fetched:`, error?.message || error);
      }
      if (attempt < MEDIA_ATTEMPTS) await wait(MEDIA_RETRY_WAITS_MS[attempt - 1]);
    }
    console.warn(`[Cloud] Medium ${id} is missing after ${MEDIA_ATTEMPTS} attempts`);
    return null;
  }

  // Fetches the named media all at once; a medium that never arrives is left out. Answers the
  // bytes by id and their records.
  async function downloadItemMedia(projectId, ids) {
    const blobs = new Map();
    const records = {};
    await Promise.all(ids.map(async (id) => {
      const blob = await downloadWithRetries(projectId, id);
      if (!blob) return;
      blobs.set(id, blob);
      records[id] = { id, type: window.cloudMediaType(blob.type || ''), refs: 1, created: Date.now(), mimeType: blob.type || '', fromCloud: true };
    }));
    return { blobs, records };
  }

  window.ProjectItemsReader = { readProjectItemRows, projectDataFromItems, referencedMediaIds, downloadItemMedia };
})();
