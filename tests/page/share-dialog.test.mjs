// The share dialog against the real backend: members invited by e-mail and @username, their roles
// changed and removed, and what each role may then do; names shown as text; the visibility, its
// hint, the share link and public editing; and a visibility change refused for a project not open.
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

async function savedProject(page, name) {
  return page.evaluate(async (projectName) => {
    createNote(200, 200, 'Board Note', 'regular', { content: 'hello' });
    const saved = await saveProjectToCloud(projectName);
    if (!saved.success) throw new Error(saved.error);
    return saved.projectId;
  }, name);
}

async function chooseVisibility(page, value) {
  await clearToasts(page);
  await page.evaluate((visibility) => {
    const select = document.getElementById('project-visibility-select');
    select.value = visibility;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
  return nextToast(page);
}

const memberRows = (page) => page.evaluate(() => [...document.querySelectorAll('#share-members-list .share-member')].map((row) => ({
  name: row.querySelector('.share-member-name').textContent,
  secondary: row.querySelector('.share-member-username')?.textContent || '',
  badge: row.querySelector('.member-role')?.textContent || row.querySelector('select')?.value,
  removable: Boolean(row.querySelector('.share-member-remove')),
  markup: row.querySelector('.share-member-info img, .share-member-info b') !== null,
})));

// What a member may do with the project, as the backend answers it.
const abilities = (page, projectId) => page.evaluate(async (id) => {
  const level = await getAccessLevel(id);
  const write = await getSupabase().rpc('upsert_project_item',
    { p_project_id: id, p_item_id: `probe-${Date.now()}`, p_type: 'note', p_data: {}, p_z_index: 0 });
  const rows = await getSupabase().from('projects').select('id').eq('id', id);
  return { level, writes: !write.error, reads: (rows.data || []).length === 1 };
}, projectId);

test('members are invited, change role and are removed, and each role can then do what it may', async () => {
  const refusedWrites = { expectProblems: [/^HTTP 403: .*\/rpc\/upsert_project_item$/] };
  const owner = await signedInBoard();
  const first = await signedInBoard(refusedWrites);
  const second = await signedInBoard(refusedWrites);
  // Names other users chose are shown as text, never as markup.
  await first.page.evaluate(async () => {
    await getSupabase().from('profiles').update({ display_name: '<img src=x onerror="window.__owned=1"><b>Ann</b>' }).eq('id', getUser().id);
    await getSupabase().rpc('update_username', { p_username: 'ann_editor' });
  });
  await second.page.evaluate(() => getSupabase().rpc('update_username', { p_username: 'bob_viewer' }));

  const projectId = await savedProject(owner.page, 'Team Board');
  assert.equal((await owner.page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), projectId)).success, true);
  await owner.page.evaluate((id) => openShareModal(id), projectId);
  await owner.page.waitForFunction(() => document.querySelectorAll('#share-members-list .share-member').length === 1);
  assert.deepEqual(await chooseVisibility(owner.page, 'team'), { type: 'success', text: 'Project ready for collaboration!' });
  // The change ends with its own toast; an invite cleared before it would meet that one.
  await owner.page.waitForFunction(() => [...document.querySelectorAll('.cloud-toast')].some((toast) => toast.textContent === 'Visibility updated'));

  const invite = async (identifier, role) => {
    await clearToasts(owner.page);
    await owner.page.fill('#share-email-input', identifier);
    await owner.page.evaluate((value) => { document.getElementById('share-role-select').value = value; }, role);
    await owner.page.click('#share-invite-btn');
    return nextToast(owner.page);
  };
  assert.deepEqual(await invite(first.email.toUpperCase(), 'editor'), { type: 'success', text: 'Invite request received' });
  assert.deepEqual(await invite('@bob_viewer', 'viewer'), { type: 'success', text: 'Invite request received' });
  await owner.page.waitForFunction(() => document.querySelectorAll('#share-members-list .share-member').length === 3);
  assert.equal(await owner.page.inputValue('#share-email-input'), '');

  const ownerName = owner.email.split('@')[0];
  const sorted = [{ id: first.user.id, row: 'first' }, { id: second.user.id, row: 'second' }].sort((a, b) => a.id.localeCompare(b.id));
  const expectedRow = {
    first: { name: '<img src=x onerror="window.__owned=1"><b>Ann</b>', secondary: '@ann_editor', badge: 'editor', removable: true, markup: false },
    second: { name: second.email.split('@')[0], secondary: '@bob_viewer', badge: 'viewer', removable: true, markup: false },
  };
  assert.deepEqual(await memberRows(owner.page), [
    { name: ownerName, secondary: '', badge: 'owner', removable: false, markup: false },
    ...sorted.map(({ row }) => expectedRow[row]),
  ]);
  assert.equal(await owner.page.evaluate(() => window.__owned), undefined);

  const stages = [
    { name: 'as invited', first: { level: 'editor', writes: true, reads: true }, second: { level: 'viewer', writes: false, reads: true } },
    {
      name: 'editor made viewer',
      act: async () => {
        await clearToasts(owner.page);
        await owner.page.evaluate((userId) => {
          const select = document.querySelector(`.share-member[data-user-id="${userId}"] select`);
          select.value = 'viewer';
          select.dispatchEvent(new Event('change', { bubbles: true }));
        }, first.user.id);
        assert.deepEqual(await nextToast(owner.page), { type: 'success', text: 'Role updated to viewer' });
      },
      first: { level: 'viewer', writes: false, reads: true },
      second: { level: 'viewer', writes: false, reads: true },
    },
    {
      name: 'viewer removed',
      act: async () => {
        await clearToasts(owner.page);
        await owner.page.hover(`.share-member[data-user-id="${second.user.id}"]`);
        await owner.page.click(`.share-member[data-user-id="${second.user.id}"] .share-member-remove`);
        assert.deepEqual(await nextToast(owner.page), { type: 'success', text: 'Member removed' });
        await owner.page.waitForFunction(() => document.querySelectorAll('#share-members-list .share-member').length === 2);
      },
      first: { level: 'viewer', writes: false, reads: true },
      second: { level: null, writes: false, reads: false },
    },
  ];
  for (const stage of stages) {
    await stage.act?.();
    assert.deepEqual(await abilities(first.page, projectId), stage.first, `${stage.name}: first member`);
    assert.deepEqual(await abilities(second.page, projectId), stage.second, `${stage.name}: second member`);
  }

  // Refused changes: the owner's own row, and a member trying what only the owner may.
  await clearToasts(owner.page);
  await owner.page.evaluate((userId) => updateMemberRole(userId, 'viewer', null), owner.user.id);
  assert.deepEqual(await nextToast(owner.page), { type: 'error', text: 'Owner role cannot be changed' });
  await clearToasts(owner.page);
  await owner.page.evaluate((userId) => removeMember(userId), owner.user.id);
  assert.deepEqual(await nextToast(owner.page), { type: 'error', text: 'Project owner cannot be removed' });

  await first.page.evaluate((id) => openShareModal(id), projectId);
  await first.page.waitForFunction(() => document.querySelectorAll('#share-members-list .share-member').length === 2);
  assert.deepEqual((await memberRows(first.page)).map((row) => [row.badge, row.removable]), [['owner', false], ['viewer', false]]);
  assert.equal(await first.page.textContent('.share-member-you'), 'You');
  await clearToasts(first.page);
  await first.page.evaluate(() => updateMemberRole('00000000-0000-4000-8000-000000000009', 'editor', null));
  assert.deepEqual(await nextToast(first.page), { type: 'error', text: 'Failed to update role: Member not found' });
  await clearToasts(first.page);
  await first.page.evaluate(() => removeMember('00000000-0000-4000-8000-000000000009'));
  assert.deepEqual(await nextToast(first.page), { type: 'error', text: 'Failed to remove member: Member not found' });
});

