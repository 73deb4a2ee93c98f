// "My Cloud Projects" against the real backend: the three sections and their order, the cards'
// texts, opening a project from a card, deleting a project with everything it stored, and cover
// pictures kept in memory and IndexedDB until the project's row says they changed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { pageSession, waitForBoard } from '../support/page-harness.mjs';
import { clearToasts, countRequests, nextToast, signInNewAccount, signOutQuietly, recordToasts } from '../support/cloud-page.mjs';
import { signedInClient } from '../support/backend-harness.mjs';

const session = pageSession({ backend: true });
const COVER_DOWNLOADS = /\/functions\/v1\/download-project-asset$/;

const sqlText = (value) => (value === null ? 'null' : `'${String(value).replace(/'/g, "''")}'`);

// Inserts project rows as the database's owner would hold them, aged as the test needs.
function insertProject(cluster, { id = randomUUID(), owner, name, size = 0, age = '1 second', visibility = 'private', storagePath = null }) {
  cluster.sql(`insert into public.projects (id, user_id, name, size_bytes, last_modified_at, visibility, storage_path)
    values ('${id}', '${owner}', ${sqlText(name)}, ${size}, now() - interval '${age}', '${visibility}', ${sqlText(storagePath)})`);
  return id;
}

function addMember(cluster, projectId, userId, role) {
  cluster.sql(`insert into public.project_members (project_id, user_id, role) values ('${projectId}', '${userId}', '${role}')`);
}

