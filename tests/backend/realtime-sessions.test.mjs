// Project channels over time: tokens that run out or are replaced while joined, and a server
// that restarts under its clients, who reconnect and rejoin on their own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, signedInClient } from '../support/backend-harness.mjs';
import { makeProject, joinChannel, payloadsOf, waitFor } from '../support/channel-probe.mjs';

// Long enough for three sign-ins and joins on a busy machine, short enough to wait out.
const TOKEN_SECONDS = 20;
let cluster;
const backends = [];
const clients = [];

before(() => { cluster = startCluster(); });
after(async () => {
  for (const client of clients) {
    await client.removeAllChannels();
    client.realtime.disconnect();
  }
  for (const backend of backends) await backend.stop();
  cluster?.stop();
});

async function serve(options) {
  const backend = await startBackend(cluster, options);
  backends.push(backend);
  return backend;
}

async function membersOfNewProject(backend, names) {
  const people = {};
  for (const name of names) {
    people[name] = await signedInClient(backend);
    clients.push(people[name].client);
  }
  const [owner, ...members] = names;
  const projectId = makeProject(cluster, people[owner].user.id,
    Object.fromEntries(members.map((name) => [people[name].user.id, name.startsWith('viewer') ? 'viewer' : 'editor'])));
  const probes = {};
  for (const name of names) {
    probes[name] = await joinChannel(people[name].client, `project:${projectId}`, { key: people[name].user.id });
    assert.equal(probes[name].status, 'SUBSCRIBED', `${name} joins`);
    await probes[name].channel.track({ display_name: name });
  }
  return { people, probes };
}

test('a member whose token runs out or is replaced by a bad one is told and dropped; a renewed one stays', async () => {
  const backend = await serve({ tokenLifetime: TOKEN_SECONDS });
  const { people, probes } = await membersOfNewProject(backend, ['owner', 'editor', 'viewer']);
  const cases = [
    { who: 'owner', act: async () => { await people.owner.client.auth.refreshSession(); }, dropped: false },
    { who: 'viewer', act: async () => { await people.viewer.client.realtime.setAuth('not.a.token'); }, dropped: true, reason: /signature|malformed|JWT/i },
    { who: 'editor', act: async () => {}, dropped: true, reason: /expired/i },
  ];
  await waitFor(() => Object.keys(probes.owner.channel.presenceState()).length === 3, 'three present');
  await new Promise((resolve) => setTimeout(resolve, 2000));
  for (const { act } of cases) await act();

  // Once the first tokens have run out; the owner's renewal lasts a little longer.
  await waitFor(() => probes.editor.heard.statuses.includes('CLOSED'), 'the first tokens running out', TOKEN_SECONDS * 1000);
  for (const { who, dropped, reason } of cases) {
    const { heard } = probes[who];
    if (dropped) {
      await waitFor(() => heard.statuses.includes('CLOSED'), `${who} closed`);
      assert.match(heard.system.at(-1)?.message ?? '', reason, `${who} is told why`);
      assert.equal(heard.system.at(-1)?.status, 'error');
      await waitFor(() => !(people[who].user.id in probes.owner.channel.presenceState()), `${who} left the others' presence`);
    } else {
      assert.deepEqual(heard.statuses, ['SUBSCRIBED'], `${who} stays joined`);
    }
  }
  // The owner's channel still works; the dropped ones hear nothing more.
  await probes.owner.channel.send({ type: 'broadcast', event: 'item-delete', payload: { itemId: 'n1' } });
  await new Promise((resolve) => setTimeout(resolve, 200));
  for (const { who, dropped } of cases.filter((c) => c.who !== 'owner')) {
    assert.equal(payloadsOf(probes[who], 'item-delete').length, 0, `${who} (dropped: ${dropped}) hears nothing`);
  }
});

test('after a server restart the clients reconnect, rejoin and hear each other again', async () => {
  const backend = await serve();
  const { probes } = await membersOfNewProject(backend, ['owner', 'editor', 'viewer']);
  const port = new URL(backend.url).port;
  await backend.stop();
  for (const [name, probe] of Object.entries(probes)) {
    await waitFor(() => probe.heard.statuses.length > 1, `${name} notices the server is gone`);
  }
  await serve({ port: Number(port) });
  for (const [name, probe] of Object.entries(probes)) {
    await waitFor(() => probe.heard.statuses.at(-1) === 'SUBSCRIBED', `${name} rejoins`, 15000);
  }
  const cases = [
    { from: 'editor', event: 'item-create', reaches: ['owner', 'viewer'] },
    { from: 'viewer', event: 'cursor-move', reaches: ['owner', 'editor'] },
  ];
  for (const { from, event, reaches } of cases) {
    await probes[from].channel.send({ type: 'broadcast', event, payload: { itemId: 'after-restart' } });
    for (const name of reaches) await waitFor(() => payloadsOf(probes[name], event).length === 1, `${name} hears ${from}'s ${event}`);
  }
  // Rejoined clients track again and are seen again.
  await probes.viewer.channel.track({ display_name: 'viewer again' });
  await waitFor(() => Object.values(probes.owner.channel.presenceState()).flat().some((p) => p.display_name === 'viewer again'), 'presence after restart');
});
