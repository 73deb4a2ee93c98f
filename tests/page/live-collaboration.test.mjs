// Live sessions of one project against the real backend: two users, one of them in two windows.
// Who is here (the presence bar, remote cursors, lock marks), edits made on one board reaching
// the others through the board's own edit road, the send queue keeping only the newest of a
// burst, a viewer whose item messages the server refuses, and media sent once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, artifactPath } from '../support/page-harness.mjs';
import { signInAs, signInNewAccount } from '../support/cloud-page.mjs';
import { makeProject } from '../support/channel-probe.mjs';

const session = pageSession({ backend: true });
const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const OWNER_NAME = 'Ada Owner';
const MARKUP_NAME = '<img src=x onerror="window.__ran=1"> Bee';

// What a page hears from its session: the window events the board's other modules listen to.
const LISTEN = () => {
  window.__heard = [];
  for (const name of ['collab-item-create', 'collab-item-update', 'collab-item-delete', 'collab-render-item',
    'collab-presence-join', 'collab-presence-leave', 'collab-cursor-move']) {
    window.addEventListener(name, (event) => window.__heard.push([name, JSON.parse(JSON.stringify(event.detail))]));
  }
};

const heard = (page, name) => page.evaluate((event) => window.__heard.filter(([n]) => n === event).map(([, d]) => d), name);

async function join(page, projectId, options = {}) {
  await page.evaluate(LISTEN);
  assert.equal(await page.evaluate(([id, opts]) => Collaboration.init(id, opts), [projectId, options]), true);
  await page.waitForFunction(() => CollabChannel.isConnected());
}

// Waits until the page's presence state holds `count` presences in all.
const presences = (page, count) => page.waitForFunction((n) => {
  const all = Object.values(CollabChannel.get()?.presenceState() || {});
  return all.reduce((sum, list) => sum + list.length, 0) === n;
}, count);

// The owner, and a second user in two windows, all live in one team project.
async function threeWindows(extraMembers = {}) {
  const owner = await session.openBoard();
  const ada = await signInNewAccount(owner, { metadata: { full_name: OWNER_NAME } });
  const first = await session.openBoard();
  const bee = await signInNewAccount(first, { metadata: { full_name: MARKUP_NAME } });
  const second = await session.openBoard();
  await signInAs(second, bee);
  const projectId = makeProject(session.cluster, ada.user.id, { [bee.user.id]: 'editor', ...extraMembers }, { visibility: 'team' });
  for (const page of [owner, first, second]) await join(page, projectId);
  for (const page of [owner, first, second]) await presences(page, 3);
  return { owner, first, second, projectId, ada, bee };
}

// Sends a marker through the page's queue and waits for it on the receiver: whatever was queued
// before it has arrived by then.
async function drain(sender, receiver, marker) {
  await sender.evaluate((id) => CollabBroadcast.delete(id), marker);
  await receiver.waitForFunction((id) => window.__heard.some(([n, d]) => n === 'collab-item-delete' && d.itemId === id), marker);
}

function avatarsOf(page) {
  return page.evaluate(() => {
    const bar = document.getElementById('presence-bar');
    return {
      shown: getComputedStyle(bar).display,
      avatars: [...bar.querySelectorAll('.presence-avatar')].map((avatar) => ({
        initials: avatar.querySelector('.presence-initials')?.textContent ?? null,
        tooltip: avatar.querySelector('.presence-tooltip').textContent,
      })),
      images: bar.querySelectorAll('img').length,
    };
  });
}

