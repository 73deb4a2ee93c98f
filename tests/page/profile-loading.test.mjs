// The signed-in user's profile: read from the backend, a stand-in from the account while the row
// cannot be read, and the one rule for whose pictures the page may load.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, pauseClock } from '../support/page-harness.mjs';
import { signInNewAccount } from '../support/cloud-page.mjs';

const session = pageSession({ backend: true });
const quote = (text) => `'${String(text).replace(/'/g, "''")}'`;

const shownProfile = (page) => page.evaluate(() => {
  const profile = window.getProfileData();
  return profile && { display_name: profile.display_name, avatar_url: profile.avatar_url ?? null };
});

test('a profile read that hangs shows the stand-in after 5 s, then the stored row when it comes', async () => {
  const page = await session.openBoard();
  const { user, email } = await signInNewAccount(page);
  session.cluster.sql(`update public.profiles set display_name = 'Stored Name' where id = ${quote(user.id)}`);
  const held = [];
  await page.route(/\/rest\/v1\/profiles\?/, (route) => { held.push(route); });
  await page.clock.install();
  await pauseClock(page);
  await page.evaluate(() => {
    window.setProfile(null);
    window.__loaded = null;
    window.loadProfileWithTimeout().then((profile) => { window.__loaded = profile?.display_name; });
  });
  await page.clock.runFor(4990);
  assert.equal(await shownProfile(page), null, 'nothing before the limit');
  await page.clock.runFor(20);
  const standIn = { display_name: email.split('@')[0], avatar_url: null };
  assert.deepEqual(await shownProfile(page), standIn);
  assert.equal(await page.evaluate(() => window.__loaded), standIn.display_name, 'the caller gets the stand-in');

  assert.equal(held.length, 1);
  await held[0].continue();
  await page.waitForFunction(() => window.getProfileData()?.display_name === 'Stored Name', null, { polling: 50 });
});

test('where the row cannot be read, the account itself stands in', async () => {
  // The account button shows the provider's picture, whose made-up address does not resolve.
  const page = await session.openBoard({
    expectProblems: [/^HTTP 406: .*\/rest\/v1\/profiles/, /^request failed: https:\/\/pictures\.example\/ada\.jpg/],
  });
  const cases = [
    { name: 'the row, when there is one', keepRow: true, metadata: { full_name: 'Grace Hopper' },
      expected: (email) => ({ display_name: 'Grace Hopper', avatar_url: null }) },
    { name: 'no row: the identity provider\'s name and picture', metadata: { full_name: 'Ada L', avatar_url: 'https://pictures.example/ada.jpg' },
      expected: () => ({ display_name: 'Ada L', avatar_url: 'https://pictures.example/ada.jpg' }) },
    { name: 'no row and no provider name: the e-mail\'s name', metadata: undefined,
      expected: (email) => ({ display_name: email.split('@')[0], avatar_url: null }) },
  ];
  for (const row of cases) {
    const { user, email } = await signInNewAccount(page, { metadata: row.metadata });
    if (!row.keepRow) session.cluster.sql(`delete from public.profiles where id = ${quote(user.id)}`);
    const loaded = await page.evaluate(async () => {
      const profile = await window.loadProfile();
      return { visibility: profile.account_visibility, followed: profile.followed_public_project_ids, username: profile.username };
    });
    assert.deepEqual(await shownProfile(page), row.expected(email), row.name);
    assert.deepEqual(loaded, { visibility: 'public', followed: [], username: null }, row.name);
  }
});

test('a row read after its user signed out is not kept', async () => {
  const page = await session.openBoard();
  await signInNewAccount(page);
  const read = new Promise((resolve) => page.route(/\/rest\/v1\/profiles\?/, resolve));
  await page.evaluate(() => {
    window.setProfile(null);
    window.__read = window.loadProfile();
  });
  const route = await read;
  await page.evaluate(() => window.setUser(null));
  await route.continue();
  assert.equal(await page.evaluate(() => window.__read), null);
  assert.equal(await page.evaluate(() => window.getProfileData()), null);
});

test('other users\' pictures load only from our backend or as the JPEG this page makes', async () => {
  const page = await session.openBoard();
  const backend = new URL(session.backend.url);
  const otherPort = `${backend.protocol}//${backend.hostname}:${Number(backend.port) + 1}`;
  const jpeg = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ==';
  const cases = [
    [`${backend.origin}/storage/v1/object/public/avatars/a.jpg`, 'kept'],
    [jpeg, 'kept'],
    ['https://tracker.example/pixel.png', 'default'],
    [`${otherPort}/storage/v1/object/public/avatars/a.jpg`, 'default'],
    [`${backend.protocol}//user:secret@${backend.host}/a.jpg`, 'default'],
    ['data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=', 'default'],
    [`${jpeg}"><img src=x>`, 'default'],
    ['/assets/person.svg', 'default'],
    ['javascript:alert(1)', 'default'],
    ['', 'default'],
    [null, 'default'],
    [42, 'default'],
  ];
  const results = await page.evaluate((urls) => urls.map((url) => window.trustedAvatarUrl(url)), cases.map(([url]) => url));
  cases.forEach(([url, expected], i) => {
    assert.equal(results[i], expected === 'kept' ? url : '../assets/person.svg', String(url));
  });
});
