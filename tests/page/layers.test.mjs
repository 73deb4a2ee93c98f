// Layers: the default list, naming and stacking of new layers, deletion, visibility and opacity,
// what a loaded list may carry, the unsaved mark, drawing order and the panel's own controls.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HANDLER_REPORTS, pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const rowNames = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll('#layer-panel .layer-row .layer-name')).map((name) => name.textContent));

test('a fresh board has one layer and starts in the All Layers view with the panel collapsed', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => ({
    layers: state.layers,
    active: state.activeLayerId,
    all: LayerPanel.isAllLayerActive(),
    collapsed: document.getElementById('layer-panel').classList.contains('collapsed'),
    count: document.querySelector('#layer-panel .layer-panel-count').textContent,
  }));
  assert.deepEqual(result.layers, [{ id: 'layer-1', name: 'Layer 1', visible: true, opacity: 100, locked: false, order: 0 }]);
  assert.equal(result.active, '__all__');
  assert.equal(result.all, true);
  assert.equal(result.collapsed, true);
  assert.equal(result.count, '(1)');
  assert.deepEqual(await rowNames(page), ['All Layers', 'Layer 1']);
});

test('a new layer is named by count, goes on top, becomes active and stacks its notes above', async () => {
  const page = await session.openBoard();
  await page.click('#layer-panel .layer-add-btn');
  const result = await page.evaluate(() => {
    const third = LayerPanel.addLayer();
    const note = document.getElementById(createNote(100, 100, 'Top', 'regular', {}));
    const bottom = document.getElementById(createNote(100, 100, 'Bottom', 'regular', { layer: 'layer-1' }));
    const second = document.getElementById(createNote(100, 100, 'Top 2', 'regular', {}));
    return {
      names: state.layers.map((layer) => [layer.name, layer.order]),
      active: state.activeLayerId === third,
      z: [note.style.zIndex, bottom.style.zIndex, second.style.zIndex],
      noteLayer: note.dataset.layer === third,
    };
  });
  assert.deepEqual(result.names, [['Layer 1', 0], ['Layer 2', 1], ['Layer 3', 2]]);
  assert.equal(result.active, true);
  assert.deepEqual(result.z, ['210', '10', '211']);
  assert.equal(result.noteLayer, true);
  assert.deepEqual(await rowNames(page), ['All Layers', 'Layer 3', 'Layer 2', 'Layer 1']);
});

test('deleting: the only layer stays; a deleted layer hands its notes to the bottom layer above its own', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    LayerPanel.deleteLayer('layer-1');
    const single = state.layers.length;
    const a = createNote(0, 0, 'A', 'regular', { layer: 'layer-1' });
    const upper = LayerPanel.addLayer();
    const b = createNote(0, 0, 'B', 'regular', {});
    const c = createNote(0, 0, 'C', 'regular', {});
    LayerPanel.deleteActiveLayer();
    const read = (id) => [document.getElementById(id).dataset.layer, Number(document.getElementById(id).style.zIndex)];
    return { single, a: read(a), b: read(b), c: read(c), layers: state.layers.map((l) => l.id), active: state.activeLayerId, upperGone: !state.layers.some((l) => l.id === upper) };
  });
  assert.equal(result.single, 1);
  assert.deepEqual(result.layers, ['layer-1']);
  assert.equal(result.active, 'layer-1');
  assert.ok(result.upperGone);
  assert.deepEqual([result.a[0], result.b[0], result.c[0]], ['layer-1', 'layer-1', 'layer-1']);
  assert.ok(result.a[1] < result.b[1] && result.b[1] < result.c[1], `moved notes keep their order above: ${JSON.stringify(result)}`);
});

