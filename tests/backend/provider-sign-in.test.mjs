// Identity-provider sign-in through the real client library in its proof-key mode: the provider
// page, the posted choice, the code sent back to the return address and its exchange for a
// session; and every refusal on that road (return address, code, verifier, form token).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';
import { artifactPath, launchChromium, startWebServer, watchPage } from '../support/page-harness.mjs';

const RELAY = 'https://quorvane.app/support/host-oauth-callback.html';
const PAGE_ORIGIN = 'http://127.0.0.1:8787';
const RELAY_WITH_LINK = `${RELAY}?deep_link=${encodeURIComponent('quorvane://auth/callback')}`;

let cluster;
let backend;
let site;  // the web server, whose copy of the relay page the browser test returns to

before(async () => {
  cluster = startCluster();
  site = await startWebServer();
  backend = await startBackend(cluster, { redirectUrls: [RELAY, PAGE_ORIGIN, `${site.origin}/support/host-oauth-callback.html`] });
});
after(async () => {
  await backend?.stop();
  site?.stop();
  cluster?.stop();
});

// A client as the page makes one for this flow, keeping its verifier in a storage of its own.
function pkceClient() {
  const stored = new Map();
  const storage = {
    getItem: (key) => stored.get(key) ?? null,
    setItem: (key, value) => { stored.set(key, value); },
    removeItem: (key) => { stored.delete(key); },
  };
  const client = newClient(backend, { auth: { flowType: 'pkce', storage, persistSession: true, storageKey: 'quorvane-auth' } });
  // The client keeps each item as JSON.
  const verifier = () => (stored.has('quorvane-auth-code-verifier') ? JSON.parse(stored.get('quorvane-auth-code-verifier')) : undefined);
  return { client, verifier };
}

async function providerUrl(client, redirectTo = RELAY_WITH_LINK) {
  const { data, error } = await client.auth.signInWithOAuth({
    provider: 'google',
    options: { redirectTo, queryParams: { prompt: 'select_account', access_type: 'offline' }, skipBrowserRedirect: true },
  });
  assert.equal(error, null);
  return data.url;
}

async function openProviderPage(url) {
  const response = await fetch(url, { redirect: 'manual' });
  const html = await response.text();
  return {
    response,
    html,
    formToken: /name="form_token" value="([^"]+)"/.exec(html)?.[1],
    accounts: [...html.matchAll(/name="account" value="([^"]+)"/g)].map((match) => match[1]),
  };
}

function choose(fields, contentType = 'application/x-www-form-urlencoded') {
  return fetch(`${backend.url}/auth/v1/authorize/choose`, {
    method: 'POST', redirect: 'manual', headers: { 'content-type': contentType }, body: new URLSearchParams(fields),
  });
}

// The whole road up to the code in the return address.
async function codeFor(fields, redirectTo) {
  const flow = pkceClient();
  const page = await openProviderPage(await providerUrl(flow.client, redirectTo));
  const answer = await choose({ form_token: page.formToken, ...fields });
  assert.equal(answer.status, 303, await answer.text());
  const location = new URL(answer.headers.get('location'));
  return { ...flow, location, code: location.searchParams.get('code') };
}

function exchange(code, verifier) {
  return fetch(`${backend.url}/auth/v1/token?grant_type=pkce`, {
    method: 'POST',
    headers: { apikey: backend.anonKey, 'content-type': 'application/json' },
    body: JSON.stringify({ auth_code: code, code_verifier: verifier }),
  });
}

test('a new account typed on the provider page signs in, and is offered and chosen the next time', async () => {
  const name = 'Ann <b>"Lee"</b> & Co';
  const first = await codeFor({ email: ' Ann.Lee@Example.test ', full_name: name });
  assert.equal(`${first.location.origin}${first.location.pathname}`, RELAY);
  assert.deepEqual([...first.location.searchParams.keys()], ['deep_link', 'code'], 'no token travels in the address');
  assert.equal(first.location.searchParams.get('deep_link'), 'quorvane://auth/callback');

  const signedIn = await first.client.auth.exchangeCodeForSession(first.code);
  assert.equal(signedIn.error, null);
  const { user, session } = signedIn.data;
  assert.equal(user.email, 'ann.lee@example.test');
  assert.equal(user.user_metadata.full_name, name);
  assert.match(user.user_metadata.avatar_url, /^data:image\/svg\+xml,/);
  assert.equal(user.app_metadata.provider, 'google');
  assert.equal((await first.client.auth.getSession()).data.session.access_token, session.access_token,
    'the client keeps the session it exchanged for');
  assert.equal(first.verifier(), undefined, 'the client drops its verifier once it is used');
  const profile = await first.client.from('profiles').select('display_name, avatar_url').eq('id', user.id).single();
  assert.deepEqual(profile.data, { display_name: name, avatar_url: user.user_metadata.avatar_url });

  const again = pkceClient();
  const page = await openProviderPage(await providerUrl(again.client, `${PAGE_ORIGIN}/canvas/index.html`));
  assert.ok(page.accounts.includes(user.id), 'the provider offers the account it knows');
  assert.ok(page.html.includes('Ann &lt;b&gt;&quot;Lee&quot;&lt;/b&gt; &amp; Co'), 'the name is shown as text');
  assert.ok(!page.html.includes('<b>"Lee"'));
  const chosen = await choose({ form_token: page.formToken, account: user.id });
  const location = new URL(chosen.headers.get('location'));
  assert.equal(`${location.origin}${location.pathname}`, `${PAGE_ORIGIN}/canvas/index.html`);
  const second = await again.client.auth.exchangeCodeForSession(location.searchParams.get('code'));
  assert.equal(second.error, null);
  assert.equal(second.data.user.id, user.id);
});

