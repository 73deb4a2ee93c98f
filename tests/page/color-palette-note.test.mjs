// The colour palette note: colour texts, label contrast, presets, adding, moving, labelling and
// cleaning of outside content.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

async function paletteNote(page, record, at = 60) {
  return page.evaluate(async ([content, offset]) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + offset, view.y + 60, 'Palette', 'color-palette', content ? { content: JSON.stringify(content) } : {});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, [record || null, at]);
}

const recordOf = (page, id) => page.evaluate((noteId) => JSON.parse(NoteTypeRegistry.get('color-palette').serializeContent(document.getElementById(noteId))), id);
const swatches = (page, id) => page.evaluate((noteId) => [...document.querySelectorAll(`#${noteId} .palette-swatch`)].map((swatch) => [
  swatch.querySelector('.palette-hex').textContent, swatch.querySelector('.palette-label')?.style.color ?? null]), id);

test('colour texts in each format, and label contrast', async () => {
  const page = await session.openBoard();
  const results = await page.evaluate(() => {
    const { formatColor, getContrastColor } = NoteTypeRegistry.get('color-palette');
    return {
      texts: [['#4ecdc4', 'hex'], ['#4ECDC4', 'rgb'], ['#4ECDC4', 'hsl'], ['#000000', 'hsl'], ['#ffffff', 'rgb']].map(([hex, format]) => formatColor(hex, format)),
      contrast: ['#FFEAA7', '#333333', '#FFFFFF', '#000000'].map(getContrastColor),
    };
  });
  assert.deepEqual(results.texts, ['#4ECDC4', 'rgb(78, 205, 196)', 'hsl(176, 56%, 55%)', 'hsl(0, 0%, 0%)', 'rgb(255, 255, 255)']);
  assert.deepEqual(results.contrast, ['#000000', '#ffffff', '#000000', '#ffffff']);

  // The board shows the same texts, and labels in the contrasting colour.
  const id = await paletteNote(page, { colors: ['#FFEAA7', '#333333'], labels: ['light', 'dark'], format: 'hex' });
  assert.deepEqual(await swatches(page, id), [['#FFEAA7', 'rgb(0, 0, 0)'], ['#333333', 'rgb(255, 255, 255)']]);
  await page.click(`#${id} .pal-format-btn[data-fmt="rgb"]`);
  assert.deepEqual((await swatches(page, id)).map(([text]) => text), ['rgb(255, 234, 167)', 'rgb(51, 51, 51)']);
  assert.equal((await recordOf(page, id)).format, 'rgb');
});

test('presets cycle through five palettes and clear labels', async () => {
  const page = await session.openBoard();
  const id = await paletteNote(page, { colors: ['#123456'], labels: ['mine'] });
  const names = [];
  const firsts = [];
  for (let press = 0; press < 6; press += 1) {
    await page.click(`#${id} .palette-preset-btn`);
    names.push(await page.textContent(`#${id} .palette-preset-btn`));
    const record = await recordOf(page, id);
    firsts.push(record.colors[0]);
    assert.deepEqual([record.colors.length, record.labels], [8, []]);
  }
  assert.deepEqual(names, ['Material', 'Pastel', 'Tailwind', 'Monochrome', 'Earth', 'Material']);
  assert.deepEqual(firsts, ['#F44336', '#FFB3BA', '#EF4444', '#111111', '#8B4513', '#F44336']);
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .palette-preset-btn`).textContent === 'Presets', id);
});

test('adding stops at fifty colours; each addition is one undo step', async () => {
  const page = await session.openBoard();
  const many = Array.from({ length: 49 }, () => '#abcdef');
  const id = await paletteNote(page, { colors: many });
  const depth = () => page.evaluate(() => HistoryManager.undoStack.length);
  const before = await depth();
  await page.click(`#${id} .palette-add-btn`);
  const record = await recordOf(page, id);
  assert.equal(record.colors.length, 50);
  assert.match(record.colors[49], /^#[0-9a-f]{6}$/);
  assert.equal(await depth(), before + 1);
  await page.click(`#${id} .palette-add-btn`);
  assert.equal((await recordOf(page, id)).colors.length, 50);
  assert.equal(await depth(), before + 1, 'a refused addition records nothing');
  assert.equal(await page.textContent(`#${id} .palette-count`), '50 colors');
});

test('swatches move within their note, with their labels, and never from another note', async () => {
  const page = await session.openBoard();
  const record = { colors: ['#111111', '#222222', '#333333'], labels: ['one', 'two', 'three'] };
  const first = await paletteNote(page, record, 60);
  const second = await paletteNote(page, record, 420);
  const drag = (fromNote, fromIndex, toNote, toIndex) => page.evaluate(([a, i, b, j]) => {
    const data = new DataTransfer();
    const source = document.querySelectorAll(`#${a} .palette-swatch`)[i];
    const target = document.querySelectorAll(`#${b} .palette-swatch`)[j];
    source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
    source.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: data }));
  }, [fromNote, fromIndex, toNote, toIndex]);

  await drag(first, 0, second, 2);
  assert.deepEqual(await recordOf(page, second), { ...record, format: 'hex' }, 'a drop from another note moves nothing');
  assert.deepEqual(await recordOf(page, first), { ...record, format: 'hex' });

  await drag(first, 0, first, 2);
  assert.deepEqual(await recordOf(page, first), { colors: ['#222222', '#333333', '#111111'], labels: ['two', 'three', 'one'], format: 'hex' });
  await drag(second, 2, second, 0);
  assert.deepEqual((await recordOf(page, second)).colors, ['#333333', '#111111', '#222222']);
  assert.equal(await page.locator('.entry-dragging, .entry-drop-target').count(), 0, 'no drag marks are left');
});

