// The board background: each pattern style painted on the board and kept through a saved file, the
// Background window and its custom grid designer handled by mouse, hostile grid records from a
// file or a peer, undo and the unsaved mark, and sharing the background in a live project.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { frames } from '../support/board-pointer.mjs';

const session = pageSession();
const SETTINGS_KEY = 'quorvane.settings.v1';
const AT_SCALE_ONE = { [SETTINGS_KEY]: JSON.stringify({ uiScale: 1 }) };

const boardBackground = () => {
  const style = getComputedStyle(document.getElementById('canvas-content'));
  return { color: style.backgroundColor, image: style.backgroundImage, size: style.backgroundSize, repeat: style.backgroundRepeat };
};
const imageKinds = (image) => image.match(/(?:repeating-)?(?:linear|radial)-gradient|url\(/g) || [];

async function openDocument(page, doc, name) {
  await page.setInputFiles('#file-upload', { name: `${name}.json`, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(doc)) });
  await page.waitForFunction((expected) => window.getLocalProjectSessionMeta().name === expected, name);
  await frames(page);
}

async function setColorField(page, id, value) {
  await page.evaluate(([fieldId, color]) => {
    const field = document.getElementById(fieldId);
    field.value = color;
    field.dispatchEvent(new Event('change', { bubbles: true }));
  }, [id, value]);
}

// Presses the range's track at `from` (0..1) and drags it to `to` in small steps, running `sample`
// after each step; returns the samples.
async function dragRange(page, locator, from, to, sample, steps = 8) {
  const box = await locator.boundingBox();
  const y = box.y + box.height / 2;
  const xAt = (fraction) => box.x + 8 + fraction * (box.width - 16);
  await page.mouse.move(xAt(from), y);
  await page.mouse.down();
  const samples = [await sample()];
  for (let i = 1; i <= steps; i++) {
    await page.mouse.move(xAt(from + ((to - from) * i) / steps), y);
    samples.push(await sample());
  }
  await page.mouse.up();
  return samples;
}

test('each background style paints the board as chosen in the window, and a saved file brings it back', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  const cases = [
    { style: 'classic-grid', base: '#c0ffee', kinds: ['linear-gradient', 'linear-gradient'], size: '40px 40px, 40px 40px' },
    { style: 'engineering-grid', base: '#102030', kinds: Array(4).fill('linear-gradient'),
      size: '180px 180px, 180px 180px, 36px 36px, 36px 36px' },
    { style: 'dot-grid', base: '#fdf6e3', kinds: ['radial-gradient'], size: '26px 26px' },
    { style: 'ruled-paper', base: '#ffffff', kinds: ['repeating-linear-gradient', 'linear-gradient'], size: '100% 100%, 100% 100%',
      repeat: 'repeat, no-repeat' },
    { style: 'diagonal-hatch', base: '#202020', kinds: ['repeating-linear-gradient', 'repeating-linear-gradient'], size: 'auto, auto' },
    { style: 'dot-grid', base: '#abcdef', hidePattern: true, kinds: [], size: 'auto' },
  ];
  await page.evaluate(() => openPageLayout());
  const saved = [];
  for (const { style, base, kinds, size, repeat, hidePattern } of cases) {
    await page.click(`#page-style-gallery .page-style-card[data-page-style="${style}"]`);
    await setColorField(page, 'page-bg-color', base);
    if (hidePattern) {
      await page.evaluate(() => {
        const box = document.getElementById('page-grid-visible');
        box.checked = false;
        box.dispatchEvent(new Event('change', { bubbles: true }));
      });
    }
    const painted = await page.evaluate(boardBackground);
    const label = `${style}${hidePattern ? ' without pattern' : ''}`;
    assert.equal(await page.evaluate(() => rgbToHex(getComputedStyle(document.getElementById('canvas-content')).backgroundColor)), base, label);
    assert.deepEqual(imageKinds(painted.image), kinds, label);
    if (!kinds.length) assert.equal(painted.image, 'none', label);
    assert.equal(painted.size, size, label);
    if (repeat) assert.equal(painted.repeat, repeat, label);
    assert.equal(await page.evaluate(() => document.querySelector('.page-style-card.is-active')?.dataset.pageStyle), style, label);
    saved.push({ label, painted, doc: await page.evaluate(() => serializeProjectData()) });
  }
  const reopened = await session.openBoard({ storage: AT_SCALE_ONE });
  for (const [index, { label, painted, doc }] of saved.entries()) {
    await openDocument(reopened, doc, `background-${index}`);
    assert.deepEqual(await reopened.evaluate(boardBackground), painted, `${label} after reopening`);
  }
});

