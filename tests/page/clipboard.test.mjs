// Copy and paste of board items through the keyboard and the system clipboard: repeated-paste
// offsets, two windows of one browser, layers of pasted items, pictures, foreign text, payloads
// built to harm the page, and a paste that breaks off part-way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import JSZip from 'jszip';
import { HANDLER_REPORTS, pageSession, waitForBoard, watchPage } from '../support/page-harness.mjs';
import { copyKeys } from '../support/clipboard-keys.mjs';
import { takeRefusal } from '../support/refusals.mjs';

const session = pageSession();

// A 1 x 1 GIF; the PNG is drawn in the page.
const GIF_1X1 = 'R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';

async function openBoard(options = {}) {
  const page = await session.openBoard(options);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.url('') });
  await page.evaluate(() => {
    window.boardAt = (clientX, clientY) => {
      const origin = document.getElementById('canvas-content').getBoundingClientRect();
      return { x: (clientX - origin.left) / state.scale, y: (clientY - origin.top) / state.scale };
    };
  });
  return page;
}

const LINE_RECORD = {
  stroke: '#0f766e', fill: 'none', width: 3, layerOrder: null, dash: false, arrow: false, opacity: 1,
  fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, points: null,
};

const noteCount = (page) => page.evaluate(() => document.querySelectorAll('#canvas-content > .note').length);

async function pasteKeys(page) {
  await page.keyboard.press('Control+v');
  await page.waitForTimeout(100);
}

test('one note pasted three times lands 20, 40 and 60 px away; a new copy starts again at 20', async () => {
  const page = await openBoard();
  const original = await page.evaluate(() => {
    const at = boardAt(300, 300);
    const id = createNote(at.x, at.y, 'Copy me', 'regular', { w: '200px' });
    selectNote(id);
    return { id, x: at.x, y: at.y };
  });
  await copyKeys(page);
  assert.equal(await page.evaluate(() => state.clipboard.notes.length), 1);
  const before = await page.evaluate(() => HistoryManager.undoStack.length);
  for (let i = 0; i < 3; i += 1) await pasteKeys(page);
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 4);
  const pasted = await page.evaluate((id) => Array.from(document.querySelectorAll('#canvas-content > .note'))
    .filter((note) => note.id !== id)
    .map((note) => [parseFloat(note.style.left), parseFloat(note.style.top), note.querySelector('.note-title').textContent]), original.id);
  assert.deepEqual(pasted, [20, 40, 60].map((d) => [original.x + d, original.y + d, 'Copy me']));
  const steps = await page.evaluate(() => HistoryManager.undoStack.slice(-3).map((step) => [step.type, step.label]));
  assert.deepEqual(steps, [['CREATE_NOTE', 'Paste Note'], ['CREATE_NOTE', 'Paste Note'], ['CREATE_NOTE', 'Paste Note']]);
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), before + 3);

  await page.evaluate((id) => selectNote(id), original.id);
  await copyKeys(page);
  await pasteKeys(page);
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 5);
  const restarted = await page.evaluate(() => {
    const notes = document.querySelectorAll('#canvas-content > .note');
    const last = notes[notes.length - 1];
    return [parseFloat(last.style.left), parseFloat(last.style.top)];
  });
  assert.deepEqual(restarted, [original.x + 20, original.y + 20]);
});

