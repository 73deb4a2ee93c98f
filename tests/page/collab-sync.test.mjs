// The live project's item rows as the page keeps them: changes made offline wait in a stored queue
// and replay in order, an old queued edit never beats a newer one or a deletion, remote changes are
// judged by last writer wins, failures are dropped, kept or retried as their kind asks, the queue
// has a cap and outlives the page, drawings go out in bulk, and a viewer writes nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, waitForBoard, artifactPath } from '../support/page-harness.mjs';
import { signInAs, signInNewAccount, recordToasts, recordedToasts, joinLive } from '../support/cloud-page.mjs';
import { makeProject } from '../support/channel-probe.mjs';

const session = pageSession({ backend: true });

const QUEUE_KEY = (projectId) => `quorvane-collab-sync-queue-v1:${projectId}`;
const RPC = /\/rest\/v1\/rpc\/(upsert_project_item|batch_upsert_items|delete_project_item)$/;

const join = joinLive;

// A signed-in board live in a project of its own (or of `owner`, as `role`).
async function liveBoard({ owner = null, role = 'editor', readOnly = false, pageOptions = {} } = {}) {
  const page = await session.openBoard(pageOptions);
  const account = await signInNewAccount(page);
  const projectId = owner
    ? owner.projectId
    : makeProject(session.cluster, account.user.id, {}, { visibility: 'team' });
  if (owner) {
    session.cluster.sql(`insert into public.project_members (project_id, user_id, role)
      values ('${projectId}', '${account.user.id}', '${role}')`);
  }
  await join(page, projectId, { readOnly });
  return { page, projectId, ...account };
}

// The stored row of an item: its data and edit time, or null when there is none.
function rowOf(projectId, itemId) {
  const text = session.cluster.sql(`select json_build_object('data', data, 'z', z_index, 'at', updated_at)
    from public.project_items where project_id = '${projectId}' and item_id = '${itemId}'`).trim();
  return text ? JSON.parse(text) : null;
}

const waitForRow = async (projectId, itemId, check = () => true) => {
  for (const until = Date.now() + 15000; ; await new Promise((resolve) => setTimeout(resolve, 50))) {
    const row = rowOf(projectId, itemId);
    if (row && check(row)) return row;
    if (Date.now() > until) throw new Error(`row ${itemId} never came: ${JSON.stringify(row)}`);
  }
};

// Polls a condition on what the test process has heard (request events arrive between polls).
async function until(check, what, ms = 15000) {
  for (const end = Date.now() + ms; !check(); await new Promise((resolve) => setTimeout(resolve, 20))) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
  }
}

const storedQueue = (page, projectId) => page.evaluate((key) => JSON.parse(localStorage.getItem(key) || 'null'), QUEUE_KEY(projectId));
const queueCount = (page, count) => page.waitForFunction((n) => CollabSync.getStatus().queueCount === n, count);

// Every item write the page sends from now on, as [procedure, body].
function recordWrites(page) {
  const writes = [];
  page.on('request', (request) => {
    const match = RPC.exec(request.url());
    if (match) writes.push([match[1], request.postDataJSON()]);
  });
  return writes;
}

async function goOffline(page) {
  // Joining pictures the project for its cover; cut off halfway, the picture's requests would fail.
  const projectId = await page.evaluate(() => window.getCloudProject?.()?.id || null);
  if (projectId) {
    await until(() => session.cluster.sql(`select thumbnail_updated_at from public.projects where id = '${projectId}'`).trim(),
      'the cover of the open project', 60000);
  }
  await page.context().setOffline(true);
  await page.waitForFunction(() => !navigator.onLine);
}

async function goOnline(page) {
  await page.context().setOffline(false);
  await page.waitForFunction(() => navigator.onLine);
}

// Moves a note as a drag ends: the element first, then the hook, which stores it 100 ms later.
async function moveNote(page, id, x) {
  await page.evaluate(([noteId, left]) => {
    document.getElementById(noteId).style.left = `${left}px`;
    CollabHooks.noteUpdate(noteId, { x: left });
  }, [id, x]);
}

async function liveNote(board, title) {
  const id = await board.page.evaluate((text) => createNote(500000, 500000, text, 'regular'), title);
  await waitForRow(board.projectId, id);
  return id;
}

