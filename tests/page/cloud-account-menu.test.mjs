// The account button and its menu for a guest and for signed-in users, as drawn (a screenshot of
// each state is kept with the test artifacts), and the cloud's toasts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, pageSession, pauseClock } from '../support/page-harness.mjs';
import { newClient } from '../support/backend-harness.mjs';

const session = pageSession({ backend: true });
const SHOTS = join(ARTIFACTS, 'cloud-account-menu');
const RED_DOT = 'data:image/svg+xml,%3Csvg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"%3E%3Ccircle cx="4" cy="4" r="4" fill="red"/%3E%3C/svg%3E';

let accountNumber = 0;
async function account(metadata) {
  accountNumber += 1;
  const email = `${metadata.local || 'menu'}${accountNumber}-${process.pid}@example.test`;
  const password = 'menu password 1';
  const { error } = await newClient(session.backend).auth.signUp({ email, password, options: { data: metadata.data || {} } });
  assert.equal(error, null);
  return { email, password };
}

async function signIn(page, { email, password }) {
  await page.evaluate(({ email, password }) => window.signInWithEmail(email, password), { email, password });
  await page.waitForFunction(() => document.getElementById('cloud-account-btn').classList.contains('is-signed-in'));
}

async function openMenu(page) {
  await page.click('#cloud-account-btn');
  await page.waitForFunction(() => {
    const menu = document.getElementById('cloud-account-menu');
    return menu.classList.contains('is-open') && getComputedStyle(menu).opacity === '1';
  });
}

function menuState(page) {
  return page.evaluate(() => {
    const button = document.getElementById('cloud-account-btn');
    const menu = document.getElementById('cloud-account-menu');
    const shown = (el) => getComputedStyle(el).display !== 'none';
    // Drawn boxes, turned back into the menu's own pixels: the interface scale may zoom it.
    const buttonBox = window.getChromeScreenRect(button);
    const menuBox = window.getChromeScreenRect(menu);
    const scale = menuBox.width / menu.offsetWidth;
    const image = button.querySelector('img.cloud-avatar');
    return {
      button: {
        title: button.title,
        icon: Boolean(button.querySelector('svg.cloud-person-icon')),
        letter: button.querySelector('.cloud-avatar-placeholder')?.textContent ?? null,
        picture: image ? image.getAttribute('src') : null,
      },
      header: [...menu.querySelectorAll('.cloud-user-text > div')].map((line) => line.textContent),
      items: [...menu.querySelectorAll('.cloud-menu-item')].filter(shown).map((item) => item.textContent),
      placement: {
        below: Math.round((menuBox.top - buttonBox.bottom) / scale),
        rightAligned: Math.abs(menuBox.right - buttonBox.right) < 1,
        widthInRange: menu.offsetWidth >= 260 && menu.offsetWidth <= 300,
      },
    };
  });
}

const GUEST_ITEMS = ['Settings', 'Sign In', 'Sign Up', 'Support', 'Agreements Hub', 'Privacy Policy', 'Terms Of Service', 'Cookie Policy'];
const MEMBER_ITEMS = ['Settings', 'My Cloud Projects', 'Support', 'Agreements Hub', 'Privacy Policy', 'Terms Of Service',
  'Cookie Policy', 'Sign Out'];
const PLACED = { below: 8, rightAligned: true, widthInRange: true };

