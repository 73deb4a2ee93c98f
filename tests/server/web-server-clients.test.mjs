// The web server against clients that do not play by the rules: bodies that look like requests,
// requests it cannot read, idle and slow connections, more idle connections than it may open
// files, and a client that sends requests without reading the answers. Loopback only; every wait
// and loop is bounded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { connect } from 'node:net';
import { startWebServer } from '../support/page-harness.mjs';

// The server reads a request for at most 10 s and writes an answer for at most 10 s; the waits
// below leave it ample room and still end on their own.
const CLOSE_WITHIN_MS = 25000;
let server;
let port;

before(async () => {
  server = await startWebServer({ fileLimit: 1024 });
  port = Number(new URL(server.origin).port);
});
after(() => server?.stop());

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A raw connection that collects the answers as they come: status and body of each.
function rawClient(to = port) {
  const socket = connect(to, '127.0.0.1');
  const client = { socket, answers: [], closed: false, connected: false };
  let pending = Buffer.alloc(0);
  let waiters = [];
  const notify = () => {
    waiters = waiters.filter((waiter) => !waiter());
  };
  socket.on('connect', () => { client.connected = true; notify(); });
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    for (;;) {
      const end = pending.indexOf('\r\n\r\n');
      if (end < 0) break;
      const head = pending.subarray(0, end).toString('latin1');
      const length = Number(/\r\ncontent-length: *(\d+)/i.exec(head)?.[1] ?? 0);
      if (pending.length < end + 4 + length) break;
      const body = pending.subarray(end + 4, end + 4 + length).toString();
      client.answers.push({ status: Number(head.split(' ')[1]), body });
      pending = pending.subarray(end + 4 + length);
    }
    notify();
  });
  socket.on('close', () => { client.closed = true; notify(); });
  socket.on('error', () => {});
  // Resolves once the condition holds; fails after `ms`.
  client.until = (condition, what, ms = 5000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms);
    const check = () => {
      if (!condition()) return false;
      clearTimeout(timer);
      resolve();
      return true;
    };
    if (!check()) waiters.push(check);
  });
  return client;
}

