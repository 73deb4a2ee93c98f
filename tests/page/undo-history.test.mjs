// Undo and redo: depth, batches, labels, saved stacks (also with kinds this page does not know),
// what each command kind brings back, and the History menu.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HANDLER_REPORTS, pageSession } from '../support/page-harness.mjs';

const session = pageSession();

async function openBoard(options = {}) {
  const page = await session.openBoard(options);
  await page.evaluate(() => window.historyClear());
  return page;
}

const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));

test('a push beyond the depth drops the oldest step and every push empties redo', async () => {
  const page = await openBoard();
  const result = await page.evaluate(() => {
    const make = (n) => HistoryManager.createCommand('MODIFY_PROPERTY', { id: 'nothing', property: 'title', before: '', after: '' }, `Step ${n}`, 'write');
    historySetMaxSize(50);
    for (let n = 1; n <= 51; n++) historyPush(make(n));
    const afterPushes = { length: HistoryManager.undoStack.length, oldest: HistoryManager.undoStack[0].label };
    historyUndo();
    const redoAfterUndo = HistoryManager.redoStack.length;
    historyPush(make(52));
    historyPush({ label: 'no functions' });
    return { afterPushes, redoAfterUndo, redoAfterPush: HistoryManager.redoStack.length, length: HistoryManager.undoStack.length,
      emptyUndo: (historyClear(), historyUndo()), emptyRedo: historyRedo() };
  });
  assert.deepEqual(result, {
    afterPushes: { length: 50, oldest: 'Step 2' },
    redoAfterUndo: 1,
    redoAfterPush: 0,
    length: 50,
    emptyUndo: false,
    emptyRedo: false,
  });
});

test('every command kind carries its default label and icon, and a push marks the project dirty', async () => {
  const page = await openBoard();
  const result = await page.evaluate(() => {
    const kinds = ['CREATE_NOTE', 'DELETE_NOTE', 'CREATE_DRAWING', 'DELETE_DRAWING', 'TRANSFORM', 'LINE_VERTEX_EDIT',
      'MODIFY_PROPERTY', 'BATCH', 'PAGE_LAYOUT'];
    const labels = Object.fromEntries(kinds.map((type) => {
      const command = HistoryManager.createCommand(type, {});
      return [type, [command.label, command.icon, command instanceof window[command.constructor.name]]];
    }));
    state.isProjectDirty = false;
    historyPush(HistoryManager.createCommand('PAGE_LAYOUT', { before: state.pageLayout, after: state.pageLayout }));
    return { labels, dirty: state.isProjectDirty };
  });
  assert.deepEqual(result.labels, {
    CREATE_NOTE: ['Create Note', 'note', true],
    DELETE_NOTE: ['Delete Note', 'delete', true],
    CREATE_DRAWING: ['Draw', 'annotate', true],
    DELETE_DRAWING: ['Delete Drawing', 'delete', true],
    TRANSFORM: ['Transform', 'move', true],
    LINE_VERTEX_EDIT: ['Edit Vertices', 'move', true],
    MODIFY_PROPERTY: ['Edit', 'write', true],
    BATCH: ['Bulk Action', 'move', true],
    PAGE_LAYOUT: ['Layout Change', 'settings', true],
  });
  assert.equal(result.dirty, true);
});

test('batches: one member is recorded as itself, several as one step undone newest first', async () => {
  const page = await openBoard();
  const result = await page.evaluate(async () => {
    historyRunBatch({ label: 'Paste Item', icon: 'paste' }, () => createNote(10, 10, 'Solo', 'regular', {}));
    const single = HistoryManager.undoStack.map((c) => [c.type, c.label]);
    historyClear();
    const ids = historyRunBatch({ label: 'Paste 3 items', icon: 'paste' },
      () => [1, 2, 3].map((n) => createNote(100 * n, 300, `N${n}`, 'regular', {})));
    const step = HistoryManager.undoStack.map((c) => [c.type, c.label, c.icon, c.commands.length]);
    const removed = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) for (const node of record.removedNodes) if (node.id) removed.push(node.id);
    });
    observer.observe(document.getElementById('canvas-content'), { childList: true });
    historyUndo();
    await new Promise((resolve) => setTimeout(resolve, 0));
    observer.disconnect();
    const gone = ids.every((id) => !document.getElementById(id));
    historyRedo();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return { single, step, removedOrder: removed.map((id) => ids.indexOf(id)), gone, back: ids.every((id) => document.getElementById(id)) };
  });
  assert.deepEqual(result, {
    single: [['CREATE_NOTE', 'Create Note']],
    step: [['BATCH', 'Paste 3 items', 'paste', 3]],
    removedOrder: [2, 1, 0],
    gone: true,
    back: true,
  });
});

