// Realtime channels as the page joins them, with everything each one hears recorded, and the
// projects they belong to arranged directly in the database.

import { after } from 'node:test';

// Polls until check() returns something truthy; fails with what after timeoutMs.
export async function waitFor(check, what, timeoutMs = 5000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// A project of owner's with the given members ({userId: role}); answers its id.
export function makeProject(cluster, ownerId, members = {}, { visibility = 'private', allowPublicEdits = false } = {}) {
  const id = cluster.sql(`insert into public.projects (user_id, name, visibility, allow_public_edits)
    values ('${ownerId}', 'Board', '${visibility}', ${allowPublicEdits}) returning id`).split('\n')[0];
  for (const [userId, role] of Object.entries(members)) {
    cluster.sql(`insert into public.project_members (project_id, user_id, role) values ('${id}', '${userId}', '${role}')`);
  }
  return id;
}

// Joins "project:<id>" (or any topic) as the page does: self-delivery off, presence keyed by the
// user id. Resolves once the join is answered, with the channel, its status and what it heard.
export function joinChannel(client, topic, { key = '', self = false, ack = false, presence = true } = {}) {
  const channel = client.channel(topic, { config: { broadcast: { self, ack }, presence: { key } } });
  const heard = { broadcasts: [], joins: [], leaves: [], syncs: 0, system: [], statuses: [] };
  channel.on('broadcast', { event: '*' }, (message) => heard.broadcasts.push(message));
  if (presence) {
    channel.on('presence', { event: 'sync' }, () => { heard.syncs += 1; });
    channel.on('presence', { event: 'join' }, (change) => heard.joins.push(change));
    channel.on('presence', { event: 'leave' }, (change) => heard.leaves.push(change));
  }
  channel.on('system', {}, (message) => heard.system.push(message));
  return new Promise((resolve) => {
    channel.subscribe((status, error) => {
      heard.statuses.push(status);
      if (heard.statuses.length === 1) resolve({ channel, heard, status, error });
    });
  });
}

// Events of the given name one probe heard, as their payloads.
export const payloadsOf = (probe, event) =>
  probe.heard.broadcasts.filter((message) => message.event === event).map((message) => message.payload);

// Clients of a test file that listen on channels; they leave before the backend stops (register
// this before the session that starts the backend).
export function listenersLeavingAfterTests() {
  const clients = [];
  after(async () => {
    for (const client of clients) {
      await client.removeAllChannels();
      client.realtime.disconnect();
    }
  });
  return clients;
}
