// Media on the board: the resource registry and its previews, files dropped on the board,
// and the autosave media store's round trip through the page database.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, waitForBoard, pauseClock } from '../support/page-harness.mjs';

const session = pageSession();

test('registry: ids by size, type and time, refs counting, object URLs and previews', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 800;
    canvas.height = 400;
    canvas.getContext('2d').fillRect(0, 0, 800, 400);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const before = Date.now();
    const id = ResourceManager.registerResource(blob);
    const twin = ResourceManager.registerResource(blob);
    const lowBefore = ResourceManager.getLOD(id, 'low');
    const full = ResourceManager.getLOD(`ref:${id}`, 'full');
    ResourceManager.registerResource(`ref:${id}`);
    ResourceManager.registerResource(`ref:${id}`);
    const invalid = ResourceManager.registerResource('ref:nothing-here');
    const text = ResourceManager.registerResource('https://example.com/a.png');
    for (let i = 0; i < 100 && !ResourceManager.getResource(id).lods; i += 1) await new Promise((r) => setTimeout(r, 20));
    const record = ResourceManager.getResource(id);
    const sized = async (url) => {
      const image = new Image();
      image.src = url;
      await image.decode();
      return [image.naturalWidth, image.naturalHeight];
    };
    return {
      id, twin, size: blob.size, before,
      created: record.created, refs: record.refs, mime: record.mimeType, type: record.type,
      lowBefore, full, sameUrl: lowBefore === full && full.startsWith('blob:'),
      invalid, text,
      medium: await sized(record.lods.medium),
      low: await sized(record.lods.low),
      lowAfter: ResourceManager.getLOD(id, 'low').startsWith('data:image/png'),
      resolved: ResourceManager.resolveContent(`ref:${id}`) === full,
      plain: ResourceManager.resolveContent('hello'),
      missing: ResourceManager.getLOD('nope', 'full'),
      decoded: await ResourceManager.dataURLToBlob('data:text/plain;base64,aGk=').text(),
    };
  });
  assert.match(result.id, new RegExp(`^res_blob_${result.size}_imagepng_\\d+$`));
  assert.notEqual(result.twin, result.id, 'two equal blobs in one millisecond still get two ids');
  assert.ok(result.created >= result.before);
  assert.equal(result.refs, 3);
  assert.deepEqual([result.mime, result.type], ['image/png', 'image']);
  assert.ok(result.sameUrl, 'the low version falls back to the full object URL until previews exist');
  assert.deepEqual([result.invalid, result.text], [null, null]);
  assert.deepEqual(result.medium, [500, 250]);
  assert.deepEqual(result.low, [100, 50]);
  assert.ok(result.lowAfter);
  assert.ok(result.resolved);
  assert.equal(result.plain, 'hello');
  assert.equal(result.missing, null);
  assert.equal(result.decoded, 'hi');
});

// Builds synthetic files in the page and drops them on the board at (300, 300) client pixels,
// through the drop handler the board installs at load.
async function dropFiles(page, specs) {
  await page.evaluate(async (fileSpecs) => {
    const transfer = new DataTransfer();
    for (const spec of fileSpecs) {
      let bytes = spec.text !== undefined ? [spec.text] : [];
      if (spec.image) {
        const canvas = document.createElement('canvas');
        canvas.width = 40;
        canvas.height = 30;
        canvas.getContext('2d').fillRect(0, 0, 40, 30);
        bytes = [await new Promise((resolve) => canvas.toBlob(resolve, spec.type))];
      }
      if (spec.pdf) bytes = [new jspdf.jsPDF().text('Hello PDF', 10, 10).output('arraybuffer')];
      if (spec.size) bytes = [new Uint8Array(spec.size)];
      transfer.items.add(new File(bytes, spec.name, { type: spec.type || '' }));
    }
    const viewport = document.getElementById('canvas-viewport');
    const event = new DragEvent('drop', { bubbles: true, cancelable: true, clientX: 300, clientY: 300, dataTransfer: transfer });
    viewport.dispatchEvent(event);
  }, specs);
}

