// A cloud project's font rows through the real client library: who lists, registers and removes
// them, and which registrations are refused.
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

let fileNumber = 0;
const font = (overrides = {}) => {
  fileNumber += 1;
  return {
    p_project_id: projectId, p_storage_path: `${projectId}/fonts/font-1700000000000-abc123-f${fileNumber}.woff2`,
    p_font_family: 'Brand Sans', p_original_name: `f${fileNumber}.woff2`, p_mime_type: 'font/woff2', p_file_size_bytes: 2048,
    ...overrides,
  };
};
const register = (c, args) => c.rpc('register_project_font', args);
const fontCount = (project = projectId) => Number(cluster.sql(`select count(*) from public.project_fonts where project_id = '${project}'`));

test('fonts are listed, registered and removed per role', async () => {
  const { data: [seed] } = await register(people.owner.client, font());
  const seedFor = () => register(people.owner.client, font()).then(({ data }) => data[0].id);
  const cases = [
    ['owner', 'register', (c) => register(c, font()), true],
    ['editor', 'register', (c) => register(c, font()), true],
    ['viewer', 'register', (c) => register(c, font()), 403],
    ['outsider', 'register', (c) => register(c, font()), 403],
    ['signed out', 'register', (c) => register(c, font()), 401],
    ['viewer', 'list', (c) => c.rpc('list_project_fonts', { p_project_id: projectId }), true],
    ['outsider', 'list', (c) => c.rpc('list_project_fonts', { p_project_id: projectId }), 403],
    ['signed out', 'list', (c) => c.rpc('list_project_fonts', { p_project_id: projectId }), 401],
    ['editor', 'remove', async (c) => c.rpc('remove_project_font', { p_font_id: await seedFor() }), true],
    ['viewer', 'remove', (c) => c.rpc('remove_project_font', { p_font_id: seed.id }), 403],
    ['outsider', 'remove', (c) => c.rpc('remove_project_font', { p_font_id: seed.id }), 403],
    ['signed out', 'remove', (c) => c.rpc('remove_project_font', { p_font_id: seed.id }), 401],
  ];
  for (const [who, what, call, outcome] of cases) {
    const name = `${who}: ${what}`;
    const before = fontCount();
    const { error, status } = await call(callers[who]);
    if (outcome === true) {
      assert.equal(error, null, name);
    } else {
      assert.ok(error, `${name} is refused`);
      assert.equal(status, outcome, name);
      assert.equal(fontCount(), before, `${name} changed nothing`);
    }
  }
  const { data } = await people.viewer.client.rpc('list_project_fonts', { p_project_id: projectId });
  assert.equal(data.length, fontCount());
  assert.deepEqual(Object.keys(data[0]).sort(),
    ['created_at', 'file_size_bytes', 'font_family', 'id', 'mime_type', 'original_name', 'storage_path']);
  assert.equal(data[0].id, seed.id, 'oldest first');
  const gone = await people.owner.client.rpc('remove_project_font', { p_font_id: '00000000-0000-4000-8000-000000000000' });
  assert.equal(gone.error?.code, 'P0002', 'an unknown font');
});

test('registrations outside the accepted fonts are refused', async () => {
  const other = makeProject(cluster, people.owner.user.id);
  const cases = [
    ['a path in another project', { p_storage_path: `${other}/fonts/font-1-abc-x.ttf` }, false],
    ['a path outside the fonts folder', { p_storage_path: `${projectId}/assets/font-1-abc-x.ttf` }, false],
    ['a path going up', { p_storage_path: `${projectId}/fonts/..` }, false],
    ['a path with a further folder', { p_storage_path: `${projectId}/fonts/a/b.ttf` }, false],
    ['an empty family', { p_font_family: '  ' }, false],
    ['a family of 81 characters', { p_font_family: 'F'.repeat(81) }, false],
    ['a family of 80 characters', { p_font_family: 'F'.repeat(80) }, 'F'.repeat(80)],
    ['a family with runs of spaces', { p_font_family: '  Brand \t  Sans ' }, 'Brand Sans'],
    ['an empty file', { p_file_size_bytes: 0 }, false],
    ['no size', { p_file_size_bytes: null }, false],
    ['just over 10 MB', { p_file_size_bytes: 10485761 }, false],
    ['exactly 10 MB', { p_file_size_bytes: 10485760 }, 'Brand Sans'],
    ['a WOFF file', { p_mime_type: 'font/woff', p_original_name: 'x.woff' }, false],
    ['an unknown type named .otf', { p_mime_type: 'text/plain', p_original_name: 'Brand.OTF' }, 'Brand Sans'],
    ['raw bytes', { p_mime_type: 'Application/Octet-Stream', p_original_name: 'brand' }, 'Brand Sans'],
  ];
  for (const [what, overrides, family] of cases) {
    const before = fontCount();
    const { data, error } = await register(people.owner.client, font(overrides));
    if (family === false) {
      assert.equal(error?.code, '22023', what);
      assert.equal(fontCount(), before, `${what}: nothing stored`);
    } else {
      assert.equal(error, null, what);
      assert.equal(data[0].font_family, family, what);
    }
  }
});

test('registering a path again replaces its row', async () => {
  const args = font();
  await register(people.owner.client, args);
  const before = fontCount();
  const { data, error } = await register(people.editor.client, { ...args, p_font_family: 'Renamed', p_file_size_bytes: 4096 });
  assert.equal(error, null);
  assert.equal(fontCount(), before);
  assert.equal(data[0].font_family, 'Renamed');
  assert.equal(data[0].file_size_bytes, 4096);
});
