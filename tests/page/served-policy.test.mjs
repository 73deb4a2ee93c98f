// The page as the web server sends it: under the production policy, with libraries from its own origin.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { injectScripts } from '../support/script-injections.mjs';

const session = pageSession();

test('the start page carries a fresh nonce that its own policy header allows', async () => {
  const first = await fetch(session.url('/canvas/index.html'));
  const second = await fetch(session.url('/canvas/index.html'));
  const [firstHtml, secondHtml] = [await first.text(), await second.text()];
  const nonceOf = (html) => /nonce="([^"]+)"/.exec(html)[1];
  assert.notEqual(nonceOf(firstHtml), nonceOf(secondHtml));
  assert.match(first.headers.get('content-security-policy'), new RegExp(`'nonce-${nonceOf(firstHtml).replace(/[+/]/g, '\\$&')}'`));
  assert.match(first.headers.get('content-security-policy'), /frame-ancestors 'none'/);
  assert.equal((await fetch(session.url('/canvas/vendor/jszip.min.js'))).headers.get('content-security-policy'), null);
});

test('boots with no policy violation and runs its inline scripts and libraries', async () => {
  const page = await session.openBoard();
  assert.equal(await page.evaluate(() => typeof JSZip), 'function');
  const integrity = await page.evaluate(() => document.querySelector('script[src*="jszip"]').integrity);
  assert.match(integrity, /^sha384-/);
  // Served without a cloud backend: the client library is there, and the configuration says
  // there is nothing for it to reach, so the page runs without the cloud.
  const cloud = await page.evaluate(() => ({ client: typeof supabase.createClient, url: CLOUD_CONFIG.SUPABASE_URL }));
  assert.deepEqual(cloud, { client: 'function', url: 'https://YOUR_PROJECT.supabase.co' });
});

test('injected handlers, inline scripts, javascript: links and srcdoc frames do not run', async () => {
  const page = await session.openBoard({ expectProblems: [/script-src-(attr|elem)/] });
  const result = await page.evaluate(injectScripts);
  assert.deepEqual(result.ran, [], `ran: ${result.ran.join(', ')}`);
  assert.deepEqual(result.violated, ['script-src-attr', 'script-src-elem']);
});

test('style attributes and style elements made at run time are allowed', async () => {
  const page = await session.openBoard();
  const applied = await page.evaluate(() => {
    const box = document.createElement('div');
    box.setAttribute('style', 'width: 123px');
    const sheet = document.createElement('style');
    sheet.textContent = '@keyframes pulse { from { opacity: 0 } } .probe { height: 45px; }';
    box.className = 'probe';
    document.head.append(sheet);
    document.body.append(box);
    return [box.getBoundingClientRect().width, box.getBoundingClientRect().height];
  });
  assert.deepEqual(applied, [123, 45]);
});

test('fonts and fetches from object URLs are allowed', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(async () => {
    const fontBytes = await (await fetch('/canvas/fonts/inter/400-latin.woff2')).arrayBuffer();
    const url = URL.createObjectURL(new Blob([fontBytes], { type: 'font/woff2' }));
    const face = new FontFace('Local Project Font', `url(${url})`);
    await face.load();
    const fetched = await (await fetch(url)).arrayBuffer();
    return { font: face.status, bytes: fetched.byteLength === fontBytes.byteLength };
  });
  assert.deepEqual(result, { font: 'loaded', bytes: true });
});

test('a fetch to a foreign origin is refused by the policy', async () => {
  const page = await session.openBoard({ expectProblems: [/elsewhere\.example/] });
  const outcome = await page.evaluate(() => fetch('https://elsewhere.example/data.json').then(() => 'sent', () => 'refused'));
  assert.equal(outcome, 'refused');
});

test('the page cannot be framed, not even by itself', async () => {
  const page = await session.openBoard({ expectProblems: [/frame-ancestors|Refused to (display|frame)/, /request failed: .*index\.html/] });
  const framed = await page.evaluate(() => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.src = '/canvas/index.html';
    frame.onload = () => {
      let content = null;
      try { content = frame.contentDocument?.title || null; } catch { content = null; }
      resolve(content);
    };
    document.body.append(frame);
  }));
  assert.notEqual(framed, 'Quorvane - The Infinite Canvas for Your Ideas');
});
