// The touch account sheet and the settings sheet's Account tab against a real backend, by taps on
// phones and tablets: who is shown (names and pictures from the profile are text and vetted
// addresses), which rows a guest, a member and the desktop host get, and what each row does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { artifactPath, pageSession } from '../support/page-harness.mjs';
import { newClient } from '../support/backend-harness.mjs';
import { DEVICES, openTouchBoard } from '../support/touch-input.mjs';
import { clearToasts, nextToast, signInAs } from '../support/cloud-page.mjs';
import { waitForSheet, waitForSheetGone } from '../support/touch-sheets.mjs';

const session = pageSession({ backend: true });
const ACCOUNT = '.m-sheet[data-sheet-id="m-cloud-account"]';
const SETTINGS = '.m-sheet[data-sheet-id="m-mobile-settings"]';
const { productWebOrigin } = JSON.parse(readFileSync(new URL('../../manifest/app.json', import.meta.url))).settings;
const SUPPORT = `${productWebOrigin}/support/`;
const RED_DOT = 'data:image/svg+xml,%3Csvg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"%3E%3Ccircle cx="4" cy="4" r="4" fill="red"/%3E%3C/svg%3E';

const LEGAL_ROWS = ['Support', 'Agreements Hub', 'Privacy Policy', 'Terms of Service'];
const GUEST_ROWS = ['Settings', 'Sign In', 'Sign Up', '-', ...LEGAL_ROWS, 'Cookie Policy'];
const MEMBER_ROWS = ['Settings', 'My Cloud Projects', '-', ...LEGAL_ROWS, 'Cookie Policy', '-', 'Sign Out'];

let accountNumber = 0;
async function account(data = {}) {
  accountNumber += 1;
  const email = `touch${accountNumber}-${process.pid}@example.test`;
  const password = 'touch password 1';
  const { error } = await newClient(session.backend).auth.signUp({ email, password, options: { data } });
  assert.equal(error, null);
  return { email, password };
}

// The top bar's account button.
async function openAccount(page) {
  await page.locator('#m-cloud-account-btn').tap();
  await waitForSheet(page, 'm-cloud-account');
}

function accountShown(page) {
  return page.evaluate((selector) => {
    const sheet = document.querySelector(selector);
    const image = sheet.querySelector('.m-account-avatar img');
    return {
      name: sheet.querySelector('.m-account-name').textContent,
      email: sheet.querySelector('.m-account-email').textContent,
      initial: sheet.querySelector('.m-account-avatar-initial')?.textContent ?? null,
      picture: image ? image.getAttribute('src') : null,
      markup: sheet.querySelectorAll('.m-account-profile b, .m-account-profile script').length,
      rows: [...sheet.querySelectorAll('.m-account-body > *')]
        .map((item) => (item.matches('hr') ? '-' : item.querySelector('.m-account-row-label').textContent)),
    };
  }, ACCOUNT);
}

// Every picture address the touch sheets put on an image, even one that fails and is replaced.
function recordPictures(page) {
  return page.evaluate(() => {
    window.__pictures = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (!(node instanceof Element)) continue;
          const images = node.matches('img') ? [node] : [...node.querySelectorAll('img')];
          for (const image of images) if (image.closest('.m-account-avatar')) window.__pictures.push(image.getAttribute('src'));
        }
      }
    }).observe(document.getElementById('m-sheet-root'), { subtree: true, childList: true });
  });
}

async function openSettings(page) {
  await openAccount(page);
  await row(page, 'Settings').tap();
  await waitForSheet(page, 'm-mobile-settings');
}

const row = (page, label) => page.locator(`${ACCOUNT} .m-account-row`, { hasText: new RegExp(`^${label}`) });

test('a guest sees Guest, the sign-in rows and the legal rows; inside the desktop host no Cookie Policy', async () => {
  const cases = [
    { device: 'phonePortrait', rows: GUEST_ROWS, host: false },
    { device: 'tabletLandscape', rows: GUEST_ROWS, host: false },
    {
      device: { ...DEVICES.phonePortrait, device: { ...DEVICES.phonePortrait.device, userAgent: `${DEVICES.phonePortrait.device.userAgent} Host` } },
      rows: GUEST_ROWS.filter((label) => label !== 'Cookie Policy'),
      host: true,
    },
  ];
  for (const { device, rows, host } of cases) {
    const page = await openTouchBoard(session, device);
    const name = typeof device === 'string' ? device : 'host';
    assert.equal(await page.evaluate(() => window.QuorvaneMobile.hostRuntime), host, name);
    await openAccount(page);
    assert.deepEqual(await accountShown(page),
      { name: 'Guest', email: 'Not signed in', initial: 'G', picture: null, markup: 0, rows }, name);
    assert.equal(await page.textContent(`${ACCOUNT} .m-account-row-sublabel`), 'Unlock cloud sync and collaboration');
    await page.screenshot({ path: artifactPath(`touch-account-guest-${name}.png`), animations: 'disabled' });
  }
});

