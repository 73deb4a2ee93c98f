// ./run.sh --web as a user starts it, with its own home folder: it makes the local cloud database
// on first use, starts it and the backend, points the served page at that backend, and stops
// both however the program ends. The second start finds the accounts of the first.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vm from 'node:vm';
import { newClient } from '../support/backend-harness.mjs';

const SOURCE_DIR = process.env.QUORVANE_SOURCE_DIR || process.cwd();
const START_WITHIN_MS = 60000;

let home;
before(() => { home = mkdtempSync(join(tmpdir(), 'quorvane-run-')); });
after(() => rmSync(home, { recursive: true, force: true }));

const cloudDir = () => join(home, '.local/share/com.quorvane.canvas/cloud');

function freePort() {
  return new Promise((resolve) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}

// Every process of the machine, with its parent and its command line (arguments joined by spaces).
function processes() {
  return readdirSync('/proc').filter((name) => /^\d+$/.test(name)).map(Number).flatMap((pid) => {
    try {
      const parent = Number(readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      return [{ pid, parent, command: readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ') }];
    } catch {
      return [];
    }
  });
}

async function startRunScript() {
  const port = await freePort();
  const env = { ...process.env, HOME: home };
  for (const name of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'QUORVANE_CLOUD_URL', 'QUORVANE_CLOUD_ANON_KEY']) {
    delete env[name];
  }
  const child = spawn(join(SOURCE_DIR, 'run.sh'), ['--web', '--port', String(port), '--no-build'],
    { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const served = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`run.sh did not serve the page in time:\n${output}`)), START_WITHIN_MS);
    const look = () => {
      const page = /served at (http:\/\/127\.0\.0\.1:\d+)\//.exec(output);
      if (page) { clearTimeout(timer); resolve(page[1]); }
    };
    child.stdout.on('data', look);
    exited.then(() => { clearTimeout(timer); reject(new Error(`run.sh ended early:\n${output}`)); });
  });
  return { child, exited, origin: served, output: () => output };
}

// The configuration the page runs, evaluated as the page evaluates it.
async function pageCloudConfig(origin) {
  const page = await fetch(`${origin}/canvas/index.html`);
  assert.equal(page.status, 200);
  const script = await (await fetch(`${origin}/canvas/js/cloud-config.js`)).text();
  const window = {};
  vm.runInNewContext(script, { window, Object });
  return { config: window.CLOUD_CONFIG, policy: page.headers.get('content-security-policy') };
}

const account = { email: 'run-script@example.test', password: 'started by run.sh 1' };

// How the program ends: the user's Ctrl-C, a stop request, or the program ending by itself.
const endings = [
  { name: 'Ctrl-C', end: (run) => run.child.kill('SIGINT'), exitCode: 130, firstUse: true },
  { name: 'a stop request', end: (run) => run.child.kill('SIGTERM'), exitCode: 143 },
  { name: 'the web server ending', end: (run, webServer) => process.kill(webServer, 'SIGKILL'), exitCode: 137 },
];

for (const ending of endings) {
  test(`run.sh --web serves the page on a working local backend and stops it all on ${ending.name}`, async () => {
    const run = await startRunScript();
    let ended = false;
    try {
      const { config, policy } = await pageCloudConfig(run.origin);
      assert.match(config.SUPABASE_URL, /^http:\/\/127\.0\.0\.1:\d+$/);
      assert.match(policy, new RegExp(`connect-src [^;]* ${config.SUPABASE_URL} ${config.SUPABASE_URL.replace('http', 'ws')};`));

      const client = newClient({ url: config.SUPABASE_URL, anonKey: config.SUPABASE_ANON_KEY });
      const { error } = ending.firstUse
        ? await client.auth.signUp(account)
        : await client.auth.signInWithPassword(account);
      assert.equal(error, null, `${ending.firstUse ? 'sign-up' : 'the first run\'s account signs in'}: ${error?.message}`);

      // A desktop sign-in comes back through the relay page the backend serves.
      const relay = `${config.SUPABASE_URL}/support/host-oauth-callback.html`;
      assert.equal(config.HOST_OAUTH_BROWSER_CALLBACK_URL, relay);
      assert.equal((await fetch(relay)).status, 200);

      // The identity provider sends a sign-in back to the page's own origin, the relay page and the
      // program's callback link only.
      const challenge = 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM';
      const providerAnswers = await Promise.all([`${run.origin}/canvas/index.html`, 'quorvane://auth/callback',
        `${relay}?deep_link=${encodeURIComponent('quorvane://auth/callback')}`,
        'http://127.0.0.1:1/canvas/index.html'].map(async (target) => {
        const address = new URL('/auth/v1/authorize', config.SUPABASE_URL);
        address.search = new URLSearchParams({ provider: 'google', redirect_to: target, code_challenge: challenge,
          code_challenge_method: 's256' });
        return (await fetch(address)).status;
      }));
      assert.deepEqual(providerAnswers, [200, 200, 200, 400]);

      const cloud = cloudDir();
      assert.ok(existsSync(join(cloud, 'db/PG_VERSION')), 'the database lives in the user\'s data folder');
      const postmaster = Number(readFileSync(join(cloud, 'db/postmaster.pid'), 'utf8').split('\n')[0]);
      const running = processes();
      const backend = running.filter(({ command }) => command.includes(`--data-dir ${join(cloud, 'server')}`));
      const webServer = running.find(({ parent, command }) => parent === run.child.pid && command.includes('quorvane-web'));
      assert.equal(backend.length, 1, 'the backend runs on the user\'s data folder');
      assert.ok(webServer, 'the web server runs');
      const workers = { database: postmaster, backend: backend[0].pid, 'web server': webServer.pid };

      ending.end(run, webServer.pid);
      const { code } = await run.exited;
      ended = true;
      assert.equal(code, ending.exitCode, 'the run reports how it ended');
      const left = Object.entries(workers).filter(([, pid]) => isRunning(pid)).map(([name]) => name);
      assert.deepEqual(left, [], `nothing is left running:\n${run.output()}`);
      assert.equal(existsSync(join(cloud, 'db/postmaster.pid')), false, 'the database was shut down cleanly');
    } finally {
      if (!ended) {
        run.child.kill('SIGTERM');
        await run.exited;
      }
    }
  });
}
