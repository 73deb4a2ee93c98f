// The page pointed at a cloud backend, as ./run.sh points it at the local one: the backend client
// made from the page's own configuration works against it, and the page's policy lets it reach
// that backend, over HTTP and its websocket, and no other loopback port.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession({ backend: true });

// A loopback server that anyone may read from: only the page's policy can keep the page from it.
let elsewhere;
before(async () => {
  elsewhere = createServer((request, response) => {
    response.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Content-Type': 'text/plain' });
    response.end('reached');
  });
  elsewhere.on('upgrade', (request, socket) => socket.destroy());
  await new Promise((resolve) => elsewhere.listen(0, '127.0.0.1', resolve));
});
after(() => elsewhere?.close());

test('the page\'s client, made from its configuration, signs up and reads its profile', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(async () => {
    const client = window.supabase.createClient(CLOUD_CONFIG.SUPABASE_URL, CLOUD_CONFIG.SUPABASE_ANON_KEY, {
      auth: { persistSession: true, autoRefreshToken: false, storageKey: 'quorvane-auth' },
    });
    const signUp = await client.auth.signUp({ email: 'page@example.test', password: 'from the page 1' });
    const id = signUp.data.user?.id;
    const profile = await client.from('profiles').select('id, display_name').eq('id', id).single();
    return {
      config: { url: CLOUD_CONFIG.SUPABASE_URL, key: CLOUD_CONFIG.SUPABASE_ANON_KEY, frozen: Object.isFrozen(CLOUD_CONFIG) },
      signUpError: signUp.error?.message ?? null,
      id,
      profile: profile.data,
      profileError: profile.error?.message ?? null,
    };
  });
  assert.deepEqual(result.config, { url: session.backend.url, key: session.backend.anonKey, frozen: true });
  assert.equal(result.signUpError, null);
  assert.equal(result.profileError, null);
  assert.deepEqual(result.profile, { id: result.id, display_name: 'page' });
});

test('the policy lets the page reach its backend over HTTP and websocket, and no other loopback port', async () => {
  const otherPort = elsewhere.address().port;
  const page = await session.openBoard({ expectProblems: [new RegExp(`127\\.0\\.0\\.1:${otherPort}`)] });
  const backend = session.backend.url;
  const other = `http://127.0.0.1:${otherPort}`;
  const cases = [
    { name: 'the backend over HTTP', kind: 'signUp', url: `${backend}/auth/v1/signup`, reached: true },
    { name: 'the backend\'s websocket', kind: 'realtime', url: backend, reached: true },
    { name: 'another loopback port over HTTP', kind: 'signUp', url: `${other}/auth/v1/signup`, reached: false },
    { name: 'another loopback port\'s websocket', kind: 'socket', url: `${other.replace('http', 'ws')}/`, reached: false },
  ];
  const outcomes = await page.evaluate(async (cases) => {
    const refused = [];
    document.addEventListener('securitypolicyviolation', (event) => refused.push(event.blockedURI));
    const attempt = {
      // A sign-up, the one call that needs no account.
      signUp: (url) => fetch(url, {
        method: 'POST',
        headers: { apikey: CLOUD_CONFIG.SUPABASE_ANON_KEY, 'Content-Type': 'application/json' },
        body: JSON.stringify({ email: `policy-${Math.random()}@example.test`, password: 'policy probe 1' }),
      }).then((answer) => answer.ok, () => false),
      // The client's own realtime connection, as the collaboration modules open it.
      realtime: async () => {
        const client = window.supabase.createClient(CLOUD_CONFIG.SUPABASE_URL, CLOUD_CONFIG.SUPABASE_ANON_KEY,
          { auth: { persistSession: false, autoRefreshToken: false } });
        client.realtime.connect();
        const deadline = Date.now() + 10000;
        while (!client.realtime.isConnected() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
        const connected = client.realtime.isConnected();
        client.realtime.disconnect();
        return connected;
      },
      socket: (url) => new Promise((resolve) => {
        try {
          const socket = new WebSocket(url);
          socket.onopen = () => resolve(true);
          socket.onerror = () => resolve(false);
        } catch {
          resolve(false);
        }
      }),
    };
    // The violation report is queued behind the failure it explains: a failed attempt waits for it.
    const reportedFor = async (url, since) => {
      const deadline = Date.now() + 5000;
      const seen = () => refused.slice(since).some((blocked) => blocked.startsWith(url.replace(/\/$/, '')));
      while (!seen() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
      return seen();
    };
    const results = [];
    for (const { kind, url } of cases) {
      const since = refused.length;
      const reached = await attempt[kind](url);
      results.push({ reached, refusedByPolicy: reached ? false : await reportedFor(url, since) });
    }
    return results;
  }, cases);
  cases.forEach((expected, i) => {
    assert.deepEqual(outcomes[i], { reached: expected.reached, refusedByPolicy: !expected.reached }, expected.name);
  });
});
