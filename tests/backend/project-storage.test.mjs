// A project's stored objects and archives through the edge functions: what each role may store,
// read and remove, the size limits, ids and paths that try to leave their folder, and the storage
// total the account page asks for.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';
import { makeProject } from '../support/channel-probe.mjs';
import { callFunction, assetForm, archiveForm, patternBytes } from '../support/edge-calls.mjs';

const MAX_OBJECT = 10485760;
const MAX_ARCHIVE = 100 * 1024 * 1024;

let cluster;
let backend;
const people = {};
let teamId;
let publicId;
let editableId;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  for (const name of ['owner', 'editor', 'viewer', 'outsider']) people[name] = await signedInClient(backend);
  const members = { [people.editor.user.id]: 'editor', [people.viewer.user.id]: 'viewer' };
  teamId = makeProject(cluster, people.owner.user.id, members, { visibility: 'team' });
  publicId = makeProject(cluster, people.owner.user.id, members, { visibility: 'public' });
  editableId = makeProject(cluster, people.owner.user.id, {}, { visibility: 'public', allowPublicEdits: true });
});
after(async () => {
  await backend?.stop();
  cluster?.stop();
});

const caller = (who) => (who === 'signed out' ? null : people[who]);

async function uploadArchive(person, bytes) {
  const answer = await callFunction(backend, person, 'upload-project', archiveForm(bytes));
  assert.equal(answer.status, 200, JSON.stringify(answer.json));
  return answer.json.path;
}

test('objects of each kind go up through the client library and come back byte for byte', async () => {
  const cases = [
    { kind: 'asset', id: 'res-gif', type: 'image/gif', path: `${teamId}/assets/res-gif` },
    { kind: 'thumbnail', id: 'thumbnail.jpg', type: 'image/jpeg', path: `${teamId}/thumbnail.jpg` },
    { kind: 'font', id: 'font-1-abc123-x.ttf', type: 'font/ttf', path: `${teamId}/fonts/font-1-abc123-x.ttf` },
    { kind: 'sticker', id: 'res-other', type: 'image/png', path: `${teamId}/assets/res-other` },
    { kind: 'asset', id: 'res-typed', type: 'Image/PNG; name=x', path: `${teamId}/assets/res-typed`, stored: 'image/png' },
    { kind: 'asset', id: 'res-untyped', type: '/x', path: `${teamId}/assets/res-untyped`, stored: 'application/octet-stream' },
  ];
  for (const [n, c] of cases.entries()) {
    const bytes = patternBytes(3000 + n, n);
    const { data, error } = await people.editor.client.functions.invoke('upload-project-asset', {
      body: assetForm(teamId, c.id, bytes, { kind: c.kind, type: c.type }),
      headers: { Authorization: `Bearer ${people.editor.session.access_token}` },
    });
    assert.equal(error, null, c.kind);
    assert.deepEqual(data, { success: true, path: c.path, sizeBytes: bytes.length }, c.kind);
    const back = await callFunction(backend, people.viewer, 'download-project-asset', { projectId: teamId, resourceId: c.id, kind: c.kind });
    assert.equal(back.status, 200, c.kind);
    assert.equal(back.type, c.stored ?? c.type, `${c.kind} keeps its type`);
    assert.ok(back.bytes.equals(bytes), `${c.kind} bytes`);
  }

  const replaced = patternBytes(10, 9);
  assert.equal((await callFunction(backend, people.owner, 'upload-project-asset', assetForm(teamId, 'res-gif', replaced, { type: 'image/gif' }))).status, 200);
  const again = await callFunction(backend, people.owner, 'download-project-asset', { projectId: teamId, resourceId: 'res-gif', kind: 'asset' });
  assert.ok(again.bytes.equals(replaced), 'an upload to the same path replaces the object');

  const missing = await callFunction(backend, people.owner, 'download-project-asset', { projectId: teamId, resourceId: 'never-stored', kind: 'asset' });
  assert.equal(missing.status, 404);
});

