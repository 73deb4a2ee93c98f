// Opening cloud projects against the real backend: every access level through a share link and
// through the open call, signed-out visitors and strangers refused, invite texts, following public
// projects, and opens that fail leaving the board, the open project and the unsaved work alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames } from '../support/page-harness.mjs';
import { clearToasts, nextToast, signInNewAccount } from '../support/cloud-page.mjs';

const session = pageSession({ backend: true });

async function signedInBoard(options) {
  const page = await session.openBoard(options);
  const account = await signInNewAccount(page);
  return { page, ...account };
}

// The owner's project: one note in its archive, the given sharing, and its members.
async function sharedProject(owner, { visibility = 'private', allowPublicEdits = false, members = [] } = {}) {
  return owner.page.evaluate(async ({ visibility, allowPublicEdits, members }) => {
    clearCanvas({ skipDirtyMark: true });
    createNote(200, 200, 'Shared Note', 'regular', { content: 'hello' });
    const saved = await saveProjectToCloud(`Project ${visibility}`);
    if (!saved.success) throw new Error(saved.error);
    const { error } = await getSupabase().from('projects')
      .update({ visibility, allow_public_edits: allowPublicEdits }).eq('id', saved.projectId);
    if (error) throw new Error(error.message);
    for (const { email, role } of members) {
      await invokeSecureFunction('invite-member', { body: { projectId: saved.projectId, identifier: email, role } });
    }
    return saved.projectId;
  }, { visibility, allowPublicEdits, members });
}

const boardTitles = (page) => page.evaluate(() => serializeProjectData().notes.map((note) => note.title));

// A signed-in page that reloads with the project in its address, as a share link opens; done
// once the project is open (or the offer to follow it is shown).
async function openThroughLink(page, projectId) {
  await page.goto(session.url(`/canvas/index.html?project=${projectId}`));
  await page.waitForFunction(() => !new URLSearchParams(location.search).has('project')
    && ([...document.querySelectorAll('.cloud-toast')].some((toast) => toast.textContent === 'Project loaded!')
      || document.getElementById('app-dialog-title')?.textContent === 'Follow Public Project?'), null, { timeout: 30000 });
}