test('moves made offline are queued in order, go out in that order once online, and the row holds the last', async () => {
  const board = await liveBoard();
  const { page, projectId } = board;
  const id = await liveNote(board, 'Travelling');
  const writes = recordWrites(page);

  await goOffline(page);
  for (const [index, x] of [510000, 520000, 530000].entries()) {
    await moveNote(page, id, x);
    await queueCount(page, index + 1);
  }
  assert.equal(await page.evaluate(() => CollabSync.getStatus().state), 'offline');
  const queued = await storedQueue(page, projectId);
  assert.deepEqual(queued.map((entry) => [entry.action, entry.itemId, entry.data.x, entry.attempts]),
    [['upsert', id, 510000, 0], ['upsert', id, 520000, 0], ['upsert', id, 530000, 0]]);
  assert.ok(queued[0].queuedAt < queued[1].queuedAt && queued[1].queuedAt < queued[2].queuedAt);
  assert.equal(writes.length, 0);
  assert.notEqual(rowOf(projectId, id).data.x, 530000);

  await goOnline(page);
  await queueCount(page, 0);
  await page.waitForFunction(() => CollabSync.getStatus().state === 'synced');
  // Each went out with the time it was made.
  assert.deepEqual(writes.map(([name, body]) => [name, body.p_item_id, body.p_data.x, Date.parse(body.p_updated_at)]),
    queued.map((entry) => ['upsert_project_item', id, entry.data.x, entry.queuedAt]));
  assert.equal(rowOf(projectId, id).data.x, 530000);
  assert.equal(await storedQueue(page, projectId), null);
});

test('a queued edit sent late loses to a newer edit from another client, and a deleted item does not come back', async () => {
  const owner = await liveBoard();
  const editor = await liveBoard({ owner });
  const edited = await liveNote(owner, 'Edited elsewhere');
  const deleted = await liveNote(owner, 'Deleted elsewhere');

  await goOffline(owner.page);
  await moveNote(owner.page, edited, 111);
  await queueCount(owner.page, 1);
  await moveNote(owner.page, deleted, 222);
  await queueCount(owner.page, 2);

  // Meanwhile the other client, online, writes the one and deletes the other.
  const newer = { ...rowOf(owner.projectId, edited).data, x: 999 };
  await editor.page.evaluate(async ([id, data, gone]) => {
    await CollabSync.save(id, 'note', data, 0);
    await CollabSync.delete(gone);
  }, [edited, newer, deleted]);
  await waitForRow(owner.projectId, edited, (row) => row.data.x === 999);
  assert.equal(rowOf(owner.projectId, deleted), null);

  await goOnline(owner.page);
  await queueCount(owner.page, 0);
  await owner.page.waitForFunction(() => CollabSync.getStatus().state === 'synced');
  assert.equal(rowOf(owner.projectId, edited).data.x, 999);
  assert.equal(rowOf(owner.projectId, deleted), null);
  // The page learns what the server kept.
  assert.deepEqual(await owner.page.evaluate(([a, b]) => [CollabSync.get(a)?.data.x, CollabSync.get(b)], [edited, deleted]), [999, null]);
  // And its board shows it: the note stands where the newer edit put it, the deleted one is gone.
  const shown = ([a, b]) => [parseFloat(document.getElementById(a)?.style.left), Boolean(document.getElementById(b))];
  await owner.page.waitForFunction(([a, b]) => parseFloat(document.getElementById(a)?.style.left) === 999 && !document.getElementById(b),
    [edited, deleted], { timeout: 10000 }).catch(() => {});
  assert.deepEqual(await owner.page.evaluate(shown, [edited, deleted]), [999, false]);
});

