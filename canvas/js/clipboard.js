// Copy, cut and paste of notes and drawings, within a window and between windows through the
// system clipboard (our own JSON marked "quorvane-internal"), and pictures pasted as image notes.
// A pasted payload is outside input: it is limited and checked like a file before anything is built.
(function () {
  'use strict';

  const PAYLOAD_SOURCE = 'quorvane-internal';
  const PAYLOAD_VERSION = 1;
  const PASTE_STEP_PX = 20;
  const PASTE_SETTLE_FRAMES = 3;
  const MAX_PAYLOAD_CHARS = 64 * 1024 * 1024;
  const MAX_PASTE_ITEMS = 10000;
  const MAX_TEXT_FIELD_CHARS = 16 * 1024 * 1024;
  const MAX_SHORT_FIELD_CHARS = 2000;
  const MAX_TOKEN_CHARS = 64;
  const NOTE_PIECE = 25;
  const DRAWING_PIECE = 250;
  const PASTING_MESSAGE = 'Pasting...';

  let lastPastedToken = null;
  let pasteCount = 0;

  const isPlainObject = (value) => Boolean(value) && typeof value === 'object' && !Array.isArray(value);
  const randomPart = () => Math.random().toString(36).slice(2, 9).padEnd(7, '0');
  const newToken = () => `clip-${Date.now()}-${randomPart()}`;

  function freshItemId(prefix) {
    let id;
    do {
      id = `${prefix}-${Date.now()}-${randomPart()}`;
    } while (document.getElementById(id));
    return id;
  }

  function isEmpty(contents) {
    return !contents || ((contents.notes?.length || 0) + (contents.drawings?.length || 0)) === 0;
  }

  // ---- checking records that come from outside ----

  // A note snapshot from the clipboard: past the limits of what a paste may carry, then cleaned
  // field by field by the file loader's note cleaner; null when it is not a note record at all.
  function checkNoteRecord(source) {
    if (!isPlainObject(source)) return null;
    const limited = {};
    for (const [key, value] of Object.entries(source)) {
      const limit = key === 'content' ? MAX_TEXT_FIELD_CHARS : MAX_SHORT_FIELD_CHARS;
      if (typeof value !== 'string' || value.length <= limit) limited[key] = value;
    }
    return window.sanitizeNoteRecord(limited, { fallbackType: 'regular' }).note;
  }

  // Drawings go through the same check as a file's paths (well-formed path data, safe colours).
  function checkDrawingRecord(source) {
    if (!isPlainObject(source) || typeof source.d !== 'string' || source.d.length > MAX_TEXT_FIELD_CHARS) return null;
    const checked = window.ItemRecords.sanitizeDrawingRecord(source);
    return checked ? checked.record : null;
  }

  // The contents of a payload, or null when it is not ours or exceeds what a paste may carry.
  function checkContents(data) {
    if (!isPlainObject(data)) return null;
    const notes = Array.isArray(data.notes) ? data.notes : [];
    const drawings = Array.isArray(data.drawings) ? data.drawings : [];
    const count = notes.length + drawings.length;
    if (count > MAX_PASTE_ITEMS) {
      const message = `This paste holds ${count.toLocaleString('en-US')} items; at most `
        + `${MAX_PASTE_ITEMS.toLocaleString('en-US')} can be pasted at once. Nothing was pasted.`;
      console.warn(`[Clipboard] ${message}`);
      window.notifyError(message, 'Paste Refused');
      return null;
    }
    const token = typeof data.__token === 'string' && data.__token && data.__token.length <= MAX_TOKEN_CHARS ? data.__token : newToken();
    return { notes, drawings, __token: token };
  }

  function parsePayload(text) {
    if (typeof text !== 'string' || !text || text.length > MAX_PAYLOAD_CHARS) return null;
    let payload;
    try {
      payload = JSON.parse(text);
    } catch (error) {
      return null;
    }
    if (!isPlainObject(payload) || payload.source !== PAYLOAD_SOURCE || !('data' in payload)) return null;
    return checkContents(payload.data);
  }

  function adopt(contents) {
    state.clipboard = contents;
    return contents;
  }

  // ---- copy and cut ----

  async function copySelectedItems() {
    const ids = Array.isArray(state.selectedIds) ? state.selectedIds.slice() : [];
    if (!ids.length) return;
    const notes = [];
    const drawings = [];
    for (const id of ids) {
      const element = document.getElementById(id);
      if (!element) continue;
      try {
        if (element.classList.contains('drawn-line')) {
          const snapshot = window.captureDrawingData(element);
          if (snapshot) drawings.push(snapshot);
        } else {
          const snapshot = window.captureNoteData(element);
          if (snapshot) notes.push(snapshot);
        }
      } catch (error) {
        console.warn('[Clipboard] Could not copy an item:', error);
      }
    }
    state.clipboard = { notes, drawings, __token: newToken() };
    try {
      const text = JSON.stringify({ source: PAYLOAD_SOURCE, version: PAYLOAD_VERSION, data: state.clipboard });
      await navigator.clipboard.writeText(text);
    } catch (error) {
      console.warn('[Clipboard] Could not write to the system clipboard:', error);
    }
  }

  async function cutSelectedItems() {
    if (!Array.isArray(state.selectedIds) || !state.selectedIds.length) return;
    await copySelectedItems();
    window.deleteTarget();
  }

  // ---- paste ----

  async function readSystemContents() {
    try {
      return parsePayload(await navigator.clipboard.readText());
    } catch (error) {
      return null;
    }
  }

  // The steps rebuild the notes as the board now holds them. Reading a note back lays the board
  // out, so this runs once all of them are built: one layout for the paste instead of one per
  // note, which made a large paste quadratic.
  function pastedNoteSteps(ids) {
    return ids.map((id) => document.getElementById(id)).filter(Boolean)
      .map((note) => new window.CreateNoteCommand(window.captureNoteData(note), 'Paste Note', 'paste'));
  }

  // The snapshot of a pasted drawing: new id, shifted, its vertices kept.
  function pastedDrawingData(record, offset) {
    const data = {
      id: freshItemId('line'),
      d: record.d,
      stroke: record.stroke,
      fill: record.fill,
      width: record.width,
      opacity: record.opacity,
      fillOpacity: record.fillOpacity,
      dash: record.dash,
      arrow: record.arrow,
      dynamicInk: false,
      rotation: record.rotation || 0,
      scale: { ...record.scale },
      translate: { x: record.translate.x + offset, y: record.translate.y + offset },
    };
    if (record.points && record.points.length >= 2) {
      data.points = record.points.map((point) => ({ x: point.x, y: point.y }));
      data.pointsVersion = 2;
    }
    return data;
  }

  // Builds the paste a piece at a time, yielding after each piece how many items it built;
  // `built` collects the notes' ids and the drawings' steps as they stand. The notes of a piece are
  // built together (their colours are read back once), and so are its drawings (the drawing
  // layer is laid out once for them, not once per drawing).
  function* pasteSteps(contents, offset, built) {
    window.BoardSelection.clear();
    window.LayerPanel.keepCounts(true);
    try {
      yield* pasteNotes(contents.notes, offset, built);
      yield* pasteDrawings(contents.drawings, offset, built);
    } finally {
      window.LayerPanel.keepCounts(false);
    }
  }

  function* pasteNotes(notes, offset, built) {
    for (let start = 0; start < notes.length; start += NOTE_PIECE) {
      const piece = notes.slice(start, start + NOTE_PIECE);
      window.createNotesTogether(() => {
        for (const source of piece) {
          const record = checkNoteRecord(source);
          const id = record && window.ItemRecords.buildNote(record, freshItemId('note'), { shift: offset });
          if (id && document.getElementById(id)) built.notes.push(id);
        }
      });
      yield piece.length;
    }
  }

  function* pasteDrawings(drawings, offset, built) {
    for (let start = 0; start < drawings.length; start += DRAWING_PIECE) {
      const piece = drawings.slice(start, start + DRAWING_PIECE);
      const entries = [];
      for (const source of piece) {
        const record = checkDrawingRecord(source);
        const data = record && pastedDrawingData(record, offset);
        const checked = data && window.ItemRecords.sanitizeDrawingRecord(data);
        if (checked) entries.push({ data, record: checked.record });
      }
      window.ItemRecords.buildDrawings(entries.map(({ data, record }) => [record, data.id]));
      for (const { data } of entries) {
        if (document.getElementById(data.id)) built.drawings.push(new window.CreateDrawingCommand(data, 'Paste Drawing', 'paste'));
      }
      yield piece.length;
    }
  }

  // What was built is one undo step, also when a record failed part-way, and becomes the
  // selection. Collaborators hear of it once the pasted notes have set themselves up.
  function finishPaste(built, total) {
    const steps = [...pastedNoteSteps(built.notes), ...built.drawings];
    const label = total === 1 ? 'Paste Item' : `Paste ${total} items`;
    window.recordEdit(steps, { label, icon: 'paste', afterFrames: PASTE_SETTLE_FRAMES });
    const ids = steps.map((step) => step.data.id);
    window.BoardSelection.setMany(ids);
    requestAnimationFrame(() => window.updateGizmo());
  }

  // A paste that takes longer than a moment goes on in slices, the page showing its progress and
  // holding input back, so nobody edits the board while it is half pasted.
  async function pasteContents(contents) {
    const total = contents.notes.length + contents.drawings.length;
    if (!total) return false;

    if (contents.__token === lastPastedToken) {
      pasteCount += 1;
    } else {
      lastPastedToken = contents.__token;
      pasteCount = 1;
    }
    const offset = PASTE_STEP_PX * pasteCount;

    const built = { notes: [], drawings: [] };
    const busy = window.BoardBusy;
    const steps = pasteSteps(contents, offset, built);
    try {
      const first = busy.firstSlice(steps);
      if (!first.done) {
        await busy.run(PASTING_MESSAGE, () => busy.drain(steps, {
          onSlice: (units) => busy.progress((first.units + units) / total),
        }));
      }
    } finally {
      finishPaste(built, total);
    }
    return built.notes.length + built.drawings.length > 0;
  }

  async function pasteFromClipboard() {
    try {
      if (isEmpty(state.clipboard)) {
        const contents = await readSystemContents();
        if (contents) adopt(contents);
      }
      if (isEmpty(state.clipboard)) return false;
      const contents = checkContents(state.clipboard);
      if (!contents) return false;
      state.clipboard.__token = contents.__token;
      return await pasteContents(contents);
    } catch (error) {
      console.error('[Clipboard] Paste failed:', error);
      return false;
    }
  }

  // ---- the page's paste event: our own items, or a picture ----

  function isEditingText(element) {
    if (!element || element === document.body) return false;
    if (element.tagName === 'INPUT' || element.tagName === 'TEXTAREA' || element.isContentEditable) return true;
    return Boolean(element.closest?.('[contenteditable="true"]'));
  }

  function isDialogOpen() {
    return Array.from(document.querySelectorAll('.modal')).some((modal) => modal.style.display === 'flex');
  }

  function naturalSize(url) {
    return new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
      image.onerror = () => reject(new Error('The pasted picture could not be read'));
      image.src = url;
    });
  }

  async function pastePicture(file, mime) {
    const url = await window.readFileAsDataUrl(file);
    const size = await naturalSize(url);
    const subtype = (mime.split('/')[1] || '').toUpperCase() || 'IMAGE';
    const at = state.cursorPos || { x: 0, y: 0 };
    window.createNote(at.x, at.y, `Pasted ${subtype}`, mime === 'image/gif' ? 'gif' : 'image', {
      content: url,
      w: `${size.width}px`,
      h: `${size.height}px`,
    });
  }

  function onPaste(event) {
    if (isEditingText(document.activeElement) || isDialogOpen()) return;
    const items = Array.from(event.clipboardData?.items || []);
    if (!items.length) return;
    const textItem = items.find((item) => item.kind === 'string' && item.type === 'text/plain');
    if (textItem) {
      event.preventDefault();
      // Only our own items are pasted; other text never lands on the board.
      const contents = parsePayload(event.clipboardData.getData('text/plain'));
      if (contents) {
        adopt(contents);
        window.pasteFromClipboard();
      }
      return;
    }
    const picture = items.find((item) => item.kind === 'file' && item.type.startsWith('image/'));
    if (!picture) {
      window.pasteFromClipboard();
      return;
    }
    event.preventDefault();
    const file = picture.getAsFile();
    if (!file) return;
    pastePicture(file, picture.type).catch((error) => console.error('[Clipboard] Picture paste failed:', error));
  }

  document.addEventListener('paste', onPaste);

  Object.assign(window, { copySelectedItems, cutSelectedItems, pasteFromClipboard });
})();