const memoryKb = (pid, field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const ESTABLISHED = '01';
// The kernel's state of this process's end of a loopback connection, or null once it is gone.
function tcpState(localPort, remotePort) {
  const hex = (value) => `:${value.toString(16).toUpperCase().padStart(4, '0')}`;
  for (const line of readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const [, local, remote, state] = line.trim().split(/\s+/);
    if (local?.endsWith(hex(localPort)) && remote?.endsWith(hex(remotePort))) return state;
  }
  return null;
}
const request = (path, extra = '') => `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n${extra}\r\n`;
const hiddenRequest = request('/canvas/index.html');

test('a body is never read as a request, and a request that cannot be read is refused and the connection closed', async () => {
  const cases = [
    { name: 'POST whose body is a request', statuses: [405, 404], closes: false,
      send: `POST /canvas/index.html HTTP/1.1\r\nHost: x\r\nContent-Length: ${hiddenRequest.length}\r\n\r\n${hiddenRequest}` },
    { name: 'GET with a body that is a request', statuses: [200, 404], closes: false,
      send: `GET /canvas/index.html HTTP/1.1\r\nHost: x\r\nContent-Length: ${hiddenRequest.length}\r\n\r\n${hiddenRequest}` },
    { name: 'chunked body that is a request', statuses: [405, 404], closes: false,
      send: `PUT /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n${hiddenRequest.length.toString(16)}\r\n${hiddenRequest}\r\n0\r\n\r\n` },
    { name: 'header over 32 KB', statuses: [431], closes: true, send: request('/canvas/index.html', `X-Fill: ${'a'.repeat(40000)}\r\n`) },
    { name: 'body over 64 KB', statuses: [413], closes: true,
      send: `POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n${'b'.repeat(100000)}` },
    { name: 'not HTTP', statuses: [400], closes: true, send: 'HELLO THERE\r\n\r\n' },
    { name: 'HTTP/1.0 without keep-alive', statuses: [200], closes: true, send: 'GET /canvas/index.html HTTP/1.0\r\n\r\n' },
  ];
  for (const { name, send, statuses, closes } of cases) {
    const client = rawClient();
    // A request that follows shows where the server thinks the next request starts.
    client.socket.write(send + (closes ? '' : request('/missing')));
    await client.until(() => client.answers.length >= statuses.length || client.closed, `answers to ${name}`);
    if (closes) await client.until(() => client.closed, `the server to close after ${name}`, 3000);
    else await sleep(200);  // a third answer would have come by now
    assert.deepEqual({ name, statuses: client.answers.map((answer) => answer.status), closed: client.closed },
      { name, statuses, closed: closes });
    client.socket.destroy();
  }
});

test('connections that stay idle or send a request slowly are closed', async () => {
  const idle = rawClient();
  const trickling = rawClient();
  const partBody = rawClient();
  partBody.socket.write('POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789');
  // One byte of a header every 400 ms: the connection never goes quiet, its request never ends.
  let writes = 0;
  const trickle = setInterval(() => {
    if (trickling.closed || ++writes > 80) clearInterval(trickle);
    else trickling.socket.write(writes === 1 ? 'GET /canvas/index.html HTTP/1.1\r\nX-Slow: ' : 'a');
  }, 400);
  try {
    const closed = (client, what) => client.until(() => client.closed, what, CLOSE_WITHIN_MS);
    await Promise.all([closed(idle, 'the idle connection to close'), closed(trickling, 'the trickling connection to close'),
      closed(partBody, 'the connection with half a body to close')]);
    assert.ok(writes < 80, 'the trickling connection was closed while it still sent');
    assert.deepEqual([idle, trickling, partBody].map((client) => client.answers.length), [0, 0, 0]);
  } finally {
    clearInterval(trickle);
    for (const client of [idle, trickling, partBody]) client.socket.destroy();
  }
});

test('more idle connections than the server may open files do not lock out the next client', async () => {
  // 1024 files is a desktop session's default; with 128 the file limit is reached before the
  // server's own connection limit.
  const small = await startWebServer({ fileLimit: 128 });
  try {
    for (const target of [server, small]) {
      const crowd = Array.from({ length: 1100 }, () => rawClient(Number(new URL(target.origin).port)));
      try {
        await Promise.all(crowd.map((client) => client.until(() => client.connected || client.closed, 'a connection', 15000)));
        // Each on a connection of its own: an idle kept-alive one may rightly have made room.
        for (let round = 0; round < 3; round++) {
          const client = rawClient(Number(new URL(target.origin).port));
          client.socket.write(request('/canvas/index.html'));
          await client.until(() => client.answers.length === 1 || client.closed, 'the answer to a new client');
          assert.equal(client.answers[0]?.status, 200, 'the new client was answered');
          assert.match(client.answers[0].body, /<html/);
          client.socket.destroy();
        }
      } finally {
        for (const client of crowd) client.socket.destroy();
      }
    }
  } finally {
    small.stop();
  }
});

test('a client that sends requests without reading the answers holds one answer at a time and is let go', async () => {
  await (await fetch(`${server.origin}/canvas/index.html`)).text();
  const before = memoryKb(server.pid, 'VmHWM');
  const greedy = rawClient();
  await greedy.until(() => greedy.connected, 'the connection');
  greedy.socket.pause();
  // Each answer is some 40 KB: queued whole, these would take about 200 MB.
  greedy.socket.write(request('/canvas/index.html').repeat(5000));
  await sleep(3000);
  try {
    const response = await fetch(`${server.origin}/canvas/index.html`, { signal: AbortSignal.timeout(5000) });
    assert.equal(response.status, 200);
    const grownKb = memoryKb(server.pid, 'VmHWM') - before;
    assert.ok(grownKb < 64 * 1024, `the server grew by ${grownKb} KB`);
    // The client reads nothing, so it would not notice the close; its end of the connection shows it.
    const deadline = Date.now() + CLOSE_WITHIN_MS;
    while (tcpState(greedy.socket.localPort, port) === ESTABLISHED) {
      assert.ok(Date.now() < deadline, 'the server still holds the connection of a client that reads nothing');
      await sleep(200);
    }
  } finally {
    greedy.socket.destroy();
  }
});