test('the layout record: older names, ranges, colours and the pattern layers it draws', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  const records = [
    [{ scheme: 'dotted', gridOpacity: 40 }, { patternStyle: 'dot-grid', patternOpacity: 40, gridSize: 40 }],
    [{ style: 'gradient-flow' }, { patternStyle: 'custom-grid' }],
    [{ patternStyle: 'hexagons', gridSize: 5 }, { patternStyle: 'classic-grid', gridSize: 10 }],
    [{ gridSize: 500, patternOpacity: 180 }, { gridSize: 140, patternOpacity: 100 }],
    [{ gridSize: 'abc', patternOpacity: -5 }, { gridSize: 10, patternOpacity: 0 }],
    [{ useCustom: true, bgColor: '#ABC', gridColor: 'rgba(255, 0, 0, 0.5)' },
      { bgColor: '#aabbcc', gridColor: '#ff0000', bgColorSecondary: '#bfccd9' }],
    [{ useCustom: true }, { bgColor: '#f4f4f5', gridColor: '#d6d9df', bgColorSecondary: '#f7f7f8' }],
    ['not a record', { useCustom: false, bgColor: null, patternStyle: 'classic-grid', gridSize: 40, patternOpacity: 85, gridVisible: true }],
  ];
  for (const [record, expected] of records) {
    const normalized = await page.evaluate((input) => normalizePageLayoutSettings(input), record);
    const picked = Object.fromEntries(Object.keys(expected).map((key) => [key, normalized[key]]));
    assert.deepEqual(picked, expected, JSON.stringify(record));
  }
  const css = await page.evaluate(() => buildPageLayoutCssDefinition(getRenderablePageLayout(
    { useCustom: true, gridColor: '#000000', patternStyle: 'dot-grid', gridSize: 26, patternOpacity: 85 })));
  assert.equal(css.backgroundImage, 'radial-gradient(circle at 1.8px 1.8px, rgba(0, 0, 0, 0.8925) 1.4px, transparent 1.6px)');
  assert.equal(css.backgroundSize, '26px 26px');
  // A base colour of its own shows only while the layout uses its own colours.
  const bases = await page.evaluate(() => [false, true].map((useCustom) => {
    state.pageLayout = { ...state.pageLayout, useCustom, bgColor: '#c0ffee' };
    applyPageLayoutToCanvas();
    return rgbToHex(getComputedStyle(document.getElementById('canvas-content')).backgroundColor);
  }));
  assert.deepEqual(bases, ['#f4f4f5', '#c0ffee']);
  // Custom grid: major lines only from every 2, none behind point shapes; muted layers not drawn.
  const grid = (config) => page.evaluate((c) => buildPageLayoutCssDefinition(getRenderablePageLayout(
    { useCustom: true, patternStyle: 'custom-grid', customGridConfig: c })).backgroundImage, config);
  const lineAndDot = [{ shape: 'line' }, { shape: 'dot' }];
  assert.equal((await grid({ layers: lineAndDot, majorEvery: 1 })).match(/200px/g), null);
  assert.equal((await grid({ layers: lineAndDot, majorEvery: 5 })).match(/, [^,]+ 200px\)/g).length, 1);
  assert.deepEqual(imageKinds(await grid({ layers: [{ shape: 'hexagon' }, { shape: 'dot', muted: true }] })), ['repeating-linear-gradient']);
});

async function openDesigner(page, layers) {
  await page.evaluate((list) => {
    commitPageLayoutChange({ ...state.pageLayout, useCustom: true, patternStyle: 'custom-grid', customGridConfig: { layers: list } });
    openPageLayout();
  }, layers);
  await frames(page);
}

