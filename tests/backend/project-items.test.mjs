// A live project's item rows through the real client library: who reads and writes them, writes
// arriving out of order, deletions that late writes must not undo, and the version viewers cache by.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';
import { makeProject } from '../support/channel-probe.mjs';

let cluster;
let backend;
const people = {};
let callers;
let projectId;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  for (const name of ['owner', 'editor', 'viewer', 'outsider']) people[name] = await signedInClient(backend);
  projectId = makeProject(cluster, people.owner.user.id,
    { [people.editor.user.id]: 'editor', [people.viewer.user.id]: 'viewer' }, { visibility: 'team' });
  callers = { ...Object.fromEntries(Object.entries(people).map(([n, p]) => [n, p.client])), 'signed out': newClient(backend) };
});
after(async () => {
  await backend?.stop();
  cluster?.stop();
});

const owner = () => people.owner.client;
const stored = (project, itemId) =>
  JSON.parse(cluster.sql(`select coalesce(json_agg(data), '[]') from public.project_items
    where project_id = '${project}' and item_id = '${itemId}'`))[0] ?? null;
const markerOf = (project, itemId) =>
  cluster.sql(`select count(*) from public.project_item_deletions where project_id = '${project}' and item_id = '${itemId}'`);

// Times relative to the server's clock, as the page calibrates to it.
async function serverClock() {
  const { data, error } = await owner().rpc('get_server_time');
  assert.equal(error, null);
  const base = Date.parse(data);
  assert.ok(Number.isFinite(base), `server time ${data} parses as a date`);
  return (offsetMs) => new Date(base + offsetMs).toISOString();
}

const upsert = (c, project, itemId, data, updatedAt) => c.rpc('upsert_project_item', {
  p_project_id: project, p_item_id: itemId, p_type: 'note', p_data: data, p_z_index: 1,
  ...(updatedAt ? { p_updated_at: updatedAt } : {}),
});
const batch = (c, project, items) => c.rpc('batch_upsert_items', { p_project_id: project, p_items: items });
const remove = (c, project, itemId) => c.rpc('delete_project_item', { p_project_id: project, p_item_id: itemId });

test('items are read and written per role', async () => {
  const editable = makeProject(cluster, people.owner.user.id, {}, { visibility: 'public', allowPublicEdits: true });
  const readOnly = makeProject(cluster, people.owner.user.id, {}, { visibility: 'public' });
  for (const project of [projectId, editable, readOnly]) {
    assert.equal((await upsert(owner(), project, 'seed', { v: 0 })).error, null);
  }
  const read = (project) => (c) => c.from('project_items').select('item_id').eq('project_id', project);
  // expected: a row count for reads, 'ok' for a write that lands, or the refusal's status
  const cases = [
    ['owner', 'upsert', (c) => upsert(c, projectId, 'by-owner', { v: 1 }), 'ok', 'by-owner'],
    ['editor', 'upsert', (c) => upsert(c, projectId, 'by-editor', { v: 1 }), 'ok', 'by-editor'],
    ['viewer', 'upsert', (c) => upsert(c, projectId, 'by-viewer', { v: 1 }), 403, 'by-viewer'],
    ['outsider', 'upsert', (c) => upsert(c, projectId, 'by-outsider', { v: 1 }), 403, 'by-outsider'],
    ['signed out', 'upsert', (c) => upsert(c, projectId, 'by-anon', { v: 1 }), 401, 'by-anon'],
    ['editor', 'batch upsert', (c) => batch(c, projectId, [{ item_id: 'batch-editor', type: 'path', data: {}, z_index: 0 }]), 'ok', 'batch-editor'],
    ['viewer', 'batch upsert', (c) => batch(c, projectId, [{ item_id: 'batch-viewer', type: 'path', data: {}, z_index: 0 }]), 403, 'batch-viewer'],
    ['outsider', 'batch upsert', (c) => batch(c, projectId, [{ item_id: 'batch-outsider', type: 'path', data: {}, z_index: 0 }]), 403, 'batch-outsider'],
    ['signed out', 'batch upsert', (c) => batch(c, projectId, [{ item_id: 'batch-anon', type: 'path', data: {}, z_index: 0 }]), 401, 'batch-anon'],
    ['viewer', 'delete', (c) => remove(c, projectId, 'seed'), 403],
    ['outsider', 'delete', (c) => remove(c, projectId, 'seed'), 403],
    ['signed out', 'delete', (c) => remove(c, projectId, 'seed'), 401],
    ['viewer', 'delete through the table', (c) => c.from('project_items').delete().eq('project_id', projectId).select('item_id'), 0],
    ['outsider', 'delete through the table', (c) => c.from('project_items').delete().eq('project_id', projectId).select('item_id'), 0],
    ['owner', 'insert through the table', (c) => c.from('project_items').insert({ project_id: projectId, item_id: 'raw', type: 'note', data: {}, updated_at: new Date().toISOString() }), 403],
    ['owner', 'update through the table', (c) => c.from('project_items').update({ data: {} }).eq('project_id', projectId), 403],
    ['outsider', 'upsert to a public project open for edits', (c) => upsert(c, editable, 'public-edit', { v: 1 }), 'ok', 'public-edit', editable],
    ['outsider', 'upsert to a public project', (c) => upsert(c, readOnly, 'public-view', { v: 1 }), 403, 'public-view', readOnly],
    ['viewer', 'read', read(projectId), 4],
    ['outsider', 'read', read(projectId), 0],
    ['outsider', 'read a public project', read(readOnly), 1],
    ['signed out', 'read', read(projectId), 401],
    ['viewer', 'ask the version', (c) => c.rpc('get_project_version', { p_project_id: projectId }), 'ok'],
    ['outsider', 'ask the version', (c) => c.rpc('get_project_version', { p_project_id: projectId }), 403],
    ['signed out', 'ask the server time', (c) => c.rpc('get_server_time'), 401],
  ];
  for (const [who, what, call, expected, itemId, project = projectId] of cases) {
    const name = `${who}: ${what}`;
    const { data, error, status } = await call(callers[who]);
    if (typeof expected === 'number' && expected >= 400) {
      assert.ok(error, `${name} is refused`);
      assert.equal(status, expected, name);
      if (status === 403) assert.match(error.message, /access denied|permission denied/, name);
    } else if (expected === 'ok') {
      assert.equal(error, null, name);
    } else {
      assert.equal(error, null, name);
      assert.equal(data.length, expected, name);
    }
    if (itemId) assert.equal(stored(project, itemId) !== null, expected === 'ok', `${name}: row stored`);
  }
  assert.ok(stored(projectId, 'seed'), 'the refused deletes left the item');
});

