// Accounts through the real client library: sign-up and sign-in refusals, refresh with rotation
// (a used refresh token ends the session), expiry, the user for a token, and sign-out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';

const SHORT_LIFETIME_S = 1;
let cluster;
let backend;
let shortLived;  // the same database and key, with access tokens that expire within a second

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  shortLived = await startBackend(cluster, { tokenLifetime: SHORT_LIFETIME_S });
});
after(async () => {
  await shortLived?.stop();
  await backend?.stop();
  cluster?.stop();
});

const until = async (condition, what, ms = 5000) => {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};

test('sign-up and sign-in answer as the client expects, and refuse what they must', async () => {
  const existing = await signedInClient(backend, 'first password');
  assert.ok(existing.session.access_token, 'a sign-up here is confirmed at once and brings a session');
  assert.equal(existing.session.user.email, existing.email);
  assert.ok(existing.session.expires_at > Date.now() / 1000);

  const cases = [
    { name: 'sign-in with the right password', call: (c) => c.auth.signInWithPassword({ email: existing.email, password: 'first password' }), session: true },
    { name: 'e-mail in other letter case', call: (c) => c.auth.signInWithPassword({ email: existing.email.toUpperCase(), password: 'first password' }), session: true },
    { name: 'wrong password', call: (c) => c.auth.signInWithPassword({ email: existing.email, password: 'first passwore' }), error: /Invalid login credentials/, status: 400 },
    { name: 'unknown account, same answer', call: (c) => c.auth.signInWithPassword({ email: 'nobody@example.test', password: 'first password' }), error: /Invalid login credentials/, status: 400 },
    { name: 'sign-up of a taken e-mail', call: (c) => c.auth.signUp({ email: existing.email.toUpperCase(), password: 'another one' }), error: /already registered/, status: 422 },
    { name: 'password shorter than 6', call: (c) => c.auth.signUp({ email: 'short@example.test', password: '12345' }), error: /at least 6 characters/, status: 422 },
    { name: 'e-mail without a domain', call: (c) => c.auth.signUp({ email: 'nobody@', password: 'long enough' }), error: /validate email/, status: 400 },
  ];
  for (const { name, call, session, error, status } of cases) {
    const result = await call(newClient(backend));
    if (session) {
      assert.equal(result.error, null, name);
      assert.equal(result.data.session.user.id, existing.user.id, name);
    } else {
      assert.match(result.error?.message ?? '', error, name);
      assert.equal(result.error.status, status, name);
      assert.equal(result.data.session ?? null, null, name);
    }
  }
});

test('a refresh rotates the token; presenting a used one ends the session for both holders', async () => {
  const { client, session } = await signedInClient(backend);
  const first = await client.auth.refreshSession({ refresh_token: session.refresh_token });
  assert.equal(first.error, null);
  assert.notEqual(first.data.session.refresh_token, session.refresh_token);
  assert.notEqual(first.data.session.access_token, session.access_token);
  assert.equal((await client.auth.getUser(first.data.session.access_token)).data.user.id, session.user.id);

  const thief = newClient(backend);
  const replay = await thief.auth.refreshSession({ refresh_token: session.refresh_token });
  assert.match(replay.error?.message ?? '', /Already Used/);
  const afterReplay = await newClient(backend).auth.refreshSession({ refresh_token: first.data.session.refresh_token });
  assert.ok(afterReplay.error, 'the rightful newest token goes with the ended session');
  assert.ok((await client.auth.getUser(first.data.session.access_token)).error);

  const unknown = await newClient(backend).auth.refreshSession({ refresh_token: 'not-a-token-we-issued' });
  assert.match(unknown.error?.message ?? '', /Not Found/);
});

test('an expired access token is refused everywhere until the session is refreshed', async () => {
  const { client, session, user } = await signedInClient(shortLived);
  await until(() => Date.now() / 1000 > session.expires_at, 'the token to expire');

  const read = await fetch(`${shortLived.url}/rest/v1/profiles?select=id`, {
    headers: { apikey: shortLived.anonKey, Authorization: `Bearer ${session.access_token}` },
  });
  assert.equal(read.status, 401);
  assert.match((await read.json()).message, /expired/);
  assert.ok((await client.auth.getUser(session.access_token)).error, 'the user endpoint refuses it too');

  // The client notices the expiry itself and refreshes once before its next call.
  const refreshed = await client.auth.refreshSession();
  assert.equal(refreshed.error, null);
  assert.ok(refreshed.data.session.expires_at > session.expires_at);
  const { data, error } = await client.from('profiles').select('id').eq('id', user.id).single();
  assert.equal(error, null);
  assert.equal(data.id, user.id);
});

test('sign-out ends the session: its tokens no longer name a user or refresh', async () => {
  const { client, session } = await signedInClient(backend);
  const other = await client.auth.signInWithPassword({ email: session.user.email, password: 'correct horse 1' });
  assert.equal((await client.auth.signOut({ scope: 'local' })).error, null);

  assert.ok((await client.auth.getUser(other.data.session.access_token)).error, 'the signed-out session is gone');
  assert.ok((await newClient(backend).auth.refreshSession({ refresh_token: other.data.session.refresh_token })).error);
  const first = newClient(backend);
  assert.equal((await first.auth.getUser(session.access_token)).data.user?.id, session.user.id,
    'a local sign-out leaves the account\'s other sessions alone');

  await first.auth.setSession({ access_token: session.access_token, refresh_token: session.refresh_token });
  assert.equal((await first.auth.signOut()).error, null);
  assert.ok((await newClient(backend).auth.getUser(session.access_token)).error, 'a global sign-out ends every session');
});

test('tokens not signed by this server, or without a key, are refused', async () => {
  const { session } = await signedInClient(backend);
  const [header, payload, signature] = session.access_token.split('.');
  const claims = JSON.parse(Buffer.from(payload, 'base64url'));
  const asOther = Buffer.from(JSON.stringify({ ...claims, sub: '00000000-0000-0000-0000-000000000001' })).toString('base64url');
  const unsigned = Buffer.from(JSON.stringify({ alg: 'none', typ: 'JWT' })).toString('base64url');
  const cases = [
    { name: 'payload changed after signing', apikey: backend.anonKey, token: `${header}.${asOther}.${signature}`, status: 401 },
    { name: 'algorithm none', apikey: backend.anonKey, token: `${unsigned}.${payload}.`, status: 401 },
    { name: 'no key at all', apikey: null, token: session.access_token, status: 401, message: /No API key/ },
    { name: 'a key we did not sign', apikey: 'garbage', token: session.access_token, status: 401, message: /Invalid API key/ },
    { name: 'the genuine token', apikey: backend.anonKey, token: session.access_token, status: 200 },
  ];
  for (const { name, apikey, token, status, message } of cases) {
    const headers = { Authorization: `Bearer ${token}` };
    if (apikey) headers.apikey = apikey;
    const answer = await fetch(`${backend.url}/rest/v1/profiles?select=id`, { headers });
    assert.equal(answer.status, status, name);
    if (message) assert.match((await answer.json()).message, message, name);
  }
});
