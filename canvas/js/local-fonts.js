// Font files a project carries with it: their bytes and records in memory, declared to the page as
// font faces and offered in the font pickers, written into project files and read back from them.
(function () {
  'use strict';

  const MAX_FONTS = 20;
  const MAX_FONT_BYTES = 10 * 1024 * 1024;
  const MAX_FAMILY_CHARS = 80;
  const MAX_FILE_NAME_CHARS = 200;
  const MAX_ID_CHARS = 160;
  const MAX_MIME_CHARS = 60;
  const MAX_ID_SUFFIX_CHARS = 90;
  const DEFAULT_MIME = 'font/ttf';
  const DEFAULT_FAMILY = 'Custom Font';
  const ACCEPTED_EXTENSION = /\.(woff2|ttf|otf)$/i;
  // First four bytes: WOFF2, TrueType (two forms), OpenType with CFF outlines.
  const SIGNATURES = ['774f4632', '00010000', '74727565', '4f54544f'];

  const blobs = new Map();
  const records = new Map();
  // The faces declared to the page, by font id: {face, url}.
  const declared = new Map();
  // Ids of the catalogue entries this module registered; the catalogue's other project fonts stay.
  let registeredIds = new Set();

  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);

  // ---- names ----

  const CONTROL_CHARACTERS = /[\u0000-\u001f\u007f-\u009f]/g;
  const TAG_SHAPES = /<[^>]*>/g;
  const CSS_ESCAPES = /\\[0-9a-fA-F]{1,6}\s?/g;
  const SCRIPTED_CALLS = /(url|expression|javascript)(?=\s*\()/gi;

  // A family name from a file or a document: no markup, escapes or calls, at most 80 characters.
  // Removing one piece may join two others into a new one, so it repeats until nothing changes.
  function sanitizeFontFamily(name) {
    let text = String(name ?? '');
    for (let previous = null; previous !== text;) {
      previous = text;
      text = text.replace(CONTROL_CHARACTERS, '').replace(TAG_SHAPES, '').replace(CSS_ESCAPES, '').replace(SCRIPTED_CALLS, '');
    }
    return text.replace(/\s+/g, ' ').trim().slice(0, MAX_FAMILY_CHARS).trim();
  }

  const cleanFileName = (name) => String(name ?? '').replace(/[<>"']/g, '').slice(0, MAX_FILE_NAME_CHARS);

  const cleanMimeType = (type) => String(type || DEFAULT_MIME).replace(/[^A-Za-z0-9/+.-]/g, '').slice(0, MAX_MIME_CHARS);

  // "<prefix>-<epoch ms>-<6 random base-36 characters>-<the file name, lower case, safe characters>".
  function newFontFileId(fileName, prefix = 'lfont') {
    const suffix = String(fileName ?? '').toLowerCase().replace(/[^a-z0-9._-]/g, '-').slice(0, MAX_ID_SUFFIX_CHARS);
    const random = Math.random().toString(36).slice(2, 8).padEnd(6, '0');
    return `${prefix}-${Date.now()}-${random}-${suffix}`;
  }

  function familyFromFileName(fileName) {
    return sanitizeFontFamily(String(fileName ?? '').replace(/\.[^.]*$/, '').replace(/[_-]/g, ' '));
  }

  // ---- bytes ----

  async function hasFontSignature(blob) {
    if (blob.size < 4) return false;
    const head = new Uint8Array(await blob.slice(0, 4).arrayBuffer());
    const hex = Array.from(head, (byte) => byte.toString(16).padStart(2, '0')).join('');
    return SIGNATURES.includes(hex);
  }

  const sizeAllowed = (blob) => blob.size > 0 && blob.size <= MAX_FONT_BYTES;

  // ---- the page's faces and the catalogue ----

  // Declared through the font loading interface: the family is handed over as a plain string,
  // never written into style text. Gives {face, url} for `releaseFontFace`, or null.
  function declareFontFace(family, blob) {
    const url = URL.createObjectURL(blob);
    try {
      const face = new FontFace(family, `url("${url}")`, { display: 'swap' });
      document.fonts.add(face);
      return { face, url };
    } catch (error) {
      URL.revokeObjectURL(url);
      console.warn('[LocalFonts] Could not declare font:', family, error);
      return null;
    }
  }

  function releaseFontFace(held) {
    if (!held) return;
    document.fonts.delete(held.face);
    URL.revokeObjectURL(held.url);
  }

  function declare(id) {
    const record = records.get(id);
    const blob = blobs.get(id);
    if (!record || !blob || declared.has(id)) return;
    const held = declareFontFace(record.fontFamily, blob);
    if (held) declared.set(id, held);
  }

  function undeclare(id) {
    const held = declared.get(id);
    if (!held) return;
    declared.delete(id);
    releaseFontFace(held);
  }

  function undeclareAll() {
    for (const id of Array.from(declared.keys())) undeclare(id);
  }

  // The catalogue's project fonts: the ones others registered, then ours in the order added.
  function registerEntries() {
    const fonts = window.QuorvaneFonts;
    if (!fonts) return;
    const ours = Array.from(declared.keys(), (id) => ({
      id, label: records.get(id).fontFamily, cssStack: fonts.projectFontStack(records.get(id).fontFamily),
    }));
    registeredIds = fonts.replaceProjectFonts(registeredIds, ours);
  }

  function publish() {
    registerEntries();
    window.refreshFontSelects?.();
  }

  // ---- adding and removing ----

  function refuse(message) {
    window.notifyError(message);
    return null;
  }

  async function addLocalFont(file, family) {
    if (records.size >= MAX_FONTS) return refuse(`Maximum of ${MAX_FONTS} fonts per project`);
    if (!(file instanceof Blob) || !sizeAllowed(file)) return refuse('Font file must be under 10 MB');
    const fileName = String(file.name ?? '');
    if (!ACCEPTED_EXTENSION.test(fileName)) return refuse('Only WOFF2, TTF, or OTF font files are supported');
    // Copied into memory: the bytes saved later are the bytes checked now.
    let bytes;
    try {
      bytes = await file.arrayBuffer();
    } catch (error) {
      return refuse('File does not appear to be a valid font - rejected for safety');
    }
    const mimeType = cleanMimeType(file.type);
    const blob = new Blob([bytes], { type: mimeType });
    if (!(await hasFontSignature(blob))) return refuse('File does not appear to be a valid font - rejected for safety');
    // Another add may have finished while the bytes were read.
    if (records.size >= MAX_FONTS) return refuse(`Maximum of ${MAX_FONTS} fonts per project`);
    const fontFamily = sanitizeFontFamily(family) || familyFromFileName(fileName) || DEFAULT_FAMILY;
    const id = newFontFileId(fileName);
    blobs.set(id, blob);
    records.set(id, { id, fontFamily, fileName: cleanFileName(fileName), mimeType });
    declare(id);
    publish();
    window.markProjectDirty();
    return { id, fontFamily };
  }

  function removeLocalFont(id) {
    if (!records.has(id)) return;
    undeclare(id);
    records.delete(id);
    blobs.delete(id);
    publish();
    window.markProjectDirty();
  }

  // ---- project files ----

  function getLocalFontsManifest() {
    const manifest = {};
    for (const [id, record] of records) manifest[id] = { ...record };
    return manifest;
  }

  const getLocalFontBlob = (id) => blobs.get(id) ?? null;

  function manifestEntryProblem(id, value) {
    if (typeof id !== 'string' || !id || id.length > MAX_ID_CHARS) return 'bad id';
    if (!isObject(value)) return 'not a record';
    const family = typeof value.fontFamily === 'string' ? value.fontFamily.trim() : '';
    if (!family || family.length > MAX_FAMILY_CHARS) return 'bad family';
    if (typeof value.fileName === 'string' && value.fileName.length > MAX_FILE_NAME_CHARS) return 'file name too long';
    return null;
  }

  // The checked font of one stored file, or null.
  async function readFont(id, value, read) {
    let blob;
    try {
      blob = await read();
    } catch (error) {
      console.warn('[LocalFonts] Could not read font file:', id, error);
      return null;
    }
    if (!(blob instanceof Blob) || !sizeAllowed(blob)) {
      console.warn('[LocalFonts] Rejected font blob (size):', id, blob?.size);
      return null;
    }
    if (!(await hasFontSignature(blob))) {
      console.warn('[LocalFonts] Rejected font blob (bad magic bytes):', id);
      return null;
    }
    const fontFamily = sanitizeFontFamily(value.fontFamily);
    if (!fontFamily) {
      console.warn('[LocalFonts] Rejected font (empty family):', id);
      return null;
    }
    const mimeType = cleanMimeType(value.mimeType);
    return { blob: new Blob([blob], { type: mimeType }), record: { id, fontFamily, fileName: cleanFileName(value.fileName), mimeType } };
  }

  // Keeps the manifest's fonts whose bytes `readerOf(id)` finds (a function giving a promise of
  // the Blob, or null when there are none), at most 20, in the manifest's order.
  async function loadFonts(manifest, readerOf) {
    if (!isObject(manifest)) return;
    const taken = [];
    for (const [id, value] of Object.entries(manifest)) {
      if (taken.length >= MAX_FONTS) {
        console.warn('[LocalFonts] Skipping excess fonts beyond limit of', MAX_FONTS);
        break;
      }
      const problem = manifestEntryProblem(id, value);
      if (problem) {
        console.warn('[LocalFonts] Skipping font entry:', problem);
        continue;
      }
      const read = readerOf(id);
      if (read) taken.push([id, value, read]);
    }
    const fonts = await Promise.all(taken.map(([id, value, read]) => readFont(id, value, read)));
    for (const font of fonts) {
      if (!font) continue;
      blobs.set(font.record.id, font.blob);
      records.set(font.record.id, font.record);
    }
  }

  // `folder` is an archive folder whose members are named by the fonts' filtered ids.
  function loadLocalFontsFromZip(manifest, folder) {
    if (!folder) return Promise.resolve();
    return loadFonts(manifest, (id) => {
      const member = window.ProjectFileReader.fontMember(id);
      const entry = member ? folder.file(member) : null;
      return entry ? () => entry.async('blob') : null;
    });
  }

  // The same from bytes kept elsewhere (the autosave's store), by font id.
  function loadLocalFontsFromBlobs(manifest, blobsById) {
    return loadFonts(manifest, (id) => (blobsById?.has(id) ? async () => blobsById.get(id) : null));
  }

  function restoreLocalFontsRuntime(manifest) {
    if (!isObject(manifest) || Object.keys(manifest).length === 0) return;
    undeclareAll();
    for (const id of Object.keys(manifest)) {
      if (records.get(id)?.fontFamily && blobs.has(id)) declare(id);
    }
    publish();
  }

  function clearLocalFontsRuntime() {
    undeclareAll();
    blobs.clear();
    records.clear();
    publish();
  }

  // A board held aside while another is built takes its fonts along, and gets them back when
  // that build fails.
  function takeLocalFonts() {
    const held = { blobs: new Map(blobs), records: new Map(records) };
    clearLocalFontsRuntime();
    return held;
  }

  function putLocalFontsBack(held) {
    undeclareAll();
    blobs.clear();
    records.clear();
    for (const [id, blob] of held?.blobs || []) blobs.set(id, blob);
    for (const [id, record] of held?.records || []) records.set(id, record);
    for (const id of records.keys()) declare(id);
    publish();
  }

  Object.assign(window, {
    getLocalFontsManifest,
    getLocalFontBlob,
    loadLocalFontsFromZip,
    loadLocalFontsFromBlobs,
    restoreLocalFontsRuntime,
    clearLocalFontsRuntime,
    addLocalFont,
    removeLocalFont,
    declareFontFace,
    releaseFontFace,
    newFontFileId,
    takeLocalFonts,
    putLocalFontsBack,
  });
})();
