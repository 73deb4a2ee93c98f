// Opening a large board: it is built in slices, so the page keeps painting and shows its progress
// while input waits behind the loading overlay; a build that breaks off part-way puts back the
// board the user had, exactly, down to its elements; it shows once its notes' fonts are in, and
// a drawing sharing a note's id is the one renamed. The files are made here.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import JSZip from 'jszip';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();
const AUTOSAVE_KEY = 'quorvane-nonlive-autosave-v1';

// A board of `notes` notes and `paths` drawings on a layer of its own, with its own view and
// background, two connections and an undo step.
function largeBoard(notes, paths) {
  return {
    projectSettings: { viewX: 4000, viewY: 3000, scale: 0.5, backgroundColor: '#202830' },
    layers: [{ id: 'layer-big', name: 'Big', visible: true, opacity: 100, locked: false, order: 0 }],
    activeLayerId: 'layer-big',
    notes: Array.from({ length: notes }, (_, i) => ({
      id: `note-big-${i}`, x: (i % 80) * 250, y: Math.floor(i / 80) * 200, title: `Big ${i}`, type: 'regular',
      content: `<b>Note</b> ${i}`, layer: 'layer-big',
    })),
    paths: Array.from({ length: paths }, (_, i) => ({
      id: `line-big-${i}`, d: `M ${i} 0 L ${i} 50`, stroke: '#1d4ed8', fill: 'none', width: 2, layer: 'layer-big',
    })),
    connections: [{ id: 'conn-big-1', noteIds: ['note-big-0', 'note-big-1'] }, { id: 'conn-big-2', noteIds: ['note-big-1', 'note-big-2'] }],
    history: {
      undoStack: [{ type: 'MODIFY_PROPERTY', label: 'Big Edit', data: { id: 'note-big-0', property: 'title', before: 'Old', after: 'Big 0' } }],
      redoStack: [],
    },
  };
}

async function archiveOf(doc) {
  const zip = new JSZip();
  zip.folder('assets');
  zip.file('data.json', JSON.stringify(doc));
  return zip.generateAsync({ type: 'nodebuffer' });
}

// Hands the file to the page's own open path; resolves when the open has ended.
function openInPage(page, name, bytes) {
  return page.evaluate(async ([fileName, base64]) => {
    const file = new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], fileName);
    await window.handleFileImport({ files: [file] }, { skipDirtyCheck: true });
  }, [name, bytes.toString('base64')]);
}

// The board a user has worked on: notes of two kinds, a drawing, two layers, a connection, undo
// steps, a selection, a zoom and a scroll position, an unsaved session and its autosave.
async function buildUserBoard(page) {
  await page.evaluate(async () => {
    LayerPanel.addLayer('Second');
    const a = createNote(100, 100, 'Keep me', 'regular', { content: 'precious' });
    const b = createNote(400, 100, 'Me too', 'sticky', { content: 'also precious' });
    setTool('pen');
    startDrawing(50, 50); updateDrawing(80, 90); updateDrawing(120, 60); finishDrawing();
    setTool('move');
    Connections.connect([a, b]);
    setLocalProjectSessionMeta({ name: 'Current Work', saved: false });
    applyCanvasZoom(0.8);
    const viewport = document.getElementById('canvas-viewport');
    viewport.scrollLeft += 130;
    viewport.scrollTop += 70;
    BoardSelection.setMany([a]);
    await writeNonLiveAutosaveCache();
    for (const element of document.querySelectorAll('#canvas-content > .note, #drawing-layer > *')) element.__users = true;
  });
}

// Everything of the board that must come back: its document, undo steps, layers, selection, view,
// session and autosave, and whether its elements are the very ones the user had.
const boardState = (page) => page.evaluate((key) => {
  const viewport = document.getElementById('canvas-viewport');
  const items = [...document.querySelectorAll('#canvas-content > .note, #drawing-layer > *')];
  return {
    doc: JSON.stringify(serializeProjectData()),
    undo: HistoryManager.undoStack.map((entry) => entry.label),
    layers: LayerPanel.getLayers().map((layer) => [layer.id, layer.name]),
    layerRows: [...document.querySelectorAll('#layer-panel .layer-name')].map((name) => name.textContent),
    selection: state.selectedIds.slice(),
    view: [state.scale, viewport.scrollLeft, viewport.scrollTop, document.getElementById('canvas-content').style.transform],
    lines: document.querySelectorAll('#connection-layer line').length,
    session: getLocalProjectSessionMeta(),
    dirty: state.isProjectDirty,
    // The autosave timer may write again meanwhile: what it holds must be this board.
    autosave: (({ localProjectName, projectData }) => JSON.stringify({ localProjectName, projectData }))(JSON.parse(localStorage.getItem(key))),
    ownElements: items.length > 0 && items.every((element) => element.__users === true),
  };
}, AUTOSAVE_KEY);

