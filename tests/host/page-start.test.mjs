// The start page inside the desktop program loads like a page from a web server: its scripts and
// style sheets are all fetched at once rather than one after another, the window is drawn without
// OpenGL when no graphics processor is there to run it, and the boot overlay ends because the
// page is ready, not by its failsafe.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { freshHome, startDisplay, startHost, waitForShell, watchHostPage } from '../support/host-harness.mjs';

const FAILSAFE_WARNING = '[Boot] Failsafe release of loading overlay after timeout';

let screen;
let host;

before(async () => {
  screen = await startDisplay();
  // Qt names the scene graph backend it loads.
  host = await startHost({ display: screen.display, home: freshHome(), env: { QSG_INFO: '1' } });
});
after(async () => {
  await host?.stop();
  screen?.stop();
});

test('a cold start ends the boot overlay because the page is ready, not by its failsafe', async () => {
  // A session of its own: enabling its runtime replays what the page logged before the test
  // could connect, so a failsafe release early in the start is seen too.
  const session = await host.page.createCDPSession();
  const warnings = [];
  session.on('Runtime.consoleAPICalled', (call) => {
    if (call.type === 'warning') warnings.push(call.args.map((arg) => arg.value).join(' '));
  });
  await session.send('Runtime.enable');
  await waitForShell(host.page);
  assert.equal(await host.page.evaluate(() => document.readyState), 'complete');
  assert.deepEqual(warnings.filter((text) => text.includes(FAILSAFE_WARNING)), []);
  await session.detach();
});

test('without a graphics processor the window is drawn by the raster engine', () => {
  // Xvfb has OpenGL only as Mesa's processor-drawn llvmpipe.
  assert.match(host.output(), /Loading backend software/);
});

test('the page\'s scripts and style sheets are all requested before its body is parsed, and every early request is used', async () => {
  // A fetch the policy refuses is reported here, and counts as not made.
  const problems = await watchHostPage(host.page);
  const session = await host.page.createCDPSession();
  const requested = [];
  const failed = new Set();
  const engineWarnings = [];
  session.on('Network.requestWillBeSent', ({ requestId, request }) => {
    requested.push({ requestId, path: new URL(request.url).pathname });
  });
  session.on('Network.loadingFailed', ({ requestId }) => failed.add(requestId));
  session.on('Log.entryAdded', ({ entry }) => engineWarnings.push(entry.text));
  await session.send('Network.enable');
  await session.send('Log.enable');
  await host.page.reload({ waitUntil: 'load' });
  await session.detach();
  assert.deepEqual(problems, []);

  const page = await host.page.evaluate(() => {
    const key = (element, url) => `${new URL(url).pathname} ${element.integrity} ${element.crossOrigin}`;
    const elements = [
      ...[...document.scripts].filter((script) => script.src).map((script) => [script, script.src]),
      ...[...document.querySelectorAll('link[rel="stylesheet"]')].map((link) => [link, link.href]),
    ];
    return {
      loaded: elements.map(([element, url]) => key(element, url)),
      ownOrigin: elements.filter(([, url]) => new URL(url).origin === location.origin)
        .map(([element, url]) => key(element, url)),
      preloaded: [...document.querySelectorAll('link[rel="preload"]')].map((link) => key(link, link.href)),
    };
  });
  const paths = page.ownOrigin.map((entry) => entry.split(' ')[0]);
  assert.ok(paths.length > 0, 'the page loads scripts and style sheets of its own');
  // The body's first pictures are requested when the parser reaches them.
  const order = requested.filter(({ requestId }) => !failed.has(requestId)).map(({ path }) => path);
  const firstPicture = order.findIndex((path) => path.startsWith('/assets/'));
  assert.ok(firstPicture > 0, 'the body\'s pictures were requested');
  const early = new Set(order.slice(0, firstPicture));
  assert.deepEqual(paths.filter((path) => !early.has(path)), [], 'requested only once the parser reached them');
  // A preload the page does not use as it was fetched (another integrity or cross-origin mode)
  // is fetched a second time.
  assert.deepEqual(page.preloaded.filter((entry) => !page.loaded.includes(entry)), [], 'preloaded in vain');
  assert.deepEqual(engineWarnings.filter((text) => /preload/i.test(text)), []);
});