test('the provider page loads nothing, cannot be framed or read by other origins, and posts only home or to the return address', async () => {
  const { response, html } = await openProviderPage(await providerUrl(pkceClient().client));
  assert.equal(response.status, 200);
  assert.match(response.headers.get('content-type'), /^text\/html/);
  const policy = response.headers.get('content-security-policy');
  assert.match(policy, /default-src 'none'/);
  assert.match(policy, /form-action 'self' https:\/\/quorvane\.app;/);
  assert.match(policy, /frame-ancestors 'none'/);
  assert.equal(response.headers.get('access-control-allow-origin'), null);
  assert.ok(!/<script|src="http|href="http/i.test(html));
});

test('only allowed return addresses, the code flow and a SHA-256 challenge start a sign-in', async () => {
  const url = new URL(await providerUrl(pkceClient().client));
  const cases = [
    ['another site', { redirect_to: 'https://evil.test/support/host-oauth-callback.html' }, /redirect/],
    ['the relay path on another host', { redirect_to: 'https://quorvane.app.evil.test/support/host-oauth-callback.html' }, /redirect/],
    ['a user part naming another host', { redirect_to: 'https://quorvane.app@evil.test/support/host-oauth-callback.html' }, /redirect/],
    ['another page of the relay\'s site', { redirect_to: 'https://quorvane.app/support/index.html' }, /redirect/],
    ['the page\'s origin on another port', { redirect_to: 'http://127.0.0.1:8788/canvas/index.html' }, /redirect/],
    ['plain http for the relay', { redirect_to: RELAY.replace('https:', 'http:') }, /redirect/],
    ['the deep link itself, not on the list', { redirect_to: 'quorvane://auth/callback' }, /redirect/],
    ['a fragment', { redirect_to: `${RELAY}#x` }, /redirect/],
    ['no return address', { redirect_to: null }, /redirect/],
    ['no challenge: the implicit flow', { code_challenge: null, code_challenge_method: null }, /PKCE/],
    ['a plain challenge', { code_challenge_method: 'plain' }, /s256/],
    ['a challenge of the wrong shape', { code_challenge: 'short' }, /SHA-256/],
    ['another provider', { provider: 'github' }, /provider/],
  ];
  for (const [name, change, message] of cases) {
    const asked = new URL(url);
    for (const [key, value] of Object.entries(change)) {
      if (value === null) asked.searchParams.delete(key);
      else asked.searchParams.set(key, value);
    }
    const answer = await fetch(asked, { redirect: 'manual' });
    assert.equal(answer.status, 400, name);
    assert.match((await answer.json()).msg, message, name);
  }
  const allowed = await fetch(url, { redirect: 'manual' });
  assert.equal(allowed.status, 200, 'the unchanged address is served');
});

test('a code is exchanged once, only with its verifier, and only while it is fresh', async () => {
  const cases = [
    { name: 'the right verifier', status: 200 },
    { name: 'the same code again', arrange: async (code, verifier) => {
      assert.equal((await exchange(code, verifier)).status, 200);
    }, status: 404, error: 'flow_state_not_found' },
    { name: 'a different verifier', verifier: () => 'x'.repeat(64), status: 400, error: 'bad_code_verifier' },
    { name: 'the right verifier after a wrong one', arrange: async (code) => {
      assert.equal((await exchange(code, 'y'.repeat(64))).status, 400);
    }, status: 404, error: 'flow_state_not_found' },
    { name: 'a code five minutes old', arrange: async () => {
      cluster.sql("update auth.flow_state set code_issued_at = now() - interval '301 seconds' where auth_code_hash is not null");
    }, status: 400, error: 'flow_state_expired' },
    { name: 'a code never issued', code: () => 'bm90LWEtY29kZS13ZS1pc3N1ZWQtYXQtYWxsLWV2ZXI', status: 404, error: 'flow_state_not_found' },
  ];
  for (const { name, arrange, verifier, code, status, error } of cases) {
    const flow = await codeFor({ email: 'exchange@example.test', full_name: 'Exchange' });
    const right = flow.verifier();
    await arrange?.(flow.code, right);
    const answer = await exchange(code ? code() : flow.code, verifier ? verifier(right) : right);
    assert.equal(answer.status, status, name);
    const body = await answer.json();
    if (error) assert.equal(body.error_code, error, name);
    else assert.ok(body.access_token && body.refresh_token && body.user.email === 'exchange@example.test', name);
  }
});

