// The profile table and its procedures through the real client library: what the owner, another
// user and a signed-out caller may read and change, each procedure's refusals, and requests that
// name what the endpoint does not serve.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';

let cluster;
let backend;
let owner;
let other;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster);
  owner = await signedInClient(backend);
  other = await signedInClient(backend);
});
after(async () => {
  await backend?.stop();
  cluster?.stop();
});

const profileOf = (id) => cluster.sql(`select row_to_json(p) from public.profiles p where id = '${id}'`);

test('a new account has a profile named after its e-mail', async () => {
  const { data, error } = await owner.client.from('profiles').select('*').eq('id', owner.user.id).single();
  assert.equal(error, null);
  assert.equal(data.display_name, owner.email.split('@')[0]);
  assert.equal(data.account_visibility, 'public');
  assert.deepEqual(data.followed_public_project_ids, []);
  assert.equal(data.username, null);
});

test('reads and writes of profiles are allowed and refused per caller', async () => {
  const signedOut = newClient(backend);
  const callers = { owner: () => owner.client, other: () => other.client, 'signed out': () => signedOut };
  // outcome: 'rows' (the call succeeds and touches `rows` rows) or 'refused' (an error)
  const cases = [
    { as: 'owner', what: 'read own row', call: (c) => c.from('profiles').select('id').eq('id', owner.user.id), rows: 1 },
    { as: 'other', what: 'read the owner\'s row', call: (c) => c.from('profiles').select('id').eq('id', owner.user.id), rows: 0 },
    { as: 'other', what: 'read every row', call: (c) => c.from('profiles').select('id'), rows: 1 },
    { as: 'signed out', what: 'read the owner\'s row', call: (c) => c.from('profiles').select('id').eq('id', owner.user.id), refused: 401 },
    { as: 'owner', what: 'rename self', call: (c) => c.from('profiles').update({ display_name: 'Owner', avatar_url: 'data:image/jpeg;base64,AA==', avatar_updated_at: new Date().toISOString() }).eq('id', owner.user.id).select('id'), rows: 1 },
    { as: 'other', what: 'rename the owner', call: (c) => c.from('profiles').update({ display_name: 'Hijacked' }).eq('id', owner.user.id).select('id'), rows: 0 },
    { as: 'signed out', what: 'rename the owner', call: (c) => c.from('profiles').update({ display_name: 'Hijacked' }).eq('id', owner.user.id), refused: 401 },
    { as: 'owner', what: 'set own username bypassing its rules', call: (c) => c.from('profiles').update({ username: 'x' }).eq('id', owner.user.id), refused: 403 },
    { as: 'owner', what: 'set own stored bytes', call: (c) => c.from('profiles').update({ storage_used_bytes: 0 }).eq('id', owner.user.id), refused: 403 },
    { as: 'owner', what: 'move own row to another id', call: (c) => c.from('profiles').update({ id: other.user.id }).eq('id', owner.user.id), refused: 403 },
    { as: 'owner', what: 'insert a second row', call: (c) => c.from('profiles').insert({ id: other.user.id, display_name: 'Twin' }), refused: 403 },
    { as: 'other', what: 'delete the owner\'s row', call: (c) => c.from('profiles').delete().eq('id', owner.user.id), refused: 403 },
    { as: 'owner', what: 'delete own row', call: (c) => c.from('profiles').delete().eq('id', owner.user.id), refused: 403 },
  ];
  for (const { as, what, call, rows, refused } of cases) {
    const name = `${as}: ${what}`;
    const { data, error, status } = await call(callers[as]());
    if (refused) {
      assert.ok(error, `${name} must be refused`);
      assert.equal(status, refused, name);
    } else {
      assert.equal(error, null, name);
      assert.equal(data.length, rows, name);
    }
  }
  const stored = JSON.parse(profileOf(owner.user.id));
  assert.equal(stored.display_name, 'Owner', 'only the owner\'s own rename landed');
  assert.equal(stored.username, null);
  assert.ok(profileOf(other.user.id), 'the other row is still there');
});