test('the account button and menu show who is signed in', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const cases = [
    {
      name: 'guest',
      expected: { button: { title: 'Sign In', icon: true, letter: null, picture: null }, header: ['Guest', 'Not signed in'], items: GUEST_ITEMS },
    },
    {
      name: 'name-without-picture',
      user: { local: 'zoe' },
      expected: (email) => ({ button: { title: email.split('@')[0], icon: false, letter: 'Z', picture: null }, header: [email.split('@')[0], email], items: MEMBER_ITEMS }),
    },
    {
      name: 'provider-name-and-picture',
      user: { data: { full_name: '<b>Ann</b> Lee', avatar_url: RED_DOT } },
      expected: (email) => ({ button: { title: '<b>Ann</b> Lee', icon: false, letter: null, picture: RED_DOT }, header: ['<b>Ann</b> Lee', email], items: MEMBER_ITEMS }),
    },
    {
      name: 'picture-that-fails',
      user: { data: { full_name: 'mia', avatar_url: `${session.url('/assets/no-such-picture.png')}` } },
      problems: [/no-such-picture/],
      expected: (email) => ({ button: { title: 'mia', icon: false, letter: 'M', picture: null }, header: ['mia', email], items: MEMBER_ITEMS }),
    },
  ];
  for (const row of cases) {
    const page = await session.openBoard({ expectProblems: row.problems || [] });
    let expected = row.expected;
    if (row.user) {
      const credentials = await account(row.user);
      await signIn(page, credentials);
      expected = row.expected(credentials.email);
    }
    await page.waitForFunction((letter) => !letter
      || document.querySelector('#cloud-account-btn .cloud-avatar-placeholder')?.textContent === letter, expected.button.letter);
    await openMenu(page);
    await page.screenshot({ path: join(SHOTS, `${row.name}.png`), clip: { x: 880, y: 0, width: 400, height: 460 } });
    assert.deepEqual(await menuState(page), { ...expected, placement: PLACED }, row.name);
    assert.equal(await page.locator('#cloud-account-menu .cloud-user-info b').count(), 0, `${row.name}: names are text`);
  }
});

test('the menu closes other windows as it opens, runs its items and closes on a click outside', async () => {
  const page = await session.openBoard();
  await page.click('#btn-file-menu');
  await page.waitForSelector('#file-menu', { state: 'visible' });
  await openMenu(page);
  await page.waitForSelector('#file-menu', { state: 'hidden' });

  await page.mouse.click(640, 500);
  await page.waitForSelector('#cloud-account-menu', { state: 'hidden' });

  const actions = [
    { item: '#account-menu-signin', dialog: '#cloud-auth-modal', title: 'Sign In', submit: 'Sign In' },
    { item: '#account-menu-signup', dialog: '#cloud-auth-modal', title: 'Create Account', submit: 'Sign Up' },
  ];
  for (const action of actions) {
    await openMenu(page);
    await page.click(action.item);
    await page.waitForSelector(action.dialog, { state: 'visible' });
    await page.waitForSelector('#cloud-account-menu', { state: 'hidden' });
    assert.deepEqual(await page.evaluate(() => ({
      title: document.querySelector('#cloud-auth-modal .cloud-modal-title').textContent,
      submit: document.querySelector('#cloud-auth-modal .cloud-auth-submit').textContent,
    })), { title: action.title, submit: action.submit }, action.item);
    await page.click('#cloud-auth-modal .cloud-modal-close');
    await page.waitForSelector(action.dialog, { state: 'hidden' });
  }
});

test('toasts stack with the newest lowest, show markup as text and leave after 4.3 s', async () => {
  const page = await session.openBoard({ clock: true });
  // Held still, so a busy machine's real seconds do not count against the toasts' time.
  await pauseClock(page);
  await page.evaluate(() => {
    window.showCloudSuccess('Saved <img src=x onerror="window.__ran = 1">');
    window.showCloudError('Failed');
  });
  await page.clock.runFor(400);
  const shown = await page.evaluate(() => [...document.querySelectorAll('.cloud-toast')].map((toast) => ({
    text: toast.textContent,
    classes: toast.className,
    top: toast.getBoundingClientRect().top,
  })));
  assert.deepEqual(shown.map(({ text, classes }) => ({ text, classes })), [
    { text: 'Saved <img src=x onerror="window.__ran = 1">', classes: 'cloud-toast cloud-toast-success visible' },
    { text: 'Failed', classes: 'cloud-toast cloud-toast-error visible' },
  ]);
  assert.ok(shown[1].top > shown[0].top, 'the newer toast is lower');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.cloud-toast img').length + (window.__ran || 0)), 0);

  await page.clock.runFor(3500);
  assert.equal(await page.locator('.cloud-toast').count(), 2, 'still there 3.9 s after');
  await page.clock.runFor(500);
  assert.equal(await page.locator('.cloud-toast').count(), 0, 'gone 4.4 s after');
});
