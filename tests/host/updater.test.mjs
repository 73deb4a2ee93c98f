// The updater in the real host, against a local stand-in for the product web site: which
// manifests lead to a download, which package addresses are refused before any request, that a
// package is kept only with the manifest's digest, and the offer: the ready button, the release
// notes and an install that asks about unsaved work and keeps the board before the program ends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { clickDrawn, freshHome, startDisplay, startHost, systemHandlers, waitFor, waitForShell } from '../support/host-harness.mjs';
import { artifactPath } from '../support/page-harness.mjs';
import { SITE, startTestSite } from '../support/test-site.mjs';

const ORIGIN = `https://${SITE}`;
// An ar archive opening, as a Debian package starts.
const PACKAGE = Buffer.concat([Buffer.from('!<arch>\ndebian-binary   '), Buffer.alloc(2048, 7)]);
const PACKAGE_SHA256 = createHash('sha256').update(PACKAGE).digest('hex');
const OTHER_SHA256 = createHash('sha256').update('something else').digest('hex');
const END_OF_CHECK = /^\[Updater\] (Failed to check|No update info|Already up to date|The update has no valid|No application data|Download failed|Update ready)/;

let screen;
let site;
let home;
let handlers;
let host;
let manifest = { status: 200, body: '{}' };
const requests = [];
const logs = [];

function siteHandler(request, response) {
  requests.push(request.url);
  if (request.url === '/update/latest.json') {
    response.writeHead(manifest.status, { 'Content-Type': 'application/json' }).end(manifest.body);
  } else if (request.url.startsWith('/downloads/')) {
    response.end(PACKAGE);
  } else {
    response.writeHead(404).end('missing');
  }
}

const appData = () => join(home, 'data/com.quorvane.canvas');
// Files the page may have written into the data folder, besides the autosave.
const packageFiles = () => (existsSync(appData()) ? readdirSync(appData(), { withFileTypes: true })
  .filter((entry) => entry.isFile() && !entry.name.startsWith('autosave')).map((entry) => entry.name) : []);
const packageRequests = () => requests.filter((url) => url.startsWith('/downloads/'));

async function startWatchedHost() {
  host = await startHost({ display: screen.display, home, env: { ...site.env, ...handlers.env } });
  host.page.on('console', (message) => {
    if (message.text().startsWith('[Updater]')) logs.push(message.text());
  });
}

// Serves `body` as the manifest, loads the page anew and waits for its one check to end.
async function check(body, { status = 200 } = {}) {
  manifest = { status, body: typeof body === 'string' ? body : JSON.stringify(body) };
  requests.length = 0;
  logs.length = 0;
  for (const file of packageFiles()) rmSync(join(appData(), file));
  await host.page.reload();
  return waitFor(() => logs.find((line) => END_OF_CHECK.test(line)), { timeout: 60000, what: 'the update check to end' });
}

before(async () => {
  site = await startTestSite(siteHandler);
  screen = await startDisplay({ width: 1280, height: 800 });
  home = freshHome();
  handlers = systemHandlers(home);
  await startWatchedHost();
});
after(async () => {
  await host?.stop();
  screen?.stop();
  site?.close();
});