test('each access level opens a project through its share link; strangers and signed-out visitors are refused', async () => {
  const owner = await signedInBoard();
  const editor = await signedInBoard();
  const viewer = await signedInBoard({ expectProblems: [/^HTTP 500: .*\/functions\/v1\/download-project$/] });
  const stranger = await signedInBoard();
  const team = await sharedProject(owner, {
    visibility: 'team',
    members: [{ email: editor.email, role: 'editor' }, { email: viewer.email, role: 'viewer' }],
  });
  const open = await sharedProject(owner, { visibility: 'public', allowPublicEdits: true });
  const closed = await sharedProject(owner, { visibility: 'private' });

  const cases = [
    { who: owner, project: team, level: 'owner' },
    { who: editor, project: team, level: 'editor' },
    { who: viewer, project: team, level: 'viewer' },
    { who: stranger, project: team, error: 'Project not found or access denied' },
    { who: stranger, project: open, level: 'editor' },
    { who: stranger, project: closed, error: 'Project not found or access denied' },
    { who: editor, project: closed, error: 'Project not found or access denied' },
  ];
  for (const entry of cases) {
    const name = `${entry.who.email} -> ${entry.level || entry.error}`;
    const { page } = entry.who;
    await page.evaluate(() => clearCanvas({ skipDirtyMark: true }));
    await clearToasts(page);
    const result = await page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), entry.project);
    if (entry.error) {
      assert.deepEqual(result, { error: entry.error }, name);
      assert.deepEqual(await nextToast(page), { type: 'error', text: entry.error }, name);
      assert.deepEqual(await boardTitles(page), [], name);
      continue;
    }
    assert.deepEqual([result.success, result.accessLevel, result.project.id], [true, entry.level, entry.project], name);
    assert.deepEqual(await boardTitles(page), ['Shared Note'], name);
    assert.deepEqual(await page.evaluate(() => [getCloudProject()?.id, getCloudAccessLevel(), state.isProjectDirty]),
      [entry.project, entry.level, false], name);
  }

  // Viewers keep the row with its version; a matching version still loads the board afresh.
  const cachedEntry = await viewer.page.evaluate((id) => JSON.parse(localStorage.getItem(`quorvane-project-cache-${id}`)), team);
  assert.deepEqual([Object.keys(cachedEntry), cachedEntry.data.id, typeof cachedEntry.version], [['data', 'version', 'cachedAt'], team, 'number']);
  assert.equal(await editor.page.evaluate((id) => localStorage.getItem(`quorvane-project-cache-${id}`), team), null);
  await viewer.page.evaluate(() => clearCanvas({ skipDirtyMark: true }));
  assert.equal((await viewer.page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), team)).success, true);
  assert.deepEqual(await boardTitles(viewer.page), ['Shared Note']);
  // When that load fails, the cached row alone does not make the old board this project.
  await viewer.page.evaluate(() => {
    clearCurrentProject();
    createNote(50, 50, 'Own Board', 'regular');
  });
  await viewer.page.route('**/functions/v1/download-project', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"down"}' }));
  const failed = await viewer.page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), team);
  assert.equal(failed.success, undefined);
  assert.deepEqual(await viewer.page.evaluate(() => getCloudProject()), null);
  assert.deepEqual((await boardTitles(viewer.page)).sort(), ['Own Board', 'Shared Note']);
  await viewer.page.unroute('**/functions/v1/download-project');

  // The same through the page address: the parameter goes, the project opens.
  await openThroughLink(viewer.page, team);
  assert.deepEqual(await viewer.page.evaluate(() => [getCloudProject()?.id, getCloudAccessLevel(), location.search]), [team, 'viewer', '']);
  assert.deepEqual(await boardTitles(viewer.page), ['Shared Note']);

  // Signed out: the sign-in dialog instead of the project.
  const visitor = await session.openBoard();
  await visitor.waitForFunction(() => Boolean(window.getSupabase?.()));
  const refused = await visitor.evaluate((id) => openProjectLive(id), open);
  assert.deepEqual(refused, { error: 'Project not found or access denied' });
  assert.deepEqual(await nextToast(visitor), { type: 'error', text: 'Please sign in to open shared projects' });
  assert.equal(await visitor.evaluate(() => getComputedStyle(document.getElementById('cloud-auth-modal')).display), 'flex');
});

test('an open that fails leaves the board, the open project and the unsaved work as they were', async () => {
  const { page } = await signedInBoard({
    expectProblems: [/^HTTP 500: .*\/functions\/v1\/download-project$/],
  });
  const first = await sharedProject({ page });
  const second = await sharedProject({ page });
  assert.equal((await page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), first)).success, true);
  await page.evaluate(() => createNote(600, 600, 'Unsaved', 'regular', { content: 'keep me' }));
  // The open project is live, so its work is kept in the cloud and no unsaved-work copy is made.
  await page.evaluate(() => writeNonLiveAutosaveCache());
  const before = await page.evaluate(() => ({
    notes: serializeProjectData().notes.map((note) => note.title),
    project: getCloudProject()?.id,
    level: getCloudAccessLevel(),
    dirty: state.isProjectDirty,
    autosave: localStorage.getItem('quorvane-nonlive-autosave-v1') !== null,
  }));
  assert.deepEqual(before, { notes: ['Shared Note', 'Unsaved'], project: first, level: 'owner', dirty: true, autosave: false });

  await page.route('**/functions/v1/download-project', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"Storage is down"}' }));
  const cases = [
    { name: 'the archive cannot be fetched', id: second, toast: 'Failed to load: Storage is down' },
    { name: 'no such project', id: '3f2b8c1e-1111-4222-8333-444455556666', toast: 'Project not found or access denied' },
  ];
  for (const entry of cases) {
    await clearToasts(page);
    const result = await page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), entry.id);
    assert.equal(result.success, undefined, entry.name);
    assert.ok(result.error, entry.name);
    assert.deepEqual(await nextToast(page), { type: 'error', text: entry.toast }, entry.name);
    const after = await page.evaluate(() => ({
      notes: serializeProjectData().notes.map((note) => note.title),
      project: getCloudProject()?.id,
      level: getCloudAccessLevel(),
      dirty: state.isProjectDirty,
      autosave: localStorage.getItem('quorvane-nonlive-autosave-v1') !== null,
    }));
    assert.deepEqual(after, before, entry.name);
  }

  // With unsaved changes the open asks first; declining keeps everything.
  await page.unroute('**/functions/v1/download-project');
  const asked = page.evaluate((id) => openProjectLive(id), second);
  await page.waitForFunction(() => document.getElementById('app-dialog-title')?.textContent === 'Open Cloud Project');
  await page.click('#app-dialog-actions >> text=Cancel');
  assert.deepEqual(await asked, { cancelled: true });
  assert.deepEqual(await boardTitles(page), ['Shared Note', 'Unsaved']);
});

