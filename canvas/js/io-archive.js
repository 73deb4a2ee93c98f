// Project files: the .quorvane archive (a ZIP of data.json, media and local fonts), saving it as
// a download, and opening archives and the older plain-JSON project files.
(function () {
  'use strict';

  const EXTENSION = '.quorvane';
  const ZIP_TYPES = ['application/zip', 'application/x-zip-compressed'];
  const ASSETS = 'assets/';
  const FONTS = 'assets/fonts/';
  const DEFAULT_SESSION_NAME = 'Local Project';
  const OPENING_MESSAGE = 'Opening project...';
  const FORBIDDEN_NAME_CHARACTERS = /[<>:/\\|?*"\u0000-\u001f]/g;

  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const reader = () => window.ProjectFileReader;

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

  // The bytes of a medium, or null when there are none to write; a medium that cannot be read
  // is left out (its record stays) rather than failing the whole save.
  function resourceBytes(id, record) {
    const blob = window.ResourceManager.getRuntimeBlob(id);
    if (blob instanceof Blob) return blob;
    if (typeof record.data !== 'string' || !record.data.startsWith('data:')) return null;
    try {
      return window.ResourceManager.dataURLToBlob(record.data);
    } catch (error) {
      console.warn(`[Save] Medium ${id} has unreadable data and is saved without it:`, error?.message || error);
      return null;
    }
  }

  // The archive of the current board, generated as `type` ("blob" or "uint8array"). Cloud copies
  // leave the font files out (`fonts: false`); their list stays in the document.
  async function buildProjectArchive(type = 'blob', { fonts = true } = {}) {
    if (typeof JSZip !== 'function') throw new Error('The archive library is not loaded');
    const doc = window.serializeProjectData();
    const zip = new JSZip();
    zip.folder(ASSETS);
    const table = doc.resources || {};
    const reduced = {};
    for (const id of Object.keys(table)) {
      const record = table[id];
      if (!reader().isMemberId(id) || !isObject(record)) continue;
      reduced[id] = reducedRecord(record, id);
      const bytes = resourceBytes(id, record);
      if (bytes) zip.file(`${ASSETS}${id}`, bytes);
    }
    doc.resources = reduced;
    const fontIds = Object.keys(isObject(doc.fonts) ? doc.fonts : {});
    if (fonts && fontIds.length > 0 && typeof window.getLocalFontBlob === 'function') {
      zip.folder(FONTS);
      const written = new Set();
      for (const id of fontIds) {
        const member = reader().fontMember(id);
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
    window.AppDialogs.alert({ title, message, danger: true });
  }

  async function handleFileSaveAs(options = {}) {
    try {
      const saveName = cleanProjectFileName(options?.suggestedName);
      const blob = await buildProjectArchive('blob');
      window.downloadBlob(blob, `${saveName}${EXTENSION}`);
      window.markProjectClean();
      window.setLocalProjectSessionMeta({ name: saveName, saved: true });
      window.clearNonLiveAutosaveCache();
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

  // Checking the document is quick beside building the board: a third of the progress shown.
  const CHECK_SHARE = 1 / 3;

  // Everything is read and checked before the board is touched, so a file that turns out to be
  // unreadable or refused leaves the board, the cloud session and the undo history as they were;
  // a build that fails puts the old board back.
  async function readAndBuild(file, archive) {
    const busy = window.BoardBusy;
    const check = (doc) => window.prepareProjectDocument(doc, { onProgress: (done) => busy.progress(done * CHECK_SHARE) });
    const read = archive ? await reader().readArchive(file, check) : await reader().readLegacy(file, check);
    const prepared = read.checked;
    // Leaving the cloud project clears the undo history and the background: only once the old
    // board is held aside, so that a failed build puts them back with it.
    const session = window.getLocalProjectSessionMeta();
    const cloud = { project: window.getCloudProject?.() ?? null, access: window.getCloudAccessLevel?.() ?? null };
    const beforeBuild = async () => {
      await window.clearCurrentProject?.();
      if (read.fontsFolder && prepared.fonts) await window.loadLocalFontsFromZip?.(prepared.fonts, read.fontsFolder);
    };
    let repaired;
    try {
      repaired = await window.replaceBoard(prepared, {
        media: read.blobs,
        beforeBuild,
        onProgress: (done) => busy.progress(CHECK_SHARE + done * (1 - CHECK_SHARE)),
      });
    } catch (error) {
      window.setLocalProjectSessionMeta(session);
      window.setCloudProject?.(cloud.project);
      window.setCloudAccessLevel?.(cloud.access);
      throw error;
    }
    if (!repaired) window.markProjectClean();
    window.setLocalProjectSessionMeta({ name: sessionNameOf(file, archive), saved: true });
    window.clearNonLiveAutosaveCache();
  }

  async function openFile(file) {
    const archive = isArchiveFile(file);
    try {
      await window.BoardBusy.run(OPENING_MESSAGE, () => readAndBuild(file, archive));
      return true;
    } catch (error) {
      console.error('[Open] Could not open the project file:', error);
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
      const proceed = await window.ensureCanDiscardChanges({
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
