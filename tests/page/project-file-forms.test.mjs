// Project documents in their older forms open as their authors saw them, and a hostile document
// is checked item by item before anything of it reaches the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { HANDLER_REPORTS, pageSession } from '../support/page-harness.mjs';

const session = pageSession();
const FIXTURES = join(import.meta.dirname, 'fixtures', 'project-files');
const SAFE_ID = /^[A-Za-z0-9_-]{1,180}$/;
const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

async function openFixture(page, name) {
  await page.setInputFiles('#file-upload', { name, mimeType: 'application/json', buffer: await readFile(join(FIXTURES, name)) });
  await page.waitForFunction((expected) => window.getLocalProjectSessionMeta().name === expected, name.replace(/\.json$/, ''));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

const noteRow = (id) => {
  const note = document.getElementById(id);
  return note && {
    type: note.dataset.type,
    title: note.querySelector('.note-title')?.innerHTML ?? null,
    shape: note.dataset.shape || null,
    align: note.querySelector('.sticky-content')?.dataset.align || note.dataset.align || null,
    bg: rgbToHex(note.style.backgroundColor || note.querySelector('.note-header')?.style.backgroundColor || ''),
    border: [note.dataset.borderColor, note.dataset.borderStyle, note.dataset.borderWidth],
  };
};

test('an older JSON document with a settings member, field aliases and inline media opens as saved', async () => {
  const page = await session.openBoard();
  // Media used earlier in the page must not keep the document's images from showing.
  await page.evaluate((png) => {
    createNote(10, 10, 'Earlier', 'image', { content: `data:image/png;base64,${png}` });
    markProjectClean();
  }, PNG_RED);
  await openFixture(page, 'legacy-settings.json');
  const result = await page.evaluate(async (rowSource) => {
    const row = new Function(`return (${rowSource})`)();
    const picture = document.getElementById('note-picture').querySelector('img');
    const pictureSrc = ResourceManager.resolveContent(`ref:${picture.dataset.resId}`);
    const bytes = pictureSrc ? (await (await fetch(pictureSrc)).arrayBuffer()).byteLength : 0;
    const paths = [...document.querySelectorAll('#drawing-layer .drawn-line')].map((path) => ({
      id: path.id,
      stroke: path.getAttribute('stroke'),
      fill: path.getAttribute('fill'),
      width: path.getAttribute('stroke-width'),
      line: { rotation: state.lines[path.id].rotation, scale: state.lines[path.id].scale, translate: state.lines[path.id].translate },
    }));
    const viewport = document.getElementById('canvas-viewport');
    return {
      theme: state.theme,
      bgPattern: state.bgPattern,
      zoom: [state.scale, document.getElementById('zoom-input').value, document.getElementById('scale-display').textContent],
      view: [viewport.scrollLeft, viewport.scrollTop],
      layout: [state.pageLayout.useCustom, state.pageLayout.bgColor],
      sticky: row('note-sticky'),
      code: row('note-code'),
      fancy: row('note-fancy'),
      fancyTitle: state.notes['note-fancy'].title,
      bytes,
      paths,
      clean: !state.isProjectDirty,
      saved: getLocalProjectSessionMeta().saved,
    };
  }, noteRow.toString());
  assert.equal(result.theme, 'dark');
  assert.equal(result.bgPattern, 'dots');
  assert.deepEqual(result.zoom, [2, '200', '200%']);
  assert.deepEqual(result.view, [1200, 900]);
  assert.deepEqual(result.layout, [true, '#fefae0']);
  assert.deepEqual([result.sticky.type, result.sticky.shape, result.sticky.align, result.sticky.bg], ['sticky', 'circle', 'left', '#ff8a80']);
  assert.deepEqual([result.code.type, result.code.title], ['code', 'main.py']);
  assert.deepEqual([result.fancy.type, result.fancy.title, result.fancy.border], ['regular', '<i>Fancy</i> title', ['#00ff00', 'dashed', '4']]);
  assert.equal(result.fancyTitle, 'Fancy title');
  assert.equal(result.bytes, Buffer.from(PNG_RED, 'base64').length);
  // Paths without an id get the older files' id form, path-<ms>-<index in the file>.
  assert.deepEqual(result.paths.map(({ id, ...rest }) => rest), [
    { stroke: '#333333', fill: 'none', width: '2', line: { rotation: 30, scale: { x: 2, y: 3 }, translate: { x: 15, y: 25 } } },
    { stroke: 'none', fill: '#336699', width: '0', line: { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 } } },
  ]);
  assert.deepEqual(result.paths.map(({ id }) => id.replace(/^path-\d+-/, 'path-<ms>-')), ['path-<ms>-0', 'path-<ms>-1']);
  assert.ok(result.clean && result.saved, 'a document that needed no repair opens clean and saved');
});

test('a document with view 0, 0 opens centred, its page layout taken from the root member', async () => {
  const page = await session.openBoard();
  await openFixture(page, 'centred-root-layout.json');
  const result = await page.evaluate(() => {
    const viewport = document.getElementById('canvas-viewport');
    return {
      offset: [viewport.scrollLeft - (500000 - viewport.clientWidth / 2), viewport.scrollTop - (500000 - viewport.clientHeight / 2)],
      layout: [state.pageLayout.bgColor, state.pageLayout.patternStyle, state.pageLayout.gridSize],
    };
  });
  assert.ok(result.offset.every((delta) => Math.abs(delta) <= 1), `centred: ${result.offset}`);
  assert.deepEqual(result.layout, ['#e0f7fa', 'dot-grid', 24]);
});

