// The layers sheet on a touch device: the desktop layers panel, live, in a sheet at the right edge
// (its controls act on the board, and it goes back hidden when the sheet closes), the plain list
// when there is no panel, and the swipe in from the right edge that opens it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { openTouchBoard, fingers } from '../support/touch-input.mjs';

const session = pageSession();
const SHEET = 'm-layers-panel';

async function sheetSettled(page, open = true) {
  await page.waitForFunction((wanted) => {
    const panel = document.querySelector('.m-sheet[data-sheet-id="m-layers-panel"]');
    if (!wanted) return !panel;
    return panel?.classList.contains('is-open') && panel.getAnimations().every((a) => a.playState !== 'running');
  }, open);
}

async function tap(page, touch, locator) {
  await locator.scrollIntoViewIfNeeded();
  const box = await locator.boundingBox();
  await touch.tap({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
}

test('the desktop layers panel works live inside the sheet and goes back hidden when it closes', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const touch = await fingers(page);
  const noteId = await page.evaluate(() => {
    const spot = clientToBoard(150, 400);
    createNote(spot.x, spot.y, 'On layer one', 'regular', { content: 'x' });
    return [...document.querySelectorAll('.note')].pop().id;
  });
  const home = await page.evaluate(() => document.getElementById('layer-panel').parentNode.id);
  await page.evaluate(() => MobileLayers.open());
  await sheetSettled(page);
  const shown = await page.evaluate(() => {
    const record = MobileSheets.get('m-layers-panel');
    const panel = document.getElementById('layer-panel');
    const box = panel.getBoundingClientRect();
    const frame = record.panel.getBoundingClientRect();
    return { type: record.type, title: record.panel.querySelector('.m-sheet-title').textContent,
      inside: record.body.contains(panel), visible: getComputedStyle(panel).display !== 'none' && box.height > 0,
      within: box.left >= frame.left - 1 && box.right <= frame.right + 1,
      rows: [...panel.querySelectorAll('.layer-row:not(.layer-row-all) .layer-name')].map((name) => name.textContent) };
  });
  assert.deepEqual(shown, { type: 'side-right', title: 'Layers', inside: true, visible: true, within: true, rows: ['Layer 1'] });
  assert.equal(await page.evaluate(() => MobileLayers.open() === MobileSheets.get('m-layers-panel')), true,
    'opening again keeps the open sheet');

  const visibility = page.locator('#layer-panel .layer-row:not(.layer-row-all) .layer-visibility-btn').first();
  await tap(page, touch, visibility);
  assert.equal(await page.evaluate((id) => getComputedStyle(document.getElementById(id)).display, noteId), 'none',
    'hiding the layer hid its note');
  await tap(page, touch, visibility);
  assert.notEqual(await page.evaluate((id) => getComputedStyle(document.getElementById(id)).display, noteId), 'none');

  await tap(page, touch, page.locator(`.m-sheet[data-sheet-id="${SHEET}"] .m-sheet-close`));
  await sheetSettled(page, false);
  assert.deepEqual(await page.evaluate(() => {
    const panel = document.getElementById('layer-panel');
    return { parent: panel.parentNode.id, display: getComputedStyle(panel).display, inline: panel.style.display };
  }), { parent: home, display: 'none', inline: '' });
});

test('without the desktop panel the sheet lists the layers, and a row makes its layer the active one', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const touch = await fingers(page);
  await page.evaluate(() => document.getElementById('layer-panel').remove());
  const listed = () => page.evaluate(() => [...document.querySelectorAll('.m-sheet[data-sheet-id="m-layers-panel"] .m-layers-list > *')]
    .map((row) => ({
      text: row.querySelector('.m-sheet-row-label')?.textContent ?? row.textContent,
      sub: row.querySelector('.m-sheet-row-sublabel')?.textContent ?? null,
      accessory: row.querySelector('.m-sheet-row-accessory')?.textContent ?? null,
      active: row.classList.contains('is-active'),
    })));
  const cases = [
    { name: 'no layers', setup: () => { state.layers = []; }, rows: [{ text: 'No layers yet.', sub: null, accessory: null, active: false }] },
    {
      name: 'layers that list their notes',
      setup: () => {
        state.layers = [
          { id: 'one', name: 'Sketch <b>bold</b>', visible: true, notes: ['a', 'b'] },
          { id: 'two', name: '', visible: false, notes: [] },
        ];
        state.activeLayerId = 'two';
      },
      rows: [
        { text: 'Sketch <b>bold</b>', sub: '2 items', accessory: 'visible', active: false },
        { text: 'Layer two', sub: '0 items', accessory: 'hidden', active: true },
      ],
    },
  ];
  for (const { name, setup, rows } of cases) {
    const saved = await page.evaluate(() => ({ layers: state.layers, active: state.activeLayerId }));
    await page.evaluate(setup);
    await page.evaluate(() => MobileLayers.open());
    await sheetSettled(page);
    assert.deepEqual(await listed(), rows, name);
    await page.evaluate(() => MobileLayers.close());
    await sheetSettled(page, false);
    await page.evaluate(({ layers, active }) => { state.layers = layers; state.activeLayerId = active; }, saved);
  }

  const second = await page.evaluate(() => {
    LayerPanel.addLayer('Second');
    LayerPanel.selectLayer(state.layers[0].id);
    return state.layers.find((layer) => layer.name === 'Second').id;
  });
  await page.evaluate(() => MobileLayers.open());
  await sheetSettled(page);
  await tap(page, touch, page.locator(`.m-layers-list .m-sheet-row[data-layer-id="${second}"]`));
  await sheetSettled(page, false);
  assert.equal(await page.evaluate(() => state.activeLayerId), second);
});

