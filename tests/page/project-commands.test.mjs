// The board-level commands and the title chip: New Project, Clear Canvas, the unsaved-changes
// question, and the chip's name, icon and tooltip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const appDialog = (page) => page.evaluate(() => (document.getElementById('app-dialog-overlay').style.display === 'flex'
  ? document.getElementById('app-dialog-title').textContent : null));

async function answer(page, title, label) {
  await page.waitForFunction((expected) => document.getElementById('app-dialog-overlay').style.display === 'flex'
    && document.getElementById('app-dialog-title').textContent === expected, title);
  await page.click(`#app-dialog-actions button >> text="${label}"`);
}

const board = (page) => page.evaluate(() => ({
  notes: document.querySelectorAll('#canvas-content > .note').length,
  paths: document.querySelectorAll('#drawing-layer > .drawn-line').length,
  dirty: state.isProjectDirty,
}));

test('New Project does nothing on an empty board and, after Save is cancelled, leaves the board alone', async () => {
  const page = await session.openBoard();
  assert.equal(await page.evaluate(() => createNewCanvas()), false);
  assert.equal(await appDialog(page), null);

  await page.evaluate(() => createNote(100, 100, 'Keep', 'regular', {}));
  const running = page.evaluate(() => createNewCanvas());
  assert.equal(await page.evaluate(() => createNewCanvas()), false, 'a second call while one runs');
  await answer(page, 'New Project', 'Save');
  await page.waitForFunction(() => document.getElementById('project-io-modal').style.display === 'flex');
  await page.click('#project-io-modal .project-io-close');
  assert.equal(await running, false);
  assert.deepEqual(await board(page), { notes: 1, paths: 0, dirty: true });
});

test('New Project after "Start New" and its confirmation clears the board, background and flag', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => {
    createNote(100, 100, 'Old', 'regular', {});
    setTool('pen'); startDrawing(10, 10); updateDrawing(50, 50); finishDrawing(); setTool('move');
    state.sharedBackgroundColor = '#123456';
    state.pageLayout = { ...state.pageLayout, useCustom: true, bgColor: '#abcdef' };
  });
  const declined = page.evaluate(() => createNewCanvas());
  await answer(page, 'New Project', 'Start New');
  await answer(page, 'Confirm New Page', 'Cancel');
  assert.equal(await declined, false);
  assert.equal((await board(page)).notes, 1);

  const started = page.evaluate(() => createNewCanvas());
  await answer(page, 'New Project', 'Start New');
  assert.equal(await page.textContent('#app-dialog-message'), 'Start a new blank page now?');
  await answer(page, 'Confirm New Page', 'Start New');
  assert.equal(await started, true);
  assert.deepEqual(await board(page), { notes: 0, paths: 0, dirty: false });
  assert.deepEqual(await page.evaluate(() => [state.sharedBackgroundColor, state.pageLayout.useCustom, state.pageLayout.bgColor,
    Object.keys(state.notes).length, Object.keys(state.lines).length]), [null, false, null, 0, 0]);
});

test('Clear Canvas asks, then empties the board and leaves it clean; the media table stays', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => createNote(100, 100, 'Gone soon', 'image', {
    content: 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  }));
  const kept = page.evaluate(() => confirmClearCanvas());
  await answer(page, 'Clear Canvas', 'Cancel');
  assert.equal(await kept, false);
  const cleared = page.evaluate(() => confirmClearCanvas());
  await answer(page, 'Clear Canvas', 'Clear Canvas');
  assert.equal(await cleared, true);
  assert.deepEqual(await board(page), { notes: 0, paths: 0, dirty: false });
  assert.equal(await page.evaluate(() => Object.keys(state.resources).length), 1);
});

test('the unsaved-changes question: only for an edited board with content', async () => {
  const page = await session.openBoard();
  assert.equal(await page.evaluate(() => ensureCanDiscardChanges()), true, 'empty board');
  await page.evaluate(() => createNote(100, 100, 'Edited', 'regular', {}));
  const refused = page.evaluate(() => ensureCanDiscardChanges({ title: 'Leave?' }));
  await answer(page, 'Leave?', 'Cancel');
  assert.equal(await refused, false);
  const accepted = page.evaluate(() => ensureCanDiscardChanges());
  await answer(page, 'Unsaved Changes', 'Discard Changes');
  assert.equal(await accepted, true);
  await page.evaluate(() => markProjectClean());
  assert.equal(await page.evaluate(() => ensureCanDiscardChanges()), true, 'clean board');
});

test('the title chip shows the session name with a padlock, and copies nothing for a local project', async () => {
  const page = await session.openBoard();
  const chip = () => page.evaluate(() => ({
    text: document.getElementById('project-title-text').textContent,
    icon: document.getElementById('project-title-icon').className,
    drawn: document.querySelectorAll('#project-title-icon svg path').length > 0,
    tooltip: document.getElementById('project-title-chip').title,
    dot: [document.getElementById('project-sync-dot').className, document.getElementById('project-sync-dot').title],
  }));
  assert.deepEqual(await chip(), {
    text: 'Untitled Project', icon: 'project-title-icon lock', drawn: true, tooltip: 'Untitled Project',
    dot: ['project-sync-dot', 'Local project'],
  });
  await page.evaluate(() => setLocalProjectSessionMeta({ name: '  Quarterly   <b>Plan</b> ' }));
  assert.equal((await chip()).text, 'Quarterly <b>Plan</b>');
  assert.equal(await page.evaluate(() => document.querySelector('#project-title-text b')), null);
  await page.click('#project-title-chip');
  assert.equal(await appDialog(page), null);
  await page.evaluate(() => setLocalProjectSessionMeta({ name: '   ' }));
  assert.equal((await chip()).text, 'Untitled Project');
});
