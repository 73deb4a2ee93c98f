// The mood board note: adding images by dropping and pasting, the 50-image bound, removing,
// reordering within one board, folding, the zoom view, and older records.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

async function moodboard(page, record, at = 60) {
  return page.evaluate(async ([content, offset]) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + offset, view.y + 60, 'Board', 'moodboard', content ? { content: JSON.stringify(content) } : {});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, [record || null, at]);
}

// Puts image files (and one text file) onto the board's drop zone, or pastes them into it.
const deliver = (page, id, how, count, extra = []) => page.evaluate(async ([noteId, way, n, others]) => {
  const canvas = document.createElement('canvas');
  canvas.width = 2;
  canvas.height = 2;
  const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  const data = new DataTransfer();
  for (let i = 0; i < n; i += 1) data.items.add(new File([png], `p${i}.png`, { type: 'image/png' }));
  for (const name of others) data.items.add(new File(['text'], name, { type: 'text/plain' }));
  const note = document.getElementById(noteId);
  if (way === 'drop') {
    const zone = note.querySelector('.moodboard-dropzone');
    zone.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
    zone.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
  } else {
    note.querySelector('.moodboard-container').dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: data }));
  }
}, [id, how, count, extra]);

const view = (page, id) => page.evaluate((noteId) => {
  const note = document.getElementById(noteId);
  const record = JSON.parse(NoteTypeRegistry.get('moodboard').serializeContent(note));
  return {
    count: note.querySelector('.moodboard-count').textContent,
    tiles: note.querySelectorAll('.moodboard-item').length,
    pictures: [...note.querySelectorAll('.moodboard-item img')].map((img) => img.src.slice(0, 5)),
    missing: note.querySelectorAll('.moodboard-item .note-type-empty').length,
    dropzone: Boolean(note.querySelector('.moodboard-dropzone')),
    grid: Boolean(note.querySelector('.moodboard-grid')),
    empty: note.querySelector('.moodboard-empty')?.textContent ?? null,
    refs: record.images.map((image) => image.refId),
    captions: record.images.map((image) => image.caption),
    collapsed: record.collapsed,
  };
}, id);

const waitCount = (page, id, text) => page.waitForFunction(([noteId, want]) => document.querySelector(`#${noteId} .moodboard-count`)?.textContent === want, [id, text]);

test('images arrive by drop and paste, into the resource registry, up to fifty', async () => {
  const page = await session.openBoard();
  const id = await moodboard(page);
  assert.equal((await view(page, id)).empty, 'Drop images here or click below to add');

  await deliver(page, id, 'drop', 3, ['notes.txt']);
  await waitCount(page, id, '3/50');
  let board = await view(page, id);
  assert.deepEqual([board.tiles, board.pictures], [3, ['blob:', 'blob:', 'blob:']]);
  assert.ok(board.refs.every((ref) => /^ref:res_/.test(ref)), board.refs.join());
  assert.ok(await page.evaluate((refs) => refs.every((ref) => ResourceManager.getResource(ref)), board.refs), 'the bytes are in the registry');

  await page.locator(`#${id} .moodboard-item`).nth(1).hover();
  await page.click(`#${id} .moodboard-item >> nth=1 >> .moodboard-remove`);
  board = await view(page, id);
  assert.deepEqual([board.count, board.tiles, board.refs.length], ['2/50', 2, 2]);

  // A pasted image is the board's alone: the canvas makes no image note of it.
  const notesBefore = await page.locator('#canvas-content .note').count();
  await deliver(page, id, 'paste', 1);
  await waitCount(page, id, '3/50');
  await page.waitForTimeout(150);
  assert.equal(await page.locator('#canvas-content .note').count(), notesBefore);

  // Sixty more fill the board to fifty and the drop zone goes.
  const full = await moodboard(page, null, 500);
  await deliver(page, full, 'drop', 60);
  await waitCount(page, full, '50/50');
  board = await view(page, full);
  assert.deepEqual([board.tiles, board.dropzone], [50, false]);
  assert.equal(await page.evaluate((noteId) => NoteTypeRegistry.get('moodboard').processFiles(document.getElementById(noteId),
    { images: Array(50).fill({ refId: '', caption: '' }) }, [new File(['x'], 'x.png', { type: 'image/png' })]).then(() => document.querySelector(`#${noteId} .moodboard-count`).textContent), full), '50/50');
});

