// The one caller of the backend's edge functions, against the real backend: which token it sends,
// when it renews it, its single repeat after a refused token, the errors it throws, and the
// project objects that travel through it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { clearToasts, countRequests, nextToast, signInNewAccount, signOutQuietly } from '../support/cloud-page.mjs';

const session = pageSession({ backend: true });

const MAX_OBJECT_BYTES = 10485760;
const UNAUTHORIZED = 'Unauthorized: session expired or invalid. Please sign in again.';
const REFRESH = /\/auth\/v1\/token\?grant_type=refresh_token/;
const PROFILE_READ = /\/rest\/v1\/profiles/;
const FUNCTION = (name) => new RegExp(`/functions/v1/${name}$`);

// Runs invokeSecureFunction in the page; resolves with {value} or {error: its fields}.
function invoke(page, name, options = {}) {
  return page.evaluate(async ({ name, options }) => {
    try {
      const value = await window.invokeSecureFunction(name, options);
      return { value: typeof value === 'string' ? value : JSON.parse(JSON.stringify(value)) };
    } catch (error) {
      const { message, status, code, details, payload } = error;
      return { error: JSON.parse(JSON.stringify({ message, status, code, details, payload })) };
    }
  }, { name, options });
}

// Moves the stored session's end to `secondsLeft` from now; the token itself stays valid.
async function sessionEndsIn(page, secondsLeft) {
  await page.evaluate((left) => {
    const stored = JSON.parse(localStorage.getItem('quorvane-auth'));
    stored.expires_at = Math.floor(Date.now() / 1000) + left;
    localStorage.setItem('quorvane-auth', JSON.stringify(stored));
  }, secondsLeft);
}

async function newProject(page) {
  return page.evaluate(async () => {
    const { data, error } = await window.getSupabase().from('projects').insert({ name: 'Objects' }).select('id').single();
    if (error) throw new Error(error.message);
    return data.id;
  });
}

test('the token is renewed only near its end, and never reloads the profile', async () => {
  const page = await session.openBoard();
  const { email } = await signInNewAccount(page);
  const cases = [
    { name: 'an hour left', secondsLeft: 3600, refreshes: 0 },
    { name: 'a little over the margin', secondsLeft: 330, refreshes: 0 },
    { name: 'under 5 minutes left', secondsLeft: 200, refreshes: 1 },
    { name: 'already past its end', secondsLeft: -10, refreshes: 1 },
  ];
  for (const row of cases) {
    await sessionEndsIn(page, row.secondsLeft);
    const refreshes = countRequests(page, REFRESH);
    const reads = countRequests(page, PROFILE_READ);
    const calls = countRequests(page, FUNCTION('export-data'));
    const { value, error } = await invoke(page, 'export-data');
    assert.equal(error, undefined, row.name);
    assert.equal(value.account.email, email, row.name);
    assert.equal(refreshes.length, row.refreshes, `${row.name}: refreshes`);
    assert.equal(calls.length, 1, `${row.name}: one call, no repeat`);
    assert.equal(reads.length, 0, `${row.name}: profile reads`);
  }
});

test('a refused token is renewed and the call made once more, never twice', async () => {
  const page = await session.openBoard({ expectProblems: [/^HTTP (401|403|500): .*\/functions\/v1\/export-data/] });
  const { email } = await signInNewAccount(page);
  const json = (status, body) => ({ status, contentType: 'application/json', body: JSON.stringify(body) });
  const cases = [
    { name: 'a 401, then the real answer', answers: [json(401, { error: 'Unauthorized' })], calls: 2, refreshes: 1, succeeds: true },
    { name: 'a 403 naming an invalid JWT', answers: [json(403, { error: 'Invalid JWT' })], calls: 2, refreshes: 1, succeeds: true },
    { name: 'a 401 twice', answers: [json(401, { error: 'Unauthorized' }), json(401, { error: 'Unauthorized' })], calls: 2,
      refreshes: 1, error: { message: UNAUTHORIZED, status: 401 } },
    { name: 'a server error is not repeated', answers: [json(500, { error: 'Database unavailable' })], calls: 1, refreshes: 0,
      error: { message: 'Database unavailable', status: 500 } },
  ];
  for (const row of cases) {
    const answers = [...row.answers];
    const handler = (route) => (answers.length ? route.fulfill(answers.shift()) : route.fallback());
    await page.route(FUNCTION('export-data'), handler);
    const calls = countRequests(page, FUNCTION('export-data'));
    const refreshes = countRequests(page, REFRESH);
    const result = await invoke(page, 'export-data');
    await page.unroute(FUNCTION('export-data'), handler);
    assert.equal(calls.length, row.calls, `${row.name}: calls`);
    assert.equal(refreshes.length, row.refreshes, `${row.name}: refreshes`);
    if (row.succeeds) {
      assert.equal(result.value?.account?.email, email, row.name);
    } else {
      assert.equal(result.error?.message, row.error.message, row.name);
      assert.equal(result.error?.status, row.error.status, row.name);
    }
  }
});