// Polls an async check in the page until it answers true: waitForFunction takes the promise an
// async check returns for a yes at once.
async function until(page, check, arg, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await page.evaluate(check, arg))) {
    if (Date.now() > deadline) throw new Error(`timed out: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function reloadSignedIn(page) {
  await page.reload();
  await waitForBoard(page);
  await page.waitForFunction(() => Boolean(window.getUser?.()), null, { timeout: 15000 });
}

const browserShown = (page) => page.waitForSelector('#cloud-projects-modal .cloud-projects-section, #cloud-projects-modal .cloud-projects-empty');

async function openBrowser(page) {
  await page.evaluate(() => showCloudProjectsModal());
  await browserShown(page);
}

// What the browser shows: per section its count and cards, or its empty text.
function shownSections(page) {
  return page.evaluate(() => [...document.querySelectorAll('#cloud-projects-list .cloud-projects-section')].map((section) => ({
    title: section.querySelector('.cloud-projects-section-title').textContent,
    count: section.querySelector('.cloud-projects-section-count').textContent,
    empty: section.querySelector('.cloud-projects-section-empty')?.textContent ?? null,
    cards: [...section.querySelectorAll('.project-card')].map((card) => ({
      name: card.querySelector('.project-card-name').textContent,
      tooltip: card.querySelector('.project-card-name').title,
      markup: card.querySelector('.project-card-name').children.length,
      status: `${card.querySelector('.project-status').textContent} ${card.querySelector('.project-status').classList[1]}`,
      meta: [...card.querySelectorAll('.project-card-meta span')].map((part) => part.textContent).join(' '),
      buttons: [...card.querySelectorAll('.project-card-actions button')].map((button) => button.textContent).join(' '),
      play: card.querySelector('.project-cover .project-play-btn')?.title,
    })),
  })));
}

function cardButton(page, name, label) {
  return page.locator('#cloud-projects-list .project-card', { has: page.locator('.project-card-name', { hasText: name }) })
    .locator(label === 'play' ? '.project-play-btn' : `.project-card-actions button:text-is("${label}")`);
}

test('the browser lists owned, shared and followed projects, newest first, each once, as text', async () => {
  const page = await session.openBoard({ expectProblems: [/HTTP 500: .*project_members/] });
  const { user: me } = await signInNewAccount(page);
  const other = (await signedInClient(session.backend)).user;
  const { cluster } = session;
  const ids = {
    fresh: insertProject(cluster, { owner: me.id, name: '<img src=x onerror="window.__hit=1">Fresh', age: '20 seconds' }),
    alsoMember: insertProject(cluster, { owner: me.id, name: 'Also Member', size: 1536, age: '36 hours', visibility: 'team' }),
    unnamed: insertProject(cluster, { owner: me.id, name: '', size: 2621440, age: '8 days', visibility: 'public' }),
    tiny: insertProject(cluster, { owner: me.id, name: 'Tiny', size: 1000, age: '3 days' }),
    theirsEdit: insertProject(cluster, { owner: other.id, name: 'Theirs Edit', age: '2 hours', visibility: 'team' }),
    theirsView: insertProject(cluster, { owner: other.id, name: 'Theirs View', age: '5 minutes' }),
    openBoard: insertProject(cluster, { owner: other.id, name: 'Open Board', age: '3 days', visibility: 'public' }),
    wentPrivate: insertProject(cluster, { owner: other.id, name: 'Went Private', age: '1 minute' }),
    notFollowed: insertProject(cluster, { owner: other.id, name: 'Not Followed', visibility: 'public' }),
  };
  addMember(cluster, ids.alsoMember, me.id, 'editor');
  addMember(cluster, ids.theirsEdit, me.id, 'editor');
  addMember(cluster, ids.theirsView, me.id, 'viewer');
  // Followed: one open project, one made private since, and projects listed in other sections.
  const followed = [ids.openBoard, ids.wentPrivate, ids.theirsEdit, ids.unnamed];
  cluster.sql(`update public.profiles set followed_public_project_ids = array[${followed.map(sqlText).join(',')}]::uuid[]
    where id = '${me.id}'`);
  await page.evaluate(() => loadProfile());

  const listed = await page.evaluate(async () => {
    const groups = await listCloudProjectsDetailed();
    return Object.fromEntries(Object.entries(groups).map(([key, rows]) => [key, rows.map((row) => [row.name, row.membership_role])]));
  });
  assert.deepEqual(listed, {
    owned: [['<img src=x onerror="window.__hit=1">Fresh', undefined], ['Also Member', undefined], ['Tiny', undefined], ['', undefined]],
    shared: [['Theirs View', 'viewer'], ['Theirs Edit', 'editor']],
    followed: [['Open Board', undefined]],
  });

  await openBrowser(page);
  const sections = await shownSections(page);
  const date = sections[0].cards[3].meta.split(' \u2022 ')[1];
  assert.match(date, /^[A-Z][a-z]{2} \d{1,2}$/, 'a change 8 days ago shows its month and day');
  const card = (name, status, meta, buttons) => ({ name, tooltip: name, markup: 0, status, meta, buttons, play: 'Open Project' });
  assert.deepEqual(sections, [
    { title: 'Owned', count: '4', empty: null, cards: [
      card('<img src=x onerror="window.__hit=1">Fresh', 'Private project-status-private', '0 B \u2022 Just now', 'Open Share Delete'),
      card('Also Member', 'Invite only project-status-team', '1.5 KB \u2022 Yesterday', 'Open Share Delete'),
      card('Tiny', 'Private project-status-private', '1000 B \u2022 3d ago', 'Open Share Delete'),
      card('Untitled', 'Public project-status-public', `2.50 MB \u2022 ${date}`, 'Open Share Delete'),
    ] },
    { title: 'Shared With Me', count: '2', empty: null, cards: [
      card('Theirs View', 'Private project-status-private', '0 B \u2022 5m ago', 'Open'),
      card('Theirs Edit', 'Invite only project-status-team', '0 B \u2022 2h ago', 'Open'),
    ] },
    { title: 'Followed Public', count: '1', empty: null, cards: [
      card('Open Board', 'Public project-status-public', '0 B \u2022 3d ago', 'Open Unfollow'),
    ] },
  ]);
  assert.equal(await page.evaluate(() => window.__hit), undefined, 'a name is never markup');

  // A section that cannot be read is empty; the others still show.
  await page.route('**/rest/v1/project_members?**', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"message":"down"}' }));
  await openBrowser(page);
  const partial = await shownSections(page);
  assert.deepEqual(partial.map((each) => [each.title, each.count, each.empty]),
    [['Owned', '4', null], ['Shared With Me', '0', 'No projects shared with you yet.'], ['Followed Public', '1', null]]);
  await page.unroute('**/rest/v1/project_members?**');

  // Signed out: nothing is listed and the sign-in dialog opens instead.
  await page.evaluate(() => closeCloudProjectsModal());
  await signOutQuietly(page);
  assert.deepEqual(await page.evaluate(() => listCloudProjectsDetailed()), { owned: [], shared: [], followed: [] });
  await page.evaluate(() => showCloudProjectsModal());
  await page.waitForSelector('#cloud-auth-modal', { state: 'visible' });
  // The browser closed above may still be on its way out.
  await page.waitForSelector('#cloud-projects-modal', { state: 'hidden' });
});

test('a new account sees the empty state', async () => {
  const page = await session.openBoard();
  await signInNewAccount(page);
  await openBrowser(page);
  assert.deepEqual(await page.evaluate(() => {
    const box = document.querySelector('#cloud-projects-list .cloud-projects-empty');
    return [box.querySelector('img').getAttribute('src'), box.querySelector('h3').textContent, box.querySelector('p').textContent];
  }), ['../assets/empty-state.svg', 'Nothing to find yet',
    'Save your first project to the cloud or open a shared workspace and it will show up here.']);
  await page.waitForFunction(() => document.querySelector('.cloud-projects-empty img').naturalWidth > 0);
});

test('a card opens its project\'s board; a row without a board opens nothing', async () => {
  const page = await session.openBoard({ expectProblems: [/Load failed|Failed to load|not found/i] });
  const { user: me } = await signInNewAccount(page);
  await page.evaluate(() => createNote(300, 200, 'Cloud Note', 'regular', { content: 'from the cloud' }));
  const saved = await page.evaluate(() => saveProjectToCloud('Open Me'));
  assert.equal(saved.success, true);
  insertProject(session.cluster, { owner: me.id, name: 'No Board' });
  await rowWithCover(session.cluster, saved.projectId);
  await reloadSignedIn(page);
  const titles = () => page.evaluate(() => [...document.querySelectorAll('#canvas-content .note .note-title')].map((t) => t.textContent.trim()));
  assert.deepEqual(await titles(), []);

  const cases = [
    { name: 'Open Me', press: 'play', opens: true, board: ['Cloud Note'] },
    { name: 'Open Me', press: 'Open', opens: true, board: ['Cloud Note'] },
    { name: 'No Board', press: 'Open', opens: false, board: ['Cloud Note'] },
  ];
  for (const row of cases) {
    const what = `${row.press} on ${row.name}`;
    await clearToasts(page);
    await recordToasts(page);
    await openBrowser(page);
    await cardButton(page, row.name, row.press).click();
    const toast = await nextToast(page);
    assert.equal(toast.type, row.opens ? 'success' : 'error', `${what}: ${toast.text}`);
    if (row.opens) {
      // The open ends with its own toast, and the browser closes once it has ended.
      await page.waitForFunction(() => window.__toasts.some((shown) => shown.text === 'Project loaded!'));
      await page.waitForSelector('#cloud-projects-modal', { state: 'hidden' });
      await page.waitForFunction((id) => window.getCloudProject()?.id === id, saved.projectId);
    } else {
      assert.equal(await page.isVisible('#cloud-projects-modal'), true, `${what}: the browser stays open`);
      assert.equal(await page.evaluate(() => window.getCloudProject()?.id), saved.projectId, `${what}: the open project stays`);
    }
    assert.deepEqual(await titles(), row.board, what);
  }
});

// A JPEG of the given size drawn in the page, as the cover upload sends one.
function uploadCover(page, projectId, width, height, color) {
  return page.evaluate(async ([id, w, h, fill]) => {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const context = canvas.getContext('2d');
    context.fillStyle = fill;
    context.fillRect(0, 0, w, h);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.9));
    await uploadCoverPhoto(id, blob);
  }, [projectId, width, height, color]);
}

// The picture a cover shows: its natural size, or its gradient.
function coverShown(page, projectId, container = '#cloud-projects-list') {
  return page.evaluate(async ([id, where]) => {
    const cover = document.querySelector(`${where} .project-cover[data-project-id="${id}"]`);
    const url = /url\("?(blob:[^")]+)"?\)/.exec(cover.style.backgroundImage)?.[1];
    if (!url) return cover.style.backgroundImage.startsWith('linear-gradient') ? 'gradient' : cover.style.backgroundImage;
    const image = new Image();
    image.src = url;
    await image.decode();
    return `${image.naturalWidth}x${image.naturalHeight}`;
  }, [projectId, container]);
}

const waitCover = (page, projectId, shown, container = '#cloud-projects-list') => until(page, async ([id, want, where]) => {
  const cover = document.querySelector(`${where} .project-cover[data-project-id="${id}"]`);
  const url = cover && /url\("?(blob:[^")]+)"?\)/.exec(cover.style.backgroundImage)?.[1];
  if (!url) return want === 'gradient' && Boolean(cover?.style.backgroundImage.startsWith('linear-gradient'));
  const image = new Image();
  image.src = url;
  try { await image.decode(); } catch { return false; }
  return `${image.naturalWidth}x${image.naturalHeight}` === want;
}, [projectId, shown, container], `the cover of ${projectId} shows ${shown}`);

const storedRecord = (page, projectId) => page.evaluate(async (id) => {
  const record = await CloudThumbnailCache.getThumbnail(id);
  return record && { revisionKey: record.revisionKey, mimeType: record.mimeType };
}, projectId);

function projectRow(cluster, id) {
  return JSON.parse(cluster.sql(`select to_json(p) from public.projects p where id = '${id}'`) || 'null');
}

// A cloud save takes its cover after it answered; resolves with the row once the cover is named.
async function rowWithCover(cluster, id) {
  for (let tries = 0; tries < 300; tries += 1) {
    const row = projectRow(cluster, id);
    if (row?.thumbnail_updated_at) return row;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`project ${id} got no cover`);
}

test('a cloud save takes a cover; covers come from memory, then IndexedDB, and again only once changed', async () => {
  const page = await session.openBoard();
  const { user: me } = await signInNewAccount(page);
  const { cluster } = session;
  await page.evaluate(() => createNote(200, 200, 'Pictured', 'regular', { content: 'on the cover', bg: '#ffcc80' }));
  const saved = await page.evaluate(() => saveProjectToCloud('Covered'));
  const id = saved.projectId;
  const row = await rowWithCover(cluster, id);
  assert.equal(row.cover_url, `${id}/thumbnail.jpg`);
  const taken = await page.evaluate(async (projectId) => {
    const { blob } = await downloadProjectAsset(projectId, 'thumbnail.jpg', { kind: 'thumbnail' });
    const bitmap = await createImageBitmap(blob);
    return [bitmap.width, bitmap.height, new Uint8Array(await blob.slice(0, 3).arrayBuffer()).join(',')];
  }, id);
  assert.deepEqual(taken, [1920, 1080, '255,216,255'], 'a 1920x1080 JPEG');
  const bare = insertProject(cluster, { owner: me.id, name: 'Bare', age: '1 hour' });

  const downloads = countRequests(page, COVER_DOWNLOADS);
  await openBrowser(page);
  await waitCover(page, id, '1920x1080');
  assert.equal(await coverShown(page, bare), 'gradient');
  assert.equal(downloads.length, 1, 'one download for the one cover');
  await until(page, (projectId) => CloudThumbnailCache.getThumbnail(projectId).then(Boolean), id, 'the picture is stored');
  assert.deepEqual(await storedRecord(page, id), { revisionKey: `thumbnail:${row.thumbnail_updated_at}`, mimeType: 'image/jpeg' });

  const steps = [
    ['opened again', async () => {}],
    ['after a reload', () => reloadSignedIn(page)],
  ];
  for (const [what, step] of steps) {
    await step();
    const before = countRequests(page, COVER_DOWNLOADS);
    await openBrowser(page);
    await waitCover(page, id, '1920x1080');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
    assert.equal(before.length, 0, `${what}: no download`);
  }

  // A new cover: the old picture shows at once, the new one once it has come.
  await uploadCover(page, id, 64, 32, '#2255ff');
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route(COVER_DOWNLOADS, async (route) => { await held; await route.continue(); });
  await openBrowser(page);
  await waitCover(page, id, '1920x1080');
  release();
  await waitCover(page, id, '64x32');
  await page.unroute(COVER_DOWNLOADS);
  const renewed = projectRow(cluster, id);
  await until(page, async ([projectId, key]) => (await CloudThumbnailCache.getThumbnail(projectId))?.revisionKey === key,
    [id, `thumbnail:${renewed.thumbnail_updated_at}`], 'the new picture is stored');

  // The Save/Open dialog's cloud list shows the same cards and pictures, without downloading.
  const quiet = countRequests(page, COVER_DOWNLOADS);
  await page.evaluate(() => { closeCloudProjectsModal(); openProjectIOModal('open', { preferredSource: 'cloud' }); });
  await page.waitForSelector('#project-io-cloud-browser .project-io-section');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#project-io-cloud-browser .project-io-section')]
    .map((section) => [section.querySelector('.project-io-section-title').textContent,
      [...section.querySelectorAll('.project-io-card-name')].map((name) => name.textContent)])),
  [['Owned', ['Covered', 'Bare']], ['Shared With Me', []], ['Followed Public', []]]);
  await waitCover(page, id, '64x32', '#project-io-cloud-browser');
  assert.equal(await coverShown(page, bare, '#project-io-cloud-browser'), 'gradient');
  assert.equal(quiet.length, 0);
  await page.evaluate(() => closeProjectIOModal({ cancelled: true }));

  // A row that no longer names its cover, or a cover that is not a picture: the gradient, and
  // the stored picture goes.
  const broken = [
    ['the cover is removed', () => cluster.sql(`update public.projects set cover_url = null where id = '${id}'`)],
    ['the cover is not a picture', async () => {
      await page.evaluate((projectId) => uploadProjectAsset(projectId, 'thumbnail.jpg', new Blob(['not a jpeg'], { type: 'image/jpeg' }), { kind: 'thumbnail' }), id);
      cluster.sql(`update public.projects set cover_url = '${id}/thumbnail.jpg', thumbnail_updated_at = now() where id = '${id}'`);
      await reloadSignedIn(page);
    }],
  ];
  for (const [what, step] of broken) {
    await step();
    await openBrowser(page);
    await waitCover(page, id, 'gradient');
    await until(page, (projectId) => CloudThumbnailCache.getThumbnail(projectId).then((record) => record === null), id,
      `${what}: the stored picture goes`);
  }
});

test('the picture store keeps the 120 saved most recently', async () => {
  const page = await session.openBoard();
  const kept = await page.evaluate(async () => {
    const blob = new Blob(['x'], { type: 'image/jpeg' });
    await CloudThumbnailCache.putThumbnail('p-0', 'r', blob, 'image/jpeg');
    const first = Date.now();
    while (Date.now() === first) await new Promise((resolve) => setTimeout(resolve, 1));
    for (let i = 1; i <= 120; i += 1) await CloudThumbnailCache.putThumbnail(`p-${i}`, 'r', blob, '');
    const deadline = Date.now() + 5000;
    while (await CloudThumbnailCache.getThumbnail('p-0') && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 20));
    const present = await Promise.all(Array.from({ length: 121 }, (_, i) => CloudThumbnailCache.getThumbnail(`p-${i}`)));
    return { count: present.filter(Boolean).length, first: present[0], second: present[1]?.projectId, removed: await CloudThumbnailCache.removeThumbnail('p-1') };
  });
  assert.deepEqual(kept, { count: 120, first: null, second: 'p-1', removed: true });
});

test('deleting a project removes its row and everything it stored, and only after a confirmation', async () => {
  const page = await session.openBoard({ expectProblems: [/delete-project-storage|Delete failed/] });
  await signInNewAccount(page);
  const { cluster } = session;
  const saveWithCover = async (name) => {
    const saved = await page.evaluate(async (projectName) => {
      const red = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
      await clearCurrentProject();
      createNote(100, 100, projectName, 'image', { content: `data:image/png;base64,${red}` });
      const result = await saveProjectToCloud(projectName);
      await uploadProjectAsset(result.projectId, 'res-extra', new Blob(['asset bytes']));
      return result;
    }, name);
    await rowWithCover(cluster, saved.projectId);
    await uploadCover(page, saved.projectId, 16, 9, '#00aa55');
    return { ...saved, row: projectRow(cluster, saved.projectId) };
  };
  const doomed = await saveWithCover('Doomed');
  const kept = await saveWithCover('Kept');
  const files = ({ projectId, row }) => [row.storage_path, `${projectId}/thumbnail.jpg`, `${projectId}/assets/res-extra`]
    .map((path) => existsSync(join(cluster.dataDir, 'storage', path)));
  assert.deepEqual([files(doomed), files(kept)], [[true, true, true], [true, true, true]]);

  await openBrowser(page);
  await waitCover(page, doomed.projectId, '16x9');
  await until(page, (id) => CloudThumbnailCache.getThumbnail(id).then(Boolean), doomed.projectId, 'the picture is stored');

  const ask = async (button) => {
    await cardButton(page, 'Doomed', 'Delete').click();
    await page.waitForSelector('#app-dialog-overlay', { state: 'visible' });
    const shown = await page.evaluate(() => [document.getElementById('app-dialog-title').textContent,
      document.getElementById('app-dialog-message').textContent,
      [...document.querySelectorAll('#app-dialog-actions button')].map((b) => b.textContent).sort().join(' ')]);
    assert.deepEqual(shown, ['Delete Cloud Project', 'Delete "Doomed" from cloud? This cannot be undone.', 'Cancel Delete']);
    await page.click(`#app-dialog-actions >> text=${button}`);
  };
  await ask('Cancel');
  await page.waitForSelector('#app-dialog-overlay', { state: 'hidden' });
  assert.notEqual(projectRow(cluster, doomed.projectId), null, 'cancelled: kept');

  // A storage removal that fails deletes nothing and says so.
  await page.route('**/functions/v1/delete-project-storage', (route) =>
    route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"storage offline"}' }));
  await clearToasts(page);
  await ask('Delete');
  assert.deepEqual(await nextToast(page), { type: 'error', text: 'Failed to delete: storage offline' });
  assert.notEqual(projectRow(cluster, doomed.projectId), null);
  assert.deepEqual(files(doomed), [true, true, true]);
  await page.unroute('**/functions/v1/delete-project-storage');

  await clearToasts(page);
  await ask('Delete');
  assert.deepEqual(await nextToast(page), { type: 'success', text: 'Project deleted' });
  await page.waitForFunction(() => [...document.querySelectorAll('#cloud-projects-list .project-card-name')]
    .map((name) => name.textContent).join() === 'Kept');
  assert.equal(projectRow(cluster, doomed.projectId), null);
  assert.equal(cluster.sql(`select count(*) from app_private.storage_objects where project_id = '${doomed.projectId}'
    or path = ${sqlText(doomed.row.storage_path)}`), '0');
  assert.deepEqual([files(doomed), files(kept)], [[false, false, false], [true, true, true]]);
  assert.deepEqual(await page.evaluate(async (ids) => Promise.all(ids.map(async (id) => Boolean(await CloudThumbnailCache.getThumbnail(id)))),
    [doomed.projectId, kept.projectId]), [false, true], 'the deleted project\'s picture is forgotten');

  await signOutQuietly(page);
  assert.deepEqual(await page.evaluate((row) => deleteCloudProject(row), kept.row), { error: 'Not signed in' });
});