test('a live session shows the others once each, their cursors and lock marks, names as text; a presence update is no leave', async () => {
  const { owner, first, second } = await threeWindows();

  // Two windows of one user are one avatar; nobody sees themselves.
  await owner.waitForFunction(() => document.querySelectorAll('#presence-bar .presence-avatar').length === 1);
  await first.waitForFunction(() => document.querySelectorAll('#presence-bar .presence-avatar').length === 1);
  assert.deepEqual(await avatarsOf(owner), { shown: 'flex', avatars: [{ initials: '<B', tooltip: MARKUP_NAME }], images: 0 });
  assert.deepEqual(await avatarsOf(first), { shown: 'flex', avatars: [{ initials: 'AO', tooltip: OWNER_NAME }], images: 0 });

  // The pointer of one window reaches the owner and the same user's other window, at its board position.
  await first.mouse.move(500, 400);
  await first.mouse.move(640, 420, { steps: 4 });
  const at = await first.evaluate(() => clientToBoard(640, 420));
  for (const page of [owner, second]) {
    await page.waitForFunction(({ x, y }) => {
      const cursor = document.querySelector('#ghost-cursors .ghost-cursor');
      const match = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(cursor?.style.transform || '');
      return match && Math.abs(match[1] - x) < 0.01 && Math.abs(match[2] - y) < 0.01;
    }, at);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.ghost-cursor-name')].map((badge) => [badge.textContent, badge.children.length])),
      [[MARKUP_NAME, 0]]);
  }
  await owner.screenshot({ path: artifactPath('live-collaboration-owner.png') });
  await owner.hover('#presence-bar .presence-avatar');
  await owner.screenshot({ path: artifactPath('live-collaboration-bar.png'), clip: { x: 1080, y: 0, width: 200, height: 70 } });

  // Presence updates arrive as the new record joining and the old one leaving under one key:
  // the owner's bar never empties and no one is reported gone.
  await owner.evaluate(() => {
    window.__barEmptied = 0;
    const bar = document.getElementById('presence-bar');
    new MutationObserver(() => {
      if (bar.style.display === 'none' || !bar.querySelector('.presence-avatar')) window.__barEmptied += 1;
    }).observe(bar, { childList: true, attributes: true });
  });
  const noteId = await owner.evaluate(() => createNote(500000, 500000, 'Held', 'regular'));
  const beeKey = await first.evaluate(() => getUser().id);
  // A lock mark only marks an item on the board, never another element of the page.
  for (const [lockId, marked] of [[noteId, [noteId]], ['presence-bar', []], ['note-not-here', []], [noteId, [noteId]]]) {
    await first.evaluate((id) => CollabPresence.update({ active_item_id: id }), lockId);
    await owner.waitForFunction(([key, id]) => CollabChannel.get().presenceState()[key]?.some((p) => p.active_item_id === id), [beeKey, lockId]);
    const marks = await owner.evaluate(() => {
      CollabPresence.refreshLockMarks();
      return [...document.querySelectorAll('.collab-locked')].map((element) => [element.id, element.dataset.lockedBy]);
    });
    assert.deepEqual(marks, marked.map((id) => [id, MARKUP_NAME]), `lock on ${lockId}`);
  }
  assert.equal(await owner.evaluate(() => window.__barEmptied), 0);
  assert.deepEqual(await heard(owner, 'collab-presence-leave'), []);

  // One window leaving keeps the user here; the last one leaving takes the avatar and cursor away.
  await second.evaluate(() => Collaboration.shutdown());
  await presences(owner, 2);
  assert.deepEqual(await heard(owner, 'collab-presence-leave'), []);
  assert.equal((await avatarsOf(owner)).avatars.length, 1);
  await first.evaluate(() => Collaboration.shutdown());
  await owner.waitForFunction(() => getComputedStyle(document.getElementById('presence-bar')).display === 'none'
    && !document.querySelector('.ghost-cursor'));
  assert.equal((await heard(owner, 'collab-presence-leave')).length, 1);
  assert.equal(await owner.evaluate(() => window.__ran), undefined);
});

// The centre of a note's header on screen.
const grip = (page, id) => page.evaluate((noteId) => {
  const rect = document.getElementById(noteId).querySelector('.note-header').getBoundingClientRect();
  return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
}, id);

const waitHeard = (page, name, id) => page.waitForFunction(([event, itemId]) =>
  window.__heard.some(([n, d]) => n === event && d.itemId === itemId), [name, id]);

