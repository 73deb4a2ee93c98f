// Reading a project file within fixed bounds: the archive's sizes are checked from its central
// directory before anything is inflated, every member is inflated as a stream that stops where its
// declared size (never above the bound) ends, and its checksum is verified. Nothing here touches
// the board.
(function () {
  'use strict';

  const MIB = 1024 * 1024;
  const MAX_DOCUMENT_BYTES = 128 * MIB;
  const MAX_MEDIA_BYTES = 512 * MIB;
  // Members are stored as they are, so a file of our own is never much larger than what it holds.
  const MAX_ARCHIVE_BYTES = MAX_DOCUMENT_BYTES + MAX_MEDIA_BYTES + 16 * MIB;
  const DOCUMENT = 'data.json';
  const ASSETS = 'assets/';
  const FONTS = 'assets/fonts/';
  // Member names are resource ids in this alphabet. An id outside it would have to be altered to
  // become a member, and two altered ids could then share one; such an id is never a member.
  const MEMBER_ID = /^[A-Za-z0-9_.-]+$/;

  const isObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const megabytes = (bytes) => `${Math.round(bytes / MIB)} MB`;

  function isMemberId(id) {
    return typeof id === 'string' && MEMBER_ID.test(id) && !/^\.+$/.test(id);
  }

  // A local font's member name: its id without the characters outside the member alphabet.
  function fontMember(id) {
    return String(id).replace(/[^A-Za-z0-9_.-]/g, '');
  }

  // ---- checksums ----

  const CRC_TABLE = (() => {
    const table = new Int32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c;
    }
    return table;
  })();

  function crc32Update(crc, bytes) {
    let c = crc;
    for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    return c;
  }

  // ---- members ----

  // The archive library keeps the last of two members with one name; we count the names it adds so
  // that such a file is refused instead of opening whichever came last.
  async function loadZip(bytes) {
    const zip = new JSZip();
    const counts = new Map();
    const add = zip.file;
    zip.file = function countingFile(name, data, options) {
      if (arguments.length > 1 && !options?.dir) counts.set(name, (counts.get(name) || 0) + 1);
      return add.apply(this, arguments);
    };
    try {
      await zip.loadAsync(bytes);
    } finally {
      delete zip.file;
    }
    for (const [name, count] of counts) {
      if (count > 1) throw new Error(`The file holds ${name} twice`);
    }
    return zip;
  }

  // The uncompressed size and checksum the central directory gives for a member.
  function declared(entry) {
    const data = entry._data;
    // The archive library keeps an empty member as a promise of no content, not with its sizes;
    // reading it anyway still stops at any byte.
    if (typeof data?.then === 'function') return { size: 0, crc32: 0 };
    const size = data && typeof data.uncompressedSize === 'number' ? data.uncompressedSize : NaN;
    if (!Number.isSafeInteger(size) || size < 0) throw new Error(`${entry.name} has no size`);
    return { size, crc32: data.crc32 | 0 };
  }

  // A stored member is its bytes as they stand in the file. Streamed through the archive library
  // it came in 16 KB chunks, each a task of its own (most of an open of a large file); here it is
  // checked a few megabytes at a time and handed over as views of the file.
  const STORED_SLICE_BYTES = 4 * 1024 * 1024;

  function storedContent(entry) {
    const data = entry._data;
    const stored = data && data.compression && data.compression.magic === '\x00\x00';
    return stored && data.compressedContent instanceof Uint8Array ? data.compressedContent : null;
  }

  async function readStored(entry, bytes, { size, crc32 }, sink) {
    if (bytes.length > size) throw new Error(`${entry.name} is larger than it declares`);
    if (bytes.length < size) throw new Error(`${entry.name} is shorter than it declares`);
    let crc = -1;
    for (let at = 0; at < bytes.length; at += STORED_SLICE_BYTES) {
      if (at > 0) await window.BoardBusy.nextTask();
      crc = crc32Update(crc, bytes.subarray(at, at + STORED_SLICE_BYTES));
    }
    if ((crc ^ -1) !== crc32) throw new Error(`${entry.name} is damaged (checksum mismatch)`);
    for (let at = 0; at < bytes.length; at += STORED_SLICE_BYTES) sink(bytes.subarray(at, at + STORED_SLICE_BYTES));
    return size;
  }

  // Inflates a member chunk by chunk into `sink`, stopping as soon as it yields more than it
  // declared; its checksum must match.
  function inflate(entry, sink) {
    const expected = declared(entry);
    const stored = storedContent(entry);
    if (stored) return readStored(entry, stored, expected, sink);
    const { size, crc32 } = expected;
    return new Promise((resolve, reject) => {
      let received = 0;
      let crc = -1;
      let settled = false;
      const stream = entry.internalStream('uint8array');
      const fail = (message) => {
        if (settled) return;
        settled = true;
        stream.pause();
        reject(new Error(`${entry.name} ${message}`));
      };
      stream.on('data', (chunk) => {
        if (settled) return;
        received += chunk.length;
        if (received > size) {
          fail('is larger than it declares');
          return;
        }
        crc = crc32Update(crc, chunk);
        sink(chunk);
      });
      stream.on('error', (error) => fail(`is unreadable (${error?.message || error})`));
      stream.on('end', () => {
        if (settled) return;
        if (received !== size) fail('is shorter than it declares');
        else if ((crc ^ -1) !== crc32) fail('is damaged (checksum mismatch)');
        else {
          settled = true;
          resolve(received);
        }
      });
      stream.resume();
    });
  }

  async function readDocumentMember(zip) {
    const entry = zip.file(DOCUMENT);
    if (!entry) throw new Error('Invalid .quorvane file: missing data.json');
    if (declared(entry).size > MAX_DOCUMENT_BYTES) {
      throw new Error(`data.json is larger than ${megabytes(MAX_DOCUMENT_BYTES)}`);
    }
    // Gathered whole and decoded by the browser in one go, not by the archive library's script
    // decoder nor chunk by chunk. A stored document is decoded where it stands in the file, once
    // its size and checksum are found right, instead of being copied first.
    const stored = storedContent(entry);
    if (stored) {
      await readStored(entry, stored, declared(entry), () => {});
      return new TextDecoder().decode(stored);
    }
    const bytes = new Uint8Array(declared(entry).size);
    let at = 0;
    await inflate(entry, (chunk) => {
      bytes.set(chunk, at);
      at += chunk.length;
    });
    return new TextDecoder().decode(bytes);
  }

  // The media and font members a checked document names, all within one budget.
  function namedMembers(zip, { resources, fonts }) {
    const members = [];
    for (const id of Object.keys(resources || {})) {
      const entry = isMemberId(id) ? zip.file(`${ASSETS}${id}`) : null;
      if (entry) members.push({ kind: 'media', id, entry, type: resources[id].mimeType });
    }
    if (fonts && typeof window.loadLocalFontsFromZip === 'function') {
      const seen = new Set();
      for (const id of Object.keys(fonts)) {
        const member = fontMember(id);
        const entry = member && !seen.has(member) ? zip.file(`${FONTS}${member}`) : null;
        if (!entry) continue;
        seen.add(member);
        members.push({ kind: 'font', id: member, entry });
      }
    }
    return members;
  }

  // Waits until the browser holds a medium's bytes. Handed over one right after another, the
  // last of 512 MB of media could not be stored and never read back (the save then failed).
  async function stored(blob, name) {
    if (blob.size === 0) return;
    try {
      await blob.slice(blob.size - 1).arrayBuffer();
    } catch (error) {
      throw new Error(`${name} could not be kept in memory`);
    }
  }

  async function readMembers(zip, checked) {
    const members = namedMembers(zip, checked);
    const total = members.reduce((sum, { entry }) => sum + declared(entry).size, 0);
    if (total > MAX_MEDIA_BYTES) {
      throw new Error(`Its media are larger than ${megabytes(MAX_MEDIA_BYTES)} in all`);
    }
    const blobs = new Map();
    let fonts = null;
    for (const { kind, id, entry, type } of members) {
      const chunks = [];
      await inflate(entry, (chunk) => chunks.push(chunk));
      if (kind === 'media') {
        const blob = new Blob(chunks, { type });
        await stored(blob, entry.name);
        blobs.set(id, blob);
      } else {
        fonts = fonts || new JSZip();
        fonts.file(`${FONTS}${id}`, new Blob(chunks));
      }
    }
    // The font loader reads the checked bytes, never the archive itself.
    return { blobs, fontsFolder: fonts ? fonts.folder(FONTS.slice(0, -1)) : null };
  }

  function parseDocument(text) {
    const doc = JSON.parse(text);
    if (!isObject(doc)) throw new Error('The project document is not an object');
    return doc;
  }

  // An archive: its document first, then, once `check` has turned it into a checked document
  // ({resources: id -> record, fonts}), the media and fonts that one names.
  async function readArchive(file, check) {
    if (file.size > MAX_ARCHIVE_BYTES) {
      throw new Error(`The file is larger than ${megabytes(MAX_ARCHIVE_BYTES)}`);
    }
    const zip = await loadZip(await file.arrayBuffer());
    const doc = parseDocument(await readDocumentMember(zip));
    const checked = await check(doc);
    return { checked, ...(await readMembers(zip, checked)) };
  }

  // An older project file: the document itself as JSON text, its media inline.
  async function readLegacy(file, check) {
    if (file.size > MAX_DOCUMENT_BYTES) throw new Error(`The file is larger than ${megabytes(MAX_DOCUMENT_BYTES)}`);
    const doc = parseDocument(await file.text());
    return { checked: await check(doc), blobs: new Map(), fontsFolder: null };
  }

  window.ProjectFileReader = {
    readArchive,
    readLegacy,
    isMemberId,
    fontMember,
    limits: { document: MAX_DOCUMENT_BYTES, media: MAX_MEDIA_BYTES, archive: MAX_ARCHIVE_BYTES },
  };
})();
