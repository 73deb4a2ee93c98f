// Backend tests: a throwaway PostgreSQL cluster (Unix socket only, in a temporary folder) and the
// backend server on a loopback port, driven by the real backend client library.
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';

const SOURCE_DIR = process.env.QUORVANE_SOURCE_DIR || process.cwd();
const BACKEND = process.env.QUORVANE_BACKEND || join(SOURCE_DIR, 'build/quorvane-backend');

function postgresBin() {
  if (process.env.QUORVANE_PG_BIN) return process.env.QUORVANE_PG_BIN;
  const versions = readdirSync('/usr/lib/postgresql').sort((a, b) => Number(b) - Number(a));
  return join('/usr/lib/postgresql', versions[0], 'bin');
}

// PostgreSQL refuses to run as root; a root test run hands the cluster to the postgres account.
function asClusterOwner(command, args) {
  const tool = join(postgresBin(), command);
  if (process.getuid() !== 0) return execFileSync(tool, args, { stdio: 'pipe' });
  return execFileSync('runuser', ['-u', 'postgres', '--', tool, ...args], { stdio: 'pipe' });
}

export function startCluster() {
  const root = mkdtempSync(join(tmpdir(), 'quorvane-backend-'));
  const socketDir = join(root, 'pg');
  const dataDir = join(root, 'data');
  mkdirSync(socketDir);
  mkdirSync(dataDir, { mode: 0o700 });
  chmodSync(root, 0o755);
  if (process.getuid() === 0) {
    const uid = Number(execFileSync('id', ['-u', 'postgres']).toString());
    const gid = Number(execFileSync('id', ['-g', 'postgres']).toString());
    chownSync(socketDir, uid, gid);
  }
  const dbDir = join(socketDir, 'db');
  asClusterOwner('initdb', ['-D', dbDir, '-A', 'trust', '-U', 'postgres', '--no-sync', '-E', 'UTF8']);
  asClusterOwner('pg_ctl', ['-D', dbDir, '-l', join(socketDir, 'log'), '-w', '-o',
    `-k ${socketDir} -c listen_addresses= -c fsync=off -c full_page_writes=off`, 'start']);
  return {
    connection: `host=${socketDir} dbname=postgres user=postgres`,
    dataDir,
    // Runs SQL as the cluster's superuser, for arranging what no client call can.
    sql(text) {
      return execFileSync(join(postgresBin(), 'psql'), ['-h', socketDir, '-U', 'postgres', '-d', 'postgres',
        '-At', '-v', 'ON_ERROR_STOP=1', '-c', text]).toString().trim();
    },
    // Restarts the database under the server, which loses every connection it had.
    restart() {
      asClusterOwner('pg_ctl', ['-D', dbDir, '-l', join(socketDir, 'log'), '-m', 'fast', '-w', 'restart']);
    },
    stop() {
      if (existsSync(dbDir)) {
        try { asClusterOwner('pg_ctl', ['-D', dbDir, '-m', 'immediate', '-w', 'stop']); } catch {}
      }
      rmSync(root, { recursive: true, force: true });
    },
  };
}

// The server on the cluster; resolves once it prints its address, with what it wrote to stderr.
// A port may be given to start it again where clients expect it; `redirectUrls` are the addresses
// the identity provider may send a browser back to; `support` is the folder it reads the sign-in
// relay page from.
export function startBackend(cluster, { tokenLifetime, port = 0, redirectUrls, support } = {}) {
  const args = ['--database', cluster.connection, '--data-dir', cluster.dataDir, '--port', String(port)];
  if (tokenLifetime) args.push('--token-lifetime', String(tokenLifetime));
  if (support) args.push('--support', support);
  if (redirectUrls) args.push('--redirect-urls', redirectUrls.join(','));
  const child = spawn(BACKEND, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const address = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      const key = /anon key: (\S+)/.exec(output);
      if (address && key) {
        resolve({
          url: address[1],
          anonKey: key[1],
          stderr: () => errors,
          async stop() {
            if (child.exitCode === null && child.signalCode === null) child.kill();
            await exited;
          },
        });
      }
    });
    exited.then((code) => reject(new Error(`backend exited with ${code}: ${errors}`)));
  });
}

// A client as the page makes one, minus the storage it keeps in the browser; `auth` adds to or
// replaces its auth options.
export function newClient(backend, { key = backend.anonKey, auth = {} } = {}) {
  return createClient(backend.url, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, ...auth },
    realtime: { transport: WebSocket },
  });
}

let accountNumber = 0;
// A signed-in client of a new account.
export async function signedInClient(backend, password = 'correct horse 1') {
  accountNumber += 1;
  const email = `user${accountNumber}-${process.pid}@example.test`;
  const client = newClient(backend);
  const { data, error } = await client.auth.signUp({ email, password });
  if (error) throw error;
  return { client, user: data.user, session: data.session, email, password };
}