test('an asynchronous batch keeps pushes made while it awaits; a failing one records nothing', async () => {
  const page = await openBoard();
  const result = await page.evaluate(async () => {
    const make = (label) => HistoryManager.createCommand('MODIFY_PROPERTY', { id: 'x', property: 'title', before: 1, after: 2 }, label);
    const running = historyRunBatch({ label: 'Slow' }, async () => {
      historyPush(make('inside'));
      await new Promise((resolve) => setTimeout(resolve, 10));
      historyPush(make('meanwhile'));
      return 'done';
    });
    const beginRefused = historyBeginBatch({ label: 'second' });
    const value = await running;
    const recorded = HistoryManager.undoStack.map((c) => [c.label, c.commands?.length]);
    let thrown = null;
    try {
      await historyRunBatch({}, async () => {
        historyPush(make('lost'));
        throw new Error('boom');
      });
    } catch (error) {
      thrown = error.message;
    }
    return { beginRefused, value, recorded, thrown, after: HistoryManager.undoStack.length, open: HistoryManager.batchContext };
  });
  assert.deepEqual(result, {
    beginRefused: false,
    value: 'done',
    recorded: [['Slow', 2]],
    thrown: 'boom',
    after: 1,
    open: null,
  });
});

test('saved stacks load back; an unknown kind keeps its place and label and does nothing; depth 0 means 50', async () => {
  const page = await openBoard();
  const result = await page.evaluate(async () => {
    const noteId = createNote(50, 50, 'Kept', 'regular', { content: 'body' });
    const saved = JSON.parse(JSON.stringify(historySerialize()));
    historyDeserialize({
      undoStack: [
        saved.undoStack[0],
        { type: 'FROBNICATE', data: { anything: true }, label: 'Mystery Step', icon: 'sparkle' },
        { label: 'no type at all' },
        'not an entry',
      ],
      redoStack: [],
      maxSize: 0,
    });
    const loaded = HistoryManager.undoStack.map((c) => [c.type, c.label]);
    const boardBefore = document.getElementById('canvas-content').innerHTML;
    const undid = historyUndo();
    const unchanged = document.getElementById('canvas-content').innerHTML === boardBefore;
    const redoTop = HistoryManager.redoStack.map((c) => c.label);
    historyUndo();
    const noteGone = !document.getElementById(noteId);
    const reSaved = historySerialize();
    return { loaded, undid, unchanged, redoTop, noteGone, maxSize: HistoryManager.maxSize,
      reSavedRedo: reSaved.redoStack.map((e) => [e.type, e.label, e.icon, e.data?.anything]) };
  });
  assert.deepEqual(result, {
    loaded: [['CREATE_NOTE', 'Create Note'], ['FROBNICATE', 'Mystery Step']],
    undid: true,
    unchanged: true,
    redoTop: ['Mystery Step'],
    noteGone: true,
    maxSize: 50,
    reSavedRedo: [['FROBNICATE', 'Mystery Step', 'sparkle', true], ['CREATE_NOTE', 'Create Note', 'note', undefined]],
  });
});

