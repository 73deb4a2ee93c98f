// Unsaved work survives a reload: the autosave writes the board (media beside it in the page
// database) every 15 s and when the page goes, and the next start offers it back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, waitForBoard, pauseClock } from '../support/page-harness.mjs';

const session = pageSession();
const AUTOSAVE_KEY = 'quorvane-nonlive-autosave-v1';
const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

// The fake clock stands still (also across reloads) and moves only when a test runs it.
async function openBoard(options = {}) {
  const page = await session.openBoard({ clock: true, ...options });
  await pauseClock(page);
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

// The check reads the page database too, so the offer may come a moment after its timer.
async function reloadAndOffer(page) {
  await page.reload({ waitUntil: 'load' });
  await waitForBoard(page, { clock: true });
  return offerAfterStart(page);
}

async function offerAfterStart(page) {
  await page.clock.runFor(400);
  for (let i = 0; i < 20; i++) {
    const title = await dialogTitle(page);
    if (title) return title;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return null;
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
  await waitForBoard(page, { clock: true });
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

// Autosaves reuse what they wrote for items that stayed the same: each one must still hold every
// item as it is now, whatever changed since the one before.
test('each autosave holds the board as it is now, after every kind of change to its items', async () => {
  const page = await openBoard();
  await page.clock.runFor(400);
  // In view, so the pointer reaches them.
  const start = await page.evaluate(() => {
    const { x: left, y: top } = getVisibleViewport();
    createNote(left + 100, top + 100, 'Moved', 'regular', { content: '<p>stays</p>' });
    createNote(left + 400, top + 100, 'Ticks', 'checklist', { content: 'one\ntwo' });
    createNote(left + 700, top + 100, 'Gone', 'regular', {});
    setTool('pen');
    for (const [x, y] of [[left + 100, top + 400], [left + 300, top + 400]]) {
      startDrawing(x, y); updateDrawing(x + 40, y + 40); updateDrawing(x + 80, y + 20); finishDrawing();
    }
    setTool('move');
    return { x: left + 100, y: top + 100 };
  });
  const byTitle = (title) => page.evaluate((text) => Array.from(document.querySelectorAll('#canvas-content > .note'))
    .find((note) => note.querySelector('.note-title').textContent === text).id, title);
  const box = async (selector) => {
    const rect = await page.locator(selector).first().boundingBox();
    return { x: rect.x + Math.min(30, rect.width / 2), y: rect.y + rect.height / 2 };
  };
  const edits = [
    ['nothing changed', async () => {}],
    ['a note dragged', async () => {
      const grip = await box(`#${await byTitle('Moved')} .note-header`);
      await page.mouse.move(grip.x, grip.y);
      await page.mouse.down();
      // The drag draws on animation frames, which run only as the clock does.
      for (let step = 1; step <= 4; step++) {
        await page.mouse.move(grip.x + 15 * step, grip.y + 22.5 * step);
        await page.clock.runFor(20);
      }
      await page.mouse.up();
    }],
    ['a checklist item ticked', async () => page.click(`#${await byTitle('Ticks')} .chk-checkbox`)],
    ['a note’s text typed', async () => {
      await page.click(`#${await byTitle('Moved')} .text-editor`);
      await page.keyboard.type(' and more');
      await page.evaluate(() => document.activeElement.blur());
    }],
    ['a drawing and a note deleted', async () => {
      await page.evaluate((id) => {
        selectNote(id);
        selectNote(document.querySelector('#drawing-layer > .drawn-line').id, true);
      }, await byTitle('Gone'));
      await page.keyboard.press('Delete');
    }],
    ['a note added', async () => page.evaluate(() => createNote(100, 700, 'New', 'regular', { content: 'fresh' }))],
  ];
  for (const [change, edit] of edits) {
    await edit();
    await page.evaluate(() => markProjectDirty());
    await page.clock.runFor(15000);
    const [written, now] = await Promise.all([snapshot(page), page.evaluate(() => JSON.parse(JSON.stringify(serializeProjectData())))]);
    assert.deepEqual(written.projectData, now, change);
  }
  const written = (await snapshot(page)).projectData;
  assert.deepEqual(written.notes.map((note) => note.title), ['Moved', 'Ticks', 'New']);
  assert.equal(written.paths.length, 1);
  assert.match(written.notes[0].content, /stays and more/);
  assert.ok(written.notes[0].x > start.x && written.notes[0].y > start.y, 'the drag moved the note');
});

test('a save that ends while the autosave stores a picture: the next autosave stores the picture again', async () => {
  const page = await openBoard();
  await page.clock.runFor(400);
  const resourceId = await page.evaluate(async (png) => {
    const id = createNote(400, 100, 'Photo', 'image', { content: `data:image/png;base64,${png}` });
    // Every save ends by marking the board clean, here while the timer's write is under way.
    const underWay = writeNonLiveAutosaveCache();
    markProjectClean();
    await underWay;
    createNote(100, 100, 'After the save', 'regular', {});
    await writeNonLiveAutosaveCache();
    return document.getElementById(id).querySelector('img').dataset.resId;
  }, PNG_RED);
  assert.deepEqual(Object.keys((await snapshot(page)).projectData.resources), [resourceId]);
  assert.deepEqual(await storedBlobIds(page), [resourceId], 'the snapshot holds the picture it names');
});

test('a corrupt snapshot is ignored at start and overwritten by the next autosave', async () => {
  const page = await openBoard({ storage: { [AUTOSAVE_KEY]: '{"saved": false, "projectData": [1, 2' } });
  await page.clock.runFor(400);
  assert.equal(await dialogTitle(page), null);
  await page.evaluate(() => createNote(100, 100, 'Fresh', 'regular', {}));
  await page.clock.runFor(15000);
  assert.equal((await snapshot(page)).projectData.notes[0].title, 'Fresh');
});

// Fills local storage with entries short enough that the storage guard never purges them, until
// not even a small snapshot fits.
const fillLocalStorage = (page) => page.evaluate(() => {
  let count = 0;
  for (const size of [9000, 300, 10, 1]) {
    try {
      for (;;) localStorage.setItem(`filler-${count++}`, 'x'.repeat(size));
    } catch (error) { /* full at this size; go on with smaller entries */ }
  }
});
const removeFiller = (page) => page.evaluate(() => {
  for (const key of Object.keys(localStorage)) if (key.startsWith('filler-')) localStorage.removeItem(key);
});
const databaseSnapshot = (page) => page.evaluate(() => AutosaveBlobCache.readSnapshot());

async function eventually(check, what) {
  for (let i = 0; i < 100; i++) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// Counts the page's attempts to write the snapshot key into local storage.
const countStorageWrites = (page) => page.evaluate((key) => {
  window.__autosaveStorageWrites = 0;
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (name, value) {
    if (name === key) window.__autosaveStorageWrites += 1;
    return setItem.call(this, name, value);
  };
}, AUTOSAVE_KEY);

test('a board that does not fit local storage is autosaved to the page database and recovered', async () => {
  const page = await openBoard();
  await page.clock.runFor(400);
  await page.evaluate(() => {
    createNote(100, 100, 'First', 'regular', {});
    setLocalProjectSessionMeta({ name: 'Big Board' });
  });
  await page.clock.runFor(15000);
  assert.equal((await snapshot(page)).projectData.notes.length, 1);

  await fillLocalStorage(page);
  await countStorageWrites(page);
  await page.evaluate(() => createNote(400, 100, 'Second', 'regular', {}));
  await page.clock.runFor(15000);
  await eventually(async () => (await databaseSnapshot(page)) && !(await snapshot(page)),
    'the database copy, and the older copy in local storage gone');
  const kept = await databaseSnapshot(page);
  assert.equal(kept.saved, false);
  assert.equal(kept.localProjectName, 'Big Board');
  assert.deepEqual(kept.projectData.notes.map((note) => note.title), ['First', 'Second']);

  // Once too large, snapshots as large go to the database without trying local storage again;
  // the close path waits for that write.
  await page.evaluate(() => createNote(700, 100, 'Third', 'regular', {}));
  assert.equal(await page.evaluate(() => flushAutosaveBeforeClose()), true);
  assert.deepEqual((await databaseSnapshot(page)).projectData.notes.map((note) => note.title), ['First', 'Second', 'Third']);
  assert.equal(await page.evaluate(() => window.__autosaveStorageWrites), 1, 'only the first attempt tried local storage');

  assert.equal(await reloadAndOffer(page), 'Recover Unsaved Project');
  await answerOffer(page, 'Recover');
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 3);
  assert.deepEqual(await noteTitles(page), ['First', 'Second', 'Third']);
  assert.deepEqual(await page.evaluate(() => getLocalProjectSessionMeta()), { name: 'Big Board', saved: false });
  await eventually(async () => (await databaseSnapshot(page)) === null, 'the database copy cleared after the recovery');
  assert.equal(await snapshot(page), null);
});

// Chromium keeps a database write started while a reload tears the page down only now and then,
// so the page's going away is dispatched here without leaving; the host's close waits instead.
test('the page going away starts the database write of a board that does not fit local storage', async () => {
  const page = await openBoard();
  await page.clock.runFor(400);
  await fillLocalStorage(page);
  await page.evaluate(() => createNote(100, 100, 'Written on close', 'regular', {}));
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pagehide')));
  await eventually(async () => (await databaseSnapshot(page))?.projectData.notes[0].title === 'Written on close',
    'the database copy');
  assert.equal(await snapshot(page), null);
});

test('a later snapshot that fits local storage again replaces the database copy', async () => {
  const page = await openBoard();
  await page.clock.runFor(400);
  await fillLocalStorage(page);
  await page.evaluate(() => {
    for (let i = 0; i < 5; i++) createNote(100 + i * 300, 100, `Large ${i}`, 'regular', { content: 'words '.repeat(200) });
  });
  await page.evaluate(() => writeNonLiveAutosaveCache());
  assert.equal((await databaseSnapshot(page)).projectData.notes.length, 5);

  await removeFiller(page);
  await page.evaluate(() => {
    clearCanvas({ skipDirtyMark: true });
    createNote(100, 100, 'Small', 'regular', {});
  });
  await page.clock.runFor(15000);
  assert.deepEqual((await snapshot(page)).projectData.notes.map((note) => note.title), ['Small']);
  await eventually(async () => (await databaseSnapshot(page)) === null, 'the database copy removed');

  assert.equal(await reloadAndOffer(page), 'Recover Unsaved Project');
  await answerOffer(page, 'Recover');
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content > .note').length === 1);
  assert.deepEqual(await noteTitles(page), ['Small']);
  assert.equal(await dialogTitle(page), null, 'offered once');
});

test('the recovery check takes the newer snapshot of the two places; recovering or discarding clears both', async () => {
  const CORRUPT = 'corrupt';
  const cases = [
    { name: 'database newer', stored: ['In storage', 1], database: ['In database', 2], answer: 'Recover', recovered: ['In database'] },
    { name: 'storage newer', stored: ['In storage', 2], database: ['In database', 1], answer: 'Recover', recovered: ['In storage'] },
    { name: 'only the database', stored: null, database: ['In database', 1], answer: 'Recover', recovered: ['In database'] },
    { name: 'corrupt in storage', stored: CORRUPT, database: ['In database', 1], answer: 'Recover', recovered: ['In database'] },
    { name: 'corrupt in the database', stored: ['In storage', 1], database: CORRUPT, answer: 'Recover', recovered: ['In storage'] },
    { name: 'discarded', stored: ['In storage', 1], database: ['In database', 2], answer: 'Discard', recovered: [] },
  ];
  const page = await openBoard();
  await page.clock.runFor(400);
  for (const { name, stored, database, answer, recovered } of cases) {
    await page.evaluate(async ({ key, stored, database, corrupt }) => {
      // A corrupt record carries the newest time so that it would win if it were read.
      const record = (entry) => {
        if (entry === corrupt) return { saved: false, cachedAt: new Date(Date.UTC(2030, 0, 1)).toISOString(), projectData: [1, 2] };
        const [title, minute] = entry;
        createNote(100, 100, title, 'regular', {});
        const projectData = serializeProjectData();
        clearCanvas({ skipDirtyMark: true });
        return { saved: false, cachedAt: new Date(Date.UTC(2024, 0, 1, 12, minute)).toISOString(), localProjectName: title, projectData };
      };
      clearCanvas({ skipDirtyMark: true });
      const inStorage = stored && (stored === corrupt ? '{"saved": false, "projectData": [1' : JSON.stringify(record(stored)));
      const inDatabase = database && record(database);
      // An empty, clean board that leaves nothing behind when the page goes.
      markProjectClean();
      if (inStorage) localStorage.setItem(key, inStorage);
      if (inDatabase) await AutosaveBlobCache.writeSnapshot(inDatabase);
    }, { key: AUTOSAVE_KEY, stored, database, corrupt: CORRUPT });

    assert.equal(await reloadAndOffer(page), 'Recover Unsaved Project', name);
    await answerOffer(page, answer);
    await page.waitForFunction((count) => document.querySelectorAll('#canvas-content > .note').length === count, recovered.length);
    assert.deepEqual(await noteTitles(page), recovered, name);
    await eventually(async () => (await databaseSnapshot(page)) === null && (await snapshot(page)) === null, `${name}: both places cleared`);
  }
  assert.equal(await reloadAndOffer(page), null, 'nothing is offered after a discard');
});

test('a snapshot past the bounds of an opened file is refused with a message; the board and the snapshot stay', async () => {
  const notes = Array.from({ length: 10001 }, (_, i) => ({ id: `note-r-${i}`, x: i, y: 0, title: 'R', type: 'regular' }));
  const stored = JSON.stringify({ saved: false, cachedAt: new Date().toISOString(), localProjectName: 'Too Big', projectData: { notes } });
  const page = await openBoard({ storage: { [AUTOSAVE_KEY]: stored } });
  assert.equal(await offerAfterStart(page), 'Recover Unsaved Project');
  await answerOffer(page, 'Recover');
  assert.equal(await dialogTitle(page), 'Recovery Failed');
  assert.equal(await page.textContent('#app-dialog-message'),
    'The cached project could not be recovered: The project has 10,001 notes, more than the 10,000 a board can open');
  const after = await page.evaluate((key) => ({
    items: document.querySelectorAll('#canvas-content > .note, #drawing-layer > *').length,
    session: getLocalProjectSessionMeta(),
    kept: localStorage.getItem(key)?.length,
  }), AUTOSAVE_KEY);
  assert.deepEqual(after, { items: 0, session: { name: 'Untitled Project', saved: false }, kept: stored.length });
});