test('dragging a slider repaints the board on every step, keeps the slider in hand and makes one undo step', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  const classic = () => page.evaluate(() => openPageLayout());
  const designer = async () => {
    await openDesigner(page, [{ shape: 'line', spacing: 40 }, { shape: 'line', angle: 90, spacing: 40 }]);
    if (!(await page.locator('.vfi-major.is-open').count())) await page.click('.vfi-major-header');
  };
  const designerSlider = (section, label) => page.locator(`${section} .vfi-slider-row`, { hasText: label }).locator('input[type="range"]');
  const sliders = [
    ['page spacing', classic, page.locator('#page-grid-size-slider'), 0.1, 0.6, () => state.pageLayout.gridSize],
    ['page intensity', classic, page.locator('#page-grid-opacity-slider'), 0.2, 0.9, () => state.pageLayout.patternOpacity],
    ['layer spacing', designer, designerSlider('.vfi-inspector', 'Spacing'), 0.05, 0.4,
      () => state.pageLayout.customGridConfig.layers[0].spacing],
    ['major every', designer, designerSlider('.vfi-major', 'Every N'), 0.1, 0.5, () => state.pageLayout.customGridConfig.majorEvery],
  ];
  for (const [label, setup, slider, from, to, readValue] of sliders) {
    await setup();
    await slider.evaluate((el) => { window.__held = el; });
    const stepsBefore = await page.evaluate(() => HistoryManager.undoStack.length);
    const samples = await dragRange(page, slider, from, to, () => page.evaluate((read) => {
      const style = getComputedStyle(document.getElementById('canvas-content'));
      return { image: style.backgroundImage + style.backgroundSize, value: new Function(`return (${read})()`)(), held: window.__held.isConnected };
    }, readValue.toString()));
    assert.ok(samples.every((sample) => sample.held), `${label}: the dragged slider stays in the window`);
    assert.ok(new Set(samples.map((sample) => sample.image)).size >= 5, `${label}: the board follows the drag`);
    assert.ok(samples.at(-1).value > samples[0].value, `${label}: the value grows`);
    assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), stepsBefore + 1, `${label}: one undo step`);
  }
});

test('the designer\'s layer list: reorder by dragging, mute, remove down to one, add up to ten', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  await openDesigner(page, [{ shape: 'line' }, { shape: 'dot' }, { shape: 'star' }]);
  const shapes = () => page.evaluate(() => state.pageLayout.customGridConfig.layers.map((layer) => layer.shape));
  const row = (index) => page.locator(`#vfi-layer-list .vfi-layer-row[data-index="${index}"]`);
  const lowerHalf = async (index) => ({ x: 60, y: (await row(index).boundingBox()).height - 4 });
  const moves = [
    [0, 2, 'lower', ['dot', 'star', 'line'], 2],
    [2, 0, 'upper', ['line', 'dot', 'star'], 0],
    [0, 1, 'lower', ['dot', 'line', 'star'], 1],
  ];
  for (const [from, onto, half, expected, selected] of moves) {
    await row(from).dragTo(row(onto), { targetPosition: half === 'lower' ? await lowerHalf(onto) : { x: 60, y: 4 } });
    assert.deepEqual(await shapes(), expected, `row ${from} dropped on the ${half} half of row ${onto}`);
    assert.equal(await page.locator('.vfi-layer-row.is-selected').getAttribute('data-index'), String(selected));
  }
  const before = await page.evaluate(() => getComputedStyle(document.getElementById('canvas-content')).backgroundImage);
  await row(0).locator('.vfi-mute').click();
  assert.equal(await page.evaluate(() => state.pageLayout.customGridConfig.layers[0].muted), true);
  assert.ok(await row(0).evaluate((el) => el.classList.contains('is-muted')));
  assert.deepEqual(imageKinds(await page.evaluate(() => getComputedStyle(document.getElementById('canvas-content')).backgroundImage)),
    imageKinds(before).slice(1), 'the muted dot layer is no longer drawn');
  await row(2).locator('.vfi-remove').click();
  await row(1).locator('.vfi-remove').click();
  assert.deepEqual(await shapes(), ['dot']);
  assert.ok(await row(0).locator('.vfi-remove').isDisabled(), 'the last layer cannot be removed');
  for (let count = 1; count < 10; count++) await page.click('.vfi-add-layer');
  assert.equal((await shapes()).length, 10);
  assert.ok(await page.locator('.vfi-add-layer').isDisabled());
  assert.equal(await page.locator('.vfi-layer-row.is-selected').getAttribute('data-index'), '9');
  // Choosing a shape and a colour for the selected layer: its own colour from then on.
  await page.click('.vfi-shape[data-shape="zigzag"]');
  await setColorField(page, (await page.locator('.vfi-inspector input[type="color"]').evaluate((el) => { el.id = 'vfi-probe-color'; return el.id; })), '#ff0000');
  assert.deepEqual(await page.evaluate(() => {
    const layer = state.pageLayout.customGridConfig.layers[9];
    return [layer.shape, layer.color, layer.useGridColor, document.querySelector('.vfi-inspector-title').textContent];
  }), ['zigzag', '#ff0000', false, 'Layer 10 - Zigzag']);
});