test('undoing a deletion brings the note back whole: minimised, pinned, accent colour and clean mode', async () => {
  const page = await openBoard();
  const result = await page.evaluate(async () => {
    const id = createNote(120, 140, 'Tasks', 'checklist', { secondaryColor: '#aa3300', borderWidth: 3, borderColor: '#112233', borderStyle: 'dashed' });
    const note = document.getElementById(id);
    note.classList.add('minimized', 'pinned', 'clean-mode');
    note.style.transform = 'rotate(15deg)';
    state.notes[id].rotation = 15;
    const snapshot = captureNoteData(note);
    note.remove();
    delete state.notes[id];
    historyPush(new DeleteNoteCommand(snapshot));
    historyUndo();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const back = document.getElementById(id);
    return {
      classes: ['minimized', 'pinned', 'clean-mode'].map((name) => back.classList.contains(name)),
      accent: back.dataset.secondaryColor,
      border: [back.dataset.borderColor, back.dataset.borderStyle, back.dataset.borderWidth],
      rotation: [back.style.transform, state.notes[id].rotation],
      selected: state.selectedIds,
      snapshotKeys: Object.keys(snapshot),
    };
  });
  assert.deepEqual(result.classes, [true, true, true]);
  assert.equal(result.accent, '#aa3300');
  assert.deepEqual(result.border, ['#112233', 'dashed', '3']);
  assert.deepEqual(result.rotation, ['rotate(15deg)', 15]);
  assert.equal(result.selected.length, 1);
  assert.deepEqual(result.snapshotKeys.slice(0, 6), ['id', 'x', 'y', 'w', 'h', 'layer']);
  assert.ok(result.snapshotKeys.includes('noteType') && !result.snapshotKeys.includes('type'));
});

test('property, transform and drawing steps restore what was there before', async () => {
  const page = await openBoard({ expectProblems: [HANDLER_REPORTS] });
  const result = await page.evaluate(async () => {
    const id = createNote(100, 100, 'Title', 'regular', { content: 'first' });
    const note = document.getElementById(id);
    const editor = note.querySelector('.text-editor');
    editor.innerHTML = 'second <b>bold</b>';
    historyPush(new ModifyPropertyCommand({ id, property: 'content', before: 'first', after: 'second <b>bold</b><img src=x onerror="window.__pwned=1">' }));
    historyUndo();
    const undone = editor.innerHTML;
    historyRedo();
    const redone = editor.innerHTML;

    note.querySelector('.note-title').innerHTML = '<b>Bold</b> title';
    historyPush(new ModifyPropertyCommand({ id, property: 'title-html', before: 'Title', after: '<b>Bold</b> title' }));
    historyUndo();
    const titleBack = [note.querySelector('.note-title').innerHTML, state.notes[id].title];

    setTool('pen');
    startDrawing(10, 10); updateDrawing(40, 40); updateDrawing(80, 20); finishDrawing();
    const path = document.querySelector('#drawing-layer .drawn-line');
    const pathId = path.id;
    state.lines[pathId].rotation = 30;
    state.lines[pathId].translate = { x: 5, y: 6 };
    window.applyLineTransform?.(pathId);
    note.style.left = '300px';
    note.style.transform = 'rotate(45deg)';
    state.notes[id].rotation = 45;
    historyPush(new TransformCommand({
      before: { items: [{ id, isNote: true, x: 100, y: 100, rotation: 0 }, { id: pathId, isNote: false, transform: 'rotate(99)', rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 } }] },
      after: { items: [{ id, isNote: true, x: 300, y: 100, rotation: 45 }, { id: pathId, isNote: false, transform: '', rotation: 30, scale: { x: 1, y: 1 }, translate: { x: 5, y: 6 } }] },
    }));
    historyUndo();
    const transformBack = {
      note: [note.style.left, note.style.transform, state.notes[id].rotation],
      line: [state.lines[pathId].rotation, state.lines[pathId].translate, /rotate\(99\)/.test(path.getAttribute('transform') || '')],
    };

    const drawn = captureDrawingData(path);
    path.remove();
    delete state.lines[pathId];
    historyPush(new DeleteDrawingCommand(drawn));
    historyUndo();
    const rebuilt = document.getElementById(pathId);
    return {
      undone, redone, pwned: window.__pwned === 1, titleBack, transformBack,
      rebuilt: rebuilt && [rebuilt.getAttribute('d') === drawn.d, rebuilt.classList.contains('drawn-line'), state.lines[pathId].rotation],
    };
  });
  assert.equal(result.undone, 'first');
  assert.equal(result.redone, 'second <b>bold</b>');
  assert.equal(result.pwned, false);
  assert.deepEqual(result.titleBack, ['Title', 'Title']);
  assert.deepEqual(result.transformBack, {
    note: ['100px', 'rotate(0deg)', 0],
    line: [0, { x: 0, y: 0 }, false],
  });
  assert.deepEqual(result.rebuilt, [true, true, 0]);
});