test('an archive goes up under a path the server chooses and is read through its project', async () => {
  const bytes = patternBytes(5000, 3);
  const { data, error } = await people.owner.client.functions.invoke('upload-project', {
    body: archiveForm(bytes, 'My Board.quorvane'),
    headers: { Authorization: `Bearer ${people.owner.session.access_token}` },
  });
  assert.equal(error, null);
  assert.match(data.path, new RegExp(`^archives/${people.owner.user.id}/[0-9a-f-]{36}\\.quorvane$`));
  assert.equal(data.sizeBytes, bytes.length);
  const second = await uploadArchive(people.owner, bytes);
  assert.notEqual(second, data.path, 'every upload gets its own path');

  const back = await callFunction(backend, people.owner, 'download-project', { filePath: data.path });
  assert.equal(back.status, 200);
  assert.equal(back.type, 'application/zip');
  assert.ok(back.bytes.equals(bytes));
});

test('each role may do what its access allows, and no more', async () => {
  const archive = await uploadArchive(people.owner, patternBytes(100));
  cluster.sql(`update public.projects set storage_path = '${archive}' where id = '${teamId}'`);
  const loose = await uploadArchive(people.owner, patternBytes(100));
  await callFunction(backend, people.owner, 'upload-project-asset', assetForm(publicId, 'res-public', patternBytes(50)));
  await callFunction(backend, people.owner, 'upload-project-asset', assetForm(teamId, 'res-role', patternBytes(50)));
  const doomed = {};
  for (const who of ['owner', 'editor', 'viewer', 'outsider', 'signed out']) {
    doomed[who] = makeProject(cluster, people.owner.user.id, { [people.editor.user.id]: 'editor', [people.viewer.user.id]: 'viewer' }, { visibility: 'team' });
  }

  const upload = (id) => (who) => callFunction(backend, caller(who), 'upload-project-asset', assetForm(id, `res-by-${who.replace(' ', '-')}`, patternBytes(20)));
  const download = (id, resourceId) => (who) => callFunction(backend, caller(who), 'download-project-asset', { projectId: id, resourceId, kind: 'asset' });
  const table = {
    'upload to a team project': [upload(teamId), { owner: 200, editor: 200, viewer: 403, outsider: 403, 'signed out': 401 }],
    'download from a team project': [download(teamId, 'res-role'), { owner: 200, editor: 200, viewer: 200, outsider: 403, 'signed out': 401 }],
    'upload to a public project': [upload(publicId), { viewer: 403, outsider: 403 }],
    'download from a public project': [download(publicId, 'res-public'), { outsider: 200, 'signed out': 401 }],
    'upload to a publicly editable project': [upload(editableId), { outsider: 200 }],
    'download the project\'s archive': [(who) => callFunction(backend, caller(who), 'download-project', { filePath: archive }),
      { owner: 200, editor: 200, viewer: 200, outsider: 403, 'signed out': 401 }],
    'download an archive no project names': [(who) => callFunction(backend, caller(who), 'download-project', { filePath: loose }),
      { owner: 200, editor: 403, outsider: 403 }],
    'upload an archive': [(who) => callFunction(backend, caller(who), 'upload-project', archiveForm(patternBytes(10))),
      { outsider: 200, 'signed out': 401 }],
    'delete a project\'s storage': [(who) => callFunction(backend, caller(who), 'delete-project-storage', { projectId: doomed[who], storagePath: null }),
      { owner: 200, editor: 403, viewer: 403, outsider: 403, 'signed out': 401 }],
  };
  for (const [what, [call, expected]] of Object.entries(table)) {
    for (const [who, status] of Object.entries(expected)) {
      const answer = await call(who);
      assert.equal(answer.status, status, `${who}: ${what} (${JSON.stringify(answer.json)})`);
      if (status >= 400) assert.ok(answer.json?.error, `${who}: ${what} says why`);
    }
  }
  const stored = cluster.sql(`select count(*) from app_private.storage_objects where path like '%/assets/res-by-%'`);
  assert.equal(stored, '3', 'only the owner\'s, the editor\'s and the public editor\'s uploads were stored');
});

test('an archive is read only through a project of the archive\'s own uploader', async () => {
  const secret = await uploadArchive(people.outsider, patternBytes(70, 5));
  // The owner points its shared project at someone else's archive path.
  const lure = makeProject(cluster, people.owner.user.id, { [people.viewer.user.id]: 'viewer' }, { visibility: 'team' });
  cluster.sql(`update public.projects set storage_path = '${secret}' where id = '${lure}'`);
  for (const who of ['owner', 'viewer']) {
    assert.equal((await callFunction(backend, people[who], 'download-project', { filePath: secret })).status, 403, who);
  }
  assert.equal((await callFunction(backend, people.outsider, 'download-project', { filePath: secret })).status, 200);
});

