// Export Board: the visible board, cropped to the items in view, as a JPEG of the crop's size or
// as a PDF with the expected pages; the board's detail tier is left as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

// Width and height from a JPEG's start-of-frame segment.
function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'a JPEG file');
  let offset = 2;
  while (offset < bytes.length) {
    const marker = bytes.readUInt16BE(offset);
    const length = bytes.readUInt16BE(offset + 2);
    if (marker >= 0xffc0 && marker <= 0xffc3) {
      return { width: bytes.readUInt16BE(offset + 7), height: bytes.readUInt16BE(offset + 5) };
    }
    offset += 2 + length;
  }
  throw new Error('no frame header');
}

const pdfPages = (bytes) => (bytes.toString('latin1').match(/\/Type\s*\/Page(?!s)/g) || []).length;

async function clickDialogButton(page, label) {
  await page.waitForFunction((text) => [...document.querySelectorAll('#app-dialog-actions button')]
    .some((button) => button.textContent === text), label);
  await page.click(`#app-dialog-actions button >> text="${label}"`);
}

// Runs the export, answering its dialogs in order, and returns the file it produced.
async function exportWith(page, answers) {
  const download = page.waitForEvent('download');
  const running = page.evaluate(() => window.exportBoardWithOptions());
  for (const answer of answers) await clickDialogButton(page, answer);
  await running;
  const file = await download;
  return { name: file.suggestedFilename(), bytes: await readFile(await file.path()) };
}

// A note at a known place in the middle of the view.
async function placeNote(page, { width, height }) {
  return page.evaluate(({ width: w, height: h }) => {
    const viewport = document.getElementById('canvas-viewport');
    const x = (viewport.scrollLeft + viewport.clientWidth / 2) / state.scale - w / 2;
    const y = (viewport.scrollTop + viewport.clientHeight / 2) / state.scale - h / 2;
    const id = createNote(x, y, 'Export me', 'regular', { w: `${w}px`, h: `${h}px`, content: 'hello' });
    const rect = document.getElementById(id).getBoundingClientRect();
    return { width: rect.width, height: rect.height, dpr: window.devicePixelRatio };
  }, { width, height });
}

test('a JPEG of a single note is the note plus 24 px on every side, named after the project', async () => {
  const page = await session.openBoard();
  const note = await placeNote(page, { width: 220, height: 160 });
  await page.evaluate(() => {
    setLocalProjectSessionMeta({ name: 'My Board #1!' });
    document.getElementById('canvas-content').classList.add('lod-medium');
  });
  const file = await exportWith(page, ['JPG', 'Save']);
  assert.equal(file.name, 'my-board-1.jpg');
  assert.deepEqual(jpegSize(file.bytes), {
    width: Math.round((note.width + 48) * note.dpr),
    height: Math.round((note.height + 48) * note.dpr),
  });
  assert.equal(await page.evaluate(() => document.getElementById('canvas-content').classList.contains('lod-medium')), true,
    'the detail tier is restored after the capture');
});

test('an empty view exports the whole viewport', async () => {
  const page = await session.openBoard();
  const view = await page.evaluate(() => {
    const rect = document.getElementById('canvas-viewport').getBoundingClientRect();
    return { width: Math.round(rect.width * devicePixelRatio), height: Math.round(rect.height * devicePixelRatio) };
  });
  const file = await exportWith(page, ['JPG', 'Save']);
  assert.deepEqual(jpegSize(file.bytes), view);
});

