// The touch tool options bar, by taps on phones and tablets: each tool shows its chips, values
// stay within their limits, the desktop's own option inputs and board state follow every change
// (so the next stroke draws with what the chips show), the popover sits next to its chip on
// screen, and a tap that only dismisses the popover reaches nothing on the board.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { frames, pageSession } from '../support/page-harness.mjs';
import { fingers, openTouchBoard } from '../support/touch-input.mjs';

const session = pageSession();

const chipIds = (page) => page.$$eval('#m-tool-options .m-opt-chip', (chips) => chips.map((chip) => chip.dataset.chipId));
const barShown = (page) => page.$eval('#m-tool-options', (bar) => bar.classList.contains('is-visible'));
const drawingCount = (page) => page.evaluate(() => document.querySelectorAll('#drawing-layer path.drawn-line').length);
const badge = (page, chip) => page.$eval(`.m-opt-chip[data-chip-id="${chip}"] .m-opt-chip-badge`, (el) => el.textContent);

// Switches the tool the way the dock does and waits for the bar to show that tool's chips.
async function useTool(page, tool) {
  await page.evaluate((name) => window.setTool(name), tool);
  await page.waitForFunction((name) => document.getElementById('m-tool-options').dataset.tool === name, tool);
}

async function tapChip(page, chip) {
  await page.tap(`#m-tool-options .m-opt-chip[data-chip-id="${chip}"]`);
}

async function openEditor(page, chip) {
  await tapChip(page, chip);
  await page.waitForSelector('#m-opt-popover.is-open');
}

// A point on the board clear of the touch chrome, as a fraction of the window.
async function boardPoint(page, fx, fy) {
  const { width, height } = page.viewportSize();
  return { x: Math.round(width * fx), y: Math.round(height * fy) };
}

async function drawStroke(page, from = [0.3, 0.4], to = [0.65, 0.45]) {
  const hand = await fingers(page);
  await hand.swipe(await boardPoint(page, ...from), await boardPoint(page, ...to), 10);
  await hand.detach();
  await frames(page, 2);
}

test('each tool shows its own chips, and a tool without settings hides the bar', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const rows = [
    ['move', ['zoom', 'reset']],
    ['pen', ['color', 'size', 'dashed', 'arrow', 'opacity']],
    ['line', ['color', 'size', 'dashed', 'arrow', 'vertex', 'opacity']],
    ['square', ['color', 'size', 'dashed', 'filled', 'opacity']],
    ['triangle', ['color', 'size', 'dashed', 'filled', 'opacity']],
    ['eraser', ['eraser-size']],
    ['select', ['box-select', 'lasso-select']],
    ['note', []],
    ['pen', ['color', 'size', 'dashed', 'arrow', 'opacity']],
  ];
  for (const [tool, chips] of rows) {
    await useTool(page, tool);
    assert.deepEqual(await chipIds(page), chips, `${tool}: chips`);
    assert.equal(await barShown(page), chips.length > 0, `${tool}: bar shown`);
  }
  // A tool changed without the wrapped switch (a hotkey, a restore) is followed all the same.
  await page.evaluate(() => { state.tool = 'eraser'; });
  await page.waitForFunction(() => document.getElementById('m-tool-options').dataset.tool === 'eraser');
  assert.deepEqual(await chipIds(page), ['eraser-size']);
});

