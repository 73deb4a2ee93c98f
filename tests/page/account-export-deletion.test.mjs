// The Privacy page's account actions against the real backend: the data export's file and
// contents, and scheduling the account's deletion through its confirmation dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { pageSession } from '../support/page-harness.mjs';
import { clearToasts, countRequests, nextToast, signInNewAccount, signOutQuietly } from '../support/cloud-page.mjs';

const session = pageSession({ backend: true });
const quote = (text) => `'${String(text).replace(/'/g, "''")}'`;

async function openPrivacyPage(page) {
  await page.evaluate(() => {
    window.openSettings();
    window.switchSettingsPage('privacy');
  });
}

test('Export My Data downloads what the backend holds as indented JSON', async () => {
  const page = await session.openBoard();
  const { user, email } = await signInNewAccount(page);
  await openPrivacyPage(page);
  await clearToasts(page);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#settings-export-data-btn')]);
  assert.equal(download.suggestedFilename(), 'my_quorvane_data.json');
  const text = await readFile(await download.path(), 'utf8');
  const data = JSON.parse(text);
  assert.equal(text, JSON.stringify(data, null, 2));
  assert.equal(data.account.email, email);
  assert.equal(data.profile.id, user.id);
  assert.deepEqual(await nextToast(page), { type: 'success', text: 'Data exported successfully!' });
});

test('an export that fails says why', async () => {
  const page = await session.openBoard({ expectProblems: [/^HTTP 500: .*\/functions\/v1\/export-data/] });
  await signInNewAccount(page);
  await page.route(/\/functions\/v1\/export-data$/, (route) =>
    route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"Export unavailable"}' }));
  await clearToasts(page);
  await page.evaluate(() => window.exportMyData());
  assert.deepEqual(await nextToast(page), { type: 'error', text: 'Failed to export data: Export unavailable' });

  await signOutQuietly(page);
  await clearToasts(page);
  await page.evaluate(() => window.exportMyData());
  assert.deepEqual(await nextToast(page), { type: 'error', text: 'Failed to export data: Please sign in to continue' });
});

test('Delete Account asks first, then schedules with the reason trimmed or null', async () => {
  const page = await session.openBoard();
  const cases = [
    { name: 'cancelled', reason: 'never sent', cancel: true },
    { name: 'a blank reason', reason: '   ', stored: '<null>' },
    { name: 'a reason with blanks around it', reason: '  Moving to paper  ', stored: 'Moving to paper' },
  ];
  for (const row of cases) {
    const { user } = await signInNewAccount(page);
    await openPrivacyPage(page);
    const calls = countRequests(page, /\/functions\/v1\/delete-account$/);
    await clearToasts(page);
    await page.click('#settings-delete-account-btn');
    await page.waitForSelector('#app-dialog-overlay', { state: 'visible' });
    assert.deepEqual(await page.evaluate(() => {
      const field = document.getElementById('app-dialog-field-reason');
      return {
        title: document.getElementById('app-dialog-title').textContent,
        message: document.getElementById('app-dialog-message').textContent,
        label: document.querySelector('.app-dialog-field-label').textContent,
        placeholder: field.placeholder,
        maxLength: field.maxLength,
        buttons: [...document.querySelectorAll('#app-dialog-actions button')].map((b) => `${b.textContent}:${b.className}`),
      };
    }), {
      title: 'Delete Account',
      message: 'Your account will be scheduled for deletion in 14 days. All cloud projects will be permanently removed after the grace period.',
      label: 'Reason (Optional)',
      placeholder: 'Tell us why you are leaving',
      maxLength: 300,
      buttons: ['Cancel:btn btn-secondary', 'Schedule Deletion:btn btn-danger'],
    }, row.name);
    await page.fill('#app-dialog-field-reason', row.reason);
    await page.click(`#app-dialog-actions button:text("${row.cancel ? 'Cancel' : 'Schedule Deletion'}")`);
    const scheduled = () => session.cluster.sql(
      `select coalesce(reason, '<null>') from app_private.account_deletions where user_id = ${quote(user.id)}`);
    if (row.cancel) {
      await page.waitForSelector('#app-dialog-overlay', { state: 'hidden' });
      assert.equal(calls.length, 0, row.name);
      assert.equal(scheduled(), '', row.name);
      continue;
    }
    const toast = await nextToast(page);
    assert.equal(toast.type, 'success', row.name);
    assert.match(toast.text, /^Account deletion scheduled\. Your account will be deleted on \d{4}-\d\d-\d\d\.$/, row.name);
    assert.equal(calls.length, 1, row.name);
    assert.deepEqual(JSON.parse(calls[0].postData()), { action: 'schedule', reason: row.stored === '<null>' ? null : row.stored }, row.name);
    assert.equal(scheduled(), row.stored, row.name);
    assert.equal(await page.evaluate(() => Boolean(window.getUser())), true, `${row.name}: still signed in`);
  }
});

test('a deletion the backend refuses, or answers without a message, is reported as it stands', async () => {
  const page = await session.openBoard({ expectProblems: [/^HTTP 400: .*\/functions\/v1\/delete-account/] });
  await signInNewAccount(page);
  const cases = [
    { answer: { status: 400, contentType: 'application/json', body: '{"error":"Too late"}' },
      toast: { type: 'error', text: 'Failed to schedule deletion: Too late' } },
    { answer: { status: 200, contentType: 'application/json', body: '{"success":true}' },
      toast: { type: 'success', text: 'Deletion scheduled' } },
  ];
  for (const { answer, toast } of cases) {
    const handler = (route) => route.fulfill(answer);
    await page.route(/\/functions\/v1\/delete-account$/, handler);
    await clearToasts(page);
    const done = page.evaluate(() => window.scheduleAccountDeletion());
    await page.waitForSelector('#app-dialog-overlay', { state: 'visible' });
    await page.click('#app-dialog-actions button:text("Schedule Deletion")');
    await done;
    assert.deepEqual(await nextToast(page), toast);
    await page.unroute(/\/functions\/v1\/delete-account$/, handler);
  }
});