test('the History menu lists the steps oldest first and reverts to a chosen one', async () => {
  const page = await openBoard();
  await page.evaluate(() => {
    for (const title of ['One', 'Two', 'Three']) createNote(100, 100, title, 'regular', {});
  });
  await page.click('#btn-history');
  await page.waitForSelector('#history-menu.visible .history-dropdown-item');
  const labels = await page.$$eval('#history-menu .history-dropdown-item', (items) => items.map((item) => item.textContent));
  assert.deepEqual(labels, ['Create Note', 'Create Note', 'Create Note']);
  await page.click('#history-menu .history-dropdown-item >> nth=0');
  const after = await page.evaluate(() => ({
    titles: [...document.querySelectorAll('#canvas-content .note .note-title')].map((title) => title.textContent),
    undo: HistoryManager.undoStack.length,
    redo: HistoryManager.redoStack.length,
  }));
  assert.deepEqual(after, { titles: ['One'], undo: 1, redo: 2 });
  await page.waitForFunction(() => !document.getElementById('history-menu').classList.contains('visible'));
  await page.evaluate(() => historyClear());
  await page.click('#btn-history');
  await page.waitForSelector('#history-menu.visible');
  assert.equal(await page.textContent('#history-menu'), 'No actions yet');
});

// One row per kind of property edit and the layout change: the item it acts on, the value before
// and after, and what the board shows for each, read from the element and its record.
const PROPERTY_EDITS = [
  { property: 'color', item: 'regular', before: '#ffcc00', after: '#336699',
    read: ['style .note-header backgroundColor'], shows: [['rgb(255, 204, 0)'], ['rgb(51, 102, 153)']] },
  { property: 'text-color', item: 'regular', before: '#112233', after: '#aa0000',
    read: ['style .text-editor color', 'record textColor'], shows: [['rgb(17, 34, 51)', '#112233'], ['rgb(170, 0, 0)', '#aa0000']] },
  { property: 'title-color', item: 'regular', before: '#445566', after: '#00aa00',
    read: ['style .note-title color', 'record titleColor'], shows: [['rgb(68, 85, 102)', '#445566'], ['rgb(0, 170, 0)', '#00aa00']] },
  { property: 'border-color', item: 'bordered', before: '#112233', after: '#ff8800',
    read: ['data borderColor', 'record borderColor', 'css --note-border-color'],
    shows: [['#112233', '#112233', '#112233'], ['#ff8800', '#ff8800', '#ff8800']] },
  { property: 'border-style', item: 'bordered', before: 'solid', after: 'dashed',
    read: ['data borderStyle', 'record borderStyle'], shows: [['solid', 'solid'], ['dashed', 'dashed']] },
  { property: 'border-width', item: 'bordered', before: 2, after: 6,
    read: ['data borderWidth', 'record borderWidth', 'css --note-border-width'], shows: [['2', 2, '2px'], ['6', 6, '6px']] },
  { property: 'sticky-shape', item: 'sticky', before: 'circle', after: ' Heart ',
    read: ['data shape', 'record shape', 'class sticky-circle', 'class sticky-heart'],
    shows: [['circle', 'circle', true, false], ['heart', 'heart', false, true]] },
  { property: 'sticky-content', item: 'sticky', before: 'old <b>text</b>', after: 'new <script>alert(1)</script><b>kept</b>',
    read: ['html .sticky-content'], shows: [['old <b>text</b>'], ['new <b>kept</b>']] },
  { property: 'checklist-content', item: 'checklist', before: 'Milk\nEggs',
    after: '<div class="chk-item completed"><input type="checkbox" checked><span class="chk-text">Milk</span></div>',
    read: ['checklist'], shows: [[[['Milk', false], ['Eggs', false]]], [[['Milk', true]]]] },
  { property: 'title', item: 'regular', before: 'Plan', after: '<i>Later</i>',
    read: ['text .note-title', 'record title'], shows: [['Plan', 'Plan'], ['Later', 'Later']] },
  { property: 'class-toggle', className: 'clean-mode', item: 'regular', before: false, after: true,
    read: ['class clean-mode'], shows: [[false], [true]] },
  { property: 'dataset', key: 'lang', item: 'code', before: 'javascript', after: 'python',
    read: ['data lang', 'text .note-lang-label'], shows: [['javascript', 'javascript'], ['python', 'python']] },
  { property: 'content', item: 'code', before: 'let a = 1;', after: 'x = "<b>1</b>"',
    read: ['text .code-editor'], shows: [['let a = 1;'], ['x = "<b>1</b>"']] },
  { property: 'stroke', item: 'drawing', before: '#333333', after: '#0055ff',
    read: ['attr stroke'], shows: [['#333333'], ['#0055ff']] },
  { property: 'stroke-width', item: 'drawing', before: 3, after: 12,
    read: ['attr stroke-width'], shows: [['3'], ['12']] },
  { property: 'stroke-dasharray', item: 'drawing', before: '', after: '8 6',
    read: ['attr stroke-dasharray'], shows: [[null], ['8 6']] },
  { property: 'page layout', item: 'board', before: { patternStyle: 'dot-grid', gridSize: 40 }, after: { patternStyle: 'ruled-paper', gridSize: 24 },
    read: ['layout'], shows: [[{ patternStyle: 'dot-grid', gridSize: 40 }], [{ patternStyle: 'ruled-paper', gridSize: 24 }]] },
].map((row) => ({ ...row, name: `${row.property} of ${row.item}` }));

