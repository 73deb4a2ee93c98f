// The desktop program with the local cloud backend, handed over as ./run.sh hands it: the page
// has the backend client library, its configuration names the backend, and from the program's own
// origin, under its policy, the client signs up, reads its profile and opens its realtime socket.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { freshHome, startDisplay, startHost } from '../support/host-harness.mjs';
import { startBackend, startCluster } from '../support/backend-harness.mjs';

let screen;
let cluster;
let backend;
let host;

before(async () => {
  screen = await startDisplay();
  cluster = startCluster();
  backend = await startBackend(cluster);
  host = await startHost({
    display: screen.display,
    home: freshHome(),
    env: { QUORVANE_CLOUD_URL: backend.url, QUORVANE_CLOUD_ANON_KEY: backend.anonKey },
  });
});
after(async () => {
  await host?.stop();
  screen?.stop();
  await backend?.stop();
  cluster?.stop();
});

test('the desktop page\'s client reaches the local backend over HTTP and its websocket', async () => {
  const result = await host.page.evaluate(async () => {
    const client = window.supabase.createClient(CLOUD_CONFIG.SUPABASE_URL, CLOUD_CONFIG.SUPABASE_ANON_KEY, {
      auth: { persistSession: true, autoRefreshToken: false, storageKey: 'quorvane-auth' },
    });
    const signUp = await client.auth.signUp({ email: 'desktop@example.test', password: 'from the host 1' });
    const id = signUp.data.user?.id;
    const profile = await client.from('profiles').select('id').eq('id', id).single();
    client.realtime.connect();
    const deadline = Date.now() + 10000;
    while (!client.realtime.isConnected() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    return {
      url: CLOUD_CONFIG.SUPABASE_URL,
      signUpError: signUp.error?.message ?? null,
      profileMatches: Boolean(id) && profile.data?.id === id,
      realtime: client.realtime.isConnected(),
    };
  });
  assert.deepEqual(result, { url: backend.url, signUpError: null, profileMatches: true, realtime: true });
});
