// How the web view treats the page: it never leaves the local origin, new windows go to the
// system browser (web addresses only), downloads go through a save dialog, the web view's own
// zoom is off, only the microphone is granted, to the local page, and only the page's own scripts run.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  sleep, startDisplay, startHostWithStandIns, waitFor, windowGeometry, xdotool,
} from '../support/host-harness.mjs';
import { injectScripts } from '../support/script-injections.mjs';

const START_PAGE = 'host://host.localhost/canvas/index.html';
let screen;
let host;
let home;
let handlers;
let dialogs;

before(async () => {
  screen = await startDisplay({ width: 1920, height: 1080 });
  ({ host, home, handlers, dialogs } = await startHostWithStandIns({
    display: screen.display,
    env: { QTWEBENGINE_CHROMIUM_FLAGS: '--no-sandbox --disable-gpu --use-fake-device-for-media-stream' },
  }));
});
after(async () => {
  await host?.stop();
  screen?.stop();
});

test('the main frame stays on the local page', async () => {
  await host.page.evaluate(() => { window.stillHere = true; });
  for (const target of ['https://example.com/', 'file:///etc/passwd', 'http://127.0.0.1:9/', 'host://elsewhere.localhost/']) {
    await host.page.evaluate((url) => { location.href = url; }, target);
    await sleep(700);
    assert.equal(host.page.url(), START_PAGE, target);
    assert.equal(await host.page.evaluate(() => window.stillHere), true, `${target} replaced the page`);
  }
});

test("the page's own scripts run; injected handlers, inline scripts and javascript: links do not", async () => {
  const own = await host.page.evaluate(() => ({
    libraries: [typeof JSZip, typeof DOMPurify],
    modules: [typeof NoteSecurity, typeof createNote],
    themeBootstrap: document.documentElement.dataset.bootTheme,
    bridge: typeof __HOST__,
  }));
  assert.deepEqual(own, {
    libraries: ['function', 'function'], modules: ['object', 'function'], themeBootstrap: 'light', bridge: 'object',
  });
  const result = await host.page.evaluate(injectScripts);
  assert.deepEqual(result.ran, [], `ran: ${result.ran.join(', ')}`);
  assert.deepEqual(result.violated, ['script-src-attr', 'script-src-elem']);
});

test('new windows: web addresses go to the system browser, nothing else opens', async () => {
  const browserPages = async () => (await host.browser.pages()).length;
  const pagesBefore = await browserPages();
  await host.page.evaluate(() => {
    window.open('https://example.com/new');
    window.open('https://example.com/relay', '_blank', 'noopener,noreferrer');
    window.open('file:///etc/passwd');
    window.open('javascript:alert(1)');
    window.open('mailto:someone@example.com');
  });
  await waitFor(() => handlers.opened().length >= 2, { what: 'the system browser' });
  await sleep(1000);
  assert.deepEqual(handlers.opened().sort(), ['https://example.com/new', 'https://example.com/relay']);
  assert.equal(await browserPages(), pagesBefore);
  assert.equal(host.page.url(), START_PAGE);
});

test('a download the page starts goes through the save dialog, to the chosen path or nowhere', async () => {
  const download = (name, text) => host.page.evaluate((fileName, content) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([content], { type: 'text/plain' }));
    link.download = fileName;
    document.body.append(link);
    link.click();
    link.remove();
  }, name, text);

  const chosen = join(home, 'Documents/saved-notes.txt');
  dialogs.answer([chosen]);
  await download('notes.txt', 'hello from the board');
  await waitFor(() => existsSync(chosen) && readFileSync(chosen, 'utf8') === 'hello from the board',
    { what: 'the downloaded file' });
  const asked = dialogs.asked();
  assert.equal(asked.kind, 'save');
  assert.deepEqual(asked.selected, [join(home, 'Downloads/notes.txt')]);

  dialogs.answer(null);
  await download('cancelled.txt', 'nothing');
  await waitFor(() => dialogs.asked(), { what: 'the second dialog' });
  await sleep(500);
  assert.equal(existsSync(join(home, 'Downloads/cancelled.txt')), false);
  assert.equal(existsSync(join(home, 'Documents/cancelled.txt')), false);
});

