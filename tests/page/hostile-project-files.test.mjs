// Opening hostile project files: each one either is refused with a clear message while the board
// the user had stays exactly as it was, or opens whole with its bad values repaired. Either way
// the page keeps answering and the board can still be saved. Every file is made here, small, by a
// ZIP writer that can state sizes and checksums other than the real ones.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import zlib from 'node:zlib';
import JSZip from 'jszip';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();
const MIB = 1024 * 1024;
const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
// An object whose conversion to text or number throws.
const UNCONVERTIBLE = { toString: null, valueOf: null };

// A ZIP with the given members; `size` and `crc` override what the headers declare, `deflate`
// compresses the member.
function zipOf(members) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, data, deflate = false, size = data.length, crc = zlib.crc32(data) } of members) {
    const nameBytes = Buffer.from(name);
    const body = deflate ? zlib.deflateRawSync(data) : data;
    const fields = (header, at) => {
      header.writeUInt16LE(20, at);
      header.writeUInt16LE(0x0800, at + 2);
      header.writeUInt16LE(deflate ? 8 : 0, at + 4);
      header.writeUInt32LE(crc >>> 0, at + 10);
      header.writeUInt32LE(body.length, at + 14);
      header.writeUInt32LE(size, at + 18);
      header.writeUInt16LE(nameBytes.length, at + 22);
    };
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    fields(local, 4);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    fields(central, 6);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, body);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + body.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

const json = (value) => Buffer.from(JSON.stringify(value));

// A small document of a new board; `change` makes it hostile.
function newBoard(change = () => {}) {
  const doc = {
    projectSettings: { viewX: 100, viewY: 100, scale: 1, backgroundColor: '#ffffff' },
    layers: [{ id: 'layer-new', name: 'New Layer', visible: true, opacity: 100, locked: false, order: 0 }],
    activeLayerId: 'layer-new',
    notes: [{ id: 'note-new', x: 10, y: 10, title: 'New', type: 'regular', content: 'fresh', layer: 'layer-new' }],
    paths: [{ id: 'line-new', d: 'M0 0 L30 30', stroke: '#ff0000', fill: 'none', width: 3, layer: 'layer-new' }],
    connections: [],
  };
  change(doc);
  return doc;
}

const archiveOf = (doc, more = []) => zipOf([{ name: 'data.json', data: json(doc) }, ...more]);

// The board a user has worked on: notes, a drawing, two layers, a connection, undo steps, and an
// unsaved session.
async function buildUserBoard(page) {
  await page.evaluate(() => {
    LayerPanel.addLayer('Second');
    const a = createNote(100, 100, 'Keep me', 'regular', { content: 'precious' });
    const b = createNote(400, 100, 'Me too', 'sticky', { content: 'also precious' });
    setTool('pen');
    startDrawing(50, 50); updateDrawing(80, 90); updateDrawing(120, 60); finishDrawing();
    setTool('move');
    Connections.connect([a, b]);
    setLocalProjectSessionMeta({ name: 'Current Work', saved: false });
  });
}

// Everything of the board a refused open must leave alone.
const boardState = (page) => page.evaluate(() => ({
  doc: JSON.stringify(serializeProjectData()),
  undo: HistoryManager.undoStack.map((entry) => entry.label),
  layers: LayerPanel.getLayers().map((layer) => layer.id),
  session: getLocalProjectSessionMeta(),
  dirty: state.isProjectDirty,
  title: document.title,
}));

// Opens a file through the page's own open path; `size` makes the file claim another size.
async function openInPage(page, { name, bytes, size }) {
  await page.evaluate(async ([fileName, base64, claimedSize]) => {
    const file = new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], fileName);
    if (claimedSize !== null) Object.defineProperty(file, 'size', { value: claimedSize });
    await window.handleFileImport({ files: [file] }, { skipDirtyCheck: true });
  }, [name, bytes.toString('base64'), size ?? null]);
}

async function failureMessage(page) {
  await page.waitForFunction(() => document.getElementById('app-dialog-title').textContent === 'Open Failed');
  const message = await page.textContent('#app-dialog-message');
  await page.click('#app-dialog-actions button');
  await page.waitForFunction(() => document.getElementById('app-dialog-overlay').style.display === 'none');
  return message;
}

// Saves through the page's own save path and returns the saved document.
async function saveAndRead(page) {
  const [download, result] = await Promise.all([
    page.waitForEvent('download'),
    page.evaluate(() => window.handleFileSaveAs({ suggestedName: 'After' })),
  ]);
  assert.deepEqual(result, { success: true });
  const zip = await JSZip.loadAsync(await readFile(await download.path()));
  return { members: Object.keys(zip.files), doc: JSON.parse(await zip.file('data.json').async('string')) };
}