test('dropping three pictures places three image notes 30 px apart, 50 ms after each other', async () => {
  const page = await session.openBoard({ clock: true });
  // The fake clock stands still while the files are read, so every note's delay starts at the drop.
  await pauseClock(page);
  await page.evaluate(() => {
    window.__reads = 0;
    const readAsDataURL = FileReader.prototype.readAsDataURL;
    FileReader.prototype.readAsDataURL = function (...args) {
      this.addEventListener('loadend', () => { window.__reads += 1; });
      return readAsDataURL.apply(this, args);
    };
  });
  await dropFiles(page, [
    { name: 'a.png', type: 'image/png', image: true },
    { name: 'b.jpg', type: 'image/jpeg', image: true },
    { name: 'c.png', type: 'image/png', image: true },
  ]);
  await page.waitForFunction(() => window.__reads === 3);
  const titles = () => page.evaluate(() => Array.from(document.querySelectorAll('#canvas-content > .note .note-title'), (title) => title.textContent));
  const seen = [];
  for (const step of [0, 49, 1, 49, 1]) {
    await page.clock.runFor(step);
    seen.push(await titles());
  }
  assert.deepEqual(seen, [['a.png'], ['a.png'], ['a.png', 'b.jpg'], ['a.png', 'b.jpg'], ['a.png', 'b.jpg', 'c.png']]);
  const notes = await page.evaluate(() => Array.from(document.querySelectorAll('#canvas-content > .note'), (el) => ({
    x: parseFloat(el.style.left), y: parseFloat(el.style.top), type: el.dataset.type, title: el.querySelector('.note-title').textContent,
    res: el.querySelector('img').dataset.resId,
  })));
  assert.deepEqual(notes.map((n) => [n.type, n.title]), [['image', 'a.png'], ['image', 'b.jpg'], ['image', 'c.png']]);
  assert.deepEqual([notes[1].x - notes[0].x, notes[1].y - notes[0].y, notes[2].x - notes[0].x], [30, 30, 60]);
  assert.ok(notes.every((n) => /^res_blob_\d+_image(png|jpeg)_\d+$/.test(n.res)));
  const point = await page.evaluate(() => {
    const rect = document.getElementById('canvas-content').getBoundingClientRect();
    return { x: (300 - rect.left) / state.scale, y: (300 - rect.top) / state.scale };
  });
  assert.ok(Math.abs(notes[0].x - point.x) < 0.01 && Math.abs(notes[0].y - point.y) < 0.01);
});

test('a video is registered as the file itself, text becomes a code note, a PDF its first page', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => {
    window.__created = [];
    const original = window.createNote;
    window.createNote = (x, y, title, type, extra, existing) => {
      const given = extra?.content instanceof File ? 'File' : typeof extra?.content;
      const id = original(x, y, title, type, extra, existing);
      window.__created.push({ title, type, given, content: extra.content });
      return id;
    };
  });
  await dropFiles(page, [
    { name: 'clip.mp4', type: 'video/mp4', size: 3 * 1024 * 1024 },
    { name: 'script.PY', type: '', text: 'print("a &lt; b")' },
    { name: 'paper.pdf', type: 'application/pdf', pdf: true },
  ]);
  await page.waitForFunction(() => window.__created.length === 3, null, { timeout: 15000 });
  const created = await page.evaluate(() => window.__created);
  const byType = Object.fromEntries(created.map((entry) => [entry.type, entry]));
  assert.equal(byType.video.given, 'File', 'the video reached the factory as the file, not a data URL');
  assert.equal(byType.video.content.startsWith('ref:res_blob_3145728_videomp4_'), true, 'the factory rewrote the file into a reference');
  assert.equal(byType.code.content, 'print("a &lt; b")');
  assert.equal(byType.code.title, 'script.PY');
  assert.match(byType.pdf.content, /^ref:res_blob_\d+_imagepng_/);
  const video = await page.evaluate((ref) => {
    const record = ResourceManager.getResource(ref);
    return { type: record.type, mime: record.mimeType, refs: record.refs, blob: ResourceManager.getRuntimeBlob(record.id) instanceof File };
  }, byType.video.content);
  assert.deepEqual(video, { type: 'video', mime: 'video/mp4', refs: 1, blob: true });
  assert.equal(await page.evaluate(() => ResourceManager.getResource(document.querySelector('.note[data-type="pdf"] img').dataset.resId).type), 'pdf');
});

