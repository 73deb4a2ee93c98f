// The Save and Open dialog: every request settles once with its outcome; names are cleaned; the
// open paths ask before replacing an edited board, once; the cloud side without an account.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const dialogShown = (page) => page.evaluate(() => document.getElementById('project-io-modal').style.display === 'flex');

// Raw key presses and clicks must not overtake the opening they answer.
const whenShown = (page) => page.waitForFunction(() => {
  const modal = document.getElementById('project-io-modal');
  return modal.style.display === 'flex' && !modal.classList.contains('hiding');
});

test('a second request settles the first as cancelled; Escape, the backdrop and Cancel close as cancelled', async () => {
  const page = await session.openBoard();
  const first = await page.evaluate(async () => {
    const pending = openProjectIOModal('save');
    openProjectIOModal('save');
    return pending;
  });
  assert.deepEqual(first, { mode: 'save', source: 'local', cancelled: true });

  const byEscape = page.evaluate(() => openProjectIOModal('open', { preferredSource: 'cloud' }));
  await whenShown(page);
  await page.keyboard.press('Escape');
  assert.deepEqual(await byEscape, { mode: 'open', source: 'cloud', cancelled: true });

  const byBackdrop = page.evaluate(() => openProjectIOModal('save'));
  await whenShown(page);
  await page.mouse.click(8, 400);
  assert.deepEqual(await byBackdrop, { mode: 'save', source: 'local', cancelled: true });

  const byButton = page.evaluate(() => openProjectIOModal('save'));
  await page.click('#project-io-modal .project-io-footer >> text=Cancel');
  assert.deepEqual(await byButton, { mode: 'save', source: 'local', cancelled: true });
  await page.waitForFunction(() => document.getElementById('project-io-modal').style.display === 'none');
});

test('saving locally cleans the name, saves the file and reports success', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => createNote(100, 100, 'Saved', 'regular', {}));
  const outcome = page.evaluate(() => openProjectIOModal('save', { defaultName: 'My <Board>' }));
  await whenShown(page);
  assert.equal(await page.inputValue('#project-io-name-input'), 'My Board');
  await page.fill('#project-io-name-input', ' <>:"|?* ');
  const [download] = await Promise.all([page.waitForEvent('download'), page.press('#project-io-name-input', 'Enter')]);
  assert.equal(download.suggestedFilename(), 'project.quorvane');
  assert.deepEqual(await outcome, { mode: 'save', source: 'local', success: true });
  assert.equal(await page.inputValue('#project-io-name-input'), 'project');
  assert.deepEqual(await page.evaluate(() => [state.isProjectDirty, getLocalProjectSessionMeta()]), [false, { name: 'project', saved: true }]);
});

test('the texts of each mode and source, and the cloud side without an account', async () => {
  const page = await session.openBoard();
  const read = () => page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    // Shown on screen: the attribute alone proves nothing when a style rule overrides it.
    const shown = (id) => document.getElementById(id).getClientRects().length > 0;
    const primary = document.getElementById('project-io-primary-btn');
    return {
      title: text('project-io-title'), kicker: shown('project-io-kicker') ? text('project-io-kicker') : null,
      hero: text('project-io-hero-title'), hint: text('project-io-open-hint'), primary: [primary.textContent, primary.disabled],
      panes: [shown('project-io-save-pane'), shown('project-io-open-pane'), shown('project-io-cloud-browser')],
      browser: document.getElementById('project-io-cloud-browser').textContent,
    };
  });
  page.evaluate(() => openProjectIOModal('open', { preferredSource: 'cloud' }));
  await page.waitForFunction(() => document.getElementById('project-io-cloud-browser').textContent !== '');
  assert.deepEqual(await read(), {
    title: 'Open Project', kicker: null, hero: 'Open live projects and shared workspaces fast.',
    hint: 'Select one of your cloud projects to open the live version.', primary: ['Open Selected Project', true],
    panes: [false, true, true],
    browser: 'Sign in to browse cloud projectsNothing to find here until you sign in to your account.',
  });
  await page.click('#project-io-local-btn');
  const local = await read();
  assert.deepEqual([local.kicker, local.hero, local.hint, local.primary, local.panes], ['Local File',
    'Pick up a saved canvas from this device.', 'Open a local .quorvane file from your device.', ['Choose Local File', false],
    [false, true, false]]);

  const save = page.evaluate(() => openProjectIOModal('save', { preferredSource: 'cloud' }));
  const cloudSave = await read();
  assert.deepEqual([cloudSave.title, cloudSave.kicker, cloudSave.primary, cloudSave.panes, cloudSave.hint],
    ['Save Project', null, ['Save to Cloud', false], [true, false, false], '']);
  await page.click('#project-io-primary-btn');
  assert.deepEqual(await save, { mode: 'save', source: 'cloud', error: 'Please sign in to save to cloud.' });
  assert.equal(await dialogShown(page), true, 'the dialog stays open to change the source');
  assert.deepEqual(await page.evaluate(() => {
    const status = document.getElementById('project-io-status');
    return [status.textContent, status.style.color];
  }), ['Please sign in to save to cloud.', 'rgb(239, 68, 68)']);
  // Closing after the request settled settles nothing more.
  await page.evaluate(() => closeProjectIOModal());
});

test('opening a local file asks once before replacing an edited board', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => createNote(100, 100, 'Edited', 'regular', {}));

  const refused = page.evaluate(() => openProjectIOModal('open'));
  await page.click('#project-io-primary-btn');
  await page.waitForFunction(() => document.getElementById('app-dialog-title').textContent === 'Open Local Project');
  await page.click('#app-dialog-actions >> text=Cancel');
  assert.deepEqual(await refused, { mode: 'open', source: 'local', cancelled: true });

  const accepted = page.evaluate(() => openProjectIOModal('open'));
  await page.click('#project-io-primary-btn');
  await page.waitForFunction(() => document.getElementById('app-dialog-title').textContent === 'Open Local Project');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#app-dialog-actions >> text=Discard Changes')]);
  assert.deepEqual(await accepted, { mode: 'open', source: 'local', success: true });
  await page.waitForFunction(() => document.getElementById('project-io-modal').style.display === 'none');
  await chooser.setFiles({
    name: 'Chosen.json', mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ notes: [{ id: 'note-chosen', type: 'regular', x: 5, y: 5, title: 'Chosen', content: '' }], paths: [] })),
  });
  await page.waitForFunction(() => window.getLocalProjectSessionMeta().name === 'Chosen');
  assert.deepEqual(await page.evaluate(() => ({
    titles: [...document.querySelectorAll('#canvas-content > .note .note-title')].map((title) => title.textContent),
    askedAgain: document.getElementById('app-dialog-overlay').style.display === 'flex',
    flag: document.getElementById('file-upload').dataset.skipDirtyCheck ?? null,
  })), { titles: ['Chosen'], askedAgain: false, flag: null });
});