test('hidden layers hide their items and are never selected; opacity fades them', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const note = createNote(100, 100, 'N', 'regular', {});
    const path = ItemRecords.buildDrawing({
      d: 'M 0 0 L 50 50', stroke: '#000000', fill: 'none', width: 2, layer: '', layerOrder: null, dash: false,
      arrow: false, opacity: 1, fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, points: null,
    }, 'line-hide-probe');
    selectNote(note);
    selectNote(path.id, true);
    LayerPanel.toggleVisibility('layer-1');
    const hidden = {
      display: [document.getElementById(note).style.display, path.style.display],
      selection: state.selectedIds.slice(),
    };
    selectNote(note);
    const refused = state.selectedIds.slice();
    LayerPanel.toggleVisibility('layer-1');
    LayerPanel.setOpacity('layer-1', 0);
    const faded = [document.getElementById(note).style.opacity, path.style.opacity];
    LayerPanel.setOpacity('layer-1', 'not a number');
    const reset = state.layers[0].opacity;
    LayerPanel.setOpacity('layer-1', 250);
    return { hidden, refused, shown: [document.getElementById(note).style.display, path.style.display], faded, reset, clamped: state.layers[0].opacity };
  });
  assert.deepEqual(result.hidden, { display: ['none', 'none'], selection: [] });
  assert.deepEqual(result.refused, []);
  assert.deepEqual(result.shown, ['', '']);
  assert.deepEqual(result.faded, ['0', '0']);
  assert.equal(result.reset, 100);
  assert.equal(result.clamped, 100);
});

test('a loaded list keeps layers with a repeated id under a fresh one and shows names as text', async () => {
  const page = await session.openBoard({ expectProblems: [HANDLER_REPORTS] });
  const result = await page.evaluate(() => {
    window.__pwned = 0;
    state.layers = [
      { id: 'twin', name: 'First', order: 1, opacity: '40' },
      { id: 'twin', name: '<img src=x onerror="window.__pwned = 1">Second', visible: false, order: 0 },
      'not a layer',
    ];
    state.activeLayerId = 'nowhere';
    LayerPanel.init();
    return {
      layers: state.layers.map(({ id, name, visible, opacity, order }) => ({ id, name, visible, opacity, order })),
      active: state.activeLayerId,
      images: document.querySelectorAll('#layer-panel img').length,
    };
  });
  await page.waitForTimeout(100);
  assert.equal(result.layers.length, 2);
  assert.equal(result.layers[1].id, 'twin');
  assert.match(result.layers[0].id, /^layer-\d+-\d+$/);
  assert.deepEqual(result.layers.map(({ name, visible, opacity, order }) => ({ name, visible, opacity, order })), [
    { name: 'Second', visible: false, opacity: 100, order: 0 },
    { name: 'First', visible: true, opacity: 40, order: 1 },
  ]);
  assert.equal(result.active, '__all__');
  assert.equal(result.images, 0);
  assert.equal(await page.evaluate(() => window.__pwned), 0);
  assert.deepEqual(await rowNames(page), ['All Layers', 'First', 'Second']);
});

test('every change of the layer list marks the project changed', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => {
    LayerPanel.addLayer();
    LayerPanel.toggle();
  });
  const row = (index) => `#layer-panel .layer-row:nth-child(${index + 2})`;
  const steps = [
    ['add', () => page.click('#layer-panel .layer-add-btn')],
    ['rename', async () => {
      await page.dblclick(`${row(0)} .layer-name`);
      await page.keyboard.type('Ideas');
      await page.keyboard.press('Enter');
    }],
    ['move down', () => page.click(`${row(0)} .layer-move-btn[title="Move Down"]`)],
    ['drag', () => page.dragAndDrop(row(2), row(0))],
    ['hide', () => page.click(`${row(1)} .layer-visibility-btn`)],
    ['fade', async () => {
      await page.fill(`${row(1)} .layer-opacity-input`, '35');
      await page.press(`${row(1)} .layer-opacity-input`, 'Tab');
    }],
    ['step', () => page.click(`${row(1)} .layer-opacity-step[title="Decrease Opacity"]`)],
    ['delete', async () => {
      await page.hover(row(0));
      await page.click(`${row(0)} .layer-delete-btn`);
    }],
  ];
  const seen = [];
  for (const [name, act] of steps) {
    const before = await page.evaluate(() => {
      markProjectClean();
      return JSON.stringify(state.layers);
    });
    await act();
    const after = await page.evaluate(() => ({ dirty: state.isProjectDirty, layers: JSON.stringify(state.layers) }));
    assert.notEqual(after.layers, before, `${name} changed the list`);
    assert.equal(after.dirty, true, `${name} marks the project changed`);
    seen.push(name);
  }
  const final = await page.evaluate(() => state.layers.map((layer) => [layer.name, layer.visible, layer.opacity]));
  assert.equal(final.length, 2);
  assert.ok(final.some(([name]) => name === 'Ideas'), JSON.stringify(final));
  assert.ok(final.some(([, visible, opacity]) => visible === false && opacity === 30), JSON.stringify(final));

  await page.evaluate(() => markProjectClean());
  await page.click('#layer-panel .layer-row-all');
  assert.equal(await page.evaluate(() => state.isProjectDirty), false, 'choosing the active layer is no change');
});