test('failed answers become errors with the answer\'s message, status, code and details', async () => {
  const page = await session.openBoard({ expectProblems: [/^HTTP (400|500|502): .*\/functions\/v1\/export-data/] });
  await signInNewAccount(page);
  const direct = { responseType: 'text' };
  const cases = [
    { name: 'direct: empty text body', options: direct, answer: { status: 500, contentType: 'text/plain', body: '' },
      error: { message: 'Edge Function export-data failed with status 500', status: 500, payload: { body: '' } } },
    { name: 'direct: JSON with error, code and details', options: direct,
      answer: { status: 400, contentType: 'application/json', body: '{"error":"Bad input","code":"E_BAD","details":"field x"}' },
      error: { message: 'Bad input', status: 400, code: 'E_BAD', details: 'field x', payload: { error: 'Bad input', code: 'E_BAD', details: 'field x' } } },
    { name: 'direct: JSON with only a message', options: direct,
      answer: { status: 400, contentType: 'application/json', body: '{"message":"Only this"}' },
      error: { message: 'Only this', status: 400, payload: { message: 'Only this' } } },
    { name: 'direct: plain text', options: direct, answer: { status: 502, contentType: 'text/plain', body: 'Gateway down' },
      error: { message: 'Gateway down', status: 502, payload: { body: 'Gateway down' } } },
    { name: 'client: JSON with error, code and details', options: {},
      answer: { status: 400, contentType: 'application/json', body: '{"error":"Bad input","code":"E_BAD","details":"field x"}' },
      error: { message: 'Bad input', status: 400, code: 'E_BAD', details: 'field x', payload: { error: 'Bad input', code: 'E_BAD', details: 'field x' } } },
    { name: 'client: JSON sent as text', options: {},
      answer: { status: 400, contentType: 'text/plain', body: '{"message":"Typed as text"}' },
      error: { message: 'Typed as text', status: 400, payload: { message: 'Typed as text' } } },
  ];
  for (const row of cases) {
    const handler = (route) => route.fulfill(row.answer);
    await page.route(FUNCTION('export-data'), handler);
    const result = await invoke(page, 'export-data', row.options);
    await page.unroute(FUNCTION('export-data'), handler);
    assert.deepEqual(result.error, row.error, row.name);
  }
});