const nextFrames = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

async function saveAndRead(page) {
  const [download, result] = await Promise.all([
    page.waitForEvent('download'),
    page.evaluate(() => window.handleFileSaveAs({ suggestedName: 'After' })),
  ]);
  assert.deepEqual(result, { success: true });
  const zip = await JSZip.loadAsync(await readFile(await download.path()));
  return JSON.parse(await zip.file('data.json').async('string'));
}

test('a large board opens in slices: frames are painted with its progress while keys, clicks and the autosave wait', async () => {
  const NOTES = 3000;
  const PATHS = 3000;
  const page = await session.openBoard();
  await buildUserBoard(page);
  const autosaveBefore = await page.evaluate((key) => localStorage.getItem(key), AUTOSAVE_KEY);
  // Watches every frame: how far the new board is, what the overlay says; keys are counted before
  // anything else hears them. Half way, the autosave timer's work is asked for.
  await page.evaluate((total) => {
    const probe = { halfBuiltFrames: 0, messages: new Set(), keysWhileBuilding: 0, pressesWhileBuilding: 0, autosave: null };
    window.__probe = probe;
    const built = () => document.querySelectorAll('#canvas-content > .note[id^="note-big-"], #drawing-layer > [id^="line-big-"]').length;
    const halfBuilt = () => {
      const count = built();
      return count > 0 && count < total;
    };
    window.addEventListener('keydown', () => { if (halfBuilt()) probe.keysWhileBuilding += 1; }, true);
    window.addEventListener('pointerdown', () => {
      if (document.body.classList.contains('board-busy')) probe.pressesWhileBuilding += 1;
    }, true);
    const frame = () => {
      if (halfBuilt()) {
        probe.halfBuiltFrames += 1;
        probe.messages.add(document.querySelector('#loading-overlay .cloud-loading-message')?.textContent);
        if (probe.autosave === null) probe.autosave = 'asked';
        if (probe.autosave === 'asked') writeNonLiveAutosaveCache().then((written) => { probe.autosave = written; });
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }, NOTES + PATHS);

  // The page runs slowed down while it builds, so every key and click below lands mid-build even
  // when a busy machine slows the test's own steps.
  const cdp = await page.context().newCDPSession(page);
  const opening = openInPage(page, 'Big.quorvane', await archiveOf(largeBoard(NOTES, PATHS)));
  await page.waitForFunction(() => window.__probe.halfBuiltFrames > 0);
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 8 });
  // Select everything built so far and delete it, undo, paste, and click and double-click the board.
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Control+v');
  await page.mouse.click(640, 400);
  await page.mouse.dblclick(700, 450);
  await opening;
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  await nextFrames(page);

  const result = await page.evaluate((key) => {
    const probe = window.__probe;
    return {
      notes: [...document.querySelectorAll('#canvas-content > .note')].map((note) => note.id),
      paths: document.querySelectorAll('#drawing-layer > .drawn-line').length,
      undo: HistoryManager.undoStack.map((entry) => entry.label),
      selection: state.selectedIds.length,
      session: getLocalProjectSessionMeta(),
      keysWhileBuilding: probe.keysWhileBuilding,
      pressesWhileBuilding: probe.pressesWhileBuilding,
      frames: probe.halfBuiltFrames > 1,
      progress: [...probe.messages].filter((text) => /^Opening project\.\.\. \d{1,2}%$/.test(text)).length > 1,
      autosave: probe.autosave,
      snapshotKept: localStorage.getItem(key),
      overlay: getComputedStyle(document.getElementById('loading-overlay')).display,
    };
  }, AUTOSAVE_KEY);
  assert.deepEqual(result, {
    notes: Array.from({ length: NOTES }, (_, i) => `note-big-${i}`),
    paths: PATHS,
    undo: ['Big Edit'],
    selection: 0,
    session: { name: 'Big', saved: true },
    // Control and a, Delete, Control and z, Control and v.
    keysWhileBuilding: 7,
    // The click and the double-click's two presses, all while the open held input.
    pressesWhileBuilding: 3,
    frames: true,
    progress: true,
    autosave: false,
    // Cleared by the successful open.
    snapshotKept: null,
    overlay: 'none',
  });
  assert.notEqual(autosaveBefore, null);

  // Input works again once the board stands.
  await page.keyboard.press('Control+a');
  assert.equal(await page.evaluate(() => state.selectedIds.length), NOTES + PATHS);
});

