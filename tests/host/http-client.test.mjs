// The host's HTTP client for the page: requests to the product web site only (checked before
// any connection, redirects checked again), cookies kept in a jar that only the user can read
// and that survives a restart. A local HTTPS server stands in for the web site under its real
// name: its certificate comes from a test authority that only this run trusts, and the host is
// pointed at it through a local proxy (both test-only settings of the host).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { freshHome, startDisplay, startHost } from '../support/host-harness.mjs';

const run = promisify(execFile);
const SITE = new URL(JSON.parse(readFileSync('manifest/app.json', 'utf8')).settings.productWebOrigin).host;
let screen;
let host;
let home;
let site;
let proxy;
let testEnv;
const tunnels = [];  // every CONNECT the host made
const seenCookies = [];

async function makeCertificates() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-tls-'));
  const file = (name) => join(dir, name);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await run('openssl', ['req', '-x509', ...ec, '-keyout', file('ca.key'), '-out', file('ca.pem'), '-days', '2',
    '-subj', '/CN=Quorvane Test Authority', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  await run('openssl', ['req', ...ec, '-keyout', file('site.key'), '-out', file('site.csr'), '-subj', `/CN=${SITE}`]);
  writeFileSync(file('site.ext'), `subjectAltName=DNS:${SITE}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
  await run('openssl', ['x509', '-req', '-in', file('site.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-out', file('site.pem'), '-days', '2', '-extfile', file('site.ext')]);
  return { ca: file('ca.pem'), key: readFileSync(file('site.key')), cert: readFileSync(file('site.pem')) };
}

function siteHandler(request, response) {
  const chunks = [];
  request.on('data', (chunk) => chunks.push(chunk));
  request.on('end', () => {
    seenCookies.push(request.headers.cookie ?? null);
    const path = new URL(request.url, `https://${SITE}`).pathname;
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
    } else if (path === '/slow') {
      setTimeout(() => response.end('late'), 5000);
    } else {
      response.writeHead(404).end('missing');
    }
  });
}

before(async () => {
  const tls = await makeCertificates();
  site = createHttpsServer({ key: tls.key, cert: tls.cert }, siteHandler);
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  // The proxy lets the host reach the test server under the site's name and shows every
  // connection the host attempted.
  proxy = createHttpServer();
  proxy.on('connect', (request, socket) => {
    tunnels.push(request.url);
    if (request.url !== `${SITE}:443`) {
      socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const upstream = connect(site.address().port, '127.0.0.1', () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on('error', () => socket.destroy());
    socket.on('error', () => upstream.destroy());
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));

  testEnv = { QUORVANE_TEST_CA_FILE: tls.ca, QUORVANE_TEST_PROXY: `127.0.0.1:${proxy.address().port}` };
  screen = await startDisplay({ width: 1280, height: 800 });
  home = freshHome();
  host = await startHost({ display: screen.display, home, env: testEnv });
});
after(async () => {
  await host?.stop();
  screen?.stop();
  site?.close();
  site?.closeAllConnections?.();
  proxy?.close();
});

// Fetches in the page and reports what a caller sees of the response.
const hostFetch = (url, options = {}) => host.page.evaluate(async (address, init) => {
  try {
    const response = await __HOST__.http.fetch(address, init);
    const bytes = new Uint8Array(await response.arrayBuffer());
    return {
      ok: response.ok,
      status: response.status,
      url: response.url,
      text: new TextDecoder().decode(bytes),
      length: bytes.length,
      sum: bytes.reduce((total, byte) => total + byte, 0),
      site: response.headers.get('x-site'),
      setCookie: response.headers.get('set-cookie'),
    };
  } catch (error) {
    return { error: String(error), name: error?.name };
  }
}, url, options);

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