test('refused files: a clear message, and the board, its undo steps, layers and title stay exactly as they were', async () => {
  const manyNotes = { notes: Array.from({ length: 200000 }, (_, i) => ({ id: `n${i}` })) };
  const mediaDoc = newBoard((doc) => {
    doc.resources = {
      res_a: { id: 'res_a', type: 'image', refs: 1, created: 1, mimeType: 'image/png' },
      res_b: { id: 'res_b', type: 'image', refs: 1, created: 2, mimeType: 'image/png' },
    };
  });
  const png = Buffer.from(PNG_RED, 'base64');
  const data = json(newBoard());
  const cases = [
    ['a document declaring more than the bound', zipOf([{ name: 'data.json', data, size: 129 * MIB }]),
      /data\.json is larger than 128 MB/],
    ['a document inflating past what it declares', zipOf([{ name: 'data.json', data: Buffer.alloc(8 * MIB, 32), deflate: true, size: 1000 }]),
      /data\.json is larger than it declares/],
    ['media declaring more than the bound in all', archiveOf(mediaDoc, [
      { name: 'assets/res_a', data: png, size: 300 * MIB }, { name: 'assets/res_b', data: png, size: 300 * MIB }]),
      /media are larger than 512 MB in all/],
    ['a stored document longer than it declares', zipOf([{ name: 'data.json', data, size: data.length - 1 }]), /data\.json is larger than it declares/],
    ['a stored document shorter than it declares', zipOf([{ name: 'data.json', data, size: data.length + 1 }]), /data\.json is shorter than it declares/],
    ['a document with a wrong checksum', zipOf([{ name: 'data.json', data, crc: zlib.crc32(data) ^ 1 }]), /data\.json is damaged \(checksum mismatch\)/],
    ['a medium with a wrong checksum', archiveOf(mediaDoc, [{ name: 'assets/res_a', data: png, crc: 7 }]),
      /assets\/res_a is damaged \(checksum mismatch\)/],
    ['two documents', zipOf([{ name: 'data.json', data }, { name: 'data.json', data: json({ notes: [] }) }]), /holds data\.json twice/],
    ['200,000 notes', zipOf([{ name: 'data.json', data: json(manyNotes), deflate: true }]),
      /has 200,000 notes, more than the 10,000 a board can open/],
  ];
  const page = await session.openBoard();
  await buildUserBoard(page);
  const before = await boardState(page);
  const fileSized = (name, size) => ({ name, bytes: archiveOf(newBoard()), size });
  const rows = [
    ...cases.map(([what, bytes, message]) => [what, { name: 'Hostile.quorvane', bytes }, message]),
    ['an archive larger than the bound', fileSized('Huge.quorvane', 657 * MIB), /larger than 656 MB/],
    ['an older JSON file larger than the bound', { name: 'huge.json', bytes: json(newBoard()), size: 129 * MIB }, /^Error loading file$/],
  ];
  for (const [what, file, message] of rows) {
    await openInPage(page, file);
    assert.match(await failureMessage(page), message, what);
    assert.deepEqual(await boardState(page), before, what);
  }
  const saved = await saveAndRead(page);
  assert.deepEqual(saved.doc.notes.map((note) => note.content), ['precious', 'also precious']);
});

test('values that cannot be read as text or number, or nest 100,000 deep, are repaired and the file opens whole', async () => {
  const deepName = `${'['.repeat(100000)}"x"${']'.repeat(100000)}`;
  const hostile = (text) => text.replaceAll('"@hostile@"', JSON.stringify(UNCONVERTIBLE)).replaceAll('"@deep@"', deepName);
  const rows = [
    ['projectSettings.scale', (doc) => { doc.projectSettings.scale = '@hostile@'; }],
    ['backgroundColor', (doc) => { doc.projectSettings.backgroundColor = '@hostile@'; }],
    ['a layer\'s opacity', (doc) => { doc.layers[0].opacity = '@hostile@'; }],
    ['a layer\'s name', (doc) => { doc.layers[0].name = '@hostile@'; }],
    ['a layer name nested 100,000 deep', (doc) => { doc.layers[0].name = '@deep@'; }],
    ['a path\'s width', (doc) => { doc.paths[0].width = '@hostile@'; }],
    ['a path\'s points', (doc) => { doc.paths[0].points = [{ x: '@hostile@', y: 1 }, { x: 2, y: 2 }, { x: 3, y: 3 }]; }],
    ['settings.panOffset.x', (doc) => { doc.settings = { panOffset: { x: '@hostile@', y: 5 } }; }],
    ['a note\'s title, colour and border', (doc) => {
      Object.assign(doc.notes[0], { title: 'New', titleHtml: '@hostile@', bg: '@hostile@', borderStyle: '@hostile@', x: '@hostile@' });
    }],
    ['a medium\'s record', (doc) => {
      const lods = { medium: '@hostile@', low: '@hostile@' };
      doc.resources = { res_1: { id: 'res_1', type: 'image', refs: '@hostile@', created: '@deep@', mimeType: '@hostile@', lods } };
      Object.assign(doc.notes[0], { type: 'image', content: 'ref:res_1' });
      // Zoomed out, where the board shows media by their previews.
      Object.assign(doc.projectSettings, { scale: 0.1 });
    }, [{ name: 'assets/res_1', data: Buffer.from(PNG_RED, 'base64') }]],
    ['an undo step nested deeply', (doc) => {
      doc.history = {
        undoStack: [{ type: 'MODIFY_PROPERTY', label: '@hostile@', data: { id: 'note-new', property: 'title', before: '@deep@', after: 'New' } }],
        redoStack: [],
        maxSize: '@hostile@',
      };
    }],
  ];
  const page = await session.openBoard();
  const files = rows.map(([what, change, members = []]) => [what, 'Fresh.quorvane', Buffer.from(hostile(JSON.stringify(newBoard(change)))), members]);
  files.push(['an older JSON file', 'older.json', Buffer.from(hostile(JSON.stringify(newBoard(rows[0][1])))), []]);
  for (const [what, name, text, members] of files) {
    await page.evaluate(() => setLocalProjectSessionMeta({ name: 'Before', saved: false }));
    const legacy = name.endsWith('.json');
    await openInPage(page, { name, bytes: legacy ? text : zipOf([{ name: 'data.json', data: text }, ...members]) });
    const opened = await page.evaluate(() => ({
      notes: [...document.querySelectorAll('#canvas-content .note .note-title')].map((title) => title.textContent),
      paths: document.querySelectorAll('#drawing-layer .drawn-line').length,
      session: getLocalProjectSessionMeta().name,
      layers: LayerPanel.getLayers().map((layer) => [typeof layer.name, typeof layer.opacity]),
      dialog: getComputedStyle(document.getElementById('app-dialog-overlay')).display,
    }));
    assert.deepEqual(opened, {
      notes: ['New'], paths: 1, session: legacy ? 'older' : 'Fresh', layers: [['string', 'number']], dialog: 'none',
    }, what);
    const saved = await saveAndRead(page);
    assert.deepEqual(saved.doc.notes.map((note) => note.title), ['New'], what);
    // What the file left in the undo steps must not break an undo either.
    await page.evaluate(() => { window.historyUndo(); });
  }
});