test("the web view's zoom keys and ctrl+wheel leave the page at its size and reach the page", async () => {
  const { display } = screen;
  const geometry = await windowGeometry(display, host.child.pid);
  await host.page.evaluate(() => {
    window.zoomProbe = { wheels: 0, keys: 0 };
    const pad = document.createElement('div');
    pad.id = 'zoom-pad';
    pad.style.cssText = 'position:fixed;left:0;top:300px;width:300px;height:300px;z-index:2147483647;background:#eee';
    // The page's own handlers do not see these, so nothing but the host keeps the view from zooming.
    pad.addEventListener('wheel', (event) => { if (event.ctrlKey) window.zoomProbe.wheels++; event.stopPropagation(); });
    window.addEventListener('keydown', (event) => { if (event.ctrlKey) window.zoomProbe.keys++; event.stopImmediatePropagation(); }, true);
    document.body.append(pad);
  });
  const size = () => host.page.evaluate(() => [window.devicePixelRatio, window.innerWidth]);
  const before = await size();
  await xdotool(display, 'mousemove', geometry.x + 150, geometry.y + 450);
  await xdotool(display, 'click', 1);
  for (const button of [4, 4, 4, 5]) {
    await xdotool(display, 'keydown', 'ctrl');
    await xdotool(display, 'click', button);
    await xdotool(display, 'keyup', 'ctrl');
    await sleep(100);
  }
  for (const key of ['ctrl+plus', 'ctrl+equal', 'ctrl+minus', 'ctrl+minus', 'ctrl+KP_Add']) {
    await xdotool(display, 'key', key);
    await sleep(100);
  }
  await waitFor(() => host.page.evaluate(() => window.zoomProbe.wheels >= 4 && window.zoomProbe.keys >= 5),
    { what: 'the page to receive the wheel and keys' });
  await sleep(500);
  assert.deepEqual(await size(), before);
  await host.page.evaluate(() => document.getElementById('zoom-pad').remove());
});

test('the local page may use the microphone and nothing else', async () => {
  const ask = (constraints) => host.page.evaluate(async (wanted) => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia(wanted);
      const kinds = stream.getTracks().map((track) => track.kind);
      stream.getTracks().forEach((track) => track.stop());
      return kinds.join(',');
    } catch (error) {
      return error.name;
    }
  }, constraints);
  assert.equal(await ask({ audio: true }), 'audio');
  assert.equal(await ask({ video: true }), 'NotAllowedError');
  assert.equal(await ask({ audio: true, video: true }), 'NotAllowedError');
  const geolocation = await host.page.evaluate(() => new Promise((resolve) => {
    navigator.geolocation.getCurrentPosition(() => resolve('granted'), (error) => resolve(error.code), { timeout: 5000 });
  }));
  assert.equal(geolocation, 1);  // PERMISSION_DENIED
});

test('files dropped on the window reach the page as a drop, and the page stays', async () => {
  const { display } = screen;
  const dropped = join(home, 'Desktop/dropped-note.txt');
  writeFileSync(dropped, 'dropped from the desktop');
  await host.page.evaluate(() => {
    window.dropProbe = null;
    window.addEventListener('dragover', (event) => event.preventDefault(), true);
    window.addEventListener('drop', async (event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      const file = event.dataTransfer.files[0];
      window.dropProbe = { count: event.dataTransfer.files.length, name: file?.name, text: await file?.text() };
    }, true);
  });
  const source = spawn(process.env.QUORVANE_DRAG_SOURCE, [dropped], {
    env: { ...process.env, DISPLAY: display, QT_QPA_PLATFORM: 'xcb' }, stdio: ['ignore', 'pipe', 'ignore'],
  });
  try {
    await new Promise((resolve) => source.stdout.once('data', resolve));
    const from = await waitFor(async () => {
      const found = (await xdotool(display, 'search', '--onlyvisible', '--name', '^drag-source$')).stdout.trim();
      return found && found.split('\n')[0];
    }, { what: 'the drag source window' });
    await xdotool(display, 'windowmove', '--sync', from, 0, 0);
    const target = await windowGeometry(display, host.child.pid);
    await xdotool(display, 'mousemove', 100, 100);
    await xdotool(display, 'mousedown', 1);
    for (let step = 1; step <= 20; step++) {
      await xdotool(display, 'mousemove', 100 + step * 30, 100 + step * 25);
      await sleep(40);
    }
    await xdotool(display, 'mousemove', target.x + 700, target.y + 600);
    await sleep(300);
    await xdotool(display, 'mousemove', target.x + 710, target.y + 610);
    await sleep(300);
    await xdotool(display, 'mouseup', 1);
    const probe = await waitFor(() => host.page.evaluate(() => window.dropProbe), { what: 'the drop on the page' });
    assert.deepEqual(probe, { count: 1, name: 'dropped-note.txt', text: 'dropped from the desktop' });
    assert.equal(host.page.url(), START_PAGE);
  } finally {
    source.kill();
  }
});

test("the root address forwards to the start page, so the logo menu's Home opens the board again", async () => {
  const visited = [];
  const onNavigated = (frame) => { if (frame === host.page.mainFrame()) visited.push(frame.url()); };
  host.page.on('framenavigated', onNavigated);
  await host.page.evaluate(() => {
    window.stillHere = true;
    window.navigateTo('home');
  });
  await waitFor(() => visited.includes(START_PAGE) && host.page.evaluate(() => !window.stillHere
    && typeof window.navigateTo === 'function').catch(() => false), { what: 'the start page, loaded anew' });
  host.page.off('framenavigated', onNavigated);
  assert.deepEqual(visited, ['host://host.localhost/', START_PAGE]);
});