test('items copied in one window arrive in another with new ids, selected, as one undo step', async () => {
  const first = await openBoard();
  const copied = await first.evaluate((record) => {
    const at = boardAt(300, 300);
    const note = createNote(at.x, at.y, 'Travels', 'sticky', { bg: '#ff8a80' });
    const path = ItemRecords.buildDrawing({ ...record, layer: '', d: `M ${at.x} ${at.y + 200} L ${at.x + 150} ${at.y + 260}` }, 'line-travels');
    selectNote(note);
    selectNote(path.id, true);
    return { note, path: path.id };
  }, LINE_RECORD);
  await copyKeys(first);
  assert.deepEqual(await first.evaluate(() => [state.clipboard.notes.length, state.clipboard.drawings.length]), [1, 1]);

  const second = await first.context().newPage();
  const problems = watchPage(second);
  await second.goto(session.url('/canvas/index.html'), { waitUntil: 'load' });
  await waitForBoard(second);
  await second.mouse.click(640, 420);
  await pasteKeys(second);
  await second.waitForFunction(() => document.querySelectorAll('.drawn-line').length === 1 && document.querySelectorAll('.note').length === 1);
  await second.waitForTimeout(100);
  const arrived = await second.evaluate(() => {
    const note = document.querySelector('.note');
    const path = document.querySelector('.drawn-line');
    return {
      ids: [note.id, path.id],
      type: note.dataset.type,
      text: note.querySelector('.note-title')?.textContent ?? null,
      stroke: path.getAttribute('stroke'),
      selected: state.selectedIds.slice(),
      step: [HistoryManager.undoStack.at(-1).type, HistoryManager.undoStack.at(-1).label, HistoryManager.undoStack.length],
    };
  });
  assert.notEqual(arrived.ids[0], copied.note);
  assert.notEqual(arrived.ids[1], copied.path);
  assert.match(arrived.ids[0], /^note-\d+-[a-z0-9]{7}$/);
  assert.match(arrived.ids[1], /^line-\d+-[a-z0-9]{7}$/);
  assert.equal(arrived.type, 'sticky');
  assert.equal(arrived.stroke, '#0f766e');
  assert.deepEqual(arrived.selected, arrived.ids);
  assert.deepEqual(arrived.step, ['BATCH', 'Paste 2 items', 1]);
  await second.evaluate(() => historyUndo());
  assert.equal(await noteCount(second) + await second.evaluate(() => document.querySelectorAll('.drawn-line').length), 0);
  await second.close();
  assert.deepEqual(problems, []);
});

test('a pasted note keeps its layer, a pasted drawing lands on the bottom layer, one drawing gets the single gizmo', async () => {
  const page = await openBoard();
  const result = await page.evaluate(async (record) => {
    const upper = LayerPanel.addLayer();
    const at = boardAt(300, 300);
    const note = createNote(at.x, at.y, 'Upper', 'regular', {});
    const path = ItemRecords.buildDrawing({ ...record, layer: upper, d: `M ${at.x} ${at.y + 200} L ${at.x + 100} ${at.y + 240}` }, 'line-upper');
    selectNote(note);
    selectNote(path.id, true);
    await copySelectedItems();
    await pasteFromClipboard();
    const [pastedNote, pastedPath] = state.selectedIds;
    const layers = [document.getElementById(pastedNote).dataset.layer, document.getElementById(pastedPath).dataset.layer];

    deselectNote();
    selectNote(path.id);
    await copySelectedItems();
    await pasteFromClipboard();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    return {
      upper,
      bottom: LayerPanel.getDefaultLayerId(),
      layers,
      single: state.selectedIds.length,
      primary: state.selectedNoteId === state.selectedIds[0],
      group: state.multiSelectMode,
      gizmo: document.getElementById('selection-gizmo').style.display,
    };
  }, LINE_RECORD);
  assert.deepEqual(result.layers, [result.upper, result.bottom]);
  assert.equal(result.single, 1);
  assert.equal(result.primary, true);
  assert.equal(result.group, false);
  assert.equal(result.gizmo, 'block');
});

test('a picture on the clipboard becomes an image note at the pointer; a GIF a GIF note', async () => {
  const page = await openBoard();
  await page.mouse.move(500, 400);
  await page.waitForTimeout(50);
  await page.evaluate(async () => {
    const canvas = Object.assign(document.createElement('canvas'), { width: 3, height: 2 });
    canvas.getContext('2d').fillRect(0, 0, 3, 2);
    const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
  });
  await pasteKeys(page);
  await page.waitForFunction(() => document.querySelector('.note[data-type="image"]'));
  const image = await page.evaluate(() => {
    const note = document.querySelector('.note[data-type="image"]');
    const at = boardAt(500, 400);
    return {
      title: note.querySelector('.note-title').textContent,
      size: [note.style.width, note.style.height],
      at: [parseFloat(note.style.left) - at.x, parseFloat(note.style.top) - at.y],
      ref: /^res_blob_/.test(note.querySelector('img').dataset.resId || ''),
    };
  });
  assert.deepEqual(image, { title: 'Pasted PNG', size: ['3px', '2px'], at: [0, 0], ref: true });

  await page.evaluate((gif) => {
    const bytes = Uint8Array.from(atob(gif), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'spin.gif', { type: 'image/gif' }));
    document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, GIF_1X1);
  await page.waitForFunction(() => document.querySelector('.note[data-type="gif"]'));
  const gif = await page.evaluate(() => {
    const note = document.querySelector('.note[data-type="gif"]');
    return [note.querySelector('.note-title').textContent, note.style.width, note.style.height];
  });
  assert.deepEqual(gif, ['Pasted GIF', '1px', '1px']);
});

