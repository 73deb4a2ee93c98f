// The desktop program in a live project with a page in Chromium, both against the local backend:
// each sees the other in its presence bar, and notes and drawings made, moved and deleted on one
// board are drawn on the other.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { freshHome, startDisplay, startHost, waitForShell } from '../support/host-harness.mjs';
import { startBackend, startCluster } from '../support/backend-harness.mjs';
import { freePort, launchChromium, RETURNING_USER, startWebServer, waitForBoard } from '../support/page-harness.mjs';
import { signInNewAccount } from '../support/cloud-page.mjs';
import { makeProject } from '../support/channel-probe.mjs';

let screen;
let cluster;
let backend;
let server;
let chromium;
let host;

before(async () => {
  screen = await startDisplay();
  cluster = startCluster();
  const port = await freePort();
  backend = await startBackend(cluster, { redirectUrls: [`http://127.0.0.1:${port}`] });
  server = await startWebServer({ backend, port });
  chromium = await launchChromium();
  host = await startHost({
    display: screen.display,
    home: freshHome(),
    env: { QUORVANE_CLOUD_URL: backend.url, QUORVANE_CLOUD_ANON_KEY: backend.anonKey },
  });
});
after(async () => {
  await host?.stop();
  await chromium?.close();
  server?.stop();
  await backend?.stop();
  cluster?.stop();
  screen?.stop();
});

const noteAt = (page, id) => page.evaluate((noteId) => {
  const note = document.getElementById(noteId);
  return note ? { left: parseFloat(note.style.left), top: parseFloat(note.style.top), title: note.querySelector('.note-title')?.textContent } : null;
}, id);

async function until(page, check, argument, what) {
  const deadline = Date.now() + 30000;
  for (;;) {
    const answer = await page.evaluate(check, argument);
    if (answer) return answer;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const avatarNames = (page) => page.evaluate(() => [...document.querySelectorAll('#presence-bar .presence-tooltip')].map((tip) => tip.textContent));

test('the desktop program and a browser page share a live project both ways', async () => {
  const context = await chromium.newContext({ viewport: { width: 1280, height: 800 } });
  const browser = await context.newPage();
  await browser.addInitScript(RETURNING_USER);
  await browser.goto(`${server.origin}/canvas/index.html`);
  await waitForBoard(browser);
  await waitForShell(host.page);

  const ada = await signInNewAccount(browser, { metadata: { full_name: 'Ada in Chromium' } });
  const bee = await signInNewAccount(host.page, { metadata: { full_name: 'Bee on the desktop' } });
  const projectId = makeProject(cluster, ada.user.id, { [bee.user.id]: 'editor' }, { visibility: 'team' });
  for (const page of [browser, host.page]) {
    assert.equal(await page.evaluate((id) => Collaboration.init(id), projectId), true);
    await until(page, () => CollabChannel.isConnected(), null, 'the channel');
  }
  await until(browser, () => document.querySelectorAll('#presence-bar .presence-avatar').length === 1, null, 'the desktop user in the browser');
  await until(host.page, () => document.querySelectorAll('#presence-bar .presence-avatar').length === 1, null, 'the browser user on the desktop');
  assert.deepEqual(await avatarNames(browser), ['Bee on the desktop']);
  assert.deepEqual(await avatarNames(host.page), ['Ada in Chromium']);

  // Made in the browser, drawn on the desktop.
  const fromBrowser = await browser.evaluate(() => {
    const view = getVisibleViewport();
    return createNote(view.x + 200, view.y + 150, 'From Chromium', 'regular', { content: 'hello' });
  });
  const made = await noteAt(browser, fromBrowser);
  await until(host.page, (id) => Boolean(document.getElementById(id)), fromBrowser, 'the browser\'s note on the desktop');
  assert.deepEqual(await noteAt(host.page, fromBrowser), made);

  // Dragged on the desktop with its pointer, moved in the browser.
  const grip = await host.page.evaluate((id) => {
    document.getElementById(id).scrollIntoView({ block: 'center', inline: 'center' });
    const rect = document.getElementById(id).querySelector('.note-header').getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }, fromBrowser);
  await host.page.mouse.move(grip.x, grip.y);
  await host.page.mouse.down();
  await host.page.mouse.move(grip.x + 120, grip.y + 80, { steps: 10 });
  await host.page.mouse.up();
  const dropped = await noteAt(host.page, fromBrowser);
  assert.notDeepEqual(dropped, made, 'the drag moved the note on the desktop');
  await until(browser, ({ id, left, top }) => {
    const note = document.getElementById(id);
    return note && parseFloat(note.style.left) === left && parseFloat(note.style.top) === top;
  }, { id: fromBrowser, ...dropped }, 'the drag in the browser');

  // A drawing made on the desktop reaches the browser with its shape.
  const line = await host.page.evaluate(() => {
    const view = getVisibleViewport();
    const before = new Set([...document.querySelectorAll('#drawing-layer .drawn-line')].map((path) => path.id));
    setTool('pen');
    startDrawing(view.x + 100, view.y + 400); updateDrawing(view.x + 180, view.y + 460); finishDrawing();
    setTool('move');
    const path = [...document.querySelectorAll('#drawing-layer .drawn-line')].find((drawn) => !before.has(drawn.id));
    return { id: path.id, d: path.getAttribute('d') };
  });
  await until(browser, (id) => Boolean(document.getElementById(id)), line.id, 'the desktop\'s drawing in the browser');
  assert.equal(await browser.evaluate((id) => document.getElementById(id).getAttribute('d'), line.id), line.d);

  // Deleted in the browser, gone from the desktop.
  await browser.evaluate((id) => { BoardSelection.select(id); deleteTarget(); }, fromBrowser);
  await until(host.page, (id) => !document.getElementById(id), fromBrowser, 'the deletion on the desktop');

  for (const page of [browser, host.page]) await page.evaluate(() => Collaboration.shutdown());
  await context.close();
});
