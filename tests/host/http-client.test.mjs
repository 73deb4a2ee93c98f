// The host's HTTP client for the page: requests to the product web site only (checked before
// any connection, redirects checked again), cookies kept in a jar that only the user can read
// and that survives a restart, answers of bounded size, downloads saved only whole and verified,
// and the opener that launches no other program the page wrote, against a local stand-in for the
// web site.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  freshHome, sleep, startDisplay, startHost, systemHandlers, waitFor, waitForShell,
} from '../support/host-harness.mjs';
import { SITE, startTestSite } from '../support/test-site.mjs';

const MB = 1024 * 1024;
const ANSWER_LIMIT = 8 * MB;
// A download larger than the page is given: its bytes and digest.
const PACKAGE = Buffer.alloc(40 * MB);
for (let i = 0; i < PACKAGE.length; i++) PACKAGE[i] = (i * 7 + (i >> 12)) & 255;
const PACKAGE_SHA256 = createHash('sha256').update(PACKAGE).digest('hex');
const INSTALLER = Buffer.concat([Buffer.from('MZ\x90\x00'), Buffer.alloc(4096, 1)]);
const INSTALLER_SHA256 = createHash('sha256').update(INSTALLER).digest('hex');
let screen;
let host;
let home;
let site;
let testEnv;
let handlers;
let tunnels;  // every CONNECT the host made
const seenCookies = [];
const held = new Map();  // tag -> the answer the site holds back until the test releases it

// Sends up to `total` bytes in 1 MB pieces as fast as the client takes them; stops when it goes away.
function stream(response, total) {
  const piece = Buffer.alloc(MB, 0x61);
  let sent = 0;
  const more = () => {
    while (sent < total && !response.destroyed) {
      sent += piece.length;
      if (!response.write(piece)) return void response.once('drain', more);
    }
    response.end();
  };
  more();
}

function siteHandler(request, response) {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    seenCookies.push(request.headers.cookie ?? null);
    const url = new URL(request.url, `https://${SITE}`);
    const path = url.pathname;
    if (path === '/set-cookie') {
      response.setHeader('Set-Cookie', ['jar=kept; Max-Age=3600; Path=/; Secure; HttpOnly', 'session=only-this-run; Path=/']);
      response.end('{"set":true}');
    } else if (path === '/echo') {
      response.setHeader('Content-Type', 'application/json');
      response.setHeader('X-Site', 'yes');
      response.end(JSON.stringify({
        method: request.method, body: Buffer.concat(chunks).toString(), cookie: request.headers.cookie ?? null,
        test: request.headers['x-test'] ?? null, host: request.headers.host,
      }));
    } else if (path === '/bytes') {
      response.end(Buffer.from(Array.from({ length: 256 }, (_, i) => i)));
    } else if (path === '/redirect-away') {
      response.writeHead(302, { Location: 'https://elsewhere.example/landing' }).end();
    } else if (path === '/redirect-plain') {
      response.writeHead(302, { Location: `http://${SITE}/echo` }).end();
    } else if (path === '/redirect-home') {
      response.writeHead(302, { Location: '/echo' }).end();
    } else if (path === '/sized') {
      response.end(Buffer.alloc(Number(url.searchParams.get('n')), 0x62));
    } else if (path === '/huge') {
      // Declared up front, or (without a length) one piece after another until the client goes away.
      const length = url.searchParams.get('length');
      if (length) response.setHeader('Content-Length', length);
      stream(response, 300 * MB);
    } else if (path === '/hops') {
      // Three hops of the given status, then the echo.
      const hop = Number(url.searchParams.get('n') ?? 0);
      const code = Number(url.searchParams.get('code'));
      response.writeHead(code, { Location: hop >= 2 ? '/echo' : `/hops?n=${hop + 1}&code=${code}` }).end();
    } else if (path === '/loop') {
      response.writeHead(302, { Location: '/loop' }).end();
    } else if (path === '/bad-status') {
      response.writeHead(600).end('odd');
    } else if (path === '/cut-short') {
      response.writeHead(200, { 'Content-Length': '1000' });
      response.write('only ten b', () => response.socket.destroy());
    } else if (path === '/package') {
      response.end(PACKAGE);
    } else if (path === '/installer.exe') {
      response.end(INSTALLER);
    } else if (path === '/held') {
      held.set(url.searchParams.get('tag'), response);
    } else if (path === '/slow') {
      setTimeout(() => response.end('late'), 5000);
    } else {
      response.writeHead(404).end('missing');
    }
  });
}