test('a write older than the stored one changes nothing', async () => {
  const at = await serverClock();
  // steps: [kind, item data, edit time offset in ms (null: none sent)]; expected: the data left
  const cases = [
    ['the newer write arrives first', [['one', { v: 'new' }, -1000], ['one', { v: 'old' }, -5000]], { v: 'new' }],
    ['the writes arrive in order', [['one', { v: 'old' }, -5000], ['one', { v: 'new' }, -1000]], { v: 'new' }],
    ['an untimed write counts as made on arrival', [['one', { v: 'timed' }, -1000], ['one', { v: 'untimed' }, null]], { v: 'untimed' }],
    ['an edit time in the future counts as now', [['one', { v: 'future' }, 3600000], ['one', { v: 'later' }, null]], { v: 'later' }],
    ['a late entry in a batch', [['one', { v: 'new' }, -1000], ['batch', { v: 'old' }, -5000]], { v: 'new' }],
    ['a newer entry in a batch', [['one', { v: 'old' }, -5000], ['batch', { v: 'new' }, -1000]], { v: 'new' }],
    ['two entries of one item in one batch', [['batch', [{ v: 'first' }, { v: 'second' }], null]], { v: 'second' }],
  ];
  for (const [what, steps, expected] of cases) {
    const itemId = `late-${what}`;
    for (const [kind, data, offset] of steps) {
      const time = offset === null ? undefined : at(offset);
      const result = kind === 'one'
        ? await upsert(owner(), projectId, itemId, data, time)
        : await batch(owner(), projectId, (Array.isArray(data) ? data : [data]).map((d) => ({
          item_id: itemId, type: 'note', data: d, z_index: 2, ...(time ? { updated_at: time } : {}),
        })));
      assert.equal(result.error, null, what);
    }
    assert.deepEqual(stored(projectId, itemId), expected, what);
  }
  // The answers tell the caller what is stored and how much was written.
  const late = await upsert(owner(), projectId, 'late-the newer write arrives first', { v: 'older still' }, at(-9000));
  assert.deepEqual(late.data.data, { v: 'new' });
  const counted = await batch(owner(), projectId, [
    { item_id: 'late-the newer write arrives first', type: 'note', data: { v: 'x' }, z_index: 0, updated_at: at(-9000) },
    { item_id: 'late-counted', type: 'note', data: { v: 'x' }, z_index: 0 },
  ]);
  assert.equal(counted.data, 1);
});

test('a deleted item stays deleted when a write from before the deletion arrives', async () => {
  const at = await serverClock();
  const cases = [
    ['deleted by the procedure', async (id) => {
      await upsert(owner(), projectId, id, { v: 1 });
      assert.equal((await remove(owner(), projectId, id)).data, true);
    }],
    ['deleted before its first write arrived', async (id) => {
      assert.equal((await remove(owner(), projectId, id)).data, false);
    }],
    ['removed through the table as stale', async (id) => {
      await upsert(owner(), projectId, id, { v: 1 });
      const { data, error } = await callers.editor.from('project_items').delete().eq('project_id', projectId).in('item_id', [id]).select('item_id');
      assert.equal(error, null);
      assert.equal(data.length, 1);
    }],
  ];
  for (const [what, deleteIt] of cases) {
    const id = `gone-${what}`;
    await deleteIt(id);
    const lateOne = await upsert(owner(), projectId, id, { v: 'late' }, at(-2000));
    assert.equal(lateOne.error, null, what);
    assert.equal(lateOne.data, null, `${what}: the late write reports nothing stored`);
    const lateBatch = await batch(owner(), projectId, [{ item_id: id, type: 'note', data: { v: 'late' }, z_index: 0, updated_at: at(-2000) }]);
    assert.equal(lateBatch.data, 0, `${what}: the late batch writes nothing`);
    assert.equal(stored(projectId, id), null, `${what}: still deleted`);
    // Made after the deletion (an undo bringing it back): it returns, and its marker goes.
    const again = await upsert(owner(), projectId, id, { v: 'again' });
    assert.deepEqual(again.data?.data, { v: 'again' }, `${what}: a new write brings it back`);
    assert.equal(markerOf(projectId, id), '0', what);
  }
});

