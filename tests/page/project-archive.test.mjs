// Project files: a board saved as a .quorvane archive and opened again comes back whole (every
// basic kind, media, layers, connections, undo steps); archives hold only the board's own media,
// one member per id; opening an unreadable file changes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import JSZip from 'jszip';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const PNG_BLUE = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEklEQVR42mNkYPj/n4EBQjACAB/+A/1m2U8AAAAASUVORK5CYII=';

// Saves through the page's own save path and returns the downloaded file.
async function saveBoard(page, suggestedName) {
  const [download, result] = await Promise.all([
    page.waitForEvent('download'),
    page.evaluate((name) => window.handleFileSaveAs({ suggestedName: name }), suggestedName),
  ]);
  assert.deepEqual(result, { success: true });
  return { name: download.suggestedFilename(), bytes: await readFile(await download.path()) };
}

async function openFile(page, file) {
  await page.setInputFiles('#file-upload', { name: file.name, mimeType: file.mimeType ?? '', buffer: file.bytes });
}

async function openAndWait(page, file, sessionName) {
  await page.evaluate(() => window.setLocalProjectSessionMeta({ name: 'Before Open', saved: false }));
  await openFile(page, file);
  await page.waitForFunction((name) => window.getLocalProjectSessionMeta().name === name, sessionName);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

async function buildBoard(page) {
  return page.evaluate(async ([red]) => {
    const top = LayerPanel.addLayer('Top Layer');
    const ids = {
      regular: createNote(100, 100, 'Regular', 'regular', { content: 'Some <b>bold</b> text', bg: '#ffe0b2', textColor: '#123456' }),
      plain: createNote(400, 100, 'Plain', 'plaintext', { content: 'just text' }),
      list: createNote(700, 100, 'List', 'checklist', { content: '<div class="chk-item completed"><input type="checkbox" class="chk-checkbox" checked><span class="chk-text">done</span></div>', secondaryColor: '#3355aa' }),
      code: createNote(100, 400, 'main.py', 'code', { content: 'def f():\n    return 1', lang: 'python' }),
      sticky: createNote(400, 400, '', 'sticky', { content: 'sticky words', bg: '#b9f6ca', shape: 'heart', align: 'right', borderWidth: 2, borderColor: '#000000' }),
      image: createNote(700, 400, 'Picture', 'image', { content: `data:image/png;base64,${red}`, layer: top }),
    };
    const note = document.getElementById(ids.regular);
    note.classList.add('minimized', 'pinned');
    note.style.transform = 'rotate(12deg)';
    state.notes[ids.regular].rotation = 12;
    setTool('pen');
    startDrawing(50, 50); updateDrawing(80, 90); updateDrawing(120, 60); finishDrawing();
    setTool('line');
    state.isVertexMode = true;
    startDrawing(200, 50); startDrawing(260, 90); startDrawing(320, 40); finishVertexDrawing();
    state.isVertexMode = false;
    setTool('move');
    Connections.connect([ids.regular, ids.sticky]);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return ids;
  }, [PNG_RED]);
}

function comparable(doc) {
  return {
    notes: doc.notes,
    // The transform text is derived from rotation, scale and translate, whoever last wrote it.
    paths: doc.paths.map(({ layerOrder, transform, ...rest }) => rest),
    layers: doc.layers,
    activeLayerId: doc.activeLayerId,
    connections: doc.connections,
    history: doc.history.undoStack.map((entry) => [entry.type, entry.label]),
  };
}

test('a board with every basic kind, media, layers, connections and history survives save and open', async () => {
  const page = await session.openBoard();
  const ids = await buildBoard(page);
  const before = await page.evaluate(() => window.serializeProjectData());
  const file = await saveBoard(page, 'Round Trip');
  assert.equal(file.name, 'Round Trip.quorvane');

  const zip = await JSZip.loadAsync(file.bytes);
  const members = Object.keys(zip.files);
  const imageId = before.notes.find((note) => note.id === ids.image).content.slice('ref:'.length);
  assert.deepEqual(members, ['assets/', `assets/${imageId}`, 'data.json']);
  const saved = JSON.parse(await zip.file('data.json').async('string'));
  assert.deepEqual(Object.keys(saved.resources[imageId]), ['id', 'type', 'refs', 'created', 'mimeType']);
  assert.equal(saved.notes.length, 6);
  assert.equal(saved.paths.length, 2);
  assert.ok(saved.paths.some((path) => Array.isArray(path.points) && path.pointsVersion === 2));

  // Open it in a fresh page, where nothing of the first board exists.
  const fresh = await session.openBoard();
  await openAndWait(fresh, { name: file.name, bytes: file.bytes }, 'Round Trip');
  const after = await fresh.evaluate(() => window.serializeProjectData());
  assert.deepEqual(comparable(after), comparable(before));
  const restored = await fresh.evaluate(async ([imageNote, resourceId]) => {
    const image = document.getElementById(imageNote).querySelector('img');
    const bytes = await (await fetch(ResourceManager.resolveContent(`ref:${resourceId}`))).arrayBuffer();
    return {
      dirty: state.isProjectDirty,
      session: getLocalProjectSessionMeta(),
      imageRef: image.dataset.resId,
      bytes: bytes.byteLength,
      lines: document.querySelectorAll('#connection-layer .connection-line').length,
      undo: HistoryManager.undoStack.length,
    };
  }, [ids.image, imageId]);
  assert.deepEqual(restored, {
    dirty: false,
    session: { name: 'Round Trip', saved: true },
    imageRef: imageId,
    bytes: Buffer.from(PNG_RED, 'base64').length,
    lines: 1,
    undo: before.history.undoStack.length,
  });

  // The loaded undo steps still work on the restored board.
  const undone = await fresh.evaluate(() => {
    const newest = HistoryManager.undoStack[HistoryManager.undoStack.length - 1];
    historyUndo();
    return { type: newest.type, gone: !document.getElementById(newest.data.id) };
  });
  assert.deepEqual(undone, { type: 'CREATE_DRAWING', gone: true });
});

test('an archive holds only the media its board refers to, also after earlier boards used others', async () => {
  const page = await session.openBoard();
  const first = await page.evaluate(([red]) => {
    const id = createNote(100, 100, 'Red', 'image', { content: `data:image/png;base64,${red}` });
    return document.getElementById(id).querySelector('img').dataset.resId;
  }, [PNG_RED]);
  await saveBoard(page, 'First');
  const second = await page.evaluate(([blue]) => {
    // Leaving a board clears its undo steps too (they could bring its media back).
    clearCanvas({ skipDirtyMark: true });
    historyClear();
    const id = createNote(100, 100, 'Blue', 'image', { content: `data:image/png;base64,${blue}` });
    return document.getElementById(id).querySelector('img').dataset.resId;
  }, [PNG_BLUE]);
  const file = await saveBoard(page, 'Second');
  const zip = await JSZip.loadAsync(file.bytes);
  const saved = JSON.parse(await zip.file('data.json').async('string'));
  assert.notEqual(first, second);
  assert.deepEqual(Object.keys(zip.files), ['assets/', `assets/${second}`, 'data.json']);
  assert.deepEqual(Object.keys(saved.resources), [second]);
  assert.deepEqual(await page.evaluate(() => Object.keys(serializeProjectData().resources)), [second],
    'the document itself (autosave, cloud) carries only this board\'s media too');

  const empty = await page.evaluate(async () => {
    clearCanvas({ skipDirtyMark: true });
    historyClear();
    const blob = await window.buildProjectArchive('blob');
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  });
  assert.deepEqual(Object.keys((await JSZip.loadAsync(Buffer.from(empty))).files), ['assets/', 'data.json']);
});

test('two media ids never share one member, in either direction', async () => {
  const zip = new JSZip();
  zip.folder('assets');
  zip.file('assets/res_1', Buffer.from(PNG_RED, 'base64'));
  zip.file('data.json', JSON.stringify({
    notes: [{ id: 'note-a', type: 'image', x: 10, y: 10, title: 'A', content: 'ref:res_1' }],
    paths: [],
    resources: {
      res_1: { id: 'res_1', type: 'image', refs: 1, created: 1, mimeType: 'image/png' },
      'res/1': { id: 'res/1', type: 'image', refs: 1, created: 2, mimeType: 'image/png' },
    },
  }));
  const page = await session.openBoard();
  await openAndWait(page, { name: 'Shared.quorvane', bytes: await zip.generateAsync({ type: 'nodebuffer' }) }, 'Shared');
  const blobs = await page.evaluate(() => [Boolean(ResourceManager.getRuntimeBlob('res_1')), Boolean(ResourceManager.getRuntimeBlob('res/1'))]);
  assert.deepEqual(blobs, [true, false]);
  const file = await saveBoard(page, 'Shared again');
  const members = Object.keys((await JSZip.loadAsync(file.bytes)).files);
  assert.deepEqual(members, ['assets/', 'assets/res_1', 'data.json']);
});

test('a resource id is a member name only when every character of it is in the member alphabet', async () => {
  // Each id ends in characters of the alphabet, so a pattern that checks only the end takes it.
  const outside = ['a b', 'x:1', '\u00fc2', 'res\u00a0ok'];
  const zip = new JSZip();
  const resources = {};
  for (const id of ['res_ok', ...outside]) {
    zip.file(`assets/${id}`, Buffer.from(PNG_RED, 'base64'));
    resources[id] = { id, type: 'image', refs: 1, created: 1, mimeType: 'image/png' };
  }
  zip.file('data.json', JSON.stringify({ notes: [], paths: [], resources }));
  const page = await session.openBoard();
  await openAndWait(page, { name: 'Alphabet.quorvane', bytes: await zip.generateAsync({ type: 'nodebuffer' }) }, 'Alphabet');
  const read = await page.evaluate((ids) => ids.filter((id) => ResourceManager.getRuntimeBlob(id) instanceof Blob), ['res_ok', ...outside]);
  assert.deepEqual(read, ['res_ok']);
});

test('save names: forbidden characters, a trailing extension in any case, nothing at all', async () => {
  const page = await session.openBoard();
  const names = [];
  for (const requested of ['Plan.QUORVANE', 'a/b', '', '<>:"|?*', 'Board.quorvane']) {
    names.push((await saveBoard(page, requested)).name);
  }
  assert.deepEqual(names, ['Plan.quorvane', 'a b.quorvane', 'project.quorvane', 'project.quorvane', 'Board.quorvane']);
});

test('a file named with the extension in capitals opens as an archive', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => createNote(100, 100, 'Saved', 'regular', { content: 'kept' }));
  const file = await saveBoard(page, 'Plan');
  const fresh = await session.openBoard();
  await openAndWait(fresh, { name: 'Plan.QUORVANE', bytes: file.bytes }, 'Plan');
  assert.deepEqual(await fresh.$$eval('#canvas-content .note .note-title', (titles) => titles.map((t) => t.textContent)), ['Saved']);
});

