// Project files: the .quorvane archive (a ZIP of data.json, media and local fonts), saving it as
// a download, and opening archives and the older plain-JSON project files.
(function () {
  'use strict';

  const EXTENSION = '.quorvane';
  const ZIP_TYPES = ['application/zip', 'application/x-zip-compressed'];
  const ASSETS = 'assets/';
  const FONTS = 'assets/fonts/';
  const DEFAULT_SESSION_NAME = 'Local Project';
  // Member names are resource ids in this alphabet. An id outside it would have to be altered to
  // become a member, and two altered ids could then share one; such an id is never a member.
  const MEMBER_ID = /^[A-Za-z0-9_.-]+$/;
  const FORBIDDEN_NAME_CHARACTERS = /[<>:/\\|?*"\u0000-\u001f]/g;

  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const hasOwn = (map, key) => Object.prototype.hasOwnProperty.call(map, key);

  function isMemberId(id) {
    return typeof id === 'string' && MEMBER_ID.test(id) && !/^\.+$/.test(id);
  }

  // A project name without the characters file systems refuse.
  function cleanProjectName(name) {
    return String(name ?? '').replace(FORBIDDEN_NAME_CHARACTERS, ' ').replace(/\s+/g, ' ').trim() || 'project';
  }

  // The name a project file is saved under, before its extension.
  function cleanProjectFileName(name) {
    const clean = cleanProjectName(name);
    return clean.toLowerCase().endsWith(EXTENSION) ? clean.slice(0, -EXTENSION.length).trim() || 'project' : clean;
  }

  function reducedRecord(record, id) {
    return {
      id: record.id ?? id,
      type: record.type,
      refs: record.refs,
      created: record.created,
      mimeType: record.mimeType,
    };
  }

  function resourceBytes(id, record) {
    const blob = window.ResourceManager?.getRuntimeBlob(id);
    if (blob instanceof Blob) return blob;
    if (typeof record.data === 'string' && record.data.startsWith('data:')) {
      return window.ResourceManager.dataURLToBlob(record.data);
    }
    return null;
  }

  // The archive of the current board, generated as `type` ("blob" or "uint8array").
  async function buildProjectArchive(type = 'blob') {
    if (typeof JSZip !== 'function') throw new Error('The archive library is not loaded');
    const doc = window.serializeProjectData();
    const zip = new JSZip();
    zip.folder(ASSETS);
    const table = doc.resources || {};
    const reduced = {};
    for (const id of Object.keys(table)) {
      const record = table[id];
      if (!isMemberId(id) || !isObject(record)) continue;
      reduced[id] = reducedRecord(record, id);
      const bytes = resourceBytes(id, record);
      if (bytes) zip.file(`${ASSETS}${id}`, bytes);
    }
    doc.resources = reduced;
    const fontIds = Object.keys(isObject(doc.fonts) ? doc.fonts : {});
    if (fontIds.length > 0 && typeof window.getLocalFontBlob === 'function') {
      zip.folder(FONTS);
      const written = new Set();
      for (const id of fontIds) {
        const member = String(id).replace(/[^A-Za-z0-9_.-]/g, '');
        const blob = window.getLocalFontBlob(id);
        if (!member || written.has(member) || !(blob instanceof Blob)) continue;
        written.add(member);
        zip.file(`${FONTS}${member}`, blob);
      }
    }
    zip.file('data.json', utf8Bytes(JSON.stringify(doc)));
    return zip.generateAsync({ type });
  }

  // The archive library encodes strings in script (about 0.4 s for B1's 35 MB document); the
  // browser's encoder is several times faster. Mostly ASCII text fits a buffer an eighth larger.
  function utf8Bytes(text) {
    const encoder = new TextEncoder();
    const buffer = new Uint8Array(text.length + (text.length >> 3) + 16);
    const { read, written } = encoder.encodeInto(text, buffer);
    return read === text.length ? buffer.subarray(0, written) : encoder.encode(text);
  }

  function reportFailure(title, message) {
    if (window.AppDialogs?.alert) window.AppDialogs.alert({ title, message, danger: true });
    else window.showCloudError?.(message);
  }

  async function handleFileSaveAs(options = {}) {
    try {
      const saveName = cleanProjectFileName(options?.suggestedName);
      const blob = await buildProjectArchive('blob');
      window.downloadBlob(blob, `${saveName}${EXTENSION}`);
      window.markProjectClean?.();
      window.setLocalProjectSessionMeta?.({ name: saveName, saved: true });
      window.clearNonLiveAutosaveCache?.();
      return { success: true };
    } catch (error) {
      const message = error?.message || String(error || '') || 'Unknown save error';
      reportFailure('Save Failed', `Error saving file: ${message}`);
      return { error: message };
    }
  }

  // ---- opening ----

  function isArchiveFile(file) {
    return String(file.name || '').toLowerCase().endsWith(EXTENSION) || ZIP_TYPES.includes(file.type);
  }

  function sessionNameOf(file, archive) {
    const name = String(file.name || '');
    if (archive) {
      const base = name.toLowerCase().endsWith(EXTENSION) ? name.slice(0, -EXTENSION.length) : name;
      return base.trim() ? base : DEFAULT_SESSION_NAME;
    }
    const dot = name.lastIndexOf('.');
    const base = dot > 0 ? name.slice(0, dot) : name;
    return base.trim() ? base : DEFAULT_SESSION_NAME;
  }

  function parseDocument(text) {
    const doc = JSON.parse(text);
    if (!isObject(doc)) throw new Error('The project document is not an object');
    return doc;
  }

  // Everything is read before the board is touched, so a file that turns out to be unreadable
  // leaves the board, the cloud session and the undo history as they were.
  async function readArchive(file) {
    const zip = await JSZip.loadAsync(await file.arrayBuffer());
    const entry = zip.file('data.json');
    if (!entry) throw new Error('Invalid .quorvane file: missing data.json');
    // Decoded by the browser, not by the archive library's script decoder (0.35 s for B1).
    const doc = parseDocument(new TextDecoder().decode(await entry.async('uint8array')));
    const blobs = new Map();
    if (isObject(doc.resources)) {
      await Promise.all(Object.keys(doc.resources).map(async (id) => {
        const member = isMemberId(id) ? zip.file(`${ASSETS}${id}`) : null;
        if (!member) return;
        try {
          const mimeType = isObject(doc.resources[id]) && typeof doc.resources[id].mimeType === 'string' ? doc.resources[id].mimeType : '';
          blobs.set(id, new Blob([await member.async('uint8array')], { type: mimeType }));
        } catch (error) {
          console.warn(`[Open] Media member ${id} is unreadable:`, error);
        }
      }));
    }
    return { doc, blobs, fontsFolder: zip.folder(FONTS.slice(0, -1)) };
  }

  async function readLegacy(file) {
    return { doc: parseDocument(await file.text()), blobs: new Map(), fontsFolder: null };
  }

  function installResources(doc, blobs) {
    if (!isObject(doc.resources)) return;
    state.resources = Object.assign(Object.create(null), doc.resources);
    const registry = window.ResourceManager;
    if (!registry) return;
    registry.init();
    for (const [id, blob] of blobs) {
      registry.setRuntimeBlob(id, blob);
      // A URL made for an earlier board's medium of the same id must not show this one's.
      registry.objectUrls?.delete?.(id);
      registry.getOrCreateObjectURL(id);
    }
  }

  async function openFile(file) {
    const archive = isArchiveFile(file);
    let read;
    try {
      read = archive ? await readArchive(file) : await readLegacy(file);
    } catch (error) {
      console.error('[Open] Could not read the project file:', error);
      reportFailure('Open Failed', archive ? `Error loading .quorvane file: ${error?.message || error}` : 'Error loading file');
      return false;
    }
    try {
      await window.clearCurrentProject?.();
      window.clearCanvas?.({ skipDirtyMark: true });
      installResources(read.doc, read.blobs);
      if (read.fontsFolder && isObject(read.doc.fonts)) await window.loadLocalFontsFromZip?.(read.doc.fonts, read.fontsFolder);
      window.restoreProjectState(read.doc);
      if (!window.restoreProjectState.__sanitizedMutationsDetected) window.markProjectClean?.();
      window.setLocalProjectSessionMeta?.({ name: sessionNameOf(file, archive), saved: true });
      window.clearNonLiveAutosaveCache?.();
      return true;
    } catch (error) {
      console.error('[Open] Restoring the project failed:', error);
      reportFailure('Open Failed', archive ? `Error loading .quorvane file: ${error?.message || error}` : 'Error loading file');
      return false;
    }
  }

  // Opens run one after another: two restores never interleave.
  let openQueue = Promise.resolve();

  async function handleFileImport(input, options = {}) {
    const file = input?.files?.[0];
    if (!file) return;
    if (!options?.skipDirtyCheck) {
      const proceed = await window.ensureCanDiscardChanges?.({
        title: 'Open Project',
        message: 'Opening a project will replace your current canvas. Continue?',
      });
      if (proceed === false) {
        if ('value' in input) input.value = '';
        return;
      }
    }
    const run = openQueue.then(() => openFile(file));
    openQueue = run.catch(() => {});
    await run;
  }

  // The hidden file input of the header: its data attribute tells whether the dialog already asked.
  function wireFileInput() {
    const input = document.getElementById('file-upload');
    if (!input || input.dataset.importWired === '1') return;
    input.dataset.importWired = '1';
    input.addEventListener('change', async () => {
      const skipDirtyCheck = input.dataset.skipDirtyCheck === '1';
      delete input.dataset.skipDirtyCheck;
      await window.handleFileImport(input, { skipDirtyCheck });
      input.value = '';
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wireFileInput);
  else wireFileInput();

  Object.assign(window, {
    handleFileSaveAs,
    handleFileImport,
    buildProjectArchive,
    buildProjectArchiveBytes: () => buildProjectArchive('uint8array'),
    cleanProjectName,
    cleanProjectFileName,
  });
})();