test('remote changes are judged by last writer wins: ties keep the local item, deltas never create one, deletes always apply', async () => {
  const owner = await liveBoard();
  const viewerSide = await liveBoard({ owner });
  const id = await liveNote(owner, 'Judged');
  const { page } = viewerSide;
  await page.evaluate(() => CollabSync.loadAll(CollabChannel.getProjectId()));
  const start = await page.evaluate((itemId) => CollabSync.get(itemId), id);
  assert.equal(start.data.title, 'Judged');
  const at = start.lastModified;

  const cases = [
    ['an update as old as the item', { itemId: id, type: 'note', changes: { x: 1 }, timestamp: at }, false, { x: start.data.x, at }],
    ['an older update', { itemId: id, type: 'note', changes: { x: 2 }, timestamp: at - 1 }, false, { x: start.data.x, at }],
    ['an update 1 ms newer', { itemId: id, type: 'note', changes: { x: 3 }, timestamp: at + 1 }, true, { x: 3, at: at + 1, title: 'Judged' }],
    ['a create as old as the update', { itemId: id, type: 'note', data: { id, x: 4 }, timestamp: at + 1 }, false, { x: 3, at: at + 1 }],
    ['a newer create', { itemId: id, type: 'note', data: { id, x: 5 }, timestamp: at + 2 }, true, { x: 5, at: at + 2, title: undefined }],
    ['an update of an unknown item', { itemId: 'note-never-seen', type: 'note', changes: { x: 6 }, timestamp: at + 9 }, false, null],
    ['a create of an unknown item', { itemId: 'note-new-here', type: 'note', data: { x: 7 }, timestamp: at - 100 }, true, { x: 7, at: at - 100 }],
  ];
  for (const [name, change, accepted, expected] of cases) {
    const result = await page.evaluate((message) => {
      const answer = CollabSync.applyRemote(message);
      const entry = CollabSync.get(message.itemId);
      return { answer, entry: entry && { x: entry.data.x, at: entry.lastModified, title: entry.data.title } };
    }, change);
    assert.equal(result.answer, accepted, name);
    if (!expected) assert.equal(result.entry, null, name);
    else for (const [field, value] of Object.entries(expected)) assert.equal(result.entry[field], value, `${name}: ${field}`);
  }

  // A delete, however old, removes the item.
  assert.equal(await page.evaluate((itemId) => {
    CollabSync.applyRemoteDelete({ itemId, timestamp: 1 });
    return CollabSync.get(itemId);
  }, id), null);

  // An update of an item this page never saw, arriving over the channel, draws nothing.
  await page.evaluate(() => {
    window.__rendered = [];
    window.addEventListener('collab-render-item', (event) => window.__rendered.push(event.detail.itemId));
    window.addEventListener('collab-item-update', (event) => window.__rendered.push(`heard:${event.detail.itemId}`));
  });
  await owner.page.evaluate(() => CollabBroadcast.update('note-stranger', { x: 5, y: 6 }, 'note'));
  await page.waitForFunction(() => window.__rendered.includes('heard:note-stranger'));
  assert.deepEqual(await page.evaluate(() => [window.__rendered, document.getElementById('note-stranger')]), [['heard:note-stranger'], null]);
});

test('a 1501st queued change drops the oldest one, and a full store makes room for the queue', async () => {
  const { page, projectId } = await liveBoard();
  await goOffline(page);
  const status = await page.evaluate(() => {
    for (let i = 1; i <= 1501; i += 1) CollabSync.save(`note-cap-${i}`, 'note', { id: `note-cap-${i}`, n: i }, 0);
    return CollabSync.getStatus();
  });
  assert.deepEqual([status.state, status.queueCount, status.online], ['offline', 1500, false]);
  const stored = await storedQueue(page, projectId);
  assert.equal(stored.length, 1500);
  assert.deepEqual([stored[0].itemId, stored[1499].itemId], ['note-cap-2', 'note-cap-1501']);

  // A full store gives up its largest cached value, not the queue.
  const kept = await page.evaluate((key) => {
    localStorage.setItem('cached-media', 'm'.repeat(50000));
    const setItem = Storage.prototype.setItem;
    let refusals = 1;
    Storage.prototype.setItem = function (name, value) {
      if (name === key && refusals > 0) {
        refusals -= 1;
        throw new DOMException('full', 'QuotaExceededError');
      }
      return setItem.call(this, name, value);
    };
    CollabSync.save('note-cap-1502', 'note', { id: 'note-cap-1502' }, 0);
    Storage.prototype.setItem = setItem;
    return [localStorage.getItem('cached-media') !== null, JSON.parse(localStorage.getItem(key)).at(-1).itemId];
  }, QUEUE_KEY(projectId));
  assert.deepEqual(kept, [false, 'note-cap-1502']);
});

test('changes queued before leaving outlive the page and are sent when the project opens again', async () => {
  const board = await liveBoard();
  const { page, projectId } = board;
  const id = await liveNote(board, 'Kept');
  const writes = recordWrites(page);
  await goOffline(page);
  await moveNote(page, id, 640000);
  await queueCount(page, 1);
  await page.evaluate(() => Collaboration.shutdown());
  await goOnline(page);
  // Left: nothing goes out for the project, the change waits in storage.
  assert.equal((await storedQueue(page, projectId)).length, 1);
  assert.equal(await page.evaluate(() => CollabSync.save('note-after-leaving', 'note', { x: 1 }, 0)), null);
  assert.deepEqual(writes, []);

  await page.reload();
  await waitForBoard(page);
  await page.waitForFunction(() => Boolean(window.getUser?.()), null, { timeout: 15000 });
  assert.equal((await storedQueue(page, projectId)).length, 1);
  await join(page, projectId);
  await waitForRow(projectId, id, (row) => row.data.x === 640000);
  await queueCount(page, 0);
  assert.equal(await storedQueue(page, projectId), null);
  assert.equal(rowOf(projectId, 'note-after-leaving'), null);
});