test('an unreadable file leaves the board, its undo steps and its state as they were', async () => {
  const notJson = new JSZip();
  notJson.file('data.json', '{ this is not json');
  const noDocument = new JSZip();
  noDocument.file('readme.txt', 'hello');
  const cases = [
    ['Broken.quorvane', Buffer.from('definitely not a zip file'), /Error loading \.quorvane file: /],
    ['Empty.quorvane', await noDocument.generateAsync({ type: 'nodebuffer' }), /missing data\.json/],
    ['Garbled.quorvane', await notJson.generateAsync({ type: 'nodebuffer' }), /Error loading \.quorvane file: /],
    ['old-board.json', Buffer.from('[1, 2, 3]'), /^Error loading file$/],
  ];
  const page = await session.openBoard();
  await page.evaluate(() => {
    createNote(100, 100, 'Keep me', 'regular', { content: 'precious' });
    setLocalProjectSessionMeta({ name: 'Current Work', saved: false });
  });
  for (const [name, bytes, message] of cases) {
    const before = await page.evaluate(() => ({
      notes: document.querySelectorAll('#canvas-content .note').length, undo: HistoryManager.undoStack.length,
      dirty: state.isProjectDirty, session: getLocalProjectSessionMeta(),
    }));
    await openFile(page, { name, bytes });
    await page.waitForFunction(() => document.getElementById('app-dialog-title').textContent === 'Open Project');
    await page.click('#app-dialog-actions button >> text=Discard Changes');
    await page.waitForFunction(() => document.getElementById('app-dialog-title').textContent === 'Open Failed');
    assert.match(await page.textContent('#app-dialog-message'), message);
    await page.click('#app-dialog-actions button');
    await page.waitForFunction(() => document.getElementById('app-dialog-overlay').style.display === 'none');
    const after = await page.evaluate(() => ({
      notes: document.querySelectorAll('#canvas-content .note').length, undo: HistoryManager.undoStack.length,
      dirty: state.isProjectDirty, session: getLocalProjectSessionMeta(),
    }));
    assert.deepEqual(after, before, name);
  }
});

test('two opens started together run one after the other', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => createNote(10, 10, 'One', 'regular', {}));
  const one = await saveBoard(page, 'One');
  await page.evaluate(() => {
    clearCanvas({ skipDirtyMark: true });
    createNote(10, 10, 'Two', 'regular', {});
  });
  const two = await saveBoard(page, 'Two');
  const fresh = await session.openBoard();
  await fresh.evaluate(([a, b]) => {
    const file = (bytes, name) => new File([new Uint8Array(bytes)], name);
    window.handleFileImport({ files: [file(a, 'One.quorvane')] }, { skipDirtyCheck: true });
    window.handleFileImport({ files: [file(b, 'Two.quorvane')] }, { skipDirtyCheck: true });
  }, [[...one.bytes], [...two.bytes]]);
  await fresh.waitForFunction(() => window.getLocalProjectSessionMeta().name === 'Two');
  assert.deepEqual(await fresh.$$eval('#canvas-content .note .note-title', (titles) => titles.map((t) => t.textContent)), ['Two']);
});
