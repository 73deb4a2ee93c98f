// Joined project channels follow changes of access while they are open: the owner, a subject whose
// access changes and a bystander member, three real clients on one channel, while the owner
// changes members or visibility through the tables and functions the page uses.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, signedInClient } from '../support/backend-harness.mjs';
import { makeProject, joinChannel, payloadsOf, waitFor } from '../support/channel-probe.mjs';
import { callFunction } from '../support/edge-calls.mjs';

let cluster;
let backend;
const people = {};

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  for (const name of ['owner', 'subject', 'bystander']) people[name] = await signedInClient(backend);
});
after(async () => {
  for (const person of Object.values(people)) {
    await person.client.removeAllChannels();
    person.client.realtime.disconnect();
  }
  await backend?.stop();
  cluster?.stop();
});

// Retries an async check until it answers truthy; access follows a change shortly after it commits.
async function eventually(check, what, timeoutMs = 3000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A send as the page makes it; on a channel the server closed the client falls back to REST
// (and warns about it).
async function send(probe, event, payload) {
  const warn = console.warn;
  console.warn = () => {};
  try {
    return await probe.channel.send({ type: 'broadcast', event, payload });
  } finally {
    console.warn = warn;
  }
}

const owner = () => people.owner.client;
const cases = [
  {
    what: 'an editor removed from the members',
    subjectRole: 'editor',
    change: (id) => owner().from('project_members').delete().eq('project_id', id).eq('user_id', people.subject.user.id),
    subjectDropped: true,
  },
  {
    what: 'an editor made viewer',
    subjectRole: 'editor',
    change: (id) => owner().from('project_members').update({ role: 'viewer' }).eq('project_id', id).eq('user_id', people.subject.user.id),
    subjectEdits: false,
  },
  {
    what: 'an outsider viewing a public project that is made private',
    visibility: 'public',
    change: (id) => owner().from('projects').update({ visibility: 'private' }).eq('id', id),
    subjectDropped: true,
  },
  {
    what: 'an outsider editing a public project whose public edits are switched off',
    visibility: 'public',
    allowPublicEdits: true,
    change: (id) => owner().from('projects').update({ allow_public_edits: false }).eq('id', id),
    subjectEdits: false,
  },
  {
    what: 'an outsider viewing a public project who is invited as editor',
    visibility: 'public',
    change: (id) => callFunction(backend, people.owner, 'invite-member', { projectId: id, identifier: people.subject.email, role: 'editor' })
      .then((answer) => ({ error: answer.status === 200 ? null : answer.json })),
    subjectEdits: true,
  },
  {
    // Public, with no member rows to cascade: only the project's own deletion is heard.
    what: 'a public project without members deleted by its owner',
    visibility: 'public',
    bystanderRole: null,
    change: (id) => owner().from('projects').delete().eq('id', id),
    subjectDropped: true,
    everyoneDropped: true,
  },
];

test('open channels follow changes of members, roles, visibility and deletion; the owner stays', async () => {
  for (const [index, c] of cases.entries()) {
    const members = {};
    if (c.bystanderRole !== null) members[people.bystander.user.id] = 'editor';
    if (c.subjectRole) members[people.subject.user.id] = c.subjectRole;
    const projectId = makeProject(cluster, people.owner.user.id, members,
      { visibility: c.visibility ?? 'team', allowPublicEdits: c.allowPublicEdits ?? false });
    const probes = {};
    for (const name of ['owner', 'subject', 'bystander']) {
      probes[name] = await joinChannel(people[name].client, `project:${projectId}`, { key: people[name].user.id, ack: true });
      assert.equal(probes[name].status, 'SUBSCRIBED', `${c.what}: ${name} joins`);
      await probes[name].channel.track({ display_name: name });
    }
    await waitFor(() => Object.keys(probes.owner.channel.presenceState()).length === 3, `${c.what}: three present`);

    const { error } = await c.change(projectId);
    assert.equal(error, null, `${c.what}: the change is made`);

    const dropped = (name) => c.everyoneDropped || (name === 'subject' && c.subjectDropped);
    for (const name of ['owner', 'subject', 'bystander']) {
      const { heard } = probes[name];
      if (dropped(name)) {
        await waitFor(() => heard.statuses.includes('CLOSED'), `${c.what}: ${name} closed`);
        assert.equal(heard.system.at(-1)?.status, 'error', `${c.what}: ${name} is told`);
        assert.match(heard.system.at(-1)?.message ?? '', /no longer have access/, `${c.what}: ${name} is told why`);
      }
    }
    if (c.everyoneDropped) {
      for (const name of ['owner', 'subject', 'bystander']) {
        assert.equal(await send(probes[name], 'cursor-move', { x: 1, y: 1 }), 'error', `${c.what}: ${name} can no longer send`);
      }
      await Promise.all(Object.entries(probes).map(([name, probe]) => people[name].client.removeChannel(probe.channel)));
      continue;
    }

    if (c.subjectDropped) {
      await waitFor(() => !(people.subject.user.id in probes.owner.channel.presenceState()), `${c.what}: the subject's presence leaves`);
      assert.equal(await send(probes.subject, 'item-update', { itemId: 'n1', mark: `subject-${index}` }), 'error',
        `${c.what}: the subject can no longer send`);
    } else {
      // The new role holds from the first message after the change is heard.
      const expected = c.subjectEdits ? 'ok' : 'error';
      await eventually(async () => (await send(probes.subject, 'item-update', { itemId: 'n1', probe: true })) === expected,
        `${c.what}: the subject's item messages ${expected === 'ok' ? 'accepted' : 'refused'}`);
      assert.equal(await send(probes.subject, 'cursor-move', { x: 2, y: 2 }), 'ok', `${c.what}: the subject still moves its pointer`);
      assert.equal(await send(probes.subject, 'item-delete', { itemId: 'n1', mark: `subject-${index}` }), expected,
        `${c.what}: the subject's next item message`);
    }

    // The owner stays and is heard by whoever stayed.
    assert.deepEqual(probes.owner.heard.statuses, ['SUBSCRIBED'], `${c.what}: the owner stays joined`);
    assert.equal(await send(probes.owner, 'item-create', { itemId: 'n2', mark: `owner-${index}` }), 'ok', `${c.what}: the owner sends`);
    const listeners = c.subjectDropped ? ['bystander'] : ['bystander', 'subject'];
    for (const name of listeners) {
      await waitFor(() => payloadsOf(probes[name], 'item-create').some((p) => p.mark === `owner-${index}`), `${c.what}: ${name} hears the owner`);
    }
    if (c.subjectDropped) {
      assert.equal(payloadsOf(probes.subject, 'item-create').length, 0, `${c.what}: the subject hears nothing more`);
    }
    const subjectHeard = payloadsOf(probes.bystander, 'item-delete').concat(payloadsOf(probes.bystander, 'item-update'))
      .filter((p) => p.mark === `subject-${index}`);
    assert.equal(subjectHeard.length, c.subjectEdits ? 1 : 0, `${c.what}: the subject's item messages that arrived`);

    await Promise.all(Object.entries(probes).map(([name, probe]) => people[name].client.removeChannel(probe.channel)));
  }
});

test('after the database restarts under the server, nobody is dropped and changes made meanwhile are followed', async () => {
  const projectId = makeProject(cluster, people.owner.user.id,
    { [people.subject.user.id]: 'editor', [people.bystander.user.id]: 'editor' }, { visibility: 'team' });
  const probes = {};
  for (const name of ['owner', 'subject', 'bystander']) {
    probes[name] = await joinChannel(people[name].client, `project:${projectId}`, { key: people[name].user.id, ack: true });
    assert.equal(probes[name].status, 'SUBSCRIBED', `${name} joins`);
  }
  cluster.restart();
  // Made before the server listens again, so only its review on reconnecting can hear it.
  cluster.sql(`update public.project_members set role = 'viewer' where project_id = '${projectId}' and user_id = '${people.subject.user.id}'`);
  await eventually(async () => (await send(probes.subject, 'item-update', { itemId: 'n1' })) === 'error',
    'the subject made viewer while the server was not listening', 5000);
  for (const name of ['owner', 'subject', 'bystander']) {
    assert.deepEqual(probes[name].heard.statuses, ['SUBSCRIBED'], `${name} stays joined`);
  }
  await Promise.all(Object.entries(probes).map(([name, probe]) => people[name].client.removeChannel(probe.channel)));
});