test('the open live project is pictured by its capturer, and no other board ever is', async () => {
  // Offline, the account's own background checks fail too.
  const page = await session.openBoard({ expectProblems: [/^request failed: .*\/auth\/v1\/user net::ERR_INTERNET_DISCONNECTED$/] });
  await signInNewAccount(page);
  const { cluster } = session;
  await page.evaluate(() => createNote(200, 200, 'Live', 'regular', { content: 'pictured live' }));
  const saved = await page.evaluate(() => saveProjectToCloud('Live Board'));
  const id = saved.projectId;
  const first = await rowWithCover(cluster, id);
  assert.equal((await page.evaluate((row) => loadProjectFromCloud(row), first)).success, true);

  const uploads = countRequests(page, /\/functions\/v1\/upload-project-asset$/);
  const cases = [
    { name: 'the open project', action: 'start', uploads: 1 },
    { name: 'stopped before the first picture', action: 'start and stop', uploads: 0 },
    { name: 'a project left before it is pictured', action: 'leave and start', uploads: 0 },
  ];
  for (const row of cases) {
    uploads.length = 0;
    await page.evaluate(async ([action, projectId]) => {
      if (action === 'leave and start') await clearCurrentProject();
      const started = ThumbnailManager.start(projectId);
      if (action === 'start and stop') ThumbnailManager.stop();
      await started;
      ThumbnailManager.stop();
    }, [row.action, id]);
    assert.equal(uploads.length, row.uploads, row.name);
  }
  assert.notEqual(projectRow(cluster, id).thumbnail_updated_at, first.thumbnail_updated_at, 'the open project got a new picture');

  // Offline nothing is pictured (a picture would ask the server for every icon and font again).
  uploads.length = 0;
  await page.context().setOffline(true);
  await page.waitForFunction(() => !navigator.onLine);
  const offline = await page.evaluate(async (projectId) => {
    const pictured = [];
    const real = window.generateCoverPhoto;
    window.generateCoverPhoto = (target) => { pictured.push(target); return real(target); };
    await ThumbnailManager.start(projectId);
    ThumbnailManager.stop();
    window.generateCoverPhoto = real;
    return pictured;
  }, id);
  await page.context().setOffline(false);
  assert.deepEqual([offline, uploads.length], [[], 0], 'offline');

  // A project opened while the one left is still being pictured gets its picture after it.
  const otherId = (await page.evaluate(() => saveProjectToCloud('Other Board'))).projectId;
  const other = await rowWithCover(cluster, otherId);
  const { pictured, filed } = await page.evaluate(async ([left, opened]) => {
    const seen = { pictured: [], filed: [] };
    const [picture, upload] = [window.generateCoverPhoto, window.uploadCoverPhoto];
    let begun;
    let release;
    const firstBegun = new Promise((resolve) => { begun = resolve; });
    const switched = new Promise((resolve) => { release = resolve; });
    // The first picture is held until the other project is open, as a slow picture would be.
    window.generateCoverPhoto = async (target) => {
      seen.pictured.push(target);
      begun();
      if (seen.pictured.length === 1) await switched;
      return picture(target);
    };
    window.uploadCoverPhoto = (target, blob) => {
      seen.filed.push(target);
      return upload(target, blob);
    };
    await loadProjectFromCloud(left);
    const leaving = ThumbnailManager.start(left.id);
    await firstBegun;
    await loadProjectFromCloud(opened);
    await ThumbnailManager.start(opened.id);
    release();
    await leaving;
    ThumbnailManager.stop();
    Object.assign(window, { generateCoverPhoto: picture, uploadCoverPhoto: upload });
    return seen;
  }, [first, other]);
  assert.deepEqual(pictured, [id, otherId]);
  assert.deepEqual(filed, [otherId], 'only the open project is filed');
  assert.notEqual(projectRow(cluster, otherId).thumbnail_updated_at, other.thumbnail_updated_at);
});
