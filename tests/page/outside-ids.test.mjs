// Ids and names that come from outside (a file, its undo history, pasted markup) never shadow a
// page global through the browser's named access: an element with the id "clearCurrentProject"
// would stand in for the function of that name, and every later open would fail on it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

// Names the page reads from `window`: a module that may be absent (NoteTypeRegistry), a function
// called through window (clearCurrentProject), a top-level constant (langPatterns), and a prototype.
const GLOBAL_NAMES = ['NoteTypeRegistry', 'clearCurrentProject', 'langPatterns', 'createNote', '__proto__'];

// A file whose items carry those names as ids: notes (two of them connected), a drawing, a layer,
// a note and a drawing that its undo history rebuilds, and note markup with id and name attributes.
function hostileDocument() {
  const [registry, clear, patterns, create, proto] = GLOBAL_NAMES;
  const markup = GLOBAL_NAMES.map((name) => `<b id="${name}" name="${name}">${name}</b><img name="${name}" src="data:,">`).join('');
  return {
    layers: [{ id: 'layer-1', name: 'Layer 1', order: 0 }, { id: registry, name: 'Named', order: 1 }],
    notes: [
      { id: registry, type: 'regular', x: 0, y: 0, title: 'registry', content: markup, layer: registry },
      { id: clear, type: 'checklist', x: 300, y: 0, title: 'clear', content: `<div class="chk-item"><input type="checkbox"><span class="chk-text">${markup}</span></div>` },
      { id: patterns, type: 'code', x: 600, y: 0, title: 'code', content: 'def x(): pass', lang: 'python' },
      { id: create, type: 'sticky', x: 900, y: 0, content: markup },
      { id: proto, type: 'regular', x: 0, y: 300, title: 'proto', titleHtml: markup },
    ],
    paths: [{ id: patterns.toUpperCase(), d: 'M 0 0 L 10 10', stroke: '#000000' }],
    connections: [{ id: clear.toLowerCase(), noteIds: [registry, clear] }],
    history: {
      undoStack: [
        { type: 'DELETE_DRAWING', data: { id: clear, d: 'M 0 0 L 5 5', stroke: '#000000' } },
        { type: 'DELETE_NOTE', data: { id: registry, noteType: 'regular', x: 0, y: 600, title: 'undone' } },
      ],
      redoStack: [],
    },
  };
}

async function openDocument(page, name, doc) {
  await page.evaluate(() => { document.getElementById('file-upload').dataset.skipDirtyCheck = '1'; });
  await page.setInputFiles('#file-upload', { name: `${name}.json`, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(doc)) });
  await page.waitForFunction((expected) => window.getLocalProjectSessionMeta().name === expected, name);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

test('ids and names from a file never shadow a page global; saving, autosave, new notes and the next open work', async () => {
  const page = await session.openBoard();
  await openDocument(page, 'hostile-ids', hostileDocument());

  const after = await page.evaluate(async (names) => {
    const shadowed = names.filter((name) => window[name] instanceof Element
      || document.getElementById(name) !== null || document.getElementsByName(name).length > 0);
    const notes = [...document.querySelectorAll('#canvas-content .note')];
    const connection = state.connections[0];
    historyUndo();
    historyUndo();
    return {
      shadowed,
      notes: notes.length,
      idShapes: notes.map((note) => note.id).filter((id) => !/^note-\d+-\d+$/.test(id)),
      connected: Boolean(connection && connection.noteIds.every((id) => document.getElementById(id))),
      created: Boolean(document.getElementById(createNote(50, 600, 'Later', 'regular', {}))),
      saved: serializeProjectData().notes.length,
      drawings: document.querySelectorAll('#drawing-layer .drawn-line').length,
      archive: (await buildProjectArchiveBytes()).byteLength > 0,
      autosaved: await writeNonLiveAutosaveCache(),
      stillShadowed: names.filter((name) => window[name] instanceof Element || document.getElementById(name) !== null),
    };
  }, GLOBAL_NAMES.concat(['LANGPATTERNS', 'clearcurrentproject']));
  assert.deepEqual(after.shadowed, []);
  assert.equal(after.notes, 5);
  assert.deepEqual(after.idShapes, [], 'renamed notes take fresh note ids');
  assert.equal(after.connected, true, 'the connection follows its renamed notes');
  assert.equal(after.created, true);
  assert.equal(after.saved, 7, 'the five notes, the one the undo brought back and the new one');
  assert.equal(after.drawings, 1, 'the undo does not rebuild a drawing under a global name');
  assert.equal(after.archive, true);
  assert.equal(after.autosaved, true);
  assert.deepEqual(after.stillShadowed, [], 'undoing steps of the file history does not bring their ids in');

  await openDocument(page, 'next-board', { notes: [{ id: 'note-next', type: 'regular', x: 0, y: 0, title: 'Next', content: 'n' }] });
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#canvas-content .note')].map((note) => note.id)), ['note-next']);
});

const ID_CASES = [
  ['a product id', ' note-1_a ', 'note-1_a'],
  ['an older drawing id', 'path-17', 'path-17'],
  ['a global name', 'clearCurrentProject', null],
  ['a prototype name', '__proto__', null],
  ['digits only', '12345', null],
  ['a leading hyphen', '-note', null],
  ['181 characters', `note-${'a'.repeat(176)}`, null],
  ['180 characters', `note-${'a'.repeat(175)}`, `note-${'a'.repeat(175)}`],
  ['spaces', 'note 1', null],
];

test('an id is kept only in the product shape: a word, a hyphen, then letters, digits, "_" or "-"', async () => {
  const page = await session.openBoard();
  const results = await page.evaluate((cases) => cases.map(([, value]) => [
    NoteSecurity.sanitizeDomId(value, 'Layer'), NoteSecurity.isSafeDomId(value.trim())]), ID_CASES);
  ID_CASES.forEach(([name, , kept], index) => {
    const [id, safe] = results[index];
    if (kept) assert.deepEqual([id, safe], [kept, true], name);
    else assert.match(id, /^layer-\d+-\d{1,6}$/, name);
    if (!kept) assert.equal(safe, false, name);
  });
});
