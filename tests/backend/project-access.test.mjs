// Projects and their members through the real client library: what owners, editors, viewers,
// outsiders and signed-out callers may read and change, and the access level the page asks for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';
import { makeProject } from '../support/channel-probe.mjs';

let cluster;
let backend;
const people = {};
let privateId;
let publicId;
let editableId;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  for (const name of ['owner', 'editor', 'viewer', 'outsider']) people[name] = await signedInClient(backend);
  const members = { [people.editor.user.id]: 'editor', [people.viewer.user.id]: 'viewer' };
  privateId = makeProject(cluster, people.owner.user.id, members, { visibility: 'team' });
  publicId = makeProject(cluster, people.owner.user.id, members, { visibility: 'public' });
  editableId = makeProject(cluster, people.owner.user.id, {}, { visibility: 'public', allowPublicEdits: true });
});
after(async () => {
  await backend?.stop();
  cluster?.stop();
});

test('each caller\'s access level is the one the database gives', async () => {
  const cases = [
    ['owner', () => privateId, 'owner'],
    ['editor', () => privateId, 'editor'],
    ['viewer', () => privateId, 'viewer'],
    ['outsider', () => privateId, null],
    ['outsider', () => publicId, 'viewer'],
    ['outsider', () => editableId, 'editor'],
    ['viewer', () => editableId, 'editor'],
  ];
  for (const [who, project, level] of cases) {
    const { data, error } = await people[who].client.rpc('get_user_project_access', { p_project_id: project() });
    assert.equal(error, null, who);
    assert.equal(data[0]?.access_level ?? null, level, `${who} on ${project() === privateId ? 'the team project' : 'a public one'}`);
  }
  const { status } = await newClient(backend).rpc('get_user_project_access', { p_project_id: publicId });
  assert.equal(status, 401, 'signed out');
});

test('projects and members are read and changed per role', async () => {
  const signedOut = newClient(backend);
  const callers = { ...Object.fromEntries(Object.entries(people).map(([n, p]) => [n, p.client])), 'signed out': signedOut };
  const projects = (c, id) => c.from('projects').select('id').eq('id', id);
  const members = (c, id) => c.from('project_members').select('user_id').eq('project_id', id);
  const rename = (c) => c.from('projects').update({ name: 'Renamed' }).eq('id', privateId).select('id');
  const coverFields = () => ({ cover_url: `${privateId}/thumbnail.jpg`, thumbnail_updated_at: new Date().toISOString() });
  const cover = (c) => c.from('projects').update(coverFields()).eq('id', privateId).select('id');
  const promote = (c) => c.from('project_members').update({ role: 'editor' }).eq('project_id', privateId).eq('user_id', people.viewer.user.id).select('user_id');
  const cases = [
    ['owner', 'read the team project', (c) => projects(c, privateId), 1],
    ['editor', 'read the team project', (c) => projects(c, privateId), 1],
    ['viewer', 'read the team project', (c) => projects(c, privateId), 1],
    ['outsider', 'read the team project', (c) => projects(c, privateId), 0],
    ['outsider', 'read a public project', (c) => projects(c, publicId), 1],
    ['signed out', 'read a public project', (c) => projects(c, publicId), 401],
    ['viewer', 'list the members', (c) => members(c, privateId), 2],
    ['outsider', 'list a public project\'s members', (c) => members(c, publicId), 0],
    ['editor', 'rename the project', rename, 403],
    ['editor', 'record a new cover picture', cover, 1],
    ['editor', 'rename the project with its cover', (c) => c.from('projects').update({ ...coverFields(), name: 'Renamed' }).eq('id', privateId).select('id'), 403],
    ['editor', 'hand the project to itself with its cover', (c) => c.from('projects').update({ ...coverFields(), user_id: people.editor.user.id }).eq('id', privateId), 403],
    ['viewer', 'record a new cover picture', cover, 0],
    ['outsider', 'record a cover on a public project', (c) => c.from('projects').update(coverFields()).eq('id', publicId).select('id'), 0],
    ['viewer', 'promote itself', promote, 0],
    ['editor', 'remove the viewer', (c) => c.from('project_members').delete().eq('project_id', privateId).eq('user_id', people.viewer.user.id).select('user_id'), 0],
    ['editor', 'delete the project', (c) => c.from('projects').delete().eq('id', privateId).select('id'), 0],
    ['outsider', 'add itself as a member', (c) => c.from('project_members').insert({ project_id: publicId, user_id: people.outsider.user.id, role: 'editor' }), 403],
    ['outsider', 'create a project for the owner', (c) => c.from('projects').insert({ user_id: people.owner.user.id, name: 'Planted' }), 403],
    ['outsider', 'create its own project', (c) => c.from('projects').insert({ user_id: people.outsider.user.id, name: 'Mine' }).select('id'), 1],
    ['owner', 'hand the project to another user', (c) => c.from('projects').update({ user_id: people.outsider.user.id }).eq('id', privateId), 403],
    ['owner', 'rename the project', rename, 1],
    ['owner', 'promote the viewer', promote, 1],
  ];
  for (const [who, what, call, expected] of cases) {
    const { data, error, status } = await call(callers[who]);
    if (expected >= 400) {
      assert.ok(error, `${who}: ${what} is refused`);
      assert.equal(status, expected, `${who}: ${what}`);
    } else {
      assert.equal(error, null, `${who}: ${what}`);
      assert.equal(data.length, expected, `${who}: ${what}`);
    }
  }
  assert.equal(cluster.sql(`select user_id from public.projects where id = '${privateId}'`), people.owner.user.id);
  assert.equal(cluster.sql(`select cover_url from public.projects where id = '${privateId}'`), `${privateId}/thumbnail.jpg`);
});
