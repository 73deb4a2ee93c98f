// Inviting members, scheduling an account's deletion and exporting an account's data through the
// edge functions: who may call them, what they change, and that an invitation never tells whether
// an account exists.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, signedInClient } from '../support/backend-harness.mjs';
import { makeProject } from '../support/channel-probe.mjs';
import { callFunction, assetForm, patternBytes } from '../support/edge-calls.mjs';

let cluster;
let backend;
const people = {};
let projectId;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  for (const name of ['owner', 'editor', 'viewer', 'outsider', 'invitee', 'named']) people[name] = await signedInClient(backend);
  projectId = makeProject(cluster, people.owner.user.id, { [people.editor.user.id]: 'editor', [people.viewer.user.id]: 'viewer' }, { visibility: 'team' });
  cluster.sql(`update public.profiles set username = 'named_one' where id = '${people.named.user.id}'`);
});
after(async () => {
  await backend?.stop();
  cluster?.stop();
});

const roleOf = (project, user) => cluster.sql(`select role from public.project_members where project_id = '${project}' and user_id = '${user}'`);

test('only the project\'s owner invites, through the client library as the page calls it', async () => {
  const cases = [
    ['editor', 403], ['viewer', 403], ['outsider', 403], ['signed out', 401], ['owner', 200],
  ];
  for (const [who, status] of cases) {
    const person = who === 'signed out' ? null : people[who];
    const answer = await callFunction(backend, person, 'invite-member', { projectId, identifier: people.invitee.email, role: 'editor' });
    assert.equal(answer.status, status, who);
    assert.equal(roleOf(projectId, people.invitee.user.id), status === 200 ? 'editor' : '', `${who}: membership after the call`);
  }
  const refused = [
    [{ projectId, identifier: '   ', role: 'viewer' }, 'INVALID_IDENTIFIER'],
    [{ projectId: 'not-a-project', identifier: people.invitee.email }, 'INVALID_PROJECT_ID'],
  ];
  for (const [body, code] of refused) {
    const answer = await callFunction(backend, people.owner, 'invite-member', body);
    assert.deepEqual([answer.status, answer.json.code], [400, code]);
  }
  const { data, error } = await people.owner.client.functions.invoke('invite-member', {
    body: { projectId, identifier: '@Named_One', role: 'owner' },
    headers: { Authorization: `Bearer ${people.owner.session.access_token}` },
  });
  assert.equal(error, null);
  assert.equal(data.success, true);
  assert.equal(roleOf(projectId, people.named.user.id), 'viewer', 'a user name with "@" and capitals, any other role reads as viewer');
});

test('an invitation answers the same for accounts that exist and ones that do not', async () => {
  const fresh = makeProject(cluster, people.owner.user.id);
  const known = [
    ['a known e-mail, in capitals', people.outsider.email.toUpperCase(), people.outsider.user.id],
    ['a known user name', 'named_one', people.named.user.id],
    ['the owner itself', people.owner.email, null],
  ];
  const unknown = [
    ['an unknown e-mail', 'nobody-at-all@example.test'],
    ['an unknown user name', '@nobody_here'],
  ];
  const answers = [];
  for (const [what, identifier] of [...known, ...unknown]) {
    const answer = await callFunction(backend, people.owner, 'invite-member', { projectId: fresh, identifier, role: 'viewer' });
    answers.push([what, answer.status, answer.bytes.toString()]);
  }
  for (const [what, status, body] of answers) {
    assert.deepEqual([status, body], [answers[0][1], answers[0][2]], `${what} answers as the others`);
  }
  const members = cluster.sql(`select user_id from public.project_members where project_id = '${fresh}' order by user_id`).split('\n').filter(Boolean);
  assert.deepEqual(members, known.map(([, , id]) => id).filter(Boolean).sort(), 'only existing accounts other than the owner were added');
  const again = await callFunction(backend, people.owner, 'invite-member', { projectId: fresh, identifier: people.outsider.email, role: 'editor' });
  assert.equal(again.status, 200);
  assert.equal(roleOf(fresh, people.outsider.user.id), 'viewer', 'inviting a member again leaves the member as it was');
});