test('images move within their board only; folding hides the grid; Escape closes the zoom', async () => {
  const page = await session.openBoard();
  const png = await page.evaluate(() => { const c = document.createElement('canvas'); c.width = 1; c.height = 1; return c.toDataURL(); });
  const record = { images: ['a', 'b', 'c'].map((caption) => ({ refId: png, caption })), collapsed: false };
  const first = await moodboard(page, record, 60);
  const second = await moodboard(page, record, 500);
  const drag = (a, i, b, j) => page.evaluate(([fromNote, fromIndex, toNote, toIndex]) => {
    const data = new DataTransfer();
    const source = document.querySelectorAll(`#${fromNote} .moodboard-item`)[fromIndex];
    const target = document.querySelectorAll(`#${toNote} .moodboard-item`)[toIndex];
    source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
  }, [a, i, b, j]);
  await drag(first, 0, second, 2);
  assert.deepEqual((await view(page, second)).captions, ['a', 'b', 'c'], 'a drop from another board moves nothing');
  assert.deepEqual((await view(page, first)).captions, ['a', 'b', 'c']);
  await drag(first, 0, first, 2);
  assert.deepEqual((await view(page, first)).captions, ['b', 'c', 'a']);
  assert.deepEqual(await page.locator(`#${first} .moodboard-caption`).allTextContents(), ['b', 'c', 'a']);

  await page.click(`#${first} .moodboard-collapse-btn`);
  let board = await view(page, first);
  assert.deepEqual([board.collapsed, board.grid, board.dropzone, board.count], [true, false, false, '3/50']);
  assert.equal(await page.getAttribute(`#${first} .moodboard-collapse-btn`, 'title'), 'Expand');
  await page.click(`#${first} .moodboard-collapse-btn`);
  board = await view(page, first);
  assert.deepEqual([board.collapsed, board.grid, board.dropzone], [false, true, true]);

  const zoomed = await moodboard(page, { images: [{ refId: png, caption: 'dot' }] }, 900);
  await page.dblclick(`#${zoomed} .moodboard-item img`);
  assert.equal(await page.locator('body > .moodboard-zoom-overlay img').count(), 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.moodboard-zoom-overlay').count(), 0);
  await page.dblclick(`#${zoomed} .moodboard-item img`);
  await page.click('.moodboard-zoom-overlay');
  assert.equal(await page.locator('.moodboard-zoom-overlay').count(), 0);
});

test('older records: src keys, long inline images kept whole, unusable addresses', async () => {
  const page = await session.openBoard();
  const big = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 300;
    canvas.height = 300;
    const context = canvas.getContext('2d');
    for (let i = 0; i < 3000; i += 1) {
      context.fillStyle = `hsl(${i % 360}, 70%, ${30 + (i % 40)}%)`;
      context.fillRect((i * 37) % 300, (i * 53) % 300, 7, 7);
    }
    return canvas.toDataURL('image/png');
  });
  assert.ok(big.length > 10000, `an inline image of ${big.length} characters`);
  const record = {
    images: [
      { src: big, caption: 'old key, long data' },
      { refId: 'javascript:alert(1)', caption: 'script' },
      { refId: 'data:text/html,<b>x</b>', caption: 'html' },
      { refId: 'ref:res_missing', caption: 'gone' },
      'not an image',
    ],
    layout: 'grid',
  };
  const cleaned = await page.evaluate((content) => JSON.parse(NoteSecurity.sanitizeContentForType('moodboard', content)), JSON.stringify(record));
  assert.deepEqual(cleaned.images.map((image) => [image.refId.length, image.caption]),
    [[big.length, 'old key, long data'], [0, 'script'], [0, 'html'], ['ref:res_missing'.length, 'gone']]);
  assert.deepEqual(Object.keys(cleaned), ['images', 'collapsed']);

  // Built from the file's record, the long image becomes a resource and survives save and reopen.
  const id = await page.evaluate((content) => createNote(getVisibleViewport().x, getVisibleViewport().y, 'old', 'moodboard', { content }), JSON.stringify(cleaned));
  await waitCount(page, id, '4/50');
  const reopened = await page.evaluate(async (noteId) => {
    const doc = serializeProjectData();
    clearCanvas({ skipDirtyMark: true });
    restoreProjectState(doc);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const ref = JSON.parse(captureNoteData(document.getElementById(noteId)).content).images[0].refId;
    const blob = ResourceManager.getRuntimeBlob(ref.slice(4));
    const image = document.querySelector(`#${noteId} .moodboard-item img`);
    await image.decode();
    return { ref, bytes: blob?.size ?? 0, width: image.naturalWidth };
  }, id);
  assert.match(reopened.ref, /^ref:res_/);
  assert.equal(reopened.bytes, Buffer.from(big.split(',')[1], 'base64').length, 'every byte kept');
  assert.equal(reopened.width, 300, 'the whole image still decodes');
  const board = await view(page, id);
  assert.deepEqual([board.pictures.length, board.missing], [1, 3]);
});
