// One program per user: a second launch hands its arguments to the running one and ends with
// status 0 without a window; a single product URL reaches the page exactly once; the window comes
// to the front. The URL scheme is registered for the user at every start, so the desktop's own
// link handling starts the program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import {
  HOST, freshHome, homeEnvironment, sleep, startDisplay, startHost, waitFor, windowGeometry, windowState, xdotool,
} from '../support/host-harness.mjs';

const run = promisify(execFile);
const CALLBACK = 'quorvane://auth/callback?code=abc123&state=xyz';
let screen;
let host;
let home;
let windowId;

// A later launch by the same user, as the desktop would start it: its status and what it reported.
function launch(args) {
  const child = spawn(HOST, args, {
    env: { ...process.env, ...homeEnvironment(home), DISPLAY: screen.display, QT_QPA_PLATFORM: 'xcb' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  return new Promise((resolve) => child.once('close', (code) => resolve({ code, errors })));
}

const received = () => host.page.evaluate(() => window.receivedLinks);
const visibleWindows = async () => {
  const found = await xdotool(screen.display, 'search', '--onlyvisible', '--name', '^Quorvane$').catch(() => ({ stdout: '' }));
  return found.stdout.trim().split('\n').filter(Boolean);
};

before(async () => {
  screen = await startDisplay({ width: 1920, height: 1080 });
  home = freshHome();
  // Entries of the user's that the registration must keep.
  mkdirSync(join(home, 'config'), { recursive: true });
  writeFileSync(join(home, 'config/mimeapps.list'),
    '[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/quorvane=stale.desktop\n\n[Added Associations]\ntext/plain=gedit.desktop;\n');
  host = await startHost({ display: screen.display, home });
  windowId = (await windowGeometry(screen.display, host.child.pid)).id;
  await host.page.evaluate(async () => {
    window.receivedLinks = { onOpenUrl: [], listen: [] };
    await __HOST__.deepLink.onOpenUrl((urls) => window.receivedLinks.onOpenUrl.push(urls));
    window.stopListening = await __HOST__.event.listen('deep-link://new-url',
      (event) => window.receivedLinks.listen.push(event.payload));
  });
});
after(async () => {
  await host?.stop();
  screen?.stop();
});

test('the URL scheme is registered for the user as files, keeping their other defaults', () => {
  const entry = readFileSync(join(home, 'data/applications/com.quorvane.canvas.desktop'), 'utf8');
  assert.match(entry, /^\[Desktop Entry\]\n/);
  assert.ok(entry.includes(`\nExec=${HOST} %u\n`), entry);
  assert.match(entry, /\nMimeType=x-scheme-handler\/quorvane;\n/);
  assert.match(entry, /\nIcon=com\.quorvane\.canvas\n/);
  assert.equal(readFileSync(join(home, 'config/mimeapps.list'), 'utf8'),
    '[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/quorvane=com.quorvane.canvas.desktop\n\n'
    + '[Added Associations]\ntext/plain=gedit.desktop;\n');
  const icon = readFileSync(join(home, 'data/icons/hicolor/256x256/apps/com.quorvane.canvas.png'));
  assert.deepEqual([...icon.subarray(1, 4)], [...Buffer.from('PNG')]);
  assert.ok(statSync(join(home, 'data/applications/com.quorvane.canvas.desktop')).isFile());
});

test('a second launch with a product URL delivers it once, opens no window and brings the window back', async () => {
  await xdotool(screen.display, 'windowminimize', windowId);
  await waitFor(async () => (await windowState(screen.display, windowId)).minimized, { what: 'minimised' });

  // A hand-over the running program does not confirm is reported on the error stream.
  assert.deepEqual(await launch([CALLBACK]), { code: 0, errors: '' });
  await waitFor(async () => (await received()).listen.length === 1, { what: 'the URL event' });
  await sleep(700);
  assert.deepEqual(await received(), { onOpenUrl: [[CALLBACK]], listen: [[CALLBACK]] });
  assert.deepEqual(await host.page.evaluate(() => __HOST__.deepLink.getCurrent()), [CALLBACK]);

  await waitFor(async () => !(await windowState(screen.display, windowId)).minimized, { what: 'unminimised' });
  await waitFor(async () => (await xdotool(screen.display, 'getactivewindow')).stdout.trim() === windowId,
    { what: 'the window to have the focus' });
  assert.deepEqual(await visibleWindows(), [windowId]);
  assert.equal(host.child.exitCode, null);
});

test('other second launches only bring the window to the front', async () => {
  const cases = [
    [CALLBACK, CALLBACK],                         // two arguments
    ['https://quorvane.app/auth/callback'],       // another scheme
    ['not a url'],
    [],
  ];
  for (const args of cases) {
    await xdotool(screen.display, 'windowminimize', windowId);
    await waitFor(async () => (await windowState(screen.display, windowId)).minimized, { what: 'minimised' });
    assert.deepEqual(await launch(args), { code: 0, errors: '' }, args.join(' '));
    await waitFor(async () => !(await windowState(screen.display, windowId)).minimized,
      { what: `unminimised by ${args.join(' ')}` });
  }
  await sleep(500);
  assert.deepEqual(await received(), { onOpenUrl: [[CALLBACK]], listen: [[CALLBACK]] });
  assert.deepEqual(await visibleWindows(), [windowId]);
});

test("a link followed on the desktop reaches the page through the scheme's registration", async () => {
  const link = 'quorvane://auth/callback#access_token=t0k3n&refresh_token=r3fresh';
  // The listener that was unsubscribed hears nothing more.
  await host.page.evaluate(() => window.stopListening());
  await run('xdg-open', [link], { env: { ...process.env, ...homeEnvironment(home), DISPLAY: screen.display,
    QT_QPA_PLATFORM: 'xcb', XDG_CURRENT_DESKTOP: '', DE: 'generic' } });
  await waitFor(async () => (await received()).onOpenUrl.length === 2, { what: 'the link from the desktop', timeout: 30000 });
  await sleep(500);
  assert.deepEqual(await received(), { onOpenUrl: [[CALLBACK], [link]], listen: [[CALLBACK]] });
  assert.deepEqual(await host.page.evaluate(() => __HOST__.deepLink.getCurrent()), [link]);
});

test('started with a product URL, the page finds it as the current URL', async () => {
  const otherScreen = await startDisplay({ width: 1280, height: 800 });
  const otherHome = freshHome();
  const started = await startHost({ display: otherScreen.display, home: otherHome, args: [CALLBACK] });
  try {
    assert.deepEqual(await started.page.evaluate(() => __HOST__.deepLink.getCurrent()), [CALLBACK]);
  } finally {
    await started.stop();
    otherScreen.stop();
  }
  const plain = await startHost({ display: screen.display, home: freshHome(), args: [CALLBACK, 'extra'] });
  try {
    assert.equal(await plain.page.evaluate(() => __HOST__.deepLink.getCurrent()), null);
  } finally {
    await plain.stop();
  }
});