test('text from another program is never pasted onto the board, but goes into a note as text', async () => {
  const page = await openBoard();
  const id = await page.evaluate(async () => {
    const at = boardAt(300, 300);
    const noteId = createNote(at.x, at.y, 'Typing', 'regular', {});
    await navigator.clipboard.writeText('<b>plain</b> words');
    return noteId;
  });
  await pasteKeys(page);
  assert.equal(await noteCount(page), 1);
  assert.equal(await page.evaluate(() => state.clipboard.notes.length + state.clipboard.drawings.length), 0);
  await page.evaluate((noteId) => {
    const editor = document.getElementById(noteId).querySelector('.text-editor');
    editor.textContent = '';
    editor.focus();
  }, id);
  await pasteKeys(page);
  const inside = await page.evaluate((noteId) => {
    const editor = document.getElementById(noteId).querySelector('.text-editor');
    return { text: editor.textContent, bold: editor.querySelectorAll('b').length };
  }, id);
  assert.equal(inside.text, '<b>plain</b> words');
  assert.equal(inside.bold, 0);
  assert.equal(await noteCount(page), 1);
});

test('a hostile payload is cleaned like a file, and an oversized or foreign one is refused', async () => {
  const page = await openBoard({ expectProblems: [HANDLER_REPORTS] });
  const payload = {
    source: 'quorvane-internal',
    version: 1,
    data: {
      notes: [
        {
          noteType: 'regular', x: 'NaN', y: {}, w: 'expression(alert(1))', layer: '"><svg onload="window.__pwned=1">',
          title: '<img src=x onerror="window.__pwned=2">Plan', titleHtml: '<img src=x onerror="window.__pwned=3"><b>Plan</b>',
          content: '<script>window.__pwned=4</script><img src=x onerror="window.__pwned=5"><a href="javascript:alert(1)">ok</a>',
          bg: 'url(https://elsewhere.example/bg.png)', fontFamily: 'x</style><script>window.__pwned=6</script>',
          borderColor: 'url(https://elsewhere.example/b.png)', borderWidth: 3,
        },
        { noteType: '<script>', content: 'hello' },
        { noteType: 'image', content: 'javascript:alert(1)' },
        'not a note',
        null,
      ],
      drawings: [
        { d: 'M 0 0 L 10 10"/><script>window.__pwned=7</script>', stroke: '#000000' },
        { d: 'M 0 0 L 40 40', stroke: 'url(https://elsewhere.example/s.svg#a)', fill: 'url(https://elsewhere.example/f)', width: '4' },
      ],
      __token: 'clip-1-hostile',
    },
  };
  await page.evaluate(async (text) => {
    window.__pwned = 0;
    await navigator.clipboard.writeText(text);
  }, JSON.stringify(payload));
  await pasteKeys(page);
  await page.waitForFunction(() => document.querySelectorAll('.note').length === 3);
  await page.waitForTimeout(300);
  const result = await page.evaluate(() => {
    const notes = Array.from(document.querySelectorAll('.note'));
    const paths = Array.from(document.querySelectorAll('.drawn-line'));
    const first = notes[0];
    return {
      pwned: window.__pwned,
      dangerous: document.querySelectorAll('#canvas-content script, #canvas-content .note img[onerror], #canvas-content a, #canvas-content svg[onload]').length,
      types: notes.map((note) => note.dataset.type),
      title: first.querySelector('.note-title').innerHTML,
      text: first.querySelector('.text-editor').innerHTML,
      left: first.style.left,
      width: first.style.width,
      layer: first.dataset.layer,
      header: first.querySelector('.note-header').style.backgroundColor,
      imageSource: notes[2].querySelector('img')?.getAttribute('src') || '',
      paths: paths.map((path) => [path.getAttribute('d'), path.getAttribute('stroke'), path.getAttribute('fill')]),
      step: HistoryManager.undoStack.at(-1).label,
    };
  });
  assert.equal(result.pwned, 0);
  assert.equal(result.dangerous, 0);
  assert.deepEqual(result.types, ['regular', 'regular', 'image']);
  assert.equal(result.title, '<b>Plan</b>');
  assert.doesNotMatch(result.text, /script|onerror|javascript/i);
  assert.match(result.text, /ok/);
  assert.equal(result.left, '20px');
  assert.equal(result.width, '200px');
  assert.equal(result.layer, 'layer-1');
  assert.doesNotMatch(result.header, /url/);
  assert.doesNotMatch(result.imageSource, /javascript/i);
  assert.equal(result.paths.length, 1);
  assert.equal(result.paths[0][0], 'M 0 0 L 40 40');
  assert.doesNotMatch(`${result.paths[0][1]} ${result.paths[0][2]}`, /url/);
  assert.equal(result.step, 'Paste 7 items');

  const refused = await page.evaluate(async () => {
    const count = () => document.querySelectorAll('.note, .drawn-line').length;
    const before = count();
    const steps = HistoryManager.undoStack.length;
    state.clipboard = { notes: [], drawings: [] };
    const many = { source: 'quorvane-internal', data: { notes: Array.from({ length: 10001 }, () => ({ noteType: 'regular' })), drawings: [] } };
    await navigator.clipboard.writeText(JSON.stringify(many));
    const tooMany = await pasteFromClipboard();
    state.clipboard = { notes: [], drawings: [] };
    await navigator.clipboard.writeText(JSON.stringify({ source: 'someone-else', data: { notes: [{ noteType: 'regular' }], drawings: [] } }));
    const foreign = await pasteFromClipboard();
    return { tooMany, foreign, added: count() - before, steps: HistoryManager.undoStack.length - steps };
  });
  assert.deepEqual(refused, { tooMany: false, foreign: false, added: 0, steps: 0 });
});