test('a document without layers or connections gets the default layer, not the previous board\'s', async () => {
  const page = await session.openBoard();
  await buildUserBoard(page);
  await openInPage(page, { name: 'Bare.quorvane', bytes: archiveOf({ notes: [{ id: 'note-bare', x: 0, y: 0, title: 'Bare', type: 'regular' }] }) });
  const result = await page.evaluate(() => ({
    layers: state.layers.map((layer) => [layer.id, layer.name]),
    active: state.activeLayerId,
    connections: state.connections,
    noteLayer: document.getElementById('note-bare').dataset.layer,
  }));
  assert.deepEqual(result, { layers: [['layer-1', 'Layer 1']], active: '__all__', connections: [], noteLayer: 'layer-1' });
  const saved = await saveAndRead(page);
  assert.deepEqual([saved.doc.layers.map((layer) => layer.id), saved.doc.connections], [['layer-1'], []]);
});

test('a medium that cannot be decoded never fails a save: inline data that is not Base64, bytes missing', async () => {
  const page = await session.openBoard();
  const doc = newBoard((board) => {
    board.notes.push({ id: 'note-text', x: 300, y: 10, title: 'Text', type: 'regular', content: 'ref:res_text' });
    board.resources = { res_text: { id: 'res_text', type: 'image', refs: 1, created: 1, mimeType: 'image/png', data: 'data:image/png,not-base64' } };
  });
  await openInPage(page, { name: 'inline.json', bytes: json(doc) });
  const record = await page.evaluate(() => ({ ...state.resources.res_text }));
  assert.deepEqual(record, { id: 'res_text', type: 'image', refs: 1, created: 1, mimeType: 'image/png' }, 'the unreadable data is dropped at open');
  assert.equal(await page.evaluate(() => state.isProjectDirty), true, 'a repaired file leaves the project dirty');

  // A record that still carries such data (from wherever it came) is saved without its bytes.
  await page.evaluate(() => {
    state.resources.res_late = { id: 'res_late', type: 'image', refs: 1, created: 2, mimeType: 'image/png', data: 'data:image/png,%00' };
    createNote(10, 300, 'Late', 'regular', { content: 'ref:res_late' });
  });
  const saved = await saveAndRead(page);
  assert.deepEqual(Object.keys(saved.doc.resources).sort(), ['res_late', 'res_text']);
  assert.deepEqual(saved.members, ['assets/', 'data.json']);
});

test('undo steps past the document\'s undo depth are not loaded', async () => {
  const page = await session.openBoard();
  const step = (i) => ({ type: 'PAGE_NOTE', label: `Step ${i}`, data: {} });
  const doc = newBoard((board) => {
    board.history = { undoStack: Array.from({ length: 10 }, (_, i) => step(i)), redoStack: [step(10), step(11)], maxSize: 3 };
  });
  await openInPage(page, { name: 'Steps.quorvane', bytes: archiveOf(doc) });
  const stacks = await page.evaluate(() => [HistoryManager.undoStack, HistoryManager.redoStack].map((stack) => stack.map((entry) => entry.label)));
  assert.deepEqual(stacks, [['Step 7', 'Step 8', 'Step 9'], ['Step 10', 'Step 11']]);
});