test('values stay within their limits and reach the desktop inputs of the tool in use', async () => {
  // [name, device, tool, desktop state before, chip, button tapped in its editor, board state
  //  after, badge after, desktop inputs after]
  const rows = [
    ['a width the desktop allowed beyond the bar\'s range comes back as 50', 'phonePortrait', 'pen',
      { strokeWidth: 60 }, 'size', 'Increase', { strokeWidth: 50 }, '50', { 'pen-width-num': '50' }],
    ['"+" at 50 stays at 50', 'tabletPortrait', 'pen',
      { strokeWidth: 50 }, 'size', 'Increase', { strokeWidth: 50 }, '50', { 'pen-width-num': '50' }],
    ['an opacity of 5 % is kept as 10 %', 'phonePortrait', 'pen',
      { strokeOpacity: 0.05 }, 'opacity', 'Decrease', { strokeOpacity: 0.1 }, '10%', { 'pen-opacity': '10', 'pen-opacity-slider': '10' }],
    ['an eraser below 1 comes back as 1', 'phoneSmall', 'eraser',
      { eraserWidth: 0 }, 'eraser-size', 'Decrease', { eraserWidth: 1 }, '1', { 'eraser-width-num': '1' }],
    ['zoom steps by ten percent', 'tabletLandscape', 'move',
      { scale: 1 }, 'zoom', 'Increase', { scale: 1.1 }, '110%', {}],
  ];
  for (const [name, device, tool, before, chip, button, after, shown, inputs] of rows) {
    const page = await openTouchBoard(session, device);
    await useTool(page, tool);
    await page.evaluate((values) => Object.assign(state, values), before);
    await openEditor(page, chip);
    await page.tap(`#m-opt-popover .m-opt-pop-step[aria-label="${button}"]`);
    await page.waitForFunction(([c, text]) =>
      document.querySelector(`.m-opt-chip[data-chip-id="${c}"] .m-opt-chip-badge`).textContent === text, [chip, shown]);
    const stored = await page.evaluate((keys) => Object.fromEntries(keys.map((key) => [key, state[key]])), Object.keys(after));
    for (const [key, value] of Object.entries(after)) assert.ok(Math.abs(stored[key] - value) < 1e-9, `${name}: ${key} ${stored[key]}`);
    const fields = await page.evaluate((ids) => Object.fromEntries(ids.map((id) => [id, document.getElementById(id).value])), Object.keys(inputs));
    assert.deepEqual(fields, inputs, `${name}: desktop inputs`);
    assert.equal(await page.$eval('#m-opt-popover .m-opt-pop-big-value', (el) => el.textContent), shown.replace('%', ''), `${name}: editor value`);
    await page.context().close();
  }
});

test('changing the size with the line tool keeps the line colour the desktop holds', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await useTool(page, 'pen');
  await openEditor(page, 'color');
  await page.tap('#m-opt-popover .m-opt-pop-swatch[data-color="#ef4444"]');
  await useTool(page, 'line');
  // The line tool's own colour, chosen on the desktop's input before.
  await page.evaluate(() => {
    document.getElementById('line-color').value = '#3b82f6';
    window.updatePenState();
  });
  await openEditor(page, 'size');
  await page.tap('#m-opt-popover .m-opt-pop-step[aria-label="Increase"]');
  await page.waitForFunction(() => state.strokeWidth === 3);
  const after = await page.evaluate(() => ({
    line: document.getElementById('line-color').value,
    pen: document.getElementById('pen-color').value,
    width: document.getElementById('line-width-num').value,
    state: state.strokeColor,
  }));
  assert.deepEqual(after, { line: '#3b82f6', pen: '#ef4444', width: '3', state: '#3b82f6' });
});

test('a stroke drawn after changes on the bar uses them', async () => {
  // [name, device, tool, what the user does on the bar, attributes of the drawn path]
  const rows = [
    ['pen colour, size and opacity', 'phonePortrait', 'pen', async (page) => {
      await openEditor(page, 'color');
      await page.tap('#m-opt-popover .m-opt-pop-swatch[data-color="#22c55e"]');
      await openEditor(page, 'size');
      for (let i = 0; i < 3; i += 1) await page.tap('#m-opt-popover .m-opt-pop-step[aria-label="Increase"]');
      await tapChip(page, 'size');
      await openEditor(page, 'opacity');
      for (let i = 0; i < 40; i += 1) await page.tap('#m-opt-popover .m-opt-pop-step[aria-label="Decrease"]');
      await tapChip(page, 'opacity');
    }, { stroke: '#22c55e', 'stroke-width': '5', 'stroke-opacity': '0.6' }],
    ['dashed pen', 'tabletPortrait', 'pen', (page) => tapChip(page, 'dashed'),
      { 'stroke-dasharray': '8, 8' }],
    ['filled square in a chosen colour', 'phonePortrait', 'square', async (page) => {
      await tapChip(page, 'filled');
      await openEditor(page, 'color');
      await page.tap('#m-opt-popover .m-opt-pop-swatch[data-color="#ec4899"]');
    }, { fill: '#ec4899', stroke: 'none' }],
  ];
  for (const [name, device, tool, onBar, expected] of rows) {
    const page = await openTouchBoard(session, device);
    await useTool(page, tool);
    await onBar(page);
    await page.waitForFunction(() => !document.querySelector('#m-opt-popover.is-open'));
    const before = await drawingCount(page);
    await drawStroke(page);
    await page.waitForFunction((n) => document.querySelectorAll('#drawing-layer path.drawn-line').length === n + 1, before);
    const drawn = await page.evaluate((names) => {
      const paths = document.querySelectorAll('#drawing-layer path.drawn-line');
      const path = paths[paths.length - 1];
      return Object.fromEntries(names.map((attribute) => [attribute, path.getAttribute(attribute)]));
    }, Object.keys(expected));
    assert.deepEqual(drawn, expected, name);
    await page.context().close();
  }
});