test('deletion markers are kept 30 days', async () => {
  const project = makeProject(cluster, people.owner.user.id);
  cluster.sql(`insert into public.project_item_deletions (project_id, item_id, deleted_at) values
    ('${project}', 'month-old', now() - interval '31 days'), ('${project}', 'weeks-old', now() - interval '29 days')`);
  await remove(owner(), project, 'today');
  assert.deepEqual([markerOf(project, 'month-old'), markerOf(project, 'weeks-old'), markerOf(project, 'today')], ['0', '1', '1']);
});

test('malformed writes are refused whole', async () => {
  const valid = { item_id: 'malformed-valid', type: 'note', data: {}, z_index: 0 };
  const cases = [
    ['items not a list', () => batch(owner(), projectId, { item_id: 'x', type: 'note' })],
    ['an entry without an id', () => batch(owner(), projectId, [valid, { type: 'note', data: {} }])],
    ['an entry without a type', () => batch(owner(), projectId, [valid, { item_id: 'y', data: {} }])],
    ['an entry that is not an object', () => batch(owner(), projectId, [valid, 'z'])],
    ['an upsert with an empty id', () => upsert(owner(), projectId, '', {})],
    ['an upsert without a type', () => owner().rpc('upsert_project_item', { p_project_id: projectId, p_item_id: 'q', p_type: '', p_data: {} })],
  ];
  for (const [what, call] of cases) {
    const { error, status } = await call();
    assert.ok(error, `${what} is refused`);
    assert.equal(status, 400, what);
    assert.equal(error.code, '22023', what);
  }
  assert.equal(stored(projectId, 'malformed-valid'), null, 'no entry of a refused batch was written');
});

test('the version moves with every change to the project or its board', async () => {
  const project = makeProject(cluster, people.owner.user.id);
  const version = async () => {
    const { data, error } = await owner().rpc('get_project_version', { p_project_id: project });
    assert.equal(error, null);
    return data[0].version;
  };
  const cases = [
    ['nothing changed', async () => {}, false],
    ['an item written', () => upsert(owner(), project, 'v1', { v: 1 }), true],
    ['another item written', () => upsert(owner(), project, 'v2', { v: 1 }), true],
    ['a late write that changed nothing', () => upsert(owner(), project, 'v1', { v: 0 }, new Date(0).toISOString()), false],
    ['the older item deleted', () => remove(owner(), project, 'v1'), true],
    ['the project renamed', () => owner().from('projects').update({ name: 'Renamed' }).eq('id', project), true],
    ['made public', () => owner().from('projects').update({ visibility: 'public' }).eq('id', project), true],
  ];
  let last = await version();
  for (const [what, change, moves] of cases) {
    await change();
    const now = await version();
    assert.equal(typeof now, 'number', what);
    assert.equal(now !== last, moves, what);
    last = now;
  }
});

test('a project with items and markers can be deleted', async () => {
  const project = makeProject(cluster, people.owner.user.id);
  await batch(owner(), project, [1, 2, 3].map((n) => ({ item_id: `i${n}`, type: 'path', data: {}, z_index: n })));
  await remove(owner(), project, 'i1');
  const { data, error } = await owner().from('projects').delete().eq('id', project).select('id');
  assert.equal(error, null);
  assert.equal(data.length, 1);
  assert.equal(cluster.sql(`select (select count(*) from public.project_items where project_id = '${project}')
    + (select count(*) from public.project_item_deletions where project_id = '${project}')`), '0');
});

test('items are read page by page in board order, as the loader reads them', async () => {
  const project = makeProject(cluster, people.owner.user.id, { [people.viewer.user.id]: 'viewer' });
  await batch(owner(), project, [['c', 2], ['a', 5], ['b', 2], ['d', 0], ['e', 9]]
    .map(([itemId, z]) => ({ item_id: itemId, type: 'note', data: { z }, z_index: z })));
  const page = async (from, to) => {
    const { data, error } = await people.viewer.client.from('project_items').select('*').eq('project_id', project)
      .order('z_index', { ascending: true }).order('id', { ascending: true }).range(from, to);
    assert.equal(error, null);
    return data.map((row) => row.item_id);
  };
  assert.deepEqual([await page(0, 1), await page(2, 3), await page(4, 5), await page(6, 7)], [['d', 'c'], ['b', 'a'], ['e'], []]);
});