test('the account rows open sign-in, sign-up, the support and legal pages, and close the sheet', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await page.context().route(`${productWebOrigin}/**`, (route) => route.fulfill({
    contentType: 'text/html', body: '<!DOCTYPE html><title>site</title>',
  }));
  for (const [label, mode] of [['Sign In', 'Sign In'], ['Sign Up', 'Sign Up']]) {
    await openAccount(page);
    await row(page, label).tap();
    await page.waitForSelector('#cloud-auth-modal', { state: 'visible' });
    await waitForSheetGone(page, 'm-cloud-account');
    assert.equal(await page.textContent('#cloud-auth-modal .cloud-auth-submit'), mode, label);
    await page.evaluate(() => {
      window.MobileSheets.closeAll();
      window.closeAuthModal();
    });
    await page.waitForSelector('.m-sheet', { state: 'detached' });
    await page.waitForSelector('#cloud-auth-modal', { state: 'hidden' });
  }
  const pages = [['Support', ''], ['Agreements Hub', 'agreements.html'], ['Privacy Policy', 'privacy.html'],
    ['Terms of Service', 'terms.html'], ['Cookie Policy', 'cookies.html']];
  for (const [label, file] of pages) {
    await openAccount(page);
    const [popup] = await Promise.all([page.context().waitForEvent('page'), row(page, label).tap()]);
    await popup.waitForURL(/^https:/);
    assert.equal(popup.url(), `${SUPPORT}${file}`, label);
    await popup.close();
    await waitForSheetGone(page, 'm-cloud-account');
  }
});

test('Settings from the account sheet closes the account sheet and leaves the settings sheet on top', async () => {
  const page = await openTouchBoard(session, 'tabletPortrait');
  await openAccount(page);
  await row(page, 'Settings').tap();
  await waitForSheet(page, 'm-mobile-settings');
  await waitForSheetGone(page, 'm-cloud-account');
  assert.deepEqual(await page.evaluate(() => ({
    top: window.MobileSheets.getTop()?.id,
    account: window.MobileSheets.isOpen('m-cloud-account'),
    underneath: document.querySelector('.m-sheet[data-sheet-id="m-mobile-settings"]').classList.contains('is-stacked-under'),
  })), { top: 'm-mobile-settings', account: false, underneath: false });
});

test('a member sees their name, address and picture, vetted, and signs out from the sheet', async () => {
  const cases = [
    {
      name: 'provider name and picture',
      data: { full_name: '<b>Ann</b> Lee', avatar_url: RED_DOT },
      expect: () => ({ name: '<b>Ann</b> Lee', initial: null, picture: RED_DOT }),
    },
    {
      name: 'name from the address',
      data: {},
      expect: (email) => ({ name: email.split('@')[0], initial: 'T', picture: null }),
    },
    {
      name: 'a script address for a picture',
      data: { full_name: 'émile', avatar_url: 'javascript:window.__ran=1' },
      expect: () => ({ name: 'émile', initial: 'É', picture: null }),
      // The desktop's own account button and page still ask for it; the policy refuses.
      problems: [/javascript:window\.__ran=1|Refused to load javascript/],
    },
  ];
  for (const entry of cases) {
    const page = await openTouchBoard(session, 'phonePortrait', { expectProblems: entry.problems || [] });
    const credentials = await account(entry.data);
    await signInAs(page, credentials);
    await recordPictures(page);
    await openAccount(page);
    const expected = entry.expect(credentials.email);
    assert.deepEqual(await accountShown(page), { ...expected, email: credentials.email, markup: 0, rows: MEMBER_ROWS }, entry.name);
    assert.deepEqual(await page.evaluate(() => window.__pictures), expected.picture ? [expected.picture] : [], `${entry.name}: pictures asked for`);
    if (entry === cases[0]) {
      await page.screenshot({ path: artifactPath('touch-account-member-phonePortrait.png'), animations: 'disabled' });
    }
    assert.equal(await page.evaluate(() => window.__ran ?? 0), 0, entry.name);
  }

  const page = await openTouchBoard(session, 'tabletPortrait');
  await signInAs(page, await account({ full_name: 'Tess' }));
  await openAccount(page);
  await page.screenshot({ path: artifactPath('touch-account-member-tabletPortrait.png'), animations: 'disabled' });
  await row(page, 'My Cloud Projects').tap();
  await page.waitForSelector('#cloud-projects-modal', { state: 'visible' });
  await waitForSheetGone(page, 'm-cloud-account');
  await page.evaluate(() => window.MobileSheets.closeAll());
  await page.waitForSelector('#cloud-projects-modal', { state: 'hidden' });
  await openAccount(page);
  await row(page, 'Sign Out').tap();
  await waitForSheetGone(page, 'm-cloud-account');
  await page.waitForFunction(() => !window.CloudState.currentUser
    && !document.getElementById('cloud-account-btn').classList.contains('is-signed-in'));
  await openAccount(page);
  assert.deepEqual((await accountShown(page)).rows, GUEST_ROWS);
});