test('a build that breaks off part-way puts back the board the user had, exactly, and it still saves', async () => {
  const page = await session.openBoard();
  await buildUserBoard(page);
  const before = await boardState(page);
  // The page runs out of memory once, part-way through the new board's drawings.
  await page.evaluate(() => {
    const layer = document.getElementById('drawing-layer');
    let appended = 0;
    layer.appendChild = function appendChild(node) {
      appended += 1;
      if (appended === 1500) throw new RangeError('Out of memory');
      return Element.prototype.appendChild.call(this, node);
    };
  });
  await openInPage(page, 'Broken.quorvane', await archiveOf(largeBoard(2000, 2000)));
  await page.waitForFunction(() => document.getElementById('app-dialog-title').textContent === 'Open Failed');
  assert.equal(await page.textContent('#app-dialog-message'), 'Error loading .quorvane file: Out of memory');
  await page.click('#app-dialog-actions button');
  await page.evaluate(() => { delete document.getElementById('drawing-layer').appendChild; });
  await nextFrames(page);
  assert.deepEqual(await boardState(page), before);

  const saved = await saveAndRead(page);
  assert.deepEqual(saved.notes.map((note) => note.content), ['precious', 'also precious']);
  assert.equal(saved.paths.length, 1);
  // Its undo steps still work: the last one was the drawing.
  assert.deepEqual(await page.evaluate(() => [historyUndo(), document.querySelectorAll('#drawing-layer > .drawn-line').length]), [true, 0]);
});

test('an opened board shows once the font faces its notes are set in have arrived, so it is laid out once', async () => {
  const page = await session.openBoard();
  const doc = largeBoard(60, 20);
  doc.notes.push({ id: 'note-code', x: 0, y: 600, title: 'main.py', type: 'code', content: 'def f():\n    return 1', lang: 'python', layer: 'layer-big' });
  // Whether the code notes' face is in at the moment the board stops being hidden.
  const before = await page.evaluate(() => {
    const faceIn = () => document.fonts.check('16px "JetBrains Mono"');
    window.__faceInWhenShown = null;
    new MutationObserver(() => {
      if (window.__faceInWhenShown === null && !document.body.classList.contains('board-busy') && document.getElementById('note-code')) {
        window.__faceInWhenShown = faceIn();
      }
    }).observe(document.body, { attributes: true, attributeFilter: ['class'] });
    return faceIn();
  });
  await openInPage(page, 'Fonts.quorvane', await archiveOf(doc));
  assert.deepEqual([before, await page.evaluate(() => window.__faceInWhenShown)], [false, true]);
});

test('a drawing sharing a note\'s id is the one renamed when a board opens, so connections keep their note', async () => {
  const page = await session.openBoard();
  const doc = largeBoard(3, 0);
  doc.notes[1].id = 'item-shared';
  doc.paths = [{ id: 'item-shared', d: 'M 0 0 L 40 40', stroke: '#1d4ed8', fill: 'none', width: 2, layer: 'layer-big' }];
  doc.connections = [{ id: 'conn-shared', noteIds: ['note-big-0', 'item-shared'] }];
  await openInPage(page, 'Shared.quorvane', await archiveOf(doc));
  await nextFrames(page);
  const result = await page.evaluate(() => {
    const drawings = [...document.querySelectorAll('#drawing-layer > .drawn-line')];
    return {
      shared: document.getElementById('item-shared')?.classList.contains('note'),
      drawings: drawings.length,
      renamed: drawings.every((path) => path.id !== 'item-shared'),
      connections: state.connections.map((connection) => connection.noteIds),
      dirty: state.isProjectDirty,
    };
  });
  assert.deepEqual(result, { shared: true, drawings: 1, renamed: true, connections: [['note-big-0', 'item-shared']], dirty: true });
});