test('invite texts name a project only as a canvas link or a bare project id', async () => {
  const page = await session.openBoard();
  const id = '3f2b8c1e-1111-4222-8333-444455556666';
  const cases = [
    [id, id],
    [`  ${id.toUpperCase()}  `, id.toUpperCase()],
    [`?project=${id}`, id],
    [`https://elsewhere.example/canvas/?project=${id}`, id],
    [`https://quorvane.app/canvas?project=${id}&x=1`, id],
    [`/canvas/?project=${id}`, id],
    [`https://quorvane.app/canvas/extra?project=${id}`, ''],
    [`https://quorvane.app/canvas/?project=${id.replace('-4222-', '-6222-')}`, ''],
    [id.replace('-4222-', '-6222-'), ''],
    [id.replace('-8333-', '-c333-'), ''],
    ['https://quorvane.app/canvas/?project=', ''],
    ['not a link at all', ''],
    ['', ''],
  ];
  const answers = await page.evaluate((texts) => texts.map((text) => extractProjectIdFromInviteInput(text)), cases.map(([text]) => text));
  assert.deepEqual(answers, cases.map(([, expected]) => expected));
  assert.equal(await page.evaluate((projectId) => buildCanonicalProjectShareUrl(projectId), id), `https://quorvane.app/canvas/?project=${id}`);
});

test('a public project opened through its link offers to follow it once; following is kept in the profile', async () => {
  const owner = await signedInBoard();
  const reader = await signedInBoard();
  const project = await sharedProject(owner, { visibility: 'public' });

  await openThroughLink(reader.page, project);
  await reader.page.waitForFunction(() => document.getElementById('app-dialog-title')?.textContent === 'Follow Public Project?');
  await reader.page.click('#app-dialog-actions >> text=Follow');
  await reader.page.waitForFunction((id) => isPublicProjectFollowed(id), project);
  const stored = await reader.page.evaluate(async () => (await getSupabase().from('profiles').select('followed_public_project_ids').single()).data);
  assert.deepEqual(stored.followed_public_project_ids, [project]);

  // Followed already: the link opens without asking.
  await openThroughLink(reader.page, project);
  await reader.page.waitForFunction(() => [...document.querySelectorAll('.cloud-toast')].some((toast) => toast.textContent === 'Project loaded!'));
  assert.notEqual(await reader.page.evaluate(() => document.getElementById('app-dialog-title')?.textContent), 'Follow Public Project?');

  // The list is kept clean: no repeats, no foreign text; unfollowing removes the id.
  const results = await reader.page.evaluate(async (id) => [
    await followPublicProject('not-an-id'),
    await setFollowedPublicProjectIds([id, ` ${id} `, 'junk', id]),
    await unfollowPublicProject(id),
  ], project);
  assert.deepEqual(results, [{ error: 'Invalid project ID' }, { success: true, ids: [project] }, { success: true, ids: [] }]);
  assert.deepEqual(await reader.page.evaluate(() => getFollowedPublicProjectIds()), []);

  // Opened any other way, a public project never asks.
  const opened = await reader.page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), project);
  assert.equal(opened.accessLevel, 'viewer');
  await frames(reader.page);
  assert.equal(await reader.page.evaluate(() => getComputedStyle(document.getElementById('app-dialog-overlay')).display), 'none');
});
