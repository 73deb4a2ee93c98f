// Unsaved work survives the desktop program being killed: the autosave is on disk (in the
// application data folder, its pictures in the page database) once it has run, and the next start
// offers it back. Saving the board clears that copy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  clickDrawn, dialogAnswers, freshHome, startDisplay, startHost, waitFor, waitForShell, watchHostPage,
} from '../support/host-harness.mjs';

const AUTOSAVE_KEY = 'quorvane-nonlive-autosave-v1';
const AUTOSAVE_INTERVAL_MS = 15000;
const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

let screen;

before(async () => { screen = await startDisplay({ width: 1600, height: 1000 }); });
after(() => screen?.stop());

const autosaveFile = (home) => join(home, 'data/com.quorvane.canvas/autosave.json');

// The snapshot on disk, or null when there is none (no file, or the empty file a clear leaves).
function snapshotOnDisk(home) {
  let text;
  try {
    text = readFileSync(autosaveFile(home), 'utf8');
  } catch {
    return null;
  }
  return text ? JSON.parse(text) : null;
}

async function boardReady(page) {
  await waitFor(() => page.evaluate(() => typeof window.createNote === 'function' && window.AutosaveFileStore
    && typeof window.writeNonLiveAutosaveCache === 'function'), { what: 'the board modules' });
}

const noteTitles = (page) => page.evaluate(() => [...document.querySelectorAll('#canvas-content > .note .note-title')]
  .map((title) => title.textContent));

async function recoverFromOffer(page) {
  await waitFor(() => page.evaluate(() => document.getElementById('app-dialog-title').textContent === 'Recover Unsaved Project'
    && document.getElementById('app-dialog-overlay').style.display === 'flex'), { what: 'the recovery offer' });
  await waitForShell(page);
  await clickDrawn(page, '#app-dialog-actions ::-p-text(Recover)');
}

function killHost(host) {
  host.child.kill('SIGKILL');
  return host.exited;
}

test('a board edited one autosave interval before the program is killed is offered back with its picture', async () => {
  const home = freshHome();
  let host = await startHost({ display: screen.display, home });
  let resourceId;
  try {
    await boardReady(host.page);
    resourceId = await host.page.evaluate((png) => {
      createNote(120, 120, 'Before the crash', 'regular', { content: 'typed a moment ago' });
      const id = createNote(420, 120, 'Photo', 'image', { content: `data:image/png;base64,${png}` });
      setLocalProjectSessionMeta({ name: 'Crash Board' });
      return document.getElementById(id).querySelector('img').dataset.resId;
    }, PNG_RED);
    // Killed as soon as the timer's autosave has written its snapshot, within two intervals.
    await waitFor(() => snapshotOnDisk(home)?.projectData.notes.length === 2,
      { timeout: 2 * AUTOSAVE_INTERVAL_MS + 10000, interval: 20, what: 'the autosave on disk' });
    assert.equal((await killHost(host)).signal, 'SIGKILL');
  } finally {
    await host.stop();
  }

  host = await startHost({ display: screen.display, home });
  try {
    const problems = await watchHostPage(host.page);
    await boardReady(host.page);
    await recoverFromOffer(host.page);
    await waitFor(() => host.page.evaluate(() => document.querySelector('#canvas-content > .note img')?.complete), { what: 'the recovered board' });
    assert.deepEqual(await noteTitles(host.page), ['Before the crash', 'Photo']);
    const recovered = await host.page.evaluate((id) => ({
      bytes: ResourceManager.getRuntimeBlob(id)?.size,
      shown: document.querySelector('#canvas-content > .note img').naturalWidth,
      session: getLocalProjectSessionMeta(),
      dirty: state.isProjectDirty,
    }), resourceId);
    assert.deepEqual(recovered, {
      bytes: Buffer.from(PNG_RED, 'base64').length, shown: 1, session: { name: 'Crash Board', saved: false }, dirty: true,
    });
    await waitFor(() => snapshotOnDisk(home) === null, { what: 'the copy on disk cleared by the recovery' });
    assert.deepEqual(problems, []);
  } finally {
    await host.stop();
  }
});