test('a right press asks for the label; Cancel keeps it', async () => {
  const page = await session.openBoard();
  const id = await paletteNote(page, { colors: ['#111111', '#222222'] });
  const swatch = page.locator(`#${id} .palette-swatch`).nth(1);

  await swatch.click({ button: 'right' });
  const field = page.locator('.app-dialog-field input');
  await field.waitFor();
  assert.equal(await page.locator('#context-menu:visible').count(), 0, 'the canvas menu stays closed');
  await field.fill('x'.repeat(60));
  await field.press('Enter');
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .palette-label`), id);
  assert.deepEqual((await recordOf(page, id)).labels, ['', 'x'.repeat(50)]);

  await swatch.click({ button: 'right' });
  await field.waitFor();
  await field.fill('other');
  await field.press('Escape');
  await page.waitForTimeout(100);
  assert.deepEqual((await recordOf(page, id)).labels, ['', 'x'.repeat(50)]);
});

test('outside content is bounded and repaired', async () => {
  const page = await session.openBoard();
  const results = await page.evaluate(() => {
    const clean = (content) => JSON.parse(NoteSecurity.sanitizeContentForType('color-palette', content));
    return [
      clean(JSON.stringify({ colors: ['red', '#12345', '#A1b2C3', 7, 'url(x)'], labels: ['a', 5], format: 'cmyk' })),
      clean(JSON.stringify({ colors: Array(60).fill('#000000'), labels: ['y'.repeat(80)], format: 'hsl' })),
      clean('{broken'),
    ];
  });
  assert.deepEqual(results[0], { colors: ['#888888', '#888888', '#A1b2C3', '#888888', '#888888'], labels: ['a', ''], format: 'hex' });
  assert.deepEqual([results[1].colors.length, results[1].labels[0].length, results[1].format], [50, 50, 'hsl']);
  assert.deepEqual(results[2], { colors: [], labels: [], format: 'hex' });
});

test('a double-click edits the colour: the swatch follows the chooser, its choice is one undo step', async () => {
  const page = await session.openBoard();
  const id = await paletteNote(page, { colors: ['#111111', '#222222'], format: 'rgb' });
  const depth = () => page.evaluate(() => HistoryManager.undoStack.length);
  const before = await depth();
  await page.dblclick(`#${id} .palette-swatch >> nth=1`);
  const picked = await page.evaluate((noteId) => {
    const input = document.querySelector(`#${noteId} .palette-color-input`);
    input.value = '#ff0000';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    const swatch = document.querySelectorAll(`#${noteId} .palette-swatch`)[1];
    return [swatch.style.background, swatch.querySelector('.palette-hex').textContent];
  }, id);
  assert.deepEqual(picked, ['rgb(255, 0, 0)', 'rgb(255, 0, 0)']);
  assert.equal(await depth(), before, 'no step while the chooser is open');
  await page.evaluate((noteId) => document.querySelector(`#${noteId} .palette-color-input`).dispatchEvent(new Event('change', { bubbles: true })), id);
  assert.deepEqual((await recordOf(page, id)).colors, ['#111111', '#ff0000']);
  assert.equal(await depth(), before + 1);
  await page.evaluate(() => historyUndo());
  assert.deepEqual((await recordOf(page, id)).colors, ['#111111', '#222222']);
});