test('a refusal of rights is neither queued nor repeated, a failure not worth repeating is dropped at once, a network failure is retried', async () => {
  const owner = await liveBoard();
  const board = await liveBoard({
    owner,
    pageOptions: {
      expectProblems: [/^HTTP 40[03]: .*\/rpc\/upsert_project_item$/, /^request failed: .*\/rpc\/upsert_project_item net::ERR_FAILED$/],
    },
  });
  const { page, projectId } = board;
  await recordToasts(page);
  const writes = recordWrites(page);
  const note = (id) => ({ id, type: 'regular', x: 10, y: 20 });

  // Refused rights: the answer is null, nothing waits, and the title bar shows the sync error.
  session.cluster.sql(`update public.project_members set role = 'viewer' where user_id = '${board.user.id}'`);
  assert.equal(await page.evaluate((data) => CollabSync.save('note-denied', 'note', data, 0), note('note-denied')), null);
  assert.deepEqual(await page.evaluate(() => {
    const { state, queueCount, lastError } = CollabSync.getStatus();
    const button = document.getElementById('sync-status-btn');
    return [state, queueCount, lastError, button.classList.contains('sync-error'), getComputedStyle(button).display !== 'none'];
  }), ['error', 0, 'access denied', true, true]);
  await page.screenshot({ path: artifactPath('collab-sync-error.png'), clip: { x: 0, y: 0, width: 1280, height: 60 } });
  assert.equal(await storedQueue(page, projectId), null);
  session.cluster.sql(`update public.project_members set role = 'editor' where user_id = '${board.user.id}'`);

  // A change the server rejects as malformed is tried once and dropped with the toast; the one
  // behind it still goes out.
  await goOffline(page);
  await page.evaluate(([bad, good]) => {
    CollabSync.save('note-malformed', '', bad, 0);
    CollabSync.save('note-behind', 'note', good, 0);
  }, [note('note-malformed'), note('note-behind')]);
  await goOnline(page);
  await waitForRow(projectId, 'note-behind');
  await queueCount(page, 0);
  assert.deepEqual(writes.filter(([, body]) => body.p_item_id === 'note-malformed').length, 1);
  assert.deepEqual((await recordedToasts(page)).map(({ type, text }) => [type, text]),
    [['error', 'Sync failed: a change could not be saved after 10 attempts.']]);
  assert.equal(rowOf(projectId, 'note-malformed'), null);

  // A lost connection keeps the change, counts the attempt and tries again later.
  let refusals = 2;
  await page.route(/\/rpc\/upsert_project_item$/, (route) => {
    if (route.request().postDataJSON().p_item_id === 'note-flaky' && refusals > 0) {
      refusals -= 1;
      return route.abort('failed');
    }
    return route.continue();
  });
  assert.equal(await page.evaluate((data) => CollabSync.save('note-flaky', 'note', data, 0), note('note-flaky')), 'note-flaky');
  await page.waitForFunction((key) => JSON.parse(localStorage.getItem(key) || '[]')[0]?.attempts === 1, QUEUE_KEY(projectId));
  const waiting = await storedQueue(page, projectId);
  assert.deepEqual(waiting.map((entry) => [entry.itemId, entry.attempts, /fetch/i.test(entry.lastError)]), [['note-flaky', 1, true]]);
  await waitForRow(projectId, 'note-flaky');
  await queueCount(page, 0);
  assert.equal(refusals, 0);
  assert.equal((await recordedToasts(page)).length, 1);
});

