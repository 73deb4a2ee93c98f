// Unsaved work survives a reload: the autosave writes the board (media beside it in the page
// database) every 15 s and when the page goes, and the next start offers it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();
const AUTOSAVE_KEY = 'quorvane-nonlive-autosave-v1';
const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

async function ready(page) {
  await page.waitForFunction(() => typeof window.writeNonLiveAutosaveCache === 'function' && window.AppDialogs);
}

// The fake clock stands still (also across reloads) and moves only when a test runs it.
async function openBoard(options = {}) {
  const page = await session.open({ clock: true, ...options });
  await ready(page);
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  return page;
}

const snapshot = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), AUTOSAVE_KEY);
const dialogTitle = (page) => page.evaluate(() => {
  const overlay = document.getElementById('app-dialog-overlay');
  return overlay.style.display === 'flex' ? document.getElementById('app-dialog-title').textContent : null;
});
const noteTitles = (page) => page.$$eval('#canvas-content > .note .note-title', (titles) => titles.map((t) => t.textContent));

async function storedBlobIds(page) {
  return page.evaluate(async () => (await AutosaveBlobCache.readAllBlobs()).map((record) => record.resourceId));
}

async function reloadAndOffer(page) {
  await page.reload({ waitUntil: 'load' });
  await ready(page);
  await page.clock.runFor(400);
  return dialogTitle(page);
}

async function answerOffer(page, label) {
  // The offer comes 350 ms after start, under the boot overlay, which leaves after 2 s.
  await page.clock.runFor(3000);
  await page.click(`#app-dialog-actions button >> text=${label}`);
  await page.clock.runFor(300);
}

test('an edited board is autosaved every 15 s with its media and recovered after a reload', async () => {
  const page = await openBoard();
  await page.clock.runFor(400);
  const resourceId = await page.evaluate((png) => {
    createNote(100, 100, 'Unsaved idea', 'regular', { content: 'keep me' });
    const id = createNote(400, 100, 'Photo', 'image', { content: `data:image/png;base64,${png}` });
    setLocalProjectSessionMeta({ name: 'Draft Board' });
    return document.getElementById(id).querySelector('img').dataset.resId;
  }, PNG_RED);
  assert.equal(await snapshot(page), null, 'nothing is written before the timer runs');
  await page.clock.runFor(15000);
  const written = await snapshot(page);
  assert.equal(written.saved, false);
  assert.equal(written.localProjectName, 'Draft Board');
  assert.deepEqual(written.projectData.notes.map((note) => note.title), ['Unsaved idea', 'Photo']);
  assert.ok(!JSON.stringify(written).includes(PNG_RED), 'no media bytes in the snapshot text');
  for (let i = 0; i < 50 && !(await storedBlobIds(page)).includes(resourceId); i++) await new Promise((r) => setTimeout(r, 50));
  assert.deepEqual(await storedBlobIds(page), [resourceId]);

  assert.equal(await reloadAndOffer(page), 'Recover Unsaved Project');
  await answerOffer(page, 'Recover');
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 2);
  const recovered = await page.evaluate(async (id) => {
    const url = ResourceManager.resolveContent(`ref:${id}`);
    return {
      bytes: url ? (await (await fetch(url)).arrayBuffer()).byteLength : 0,
      dirty: state.isProjectDirty,
      session: getLocalProjectSessionMeta(),
      snapshot: localStorage.getItem('quorvane-nonlive-autosave-v1'),
    };
  }, resourceId);
  assert.deepEqual(await noteTitles(page), ['Unsaved idea', 'Photo']);
  assert.deepEqual(recovered, {
    bytes: Buffer.from(PNG_RED, 'base64').length,
    dirty: true,
    session: { name: 'Draft Board', saved: false },
    snapshot: null,
  });
  assert.deepEqual(await storedBlobIds(page), []);
});

test('closing the page writes the autosave at once; Cancel keeps the offer, Discard ends it', async () => {
  const page = await openBoard();
  await page.clock.runFor(400);
  await page.evaluate(() => createNote(100, 100, 'Written on close', 'regular', {}));
  assert.equal(await snapshot(page), null);
  // A reload before the timer ever ran: the page's going away writes the snapshot.
  assert.equal(await reloadAndOffer(page), 'Recover Unsaved Project');
  await answerOffer(page, 'Cancel');
  assert.equal((await snapshot(page)).projectData.notes[0].title, 'Written on close');
  assert.equal(await reloadAndOffer(page), 'Recover Unsaved Project');
  await answerOffer(page, 'Discard');
  assert.equal(await snapshot(page), null);
  assert.equal(await reloadAndOffer(page), null);
  assert.deepEqual(await noteTitles(page), []);
});

test('a project that arrives before the offer keeps the snapshot for the next start', async () => {
  const page = await openBoard();
  await page.clock.runFor(400);
  await page.evaluate(() => createNote(100, 100, 'Cached', 'regular', {}));
  await page.clock.runFor(15000);
  await page.reload({ waitUntil: 'load' });
  await ready(page);
  await page.evaluate(() => createNote(10, 10, 'Arrived first', 'regular', {}));
  await page.clock.runFor(400);
  assert.equal(await dialogTitle(page), null);
  assert.equal((await snapshot(page)).projectData.notes[0].title, 'Cached');
});

test('a file save clears the autosave; edits made after it are autosaved again', async () => {
  const page = await openBoard();
  await page.clock.runFor(400);
  await page.evaluate(() => createNote(100, 100, 'Saved part', 'regular', {}));
  await page.clock.runFor(15000);
  assert.ok(await snapshot(page));
  await Promise.all([page.waitForEvent('download'), page.evaluate(() => handleFileSaveAs({ suggestedName: 'Kept' }))]);
  assert.equal(await snapshot(page), null);
  await page.clock.runFor(15000);
  assert.equal(await snapshot(page), null, 'a clean board is not autosaved');
  await page.evaluate(() => createNote(300, 100, 'After the save', 'regular', {}));
  await page.clock.runFor(15000);
  const written = await snapshot(page);
  assert.deepEqual(written.projectData.notes.map((note) => note.title), ['Saved part', 'After the save']);
  assert.equal(written.localProjectName, 'Kept');
});

test('a corrupt snapshot is ignored at start and overwritten by the next autosave', async () => {
  const page = await openBoard({ storage: { [AUTOSAVE_KEY]: '{"saved": false, "projectData": [1, 2' } });
  await page.clock.runFor(400);
  assert.equal(await dialogTitle(page), null);
  await page.evaluate(() => createNote(100, 100, 'Fresh', 'regular', {}));
  await page.clock.runFor(15000);
  assert.equal((await snapshot(page)).projectData.notes[0].title, 'Fresh');
});
