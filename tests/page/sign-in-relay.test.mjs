// The sign-in relay page: what it hands on to the program's callback link for each address it is
// opened with, that only the program's own callback can receive it, that the code leaves the tab's
// address, and the timing of the hand-over and the closing hint.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, pageSession } from '../support/page-harness.mjs';

const session = pageSession();
const RELAY = '/support/host-oauth-callback.html';
const CALLBACK = 'quorvane://auth/callback';
// The browser cannot open the program here: each hand-over ends as an aborted request.
const HAND_OVER = [/request failed: quorvane:/];

// Opens the page with the query and fragment given and collects the program links it navigates to.
async function openRelay(search) {
  const handedOver = [];
  const page = await session.open({
    path: `${RELAY}${search}`,
    clock: true,
    expectProblems: HAND_OVER,
    beforeLoad: async (p) => {
      p.on('request', (request) => {
        if (request.isNavigationRequest() && !request.url().startsWith('http')) handedOver.push(request.url());
      });
      // Time stands until the test moves it.
      await p.clock.pauseAt(Date.now() + 1000);
    },
  });
  return { page, handedOver };
}

const link = (value) => encodeURIComponent(value);

async function until(condition, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('each incoming address is handed on to the program callback, and only to it', async () => {
  const cases = [
    ['the callback and a code', `?deep_link=${link(CALLBACK)}&code=abc123`, `${CALLBACK}?code=abc123`],
    ['tokens in the fragment, unchanged', '#access_token=a.b.c&refresh_token=r1&expires_in=3600',
      `${CALLBACK}#access_token=a.b.c&refresh_token=r1&expires_in=3600`],
    ['an https deep link', `?deep_link=${link('https://evil.test/auth/callback')}&code=c1#state=s`, `${CALLBACK}?code=c1#state=s`],
    ['another scheme', `?deep_link=${link('evilapp://auth/callback')}&code=c2`, `${CALLBACK}?code=c2`],
    ['another host of the scheme', `?deep_link=${link('quorvane://evil/callback')}&code=c3`, `${CALLBACK}?code=c3`],
    ['another path of the scheme', `?deep_link=${link('quorvane://auth/callback/more')}&code=c4`, `${CALLBACK}?code=c4`],
    ['a deep link that is no address', `?deep_link=${link('::not a url')}&code=c5`, `${CALLBACK}?code=c5`],
    ['the callback with its own query, then the incoming in order',
      `?state=s1&deep_link=${link(`${CALLBACK}?from=relay`)}&code=c6&state=s2`, `${CALLBACK}?from=relay&state=s1&code=c6&state=s2`],
    ['a provider error', '?error=access_denied&error_description=The+user+cancelled',
      `${CALLBACK}?error=access_denied&error_description=The+user+cancelled`],
    ['nothing at all', '', CALLBACK],
  ];
  for (const [name, search, target] of cases) {
    const { page, handedOver } = await openRelay(search);
    await page.clock.runFor(960);
    await until(() => handedOver.length > 0);
    const seen = await page.evaluate(() => ({
      link: document.getElementById('open-link').getAttribute('href'),
      address: window.location.href,
      hintShown: !document.getElementById('close-hint').hidden,
    }));
    assert.equal(seen.link, target, name);
    assert.deepEqual(handedOver, [target.replace(/#.*/, '')], `${name}: the tab went to the callback once`);
    assert.equal(seen.address, session.url(RELAY), `${name}: the tab's own address keeps nothing it was given`);
    assert.ok(seen.hintShown, name);
  }
});

test('the hand-over waits 60 ms, the hint and closing 900 ms more; the page loads nothing of its own', async () => {
  const { page, handedOver } = await openRelay(`?deep_link=${link(CALLBACK)}&code=timed`);
  const shown = () => page.evaluate(() => [document.getElementById('status').textContent,
    !document.getElementById('close-hint').hidden]);
  assert.deepEqual(await shown(), ['Returning to Quorvane...', false]);
  assert.equal(await page.evaluate(() => performance.getEntriesByType('resource').length), 0);
  assert.equal(await page.title(), 'Quorvane Sign-In');

  await page.clock.runFor(59);
  assert.deepEqual(handedOver, []);
  await page.clock.runFor(1);
  await until(() => handedOver.length > 0);
  assert.deepEqual(handedOver, [`${CALLBACK}?code=timed`]);
  await page.clock.runFor(899);
  assert.deepEqual(await shown(), ['Returning to Quorvane...', false]);
  await page.clock.runFor(1);
  assert.deepEqual(await shown(), ['You can close this tab now.', true]);
  await page.screenshot({ path: artifactPath('sign-in-relay.png') });
});
