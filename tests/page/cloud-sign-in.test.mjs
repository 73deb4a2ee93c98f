// Signing in and out against the real backend: the sign-in dialog's outcomes, the session kept
// across a reload and renewed at start when it is about to end, and a sign-out that holds even
// when the server cannot be reached.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { signedInClient } from '../support/backend-harness.mjs';

const session = pageSession({ backend: true });

let mailNumber = 0;
const freshEmail = (name = 'page') => `${name}${(mailNumber += 1)}-${process.pid}@example.test`;

async function openAuthDialog(page, mode) {
  await page.click('#cloud-account-btn');
  await page.click(`#account-menu-${mode}`);
  await page.waitForSelector('#cloud-auth-modal .cloud-auth-submit', { state: 'visible' });
}

async function submitAuth(page, { email, password }) {
  await page.fill('#cloud-auth-email', email);
  await page.fill('#cloud-auth-password', password);
  await page.click('#cloud-auth-modal .cloud-auth-submit');
}

const signedInAs = (page, email) => page.waitForFunction((expected) => window.getUser()?.email === expected
  && document.querySelector('#cloud-account-btn')?.classList.contains('is-signed-in'), email);

async function authMessage(page) {
  return page.evaluate(() => {
    const line = document.querySelector('#cloud-auth-modal .cloud-auth-error');
    return { text: line.textContent, error: line.classList.contains('is-error'), info: line.classList.contains('is-info') };
  });
}

// Opening the menu signed in asks the backend to recount the user's storage, which it cannot do yet.

const storedSession = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('quorvane-auth') || 'null'));

test('the sign-in dialog signs up and signs in, and says why it could not', async () => {
  const existing = await signedInClient(session.backend);
  const cases = [
    { name: 'a new account', mode: 'signup', email: freshEmail(), password: 'long enough 1', signedIn: true },
    { name: 'an existing account', mode: 'signin', email: existing.email, password: existing.password, signedIn: true },
    { name: 'a wrong password', mode: 'signin', email: existing.email, password: 'not the password', message: 'Invalid login credentials' },
    { name: 'an unknown address', mode: 'signin', email: freshEmail('nobody'), password: 'whatever 1', message: 'Invalid login credentials' },
    { name: 'an address already taken', mode: 'signup', email: existing.email, password: 'another one 1', message: 'User already registered' },
    { name: 'a short password', mode: 'signup', email: freshEmail(), password: 'abc', message: 'Password should be at least 6 characters.' },
    { name: 'no password', mode: 'signin', email: existing.email, password: '', message: 'Please enter email and password', offline: true },
  ];
  for (const row of cases) {
    const page = await session.openBoard({ expectProblems: row.message ? [/HTTP 4\d\d: .*\/auth\/v1\/(token|signup)/] : [] });
    const calls = [];
    page.on('request', (request) => { if (request.url().includes('/auth/v1/')) calls.push(request.url()); });
    await openAuthDialog(page, row.mode);
    await submitAuth(page, row);
    if (row.signedIn) {
      await signedInAs(page, row.email);
      await page.waitForSelector('#cloud-auth-modal', { state: 'hidden' });
      const shown = await page.evaluate(() => ({
        letter: document.querySelector('#cloud-account-btn .cloud-avatar-placeholder')?.textContent,
        title: document.getElementById('cloud-account-btn').title,
      }));
      assert.deepEqual(shown, { letter: row.email[0].toUpperCase(), title: row.email.split('@')[0] }, row.name);
    } else {
      await page.waitForFunction(() => document.querySelector('#cloud-auth-modal .cloud-auth-error').textContent !== '');
      assert.deepEqual(await authMessage(page), { text: row.message, error: true, info: false }, row.name);
      assert.equal(await page.evaluate(() => window.isLoggedIn()), false, row.name);
      assert.equal(await page.isEnabled('#cloud-auth-modal .cloud-auth-submit'), true, row.name);
      if (row.offline) assert.deepEqual(calls.filter((url) => /signup|token/.test(url)), [], `${row.name}: nothing was sent`);
    }
  }
});

test('a sign-up that waits for its confirmation keeps the dialog open with the request to confirm', async () => {
  const page = await session.openBoard({ expectProblems: [/HTTP 400: .*\/auth\/v1\/token/] });
  // A backend that confirms addresses by mail answers a sign-up with the user and no session.
  await page.route('**/auth/v1/signup', async (route) => {
    const answer = await route.fetch();
    const body = await answer.json();
    await route.fulfill({ response: answer, json: body.user ? { ...body.user } : body });
  });
  await openAuthDialog(page, 'signup');
  await submitAuth(page, { email: freshEmail('confirm'), password: 'long enough 1' });
  await page.waitForFunction(() => document.querySelector('#cloud-auth-modal .cloud-auth-error').textContent !== '');
  assert.deepEqual(await authMessage(page), { text: 'Check your email to confirm your account', error: false, info: true });
  assert.equal(await page.isVisible('#cloud-auth-modal'), true);
  assert.equal(await page.evaluate(() => window.isLoggedIn()), false);

  await page.unroute('**/auth/v1/signup');
  await page.click('#cloud-auth-modal .cloud-auth-toggle .cloud-auth-link');
  await submitAuth(page, { email: freshEmail('nobody'), password: 'whatever 1' });
  await page.waitForFunction(() => document.querySelector('#cloud-auth-modal .cloud-auth-error').classList.contains('is-error'));
  assert.deepEqual(await authMessage(page), { text: 'Invalid login credentials', error: true, info: false });
});

