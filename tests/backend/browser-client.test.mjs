// The browser build of the client library, in Chromium, against the backend on another origin:
// the cross-origin preflight, a sign-up, a session stored in local storage and found again after
// a reload, a profile read and a refresh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchChromium, startWebServer } from '../support/page-harness.mjs';
import { startCluster, startBackend } from '../support/backend-harness.mjs';

const SOURCE_DIR = process.env.QUORVANE_SOURCE_DIR || process.cwd();
const CLIENT_BUNDLE = join(SOURCE_DIR, 'node_modules/@supabase/supabase-js/dist/umd/supabase.js');

let cluster;
let backend;
let site;  // any other origin will do: the web server's not-found page
let browser;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  site = await startWebServer();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  site?.stop();
  await backend?.stop();
  cluster?.stop();
});

async function openClientPage(context) {
  const page = await context.newPage();
  await page.goto(`${site.origin}/no-such-page`);
  await page.addScriptTag({ path: CLIENT_BUNDLE });
  await page.evaluate(({ url, key }) => {
    window.client = window.supabase.createClient(url, key, {
      auth: { persistSession: true, autoRefreshToken: false, storageKey: 'quorvane-auth' },
    });
  }, { url: backend.url, key: backend.anonKey });
  return page;
}

test('the browser client signs up, keeps its session across a reload, reads and refreshes', async () => {
  const context = await browser.newContext();
  try {
    let page = await openClientPage(context);
    const signUp = await page.evaluate(async () => {
      const { data, error } = await window.client.auth.signUp({ email: 'browser@example.test', password: 'from chromium' });
      return { error: error?.message ?? null, id: data.user?.id, stored: !!localStorage.getItem('quorvane-auth') };
    });
    assert.equal(signUp.error, null);
    assert.ok(signUp.stored, 'the session is kept under the page\'s storage key');

    page = await openClientPage(context);
    const afterReload = await page.evaluate(async () => {
      const { data: { session } } = await window.client.auth.getSession();
      const profile = await window.client.from('profiles').select('id, display_name').eq('id', session.user.id).single();
      const refreshed = await window.client.auth.refreshSession();
      const rename = await window.client.from('profiles').update({ display_name: 'Chromium' }).eq('id', session.user.id).select('display_name');
      return {
        id: session.user.id,
        profile: profile.data,
        profileError: profile.error?.message ?? null,
        refreshError: refreshed.error?.message ?? null,
        rotated: refreshed.data.session?.refresh_token !== session.refresh_token,
        renamed: rename.data?.[0]?.display_name ?? rename.error?.message,
      };
    });
    assert.equal(afterReload.id, signUp.id);
    assert.equal(afterReload.profileError, null);
    assert.deepEqual(afterReload.profile, { id: signUp.id, display_name: 'browser' });
    assert.equal(afterReload.refreshError, null);
    assert.ok(afterReload.rotated);
    assert.equal(afterReload.renamed, 'Chromium');
  } finally {
    await context.close();
  }
});