test('a hostile custom grid from a file or a peer keeps only numbers, known shapes and checked colours', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  const outside = [];
  page.on('request', (request) => { if (!/^(data:|http:\/\/(127\.0\.0\.1|localhost))/.test(request.url())) outside.push(request.url()); });
  const hostileLayers = [
    [{ shape: 'line', useGridColor: false, color: 'url(https://evil.test/a.png)' }, { color: null, useGridColor: false }],
    [{ shape: 'star', useGridColor: false, color: "#fff') , url('https://evil.test/b" }, { color: null }],
    [{ shape: '<img src=x>', spacing: '40px)', thickness: 'url(x)' }, { shape: 'line', spacing: 5, thickness: 0.3 }],
    [{ shape: 'dot', spacing: 1e9, opacity: -50, angle: 'calc(1deg)' }, { spacing: 300, opacity: 0, angle: 0 }],
    [{ shape: 'circle', scale: 'url(x)', thickness: 0 }, { scale: 25, thickness: 1 }],
    [{ shape: 'line', color: '#ABCDEF', useGridColor: false }, { color: '#abcdef' }],
  ];
  const config = {
    layers: [...hostileLayers.map(([layer]) => layer), ...Array(8).fill({ shape: 'line' })],
    majorEvery: '5; background:url(https://evil.test/c)', majorThickness: 'Infinity', majorColor: 'red;}', majorUseGridColor: false,
  };
  const expectCleaned = (cleaned, how) => {
    assert.equal(cleaned.layers.length, 10, `${how}: at most ten layers`);
    for (const [index, [layer, expected]] of hostileLayers.entries()) {
      const picked = Object.fromEntries(Object.keys(expected).map((key) => [key, cleaned.layers[index][key]]));
      assert.deepEqual(picked, expected, `${how}: ${JSON.stringify(layer)}`);
    }
    assert.deepEqual([cleaned.majorEvery, cleaned.majorThickness, cleaned.majorColor], [0, 0.5, null], `${how}: major lines`);
  };
  const doc = await page.evaluate(() => serializeProjectData());
  const layout = { useCustom: true, patternStyle: 'custom-grid', customGridConfig: config };
  doc.projectSettings.pageLayout = layout;
  doc.pageLayout = layout;
  await openDocument(page, doc, 'hostile-grid');
  expectCleaned(await page.evaluate(() => state.pageLayout.customGridConfig), 'from a file');
  const fromFile = await page.evaluate(() => getComputedStyle(document.getElementById('canvas-content')).backgroundImage);
  assert.ok(!/evil|url\((?!"data:image\/svg\+xml)/.test(fromFile), fromFile);
  await page.evaluate(() => commitPageLayoutChange(PAGE_LAYOUT_DEFAULTS));
  await page.evaluate((hostile) => applySharedPageLayout({ patternStyle: 'custom-grid', useCustom: true, customGridConfig: hostile }), config);
  expectCleaned(await page.evaluate(() => state.pageLayout.customGridConfig), 'from a peer');
  await page.evaluate(() => openPageLayout());
  assert.equal(await page.locator('.vfi-layer-row').count(), 10);
  assert.ok(await page.locator('.vfi-add-layer').isDisabled());
  await frames(page, 4);
  assert.deepEqual(outside, []);
});

test('background edits mark the project unsaved and undo and redo like any board change', async () => {
  const page = await session.openBoard({ storage: AT_SCALE_ONE });
  const look = () => page.evaluate(() => ({
    style: state.pageLayout.patternStyle,
    size: getComputedStyle(document.getElementById('canvas-content')).backgroundSize,
    active: document.querySelector('.page-style-card.is-active')?.dataset.pageStyle,
    field: document.getElementById('page-grid-size').value,
  }));
  await page.evaluate(() => {
    markProjectClean();
    openPageLayout();
  });
  await page.click('#page-style-gallery .page-style-card[data-page-style="dot-grid"]');
  assert.equal(await page.evaluate(() => state.isProjectDirty), true);
  await page.fill('#page-grid-size', '50');
  await page.press('#page-grid-size', 'Enter');
  await page.click('.page-layout-step[data-step-target="page-grid-size"][data-step="1"]');
  assert.deepEqual(await page.evaluate(() => HistoryManager.undoStack.map((step) => step.type)), Array(3).fill('PAGE_LAYOUT'));
  const steps = [
    ['undo', { style: 'dot-grid', size: '50px 50px', active: 'dot-grid', field: '50' }],
    ['undo', { style: 'dot-grid', size: '26px 26px', active: 'dot-grid', field: '26' }],
    ['undo', { style: 'classic-grid', size: '40px 40px, 40px 40px', active: 'classic-grid', field: '40' }],
    ['redo', { style: 'dot-grid', size: '26px 26px', active: 'dot-grid', field: '26' }],
  ];
  for (const [action, expected] of steps) {
    await page.evaluate((name) => {
      markProjectClean();
      (name === 'undo' ? historyUndo : historyRedo)();
    }, action);
    assert.deepEqual(await look(), expected, action);
    assert.equal(await page.evaluate(() => state.isProjectDirty), true, `${action} marks the project unsaved`);
  }
  // Reset to Theme: the board follows a later theme change; after an edit it keeps its colours.
  await page.click('#page-layout-reset');
  await page.evaluate(() => applyTheme('dark'));
  assert.equal(await page.evaluate(() => rgbToHex(getComputedStyle(document.getElementById('canvas-content')).backgroundColor)), '#121212');
  await page.evaluate(() => openPageLayout());
  await setColorField(page, 'page-bg-color', '#336699');
  await page.evaluate(() => applyTheme('sepia'));
  assert.equal(await page.evaluate(() => rgbToHex(getComputedStyle(document.getElementById('canvas-content')).backgroundColor)), '#336699');
});

// The live session's outlets, as the collaboration modules publish them.
function installSharing(access) {
  window.__shared = [];
  window.Collaboration = { isActive: () => true };
  window.CollabHooks = {};
  window.CollabChannel = { getProjectId: () => 'project-1' };
  // The cloud state is the page's own; the access level is set once it exists.
  window.addEventListener('DOMContentLoaded', () => window.setCloudAccessLevel(access));
  window.CollabBroadcast = { create: (...args) => window.__shared.push(['broadcast', ...JSON.parse(JSON.stringify(args))]) };
  window.CollabSync = { save: (...args) => { window.__shared.push(['save', ...JSON.parse(JSON.stringify(args))]); return Promise.resolve(); } };
}

test('in a live project an editor\'s change is sent once, a peer\'s background resets that, and a viewer changes nothing', async () => {
  const editor = await session.openBoard({ storage: AT_SCALE_ONE, beforeLoad: (page) => page.addInitScript(installSharing, 'editor') });
  const sent = () => editor.evaluate(() => window.__shared.splice(0).filter((row) => row[1] === 'project-settings')
    .map(([how, id, type, data, z]) => [how, id, type, data.pageLayout.patternStyle, data.backgroundColor, z ?? null]));
  await editor.evaluate(() => openPageLayout());
  await editor.click('.page-style-card[data-page-style="dot-grid"]');
  assert.deepEqual(await sent(), [
    ['broadcast', 'project-settings', 'projectSettings', 'dot-grid', '#f4f4f5', null],
    ['save', 'project-settings', 'projectSettings', 'dot-grid', '#f4f4f5', 0],
  ]);
  await editor.click('.page-style-card[data-page-style="dot-grid"]');
  assert.deepEqual(await sent(), [], 'an identical change is not sent again');
  // The same background in another live project is that project's first.
  await editor.evaluate(() => { window.CollabChannel.getProjectId = () => 'project-2'; });
  await editor.evaluate(() => syncSharedBackgroundIfNeeded());
  assert.deepEqual((await sent()).map((row) => row[3]), ['dot-grid', 'dot-grid'], 'sent to another project');
  // A peer switches to ruled paper; choosing dot grid again must reach the peers.
  await editor.evaluate(() => applySharedPageLayout({ patternStyle: 'ruled-paper' }));
  assert.equal(await editor.evaluate(() => document.getElementById('canvas-content').dataset.pagePatternStyle), 'ruled-paper');
  await editor.click('.page-style-card[data-page-style="dot-grid"]');
  assert.deepEqual((await sent()).map((row) => row[3]), ['dot-grid', 'dot-grid']);
  await editor.evaluate(() => historyUndo());
  assert.deepEqual((await sent()).map((row) => row[3]), ['ruled-paper', 'ruled-paper'], 'an undo reaches the peers');

  const viewer = await session.openBoard({ storage: AT_SCALE_ONE, beforeLoad: (page) => page.addInitScript(installSharing, 'viewer') });
  await viewer.evaluate(() => openPageLayout());
  const disabled = await viewer.evaluate(() => [...document.querySelectorAll('#modal-page-layout input, #modal-page-layout .page-style-card, #page-layout-reset')]
    .filter((el) => !el.disabled).map((el) => el.id || el.dataset.pageStyle));
  assert.deepEqual(disabled, []);
  const untouched = await viewer.evaluate(() => {
    const before = JSON.stringify(state.pageLayout);
    selectPageStylePreset('dot-grid');
    updateGridSizeFromInput(90);
    resetPageLayout();
    return [JSON.stringify(state.pageLayout) === before, window.__shared.filter((row) => row[1] === 'project-settings').length,
      HistoryManager.undoStack.length];
  });
  assert.deepEqual(untouched, [true, 0, 0]);
});
