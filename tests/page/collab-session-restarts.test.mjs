// How a live session ends and starts over against the real backend: leaving while disconnected
// really ends it, a failure of a session already left restarts nothing, a viewer comes back a
// viewer, and each successful restart starts its failure count over.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { signInNewAccount, recordToasts, recordedToasts, joinLive } from '../support/cloud-page.mjs';
import { signedInClient } from '../support/backend-harness.mjs';
import { makeProject, joinChannel, payloadsOf, waitFor, listenersLeavingAfterTests } from '../support/channel-probe.mjs';

const listeners = listenersLeavingAfterTests();
const session = pageSession({ backend: true });
const RESTART_WAIT_MS = 3000;

async function member(role) {
  const page = await session.openBoard();
  const person = await signInNewAccount(page);
  const listener = await signedInClient(session.backend);
  listeners.push(listener.client);
  const projectId = makeProject(session.cluster, listener.user.id, { [person.user.id]: role }, { visibility: 'team' });
  const probe = await joinChannel(listener.client, `project:${projectId}`, { key: listener.user.id });
  return { page, probe, projectId };
}

const join = joinLive;

const itemRow = (projectId, itemId) => session.cluster.sql(
  `select count(*) from public.project_items where project_id = '${projectId}' and item_id = '${itemId}'`);

// A failure of the session's channel, and the restart that follows it once the channel has joined again.
async function failAndRestart(page) {
  await page.evaluate(() => {
    window.__failed = CollabChannel.get();
    CollabChannel.triggerError(new Error('socket closed'));
  });
  await page.waitForFunction(() => CollabChannel.get() && CollabChannel.get() !== window.__failed && CollabChannel.isConnected(),
    null, { timeout: 20000 });
}

test('leaving a project while disconnected ends its session: later edits go nowhere', async () => {
  const { page, probe, projectId } = await member('editor');
  await join(page, projectId);
  await page.evaluate(() => getSupabase().realtime.disconnect());
  await page.waitForFunction(() => !CollabChannel.isConnected());
  await page.evaluate(() => Collaboration.shutdown());
  assert.equal(await page.evaluate(() => Collaboration.isActive()), false);

  const after = await page.evaluate(() => createNote(300, 300, 'After leaving', 'regular'));
  await page.evaluate(() => getSupabase().realtime.connect());
  // A session for the project started again now carries what it is given from here on, not the earlier note.
  await join(page, projectId);
  const marker = await page.evaluate(() => createNote(500, 300, 'Marker', 'regular'));
  await waitFor(() => payloadsOf(probe, 'item-create').some((payload) => payload.itemId === marker), 'the marker', 20000);
  await waitFor(() => itemRow(projectId, marker) === '1', 'the marker\'s row', 20000);
  assert.deepEqual(payloadsOf(probe, 'item-create').filter((payload) => payload.itemId === after), []);
  assert.equal(itemRow(projectId, after), '0');
});

test('a failure of a session already left restarts nothing and leaves the next project\'s session alone', async () => {
  const first = await member('editor');
  const { page } = first;
  await join(page, first.projectId);
  const other = makeProject(session.cluster, await page.evaluate(() => getUser().id), {}, { visibility: 'team' });
  await page.evaluate(() => CollabChannel.triggerError(new Error('socket closed')));
  await page.evaluate(() => Collaboration.shutdown());
  await join(page, other);
  await page.evaluate(() => { window.__current = CollabChannel.get(); });
  await page.waitForTimeout(RESTART_WAIT_MS + 1500);
  assert.deepEqual(await page.evaluate(() => ({
    project: CollabChannel.getProjectId(),
    same: CollabChannel.get() === window.__current,
    joined: CollabChannel.isConnected(),
  })), { project: other, same: true, joined: true });
});

test('a viewer\'s session comes back read-only after a restart', async () => {
  const { page, probe, projectId } = await member('viewer');
  await join(page, projectId, { readOnly: true });
  await failAndRestart(page);
  assert.equal(await page.evaluate(() => Collaboration.isReadOnly()), true);
  const id = await page.evaluate(() => createNote(300, 300, 'Viewer edit', 'regular'));
  await page.evaluate(() => CollabBroadcast.cursor(10, 10));
  // Its cursor still goes out after the note was made, so the note's message would have too.
  await waitFor(() => payloadsOf(probe, 'cursor-move').length > 0, 'the viewer\'s cursor', 20000);
  assert.deepEqual(payloadsOf(probe, 'item-create').filter((payload) => payload.itemId === id), []);
  assert.equal(itemRow(projectId, id), '0');
});

test('each restart that joins starts the failure count over', async () => {
  const { page, projectId } = await member('editor');
  await join(page, projectId);
  await recordToasts(page);
  await failAndRestart(page);
  // The lock refresh notices the joined channel within its interval.
  await page.waitForTimeout(1500);
  await failAndRestart(page);
  const counts = (await recordedToasts(page)).map((toast) => toast.text).filter((text) => text.startsWith('Connection lost'));
  assert.deepEqual(counts, ['Connection lost. Reconnecting... (1/5)', 'Connection lost. Reconnecting... (1/5)']);
});
