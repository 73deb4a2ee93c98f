// Project channels through the real client library, three members at a time: who may join, who
// hears which broadcast, what viewers may send, presence as the others see it, the sender the
// server stamps, and the REST broadcast the client falls back to before it has joined.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';
import { makeProject, joinChannel, payloadsOf, waitFor } from '../support/channel-probe.mjs';
import WebSocket from 'ws';

let cluster;
let backend;
const people = {};
let projectId;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  for (const name of ['owner', 'editor', 'viewer', 'outsider']) people[name] = await signedInClient(backend);
  projectId = makeProject(cluster, people.owner.user.id, {
    [people.editor.user.id]: 'editor',
    [people.viewer.user.id]: 'viewer',
  });
});
after(async () => {
  for (const person of Object.values(people)) {
    await person.client.removeAllChannels();
    person.client.realtime.disconnect();
  }
  await backend?.stop();
  cluster?.stop();
});

// The three members joined, keyed by user id as the page keys them.
async function joinMembers(names = ['owner', 'editor', 'viewer'], options = {}) {
  const probes = {};
  for (const name of names) {
    probes[name] = await joinChannel(people[name].client, `project:${projectId}`, { key: people[name].user.id, ...options[name] });
    assert.equal(probes[name].status, 'SUBSCRIBED', `${name} joins`);
  }
  return probes;
}
async function leaveAll(probes) {
  for (const [name, probe] of Object.entries(probes)) await people[name].client.removeChannel(probe.channel);
}

test('joining a project channel needs a role in that project', async () => {
  const publicId = makeProject(cluster, people.owner.user.id, {}, { visibility: 'public' });
  const teamId = makeProject(cluster, people.owner.user.id, {}, { visibility: 'team' });
  const signedOut = newClient(backend);
  const cases = [
    { who: 'owner', topic: `project:${projectId}`, joins: true },
    { who: 'editor', topic: `project:${projectId}`, joins: true },
    { who: 'viewer', topic: `project:${projectId}`, joins: true },
    { who: 'outsider', topic: `project:${projectId}`, joins: false },
    { who: 'outsider', topic: `project:${publicId}`, joins: true },
    { who: 'outsider', topic: `project:${teamId}`, joins: false },
    { who: 'editor', topic: `project:${teamId}`, joins: false },
    { who: 'signed out', topic: `project:${publicId}`, joins: false },
    { who: 'owner', topic: `project:${projectId.toUpperCase()}`, joins: false },
    { who: 'owner', topic: 'project:not-a-project', joins: false },
    { who: 'owner', topic: 'lobby', joins: false },
  ];
  for (const { who, topic, joins } of cases) {
    const client = who === 'signed out' ? signedOut : people[who].client;
    const probe = await joinChannel(client, topic);
    assert.equal(probe.status, joins ? 'SUBSCRIBED' : 'CHANNEL_ERROR', `${who} joining ${topic}`);
    await client.removeChannel(probe.channel);
  }
  signedOut.realtime.disconnect();
});

test('broadcasts reach the other members only, as far as the sender\'s role allows', async () => {
  const probes = await joinMembers(['owner', 'editor', 'viewer'], { viewer: { ack: true }, editor: { ack: true } });
  const item = (n) => ({ itemId: `note-${n}`, type: 'note', data: { id: `note-${n}`, x: n }, timestamp: Date.now() });
  const cases = [
    { from: 'owner', event: 'item-create', payload: item(1), reaches: ['editor', 'viewer'] },
    { from: 'editor', event: 'item-update', payload: { itemId: 'note-1', type: 'note', changes: { x: 5 } }, reaches: ['owner', 'viewer'] },
    { from: 'editor', event: 'item-delete', payload: { itemId: 'note-1' }, reaches: ['owner', 'viewer'] },
    { from: 'viewer', event: 'cursor-move', payload: { x: 1, y: 2, name: 'V' }, reaches: ['owner', 'editor'] },
    { from: 'viewer', event: 'item-create', payload: item(2), reaches: [], refused: true },
    { from: 'viewer', event: 'item-update', payload: { itemId: 'note-1', changes: { x: 9 } }, reaches: [], refused: true },
    { from: 'viewer', event: 'item-delete', payload: { itemId: 'note-1' }, reaches: [], refused: true },
    { from: 'viewer', event: 'item-batch', payload: { changes: [{ itemId: 'note-1', type: 'delete' }] }, reaches: [], refused: true },
    // Whoever a message claims to come from, it carries the account that sent it.
    { from: 'editor', event: 'item-update', payload: { itemId: 'note-1', changes: { x: 7 }, sender: 'forged' }, reaches: ['owner', 'viewer'] },
    { from: 'viewer', event: 'cursor-move', payload: { x: 3, y: 4, sender: 'someone-else' }, reaches: ['owner', 'editor'] },
  ];
  for (const [index, { from, event, payload, reaches, refused }] of cases.entries()) {
    const name = `case ${index}: ${from} ${event}`;
    const marked = { ...payload, mark: index };
    const result = await probes[from].channel.send({ type: 'broadcast', event, payload: marked });
    if (refused) assert.equal(result, 'error', `${name} is refused`);
    // A later message from the owner to everyone marks the point by which this one would have arrived.
    await probes.owner.channel.send({ type: 'broadcast', event: 'cursor-move', payload: { x: 0, y: 0, fence: index } });
    await waitFor(() => ['editor', 'viewer'].every((n) => payloadsOf(probes[n], 'cursor-move').some((p) => p.fence === index)), `${name} fence`);
    await waitFor(() => reaches.every((n) => payloadsOf(probes[n], event).some((p) => p.mark === index)), `${name} delivery`);
    for (const [who, probe] of Object.entries(probes)) {
      const got = payloadsOf(probe, event).filter((p) => p.mark === index);
      assert.equal(got.length, reaches.includes(who) ? 1 : 0, `${name}: heard by ${who}`);
      for (const message of got) assert.equal(message.sender, people[from].user.id, `${name}: sender as ${who} sees it`);
    }
  }
  await leaveAll(probes);
});

