// A cloud project moving between its archive (private) and its item rows (shared) against the
// real backend: sharing the open board writes it as rows and its media once; going private keeps
// what the board holds now; going shared again removes only rows the archive knew and the board
// dropped; a project that is not open keeps reading its rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { signInNewAccount } from '../support/cloud-page.mjs';

const session = pageSession({ backend: true });
const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const itemRows = (page, projectId) => page.evaluate(async (id) => {
  const { data, error } = await getSupabase().from('project_items').select('item_id, type').eq('project_id', id).order('item_id');
  if (error) throw new Error(error.message);
  return data.map((row) => `${row.type}:${row.item_id}`);
}, projectId);

const stored = (page, projectId) => page.evaluate(async (id) =>
  (await getSupabase().from('projects').select('visibility, sync_mode').eq('id', id).single()).data, projectId);

function setVisibility(page, projectId, visibility) {
  return page.evaluate(async ([id, value]) => {
    openShareModal(id);
    return updateProjectVisibility(value);
  }, [projectId, visibility]);
}

const titles = (page) => page.evaluate(() => serializeProjectData().notes.map((note) => note.title).sort());

test('private and shared switches keep the current board and never drop rows the archive did not have', async () => {
  const page = await session.openBoard();
  await signInNewAccount(page);
  const ids = await page.evaluate(async (red) => {
    const made = {
      kept: createNote(100, 100, 'Kept', 'regular', { content: 'stays' }),
      dropped: createNote(400, 100, 'Dropped', 'regular', { content: 'removed later' }),
      picture: createNote(100, 400, 'Picture', 'image', { content: `data:image/png;base64,${red}` }),
    };
    setTool('pen');
    startDrawing(50, 50); updateDrawing(80, 90); finishDrawing();
    setTool('move');
    const saved = await saveProjectToCloud('Modes');
    if (!saved.success) throw new Error(saved.error);
    made.project = saved.projectId;
    made.path = document.querySelector('#drawing-layer .drawn-line').id;
    return made;
  }, PNG_RED);
  // The live cover capture sends its pictures through the same function as media; it is not
  // what this test counts.
  await page.evaluate(() => { window.ThumbnailManager.start = () => {}; });
  assert.equal((await page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), ids.project)).success, true);
  // A cover capture already under way when the stub went in still ends in the same function: only
  // uploads stored as media count (the answer names where the bytes went).
  const answers = [];
  page.on('response', (response) => {
    if (/\/functions\/v1\/upload-project-asset$/.test(response.url())) answers.push(response.json().catch(() => null));
  });
  const mediaUploads = async () => (await Promise.all(answers)).filter((answer) => /\/assets\//.test(answer?.path || '')).length;

  // Shared: the board becomes rows, with its settings and layers, and its one medium goes up.
  assert.deepEqual(await setVisibility(page, ids.project, 'team'), { success: true });
  const shared = [`note:${ids.dropped}`, `note:${ids.kept}`, `note:${ids.picture}`, `path:${ids.path}`, 'layers:project-layers', 'projectSettings:project-settings'];
  assert.deepEqual((await itemRows(page, ids.project)).sort(), shared.sort());
  assert.deepEqual(await stored(page, ids.project), { visibility: 'team', sync_mode: 'collaborative' });
  assert.equal(await mediaUploads(), 1);

  // A note added while shared is on the board; going private keeps it in the archive.
  await page.evaluate(() => createNote(700, 100, 'Added Live', 'regular', { content: 'new' }));
  assert.deepEqual(await setVisibility(page, ids.project, 'private'), { success: true });
  assert.deepEqual(await stored(page, ids.project), { visibility: 'private', sync_mode: 'simple' });
  const row = await page.evaluate(async (id) => (await getSupabase().from('projects').select('*').eq('id', id).single()).data, ids.project);
  await page.evaluate(() => clearCanvas({ skipDirtyMark: true }));
  assert.equal((await page.evaluate((project) => loadProjectFromCloud(project), row)).success, true);
  assert.deepEqual(await titles(page), ['Added Live', 'Dropped', 'Kept', 'Picture']);

  // Shared again: a row written elsewhere after the archive stays; a note the owner deleted,
  // which the archive had, goes; the medium already stored is not sent again.
  await page.evaluate(async (id) => {
    const { error } = await getSupabase().rpc('upsert_project_item',
      { p_project_id: id, p_item_id: 'written-elsewhere', p_type: 'note', p_data: { id: 'written-elsewhere', title: 'Elsewhere' }, p_z_index: 3 });
    if (error) throw new Error(error.message);
  }, ids.project);
  await page.evaluate((noteId) => {
    BoardSelection.select(noteId);
    deleteTarget();
  }, ids.dropped);
  const addedId = await page.evaluate(() => serializeProjectData().notes.find((note) => note.title === 'Added Live').id);
  assert.deepEqual(await setVisibility(page, ids.project, 'team'), { success: true });
  const again = [`note:${ids.kept}`, `note:${ids.picture}`, `note:${addedId}`, `path:${ids.path}`, 'note:written-elsewhere',
    'layers:project-layers', 'projectSettings:project-settings'];
  assert.deepEqual((await itemRows(page, ids.project)).sort(), again.sort());
  assert.equal(await mediaUploads(), 1, 'the stored medium is not uploaded again');

  // A shared project that is not the open board goes private without losing its rows' newer state:
  // it keeps being opened from them.
  await page.evaluate(() => clearCurrentProject());
  assert.deepEqual(await setVisibility(page, ids.project, 'private'), { success: true });
  assert.deepEqual(await stored(page, ids.project), { visibility: 'private', sync_mode: 'collaborative' });
  const privateRow = await page.evaluate(async (id) => (await getSupabase().from('projects').select('*').eq('id', id).single()).data, ids.project);
  assert.equal((await page.evaluate((project) => loadProjectFromCloud(project), privateRow)).success, true);
  assert.deepEqual(await titles(page), ['Added Live', 'Elsewhere', 'Kept', 'Picture']);
});