test('renaming in place: Escape restores, keys in the field reach no shortcut, blank names are refused', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => LayerPanel.toggle());
  const name = '#layer-panel .layer-row:nth-child(2) .layer-name';
  await page.dblclick(name);
  await page.keyboard.type('ps');
  await page.keyboard.press('Control+s');
  await page.keyboard.press('Escape');
  const escaped = await page.evaluate(() => ({
    name: state.layers[0].name,
    tool: state.tool,
    dialog: getComputedStyle(document.getElementById('project-io-modal')).display,
  }));
  assert.deepEqual(escaped, { name: 'Layer 1', tool: 'move', dialog: 'none' });
  await page.dblclick(name);
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.keyboard.press('Enter');
  assert.deepEqual(await rowNames(page), ['All Layers', 'Layer 1']);
});

test('drawings stay sorted by layer, and restoring many costs one re-sort, not one per drawing', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const count = 300;
    const paths = [];
    for (let i = 0; i < count; i += 1) {
      const upper = i % 2 === 0;
      paths.push({
        id: `line-${i}`, d: `M ${i} 0 L ${i} 10`, stroke: '#112233', fill: 'none', width: '2',
        layer: upper ? 'upper' : 'lower', layerOrder: i, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 },
      });
    }
    let moved = 0;
    const observer = new MutationObserver((records) => {
      for (const record of records) moved += record.removedNodes.length;
    });
    observer.observe(document.getElementById('drawing-layer'), { childList: true });
    restoreProjectState({
      layers: [{ id: 'lower', name: 'Lower', order: 0 }, { id: 'upper', name: 'Upper', order: 1 }],
      activeLayerId: 'upper',
      notes: [],
      paths,
    });
    return new Promise((resolve) => setTimeout(() => {
      observer.disconnect();
      const order = Array.from(document.querySelectorAll('#drawing-layer .drawn-line'), (p) => [p.dataset.layer, Number(p.dataset.layerOrder), p.id]);
      resolve({ moved, count, order });
    }, 0));
  });
  assert.ok(result.moved <= 2 * result.count, `drawings were moved ${result.moved} times for ${result.count} drawings`);
  const lower = result.order.filter(([layer]) => layer === 'lower');
  const upper = result.order.filter(([layer]) => layer === 'upper');
  assert.deepEqual(result.order, [...lower, ...upper], 'every lower drawing lies below every upper one');
  assert.deepEqual(lower.map(([, order]) => order), lower.map((_, index) => index));
  assert.deepEqual(lower.map(([, , id]) => Number(id.slice(5))), lower.map(([, , id]) => Number(id.slice(5))).sort((a, b) => a - b));

  const moved = await page.evaluate(async () => {
    LayerPanel.assignToLayer('line-1', 'upper');
    await Promise.resolve();
    const upper = Array.from(document.querySelectorAll('#drawing-layer .drawn-line[data-layer="upper"]'));
    return { last: upper.at(-1).id, all: document.querySelector('#drawing-layer .drawn-line:last-child').id };
  });
  assert.deepEqual(moved, { last: 'line-1', all: 'line-1' }, 'a drawing moved to a layer lands on top of it');
});