test('a choice is taken only with the page\'s own one-time form token, and a wrong entry gets a fresh one', async () => {
  const { user: passwordUser } = await signedInClient(backend);
  const cases = [
    { name: 'a forged token', fields: () => ({ form_token: 'Zm9yZ2VkLWZvcm0tdG9rZW4tb2YtdGhlLXJpZ2h0LXNpemU', email: 'f@example.test', full_name: 'F' }), status: 400 },
    { name: 'no token', fields: () => ({ email: 'f@example.test', full_name: 'F' }), status: 400 },
    { name: 'a token already used', arrange: async (token) => {
      assert.equal((await choose({ form_token: token, email: 'first@example.test', full_name: 'First' })).status, 303);
    }, status: 400 },
    { name: 'a page older than ten minutes', arrange: async () => {
      cluster.sql("update auth.flow_state set created_at = now() - interval '601 seconds' where form_token_hash is not null");
    }, status: 400 },
    { name: 'a posted JSON body', contentType: 'application/json', status: 415 },
    { name: 'an address that is no e-mail', fields: (token) => ({ form_token: token, email: 'nobody', full_name: 'N' }), status: 422, message: 'Enter a valid e-mail address.' },
    { name: 'no name', fields: (token) => ({ form_token: token, email: 'n@example.test', full_name: '  ' }), status: 422, message: 'Enter your name' },
    { name: 'the address of a password account', fields: (token) => ({ form_token: token, email: passwordUser.email.toUpperCase(), full_name: 'Taker' }), status: 422, message: 'signs in with a password' },
    { name: 'a password account chosen by id', fields: (token) => ({ form_token: token, account: passwordUser.id }), status: 422, message: 'not available' },
  ];
  for (const { name, fields, arrange, contentType, status, message } of cases) {
    const page = await openProviderPage(await providerUrl(pkceClient().client));
    await arrange?.(page.formToken);
    const posted = fields ? fields(page.formToken) : { form_token: page.formToken, email: 'late@example.test', full_name: 'Late' };
    const answer = await choose(posted, contentType);
    assert.equal(answer.status, status, name);
    assert.equal(answer.headers.get('location'), null, `${name}: no code is sent anywhere`);
    const html = await answer.text();
    if (status !== 422) {
      assert.match(html, /expired or was already used/, name);
      continue;
    }
    assert.ok(html.includes(message), name);
    const fresh = /name="form_token" value="([^"]+)"/.exec(html)[1];
    assert.notEqual(fresh, page.formToken, name);
    assert.equal((await choose({ ...posted, form_token: page.formToken })).status, 400, `${name}: the old token is spent`);
  }
  assert.equal(cluster.sql(`select count(*) from auth.users where lower(email) in ('f@example.test', 'late@example.test', 'nobody', 'n@example.test')`), '0');
});

test('cancelling at the provider sends the browser back with an error and no code', async () => {
  const page = await openProviderPage(await providerUrl(pkceClient().client));
  const answer = await choose({ form_token: page.formToken, cancel: '1' });
  assert.equal(answer.status, 303);
  const location = new URL(answer.headers.get('location'));
  assert.equal(location.searchParams.get('error'), 'access_denied');
  assert.match(location.searchParams.get('error_description'), /cancelled/);
  assert.equal(location.searchParams.get('code'), null);
  assert.equal((await choose({ form_token: page.formToken, cancel: '1' })).status, 400, 'the flow is over');
});

test('in a browser: the provider page, the relay page and the program link carry a code the client exchanges', async () => {
  const flow = pkceClient();
  const relay = `${site.origin}/support/host-oauth-callback.html?deep_link=${encodeURIComponent('quorvane://auth/callback')}`;
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    const problems = watchPage(page);
    const handedOver = [];
    page.on('request', (request) => {
      if (request.url().startsWith('quorvane:')) handedOver.push(request.url());
    });
    await page.goto(await providerUrl(flow.client, relay));
    await page.fill('input[name="email"]', 'browser.google@example.test');
    await page.fill('input[name="full_name"]', 'Browser Person');
    await page.screenshot({ path: artifactPath('provider-page.png') });
    await page.press('input[name="full_name"]', 'Enter');
    await page.waitForFunction(() => document.getElementById('close-hint')?.hidden === false);
    assert.equal(handedOver.length, 1);
    const code = new URL(handedOver[0]).searchParams.get('code');
    assert.deepEqual(problems.filter((problem) => !problem.includes('quorvane:')), []);
    assert.equal(await page.evaluate(() => location.search + location.hash), '', 'the relay tab keeps no code');

    const { data, error } = await flow.client.auth.exchangeCodeForSession(code);
    assert.equal(error, null);
    assert.equal(data.user.user_metadata.full_name, 'Browser Person');
  } finally {
    await browser.close();
  }
});
