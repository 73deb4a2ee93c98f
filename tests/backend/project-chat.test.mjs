// A project's chat through the real client library: who reads, posts and deletes, the message
// limits, the posting rate, and paging back through older messages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';
import { makeProject } from '../support/channel-probe.mjs';

let cluster;
let backend;
const people = {};
let callers;
let teamId;
let publicId;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  for (const name of ['owner', 'editor', 'viewer', 'outsider']) people[name] = await signedInClient(backend);
  const members = { [people.editor.user.id]: 'editor', [people.viewer.user.id]: 'viewer' };
  teamId = makeProject(cluster, people.owner.user.id, members, { visibility: 'team' });
  publicId = makeProject(cluster, people.owner.user.id, {}, { visibility: 'public' });
  callers = { ...Object.fromEntries(Object.entries(people).map(([n, p]) => [n, p.client])), 'signed out': newClient(backend) };
});
after(async () => {
  await backend?.stop();
  cluster?.stop();
});

const list = (c, project, extra = {}) => c.rpc('list_project_messages', { p_project_id: project, p_limit: 100, p_before: null, ...extra });
const post = (c, project, text) => c.rpc('insert_project_message', { p_project_id: project, p_message_text: text });
const drop = (c, messageId) => c.rpc('delete_project_message', { p_message_id: messageId });
// Messages written directly, so rate and paging cases start from a known history.
const plant = (project, userId, text, secondsAgo = 60) => cluster.sql(`insert into public.project_messages
  (project_id, user_id, message_text, created_at) values ('${project}', '${userId}', '${text}', now() - interval '${secondsAgo} seconds') returning id`).split('\n')[0];
const exists = (messageId) => cluster.sql(`select count(*) from public.project_messages where id = '${messageId}'`) === '1';

test('messages are read and posted per role', async () => {
  const cases = [
    ['owner', teamId, true],
    ['editor', teamId, true],
    ['viewer', teamId, true],
    ['outsider', teamId, 403],
    ['outsider', publicId, true],
    ['signed out', teamId, 401],
  ];
  for (const [who, project, allowed] of cases) {
    const name = `${who} on the ${project === teamId ? 'team' : 'public'} project`;
    const posted = await post(callers[who], project, `hello from ${who}`);
    const read = await list(callers[who], project);
    if (allowed === true) {
      assert.equal(posted.error, null, name);
      assert.equal(posted.data[0].message_text, `hello from ${who}`, name);
      assert.equal(posted.data[0].user_id, people[who].user.id, `${name}: the author is the caller`);
      assert.equal(read.error, null, name);
      assert.ok(read.data.some((m) => m.id === posted.data[0].id), `${name}: reads its own message`);
    } else {
      for (const [call, result] of [['post', posted], ['read', read]]) {
        assert.ok(result.error, `${name}: ${call} refused`);
        assert.equal(result.status, allowed, `${name}: ${call}`);
      }
    }
  }
  const [newest] = (await list(people.viewer.client, teamId)).data;
  assert.equal(newest.display_name, people.viewer.email.split('@')[0], 'rows carry the author\'s names');
});

test('a message is deleted by its author or the project\'s owner only', async () => {
  const cases = [
    ['viewer', 'its own message', 'viewer', true],
    ['owner', 'a member\'s message', 'editor', true],
    ['editor', 'another member\'s message', 'viewer', 403],
    ['outsider', 'a member\'s message', 'editor', 403],
    ['signed out', 'a member\'s message', 'editor', 401],
  ];
  for (const [who, what, author, outcome] of cases) {
    const name = `${who}: ${what}`;
    const id = plant(teamId, people[author].user.id, 'to delete');
    const { error, status } = await drop(callers[who], id);
    if (outcome === true) {
      assert.equal(error, null, name);
    } else {
      assert.ok(error, `${name} refused`);
      assert.equal(status, outcome, name);
    }
    assert.equal(exists(id), outcome !== true, name);
  }
  const { error } = await drop(people.owner.client, '00000000-0000-4000-8000-000000000000');
  assert.equal(error?.code, 'P0002', 'an unknown message');
});

test('message text is 1 to 2000 characters, kept as typed', async () => {
  const cases = [
    ['empty', '', false],
    ['only spaces', '   ', false],
    ['2000 characters', 'x'.repeat(2000), 'x'.repeat(2000)],
    ['2001 characters', 'x'.repeat(2001), false],
    ['2000 after trimming', ` ${'y'.repeat(2000)} `, 'y'.repeat(2000)],
    ['markup', '<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
  ];
  for (const [what, text, kept] of cases) {
    // A fresh project each time keeps the posting rate out of the way.
    const project = makeProject(cluster, people.owner.user.id);
    const { data, error } = await post(people.owner.client, project, text);
    if (kept === false) {
      assert.equal(error?.code, '22023', what);
      assert.equal(cluster.sql(`select count(*) from public.project_messages where project_id = '${project}'`), '0', what);
    } else {
      assert.equal(error, null, what);
      assert.equal(data[0].message_text, kept, what);
    }
  }
});

test('an author posts at most 3 messages every 10 seconds to one project', async () => {
  const project = makeProject(cluster, people.owner.user.id, { [people.editor.user.id]: 'editor' });
  const other = makeProject(cluster, people.owner.user.id);
  plant(project, people.owner.user.id, 'long ago', 11);
  for (const n of [1, 2, 3]) assert.equal((await post(people.owner.client, project, `m${n}`)).error, null, `message ${n}`);
  const fourth = await post(people.owner.client, project, 'm4');
  assert.ok(fourth.error, 'the 4th message is refused');
  assert.match(fourth.error.message, /rate/);
  assert.equal((await post(people.editor.client, project, 'e1')).error, null, 'another author is not held back');
  assert.equal((await post(people.owner.client, other, 'elsewhere')).error, null, 'another project is not held back');
});

test('messages page back from newest to oldest', async () => {
  const project = makeProject(cluster, people.owner.user.id);
  const values = Array.from({ length: 105 }, (_, n) => `('${project}', '${people.owner.user.id}', 'm${n}', now() - interval '${200 - n} seconds')`);
  cluster.sql(`insert into public.project_messages (project_id, user_id, message_text, created_at) values ${values.join(', ')}`);
  const texts = (rows) => rows.map((m) => m.message_text);
  const expected = (from, to) => Array.from({ length: from - to + 1 }, (_, i) => `m${from - i}`);

  const first = await list(people.owner.client, project);
  assert.equal(first.error, null);
  assert.deepEqual(texts(first.data), expected(104, 5), 'the newest 100, newest first');
  const rest = await list(people.owner.client, project, { p_before: first.data.at(-1).created_at });
  assert.deepEqual(texts(rest.data), expected(4, 0), 'then the 5 before them');
  const limits = [[3, 3], [500, 100], [0, 1]];
  for (const [asked, given] of limits) {
    const { data } = await list(people.owner.client, project, { p_limit: asked });
    assert.equal(data.length, given, `a limit of ${asked}`);
  }
});