test('without a usable session nothing is sent', async () => {
  const page = await session.openBoard({ expectProblems: [/^HTTP 401: .*\/auth\/v1\/user/] });
  await signInNewAccount(page);
  const calls = countRequests(page, /\/functions\/v1\//);

  await page.route(/\/auth\/v1\/user$/, (route) => route.fulfill({ status: 401, contentType: 'application/json', body: '{"msg":"invalid token"}' }));
  assert.deepEqual((await invoke(page, 'export-data')).error, { message: UNAUTHORIZED, status: 401 }, 'a token the backend does not know');
  await page.unroute(/\/auth\/v1\/user$/);

  await signOutQuietly(page);
  assert.deepEqual((await invoke(page, 'export-data')).error, { message: 'Please sign in to continue' }, 'signed out');
  assert.equal(calls.length, 0);
});

test('a direct call sends a plain object as JSON and a form as it is, with the token and the key', async () => {
  const page = await session.openBoard();
  await signInNewAccount(page);
  const cases = [
    { name: 'plain object', body: 'object', contentType: /^application\/json$/, apikey: session.backend.anonKey },
    { name: 'form', body: 'form', contentType: /^multipart\/form-data; boundary=/, apikey: session.backend.anonKey },
    { name: 'the caller\'s own key', body: 'object', headers: { apikey: 'callers-key' }, contentType: /^application\/json$/, apikey: 'callers-key' },
  ];
  for (const row of cases) {
    const seen = new Promise((resolve) => page.route(FUNCTION('probe'), (route) => {
      resolve({ headers: route.request().headers(), method: route.request().method(), body: route.request().postData() });
      return route.fulfill({ status: 200, contentType: 'text/plain', body: 'ok' });
    }));
    const result = await page.evaluate(async ({ kind, headers }) => {
      const body = kind === 'form' ? new FormData() : { projectId: 'p1' };
      if (kind === 'form') body.append('projectId', 'p1');
      const token = (await window.getSupabase().auth.getSession()).data.session.access_token;
      return { answer: await window.invokeSecureFunction('probe', { body, headers, method: 'post', responseType: 'text' }), token };
    }, { kind: row.body, headers: row.headers });
    const request = await seen;
    await page.unroute(FUNCTION('probe'));
    assert.equal(result.answer, 'ok', row.name);
    assert.equal(request.method, 'POST', row.name);
    assert.match(request.headers['content-type'], row.contentType, row.name);
    assert.equal(request.headers.apikey, row.apikey, row.name);
    assert.equal(request.headers.authorization, `Bearer ${result.token}`, row.name);
    if (row.body === 'object') assert.equal(request.body, '{"projectId":"p1"}', row.name);
  }
});

test('an object of exactly 10 MiB is uploaded; one byte more is refused before any request', async () => {
  const page = await session.openBoard();
  await signInNewAccount(page);
  const projectId = await newProject(page);
  const cases = [
    { size: MAX_OBJECT_BYTES, calls: 1, result: { success: true, path: `${projectId}/assets/res_big`, sizeBytes: MAX_OBJECT_BYTES } },
    { size: MAX_OBJECT_BYTES + 1, calls: 0,
      result: { error: 'File too large (10.00MB). Maximum allowed is 10MB for collaborative uploads.', code: 'FILE_TOO_LARGE' },
      toast: 'File too large (10.00MB). Maximum allowed is 10MB for collaborative uploads.' },
  ];
  for (const row of cases) {
    await clearToasts(page);
    const calls = countRequests(page, FUNCTION('upload-project-asset'));
    const result = await page.evaluate(({ projectId, size }) =>
      window.uploadProjectAsset(projectId, 'res_big', new Blob([new Uint8Array(size)], { type: 'image/png' })), { projectId, size: row.size });
    assert.deepEqual(result, row.result, `${row.size} bytes`);
    assert.equal(calls.length, row.calls, `${row.size} bytes: requests`);
    if (row.toast) assert.deepEqual(await nextToast(page), { type: 'error', text: row.toast });
  }
});

test('downloaded media becomes a resource of the kind its type names; covers and fonts do not', async () => {
  const page = await session.openBoard({ expectProblems: [/^HTTP 404: .*\/functions\/v1\/download-project-asset/] });
  await signInNewAccount(page);
  const projectId = await newProject(page);
  const cases = [
    { resourceId: 'res_anim', kind: 'asset', type: 'image/gif', registered: 'gif' },
    { resourceId: 'res_clip', kind: 'asset', type: 'video/webm', registered: 'video' },
    { resourceId: 'res_raw', kind: 'asset', type: 'application/octet-stream', registered: 'image' },
    { resourceId: 'thumbnail.jpg', kind: 'thumbnail', type: 'image/jpeg', registered: null },
    { resourceId: 'Face.woff2', kind: 'font', type: 'font/woff2', registered: null },
  ];
  for (const row of cases) {
    const outcome = await page.evaluate(async ({ projectId, row }) => {
      const bytes = new TextEncoder().encode(`bytes of ${row.resourceId}`);
      const uploaded = await window.uploadProjectAsset(projectId, row.resourceId, new Blob([bytes], { type: row.type }), { kind: row.kind });
      const downloaded = await window.downloadProjectAsset(projectId, row.resourceId, { kind: row.kind });
      return {
        uploaded: uploaded.success === true,
        text: await downloaded.blob.text(),
        registered: window.state.resources[row.resourceId]?.type ?? null,
      };
    }, { projectId, row });
    assert.deepEqual(outcome, { uploaded: true, text: `bytes of ${row.resourceId}`, registered: row.registered }, row.resourceId);
  }
  const missing = await page.evaluate((projectId) => window.downloadProjectAsset(projectId, 'res_never'), projectId);
  assert.equal(missing.statusCode, 404);
  assert.equal(typeof missing.error, 'string');
  assert.equal(await page.evaluate(() => window.state.resources.res_never ?? null), null);
});