test('pastes at and past the limits: refused with a message, or built in full; the board and saving stay sound', async () => {
  const page = await openBoard();
  const notes = (count, extra = {}) => Array.from({ length: count }, (_, i) => ({ noteType: 'regular', title: `P${i}`,
    x: (i % 100) * 230, y: 2000 + Math.floor(i / 100) * 180, ...extra }));
  const drawings = (count) => Array.from({ length: count }, (_, i) => ({ ...LINE_RECORD, d: `M ${i} 0 L ${i} 40` }));
  const refusal = (count) => `This paste holds ${count} items; at most 10,000 can be pasted at once. Nothing was pasted.`;
  const rows = [
    ['10,001 notes', { notes: notes(10001), drawings: [] }, refusal('10,001'), 0],
    ['10,001 drawings', { notes: [], drawings: drawings(10001) }, refusal('10,001'), 0],
    ['5,001 notes and 5,000 drawings', { notes: notes(5001), drawings: drawings(5000) }, refusal('10,001'), 0],
    ['one note of one unbroken 100,000-character word', { notes: notes(1, { content: 'w'.repeat(100000) }), drawings: [] }, null, 1],
    ['10,000 notes, the most one paste carries', { notes: notes(10000), drawings: [] }, null, 10000],
  ];
  // What the user had: a note and a drawing, read back as records.
  const own = await page.evaluate(() => {
    const note = createNote(40, 40, 'Mine', 'regular', { content: 'kept as it is' });
    const drawing = 'line-own';
    new CreateDrawingCommand({ id: drawing, d: 'M 10 300 L 200 340', stroke: '#1d4ed8', fill: 'none', width: 4,
      rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 } }).execute();
    return [note, drawing];
  });
  const board = () => page.evaluate((ids) => ({
    items: document.querySelectorAll('#canvas-content > .note, #drawing-layer > .drawn-line').length,
    own: [captureNoteData(document.getElementById(ids[0])), captureDrawingData(document.getElementById(ids[1]))],
  }), own);
  const before = await board();
  for (const [name, data, message, added] of rows) {
    await page.evaluate((text) => {
      state.clipboard = { notes: [], drawings: [] };
      return navigator.clipboard.writeText(text);
    }, JSON.stringify({ source: 'quorvane-internal', data }));
    const steps = await page.evaluate(() => HistoryManager.undoStack.length);
    await page.keyboard.press('Control+v');
    if (message) {
      assert.equal(await takeRefusal(page, { timeout: 30000 }), message, `${name}: the refusal`);
    } else {
      await page.waitForFunction((count) => document.querySelectorAll('#canvas-content > .note, #drawing-layer > .drawn-line')
        .length === count, before.items + added, { timeout: 120000 }).catch(() => assert.fail(`${name}: not pasted`));
    }
    // The page answers and paints; what the user had is untouched; the paste is one step or none.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const after = await board();
    assert.deepEqual({ ...after, steps: await page.evaluate(() => HistoryManager.undoStack.length) },
      { items: before.items + added, own: before.own, steps: steps + (added ? 1 : 0) }, name);
    const [download, result] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => handleFileSaveAs())]);
    assert.deepEqual(result, { success: true }, name);
    const saved = JSON.parse(await (await JSZip.loadAsync(await readFile(await download.path()))).file('data.json').async('string'));
    assert.equal(saved.notes.length + saved.paths.length, before.items + added, name);
    if (added === 1) assert.equal(saved.notes.find((note) => note.title === 'P0').content.length, 100000, name);
    if (added) await page.evaluate(() => historyUndo());
  }
  assert.deepEqual(await board(), before, 'every paste undone');
});

