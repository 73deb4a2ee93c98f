// Sharing through the real client library: the member list with names that the share dialog shows,
// and the public projects a user follows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';
import { makeProject } from '../support/channel-probe.mjs';

let cluster;
let backend;
const people = {};
let callers;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  for (const name of ['owner', 'editor', 'viewer', 'outsider']) people[name] = await signedInClient(backend);
  callers = { ...Object.fromEntries(Object.entries(people).map(([n, p]) => [n, p.client])), 'signed out': newClient(backend) };
});
after(async () => {
  await backend?.stop();
  cluster?.stop();
});

const followedOf = (who) => JSON.parse(cluster.sql(`select to_json(followed_public_project_ids) from public.profiles
  where id = '${people[who].user.id}'`));

test('the member list names the owner once and first, then the members, for insiders only', async () => {
  // The editor joins first, the viewer later; the owner is also listed as a member row.
  const project = makeProject(cluster, people.owner.user.id, { [people.editor.user.id]: 'editor' }, { visibility: 'public' });
  cluster.sql(`insert into public.project_members (project_id, user_id, role) values
    ('${project}', '${people.viewer.user.id}', 'viewer'), ('${project}', '${people.owner.user.id}', 'editor')`);
  cluster.sql(`update public.profiles set username = 'the_editor', avatar_url = 'https://example.test/e.png'
    where id = '${people.editor.user.id}'`);
  const expected = [
    { user_id: people.owner.user.id, role: 'owner', username: null, display_name: people.owner.email.split('@')[0], avatar_url: null },
    { user_id: people.editor.user.id, role: 'editor', username: 'the_editor', display_name: people.editor.email.split('@')[0], avatar_url: 'https://example.test/e.png' },
    { user_id: people.viewer.user.id, role: 'viewer', username: null, display_name: people.viewer.email.split('@')[0], avatar_url: null },
  ];
  const cases = [['owner', expected], ['viewer', expected], ['outsider', 403], ['signed out', 401]];
  for (const [who, outcome] of cases) {
    const { data, error, status } = await callers[who].rpc('list_project_members_with_profiles', { p_project_id: project });
    if (Array.isArray(outcome)) {
      assert.equal(error, null, who);
      assert.deepEqual(data, outcome, who);
    } else {
      assert.ok(error, `${who} is refused`);
      assert.equal(status, outcome, who);
    }
  }
});

test('the followed projects are stored without repeats, at most 200, for the caller only', async () => {
  const [a, b, c] = [randomUUID(), randomUUID(), randomUUID()];
  const many = Array.from({ length: 205 }, () => randomUUID());
  const cases = [
    ['a list', [a, b], [a, b]],
    ['repeats, the first kept', [b, a, b, c, a], [b, a, c]],
    ['gaps', [a, null, b], [a, b]],
    ['more than 200', many, many.slice(0, 200)],
    ['nothing', [], []],
  ];
  for (const [what, sent, kept] of cases) {
    const { data, error } = await people.outsider.client.rpc('set_followed_public_projects', { p_project_ids: sent });
    assert.equal(error, null, what);
    assert.deepEqual(data, kept, `${what}: the answer`);
    assert.deepEqual(followedOf('outsider'), kept, `${what}: the profile`);
  }
  const { status } = await callers['signed out'].rpc('set_followed_public_projects', { p_project_ids: [a] });
  assert.equal(status, 401, 'signed out');
  assert.deepEqual(followedOf('owner'), [], 'other profiles are untouched');
});

test('a user writes only its own followed list directly', async () => {
  const id = randomUUID();
  const cases = [
    ['owner', 'owner', 1],
    ['viewer', 'owner', 0],
  ];
  for (const [who, whose, rows] of cases) {
    const { data, error } = await callers[who].from('profiles').update({ followed_public_project_ids: [id] })
      .eq('id', people[whose].user.id).select('id');
    assert.equal(error, null, who);
    assert.equal(data.length, rows, `${who} writes ${whose}'s list`);
  }
  assert.deepEqual(followedOf('owner'), [id]);
});