test('saving clears the copy on disk, also when the save ends while an autosave is under way', async () => {
  const home = freshHome();
  const answers = dialogAnswers(home);
  const host = await startHost({ display: screen.display, home, env: answers.env });
  try {
    await boardReady(host.page);
    const page = host.page;
    await page.evaluate(() => createNote(120, 120, 'To be saved', 'regular', {}));
    assert.equal(await page.evaluate(() => writeNonLiveAutosaveCache()), true);
    assert.deepEqual(snapshotOnDisk(home).projectData.notes.map((note) => note.title), ['To be saved']);

    answers.answer([join(home, 'Documents', 'Saved.quorvane')]);
    const saved = await page.evaluate(() => {
      const outcome = window.openProjectIOModal('save', { defaultName: 'Saved' });
      document.getElementById('project-io-primary-btn').click();
      return outcome;
    });
    assert.deepEqual(saved, { mode: 'save', source: 'local', success: true });
    // The file commands run in call order, so this read comes after the clear.
    assert.equal(await page.evaluate(() => AutosaveFileStore.readSnapshot()), null);
    assert.equal(snapshotOnDisk(home), null);

    const written = await page.evaluate(async () => {
      createNote(420, 120, 'Edited after the save', 'regular', {});
      const underWay = writeNonLiveAutosaveCache();
      markProjectClean();
      return underWay;
    });
    assert.equal(written, false, 'the snapshot is dropped, not written after the clear');
    assert.equal(await page.evaluate(() => AutosaveFileStore.readSnapshot()), null);
  } finally {
    await host.stop();
  }
});

test('the recovery takes the newer of the copy on disk and the one in local storage', async () => {
  const cases = [
    { name: 'disk newer', disk: ['On disk', 2], stored: ['In local storage', 1], recovered: ['On disk'] },
    { name: 'local storage newer', disk: ['On disk', 1], stored: ['In local storage', 2], recovered: ['In local storage'] },
    { name: 'only on disk', disk: ['On disk', 1], stored: null, recovered: ['On disk'] },
  ];
  const home = freshHome();
  const host = await startHost({ display: screen.display, home });
  try {
    for (const { name, disk, stored, recovered } of cases) {
      await boardReady(host.page);
      const copies = await host.page.evaluate(async (entries) => {
        const record = ([title, minute]) => {
          clearCanvas({ skipDirtyMark: true });
          createNote(100, 100, title, 'regular', {});
          const projectData = serializeProjectData();
          clearCanvas({ skipDirtyMark: true });
          return { saved: false, cachedAt: new Date(Date.UTC(2024, 0, 1, 12, minute)).toISOString(), localProjectName: title, projectData };
        };
        const made = entries.map((entry) => entry && JSON.stringify(record(entry)));
        // An empty, clean board that leaves nothing behind when the page goes.
        markProjectClean();
        await AutosaveFileStore.readSnapshot();
        return made;
      }, [disk, stored]);
      writeFileSync(autosaveFile(home), copies[0]);
      await host.page.evaluate((key, text) => {
        if (text) localStorage.setItem(key, text);
      }, AUTOSAVE_KEY, copies[1]);
      await host.page.reload();
      await boardReady(host.page);
      await recoverFromOffer(host.page);
      await waitFor(async () => (await noteTitles(host.page)).length === recovered.length, { what: `${name}: the recovered board` });
      assert.deepEqual(await noteTitles(host.page), recovered, name);
      await waitFor(() => snapshotOnDisk(home) === null && host.page.evaluate((key) => localStorage.getItem(key) === null, AUTOSAVE_KEY),
        { what: `${name}: both copies cleared` });
    }
  } finally {
    await host.stop();
  }
});