test('a pasted note is read like a file\'s: older sticky fields, its accent colour, a kind that is no kind', async () => {
  const page = await openBoard();
  const payload = {
    source: 'quorvane-internal',
    data: {
      notes: [
        { type: 'sticky', x: 100, y: 100, stickyShape: 'heart', stickyAlign: 'right', bg: 'rgb(255, 138, 128)', content: 'old form' },
        { noteType: 'checklist', x: 400, y: 100, secondaryColor: '#e11d48', rotation: '30', clean: true },
        { noteType: 'Not a Kind!', x: 700, y: 100, title: 'Kept' },
      ],
      drawings: [],
    },
  };
  await page.evaluate((text) => navigator.clipboard.writeText(text), JSON.stringify(payload));
  await pasteKeys(page);
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 3);
  await page.waitForTimeout(100);
  const notes = await page.evaluate(() => Array.from(document.querySelectorAll('#canvas-content > .note'), (note) => ({
    type: note.dataset.type, shape: note.dataset.shape || '', align: note.dataset.align || '',
    accent: note.dataset.secondaryColor || '', rotation: state.notes[note.id].rotation, clean: note.classList.contains('clean-mode'),
    title: note.querySelector('.note-title')?.textContent,
  })));
  assert.deepEqual(notes.map(({ type, shape, align }) => [type, shape, align]), [['sticky', 'heart', 'right'], ['checklist', '', ''], ['regular', '', '']]);
  assert.deepEqual([notes[1].accent, notes[1].rotation, notes[1].clean], ['#e11d48', 30, true]);
  assert.equal(notes[2].title, 'Kept');
});

test('a paste that breaks off part-way leaves what it built as one undo step', async () => {
  const page = await openBoard();
  const result = await page.evaluate(async () => {
    const steps = HistoryManager.undoStack.length;
    state.clipboard = {
      notes: [
        { noteType: 'regular', title: 'First', x: 100, y: 100 },
        { noteType: 'regular', title: 'Second', x: 100, y: 300 },
        { noteType: 'regular', get content() { throw new Error('a record that cannot be read'); } },
        { noteType: 'regular', title: 'Never', x: 100, y: 500 },
      ],
      drawings: [],
      __token: 'clip-2-broken',
    };
    const outcome = await pasteFromClipboard();
    const built = Array.from(document.querySelectorAll('.note'), (note) => note.querySelector('.note-title').textContent);
    const added = HistoryManager.undoStack.length - steps;
    const step = [HistoryManager.undoStack.at(-1).type, HistoryManager.undoStack.at(-1).label];
    historyUndo();
    return { outcome, built, added, step, left: document.querySelectorAll('.note').length };
  });
  assert.deepEqual(result, { outcome: false, built: ['First', 'Second'], added: 1, step: ['BATCH', 'Paste 4 items'], left: 0 });
});

test('cut with nothing selected does nothing and keeps the clipboard', async () => {
  const page = await openBoard();
  const result = await page.evaluate(async () => {
    const id = createNote(0, 0, 'Kept', 'regular', {});
    selectNote(id);
    await copySelectedItems();
    const token = state.clipboard.__token;
    deselectNote();
    await cutSelectedItems();
    return { same: state.clipboard.__token === token, notes: state.clipboard.notes.length, onBoard: Boolean(document.getElementById(id)) };
  });
  assert.deepEqual(result, { same: true, notes: 1, onBoard: true });
});