test('the Account tab shows the profile and saves the username and privacy through the account page; Privacy exports the data', async () => {
  const cases = [
    { device: 'phonePortrait', avatar: RED_DOT, picture: RED_DOT },
    // Only an image address is loaded; anything else shows the generic person.
    {
      device: 'tabletPortrait',
      avatar: 'javascript:window.__ran=1',
      picture: '../assets/person.svg',
      problems: [/javascript:window\.__ran=1|Refused to load javascript/],
    },
  ];
  for (const { device, avatar, picture, problems = [] } of cases) {
    const page = await openTouchBoard(session, device, { expectProblems: problems });
    const credentials = await account({ full_name: 'Kim', avatar_url: avatar });
    await signInAs(page, credentials);
    await openSettings(page);
    await page.tap(`${SETTINGS} .m-settings-tab[data-tab="account"]`);
    await page.waitForSelector(`${SETTINGS} .m-settings-tab-body[data-tab="account"]`);
    const shown = () => page.evaluate((selector) => {
      const body = document.querySelector(`${selector} .m-settings-tab-body`);
      return {
        picture: body.querySelector('img.m-settings-avatar-img').getAttribute('src'),
        username: body.querySelector('input.m-settings-text').value,
        privacy: body.querySelector('select.m-settings-select').selectedOptions[0].textContent,
        email: body.querySelector('.m-settings-readonly').textContent,
      };
    }, SETTINGS);
    assert.deepEqual(await shown(), { picture, username: '', privacy: 'Public', email: credentials.email }, device);
    await page.screenshot({ path: artifactPath(`touch-settings-account-${device}.png`), animations: 'disabled' });

    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.tap(`${SETTINGS} button:has-text("Upload Photo")`)]);
    assert.equal(chooser.isMultiple(), false);

    const username = `kim_${accountNumber}_${device === 'phonePortrait' ? 'p' : 't'}`;
    await page.fill(`${SETTINGS} input.m-settings-text`, username);
    await page.selectOption(`${SETTINGS} select.m-settings-select`, 'private');
    await clearToasts(page);
    await page.tap(`${SETTINGS} button:has-text("Save")`);
    assert.match((await nextToast(page)).text, /^Profile identity updated\./);
    assert.deepEqual(await page.evaluate(() => ({
      username: window.CloudState.currentProfile.username,
      visibility: window.CloudState.currentProfile.account_visibility,
    })), { username, visibility: 'private' }, device);

    // Opened again: the private profile reads Private.
    await page.tap(`${SETTINGS} .m-sheet-close`);
    await waitForSheetGone(page, 'm-mobile-settings');
    await openSettings(page);
    await page.waitForSelector(`${SETTINGS} .m-settings-tab-body[data-tab="account"]`);
    assert.deepEqual(await shown(), { picture, username, privacy: 'Private', email: credentials.email }, `${device}: again`);

    await page.tap(`${SETTINGS} .m-settings-tab[data-tab="privacy"]`);
    const [download] = await Promise.all([page.waitForEvent('download'), page.tap(`${SETTINGS} button:has-text("Export My Data")`)]);
    assert.equal(download.suggestedFilename(), 'my_quorvane_data.json');
    assert.equal(JSON.parse(await readFile(await download.path(), 'utf8')).account.email, credentials.email, `${device}: exported`);
    await page.tap(`${SETTINGS} .m-settings-tab[data-tab="account"]`);

    await page.tap(`${SETTINGS} button:has-text("Sign Out")`);
    await waitForSheetGone(page, 'm-mobile-settings');
    await page.waitForFunction(() => !window.CloudState.currentUser);
  }
});
