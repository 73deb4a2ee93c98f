// What every rich note kind shares: its record on its element and the registry members around
// it, escaping, keeping the note's own presses and keys away from the board, recording edits, and
// moving entries within one note.
(function () {
  'use strict';

  const UNDO_PAUSE_MS = 1000;
  const ENTRY_MIME = 'application/x-quorvane-note-entry';

  function escape(text) {
    return window.NoteSecurity.escapeHtml(text === null || text === undefined ? '' : text);
  }

  // An object parsed from JSON text, or null for anything else.
  function parseRecord(text) {
    if (text && typeof text === 'object' && !Array.isArray(text)) return text;
    if (typeof text !== 'string') return null;
    try {
      const value = JSON.parse(text);
      return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
    } catch (error) {
      return null;
    }
  }

  function readRecord(element, key) {
    return element ? parseRecord(element.dataset[key]) : null;
  }

  function writeRecord(element, key, record) {
    if (element) element.dataset[key] = JSON.stringify(record);
  }

  // The record as a data attribute in body markup (the whole JSON attribute-escaped).
  function recordAttribute(name, record) {
    return `data-${name}="${escape(JSON.stringify(record))}"`;
  }

  // An address the browser may open: absolute http or https only. The URL, or null.
  function webUrl(text) {
    try {
      const url = new URL(text);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
    } catch (error) {
      return null;
    }
  }

  function noteOf(element) {
    return element?.closest?.('.note') || null;
  }

  // Presses and keys inside a kind's body are the kind's: they neither drag the note, start a
  // board selection nor reach the board's hotkeys. Right presses still reach the context menu.
  function containEvents(element) {
    const stopPrimary = (event) => {
      if (event.button === undefined || event.button === 0) event.stopPropagation();
    };
    for (const name of ['mousedown', 'pointerdown', 'touchstart']) element.addEventListener(name, stopPrimary);
    for (const name of ['keydown', 'keyup', 'keypress']) element.addEventListener(name, (event) => event.stopPropagation());
    element.addEventListener('dblclick', (event) => event.stopPropagation());
  }

  // --- the settings dialog's markup ----------------------------------------------------

  function dialogGroup(label, content) {
    const heading = label ? `<div class="nts-group-label">${label}</div>` : '';
    return `<div class="nts-group">${heading}<div class="nts-group-content">${content}</div></div>`;
  }

  const dialogRow = (label, control) => `<div class="nts-row"><label>${label}</label>${control}</div>`;

  // A switch whose value the dialog reads under `key` (from data-key, or another attribute).
  const dialogToggle = (key, on, attribute = 'data-key') =>
    `<label class="nts-toggle"><input type="checkbox" ${attribute}="${key}"${on ? ' checked' : ''}><span class="nts-toggle-slider"></span></label>`;

  // --- timers ---------------------------------------------------------------------------

  const afterPause = (element, name, delay, fn) => window.restartElementTimer(element, name, delay, fn);
  const cancelPause = (element, name) => window.cancelElementTimer(element, name);

  // --- edits ----------------------------------------------------------------------------

  // The content each note had after its last recorded edit: the "before" of the next one.
  const settledContent = new WeakMap();

  function serialize(note) {
    const definition = window.NoteTypeRegistry.get(note.dataset.type);
    try {
      return String(definition?.serializeContent?.(note) ?? '');
    } catch (error) {
      console.warn('[NoteKinds] Reading a note failed:', error);
      return '';
    }
  }

  // The note's content as it stands is the base of its next edit (after building it, or after
  // content arrived from undo or a collaborator).
  function settle(note) {
    if (note) settledContent.set(note, serialize(note));
  }

  // One road for a kind's edit: an undo step of the whole content, the project marked changed
  // (by the history) and the collaborators told. Nothing happens when the content is unchanged.
  function commitEdit(note) {
    if (!note || !note.isConnected || !note.id) return false;
    cancelPause(note, 'undo');
    const after = serialize(note);
    const before = settledContent.has(note) ? settledContent.get(note) : after;
    settledContent.set(note, after);
    if (before === after) return false;
    window.recordEdit(new window.ModifyPropertyCommand({ id: note.id, property: 'content', before, after }));
    return true;
  }

  // A change made in one go from outside the note (its settings dialog) is one edit of its own:
  // typing still pending becomes its own step first.
  function commitChange(note, change) {
    if (!note) return false;
    commitEdit(note);
    if (!settledContent.has(note)) settle(note);
    change();
    return commitEdit(note);
  }

  // Typing becomes one edit per pause rather than one per key.
  function editAfterPause(note) {
    if (note) afterPause(note, 'undo', UNDO_PAUSE_MS, () => commitEdit(note));
  }

  // --- the record on its container ------------------------------------------------------

  // A kind's listeners go on its container once, however often the note is mounted; the content
  // it shows then is the base of its first edit.
  function wireOnce(note, container, wire) {
    if (container.dataset.wired) return;
    container.dataset.wired = 'true';
    containEvents(container);
    wire();
    settle(note);
  }

  const attributeName = (recordKey) => recordKey.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`);

  // The registry's content members of a kind whose record is JSON in a data attribute of its
  // container (`recordKey` names it in the element's dataset).
  //   clean(parsed)        any object made a sound record
  //   given(parsed)        whether content a note is built from is taken rather than the default;
  //                        with `overDefault` it is laid over the default before cleaning
  //   accepts(parsed)      whether arriving content is shown at all
  //   prepare(record)      what a cleaned record needs before it is shown
  //   render(note, record, content)
  // Without a record, or for unreadable content, the content is `emptyRecord()`, else "{}".
  function recordMembers({
    recordKey, containerClass, containerAttributes = '', clean, defaultRecord, emptyRecord,
    given = () => true, overDefault = false, accepts = () => true, prepare = (record) => record, render,
  }) {
    const empty = () => (emptyRecord ? JSON.stringify(emptyRecord()) : '{}');
    const attributes = containerAttributes ? ` ${containerAttributes}` : '';
    return {
      createBody(extra) {
        const parsed = parseRecord(extra?.content);
        const record = parsed && given(parsed)
          ? prepare(clean(overDefault ? { ...defaultRecord(), ...parsed } : parsed))
          : defaultRecord();
        return `<div class="${containerClass}"${attributes} ${recordAttribute(attributeName(recordKey), record)}></div>`;
      },
      serializeContent(note) {
        return note.querySelector(`.${containerClass}`)?.dataset[recordKey] || empty();
      },
      sanitizeContent(content) {
        const parsed = parseRecord(content);
        return parsed ? JSON.stringify(clean(parsed)) : empty();
      },
      // Content from undo or a collaborator is cleaned like content from a file.
      applyContent(note, content) {
        const parsed = parseRecord(content);
        if (!parsed || !accepts(parsed)) return;
        render(note, prepare(clean(parsed)), content);
        settle(note);
      },
    };
  }

  // --- moving entries within a note -----------------------------------------------------

  // Entries (cards, options, events) are moved by dragging. What is dragged names its note as
  // well as its index: a drop on another note of the same kind must not move that note's entry
  // at the same index.
  function wireEntryDrag(list, { entrySelector, onMove }) {
    const note = noteOf(list);
    const entryOf = (target) => {
      const entry = target?.closest?.(entrySelector);
      return entry && list.contains(entry) ? entry : null;
    };
    const indexOf = (entry) => [...list.querySelectorAll(entrySelector)].indexOf(entry);

    list.addEventListener('dragstart', (event) => {
      const entry = entryOf(event.target);
      if (!entry || !note) return;
      event.stopPropagation();
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData(ENTRY_MIME, JSON.stringify({ note: note.id, index: indexOf(entry) }));
      entry.classList.add('entry-dragging');
    });
    // What is dragged and where it would land are marked (kinds style the classes).
    const unmark = (name) => list.querySelectorAll(`.${name}`).forEach((el) => el.classList.remove(name));
    list.addEventListener('dragend', () => unmark('entry-dragging'));
    list.addEventListener('dragleave', (event) => entryOf(event.target)?.classList.remove('entry-drop-target'));
    list.addEventListener('dragover', (event) => {
      if (!entryOf(event.target) || !event.dataTransfer?.types.includes(ENTRY_MIME)) return;
      event.preventDefault();
      event.stopPropagation();
      event.dataTransfer.dropEffect = 'move';
      entryOf(event.target).classList.add('entry-drop-target');
    });
    list.addEventListener('drop', (event) => {
      const target = entryOf(event.target);
      unmark('entry-drop-target');
      if (!target || !event.dataTransfer?.types.includes(ENTRY_MIME)) return;
      event.preventDefault();
      event.stopPropagation();
      const source = parseRecord(event.dataTransfer.getData(ENTRY_MIME));
      if (!source || source.note !== note?.id) return;
      const from = Number(source.index);
      const to = indexOf(target);
      if (!Number.isInteger(from) || from < 0 || to < 0 || from === to) return;
      onMove(from, to);
    });
  }

  window.NoteKindKit = {
    ENTRY_MIME,
    escape,
    parseRecord,
    readRecord,
    writeRecord,
    recordAttribute,
    webUrl,
    noteOf,
    containEvents,
    dialogGroup,
    dialogRow,
    dialogToggle,
    afterPause,
    cancelPause,
    settle,
    commitEdit,
    commitChange,
    editAfterPause,
    wireOnce,
    recordMembers,
    wireEntryDrag,
  };
})();
