// Off-screen culling of media notes: pictures load only near the view, smaller versions stand in
// when a picture is small on screen, GIFs pause far out, far notes hide below 30 %, and resource
// ids that could be markup are refused.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames } from '../support/page-harness.mjs';

const session = pageSession();

const GIF_1X1 = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';
const isPlaceholder = (src) => src.startsWith('data:image/svg+xml');

// A 400 x 300 picture, so that the registry can make real smaller versions of it.
async function picture(page) {
  return page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 400;
    canvas.height = 300;
    const context = canvas.getContext('2d');
    context.fillStyle = '#3366cc';
    context.fillRect(0, 0, 400, 300);
    context.fillStyle = '#ffcc00';
    context.fillRect(100, 80, 200, 140);
    return canvas.toDataURL('image/png');
  });
}

async function mediaNote(page, type, content, where) {
  return page.evaluate(([kind, source, place]) => {
    const view = getVisibleViewport();
    const x = place === 'far' ? view.x + view.width + 3000 : view.x + 100;
    return createNote(x, view.y + 100, 'Media', kind, { content: source, w: '400px', h: '300px' });
  }, [type, content, where]);
}

const imageState = (page, id) => page.evaluate((noteId) => {
  const img = document.querySelector(`#${noteId} img`);
  return { src: img.getAttribute('src') || '', resId: img.dataset.resId, loaded: img.dataset.loaded, quality: img.dataset.lodQuality };
}, id);

test('a far picture shows the placeholder until it comes within a screen of the view', async () => {
  const page = await session.openBoard();
  const id = await mediaNote(page, 'image', await picture(page), 'far');
  await page.waitForTimeout(300);
  let image = await imageState(page, id);
  assert.ok(isPlaceholder(image.src), image.src);
  assert.ok(image.resId, 'the note refers to its resource');

  await page.evaluate(() => { document.getElementById('canvas-viewport').scrollLeft += 2500; });
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} img`).dataset.loaded === 'true', id);
  image = await imageState(page, id);
  assert.match(image.src, /^blob:/);
});

test('a picture small on screen takes the low version once it exists, never a blank', async () => {
  const page = await session.openBoard();
  const id = await mediaNote(page, 'image', await picture(page), 'near');
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} img`).dataset.loaded === 'true', id);
  const resId = (await imageState(page, id)).resId;
  await page.waitForFunction((res) => Boolean(state.resources[res].lods), resId);

  // 400 px on screen at 100 %: the medium version, not the full picture standing in for it.
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} img`).dataset.lodQuality === 'medium', id);
  let image = await imageState(page, id);
  const lodsNow = await page.evaluate((res) => state.resources[res].lods, resId);
  assert.ok(image.src === lodsNow.medium, 'the medium version is shown');

  // Without a low version the picture stays as it is.
  const shown = image.src;
  const lods = await page.evaluate((res) => {
    const saved = state.resources[res].lods;
    delete state.resources[res].lods;
    applyCanvasZoom(0.3);
    return saved;
  }, resId);
  await page.waitForTimeout(200);
  image = await imageState(page, id);
  assert.ok(image.src === shown, 'the picture is kept');
  assert.equal(image.quality, 'medium');
  const noteTier = await page.evaluate((noteId) => document.getElementById(noteId).className, id);
  assert.match(noteTier, /\blod-medium\b/, 'a 120 px note gets the medium tier');

  // When the versions arrive, the low one replaces it (400 px at 30 % is 120 px on screen).
  await page.evaluate(([res, saved]) => {
    state.resources[res].lods = saved;
    visibilityManager.onResourceLODReady(res);
  }, [resId, lods]);
  image = await imageState(page, id);
  assert.equal(image.quality, 'low');
  assert.ok(image.src === lods.low, 'the low version is shown');

  await page.evaluate(() => applyCanvasZoom(1));
  image = await imageState(page, id);
  assert.equal(image.quality, 'medium', '400 px on screen is below 500');

  // Panned out of loading range and back, it still shows the version fitting its size.
  for (const step of [4000, -4000]) {
    await page.evaluate((by) => { document.getElementById('canvas-viewport').scrollLeft += by; }, step);
    await frames(page, 3);
  }
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} img`).dataset.loading !== 'true', id);
  image = await imageState(page, id);
  assert.deepEqual([image.quality, image.src === lods.medium], ['medium', true], 'back in range');
  await page.evaluate(() => applyCanvasZoom(2));
  image = await imageState(page, id);
  assert.equal(image.quality, 'full');
  assert.match(image.src, /^blob:/);
});