test('notes made, dragged and deleted on one board reach the other user\'s two windows, and one window\'s edits the other', async () => {
  const { owner, first, second } = await threeWindows();
  const id = await owner.evaluate(() => {
    const view = getVisibleViewport();
    return createNote(view.x + 200, view.y + 160, 'Shared', 'regular', { content: 'hello <b>there</b>', bg: '#ffe0b2' });
  });
  for (const page of [first, second]) {
    await waitHeard(page, 'collab-item-create', id);
    const [created] = await heard(page, 'collab-item-create');
    assert.deepEqual([created.type, created.data.id, created.data.type, created.data.title, created.data.content, created.data.bg],
      ['note', id, 'regular', 'Shared', 'hello <b>there</b>', '#ffe0b2']);
    assert.deepEqual((await heard(page, 'collab-render-item')).map(({ itemId, action }) => [itemId, action]), [[id, 'create']]);
  }

  const from = await grip(owner, id);
  await owner.mouse.move(from.x, from.y);
  await owner.mouse.down();
  await owner.mouse.move(from.x + 150, from.y + 60, { steps: 12 });
  await owner.mouse.up();
  const moved = await owner.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    return { x: parseFloat(note.style.left), y: parseFloat(note.style.top) };
  }, id);
  for (const page of [first, second]) {
    await waitHeard(page, 'collab-item-update', id);
    // The drag is one update with where the note ended.
    assert.deepEqual((await heard(page, 'collab-item-update')).map(({ type, changes }) => [type, changes]), [['note', moved]]);
  }

  await owner.evaluate((noteId) => selectNote(noteId), id);
  await owner.keyboard.press('Delete');
  for (const page of [first, second]) await waitHeard(page, 'collab-item-delete', id);

  // The same user in another window is another client: it hears this window's edits.
  const own = await second.evaluate(() => createNote(500100, 500100, 'From window two', 'regular'));
  await waitHeard(first, 'collab-item-create', own);
  await waitHeard(owner, 'collab-item-create', own);
});

test('the send queue sends only the newest waiting message of a key, in order', async () => {
  const { owner, first } = await threeWindows();
  const cases = [
    {
      name: 'ten cursor positions',
      send: () => { for (let i = 1; i <= 10; i += 1) CollabBroadcast.cursor(i * 10, i * 5); },
      expect: [['collab-cursor-move', { x: 100, y: 50 }]],
    },
    {
      name: 'a move then a colour of one note',
      send: () => { CollabBroadcast.update('note-q1', { x: 1, y: 2 }, 'note'); CollabBroadcast.update('note-q1', { bg: '#112233' }, 'note'); },
      expect: [['collab-item-update', { itemId: 'note-q1', changes: { bg: '#112233' } }]],
    },
    {
      name: 'a create and an update of one note',
      send: () => { CollabBroadcast.create('note-q2', 'note', { id: 'note-q2' }); CollabBroadcast.update('note-q2', { x: 5 }, 'note'); },
      expect: [['collab-item-create', { itemId: 'note-q2' }], ['collab-item-update', { itemId: 'note-q2', changes: { x: 5 } }]],
    },
  ];
  for (const [index, { name, send, expect }] of cases.entries()) {
    await first.evaluate(() => { window.__heard.length = 0; });
    await owner.evaluate(`(${send})()`);
    await drain(owner, first, `note-marker-${index}`);
    const got = (await first.evaluate(() => window.__heard))
      .filter(([event]) => ['collab-cursor-move', 'collab-item-create', 'collab-item-update'].includes(event))
      .map(([event, detail]) => [event, event === 'collab-cursor-move' ? { x: detail.x, y: detail.y }
        : { itemId: detail.itemId, ...(detail.changes ? { changes: detail.changes } : {}) }]);
    assert.deepEqual(got, expect, name);
  }
});