test('toggles and the selection mode flip the desktop\'s own option buttons', async () => {
  const page = await openTouchBoard(session, 'phoneLandscape');
  // [tool, chip, desktop button, board flag]
  const rows = [
    ['pen', 'arrow', 'btn-arrow', 'hasArrow'],
    ['line', 'vertex', 'opt-vertex-mode', 'isVertexMode'],
    ['circle', 'filled', 'btn-shape-filled', 'isFilled'],
    ['select', 'lasso-select', 'opt-lasso-select', 'isLasso'],
  ];
  for (const [tool, chip, button, flag] of rows) {
    await useTool(page, tool);
    await tapChip(page, chip);
    await page.waitForSelector(`.m-opt-chip[data-chip-id="${chip}"].is-active`);
    const after = await page.evaluate(([id, key]) => ({ pressed: document.getElementById(id).classList.contains('active'), flag: state[key] }), [button, flag]);
    assert.deepEqual(after, { pressed: true, flag: true }, `${tool} ${chip}`);
  }
  await tapChip(page, 'box-select');
  await page.waitForSelector('.m-opt-chip[data-chip-id="box-select"].is-active');
  assert.equal(await page.evaluate(() => state.isLasso), false);
  assert.equal(await page.$eval('.m-opt-chip[data-chip-id="lasso-select"]', (chip) => chip.classList.contains('is-active')), false);
});

test('the popover sits at its chip: flipped below near the top, kept 8 px from the left edge', async () => {
  // [name, device, where the bar is moved to (a fixture), chip]
  const rows = [
    ['at the bottom', 'phonePortrait', null, 'size'],
    ['at the bottom of a landscape tablet', 'tabletLandscape', null, 'opacity'],
    ['near the top', 'phonePortrait', { top: '104px', bottom: 'auto' }, 'size'],
    ['at the left edge', 'phoneSmall', { left: '0px', right: 'auto', margin: '0' }, 'color'],
    ['at the left edge of a tablet', 'tabletPortrait', { left: '0px', right: 'auto', margin: '0', top: '104px', bottom: 'auto' }, 'color'],
  ];
  for (const [name, device, moveTo, chip] of rows) {
    const page = await openTouchBoard(session, device);
    await useTool(page, 'pen');
    if (moveTo) {
      await page.evaluate((style) => {
        const bar = document.getElementById('m-tool-options');
        for (const [key, value] of Object.entries(style)) bar.style.setProperty(key, value, 'important');
        bar.style.setProperty('transition', 'none', 'important');
      }, moveTo);
    }
    await openEditor(page, chip);
    const geometry = await page.evaluate((id) => {
      const chipBox = document.querySelector(`.m-opt-chip[data-chip-id="${id}"]`).getBoundingClientRect();
      const pop = document.getElementById('m-opt-popover');
      const box = pop.getBoundingClientRect();
      return {
        chip: { left: chipBox.left, right: chipBox.right, top: chipBox.top, bottom: chipBox.bottom, centre: chipBox.left + chipBox.width / 2 },
        pop: { left: box.left, right: box.right, top: box.top, bottom: box.bottom, width: box.width },
        flipped: pop.classList.contains('is-flipped'),
        arrow: parseFloat(pop.style.getPropertyValue('--arrow-left')),
        open: document.querySelector(`.m-opt-chip[data-chip-id="${id}"]`).classList.contains('is-popover-open'),
      };
    }, chip);
    const { width } = page.viewportSize();
    const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 1.5, `${name}: ${what} ${a} vs ${b}`);
    assert.ok(geometry.open, `${name}: the chip is marked open`);
    assert.equal(geometry.flipped, Boolean(moveTo && moveTo.top), `${name}: flipped`);
    if (geometry.flipped) near(geometry.pop.top, geometry.chip.bottom + 10, 'below the chip');
    else near(geometry.pop.bottom, geometry.chip.top - 10, 'above the chip');
    assert.ok(geometry.pop.left >= 8 - 0.5 && geometry.pop.right <= width - 8 + 0.5, `${name}: inside the window`);
    if (moveTo && moveTo.left) near(geometry.pop.left, 8, 'left edge');
    else near(geometry.pop.left + geometry.pop.width / 2, geometry.chip.centre, 'centred on the chip');
    near(geometry.pop.left + geometry.arrow, geometry.chip.centre, 'arrow at the chip');
    assert.ok(geometry.pop.width >= 182 && geometry.pop.width <= 224, `${name}: width ${geometry.pop.width}`);
    if (!moveTo) await page.screenshot({ path: `/tmp/touch-tool-tray-${device}.png` });
    await page.context().close();
  }
});