test('after leaving a live project and opening another, layer changes reach only the one now open', async () => {
  // Offline, the account's own background checks fail too.
  const first = await liveBoard({ pageOptions: { expectProblems: [/^request failed: .*\/auth\/v1\/user net::ERR_INTERNET_DISCONNECTED$/] } });
  const { page } = first;
  await liveNote(first, 'First');
  await page.evaluate(() => Collaboration.shutdown());
  const other = makeProject(session.cluster, first.user.id);
  session.cluster.sql(`update public.projects set sync_mode = 'collaborative' where id = '${other}'`);
  session.cluster.sql(`insert into public.project_items (project_id, item_id, type, data, z_index, updated_at)
    values ('${other}', 'note-other', 'note', '{"id": "note-other", "type": "regular", "x": 100, "y": 100, "title": "Other"}', 0, now())`);
  const layerNames = (projectId) => (rowOf(projectId, 'project-layers')?.data.layers || []).map((layer) => layer.name);

  assert.equal((await page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), first.projectId)).success, true);
  await page.evaluate(() => LayerPanel.addLayer('First Only'));
  await waitForRow(first.projectId, 'project-layers', (row) => row.data.layers.some((layer) => layer.name === 'First Only'));
  const firstLayers = layerNames(first.projectId);

  assert.equal((await page.evaluate((id) => openProjectLive(id, { skipDirtyCheck: true }), other)).success, true);
  await page.evaluate(() => LayerPanel.addLayer('Second Only'));
  await waitForRow(other, 'project-layers', (row) => row.data.layers.some((layer) => layer.name === 'Second Only'));
  await goOffline(page);
  await page.evaluate(() => LayerPanel.addLayer('Second Offline'));
  await queueCount(page, 1);

  assert.deepEqual(layerNames(first.projectId), firstLayers);
  assert.equal(await storedQueue(page, first.projectId), null);
  assert.deepEqual((await storedQueue(page, other)).map((entry) => [entry.itemId, entry.data.layers.at(-1).name]),
    [['project-layers', 'Second Offline']]);
});

test('a viewer\'s session writes nothing and leaves a stored queue stored', async () => {
  const owner = await liveBoard();
  const viewer = await liveBoard({ owner, role: 'viewer', readOnly: true });
  const { page, projectId } = viewer;
  // A queue left from when this user could still edit.
  const left = [{ action: 'upsert', projectId, itemId: 'note-left', type: 'note', data: { x: 1 }, zIndex: 0, queuedAt: Date.now(), attempts: 0 }];
  await page.evaluate(() => Collaboration.shutdown());
  await page.evaluate(([key, list]) => localStorage.setItem(key, JSON.stringify(list)), [QUEUE_KEY(projectId), left]);
  const writes = recordWrites(page);
  await join(page, projectId, { readOnly: true });

  const answers = await page.evaluate(async () => {
    createNote(500000, 500000, 'Viewer note', 'regular');
    LayerPanel.addLayer('Viewer layer');
    return [
      await CollabSync.save('note-v', 'note', { x: 1 }, 0),
      await CollabSync.saveMany([{ itemId: 'note-w', type: 'note', data: { x: 1 } }, { itemId: 'line-w', type: 'path', data: { d: 'M0 0' } }]),
      CollabSync.enqueuePathUpsert('line-v', { d: 'M0 0' }, 0, { flushNow: true }),
      await CollabSync.delete('note-left'),
      await CollabSync.flushPathWrites(),
    ];
  });
  assert.deepEqual(answers, [null, [], null, false, true]);
  // A flush asked for outright still sends nothing.
  await page.evaluate(() => CollabSync.flush());
  assert.deepEqual(writes, []);
  assert.deepEqual(await storedQueue(page, projectId), left);
  assert.equal(await page.evaluate(() => CollabSync.getStatus().queueCount), 1);
});

test('drawings go out together in one bulk write with their edit times, and leaving keeps an unsent one', async () => {
  const board = await liveBoard();
  const { page, projectId } = board;
  const writes = recordWrites(page);
  const ids = await page.evaluate(() => {
    setTool('pen');
    const made = [];
    for (const y of [100, 200, 300]) {
      startDrawing(500000, 500000 + y);
      updateDrawing(500040, 500010 + y);
      updateDrawing(500080, 500000 + y);
      finishDrawing();
      made.push(document.querySelector('#drawing-layer path:last-of-type').id);
    }
    setTool('move');
    return made;
  });
  for (const id of ids) await waitForRow(projectId, id);
  await until(() => writes.length > 0, 'the bulk write');
  assert.deepEqual(writes.map(([name, body]) => [name, body.p_items?.map((item) => item.item_id)]), [['batch_upsert_items', ids]]);
  assert.ok(writes[0][1].p_items.every((item) => Number.isFinite(Date.parse(item.updated_at))));
  assert.equal(rowOf(projectId, ids[0]).data.d, await page.evaluate((id) => document.getElementById(id).getAttribute('d'), ids[0]));

  const unsent = await page.evaluate(() => {
    CollabSync.enqueuePathUpsert('line-unsent', { id: 'line-unsent', d: 'M1 1 L2 2' }, 7, { delayMs: 60000 });
    const buffered = CollabSync.getStatus().pathBufferedCount;
    CollabSync.disable();
    return buffered;
  });
  assert.equal(unsent, 1);
  assert.deepEqual((await storedQueue(page, projectId)).map((entry) => [entry.itemId, entry.type, entry.zIndex]), [['line-unsent', 'path', 7]]);
  assert.equal(writes.length, 1);
});
