// The JSON text of an autosave snapshot. A large board's text is tens of megabytes, nearly all of
// it drawings' points, and the periodic autosave writes it again and again while most items stay
// as they were: each note's and drawing's text is kept and reused while its record is equal to the
// one it was written from, so an unchanged item costs a comparison, not a conversion.
(function () {
  'use strict';

  const LISTS = ['notes', 'paths'];
  // Stands in for a list in the text of the rest; random, so no item or name can contain it.
  const TOKEN = `\u0000list-${Math.random().toString(36).slice(2)}-${Date.now().toString(36)}`;

  let written = { notes: new Map(), paths: new Map() };

  // Equal in every value JSON.stringify writes, keys in the same order.
  function sameData(a, b) {
    if (a === b) return true;
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
    if (Array.isArray(a) !== Array.isArray(b)) return false;
    const keysA = Object.keys(a);
    const keysB = Object.keys(b);
    if (keysA.length !== keysB.length) return false;
    for (let i = 0; i < keysA.length; i++) {
      if (keysA[i] !== keysB[i] || !sameData(a[keysA[i]], b[keysB[i]])) return false;
    }
    return true;
  }

  function listText(records, before, after) {
    const parts = new Array(records.length);
    for (let i = 0; i < records.length; i++) {
      const record = records[i];
      const id = record && typeof record.id === 'string' ? record.id : null;
      const known = id === null ? undefined : before.get(id);
      const text = known && sameData(known.record, record) ? known.text : JSON.stringify(record);
      // An item that is not an object (or has no id) is written as JSON.stringify writes it.
      parts[i] = text === undefined ? 'null' : text;
      if (id !== null && !after.has(id)) after.set(id, known && known.text === text ? known : { record, text });
    }
    return `[${parts.join(',')}]`;
  }

  function snapshotText(snapshot) {
    const data = snapshot.projectData;
    const lists = LISTS.filter((name) => Array.isArray(data[name]));
    if (!lists.length) return JSON.stringify(snapshot);
    const stand = { ...data };
    for (const name of lists) stand[name] = `${TOKEN}${name}`;
    const text = JSON.stringify({ ...snapshot, projectData: stand });
    // Where each list stands in the text of the rest, found before any item's text is put in.
    const places = lists.map((name) => {
      const marker = JSON.stringify(`${TOKEN}${name}`);
      return { name, at: text.indexOf(marker), length: marker.length };
    }).sort((a, b) => a.at - b.at);
    if (places.some((place) => place.at < 0)) return JSON.stringify(snapshot);
    const next = { notes: new Map(), paths: new Map() };
    const pieces = [];
    let from = 0;
    for (const { name, at, length } of places) {
      pieces.push(text.slice(from, at), listText(data[name], written[name], next[name]));
      from = at + length;
    }
    pieces.push(text.slice(from));
    // Only the items of this snapshot are kept: deleted ones go with it.
    written = next;
    return pieces.join('');
  }

  window.snapshotText = snapshotText;
})();