test('with the popover open, the first touch on the board only closes it; the next one draws', async () => {
  for (const device of ['phonePortrait', 'tabletLandscape']) {
    const page = await openTouchBoard(session, device);
    await useTool(page, 'pen');
    await openEditor(page, 'color');
    const before = await drawingCount(page);
    await drawStroke(page);
    await page.waitForFunction(() => !document.querySelector('#m-opt-popover.is-open'));
    assert.equal(await drawingCount(page), before, `${device}: the dismissing touch drew nothing`);
    assert.equal(await page.evaluate(() => state.isDrawing), false, `${device}: no stroke in progress`);
    await drawStroke(page);
    await page.waitForFunction((n) => document.querySelectorAll('#drawing-layer path.drawn-line').length === n + 1, before);
    // A tap on another chip switches the editor instead of only closing it.
    await openEditor(page, 'size');
    await tapChip(page, 'opacity');
    await page.waitForSelector('.m-opt-chip[data-chip-id="opacity"].is-popover-open');
    assert.equal(await page.$eval('#m-opt-popover .m-opt-pop-title', (el) => el.textContent), 'Opacity');
    // A second tap on the same chip closes it.
    await tapChip(page, 'opacity');
    await page.waitForFunction(() => !document.querySelector('#m-opt-popover.is-open'));
    await page.context().close();
  }
});

test('the colour editor marks the current colour and hands a picked colour to the desktop picker\'s input', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await useTool(page, 'pen');
  await page.evaluate(() => { state.strokeColor = '#6366F1'; });
  await openEditor(page, 'color');
  assert.deepEqual(await page.$$eval('#m-opt-popover .m-opt-pop-swatch.is-selected', (s) => s.map((el) => el.dataset.color)), ['#6366f1']);
  await page.tap('#m-opt-popover .m-opt-pop-color-trigger');
  await page.waitForSelector('.cp-popover.cp-visible');
  await page.tap('.cp-popover.cp-visible .cp-preset[data-color="#f97316"]');
  await page.waitForFunction(() => state.strokeColor === '#f97316');
  assert.equal(await page.$eval('#pen-color', (input) => input.value), '#f97316');
  await page.waitForFunction(() =>
    getComputedStyle(document.querySelector('.m-opt-chip[data-chip-id="color"] .m-opt-chip-swatch')).backgroundColor === 'rgb(249, 115, 22)');
  assert.equal(await badge(page, 'opacity'), '100%');
});

test('the popover closes on Escape, a resize and a rotation; the bar steps aside for sheets, the drawer and the menu', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await useTool(page, 'pen');
  const closers = [
    ['Escape', (p) => p.keyboard.press('Escape')],
    ['a rotation', (p) => p.evaluate(() => window.dispatchEvent(new CustomEvent('quorvane-orientation-change', { detail: {} })))],
    ['a resize', (p) => p.setViewportSize({ width: 392, height: 844 })],
  ];
  for (const [name, act] of closers) {
    await openEditor(page, 'size');
    await act(page);
    await page.waitForFunction(() => !document.querySelector('#m-opt-popover.is-open'), null, { timeout: 5000 })
      .catch(() => assert.fail(`${name} leaves the popover open`));
    assert.equal(await page.$eval('.m-opt-chip[data-chip-id="size"]', (chip) => chip.classList.contains('is-popover-open')), false, name);
  }
  const hidden = () => page.$eval('#m-tool-options', (bar) => getComputedStyle(bar).visibility === 'hidden');
  // A real sheet, then the states the dock's drawer and the top menu announce on the body.
  await page.evaluate(() => window.MobileSheets.open('probe-sheet', { title: 'Probe' }));
  await page.waitForFunction(() => getComputedStyle(document.getElementById('m-tool-options')).visibility === 'hidden');
  await page.evaluate(() => window.MobileSheets.close('probe-sheet'));
  await page.waitForFunction(() => getComputedStyle(document.getElementById('m-tool-options')).visibility !== 'hidden');
  for (const state of ['m-dock-expanded', 'm-top-menu-open']) {
    await page.evaluate((c) => document.body.classList.add(c), state);
    assert.equal(await hidden(), true, state);
    await page.evaluate((c) => document.body.classList.remove(c), state);
    assert.equal(await hidden(), false, `${state} gone`);
  }
});
