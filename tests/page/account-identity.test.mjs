// The Account page of the settings window against the real backend: what it shows of the profile,
// and saving the @username and visibility with the backend's refusals told in the user's words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { clearToasts, countRequests, nextToast, signInNewAccount, signOutQuietly } from '../support/cloud-page.mjs';

const session = pageSession({ backend: true });

const quote = (text) => `'${String(text).replace(/'/g, "''")}'`;
const profileOf = (id) => session.cluster.sql(
  `select coalesce(username, '<null>') || '|' || account_visibility from public.profiles where id = ${quote(id)}`);

async function openAccountPage(page) {
  await page.evaluate(() => window.openAccountSettings());
  await page.waitForFunction(() => document.querySelector('.settings-page[data-page="account"]')?.classList.contains('active'));
}

async function saveIdentity(page, { username, privacy = 'public' }) {
  await clearToasts(page);
  await page.fill('#account-username-input', username);
  await page.selectOption('#account-privacy-select', privacy);
  await page.click('#account-username-save-btn');
  return nextToast(page);
}

const unique = () => `${process.pid % 10000}${Math.floor(Math.random() * 1e6)}`;

test('saving the username and visibility: what is sent, stored and said', async () => {
  // The refusals come back as the backend's error answers.
  const page = await session.openBoard({ timezoneId: 'UTC', expectProblems: [/^HTTP 4\d\d: .*\/rest\/v1\/(rpc\/update_username|profiles)/] });
  const taken = `taken_${unique()}`;
  const holder = await signInNewAccount(page);
  session.cluster.sql(`update public.profiles set username = ${quote(taken)} where id = ${quote(holder.user.id)}`);
  const fresh = `ada_${unique()}`;

  // Each row: how the account stands before, what is typed, and what must follow.
  const cases = [
    { name: 'leading @, capitals and a trailing blank are dropped', typed: `@@${fresh.toUpperCase()} `, sends: fresh, privacy: 'private',
      stored: `${fresh}|private`, toast: /^Profile identity updated\. Next username change: .+\.$/, type: 'success' },
    { name: 'an empty field removes the username', before: `old_${unique()}`, changedDaysAgo: 8, typed: '', sends: null,
      stored: '<null>|public', toast: /^Profile identity updated\. Next username change: .+\.$/, type: 'success' },
    { name: 'too short', typed: 'ab', stored: '<null>|public',
      toast: /^Invalid username format\. Use lowercase a-z, 0-9, and _ \(3-20 chars\)\.$/, type: 'error' },
    { name: 'a character outside a-z, 0-9 and _', typed: 'no-dash', stored: '<null>|public',
      toast: /^Invalid username format\./, type: 'error' },
    { name: 'a restricted name', typed: 'Admin', sends: 'admin', stored: '<null>|public',
      toast: /^That username is restricted\. Try a different one\.$/, type: 'error' },
    { name: 'a name another account holds', typed: taken, stored: '<null>|public',
      toast: /^That username is already in use\.$/, type: 'error' },
    { name: 'a second change within 7 days', before: `recent_${unique()}`, changedDaysAgo: 2, typed: `next_${unique()}`,
      stored: null, toast: /^Username cooldown active\. You can change it once every 7 days\.$/, type: 'error' },
    { name: 'any other refusal', dropProfile: true, typed: `lost_${unique()}`, stored: '',
      toast: /^Failed to update account identity$/, type: 'error' },
  ];
  for (const row of cases) {
    const { user } = await signInNewAccount(page);
    if (row.before) {
      session.cluster.sql(`update public.profiles set username = ${quote(row.before)},
        username_changed_at = now() - interval '${row.changedDaysAgo} days' where id = ${quote(user.id)}`);
    }
    if (row.dropProfile) session.cluster.sql(`delete from public.profiles where id = ${quote(user.id)}`);
    await openAccountPage(page);
    const sent = countRequests(page, /\/rest\/v1\/rpc\/(update_username|set_account_visibility)$/);
    const toast = await saveIdentity(page, { username: row.typed, privacy: row.privacy });
    assert.equal(toast.type, row.type, row.name);
    assert.match(toast.text, row.toast, row.name);
    const expected = row.stored ?? `${row.before}|public`;
    assert.equal(profileOf(user.id), expected, row.name);
    // The first refusal stops the save: the visibility is asked for only after a username change.
    const bodies = sent.map((request) => JSON.parse(request.postData()));
    const username = row.sends === undefined ? row.typed : row.sends;
    const visibility = { p_visibility: row.privacy || 'public' };
    assert.deepEqual(bodies, row.type === 'success' ? [{ p_username: username }, visibility] : [{ p_username: username }], row.name);
  }
});

test('a saved username shows in the field and the hint names the next change, 7 days on', async () => {
  const page = await session.openBoard({ timezoneId: 'UTC' });
  const { user } = await signInNewAccount(page);
  const name = `kept_${unique()}`;
  await openAccountPage(page);
  const toast = await saveIdentity(page, { username: name });
  const changedAt = session.cluster.sql(
    `select extract(epoch from username_changed_at) from public.profiles where id = ${quote(user.id)}`);
  const nextChange = new Date(Number(changedAt) * 1000 + 7 * 24 * 3600 * 1000);
  const local = nextChange.toLocaleString('en-US', { timeZone: 'UTC' });
  assert.equal(toast.text, `Profile identity updated. Next username change: ${local}.`);
  assert.equal(await page.inputValue('#account-username-input'), name);
  assert.equal(await page.textContent('#account-username-hint'),
    `3-20 chars. Lowercase letters, numbers, and underscores only. Next change: ${local}.`);
});

test('the Account page shows the profile at once and then what the backend holds now', async () => {
  const page = await session.openBoard();
  const { user } = await signInNewAccount(page);
  const avatar = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 4;
    return canvas.toDataURL('image/jpeg');
  });
  // Changed behind the page's back: only a fresh read shows it.
  session.cluster.sql(`update public.profiles set username = 'behind_${process.pid}', account_visibility = 'private',
    avatar_url = ${quote(avatar)} where id = ${quote(user.id)}`);
  const recounts = countRequests(page, /\/rest\/v1\/rpc\/calculate_user_storage/);
  await page.evaluate(() => window.openSettings());
  await page.click('.settings-nav-item[data-settings-page="account"]');
  await page.waitForFunction((name) => document.getElementById('account-username-input').value === name, `behind_${process.pid}`);
  assert.equal(await page.inputValue('#account-privacy-select'), 'private');
  assert.equal(await page.getAttribute('#account-profile-avatar-preview', 'src'), avatar);
  assert.equal(recounts.length, 1);
});

test('signed out, the Account page fills nothing and asks the backend nothing', async () => {
  const page = await session.openBoard();
  await signInNewAccount(page);
  await signOutQuietly(page);
  await page.evaluate(() => {
    document.getElementById('account-username-input').value = 'untouched';
  });
  const asked = countRequests(page, /\/(rest|auth)\/v1\//);
  await page.evaluate(() => window.openSettings());
  await page.click('.settings-nav-item[data-settings-page="account"]');
  await page.click('#account-username-save-btn');
  await page.waitForSelector('.cloud-toast-error');
  assert.equal(await page.textContent('.cloud-toast-error'), 'Please sign in to manage account identity');
  assert.equal(await page.inputValue('#account-username-input'), 'untouched');
  assert.deepEqual(asked.map((request) => request.url()), []);
});
