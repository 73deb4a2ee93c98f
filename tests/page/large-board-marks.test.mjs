// How a large board shows what matters without a cost per element: a selection of every drawing
// glows through the drawing layer (dark while the items move, back when the gesture ends, and
// never around a drawing that is not selected), and far out only titles that fit lose their clip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { frames, moveTo, toBoard } from '../support/board-pointer.mjs';

const session = pageSession();
const MANY_DRAWINGS = 120;
const MANY_NOTES = 260;

// `count` short pen strokes in rows, and one note whose header the gestures grip, all in view.
async function boardOfStrokes(page, count) {
  const origin = await toBoard(page, 150, 150);
  return page.evaluate(([n, at]) => {
    const ids = [];
    for (let i = 0; i < n; i += 1) {
      const x = at.x + (i % 20) * 40;
      const y = at.y + 300 + Math.floor(i / 20) * 30;
      state.tool = 'pen';
      startDrawing(x, y);
      updateDrawing(x + 20, y + 10, false);
      updateDrawing(x + 30, y, false);
      ids.push(state.currentPath.id);
      finishDrawing();
    }
    state.tool = 'move';
    const note = createNote(at.x + 100, at.y, 'Grip', 'regular', { w: '220px', h: '160px' });
    return { strokes: ids, note };
  }, [count, origin]);
}

// What shows the selection: the layer's glow, the strokes marked one by one, the notes marked.
const marks = (page) => page.evaluate(() => {
  const layer = document.getElementById('drawing-layer');
  return {
    layerGlows: getComputedStyle(layer).filter !== 'none',
    strokesGlowing: [...layer.querySelectorAll('.drawn-line')].filter((line) => getComputedStyle(line).filter !== 'none').length,
    notesMarked: document.querySelectorAll('.note.selected').length,
  };
});

async function selectAllByKey(page) {
  await page.evaluate(() => document.activeElement?.blur?.());
  await page.keyboard.press('Control+a');
  await frames(page, 1);
}

test('selecting every drawing glows through the layer; any other selection marks each drawing', async () => {
  const cases = [
    // name, strokes on the board, what is selected, expected marks
    ['Select All on a large board', MANY_DRAWINGS, 'all', { layerGlows: true, strokesGlowing: 0, notesMarked: 1 }],
    ['part of a large board', MANY_DRAWINGS, 'some', { layerGlows: false, strokesGlowing: 3, notesMarked: 0 }],
    ['all but one drawing, with the note', MANY_DRAWINGS, 'allButOne', { layerGlows: false, strokesGlowing: MANY_DRAWINGS - 1, notesMarked: 1 }],
    ['Select All on a small board', 5, 'all', { layerGlows: false, strokesGlowing: 5, notesMarked: 1 }],
  ];
  for (const [name, count, which, expected] of cases) {
    const page = await session.openBoard();
    const { strokes, note } = await boardOfStrokes(page, count);
    const chosen = { some: strokes.slice(0, 3), allButOne: [note, ...strokes.slice(1)] }[which];
    if (which === 'all') await selectAllByKey(page);
    else await page.evaluate((ids) => window.BoardSelection.setMany(ids), chosen);
    assert.deepEqual(await marks(page), expected, name);
    await page.evaluate(() => window.deselectNote());
    assert.deepEqual(await marks(page), { layerGlows: false, strokesGlowing: 0, notesMarked: 0 }, `${name}: cleared`);
  }
});

test('one drawing taken out of a whole-board selection and put back moves the glow between the strokes and the layer', async () => {
  const page = await session.openBoard();
  const { strokes } = await boardOfStrokes(page, MANY_DRAWINGS);
  await selectAllByKey(page);
  const steps = [
    ['taken out', (id) => window.BoardSelection.remove(id), { layerGlows: false, strokesGlowing: MANY_DRAWINGS - 1, notesMarked: 1 }],
    ['put back', (id) => window.BoardSelection.add(id), { layerGlows: true, strokesGlowing: 0, notesMarked: 1 }],
  ];
  for (const [name, step, expected] of steps) {
    await page.evaluate(step, strokes[0]);
    await frames(page, 1);
    assert.deepEqual(await marks(page), expected, name);
  }
});

