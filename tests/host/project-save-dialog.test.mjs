// Inside the desktop program a project is saved through the native save dialog and the host's file
// service, and opens again in a later run; unsaved edits survive the window being closed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import JSZip from 'jszip';
import {
  clickDrawn, closeFromDesktop, dialogAnswers, freshHome, startDisplay, startHost, waitFor, waitForShell, watchHostPage,
} from '../support/host-harness.mjs';

let screen;

before(async () => { screen = await startDisplay({ width: 1600, height: 1000 }); });
after(() => screen?.stop());

async function boardReady(page) {
  await waitFor(() => page.evaluate(() => typeof window.createNote === 'function' && typeof window.openProjectIOModal === 'function'
    && typeof window.flushAutosaveBeforeClose === 'function'), { what: 'the board modules' });
}

// The Save dialog of the page, answered with its primary button.
function saveFromDialog(page, name) {
  return page.evaluate((defaultName) => {
    const outcome = window.openProjectIOModal('save', { defaultName });
    document.getElementById('project-io-primary-btn').click();
    return outcome;
  }, name);
}

test('a project saved through the native dialog is written where the user chose and opens again', async () => {
  const home = freshHome();
  const answers = dialogAnswers(home);
  const target = join(home, 'Documents', 'Host Board.quorvane');
  let host = await startHost({ display: screen.display, home, env: answers.env });
  try {
    const problems = await watchHostPage(host.page);
    await boardReady(host.page);
    await host.page.evaluate(() => {
      createNote(120, 120, 'From the host', 'regular', { content: 'written through the file service' });
      createNote(420, 120, '', 'sticky', { content: 'second', shape: 'rounded' });
    });

    answers.answer(null);
    const dismissed = await saveFromDialog(host.page, 'Host Board');
    assert.deepEqual(dismissed, { mode: 'save', source: 'local', cancelled: true });
    assert.equal(await host.page.evaluate(() => state.isProjectDirty), true, 'a dismissed dialog leaves the project unsaved');

    answers.answer([target]);
    const saved = await saveFromDialog(host.page, 'Host Board');
    assert.deepEqual(saved, { mode: 'save', source: 'local', success: true });
    const asked = answers.asked();
    assert.equal(asked.kind, 'save');
    assert.ok(asked.filters.some((filter) => /Quorvane Project/.test(filter) && /\*\.quorvane/.test(filter)), JSON.stringify(asked.filters));
    assert.ok(asked.selected.some((path) => path.endsWith('Host Board.quorvane')), JSON.stringify(asked.selected));
    assert.ok(existsSync(target));
    const zip = await JSZip.loadAsync(readFileSync(target));
    const data = JSON.parse(await zip.file('data.json').async('string'));
    assert.deepEqual(data.notes.map((note) => note.title), ['From the host', '']);
    assert.deepEqual(await host.page.evaluate(() => [state.isProjectDirty, getLocalProjectSessionMeta().saved]), [false, true]);
    assert.deepEqual(problems, []);
  } finally {
    await host.stop();
  }

  host = await startHost({ display: screen.display, home, env: answers.env });
  try {
    await boardReady(host.page);
    const input = await host.page.$('#file-upload');
    await input.uploadFile(target);
    await waitFor(() => host.page.evaluate(() => window.getLocalProjectSessionMeta().name === 'Host Board'), { what: 'the reopened project' });
    const reopened = await host.page.evaluate(() => ({
      titles: [...document.querySelectorAll('#canvas-content > .note')].map((note) => note.querySelector('.note-title')?.textContent ?? ''),
      content: document.querySelector('#canvas-content .text-editor')?.textContent,
      dirty: state.isProjectDirty,
    }));
    assert.deepEqual(reopened, { titles: ['From the host', ''], content: 'written through the file service', dirty: false });
  } finally {
    await host.stop();
  }
});

test('closing the window from the desktop writes the unsaved board first; the next run offers it back', async () => {
  const home = freshHome();
  let host = await startHost({ display: screen.display, home });
  try {
    await boardReady(host.page);
    await host.page.evaluate(() => createNote(200, 200, 'Not yet saved', 'regular', { content: 'edited just before closing' }));
    assert.equal(await host.page.evaluate(() => localStorage.getItem('quorvane-nonlive-autosave-v1')), null);
    assert.equal((await closeFromDesktop(screen.display, host)).code, 0);
  } finally {
    await host.stop();
  }

  host = await startHost({ display: screen.display, home });
  try {
    await boardReady(host.page);
    await waitFor(() => host.page.evaluate(() => document.getElementById('app-dialog-title').textContent === 'Recover Unsaved Project'
      && document.getElementById('app-dialog-overlay').style.display === 'flex'), { what: 'the recovery offer' });
    // The snapshot is on disk, not in local storage: recovering shows what it holds.
    await waitForShell(host.page);
    await clickDrawn(host.page, '#app-dialog-actions ::-p-text(Recover)');
    await waitFor(() => host.page.evaluate(() => document.querySelector('#canvas-content > .note .note-title')?.textContent === 'Not yet saved'
      && document.querySelectorAll('#canvas-content > .note').length === 1), { what: 'the recovered board' });
  } finally {
    await host.stop();
  }
});