test('an export shows the board only: the layers panel and the selection frame over a note stay out', async () => {
  const page = await session.openBoard();
  const spots = await page.evaluate(() => {
    document.querySelector('#layer-panel .layer-toggle-btn').click();
    const view = document.getElementById('canvas-viewport').getBoundingClientRect();
    const origin = document.getElementById('canvas-content').getBoundingClientRect();
    const board = (x, y) => ({ x: (x - origin.left) / state.scale, y: (y - origin.top) / state.scale });
    const px = (length) => `${length / state.scale}px`;
    // A green note from beyond the viewport's lower left corner, under the panel, and a selected
    // note on it whose frame handles lie over the green.
    const corner = board(view.left - 40, view.top + 200);
    createNote(corner.x, corner.y, '', 'regular', { w: px(600), h: px(view.height), bg: '#00c853', bodyBg: '#00c853', content: '' });
    const middle = board(view.left + 250, view.top + 400);
    selectNote(createNote(middle.x, middle.y, 'Picked', 'regular', { w: px(160), h: px(80), content: 'x' }));
    const crop = { left: view.left, top: view.top + 176 };
    const centre = (element) => {
      const rect = element.getBoundingClientRect();
      return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    };
    return [['layers panel', '#layer-panel'], ['rotation handle', '.gizmo-handle[data-handle="rot"]']].map(([name, selector]) => {
      const at = centre(document.querySelector(selector));
      return {
        name,
        at: { x: (at.x - crop.left) * devicePixelRatio, y: (at.y - crop.top) * devicePixelRatio },
        shownOnPage: Boolean(document.elementFromPoint(at.x, at.y)?.closest(selector)),
      };
    });
  });
  const file = await exportWith(page, ['JPG', 'Save']);
  const colours = await page.evaluate(async ({ bytes, points }) => {
    const bitmap = await createImageBitmap(new Blob([new Uint8Array(bytes)], { type: 'image/jpeg' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    return points.map(({ x, y }) => Array.from(context.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)));
  }, { bytes: [...file.bytes], points: spots.map((spot) => spot.at) });
  spots.forEach(({ name, shownOnPage }, i) => {
    assert.ok(shownOnPage, `the ${name} covers the note on the page`);
    const [red, green, blue] = colours[i];
    assert.ok(red < 80 && green > 150 && blue < 140, `the note, not the ${name}, at its place: ${colours[i]}`);
  });
});

test('PDF: one fitted page, or paper pages for a tall capture, the last one part filled', async () => {
  const page = await session.openBoard();
  // The crop is 198 x 648 px: scaled to the width of A4 it is about 2.3 pages high.
  await placeNote(page, { width: 150, height: 600 });
  const fitted = await exportWith(page, ['PDF', 'Single Page Fit']);
  assert.equal(fitted.name, 'untitled-project.pdf');
  assert.equal(pdfPages(fitted.bytes), 1);
  const paginated = await exportWith(page, ['PDF', 'Paper Paginated', 'A4']);
  assert.equal(pdfPages(paginated.bytes), 3);
  const letter = await exportWith(page, ['PDF', 'Paper Paginated', 'Letter']);
  assert.ok(/\/MediaBox \[0 0 612\.?0* 792\.?0*\]/.test(letter.bytes.toString('latin1')), 'Letter pages');
});

test('cancelling the format, the quality or the layout ends the export without a file', async () => {
  const page = await session.openBoard();
  await placeNote(page, { width: 200, height: 200 });
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  for (const answers of [['Cancel'], ['JPG', 'Cancel'], ['PDF', 'Cancel'], ['PDF', 'Paper Paginated', 'Cancel']]) {
    const running = page.evaluate(() => window.exportBoardWithOptions());
    for (const answer of answers) await clickDialogButton(page, answer);
    await running;
  }
  assert.equal(downloads, 0);
});

test('a quality outside 0.1 to 1.0 is refused in the dialog', async () => {
  const page = await session.openBoard();
  const running = page.evaluate(() => window.exportBoardWithOptions());
  await clickDialogButton(page, 'JPG');
  await page.fill('#app-dialog-body input', '7');
  await clickDialogButton(page, 'Save');
  assert.equal(await page.textContent('#app-dialog-error'), 'Enter a number from 0.1 to 1.0');
  await page.fill('#app-dialog-body input', '0.5');
  const [file] = await Promise.all([page.waitForEvent('download'), clickDialogButton(page, 'Save')]);
  await running;
  assert.equal(file.suggestedFilename(), 'untitled-project.jpg');
});