test('a viewer is present and seen, but the server passes on none of its item messages', async () => {
  const { owner, projectId } = await threeWindows();
  const viewer = await session.openBoard();
  const cee = await signInNewAccount(viewer, { metadata: { full_name: 'Cee Viewer' } });
  session.cluster.sql(`insert into public.project_members (project_id, user_id, role) values ('${projectId}', '${cee.user.id}', 'viewer')`);
  const itemFrames = [];
  viewer.on('websocket', (socket) => socket.on('framesent', ({ payload }) => {
    const text = Buffer.isBuffer(payload) ? payload.toString('latin1') : String(payload);
    if (/item-(create|update|delete)/.test(text)) itemFrames.push(text);
  }));
  await join(viewer, projectId, { readOnly: true });
  await owner.waitForFunction(() => document.querySelectorAll('#presence-bar .presence-avatar').length === 2);

  // Edits on the viewer's own board send nothing; messages forced out are refused by the server.
  await viewer.evaluate(() => createNote(500000, 500000, 'Viewer note', 'regular'));
  await viewer.evaluate(() => {
    CollabBroadcast.create('note-forged', 'note', { id: 'note-forged' });
    CollabBroadcast.update('note-forged', { x: 1 }, 'note');
    CollabBroadcast.delete('note-forged');
    CollabBroadcast.cursor(12, 34);
  });
  await owner.waitForFunction(() => window.__heard.some(([n, d]) => n === 'collab-cursor-move' && d.x === 12 && d.y === 34));
  assert.deepEqual((await owner.evaluate(() => window.__heard)).filter(([event]) => event.startsWith('collab-item-')), []);
  // Only the forced messages left the viewer's page: its own board edit sent nothing.
  assert.deepEqual(itemFrames.map((frame) => /item-(create|update|delete)/.exec(frame)[0]), ['item-create', 'item-update', 'item-delete']);
  assert.ok(itemFrames.every((frame) => frame.includes('note-forged')));
});

test('edits made while the connection is down wait and go out once the session has joined again', async () => {
  const { owner, first } = await threeWindows();
  await owner.evaluate(() => getSupabase().realtime.disconnect());
  await owner.waitForFunction(() => !CollabChannel.isConnected());
  assert.equal(await owner.evaluate(() => Collaboration.isActive()), true);
  const id = await owner.evaluate(() => createNote(500000, 500000, 'Made offline', 'regular'));
  await owner.waitForFunction(() => CollabChannel.isConnected(), null, { timeout: 20000 });
  await waitHeard(first, 'collab-item-create', id);
  assert.equal((await heard(first, 'collab-item-create')).filter((message) => message.itemId === id).length, 1);
});

test('a picture note\'s medium goes up once however often the note changes', async () => {
  const owner = await session.openBoard();
  const ada = await signInNewAccount(owner, { metadata: { full_name: OWNER_NAME } });
  const projectId = makeProject(session.cluster, ada.user.id, {}, { visibility: 'team' });
  await join(owner, projectId);
  const uploads = [];
  owner.on('request', (request) => {
    if (request.url().includes('/functions/v1/upload-project-asset')) uploads.push(request.url());
  });
  const uploaded = owner.waitForResponse((response) => response.url().includes('/functions/v1/upload-project-asset'));
  const id = await owner.evaluate((png) => createNote(300, 300, 'Picture', 'image', { content: `data:image/png;base64,${png}` }), PNG_RED);
  assert.equal((await uploaded).status(), 200);
  for (const x of [320, 340, 360]) {
    await owner.evaluate(([noteId, left]) => {
      document.getElementById(noteId).style.left = `${left}px`;
      CollabHooks.noteUpdate(noteId, { x: left });
    }, [id, x]);
    await owner.waitForTimeout(300);
  }
  // Each update stores its note 100 ms after it; none sends the picture again.
  await owner.waitForTimeout(1000);
  assert.equal(uploads.length, 1);
});

// What a window shows of a note: where it stands, its size, turn, colour and words.
const shownNote = (page, id) => page.evaluate((noteId) => {
  const note = document.getElementById(noteId);
  if (!note) return null;
  const record = CollabHooks.serializeNote(note);
  return { x: record.x, y: record.y, w: record.w, rotation: record.rotation, bg: record.bg, title: record.title, content: record.content };
}, id);

async function sameOnAll(pages, id, what) {
  const expected = await shownNote(pages[0], id);
  for (const page of pages.slice(1)) {
    await page.waitForFunction(([noteId, want]) => {
      const note = document.getElementById(noteId);
      if (!note) return want === null;
      if (want === null) return false;
      const record = CollabHooks.serializeNote(note);
      return Object.entries(want).every(([key, value]) => JSON.stringify(record[key]) === JSON.stringify(value));
    }, [id, expected], { timeout: 20000 }).catch(async () => {
      assert.deepEqual(await shownNote(page, id), expected, what);
    });
  }
  return expected;
}