test('a stroke that arrives while every drawing is selected is not shown selected', async () => {
  const page = await session.openBoard();
  const { strokes } = await boardOfStrokes(page, MANY_DRAWINGS);
  await selectAllByKey(page);
  const added = await page.evaluate(() => {
    state.tool = 'pen';
    startDrawing(100, 900);
    updateDrawing(160, 920, false);
    const id = state.currentPath.id;
    finishDrawing();
    state.tool = 'move';
    return id;
  });
  await frames(page, 1);
  const shown = await page.evaluate((id) => ({
    layerGlows: getComputedStyle(document.getElementById('drawing-layer')).filter !== 'none',
    addedGlows: getComputedStyle(document.getElementById(id)).filter !== 'none',
    addedSelected: state.selectedIds.includes(id),
    selectedGlowing: state.selectedIds.filter((selected) => {
      const element = document.getElementById(selected);
      return element.classList.contains('drawn-line') && getComputedStyle(element).filter !== 'none';
    }).length,
  }), added);
  assert.deepEqual(shown, { layerGlows: false, addedGlows: false, addedSelected: false, selectedGlowing: strokes.length });
});

test('the layer glow goes dark while everything is dragged or turned and returns when the gesture ends', async () => {
  const page = await session.openBoard();
  const { note } = await boardOfStrokes(page, MANY_DRAWINGS);
  const glows = async () => (await marks(page)).layerGlows;
  const gestures = [
    ['drag by a note header', () => page.evaluate((id) => {
      const rect = document.querySelector(`#${id} .note-header`).getBoundingClientRect();
      return { x: rect.left + 40, y: rect.top + rect.height / 2 };
    }, note), (from, i) => ({ x: from.x + 10 * i, y: from.y + 6 * i })],
    ['turn by the rotation handle', () => page.evaluate(() => {
      const rect = document.querySelector('#selection-gizmo .gizmo-handle[data-handle="rot"]').getBoundingClientRect();
      return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    }), (from, i) => ({ x: from.x + 25 * i, y: from.y + 12 * i })],
  ];
  for (const [name, grip, step] of gestures) {
    await selectAllByKey(page);
    assert.equal(await glows(), true, `${name}: before`);
    const from = await grip();
    await moveTo(page, from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 4; i += 1) {
      const to = step(from, i);
      await moveTo(page, to.x, to.y);
    }
    assert.equal(await glows(), false, `${name}: during`);
    await page.mouse.up();
    await frames(page, 1);
    assert.equal(await glows(), true, `${name}: after`);
    const moved = await page.evaluate(() => state.selectedIds.length);
    assert.equal(moved, MANY_DRAWINGS + 1, `${name}: everything stays selected`);
    await page.evaluate(() => window.deselectNote());
  }
});

// `count` notes: four in view, the rest far beyond it.
async function boardOfNotes(page, count) {
  const origin = await toBoard(page, 150, 150);
  return page.evaluate(([n, at]) => Array.from({ length: n }, (_, i) => {
    const x = at.x + (i >= 4 ? 40000 : 0) + (i % 20) * 220;
    return createNote(x, at.y + Math.floor(i / 20) * 160, `N${i}`, 'regular');
  }), [count, origin]);
}

const markedNotes = (page) => page.evaluate(() => [...document.querySelectorAll('.note.selected')].map((note) => note.id).sort());

// Enough idle periods for the page to mark every note it left for idle time.
const idleTicks = (page, count) => page.evaluate((n) => new Promise((resolve) => {
  let left = n;
  const tick = () => (--left <= 0 ? resolve() : requestIdleCallback(tick));
  requestIdleCallback(tick);
}), count);