test('sizes up to the limit are stored and one byte more is refused', async () => {
  const asset = (size) => ['upload-project-asset', assetForm(teamId, `res-size-${size}`, Buffer.alloc(size, 7))];
  const archive = (size) => ['upload-project', archiveForm(Buffer.alloc(size, 7))];
  const cases = [
    ['exactly the object limit', MAX_OBJECT, asset, 200, null],
    ['one byte over the object limit', MAX_OBJECT + 1, asset, 413, 'FILE_TOO_LARGE'],
    ['exactly the archive limit', MAX_ARCHIVE, archive, 200, null],
    ['one byte over the archive limit', MAX_ARCHIVE + 1, archive, 413, 'FILE_TOO_LARGE'],
  ];
  for (const [what, size, form, status, code] of cases) {
    const answer = await callFunction(backend, people.owner, ...form(size));
    assert.equal(answer.status, status, what);
    assert.equal(answer.json.code ?? null, code, what);
    if (status === 200) assert.equal(answer.json.sizeBytes, size, what);
  }
  const over = cluster.sql(`select count(*) from app_private.storage_objects where path like '%res-size-${MAX_OBJECT + 1}'`);
  assert.equal(over, '0');
});

// A body declared larger than its function takes is answered at its header: the server does not
// wait for bytes that will never come. 20 MiB is within what the archive upload takes.
test('an oversize body is refused before it is read', async () => {
  const cases = [['upload-project-asset', 20], ['invite-member', 20], ['upload-project', 200]];
  for (const [name, mebibytes] of cases) {
    const status = await new Promise((resolve, reject) => {
      const url = new URL(`${backend.url}/functions/v1/${name}`);
      const outgoing = request({
        host: url.hostname, port: url.port, path: url.pathname, method: 'POST',
        headers: {
          apikey: backend.anonKey, Authorization: `Bearer ${people.owner.session.access_token}`,
          'Content-Type': 'multipart/form-data; boundary=x', 'Content-Length': String(mebibytes * 1024 * 1024),
        },
      }, (response) => { response.resume(); resolve(response.statusCode); });
      outgoing.on('error', reject);
      outgoing.setTimeout(5000, () => reject(new Error(`${name}: no answer before the body`)));
      outgoing.write(Buffer.alloc(1024));
    });
    assert.equal(status, 413, name);
  }
});