test('a member asking for its own broadcasts gets them back', async () => {
  const probes = await joinMembers(['owner', 'editor'], { owner: { self: true } });
  for (const from of ['owner', 'editor']) {
    await probes[from].channel.send({ type: 'broadcast', event: 'cursor-move', payload: { x: 1, y: 1, from } });
  }
  await waitFor(() => payloadsOf(probes.owner, 'cursor-move').length === 2, 'owner hears both');
  await waitFor(() => payloadsOf(probes.editor, 'cursor-move').length === 1, 'editor hears the owner');
  assert.deepEqual(payloadsOf(probes.editor, 'cursor-move').map((p) => p.from), ['owner']);
  await leaveAll(probes);
});

test('presence: everyone sees who joins, updates and leaves, under the account that tracked it', async () => {
  const probes = await joinMembers();
  const ids = Object.fromEntries(Object.entries(people).map(([name, person]) => [name, person.user.id]));
  for (const name of Object.keys(probes)) {
    const result = await probes[name].channel.track({ user_id: name === 'viewer' ? ids.owner : ids[name], display_name: name, cursor_x: null });
    assert.equal(result, 'ok', `${name} tracks`);
  }
  const keysOf = (probe) => Object.keys(probe.channel.presenceState()).sort();
  const all = [ids.owner, ids.editor, ids.viewer].sort();
  for (const [name, probe] of Object.entries(probes)) {
    await waitFor(() => keysOf(probe).length === 3, `${name} sees three`);
    assert.deepEqual(keysOf(probe), all, `${name}'s presence state`);
    assert.ok(probe.heard.syncs > 0, `${name} synced`);
    // The viewer claimed to be the owner; its presence stays its own.
    assert.equal(probe.channel.presenceState()[ids.viewer][0].user_id, ids.viewer, `${name} sees the viewer as itself`);
    assert.equal(probe.channel.presenceState()[ids.owner].length, 1, `${name}: one owner presence`);
  }
  assert.ok(probes.owner.heard.joins.some((j) => j.key === ids.viewer), 'the owner heard the viewer join');

  // A second track replaces the first: one presence per member, with the new fields.
  await probes.editor.channel.track({ display_name: 'editor', cursor_x: 40 });
  await waitFor(() => probes.owner.channel.presenceState()[ids.editor]?.[0]?.cursor_x === 40, 'the update');
  assert.equal(probes.owner.channel.presenceState()[ids.editor].length, 1);

  const cases = [
    { who: 'editor', how: 'untracks', act: () => probes.editor.channel.untrack(), stillJoined: true },
    { who: 'viewer', how: 'leaves', act: () => people.viewer.client.removeChannel(probes.viewer.channel), stillJoined: false },
  ];
  for (const { who, how, act } of cases) {
    await act();
    await waitFor(() => probes.owner.heard.leaves.some((l) => l.key === ids[who]), `owner hears ${who} ${how}`);
    await waitFor(() => !(ids[who] in probes.owner.channel.presenceState()), `${who} gone after it ${how}`);
  }
  assert.deepEqual(keysOf(probes.owner), [ids.owner]);
  await leaveAll({ owner: probes.owner, editor: probes.editor });
});