test('a stored zoom goes through the same clamp and detail tiers as any zoom', async () => {
  const page = await session.openBoard();
  const rows = await page.evaluate(() => [40, 0.05, 0.5].map((scale) => {
    restoreProjectState({ projectSettings: { scale, viewX: 100, viewY: 100 } });
    const content = document.getElementById('canvas-content');
    return [state.scale, document.getElementById('zoom-input').value,
      ['lod-full', 'lod-medium', 'lod-low'].find((name) => content.classList.contains(name))];
  }));
  assert.deepEqual(rows, [[5, '500', 'lod-full'], [0.1, '10', 'lod-low'], [0.5, '50', 'lod-medium']]);
});

test('a hostile document: colliding and malformed ids, markup in titles, foreign colours and paths', async () => {
  const page = await session.openBoard({ expectProblems: [HANDLER_REPORTS] });
  await openFixture(page, 'hostile.json');
  const result = await page.evaluate((rowSource) => {
    const row = new Function(`return (${rowSource})`)();
    const notes = [...document.querySelectorAll('#canvas-content > .note')];
    const paths = [...document.querySelectorAll('#drawing-layer > .drawn-line')];
    const allIds = [...notes, ...paths].map((element) => element.id);
    const byTitle = (text) => notes.find((note) => note.querySelector('.note-title')?.textContent === text);
    return {
      pwned: window.__pwned === 1,
      noteCount: notes.length,
      idsSafe: allIds.every((id) => /^[A-Za-z0-9_-]{1,180}$/.test(id)),
      idsUnique: new Set(allIds).size === allIds.length,
      pageIdsIntact: document.querySelectorAll('#canvas-content').length,
      firstTwinKept: byTitle('First')?.id,
      secondTwin: byTitle('Second')?.id,
      pageIdNote: byTitle('Page id')?.id,
      markup: document.querySelector('#canvas-content img[src="x"], #canvas-content script, #canvas-content a') === null,
      firstTitle: byTitle('First')?.querySelector('.note-title').innerHTML,
      sticky: row(notes.find((note) => note.dataset.type === 'sticky').id),
      colours: row('note-colours'),
      coloursLayer: document.getElementById('note-colours').dataset.layer,
      media: document.getElementById('note-media').querySelector('img')?.getAttribute('src')?.startsWith('javascript') ?? false,
      paths: paths.map((path) => ({ id: path.id, stroke: path.getAttribute('stroke'), width: path.getAttribute('stroke-width'),
        opacity: path.getAttribute('stroke-opacity'), points: Boolean(state.lines[path.id].points) })),
      layers: state.layers.map((layer) => [layer.id, layer.name, layer.opacity]),
      activeLayer: state.activeLayerId,
      connections: state.connections,
      scale: state.scale,
      background: state.sharedBackgroundColor,
      dirty: state.isProjectDirty,
      repaired: restoreProjectState.__sanitizedMutationsDetected,
    };
  }, noteRow.toString());
  assert.equal(result.pwned, false);
  assert.equal(result.noteCount, 6);
  assert.ok(result.idsSafe && result.idsUnique, 'ids are well formed and unique');
  assert.equal(result.pageIdsIntact, 1);
  assert.equal(result.firstTwinKept, 'note-twin');
  assert.match(result.secondTwin, /^note-\d+-\d+$/);
  assert.match(result.pageIdNote, /^note-\d+-\d+$/);
  assert.ok(result.markup, 'no markup from the file reached the board');
  assert.equal(result.firstTitle, 'First');
  assert.deepEqual([result.sticky.shape, result.sticky.align], ['square', 'center']);
  assert.notEqual(result.sticky.bg, '');
  assert.deepEqual(result.colours.border, ['#000000', 'solid', '24']);
  assert.equal(result.coloursLayer, result.layers[0][0], 'a malformed layer id puts the note on the bottom layer');
  assert.equal(result.media, false);
  // The path that took a note's id gets a fresh one and the default ink for its url() stroke; the
  // one with markup in its data is dropped; a second "line-ok" gets a fresh id.
  assert.deepEqual(result.paths.map(({ id, ...rest }) => rest), [
    { stroke: '#333333', width: '2', opacity: null, points: false },
    { stroke: '#ff0000', width: '2', opacity: null, points: false },
    { stroke: '#00ff00', width: '2', opacity: null, points: false },
  ]);
  assert.deepEqual(result.paths.map(({ id }) => (id === 'line-ok' ? id : /^line-\d+-\d+$/.test(id))), [true, 'line-ok', true]);
  assert.equal(result.layers.length, 3);
  assert.deepEqual(result.layers[0], ['layer-a', 'Layer A', 100]);
  assert.ok(result.layers.every(([id]) => SAFE_ID.test(id)) && new Set(result.layers.map(([id]) => id)).size === 3);
  assert.notEqual(result.activeLayer, 'javascript:alert(1)');
  assert.equal(result.connections.length, 2);
  assert.deepEqual(result.connections[0], { id: 'conn-1', noteIds: ['note-twin', 'note-colours'] });
  assert.deepEqual(result.connections[1].noteIds, [result.pageIdNote, 'note-colours']);
  assert.ok(SAFE_ID.test(result.connections[1].id) && result.connections[1].id !== 'conn-1');
  assert.equal(result.scale, 5);
  assert.equal(result.background, '#f4f4f5');
  assert.ok(result.dirty && result.repaired, 'a repaired document leaves the project dirty');
});