test('an unsupported file is refused with a message and creates nothing', async () => {
  const page = await session.openBoard();
  const notesBefore = await page.evaluate(() => document.querySelectorAll('.note').length);
  await dropFiles(page, [{ name: 'bundle.zip', type: 'application/zip', text: 'PK' }]);
  await page.getByText('Unsupported file: bundle.zip').waitFor();
  assert.equal(await page.evaluate(() => document.querySelectorAll('.note').length), notesBefore);
});

test('a dropped project file opens as a project after the unsaved-changes question', async () => {
  const page = await session.openBoard();
  const archive = await page.evaluate(async () => {
    const zip = new JSZip();
    zip.file('data.json', JSON.stringify({ version: 2, notes: [{ id: 'note-from-file', x: 10, y: 20, title: 'From the file', type: 'regular', content: 'hello' }], paths: [] }));
    return Array.from(new Uint8Array(await zip.generateAsync({ type: 'uint8array' })));
  });
  await page.evaluate((bytes) => {
    const view = getVisibleViewport();
    createNote(view.x + 50, view.y + 50, 'Unsaved', 'regular', { content: 'work' });
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'board.quorvane', { type: '' }));
    const event = new DragEvent('drop', { bubbles: true, cancelable: true, clientX: 300, clientY: 300, dataTransfer: transfer });
    document.getElementById('canvas-viewport').dispatchEvent(event);
  }, archive);
  await page.getByText('Opening a project will replace your current canvas. Continue?').waitFor();
  await page.getByRole('button', { name: 'Discard Changes' }).click();
  await page.waitForFunction(() => document.getElementById('note-from-file'));
  const outcome = await page.evaluate(() => ({
    title: document.querySelector('#note-from-file .note-title').textContent,
    codeNotes: document.querySelectorAll('.note[data-type="code"]').length,
    unsaved: Array.from(document.querySelectorAll('.note-title')).some((t) => t.textContent === 'Unsaved'),
  }));
  assert.deepEqual(outcome, { title: 'From the file', codeNotes: 0, unsaved: false });
});

test('the autosave media store keeps blobs across a reload and clears them', async () => {
  const page = await session.openBoard();
  const written = await page.evaluate(async () => {
    const id = ResourceManager.registerResource(new Blob([new Uint8Array([1, 2, 3, 4])], { type: 'image/webp' }));
    const ok = await AutosaveBlobCache.writeBlobs([{ id, blob: ResourceManager.getRuntimeBlob(id), mimeType: 'image/webp' }]);
    return { id, ok, available: AutosaveBlobCache.isAvailable() };
  });
  assert.deepEqual([written.ok, written.available], [true, true]);
  await page.reload();
  await waitForBoard(page);
  const restored = await page.evaluate(async (id) => {
    const records = await AutosaveBlobCache.readAllBlobs();
    const record = records.find((entry) => entry.resourceId === id);
    ResourceManager.registerDownloadedResource(record.resourceId, record.blob, 'image');
    const bytes = Array.from(new Uint8Array(await (await fetch(ResourceManager.resolveContent(`ref:${id}`))).arrayBuffer()));
    const cleared = await AutosaveBlobCache.clearAll();
    return { mime: record.mimeType, savedAt: typeof record.savedAt, bytes, cleared, after: (await AutosaveBlobCache.readAllBlobs()).length };
  }, written.id);
  assert.deepEqual(restored, { mime: 'image/webp', savedAt: 'number', bytes: [1, 2, 3, 4], cleared: true, after: 0 });
});