test('username and visibility procedures refuse what the rules forbid', async () => {
  const taker = await signedInClient(backend);
  assert.equal((await taker.client.rpc('update_username', { p_username: 'taken_name' })).error, null);
  const fresh = await signedInClient(backend);
  const cases = [
    { what: 'too short', args: { p_username: 'ab' }, error: /USERNAME_INVALID_FORMAT/ },
    { what: 'capitals', args: { p_username: 'NotLower' }, error: /USERNAME_INVALID_FORMAT/ },
    { what: 'too long', args: { p_username: 'a'.repeat(21) }, error: /USERNAME_INVALID_FORMAT/ },
    { what: 'markup', args: { p_username: '<b>x</b>' }, error: /USERNAME_INVALID_FORMAT/ },
    { what: 'restricted', args: { p_username: 'admin' }, error: /USERNAME_BLOCKED/ },
    { what: 'someone else\'s', args: { p_username: 'taken_name' }, error: /duplicate|unique/i },
    { what: 'first choice', args: { p_username: 'fresh_name' }, next: true },
    { what: 'the same again (no change, no cooldown)', args: { p_username: 'fresh_name' }, next: true },
    { what: 'a change within 7 days', args: { p_username: 'second_name' }, error: /USERNAME_COOLDOWN_ACTIVE/ },
    { what: 'removal within 7 days', args: { p_username: null }, error: /USERNAME_COOLDOWN_ACTIVE/ },
  ];
  for (const { what, args, error, next } of cases) {
    const result = await fresh.client.rpc('update_username', args);
    if (error) {
      assert.match(result.error?.message ?? '', error, what);
    } else {
      assert.equal(result.error, null, what);
      const when = Date.parse(result.data[0].next_change_at);
      assert.ok(Math.abs(when - (Date.now() + 7 * 86400e3)) < 60e3, `${what}: next change in 7 days`);
    }
  }
  cluster.sql(`update public.profiles set username_changed_at = now() - interval '8 days' where id = '${fresh.user.id}'`);
  assert.equal((await fresh.client.rpc('update_username', { p_username: null })).error, null, 'after 7 days');
  assert.equal(JSON.parse(profileOf(fresh.user.id)).username, null);

  for (const [value, accepted] of [['private', true], ['public', true], ['secret', false], [null, false]]) {
    const { error } = await fresh.client.rpc('set_account_visibility', { p_visibility: value });
    assert.equal(error === null, accepted, `visibility ${value}`);
  }
  assert.equal(JSON.parse(profileOf(fresh.user.id)).account_visibility, 'public');

  const signedOut = newClient(backend);
  for (const [name, args] of [['update_username', { p_username: 'ghost_name' }], ['set_account_visibility', { p_visibility: 'private' }]]) {
    const { error, status } = await signedOut.rpc(name, args);
    assert.ok(error, `${name} signed out`);
    assert.equal(status, 401, name);
  }
});

test('requests naming what is not served are refused before they reach the data', async () => {
  const c = owner.client;
  const cases = [
    { what: 'a table outside the public schema', call: () => c.from('users').select('*'), status: 404 },
    { what: 'a schema-qualified name', call: () => c.from('auth.users').select('*'), status: 404 },
    { what: 'an unknown column', call: () => c.from('profiles').select('encrypted_password'), status: 400 },
    { what: 'a system column', call: () => c.from('profiles').select('ctid'), status: 400 },
    { what: 'a system column as filter', call: () => c.from('profiles').select('id').eq('xmin', '1'), status: 400 },
    { what: 'a system column as order', call: () => c.from('profiles').select('id').order('tableoid'), status: 400 },
    { what: 'an unknown filter column', call: () => c.from('profiles').select('id').eq('email', 'x'), status: 400 },
    { what: 'an unknown order column', call: () => c.from('profiles').select('id').order('password'), status: 400 },
    { what: 'a quote in a column name', call: () => c.from('profiles').select('id").eq("x'), status: 400 },
    { what: 'SQL in a filter value', call: () => c.from('profiles').select('id').eq('id', "x' or '1'='1"), status: 400 },
    { what: 'an unknown procedure', call: () => c.rpc('pg_sleep', { seconds: 1 }), status: 404 },
    { what: 'an unknown argument', call: () => c.rpc('update_username', { p_username: 'abc', extra: 1 }), status: 404 },
    { what: 'the profile trigger function', call: () => c.rpc('create_profile_for_new_user', {}), status: 404 },
  ];
  for (const { what, call, status } of cases) {
    const { error, status: got } = await call();
    assert.ok(error, what);
    assert.equal(got, status, what);
  }
  const oversize = await fetch(`${backend.url}/rest/v1/profiles?id=eq.${owner.user.id}`, {
    method: 'PATCH',
    headers: { apikey: backend.anonKey, Authorization: `Bearer ${owner.session.access_token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ display_name: 'x'.repeat(9 * 1024 * 1024) }),
  });
  assert.equal(oversize.status, 413, 'a body over 8 MB is refused unread');
});

test('single-row reads answer one object or a refusal, as the client expects', async () => {
  const one = await owner.client.from('profiles').select('id').eq('id', owner.user.id).single();
  assert.equal(one.data.id, owner.user.id);
  const none = await owner.client.from('profiles').select('id').eq('id', other.user.id).single();
  assert.equal(none.error?.code, 'PGRST116');
  const maybe = await owner.client.from('profiles').select('id').eq('id', other.user.id).maybeSingle();
  assert.equal(maybe.error, null);
  assert.equal(maybe.data, null);
});
