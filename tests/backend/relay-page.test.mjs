// The sign-in relay page as the backend serves it: it hands a sign-in on to the program's link
// under a policy of its own that lets its one script and its style run and nothing else, the
// identity provider may send a browser back to it on the backend's own port, and a start without
// a usable page stops.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { connect } from 'node:net';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startBackend, startCluster } from '../support/backend-harness.mjs';
import { launchChromium, watchPage } from '../support/page-harness.mjs';

const SOURCE_DIR = process.env.QUORVANE_SOURCE_DIR || process.cwd();
const RELAY = '/support/host-oauth-callback.html';
const CALLBACK = 'quorvane://auth/callback';

let cluster;
let backend;
let browser;

before(async () => {
  cluster = startCluster();
  backend = await startBackend(cluster, { redirectUrls: [CALLBACK, RELAY] });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await backend?.stop();
  cluster?.stop();
});

const relayAddress = (search = '') => `${backend.url}${RELAY}${search}`;

async function until(condition, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Opens the relay page and waits for its hand-over; violations the page reports are collected.
async function openRelay(search) {
  const page = await browser.newPage();
  const problems = watchPage(page);
  const handedOver = [];
  page.on('request', (request) => {
    if (request.isNavigationRequest() && !request.url().startsWith('http')) handedOver.push(request.url());
  });
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) => {
      window.__violations.push(event.effectiveDirective);
    });
  });
  // Time stands until the test moves it.
  await page.clock.pauseAt(Date.now() + 1000);
  await page.goto(relayAddress(search));
  assert.equal(await page.$eval('#status', (status) => status.textContent), 'Returning to Quorvane...');
  return { page, problems, handedOver };
}

test('the served page runs its script and style and hands the sign-in on to the program', async () => {
  const { page, problems, handedOver } = await openRelay(`?deep_link=${encodeURIComponent(CALLBACK)}&code=c1&state=s1`);
  try {
    const target = `${CALLBACK}?code=c1&state=s1`;
    assert.equal(await page.$eval('#open-link', (link) => link.getAttribute('href')), target);
    await page.clock.runFor(60);
    await until(() => handedOver.length > 0);
    assert.deepEqual(handedOver, [target]);
    await page.clock.runFor(900);
    assert.equal(await page.$eval('#close-hint', (hint) => hint.hidden), false);
    const look = await page.evaluate(() => {
      const card = getComputedStyle(document.querySelector('.card'));
      return { background: getComputedStyle(document.body).backgroundColor, radius: card.borderRadius };
    });
    assert.deepEqual(look, { background: 'rgb(11, 20, 38)', radius: '12px' }, 'the style sheet applies');
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    // The browser cannot open the program here: the hand-over ends as an aborted request.
    assert.deepEqual(problems.filter((problem) => !problem.startsWith('request failed: quorvane:')), []);
  } finally {
    await page.close();
  }
});

test('nothing the page did not ship runs or loads on it', async () => {
  const { page } = await openRelay('?code=c2');
  try {
    const cases = [
      ['an added inline script', 'script-src-elem', () => {
        const script = document.createElement('script');
        script.textContent = 'window.__ran = true;';
        document.body.append(script);
      }],
      ['an outside script', 'script-src-elem', () => {
        const script = document.createElement('script');
        script.src = `${location.origin}/rest/v1/`;
        document.body.append(script);
      }],
      ['an added style sheet', 'style-src-elem', () => {
        const style = document.createElement('style');
        style.textContent = 'body { background: rgb(1, 2, 3) !important; }';
        document.head.append(style);
      }],
      ['an outside picture', 'img-src', () => {
        const image = new Image();
        image.src = `${location.origin}/favicon.png`;
        document.body.append(image);
      }],
      ['a request of its own', 'connect-src', () => { fetch(`${location.origin}/rest/v1/`).catch(() => {}); }],
      ['a frame', 'frame-src', () => {
        const frame = document.createElement('iframe');
        frame.src = location.href;
        document.body.append(frame);
      }],
    ];
    for (const [name, directive, attempt] of cases) {
      await page.evaluate(() => { window.__violations = []; });
      await page.evaluate(attempt);
      await page.waitForFunction(() => window.__violations.length > 0, null, { timeout: 5000 })
        .catch(() => assert.fail(`${name}: not refused`));
      assert.deepEqual(await page.evaluate(() => window.__violations), [directive], name);
    }
    assert.equal(await page.evaluate(() => window.__ran), undefined, 'the added script did not run');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(11, 20, 38)');
  } finally {
    await page.close();
  }
});