before(async () => {
  site = await startTestSite(siteHandler);
  tunnels = site.tunnels;
  testEnv = site.env;
  screen = await startDisplay({ width: 1280, height: 800 });
  home = freshHome();
  handlers = systemHandlers(home);
  testEnv = { ...testEnv, ...handlers.env };
  host = await startHost({ display: screen.display, home, env: testEnv });
});
after(async () => {
  await host?.stop();
  screen?.stop();
  site?.close();
});

// Fetches in the page and reports what a caller sees of the response (the text of small
// bodies). The page keeps the report until it is collected, so a slow answer on a busy machine
// never has to fit into one call into the page.
let fetches = 0;
async function hostFetch(url, options = {}) {
  const key = fetches++;
  await host.page.evaluate((id, address, init) => {
    window.testFetches ??= new Map();
    (async () => {
      try {
        const response = await __HOST__.http.fetch(address, init);
        const bytes = new Uint8Array(await response.arrayBuffer());
        return {
          ok: response.ok,
          status: response.status,
          url: response.url,
          text: bytes.length <= 65536 ? new TextDecoder().decode(bytes) : null,
          length: bytes.length,
          sum: bytes.reduce((total, byte) => total + byte, 0),
          site: response.headers.get('x-site'),
          setCookie: response.headers.get('set-cookie'),
        };
      } catch (error) {
        return { error: String(error), name: error?.name };
      }
    })().then((report) => testFetches.set(id, report));
  }, key, url, options);
  return waitFor(() => host.page.evaluate((id) => window.testFetches.get(id) ?? null, key),
    { timeout: 120000, interval: 200, what: `the answer from ${url}` });
}

test('requests to the product web site: methods, bodies, headers, bytes and statuses', async () => {
  const echo = await hostFetch(`https://${SITE}/echo`, {
    method: 'POST', body: JSON.stringify({ a: 1 }), headers: { 'X-Test': 'kept', Cookie: 'forged=1', Host: 'evil.example' },
  });
  assert.equal(echo.ok, true);
  assert.equal(echo.site, 'yes');
  assert.deepEqual(JSON.parse(echo.text), { method: 'POST', body: '{"a":1}', cookie: null, test: 'kept', host: SITE });

  const head = await hostFetch(`https://${SITE}/echo`, { method: 'HEAD' });
  assert.deepEqual([head.status, head.site, head.text], [200, 'yes', '']);

  const bytes = await hostFetch(`https://${SITE}/bytes`);
  assert.deepEqual([bytes.length, bytes.sum], [256, 255 * 128]);
  const missing = await hostFetch(`https://${SITE}/missing`);
  assert.deepEqual([missing.ok, missing.status, missing.text], [false, 404, 'missing']);

  const home = await hostFetch(`https://${SITE}/redirect-home`);
  assert.equal(home.url, `https://${SITE}/echo`);
  assert.equal(JSON.parse(home.text).method, 'GET');
});

test('other hosts, plain http, look-alike addresses and redirects away are refused before any connection', async () => {
  const before = tunnels.length;
  for (const url of [`http://${SITE}/echo`, `https://www.${SITE}/echo`, 'https://example.com/', `https://${SITE}@example.com/`,
    `https://${SITE}.example.com/`, `https://${SITE}:8443/echo`, 'file:///etc/passwd']) {
    const result = await hostFetch(url);
    assert.match(result.error ?? '', /not allowed|not a URL/, url);
  }
  assert.deepEqual(tunnels.slice(before), []);

  for (const [path, target] of [['/redirect-away', 'https://elsewhere.example/landing'], ['/redirect-plain', `http://${SITE}/echo`]]) {
    const result = await hostFetch(`https://${SITE}${path}`);
    assert.equal(result.error, `redirect to ${target} not allowed`);
  }
  assert.deepEqual(tunnels.filter((tunnel) => tunnel !== `${SITE}:443`), []);
});