test('a GIF pauses on the placeholder below 50 % and plays again above it', async () => {
  const page = await session.openBoard();
  const id = await mediaNote(page, 'gif', GIF_1X1, 'near');
  await page.waitForFunction((noteId) => /^blob:/.test(document.querySelector(`#${noteId} .gif-wrapper img`).getAttribute('src') || ''), id);
  const playing = await page.evaluate((noteId) => document.querySelector(`#${noteId} .gif-wrapper img`).getAttribute('src'), id);
  const cases = [[0.49, true], [0.3, true], [0.5, false], [1, false]];
  for (const [zoom, paused] of cases) {
    const result = await page.evaluate(([noteId, scale]) => {
      applyCanvasZoom(scale);
      const img = document.querySelector(`#${noteId} .gif-wrapper img`);
      return { src: img.getAttribute('src'), paused: img.dataset.gifPaused };
    }, [id, zoom]);
    assert.equal(result.paused, String(paused), `zoom ${zoom}`);
    if (paused) assert.ok(isPlaceholder(result.src), `zoom ${zoom}`);
    else assert.equal(result.src, playing, `zoom ${zoom}`);
  }
});

test('below 30 % a media note that leaves the view is hidden until it comes back', async () => {
  const page = await session.openBoard();
  const id = await mediaNote(page, 'image', await picture(page), 'near');
  await page.evaluate(() => applyCanvasZoom(0.2));
  await page.waitForTimeout(200);
  const hidden = (noteId) => page.evaluate((n) => document.getElementById(n).classList.contains('virtualized'), noteId);
  assert.equal(await hidden(id), false);
  await page.evaluate(() => { document.getElementById('canvas-viewport').scrollLeft += 3000; });
  await page.waitForFunction((noteId) => document.getElementById(noteId).classList.contains('virtualized'), id);
  assert.equal(await page.evaluate((n) => getComputedStyle(document.getElementById(n)).visibility, id), 'hidden');
  await page.evaluate(() => { document.getElementById('canvas-viewport').scrollLeft -= 3000; });
  await page.waitForFunction((noteId) => !document.getElementById(noteId).classList.contains('virtualized'), id);
});

test('resource ids that could be markup or are oversized are refused', async () => {
  const page = await session.openBoard();
  const cases = ['ref:bad id', 'ref:<img src=x onerror=alert(1)>', `ref:${'a'.repeat(201)}`, '<img src=x>'];
  const results = await page.evaluate((contents) => contents.map((content) => {
    const note = document.createElement('div');
    note.className = 'note';
    note.id = `note-probe-${Math.random().toString(36).slice(2)}`;
    note.dataset.type = 'image';
    note.style.cssText = `position:absolute;left:${getVisibleViewport().x + 50}px;top:${getVisibleViewport().y + 50}px;width:100px;height:100px;`;
    note.appendChild(document.createElement('img'));
    document.getElementById('canvas-content').appendChild(note);
    visibilityManager.observeNote(note);
    visibilityManager.prepareImageForLazyLoad(note, content);
    return note.id;
  }), cases);
  await page.waitForTimeout(300);
  for (const [i, id] of results.entries()) {
    const image = await imageState(page, id);
    assert.ok(isPlaceholder(image.src), `${cases[i]} keeps the placeholder`);
    assert.notEqual(image.loaded, 'true', cases[i]);
  }
});