test('before joining, the client\'s REST fallback carries the same rules', async () => {
  const listener = (await joinMembers(['owner'])).owner;
  const signedOut = newClient(backend);
  const cases = [
    { who: 'editor', event: 'item-update', result: 'ok' },
    { who: 'viewer', event: 'cursor-move', result: 'ok' },
    { who: 'viewer', event: 'item-update', result: 'error' },
    { who: 'outsider', event: 'cursor-move', result: 'error' },
    { who: 'signed out', event: 'cursor-move', result: 'error' },
  ];
  for (const [index, { who, event, result }] of cases.entries()) {
    const client = who === 'signed out' ? signedOut : people[who].client;
    const unjoined = client.channel(`project:${projectId}`);
    const warn = console.warn;
    console.warn = () => {};  // the client warns that it falls back
    const sent = await unjoined.send({ type: 'broadcast', event, payload: { mark: index, sender: 'forged' } }).finally(() => { console.warn = warn; });
    await client.removeChannel(unjoined);
    assert.equal(sent, result, `${who} ${event}`);
    if (result === 'ok') {
      const got = await waitFor(() => payloadsOf(listener, event).find((p) => p.mark === index), `${who} ${event} delivery`);
      assert.equal(got.sender, people[who].user.id);
    }
  }
  await new Promise((resolve) => setTimeout(resolve, 100));
  assert.deepEqual(listener.heard.broadcasts.map((m) => m.payload.mark), [0, 1], 'only the accepted ones arrived');

  const raw = (body) => fetch(`${backend.url}/realtime/v1/api/broadcast`, {
    method: 'POST',
    headers: { apikey: backend.anonKey, Authorization: `Bearer ${people.editor.session.access_token}`, 'Content-Type': 'application/json' },
    body,
  }).then((response) => response.status);
  const malformed = [
    ['not JSON', '{'],
    ['no messages', '{}'],
    ['an empty list', '{"messages":[]}'],
    ['a message without event', JSON.stringify({ messages: [{ topic: `project:${projectId}` }] })],
    ['a payload that is not an object', JSON.stringify({ messages: [{ topic: `project:${projectId}`, event: 'cursor-move', payload: 3 }] })],
  ];
  for (const [what, body] of malformed) assert.equal(await raw(body), 400, what);
  await people.owner.client.removeChannel(listener.channel);
  signedOut.realtime.disconnect();
});

test('the socket is served only for our key and the client\'s protocol, and only to joined channels', async () => {
  const base = backend.url.replace('http', 'ws') + '/realtime/v1/websocket';
  const opened = (url) => new Promise((resolve) => {
    const socket = new WebSocket(url);
    socket.on('open', () => resolve({ socket, status: 101 }));
    socket.on('unexpected-response', (_request, response) => resolve({ status: response.statusCode }));
    socket.on('error', () => resolve({ status: 0 }));
  });
  const cases = [
    { what: 'the client\'s protocol with our key', query: `apikey=${backend.anonKey}&vsn=2.0.0`, status: 101 },
    { what: 'no key', query: 'vsn=2.0.0', status: 401 },
    { what: 'a key we did not sign', query: `apikey=${backend.anonKey.slice(0, -2)}xx&vsn=2.0.0`, status: 401 },
    { what: 'the older protocol', query: `apikey=${backend.anonKey}&vsn=1.0.0`, status: 400 },
    { what: 'no protocol', query: `apikey=${backend.anonKey}`, status: 400 },
  ];
  let socket;
  for (const { what, query, status } of cases) {
    const result = await opened(`${base}?${query}`);
    assert.equal(result.status, status, what);
    if (result.socket) socket = result.socket;
  }

  const replies = [];
  socket.on('message', (data) => replies.push(JSON.parse(data.toString())));
  const topic = `realtime:project:${projectId}`;
  const push = (message) => socket.send(JSON.stringify(message));
  const replyTo = (ref) => waitFor(() => replies.find((m) => m[1] === ref && m[3] === 'phx_reply'), `reply ${ref}`);
  push(['1', '1', topic, 'phx_join', { config: { broadcast: { ack: true } }, access_token: people.editor.session.access_token }]);
  assert.equal((await replyTo('1'))[4].status, 'ok');
  const pushes = [
    { what: 'a broadcast of the joined channel', message: ['1', '2', topic, 'broadcast', { type: 'broadcast', event: 'item-delete', payload: {} }], status: 'ok' },
    { what: 'a broadcast under a stale join', message: ['0', '3', topic, 'broadcast', { type: 'broadcast', event: 'item-delete', payload: {} }], status: 'error' },
    { what: 'a broadcast to a channel never joined', message: ['1', '4', 'realtime:project:other', 'broadcast', { type: 'broadcast', event: 'item-delete', payload: {} }], status: 'error' },
    { what: 'a heartbeat', message: [null, '5', 'phoenix', 'heartbeat', {}], status: 'ok' },
  ];
  for (const { what, message, status } of pushes) {
    push(message);
    assert.equal((await replyTo(message[1]))[4].status, status, what);
  }
  socket.close();
});