test('ids and paths that try to leave their folder are refused', async () => {
  const secretsBefore = readFileSync(join(cluster.dataDir, 'backend-secrets.json'), 'utf8');
  const ids = ['../../backend-secrets.json', 'a/b', 'a\\b', '..', 'a..b', 'x\u0000y', '.', ''];
  for (const id of ids) {
    const up = await callFunction(backend, people.owner, 'upload-project-asset', assetForm(teamId, id, patternBytes(10)));
    assert.equal(up.status, 400, `upload of ${JSON.stringify(id)}`);
    assert.equal(up.json.code, 'INVALID_RESOURCE_ID', `upload of ${JSON.stringify(id)}`);
    const down = await callFunction(backend, people.owner, 'download-project-asset', { projectId: teamId, resourceId: id, kind: 'font' });
    assert.equal(down.status, 400, `download of ${JSON.stringify(id)}`);
  }
  const projects = ['../x', `${teamId}/..`, teamId.toUpperCase(), ''];
  for (const projectId of projects) {
    const answer = await callFunction(backend, people.owner, 'download-project-asset', { projectId, resourceId: 'res-role', kind: 'asset' });
    assert.equal(answer.status, 400, `project ${JSON.stringify(projectId)}`);
    assert.equal(answer.json.code, 'INVALID_PROJECT_ID');
  }
  const archive = await uploadArchive(people.owner, patternBytes(10));
  const paths = ['../backend-secrets.json', 'backend-secrets.json', `${teamId}/assets/res-role`, archive.replace('.quorvane', '/../x.quorvane'),
    `/${archive}`, `${archive}\u0000`];
  for (const filePath of paths) {
    const answer = await callFunction(backend, people.owner, 'download-project', { filePath });
    assert.equal(answer.status, 400, `archive path ${JSON.stringify(filePath)}`);
    const removal = await callFunction(backend, people.owner, 'delete-project-storage', { projectId: teamId, storagePath: filePath });
    assert.equal(removal.status, 400, `removal of ${JSON.stringify(filePath)}`);
  }
  assert.equal(readFileSync(join(cluster.dataDir, 'backend-secrets.json'), 'utf8'), secretsBefore);
  for (const entry of readdirSync(join(cluster.dataDir, 'storage'))) {
    assert.match(entry, /^(archives|[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/, 'nothing is stored beside the folders');
  }
});

test('deleting a project\'s storage removes its objects and its own archive only', async () => {
  const doomed = makeProject(cluster, people.owner.user.id);
  const archive = await uploadArchive(people.owner, patternBytes(40));
  const othersArchive = await uploadArchive(people.editor, patternBytes(40));
  for (const [id, kind] of [['res-a', 'asset'], ['thumbnail.jpg', 'thumbnail'], ['f.ttf', 'font']]) {
    await callFunction(backend, people.owner, 'upload-project-asset', assetForm(doomed, id, patternBytes(30), { kind }));
  }
  await callFunction(backend, people.owner, 'upload-project-asset', assetForm(teamId, 'res-kept', patternBytes(30)));

  const first = await callFunction(backend, people.owner, 'delete-project-storage', { projectId: doomed, storagePath: archive });
  assert.equal(first.status, 200);
  assert.equal(first.json.removed, 4);
  const spare = makeProject(cluster, people.owner.user.id);
  const second = await callFunction(backend, people.owner, 'delete-project-storage', { projectId: spare, storagePath: othersArchive });
  assert.equal(second.status, 200);
  assert.equal(second.json.removed, 0);

  const after = [
    ['the project\'s asset', () => callFunction(backend, people.owner, 'download-project-asset', { projectId: doomed, resourceId: 'res-a', kind: 'asset' }), 404],
    ['the project\'s archive', () => callFunction(backend, people.owner, 'download-project', { filePath: archive }), 404],
    ['another user\'s archive named in the request', () => callFunction(backend, people.editor, 'download-project', { filePath: othersArchive }), 200],
    ['another project\'s asset', () => callFunction(backend, people.owner, 'download-project-asset', { projectId: teamId, resourceId: 'res-kept', kind: 'asset' }), 200],
  ];
  for (const [what, call, status] of after) assert.equal((await call()).status, status, what);
  const left = readdirSync(join(cluster.dataDir, 'storage', doomed), { recursive: true, withFileTypes: true }).filter((e) => e.isFile());
  assert.deepEqual(left, [], 'the files are gone from disk');
});

test('the storage total counts the caller\'s own projects and is given to the caller only', async () => {
  const counter = await signedInClient(backend);
  const helper = await signedInClient(backend);
  const mine = makeProject(cluster, counter.user.id, { [helper.user.id]: 'editor' }, { visibility: 'team' });
  const archive = await uploadArchive(counter, patternBytes(1000));
  await uploadArchive(counter, patternBytes(500));  // an archive no project names
  cluster.sql(`update public.projects set storage_path = '${archive}' where id = '${mine}'`);
  await callFunction(backend, counter, 'upload-project-asset', assetForm(mine, 'res-1', patternBytes(200)));
  await callFunction(backend, helper, 'upload-project-asset', assetForm(mine, 'res-2', patternBytes(30)));
  await callFunction(backend, helper, 'upload-project-asset', assetForm(mine, 'thumbnail.jpg', patternBytes(7), { kind: 'thumbnail' }));

  const cases = [
    ['the owner asks for itself', counter.client, counter.user.id, { total: 1237 }],
    ['the editor who uploaded some of it', helper.client, helper.user.id, { total: 0 }],
    ['someone asks for another user', helper.client, counter.user.id, { status: 403 }],
    ['a signed-out caller', newClient(backend), counter.user.id, { status: 401 }],
  ];
  for (const [what, client, target, expected] of cases) {
    const { data, error, status } = await client.rpc('calculate_user_storage', { target_user_id: target });
    if (expected.status) {
      assert.ok(error, what);
      assert.equal(status, expected.status, what);
    } else {
      assert.equal(error, null, what);
      assert.equal(data, expected.total, what);
    }
  }
  const { data: profile } = await counter.client.from('profiles').select('storage_used_bytes').eq('id', counter.user.id).single();
  assert.equal(profile.storage_used_bytes, 1237, 'the profile keeps the total');
});