test('deletion is scheduled with its reason and time, once', async () => {
  const person = await signedInClient(backend);
  const cases = [
    [null, { action: 'schedule', reason: 'x'.repeat(301) }, 401],
    [person, { action: 'delete', reason: null }, 400],
    [person, { reason: null }, 400],
    [person, { action: 'schedule', reason: 'x'.repeat(301) }, 400],
    [person, { action: 'schedule', reason: `  ${'é'.repeat(300)}  ` }, 200],
    [person, { action: 'schedule', reason: 'changed my mind' }, 200],
  ];
  const answers = [];
  for (const [who, body, status] of cases) {
    const answer = await callFunction(backend, who, 'delete-account', body);
    assert.equal(answer.status, status, JSON.stringify(body).slice(0, 60));
    answers.push(answer.json);
  }
  const row = cluster.sql(`select reason, round(extract(epoch from delete_after - requested_at) / 86400)
    from app_private.account_deletions where user_id = '${person.user.id}'`);
  assert.equal(row, `${'é'.repeat(300)}|14`, 'the first request stands: its trimmed reason and 14 days');
  assert.match(answers[4].message, /scheduled/);
  assert.equal(answers[5].deleteAfter, answers[4].deleteAfter);

  const quiet = await signedInClient(backend);
  const { data, error } = await quiet.client.functions.invoke('delete-account', {
    body: { action: 'schedule', reason: null },
    headers: { Authorization: `Bearer ${quiet.session.access_token}` },
  });
  assert.equal(error, null);
  assert.equal(data.success, true);
  assert.equal(cluster.sql(`select coalesce(reason, 'none') from app_private.account_deletions where user_id = '${quiet.user.id}'`), 'none');
});

test('the export holds the caller\'s own data and nobody else\'s', async () => {
  const person = await signedInClient(backend);
  const own = makeProject(cluster, person.user.id);
  const shared = makeProject(cluster, people.owner.user.id, { [person.user.id]: 'editor' }, { visibility: 'team' });
  await callFunction(backend, person, 'upload-project-asset', assetForm(own, 'res-mine', patternBytes(12), { type: 'image/png' }));
  await callFunction(backend, person, 'delete-account', { action: 'schedule', reason: 'testing' });
  await person.client.rpc('upsert_project_item', { p_project_id: own, p_item_id: 'note-1', p_type: 'note', p_data: { text: 'mine' } });
  await people.owner.client.rpc('upsert_project_item', { p_project_id: shared, p_item_id: 'note-2', p_type: 'note', p_data: { text: 'theirs' } });
  await person.client.rpc('register_project_font', {
    p_project_id: own, p_storage_path: `${own}/fonts/brand.woff2`, p_font_family: 'Brand Sans',
    p_original_name: 'brand.woff2', p_mime_type: 'font/woff2', p_file_size_bytes: 2048,
  });
  await person.client.rpc('insert_project_message', { p_project_id: shared, p_message_text: 'hello from me' });
  await people.owner.client.rpc('insert_project_message', { p_project_id: shared, p_message_text: 'hello from the owner' });

  const { data, error } = await person.client.functions.invoke('export-data', {
    headers: { Authorization: `Bearer ${person.session.access_token}` },
  });
  assert.equal(error, null);
  assert.equal(data.account.id, person.user.id);
  assert.equal(data.account.email, person.email);
  assert.equal(data.profile.id, person.user.id);
  assert.deepEqual(data.projects.map((p) => p.id), [own]);
  assert.deepEqual(data.memberships.map((m) => [m.project_id, m.role]), [[shared, 'editor']]);
  assert.deepEqual(data.stored_objects.map((o) => [o.path, o.size_bytes, o.content_type]), [[`${own}/assets/res-mine`, 12, 'image/png']]);
  assert.equal(data.account_deletion.reason, 'testing');
  assert.deepEqual(data.project_items.map((i) => [i.project_id, i.item_id, i.data.text]), [[own, 'note-1', 'mine']]);
  assert.deepEqual(data.project_fonts.map((f) => [f.project_id, f.font_family]), [[own, 'Brand Sans']]);
  assert.deepEqual(data.chat_messages.map((m) => [m.project_id, m.message_text]), [[shared, 'hello from me']]);
  const text = JSON.stringify(data);
  for (const foreign of [people.owner.user.id, people.owner.email]) assert.ok(!text.includes(foreign), `holds nothing of ${foreign}`);
  assert.ok(!/encrypted_password|argon2/i.test(text), 'no password hash');

  assert.equal((await callFunction(backend, null, 'export-data')).status, 401);
});

test('unknown functions and other methods are refused', async () => {
  const unknown = await callFunction(backend, people.owner, 'no-such-function', {});
  assert.equal(unknown.status, 404);
  const response = await fetch(`${backend.url}/functions/v1/export-data`, {
    method: 'GET', headers: { apikey: backend.anonKey, Authorization: `Bearer ${people.owner.session.access_token}` },
  });
  assert.equal(response.status, 405);
});
