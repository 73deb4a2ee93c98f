// Google sign-in in the desktop program, end to end: the page sends the system browser (a stand-in
// that signs in on the local provider page and follows it to the relay page the backend serves,
// the only return address the backend takes) and the program's link comes back through a second
// launch. Only the sign-in this window started is taken; a link that arrives again, or while
// nothing is waiting, signs no one in.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import {
  HOST, freshHome, homeEnvironment, sleep, startDisplay, startHost, waitFor, waitForShell, watchHostPage,
} from '../support/host-harness.mjs';
import { newClient, startBackend, startCluster } from '../support/backend-harness.mjs';

const SOURCE_DIR = process.env.QUORVANE_SOURCE_DIR || process.cwd();
const EMAIL = 'desk.google@example.test';

let screen;
let cluster;
let backend;
let home;
let host;
let problems;
let handedOverLog;

before(async () => {
  screen = await startDisplay();
  cluster = startCluster();
  backend = await startBackend(cluster, { redirectUrls: ['/support/host-oauth-callback.html'] });
  home = freshHome();
  const bin = join(home, 'fake-bin');
  mkdirSync(bin, { recursive: true });
  const browser = join(bin, 'xdg-open');
  writeFileSync(browser, `#!/bin/sh\nexec '${process.execPath}' '${join(SOURCE_DIR, 'tests/support/browser-stand-in.mjs')}' "$@"\n`,
    { mode: 0o755 });
  handedOverLog = join(home, 'handed-over.log');
  host = await startHost({
    display: screen.display,
    home,
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      DEFAULT_BROWSER: browser,
      QUORVANE_CLOUD_URL: backend.url,
      QUORVANE_CLOUD_ANON_KEY: backend.anonKey,
      QUORVANE_HOST: HOST,
      STAND_IN_EMAIL: EMAIL,
      STAND_IN_NAME: 'Desk Person',
      STAND_IN_LOG: handedOverLog,
    },
  });
  problems = await watchHostPage(host.page);
  await waitForShell(host.page);
  // Every toast the page shows, in order.
  await host.page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) if (node.classList?.contains('cloud-toast')) window.__toasts.push(node.textContent);
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
});
after(async () => {
  await host?.stop();
  screen?.stop();
  await backend?.stop();
  cluster?.stop();
});

const handedOver = () => (existsSync(handedOverLog) ? readFileSync(handedOverLog, 'utf8').split('\n').filter(Boolean) : []);

// A later launch with a link, as the desktop starts the program for one.
function launchWith(link) {
  const child = spawn(HOST, [link], {
    env: { ...process.env, ...homeEnvironment(home), DISPLAY: screen.display, QT_QPA_PLATFORM: 'xcb' },
    stdio: 'ignore',
  });
  return new Promise((resolve) => child.once('exit', resolve));
}

const signedInEmail = () => host.page.evaluate(() => window.getUser()?.email ?? null);
const toasts = () => host.page.evaluate(() => window.__toasts.slice());

async function startGoogleSignIn() {
  await host.page.evaluate(() => { window.signInWithGoogle(); });
  const open = await host.page.waitForSelector('#app-dialog-actions .btn-primary', { visible: true });
  assert.equal(await host.page.$eval('#app-dialog-title', (el) => el.textContent), 'Continue In Browser');
  assert.equal(await open.evaluate((el) => el.textContent), 'Open Browser');
  await open.click();
}

test('Google sign-in goes through the system browser and the program link, once', async () => {
  await startGoogleSignIn();
  await waitFor(async () => (await signedInEmail()) === EMAIL, { what: 'the signed-in user', timeout: 30000 });
  await waitFor(async () => (await toasts()).includes('Signed in with Google'), { what: 'the toast' });
  const [link] = handedOver();
  const returned = new URL(link);
  assert.deepEqual([returned.protocol, returned.hostname, returned.pathname], ['quorvane:', 'auth', '/callback']);
  assert.deepEqual([...returned.searchParams.keys()].sort(), ['code', 'state'], 'a code and the sign-in\'s state, no token');
  assert.equal(await host.page.evaluate(() => document.getElementById('cloud-account-btn').title), 'Desk Person');

  // The same link again, as a browser tab reloaded on the relay page would send it.
  await launchWith(link);
  await launchWith(link);
  await sleep(1500);
  assert.deepEqual(await toasts(), ['Signed in with Google']);
  assert.equal(await signedInEmail(), EMAIL);
  assert.deepEqual(problems, []);
});

test('a link back that this window is not waiting for signs no one in', async () => {
  await host.page.evaluate(() => window.signOut());
  await waitFor(async () => (await signedInEmail()) === null, { what: 'signed out' });
  const before = (await toasts()).length;
  // Someone else's account, with a session of their own.
  const other = newClient(backend);
  const { data } = await other.auth.signUp({ email: 'someone.else@example.test', password: 'someone else 1' });
  const cases = [
    { name: 'a code while nothing is waiting', link: 'quorvane://auth/callback?code=0123456789abcdef&state=guessed' },
    { name: 'tokens while nothing is waiting',
      link: `quorvane://auth/callback#access_token=${data.session.access_token}&refresh_token=${data.session.refresh_token}` },
    { name: 'an error while nothing is waiting', link: 'quorvane://auth/callback?error=access_denied&error_description=Nope' },
  ];
  for (const row of cases) {
    await launchWith(row.link);
    await sleep(1000);
    assert.equal(await signedInEmail(), null, row.name);
    assert.deepEqual((await toasts()).slice(before), [], `${row.name}: nothing shown`);
  }

  // While a sign-in is waiting, a link with another state arriving first is not taken; the
  // sign-in's own link still is.
  writeFileSync(`${handedOverLog}.first`, 'quorvane://auth/callback?code=fedcba9876543210&state=guessed\n');
  await startGoogleSignIn();
  await waitFor(async () => (await signedInEmail()) === EMAIL, { what: 'the waiting sign-in to complete', timeout: 30000 });
  assert.deepEqual((await toasts()).slice(before), ['Signed in with Google']);
  // This engine reports the sign-out's answer without content (204) to a fetch as cut off.
  assert.deepEqual(problems.filter((problem) => !/\/auth\/v1\/logout/.test(problem)), []);
});
