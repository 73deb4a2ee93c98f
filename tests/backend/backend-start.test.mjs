// Starting the backend: the schema is applied once and kept, the signing key is made once into a
// file only the user can read, and a key file others could read stops the start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { startCluster, startBackend, newClient, signedInClient } from '../support/backend-harness.mjs';

let cluster;

before(() => { cluster = startCluster(); });
after(() => cluster?.stop());

test('a restart keeps the schema, the accounts and the key, and applies nothing twice', async () => {
  const first = await startBackend(cluster);
  assert.match(first.stderr(), /applied migration platform\/0001_auth\.sql/);
  assert.match(first.stderr(), /applied migration app\/0001_profiles\.sql/);
  const { session, email, password } = await signedInClient(first);
  await first.stop();

  const keyFile = join(cluster.dataDir, 'backend-secrets.json');
  assert.equal(statSync(keyFile).mode & 0o777, 0o600);

  const second = await startBackend(cluster);
  try {
    assert.doesNotMatch(second.stderr(), /applied migration/);
    assert.equal(second.anonKey, first.anonKey, 'the key made at first start is kept');
    assert.equal((await newClient(second).auth.getUser(session.access_token)).data.user?.email, email,
      'tokens from before the restart still verify');
    assert.equal((await newClient(second).auth.signInWithPassword({ email, password })).error, null);
    const migrations = ['platform', 'app'].flatMap((folder) =>
      readdirSync(join(process.env.QUORVANE_SOURCE_DIR || process.cwd(), 'src/backend/migrations', folder)).filter((name) => name.endsWith('.sql')));
    assert.equal(cluster.sql('select count(*) from quorvane_migrations.applied'), String(migrations.length));
  } finally {
    await second.stop();
  }
});

test('a key file that others can read stops the start', async () => {
  const keyFile = join(cluster.dataDir, 'backend-secrets.json');
  chmodSync(keyFile, 0o640);
  try {
    const outcome = await startBackend(cluster).catch((error) => error);
    if (!(outcome instanceof Error)) await outcome.stop();
    assert.match(String(outcome?.message), /readable by no one else/);
  } finally {
    chmodSync(keyFile, 0o600);
  }
});