// One request on a connection of its own, as sent; the answer's head and body as received.
function rawRequest(method) {
  const { port } = new URL(backend.url);
  return new Promise((resolve, reject) => {
    const socket = connect(Number(port), '127.0.0.1', () => {
      socket.end(`${method} ${RELAY} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`);
    });
    let data = '';
    socket.on('data', (chunk) => { data += chunk; });
    socket.on('end', () => {
      const split = data.indexOf('\r\n\r\n');
      const [statusLine, ...lines] = data.slice(0, split).split('\r\n');
      const headers = Object.fromEntries(lines.map((line) => {
        const colon = line.indexOf(':');
        return [line.slice(0, colon).toLowerCase(), line.slice(colon + 1).trim()];
      }));
      resolve({ status: Number(statusLine.split(' ')[1]), headers, body: data.slice(split + 4) });
    });
    socket.on('error', reject);
  });
}

test('each answer carries the page\'s own policy with a fresh style nonce; HEAD sends no body', async () => {
  const source = readFileSync(join(SOURCE_DIR, 'support/host-oauth-callback.html'), 'utf8');
  const [get, again, head, post] = await Promise.all(['GET', 'GET', 'HEAD', 'POST'].map(rawRequest));

  const nonces = [get, again].map((answer) => {
    assert.equal(answer.status, 200);
    assert.equal(answer.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(answer.headers['referrer-policy'], 'no-referrer');
    assert.equal(answer.headers['x-content-type-options'], 'nosniff');
    const nonce = /style-src 'nonce-([^']+)'/.exec(answer.headers['content-security-policy'])?.[1];
    assert.ok(nonce);
    assert.equal(answer.body, source.replace('__HOST_STYLE_NONCE__', nonce), 'the page as it stands, with the nonce');
    assert.equal(answer.headers['content-security-policy'],
      `default-src 'none'; script-src 'sha256-${scriptDigest(source)}'; style-src 'nonce-${nonce}'; `
      + 'img-src data:; base-uri \'none\'; frame-ancestors \'none\'; form-action \'none\'');
    return nonce;
  });
  assert.notEqual(nonces[0], nonces[1], 'a nonce serves one answer');

  assert.equal(head.status, 200);
  assert.equal(head.body, '');
  assert.equal(Number(head.headers['content-length']), Buffer.byteLength(get.body));
  assert.equal(post.status, 404);
});

function scriptDigest(html) {
  const script = /<script>([\s\S]*?)<\/script>/.exec(html)[1];
  return createHash('sha256').update(script).digest('base64');
}

test('the provider returns a sign-in to the relay page on the backend\'s own port only', async () => {
  const { port } = new URL(backend.url);
  const cases = [
    ['the relay page with its link', `${relayAddress()}?deep_link=${encodeURIComponent(CALLBACK)}`, 200],
    ['the program link', CALLBACK, 200],
    ['another page of the backend', `${backend.url}/support/other.html`, 400],
    ['the relay path on another port', `http://127.0.0.1:${Number(port) === 1 ? 2 : 1}${RELAY}`, 400],
    ['the relay path on another host', `http://localhost:${port}${RELAY}`, 400],
  ];
  for (const [name, target, status] of cases) {
    const address = new URL('/auth/v1/authorize', backend.url);
    address.search = new URLSearchParams({ provider: 'google', redirect_to: target,
      code_challenge: 'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM', code_challenge_method: 's256' });
    assert.equal((await fetch(address)).status, status, name);
  }
});

test('a start without a usable relay page stops with the reason', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'quorvane-support-'));
  const page = (scripts) => `<!DOCTYPE html><html><head><title>x</title></head><body>${scripts}</body></html>`;
  const cases = [
    ['no page', null, /cannot be read/],
    ['no script', page(''), /no inline script/],
    ['two scripts', page('<script>1</script><script>2</script>'), /more than one script/],
  ];
  try {
    for (const [name, html, reason] of cases) {
      rmSync(join(folder, 'host-oauth-callback.html'), { force: true });
      if (html !== null) writeFileSync(join(folder, 'host-oauth-callback.html'), html);
      const outcome = await startBackend(cluster, { support: folder }).catch((error) => error);
      if (!(outcome instanceof Error)) await outcome.stop();
      assert.match(String(outcome?.message), reason, name);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