test('undo and redo of every property edit and of a layout change show the value before and after', async () => {
  const page = await openBoard();
  const result = await page.evaluate((rows) => {
    const NOTES = {
      regular: ['regular', {}],
      bordered: ['regular', { borderWidth: 2, borderStyle: 'solid', borderColor: '#112233' }],
      sticky: ['sticky', { shape: 'circle' }],
      checklist: ['checklist', {}],
      code: ['code', { lang: 'javascript' }],
    };
    const makeItem = (kind) => {
      if (kind === 'board') return null;
      if (kind !== 'drawing') return createNote(300, 200, 'Plan', ...NOTES[kind]);
      setTool('pen');
      startDrawing(40, 40); updateDrawing(90, 80); updateDrawing(150, 60); finishDrawing();
      return document.querySelector('#drawing-layer .drawn-line:last-of-type').id;
    };
    const read = (id, spec) => {
      if (spec === 'layout') return { patternStyle: state.pageLayout.patternStyle, gridSize: state.pageLayout.gridSize };
      const element = document.getElementById(id);
      const [how, what, field] = spec.split(' ');
      switch (how) {
        case 'style': return element.querySelector(what).style[field];
        case 'css': return element.style.getPropertyValue(what).trim();
        case 'data': return element.dataset[what];
        case 'class': return element.classList.contains(what);
        case 'attr': return element.getAttribute(what);
        case 'html': return element.querySelector(what).innerHTML;
        case 'text': return element.querySelector(what).textContent;
        case 'record': return (state.notes[id] || state.lines[id])?.[what];
        case 'checklist': return [...element.querySelectorAll('.checklist-container .chk-item')]
          .map((row) => [row.querySelector('.chk-text').textContent, row.classList.contains('completed')]);
        default: throw new Error(`unknown reading ${spec}`);
      }
    };
    const outcomes = {};
    const ids = {};
    for (const row of rows) {
      const id = makeItem(row.item);
      ids[row.item] = id;
      historyClear();
      // Editing code applies the change first, then records it.
      const command = row.item === 'board'
        ? new PageLayoutCommand({ before: row.before, after: row.after })
        : new ModifyPropertyCommand({ id, property: row.property, before: row.before, after: row.after,
          className: row.className, key: row.key });
      command.execute();
      historyPush(command);
      const shown = () => row.read.map((spec) => read(id, spec));
      const edited = shown();
      historyUndo();
      const undone = shown();
      historyRedo();
      outcomes[row.name] = { edited, undone, redone: shown() };
    }
    // The layout step keeps copies: a later change of the live layout does not reach it.
    state.pageLayout.gridSize = 99;
    historyUndo();
    historyRedo();
    const layoutGrid = state.pageLayout.gridSize;
    // Rows put back by undo and redo answer a click like the ones they replaced.
    document.getElementById(ids.checklist).querySelector('.chk-checkbox').click();
    return { outcomes, layoutGrid, clicked: read(ids.checklist, 'checklist') };
  }, PROPERTY_EDITS);
  for (const { name, shows: [before, after] } of PROPERTY_EDITS) {
    assert.deepEqual(result.outcomes[name], { edited: after, undone: before, redone: after }, name);
  }
  assert.equal(result.layoutGrid, 24);
  assert.deepEqual(result.clicked, [['Milk', false]]);
});