test('only a newer release with a valid digest and a safe package address is downloaded', async () => {
  const release = (fields) => ({ version: '1.3.0', url: `${ORIGIN}/downloads/Quorvane-1.3.0.deb`, sha256: PACKAGE_SHA256, ...fields });
  const cases = [
    ['equal version', release({ version: '1.2.2' }), /Already up to date$/, 0],
    ['older version', release({ version: '1.1.9' }), /Already up to date$/, 0],
    ['only three parts count', release({ version: '1.2.2.9' }), /Already up to date$/, 0],
    ['a part that is no number', release({ version: '1.2.x' }), /Already up to date$/, 0],
    ['no JSON', '{"version": "9', /Failed to check for updates: .+/, 0],
    ['an error status', release({}), /Failed to check for updates: HTTP 500$/, 0, 500],
    ['no address', release({ url: undefined }), /No update info available$/, 0],
    ['a version that is no text', release({ version: 2 }), /No update info available$/, 0],
    ['no digest', release({ sha256: undefined }), /no valid SHA-256 digest/, 0],
    ['a digest that is no digest', release({ sha256: 'abc' }), /no valid SHA-256 digest/, 0],
    ['another digest', release({ sha256: OTHER_SHA256 }), /Download failed: the download's SHA-256 digest [0-9a-f]{64} is not the expected/, 1],
    ['another origin', release({ url: 'https://downloads.example/Quorvane-1.3.0.deb' }), /Download failed: .*is not on https:\/\//, 0],
    ['a user name before another host', release({ url: `https://${SITE}@downloads.example/Quorvane.deb` }), /Download failed: .*is not on/, 0],
    ['plain http', release({ url: `http://${SITE}/downloads/Quorvane.deb` }), /Download failed: .*is not on/, 0],
    ['an encoded path step', release({ url: `${ORIGIN}/downloads/..%2F..%2F.bashrc.deb` }), /Download failed: the package file name .+ is refused$/, 0],
    ['a launcher', release({ url: `${ORIGIN}/downloads/Quorvane.desktop` }), /is refused$/, 0],
    ['a hidden file', release({ url: `${ORIGIN}/downloads/.deb` }), /is refused$/, 0],
  ];
  for (const [what, body, expected, downloads, status] of cases) {
    const last = await check(body, { status });
    assert.match(last, expected, what);
    assert.equal(packageRequests().length, downloads, `${what}: ${JSON.stringify(requests)}`);
    assert.equal(await host.page.evaluate(() => Boolean(document.getElementById('update-ready-btn'))), false, what);
  }
  assert.deepEqual(site.tunnels.filter((target) => target !== `${SITE}:443`), []);
  assert.deepEqual(packageFiles(), []);
});

test('a package address ending in a slash is saved under the default name, in the data folder itself', async () => {
  const last = await check({ version: '1.2.10', url: `${ORIGIN}/downloads/`, sha256: PACKAGE_SHA256.toUpperCase() });
  assert.match(last, /Update ready - icon shown$/);
  const { version } = JSON.parse(readFileSync(join(process.env.QUORVANE_SOURCE_DIR, 'manifest/app.json'), 'utf8')).package;
  assert.ok(logs.includes(`[Updater] Checking for updates... current version: ${version}`), logs.join('\n'));
  assert.deepEqual(packageFiles(), ['Quorvane-update.deb']);
  assert.ok(readFileSync(join(appData(), 'Quorvane-update.deb')).equals(PACKAGE));
  assert.deepEqual(readdirSync(join(home, 'data')).filter((name) => name.startsWith('com.quorvane.canvas')), ['com.quorvane.canvas']);
  assert.deepEqual(packageRequests(), ['/downloads/']);
  assert.equal(await host.page.evaluate(() => document.getElementById('update-ready-btn')?.title), 'Update available - v1.2.10');
});

test('the offer: release notes as text, and an install that asks about unsaved work and keeps the board', async () => {
  const body = {
    version: '1.3', url: `/downloads/Quorvane-1.3.0.deb`, sha256: PACKAGE_SHA256, title: 'Quorvane 1.3 <b>bold</b>',
    features: ['Faster boards', '<img src=x onerror=alert(1)>'], improvements: [], bugfixes: ['Fixed the lasso'],
  };
  assert.match(await check(body), /Update ready - icon shown$/);
  await waitForShell(host.page);
  const path = join(appData(), 'Quorvane-1.3.0.deb');
  assert.ok(readFileSync(path).equals(PACKAGE));

  // Two presses of the button, one dialog.
  await host.page.evaluate(() => {
    document.getElementById('update-ready-btn').click();
    document.getElementById('update-ready-btn').click();
  });
  const dialog = await host.page.evaluate(() => ({
    count: document.querySelectorAll('#update-dialog-overlay').length,
    title: document.querySelector('.update-dialog-header h2').textContent,
    sections: [...document.querySelectorAll('.update-dialog-section h3')].map((h) => h.textContent),
    items: [...document.querySelectorAll('.update-dialog-section li')].map((li) => li.textContent),
    badge: document.querySelector('.update-version-badge').textContent,
    images: document.querySelectorAll('.update-dialog img').length,
    notes: document.querySelectorAll('.update-dialog-notes').length,
  }));
  assert.deepEqual(dialog, {
    count: 1, title: 'Quorvane 1.3 <b>bold</b>', sections: ['New Features', 'Bug Fixes'],
    items: ['-Faster boards', '-<img src=x onerror=alert(1)>', '-Fixed the lasso'], badge: 'v1.3', images: 0, notes: 0,
  });
  await host.page.screenshot({ path: artifactPath('update-dialog.png') });

  await clickDrawn(host.page, '#update-dialog-later');
  await waitFor(() => host.page.evaluate(() => !document.getElementById('update-dialog-overlay')), { what: 'Later to close the dialog' });
  await clickDrawn(host.page, '#update-ready-btn');
  await host.page.waitForSelector('#update-dialog-overlay');

  // Unsaved work: the question comes first, and a cancel leaves everything as it was.
  await host.page.evaluate(() => {
    createNote(100, 100, 'Keep this board', 'regular', {});
    markProjectDirty();
  });
  const opened = handlers.opened().length;
  await clickDrawn(host.page, '#update-dialog-install');
  await waitFor(() => host.page.evaluate(() => getComputedStyle(document.getElementById('app-dialog-overlay')).display !== 'none'
    && document.getElementById('app-dialog-title').textContent === 'Unsaved Changes'), { what: 'the unsaved-changes question' });
  assert.equal(await host.page.evaluate(() => document.getElementById('update-dialog-overlay').style.display), 'none');
  await clickDrawn(host.page, '#app-dialog-actions button:first-child');
  await waitFor(() => host.page.evaluate(() => {
    const install = document.getElementById('update-dialog-install');
    return document.getElementById('update-dialog-overlay').style.display === 'flex' && !install.disabled
      && install.textContent === 'Install Update';
  }), { what: 'the dialog back after Cancel' });
  assert.equal(handlers.opened().length, opened);

  await clickDrawn(host.page, '#update-dialog-install');
  await waitFor(() => host.page.evaluate(() => document.getElementById('app-dialog-title').textContent === 'Unsaved Changes'
    && getComputedStyle(document.getElementById('app-dialog-overlay')).display !== 'none'), { what: 'the question again' });
  await clickDrawn(host.page, '#app-dialog-actions button:last-child');
  const exit = await host.exited;
  assert.equal(exit.code, 0);
  assert.ok(handlers.opened().at(-1)?.endsWith(path), handlers.opened().join('\n'));
  assert.match(readFileSync(join(appData(), 'autosave.json'), 'utf8'), /Keep this board/);
});