test('the visibility sets the hint, the share link and public editing; a project not open stays private', async () => {
  const owner = await signedInBoard();
  const other = await savedProject(owner.page, 'Not Open');
  const projectId = await savedProject(owner.page, 'Open One');
  assert.equal((await owner.page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), projectId)).success, true);

  // Sharing a project that is not the open board is refused and changes nothing.
  await owner.page.evaluate((id) => openShareModal(id), other);
  await owner.page.waitForFunction(() => document.getElementById('share-project-link').placeholder.startsWith('Link will appear'));
  const refused = await chooseVisibility(owner.page, 'team');
  assert.equal(refused.type, 'error');
  assert.deepEqual(await owner.page.evaluate(async (id) => [
    document.getElementById('project-visibility-select').value,
    (await getSupabase().from('projects').select('visibility, sync_mode').eq('id', id).single()).data,
  ], other), ['private', { visibility: 'private', sync_mode: 'simple' }]);
  await owner.page.evaluate(() => closeShareModal());

  await owner.page.evaluate((id) => openShareModal(id), projectId);
  const link = `https://quorvane.app/canvas/?project=${projectId}`;
  const view = () => owner.page.evaluate(() => ({
    hint: document.getElementById('visibility-hint').textContent,
    link: document.getElementById('share-project-link').value,
    buttons: ['copy-project-link-btn', 'revoke-share-link-btn'].map((id) => document.getElementById(id).disabled),
    publicEdits: !document.getElementById('public-edit-controls').hidden,
    opacity: document.getElementById('share-link-card').style.opacity,
  }));
  const cases = [
    { to: 'team', toast: 'Visibility updated', hint: 'Invited team members can access this project.', link, buttons: [false, false], publicEdits: false, opacity: '1' },
    { to: 'public', toast: 'Visibility updated', hint: 'Any signed-in user with the link can view this project.', link, buttons: [false, false], publicEdits: true, opacity: '1' },
    { to: 'private', toast: 'Visibility updated', hint: 'Only you can access this project.', link: '', buttons: [true, true], publicEdits: false, opacity: '0.75' },
  ];
  for (const entry of cases) {
    await chooseVisibility(owner.page, entry.to);
    await owner.page.waitForFunction((text) => [...document.querySelectorAll('.cloud-toast')].some((toast) => toast.textContent === text), entry.toast);
    await owner.page.waitForFunction((hint) => document.getElementById('visibility-hint').textContent === hint, entry.hint);
    await owner.page.waitForFunction((value) => document.getElementById('share-project-link').value === value, entry.link);
    const { toast, to, ...expected } = entry;
    assert.deepEqual(await view(), expected, to);
    if (to === 'public') {
      await clearToasts(owner.page);
      await owner.page.click('#allow-public-edits-checkbox');
      assert.deepEqual(await nextToast(owner.page), { type: 'success', text: 'Public editing enabled' });
      assert.equal(await owner.page.evaluate(async (id) => (await getSupabase().from('projects').select('allow_public_edits').eq('id', id).single()).data.allow_public_edits, projectId), true);
    }
  }
  // Going private also ends public editing.
  assert.deepEqual(await owner.page.evaluate(async (id) => [
    (await getSupabase().from('projects').select('visibility, allow_public_edits').eq('id', id).single()).data,
    document.getElementById('allow-public-edits-checkbox').checked,
  ], projectId), [{ visibility: 'private', allow_public_edits: false }, false]);

  await clearToasts(owner.page);
  await owner.page.evaluate(() => revokeShareLink());
  assert.deepEqual(await nextToast(owner.page), { type: 'error', text: 'Share link is already disabled' });
  await clearToasts(owner.page);
  await owner.page.evaluate(() => copyProjectLink());
  assert.deepEqual(await nextToast(owner.page), { type: 'error', text: 'No link to copy. Set visibility to Team or Public.' });

  await chooseVisibility(owner.page, 'public');
  await owner.page.waitForFunction((value) => document.getElementById('share-project-link').value === value, link);
  await frames(owner.page);
  await owner.page.screenshot({ path: '/tmp/share-dialog.png' });
  await owner.page.setViewportSize({ width: 560, height: 800 });
  await frames(owner.page);
  await owner.page.screenshot({ path: '/tmp/share-dialog-narrow.png' });
});