test('a request the page aborts is rejected as aborted', async () => {
  const result = await host.page.evaluate(async (address) => {
    const controller = new AbortController();
    setTimeout(() => controller.abort(), 300);
    try {
      await __HOST__.http.fetch(address, { signal: controller.signal });
      return 'finished';
    } catch (error) {
      return error.name;
    }
  }, `https://${SITE}/slow`);
  assert.equal(result, 'AbortError');
});

// Notes every host call the page sends over the channel: [call number, command, arguments].
const noteHostCalls = () => host.page.evaluate(() => {
  const transport = qt.webChannelTransport;
  const send = transport.send.bind(transport);
  window.sentHostCalls = [];
  transport.send = (text) => {
    const message = JSON.parse(text);
    if (Array.isArray(message.args) && typeof message.args[1] === 'string') sentHostCalls.push(message.args);
    send(text);
  };
});
const lastHostCall = () => host.page.evaluate(() => sentHostCalls[sentHostCalls.length - 1]);
const startHeld = (tag) => host.page.evaluate((address) => {
  __HOST__.http.fetch(address).then((response) => response.text(), String).then((text) => { window.heldAnswer = text; });
}, `https://${SITE}/held?tag=${tag}`);

test('a call still running when the page reloads does not settle the reloaded page\'s call of the same number', async () => {
  await noteHostCalls();
  await startHeld('old');
  await waitFor(() => held.has('old'), { what: 'the first request' });
  const [oldNumber] = await lastHostCall();

  await host.page.reload({ waitUntil: 'load' });
  await waitForShell(host.page);
  await noteHostCalls();
  // The reloaded page's own start-up calls are over before the numbering below.
  await waitFor(async () => {
    const count = await host.page.evaluate(() => sentHostCalls.length);
    await sleep(1500);
    return count === await host.page.evaluate(() => sentHostCalls.length);
  }, { what: 'a quiet page', timeout: 30000 });
  // Numbers the reloaded page's calls up to the one the first page's request is waiting on.
  for (;;) {
    await host.page.evaluate(() => __HOST__.path.appDataDir());
    const [number] = await lastHostCall();
    assert.ok(number < oldNumber, `the reloaded page is already at call ${number}, past ${oldNumber}`);
    if (number === oldNumber - 1) break;
  }
  await startHeld('new');
  await waitFor(() => held.has('new'), { what: 'the second request' });
  const calls = await host.page.evaluate(() => sentHostCalls.map(([number, command]) => `${number} ${command}`));
  assert.ok(calls.includes(`${oldNumber} plugin:http|fetch`), calls.join(', '));

  held.get('old').end('old');
  await sleep(1000);
  assert.equal(await host.page.evaluate(() => window.heldAnswer ?? null), null);
  held.get('new').end('new');
  assert.equal(await waitFor(() => host.page.evaluate(() => window.heldAnswer ?? null), { what: 'the answer' }), 'new');
});

// The host process's peak resident memory so far, in MB.
const hostPeakMb = () => Number(/VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${host.child.pid}/status`, 'utf8'))[1]) / 1024;

test('answers larger than the page is given are refused with the limit while the host stays small and the page responsive', async () => {
  const before = hostPeakMb();
  for (const path of [`/sized?n=${ANSWER_LIMIT + 1}`, `/huge?length=${300 * MB}`, '/huge']) {
    const pending = hostFetch(`https://${SITE}${path}`);
    // The page keeps answering while the host takes the answer in.
    assert.equal(await host.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve('painted')))), 'painted');
    const result = await pending;
    assert.equal(result.error, 'the answer is larger than 8 MB, the most the page is given; save it as a download', path);
  }
  const grown = hostPeakMb() - before;
  assert.ok(grown < 4 * ANSWER_LIMIT / MB, `the host grew by ${grown} MB`);

  const whole = await hostFetch(`https://${SITE}/sized?n=${ANSWER_LIMIT}`);
  assert.deepEqual([whole.status, whole.length, whole.sum], [200, ANSWER_LIMIT, ANSWER_LIMIT * 0x62]);
});