test('a signed-in user stays signed in across a reload, a sign-out lasts, and no token reaches the console', async () => {
  const account = await signedInClient(session.backend);
  const page = await session.openBoard();
  const said = [];
  page.on('console', (message) => said.push(message.text()));
  await openAuthDialog(page, 'signin');
  await submitAuth(page, account);
  await signedInAs(page, account.email);
  const { access_token: accessToken, refresh_token: refreshToken } = await storedSession(page);

  await page.reload();
  await signedInAs(page, account.email);
  assert.equal(await page.isVisible('#cloud-auth-modal'), false, 'no sign-in dialog after the reload');

  await page.click('#cloud-account-btn');
  await page.click('#account-menu-signout');
  await page.waitForFunction(() => !window.isLoggedIn() && document.getElementById('cloud-account-btn').title === 'Sign In');
  assert.equal(await storedSession(page), null);
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.isLoggedIn()), false);
  assert.ok(accessToken && refreshToken);
  assert.deepEqual(said.filter((text) => text.includes(accessToken) || text.includes(refreshToken)), []);
});

test('a sign-out while the backend cannot be reached still signs this window out for good', async () => {
  const account = await signedInClient(session.backend);
  const page = await session.openBoard({ expectProblems: [/auth\/v1\/logout/] });
  await openAuthDialog(page, 'signin');
  await submitAuth(page, account);
  await signedInAs(page, account.email);

  await page.route(`${session.backend.url}/**`, (route) => route.abort('internetdisconnected'));
  await page.evaluate(() => window.signOut());
  assert.deepEqual(await page.evaluate(() => ({
    loggedIn: window.isLoggedIn(),
    profile: window.getProfileData(),
    title: document.getElementById('cloud-account-btn').title,
  })), { loggedIn: false, profile: null, title: 'Sign In' });
  assert.equal(await storedSession(page), null, 'the stored session is gone, so no later start signs the user back in');

  await page.unroute(`${session.backend.url}/**`);
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.isLoggedIn()), false);
});

test('a stored session about to end is renewed at start before the user is shown', async () => {
  const cases = [
    { name: 'ends in 200 s', secondsLeft: 200, renewed: true },
    { name: 'ends in 1000 s', secondsLeft: 1000, renewed: false },
  ];
  for (const row of cases) {
    const account = await signedInClient(session.backend);
    const stored = { ...account.session, expires_at: Math.floor(Date.now() / 1000) + row.secondsLeft };
    const page = await session.openBoard({
      storage: { 'quorvane-auth': JSON.stringify(stored) },
      // What the account button first shows, with the token the client held at that moment.
      beforeLoad: (p) => p.addInitScript(() => {
        window.__firstShown = null;
        new MutationObserver(() => {
          const button = document.getElementById('cloud-account-btn');
          if (window.__firstShown || !button?.classList.contains('is-signed-in')) return;
          window.__firstShown = JSON.parse(localStorage.getItem('quorvane-auth')).access_token;
        }).observe(document, { subtree: true, attributes: true, attributeFilter: ['class'] });
      }),
    });
    await signedInAs(page, account.email);
    const shownWith = await page.evaluate(() => window.__firstShown);
    const now = await storedSession(page);
    assert.equal(now.access_token !== account.session.access_token, row.renewed, row.name);
    assert.ok(shownWith === now.access_token, `${row.name}: shown with the session it keeps`);
  }
});

test('Google sign-in in a browser goes to the provider page and comes back signed in, with no code left in the address', async () => {
  const page = await session.openBoard();
  await openAuthDialog(page, 'signin');
  await page.click('#cloud-auth-modal .cloud-auth-google');
  await page.waitForSelector('input[name="full_name"]');
  const email = freshEmail('google');
  await page.fill('input[name="email"]', email);
  await page.fill('input[name="full_name"]', 'Gia Google');
  await Promise.all([page.waitForURL(/\/canvas\/index\.html/), page.press('input[name="full_name"]', 'Enter')]);
  await signedInAs(page, email);
  // The name comes with the profile, which a busy machine may read a moment after the sign-in.
  await page.waitForFunction(() => document.getElementById('cloud-account-btn').title === 'Gia Google', null, { timeout: 20000 })
    .catch(() => {});
  assert.equal(await page.evaluate(() => document.getElementById('cloud-account-btn').title), 'Gia Google');
  assert.equal(new URL(page.url()).searchParams.get('code'), null, 'the code is gone from the address');
});

test('an address carrying a code or tokens that this page did not ask for signs no one in', async () => {
  const other = await signedInClient(session.backend);
  const cases = [
    { name: 'a code', query: '?code=0123456789abcdef' },
    { name: 'tokens', query: `#access_token=${other.session.access_token}&refresh_token=${other.session.refresh_token}&expires_in=3600&expires_at=${other.session.expires_at}&token_type=bearer` },
  ];
  for (const row of cases) {
    const page = await session.open({ path: `/canvas/index.html${row.query}` });
    const exchanges = [];
    page.on('request', (request) => { if (request.url().includes('/auth/v1/token')) exchanges.push(request.url()); });
    await page.waitForFunction(() => window.state?.elements?.viewport && document.readyState === 'complete');
    await page.waitForTimeout(500);
    assert.deepEqual(await page.evaluate(() => ({ user: window.getUser(), stored: localStorage.getItem('quorvane-auth') })),
      { user: null, stored: null }, row.name);
    assert.deepEqual(exchanges, [], `${row.name}: nothing exchanged`);
  }
});