test('what one window does is drawn on the others, and a window back from offline catches up', async () => {
  const { owner, first, second } = await threeWindows();
  const all = [owner, first, second];
  // What the offline window tries meanwhile fails as it should.
  session.opened.find(({ context }) => context === first.context()).expected.push(/^request failed: .* net::ERR_(INTERNET_DISCONNECTED|FAILED)$/);

  const id = await owner.evaluate(() => {
    const view = getVisibleViewport();
    return createNote(view.x + 200, view.y + 160, 'Drawn', 'regular', { content: 'made <b>here</b>', bg: '#ffe0b2' });
  });
  assert.equal((await sameOnAll(all, id, 'made')).title, 'Drawn');

  // Moved and turned with the pointer, recoloured through the colour command.
  const from = await grip(owner, id);
  await owner.mouse.move(from.x, from.y);
  await owner.mouse.down();
  await owner.mouse.move(from.x + 150, from.y + 60, { steps: 8 });
  await owner.mouse.up();
  await sameOnAll(all, id, 'moved');
  await owner.evaluate((noteId) => BoardSelection.select(noteId), id);
  const handle = await owner.evaluate(() => {
    const rect = document.querySelector('#selection-gizmo .gizmo-handle[data-handle="rot"]').getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  });
  await owner.mouse.move(handle.x, handle.y);
  await owner.mouse.down();
  await owner.mouse.move(handle.x + 120, handle.y + 90, { steps: 8 });
  await owner.mouse.up();
  assert.notEqual((await sameOnAll(all, id, 'turned')).rotation, 0);
  await owner.evaluate((noteId) => {
    state.ctxTarget = { type: 'note', el: document.getElementById(noteId) };
    updateNoteColor('#c8e6c9');
  }, id);
  assert.equal((await sameOnAll(all, id, 'recoloured')).bg, '#c8e6c9');

  // Deleted, and brought back by undo.
  await owner.evaluate((noteId) => { BoardSelection.select(noteId); deleteTarget(); }, id);
  await sameOnAll(all, id, 'deleted');
  await owner.evaluate(() => historyUndo());
  assert.equal((await sameOnAll(all, id, 'undone')).bg, '#c8e6c9');

  // One window goes offline and moves the note; meanwhile the owner makes a note and deletes
  // another. Back online, every window shows the same board.
  const doomed = await owner.evaluate(() => createNote(500200, 500200, 'Doomed', 'regular'));
  const bystander = await owner.evaluate(() => createNote(500600, 500600, 'Bystander', 'regular'));
  await sameOnAll(all, doomed, 'made before going offline');
  await sameOnAll(all, bystander, 'made before going offline');
  // Offline emulation keeps an open socket open: it is closed as a dropped connection would be.
  await first.context().setOffline(true);
  await first.evaluate(() => getSupabase().realtime.disconnect());
  await first.waitForFunction(() => !navigator.onLine && !CollabChannel.isConnected(), null, { timeout: 20000 });
  await first.evaluate(() => { window.__offlineChannel = CollabChannel.get(); });
  await first.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    note.style.left = '777px';
    CollabHooks.noteUpdate(noteId, { x: 777 });
  }, id);
  const away = await owner.evaluate(() => createNote(500400, 500400, 'While away', 'regular', { content: 'missed' }));
  await owner.evaluate((noteId) => { BoardSelection.select(noteId); deleteTarget(); }, doomed);
  await second.waitForFunction((noteId) => !document.getElementById(noteId), doomed);
  // A restart while still offline reads no rows, which must not pass for an empty board.
  await first.waitForFunction(() => CollabChannel.get() && CollabChannel.get() !== window.__offlineChannel, null, { timeout: 20000 });
  await first.waitForEvent('requestfailed', { predicate: (request) => request.url().includes('/rest/v1/project_items'), timeout: 20000 });
  await first.waitForTimeout(500);
  await first.context().setOffline(false);
  await first.waitForFunction(() => CollabChannel.isConnected(), null, { timeout: 30000 });
  assert.equal((await sameOnAll([first, owner, second], id, 'the offline move')).x, 777);
  await sameOnAll([owner, first], away, 'the note made while away');
  await sameOnAll([owner, first], doomed, 'the note deleted while away');
  assert.equal((await sameOnAll([owner, first], bystander, 'a note nobody touched')).title, 'Bystander');
});