test('a selection of many notes marks those in view at once and the rest soon after, never one it no longer holds', async () => {
  const cases = [
    // name, what follows Select All in the same task, which notes end up marked
    ['Select All', null, (ids) => ids],
    ['Select All, then every other note', 'everyOther', (ids) => ids.filter((_, i) => i % 2)],
    ['Select All, then nothing', 'nothing', () => []],
  ];
  for (const [name, then, expected] of cases) {
    const page = await session.openBoard();
    const ids = await boardOfNotes(page, MANY_NOTES);
    if (then) {
      await page.evaluate(([all, step]) => {
        window.selectAllItems();
        if (step === 'everyOther') window.BoardSelection.setMany(all.filter((_, i) => i % 2));
        else window.deselectNote();
      }, [ids, then]);
    } else {
      // Read in the same task: nothing left for idle time can have been marked yet.
      const unmarkedInView = await page.evaluate((inView) => {
        window.selectAllItems();
        return inView.filter((id) => !document.getElementById(id).classList.contains('selected'));
      }, ids.slice(0, 4));
      assert.deepEqual(unmarkedInView, [], `${name}: the notes in view are marked at once`);
    }
    await idleTicks(page, 10);
    assert.deepEqual(await markedNotes(page), expected(ids).sort(), name);
  }
});

test('far out, a title keeps its clip unless it was measured to fit', async () => {
  const page = await session.openBoard();
  const clipped = (ids) => page.evaluate((list) => Object.fromEntries(list.map((id) => {
    const note = document.getElementById(id);
    return [id, {
      header: getComputedStyle(note.querySelector('.note-header')).overflowX !== 'visible',
      title: getComputedStyle(note.querySelector('.note-title')).overflowX !== 'visible',
    }];
  })), ids);
  const made = await page.evaluate(() => {
    const long = 'A title far too long for its header, cut with an ellipsis at every zoom '.repeat(3);
    const short = createNote(100, 100, 'Short', 'regular');
    const longNote = createNote(100, 400, long, 'regular');
    const hiddenLayer = LayerPanel.addLayer('Hidden');
    const onHidden = createNote(300, 700, long, 'regular');
    LayerPanel.toggleVisibility(hiddenLayer);
    return { short, long: longNote, onHidden, hiddenLayer, longTitle: long };
  });
  const { short, long, onHidden } = made;
  const near = await clipped([short, long]);
  assert.deepEqual(near, { [short]: { header: true, title: true }, [long]: { header: true, title: true } }, 'near');

  await page.evaluate(() => applyCanvasZoom(0.2));
  await frames(page, 1);
  // A note made or shown far out has not been measured: it keeps its clip until the next zoom.
  const later = await page.evaluate((text) => createNote(600, 100, text, 'regular'), made.longTitle);
  await page.evaluate((id) => LayerPanel.toggleVisibility(id), made.hiddenLayer);
  await frames(page, 1);
  assert.deepEqual(await clipped([short, long, later, onHidden]), {
    [short]: { header: false, title: false },
    [long]: { header: false, title: true },
    [later]: { header: false, title: true },
    [onHidden]: { header: false, title: true },
  }, 'far out');

  // A title that grows far out (an edit arriving from a collaborator) gets its clip back at the
  // next zoom step.
  await page.evaluate(([id, text]) => {
    new window.ModifyPropertyCommand({ id, property: 'title', before: 'Short', after: text }).execute();
    applyCanvasZoom(0.25);
  }, [short, made.longTitle]);
  await frames(page, 1);
  assert.deepEqual((await clipped([short]))[short], { header: false, title: true }, 'grown far out');

  await page.evaluate(() => applyCanvasZoom(1));
  await frames(page, 1);
  assert.deepEqual(await clipped([short, long]), near, 'near again');
});