test('a swipe in from the right edge opens the layers sheet only from the edge, leftwards and level', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const touch = await fingers(page);
  // The move tool pans the board with one finger and keeps the touch to itself.
  await page.evaluate(() => setTool('select'));
  const width = await page.evaluate(() => window.innerWidth);
  const y = 420;
  const cases = [
    { name: '20 px from the edge, 61 px left', fingers: [{ from: 20, left: 61, down: 0 }], opens: true },
    { name: '23 px from the edge', fingers: [{ from: 23, left: 61, down: 0 }], opens: false },
    { name: '60 px left', fingers: [{ from: 20, left: 60, down: 0 }], opens: false },
    { name: 'drifting 80 px down', fingers: [{ from: 20, left: 70, down: 80 }], opens: false },
    // Over the top bar, where the board's own two-finger gestures do not take the touch.
    { name: 'two fingers at the edge', y: 20, fingers: [{ from: 10, left: 90, down: 0 }, { from: 18, left: 90, down: 0 }], opens: false },
  ];
  for (const { name, fingers: moves, opens, y: top = y } of cases) {
    const at = (step) => moves.map((move, id) => ({
      x: width - move.from - (move.left * step) / 4, y: top + (move.down * step) / 4 + id * 50, id,
    }));
    for (let step = 0; step <= 4; step += 1) await touch.set(at(step));
    await touch.set([]);
    assert.equal(await page.evaluate(() => MobileSheets.isOpen('m-layers-panel')), opens, name);
    if (opens) {
      await page.evaluate(() => MobileLayers.close());
      await sheetSettled(page, false);
    }
  }
});

test('a panel the desktop rebuilds while the sheet is open is not brought back twice', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await page.evaluate(() => MobileLayers.open());
  await sheetSettled(page);
  // Opening or swapping a board builds the panel afresh and drops the old one.
  await page.evaluate(() => LayerPanel.init());
  await page.evaluate(() => MobileLayers.close());
  await sheetSettled(page, false);
  assert.deepEqual(await page.evaluate(() => ({
    panels: document.querySelectorAll('#layer-panel').length,
    inViewport: document.getElementById('layer-panel').parentNode === state.elements.viewport,
  })), { panels: 1, inViewport: true });
});
