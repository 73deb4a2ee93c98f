// Connections between notes: every pair of a selection once, distinct ids however fast they are
// made, lines that follow their notes and the zoom, removal with a note, and what a load skips.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

test('three notes give three lines behind the drawings; connecting again adds none', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const ids = [createNote(0, 0, 'A', 'regular', {}), createNote(400, 0, 'B', 'regular', {}), createNote(0, 400, 'C', 'regular', {})];
    markProjectClean();
    Connections.connect(ids);
    const first = state.connections.map((entry) => entry.noteIds);
    const dirty = state.isProjectDirty;
    Connections.connect([ids[2], ids[0], ids[1]]);
    const layer = document.getElementById('connection-layer');
    const line = layer.querySelector('line');
    return {
      ids,
      first,
      dirty,
      count: state.connections.length,
      lines: layer.querySelectorAll('line.connection-line').length,
      nextSibling: layer.nextElementSibling?.id,
      style: layer.getAttribute('style'),
      attrs: ['stroke', 'stroke-width', 'stroke-opacity', 'stroke-linecap'].map((name) => line.getAttribute(name)),
      ends: [line.dataset.noteA, line.dataset.noteB],
      between: [Connections.hasConnectionsBetween([ids[0], ids[1]]), Connections.hasConnectionsBetween([ids[0]])],
    };
  });
  assert.deepEqual(result.first, [[result.ids[0], result.ids[1]], [result.ids[0], result.ids[2]], [result.ids[1], result.ids[2]]]);
  assert.equal(result.dirty, true);
  assert.equal(result.count, 3);
  assert.equal(result.lines, 3);
  assert.equal(result.nextSibling, 'drawing-layer');
  assert.match(result.style, /z-index:\s*0/);
  assert.deepEqual(result.attrs, ['var(--text-secondary)', '2', '0.5', 'round']);
  assert.deepEqual(result.ends, [result.ids[0], result.ids[1]]);
  assert.deepEqual(result.between, [true, false]);
});

test('twenty notes made in the same millisecond give 190 distinct connection ids', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    // One millisecond and a random source that gives every value twice: without the guard every
    // second id repeats the one before it.
    const realRandom = Math.random;
    const realNow = Date.now;
    const ids = [];
    for (let i = 0; i < 20; i += 1) ids.push(createNote(i * 220, 0, `N${i}`, 'regular', {}));
    let step = 0;
    Math.random = () => (Math.floor((step++) / 2) % 1000) / 1000;
    Date.now = () => 1760000000000;
    try {
      Connections.connect(ids);
    } finally {
      Math.random = realRandom;
      Date.now = realNow;
    }
    const saved = state.connections.map((entry) => entry.id);
    return {
      saved: saved.length,
      distinct: new Set(saved).size,
      elements: document.querySelectorAll('#connection-layer line').length,
      live: Connections.getConnections().size,
      pattern: saved.every((id) => /^conn-\d+-\d{1,4}$/.test(id)),
    };
  });
  assert.deepEqual(result, { saved: 190, distinct: 190, elements: 190, live: 190, pattern: true });
});

test('drawings are never connectable; a list with one note and one drawing does nothing', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const note = createNote(0, 0, 'A', 'regular', {});
    const path = ItemRecords.buildDrawing({
      d: 'M 0 0 L 50 50', stroke: '#000000', fill: 'none', width: 2, layer: '', layerOrder: null, dash: false,
      arrow: false, opacity: 1, fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, points: null,
    }, 'line-not-a-note');
    Connections.connect([note, path.id]);
    return { all: Connections.areAllNoteTypes([note, path.id]), notes: Connections.areAllNoteTypes([note]), count: (state.connections || []).length };
  });
  assert.deepEqual(result, { all: false, notes: true, count: 0 });
});

test('lines follow their notes and fade below half zoom; removing a note removes its lines', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const a = createNote(100, 100, 'A', 'regular', { w: '200px', h: '100px' });
    const b = createNote(500, 300, 'B', 'regular', { w: '200px', h: '100px' });
    const c = createNote(900, 300, 'C', 'regular', { w: '200px', h: '100px' });
    Connections.connect([a, b, c]);
    const line = () => {
      const element = document.querySelector(`#connection-layer line[data-note-a="${a}"][data-note-b="${b}"]`);
      return element && ['x1', 'y1', 'x2', 'y2'].map((name) => Number(element.getAttribute(name)));
    };
    const placed = line();
    document.getElementById(a).style.left = '0px';
    Connections.updateAll();
    const followed = line();
    applyCanvasZoom(0.4);
    const low = document.getElementById('connection-layer').style.opacity;
    applyCanvasZoom(1);
    const full = document.getElementById('connection-layer').style.opacity;
    // Undoing the creation of C takes the note off the board by the ordinary removal path.
    historyUndo();
    return {
      placed, followed, low, full,
      gone: !document.getElementById(c),
      saved: state.connections.map((entry) => entry.noteIds),
      lines: document.querySelectorAll('#connection-layer line').length,
      a, b,
    };
  });
  assert.deepEqual(result.placed, [200, 150, 600, 350]);
  assert.deepEqual(result.followed, [100, 150, 600, 350]);
  assert.equal(result.low, '0.3');
  assert.equal(result.full, '1');
  assert.equal(result.gone, true);
  assert.deepEqual(result.saved, [[result.a, result.b]]);
  assert.equal(result.lines, 1);
});

test('disconnect removes only connections with both ends in the list', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const ids = [0, 1, 2].map((i) => createNote(i * 300, 0, `N${i}`, 'regular', {}));
    Connections.connect(ids);
    Connections.disconnect([ids[0], ids[1]]);
    return state.connections.map((entry) => entry.noteIds.map((id) => ids.indexOf(id)));
  });
  assert.deepEqual(result, [[0, 2], [1, 2]]);
});

test('restoring skips entries with a missing note or the wrong number of ends, and keeps saved ids', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const a = createNote(0, 0, 'A', 'regular', {});
    const b = createNote(300, 0, 'B', 'regular', {});
    const c = createNote(600, 0, 'C', 'regular', {});
    state.connections = [
      { id: 'conn-kept', noteIds: [a, b] },
      { id: 'conn-missing', noteIds: [a, 'note-gone'] },
      { id: 'conn-one', noteIds: [a] },
      { id: 'conn-three', noteIds: [a, b, c] },
      { noteIds: [b, c] },
      { id: 'conn-kept', noteIds: [a, c] },
      null,
    ];
    Connections.restore();
    return Array.from(Connections.getConnections().values(), (entry) => [entry.id, entry.noteIds.map((id) => [a, b, c].indexOf(id))]);
  });
  assert.equal(result.length, 3);
  assert.deepEqual(result[0], ['conn-kept', [0, 1]]);
  assert.match(result[1][0], /^conn-\d+-\d+$/);
  assert.deepEqual(result[1][1], [1, 2]);
  assert.notEqual(result[2][0], 'conn-kept');
  assert.deepEqual(result[2][1], [0, 2]);
});