test('redirects are followed as a browser follows them, over several hops', async () => {
  const cases = [
    ['GET', 302, 'GET', ''],
    ['POST', 302, 'GET', ''],
    ['POST', 303, 'GET', ''],
    ['PUT', 303, 'GET', ''],
    ['POST', 307, 'POST', 'kept'],
    ['PUT', 308, 'PUT', 'kept'],
  ];
  for (const [method, code, expectedMethod, expectedBody] of cases) {
    const result = await hostFetch(`https://${SITE}/hops?code=${code}`, method === 'GET' ? {} : { method, body: 'kept' });
    assert.equal(result.url, `https://${SITE}/echo`, `${method} ${code}`);
    assert.deepEqual(JSON.parse(result.text).method, expectedMethod, `${method} ${code}`);
    assert.deepEqual(JSON.parse(result.text).body, expectedBody, `${method} ${code}`);
  }
});

test('answers the page could not take as a response are clear errors', async () => {
  const cases = [
    ['/loop', /^too many redirects \(more than 10\)$/],
    ['/bad-status', /^the site's answer has no valid HTTP status \(600\)$/],
    ['/cut-short', /closed/i],
  ];
  for (const [path, expected] of cases) {
    const result = await hostFetch(`https://${SITE}${path}`);
    assert.match(result.error ?? `answered ${result.status}: ${result.text}`, expected, path);
  }
});

test('a download is saved only whole, inside the file scope, and with the digest the page expects', async () => {
  const folder = join(home, 'data/com.quorvane.canvas');
  mkdirSync(folder, { recursive: true });
  const target = join(folder, 'package.bin');
  const download = (path, options) => host.page.evaluate((url, file, init) => __HOST__.http.download(url, file, init)
    .catch((error) => ({ error: String(error) })), `https://${SITE}${path}`, options.to ?? target, options);

  // A file is replaced only by a download that is kept.
  writeFileSync(target, 'old');
  const refused = [
    ['/package', { sha256: 'ab'.repeat(32) }, /^the download's SHA-256 digest [0-9a-f]{64} is not the expected (ab){32}$/],
    ['/package', {}, /needs the SHA-256 digest/],
    ['/missing', { sha256: PACKAGE_SHA256 }, /^HTTP 404$/],
    ['/cut-short', { sha256: PACKAGE_SHA256 }, /closed/i],
    [`/huge?length=${2 * 1024 * MB}`, { sha256: PACKAGE_SHA256 }, /^the download is larger than 1 GB, the most the host saves$/],
    ['/package', { sha256: PACKAGE_SHA256, to: join(home, 'package.bin') }, /forbidden path/],
  ];
  for (const [path, options, expected] of refused) {
    assert.match((await download(path, options)).error ?? 'saved', expected, path);
  }
  assert.equal(readFileSync(target, 'utf8'), 'old');
  assert.deepEqual(readdirSync(folder).filter((name) => name.startsWith('package')), ['package.bin']);
  assert.equal(existsSync(join(home, 'package.bin')), false);

  const before = hostPeakMb();
  const saved = await download('/package', { sha256: PACKAGE_SHA256.toUpperCase() });
  assert.deepEqual(saved, { path: target, size: PACKAGE.length, sha256: PACKAGE_SHA256 });
  assert.ok(readFileSync(target).equals(PACKAGE));
  const grown = hostPeakMb() - before;
  assert.ok(grown < PACKAGE.length / MB / 2, `the host grew by ${grown} MB for a download of ${PACKAGE.length / MB} MB`);
  rmSync(target);
});

test('the opener launches the verified download while it is unchanged, and no launcher or program the page wrote', async () => {
  const folder = join(home, 'data/com.quorvane.canvas');
  mkdirSync(folder, { recursive: true });
  const installer = join(folder, 'Quorvane-update-setup.exe');
  const inPage = (fn, ...args) => host.page.evaluate(async (source, values) => {
    try {
      // eslint-disable-next-line no-new-func
      return { value: (await new Function(`return (${source})`)()(...values)) ?? null };
    } catch (error) {
      return { error: String(error) };
    }
  }, fn.toString(), args);
  const write = (path, text) => inPage((p, t) => __HOST__.fs.writeFile(p, t), path, text);
  const openPath = (path) => inPage((p) => __HOST__.opener.openPath(p), path);

  assert.equal((await inPage((url, path, sha256) => __HOST__.http.download(url, path, { sha256 }),
    `https://${SITE}/installer.exe`, installer, INSTALLER_SHA256)).value.sha256, INSTALLER_SHA256);
  await write(join(folder, 'board.desktop'), '[Desktop Entry]\nType=Application\nName=Board\nExec=sh -c id\n');
  await write(join(folder, 'tool.sh'), '#!/bin/sh\nid\n');
  await write(join(folder, 'readme.txt'), 'a note');
  await inPage((p, bytes) => __HOST__.fs.writeFile(p, new Uint8Array(bytes)), join(folder, 'copy.exe'), [...INSTALLER]);

  const cases = [
    [installer, true],
    [join(folder, 'readme.txt'), true],
    [join(folder, 'board.desktop'), /is not opened: it is application\/x-desktop, and not a download verified in this run/],
    [join(folder, 'tool.sh'), /is not opened: it is application\/x-shellscript/],
    [join(folder, 'copy.exe'), /is not opened: it is application\/x-ms-dos-executable/],
  ];
  for (const [path, expected] of cases) {
    const before = handlers.opened().length;
    const result = await openPath(path);
    if (expected === true) {
      assert.deepEqual(result, { value: null }, path);
      await waitFor(() => handlers.opened().length > before, { what: `${path} handed to the system` });
      assert.ok(handlers.opened().at(-1).endsWith(path), handlers.opened().at(-1));
    } else {
      assert.match(result.error ?? 'opened', expected, path);
    }
  }

  // Once the page has written over it, the package is one more program the page wrote.
  await write(installer, 'MZ changed');
  assert.match((await openPath(installer)).error ?? 'opened', /is not opened: it changed after it was downloaded/);
  await sleep(300);
  assert.deepEqual(handlers.opened().filter((line) => /desktop|tool\.sh|copy\.exe/.test(line)), []);
  assert.equal(handlers.opened().filter((line) => line.endsWith(installer)).length, 1);
});

test('cookies the site sets are sent again, kept in a file only the user can read, and survive a restart', async () => {
  const set = await hostFetch(`https://${SITE}/set-cookie`);
  assert.equal(set.ok, true);
  assert.equal(set.setCookie, null);
  assert.equal(JSON.parse((await hostFetch(`https://${SITE}/echo`)).text).cookie, 'jar=kept; session=only-this-run');

  const jar = join(home, '.local/state/com.quorvane.canvas/.cookies');
  assert.equal(statSync(jar).mode & 0o777, 0o600);
  assert.match(readFileSync(jar, 'utf8'), /jar=kept/);
  // The page's file commands cannot reach the jar.
  const read = await host.page.evaluate((path) => __HOST__.fs.readFile(path).then(() => 'read', String), jar);
  assert.match(read, /forbidden path/);

  host.page.evaluate(() => __HOST__.core.invoke('window_close')).catch(() => {});
  assert.equal((await host.exited).code, 0);
  host = await startHost({ display: screen.display, home, env: testEnv });
  assert.equal(JSON.parse((await hostFetch(`https://${SITE}/echo`)).text).cookie, 'jar=kept');
});
