// What the page reaches through __HOST__: the operations it is given and nothing more, the
// access check in front of every file, URL and command, native dialogs that widen the file
// scope by exactly the chosen path, the window handle and the system's handlers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  dragPointer, sleep, startDisplay, startHostWithStandIns, waitFor, waitForWindowWidth, windowGeometry, windowState,
} from '../support/host-harness.mjs';

let screen;
let host;
let home;
let handlers;
let dialogs;

before(async () => {
  screen = await startDisplay({ width: 1920, height: 1080 });
  ({ host, home, handlers, dialogs } = await startHostWithStandIns({ display: screen.display }));
});
after(async () => {
  await host?.stop();
  screen?.stop();
});

// Runs in the page; a rejection comes back as {error} so refusals can be compared.
const call = (fn, ...args) => host.page.evaluate(async (source, values) => {
  try {
    // eslint-disable-next-line no-new-func
    const value = await new Function(`return (${source})`)()(...values);
    return { value: value instanceof Uint8Array ? { bytes: Array.from(value) } : value === undefined ? null : value };
  } catch (error) {
    return { error: String(error) };
  }
}, fn.toString(), args);

test('__HOST__ offers the page its operations, frozen, and none that it must not find', async () => {
  const shape = await host.page.evaluate(() => {
    const groups = {};
    for (const [name, group] of Object.entries(__HOST__)) groups[name] = Object.keys(group).sort();
    const handle = __HOST__.window.getCurrentWindow();
    return {
      groups,
      handle: Object.keys(handle).sort(),
      frozen: Object.isFrozen(__HOST__) && Object.isFrozen(__HOST__.fs) && Object.isFrozen(handle),
      absent: [typeof __HOST__.invoke, typeof __HOST__.fs.writeBinaryFile, typeof __HOST__.shell,
        typeof window.__HOST_PLUGIN_HTTP_FETCH__],
      promise: __HOST__.deepLink.getCurrent() instanceof Promise,
    };
  });
  assert.deepEqual(shape.groups, {
    core: ['invoke'],
    window: ['getCurrentWindow'],
    dialog: ['open', 'save'],
    fs: ['mkdir', 'readFile', 'writeFile'],
    path: ['appDataDir'],
    opener: ['openPath', 'openUrl'],
    http: ['download', 'fetch'],
    event: ['listen'],
    deepLink: ['getCurrent', 'onOpenUrl'],
  });
  assert.deepEqual(shape.handle, ['close', 'isMaximized', 'label', 'maximize', 'minimize', 'startDragging', 'unmaximize']);
  assert.equal(shape.frozen, true);
  assert.deepEqual(shape.absent, ['undefined', 'undefined', 'undefined', 'undefined']);
  assert.equal(shape.promise, true);
  assert.deepEqual(await call(() => __HOST__.deepLink.getCurrent()), { value: null });
  assert.deepEqual(await call(() => __HOST__.path.appDataDir()), { value: join(home, 'data/com.quorvane.canvas') });
});

test('a channel reply this document never asked for is dropped without an error', async () => {
  const errors = [];
  const onError = (error) => errors.push(error.message);
  host.page.on('pageerror', onError);
  // Numbered as only an earlier document's request could be: its reply arrives here as one
  // still in flight at a reload does.
  await host.page.evaluate(() => qt.webChannelTransport.send(JSON.stringify({ type: 3, id: 987654 })));
  await sleep(1000);
  host.page.off('pageerror', onError);
  assert.deepEqual(errors, []);
  assert.deepEqual(await call(() => __HOST__.path.appDataDir()), { value: join(home, 'data/com.quorvane.canvas') });
});

test('commands that are not granted or do not exist are refused', async () => {
  const cases = [
    ['plugin:dialog|message', { message: 'hi' }, /not allowed/],
    ['plugin:dialog|confirm', { message: 'hi' }, /not allowed/],
    ['plugin:event|emit', { event: 'x' }, /not allowed/],
    ['plugin:shell|open', { path: 'https://example.com' }, /not allowed/],
    ['plugin:window|set_size', {}, /not allowed/],
    ['plugin:fs|read_dir', { path: join(home, 'Documents') }, /not found/],  // granted, not provided
    ['window_resize', null, /not found/],
    ['plugin:fs|write_file', {}, /missing path/],
  ];
  for (const [command, args, expected] of cases) {
    const result = await call((name, values) => __HOST__.core.invoke(name, values), command, args);
    assert.match(result.error ?? '', expected, command);
  }
});

test('a refusal quotes a huge argument only in part', async () => {
  const huge = 'q'.repeat(1_000_000);
  const cases = [
    [(value) => __HOST__.fs.readFile(`/${value}/end.txt`), 'forbidden path: /qqq', 'qqq/end.txt'],
    [(value) => __HOST__.http.fetch(`https://elsewhere.example/${value}`), 'URL not allowed: https://elsewhere.example/qqq', 'qqq'],
    [(value) => __HOST__.core.invoke(`plugin:${value}|x`), 'plugin:qqq', 'qqq|x not allowed'],
  ];
  for (const [fn, start, end] of cases) {
    const { error } = await call(fn, huge);
    assert.ok(error.length < 500, `an error of ${error.length} characters`);
    assert.ok(error.includes(start) && error.endsWith(end), error);
  }
});

test('files: inside the granted folders only, links and ".." resolved first; bytes round-trip', async () => {
  const outside = join(home, 'outside');
  mkdirSync(outside);
  symlinkSync(outside, join(home, 'Documents/link-out'));
  const bytes = Array.from({ length: 256 }, (_, i) => i);
  const writes = [
    [join(home, 'Documents/board.quorvane'), true],
    [join(home, 'Downloads/x.bin'), true],
    [join(home, 'Desktop/x.bin'), true],
    [join(home, 'data/com.quorvane.canvas/cache/x.bin'), false],  // folder missing: written only after mkdir
    ['/etc/quorvane-test.bin', false],
    [join(outside, 'x.bin'), false],
    [join(home, 'Documents/../outside/dots.bin'), false],
    [join(home, 'Documents/link-out/linked.bin'), false],
    [join(home, 'DocumentsX.bin'), false],
  ];
  for (const [path, allowed] of writes) {
    const result = await call((p, data) => __HOST__.fs.writeFile(p, new Uint8Array(data)), path, bytes);
    if (allowed) {
      assert.deepEqual(result, { value: null }, path);
      assert.deepEqual([...readFileSync(path)], bytes, path);
    } else {
      assert.ok(result.error, `${path} was written`);
    }
  }
  for (const refused of ['/etc/quorvane-test.bin', join(outside, 'x.bin'), join(outside, 'dots.bin'), join(outside, 'linked.bin')]) {
    assert.equal(existsSync(refused), false, `${refused} exists`);
  }
  assert.match((await call((p) => __HOST__.fs.writeFile(p, 'x'), '/etc/quorvane-test.bin')).error, /forbidden path/);

  const appFolder = join(home, 'data/com.quorvane.canvas/cache');
  assert.deepEqual(await call((p) => __HOST__.fs.mkdir(p, { recursive: true }), appFolder), { value: null });
  assert.deepEqual(await call((p) => __HOST__.fs.writeFile(p, 'update'), join(appFolder, 'x.bin')), { value: null });
  assert.equal(readFileSync(join(appFolder, 'x.bin'), 'utf8'), 'update');
  assert.ok((await call((p) => __HOST__.fs.mkdir(p, { recursive: true }), join(outside, 'new'))).error);
  assert.equal(existsSync(join(outside, 'new')), false);
  // ".." after folders that do not exist yet, sent as the page writes it (join() would remove it
  // before the host sees it): a recursive mkdir must not walk out through them.
  const mkdirs = [
    [`${home}/Documents/new/../../outside/made`, false],
    [`${home}/Downloads/a/b/../../../outside/deep/made`, false],
    [`${home}/Downloads/new/../kept`, true],
  ];
  for (const [path, allowed] of mkdirs) {
    const result = await call((p) => __HOST__.fs.mkdir(p, { recursive: true }), path);
    if (allowed) assert.deepEqual(result, { value: null }, path);
    else assert.match(result.error ?? '', /forbidden path/, path);
  }
  assert.deepEqual(readdirSync(outside), []);
  assert.deepEqual(readdirSync(join(home, 'Downloads')).sort(), ['kept', 'x.bin']);

  // A replaced file holds the new content whole, and nothing is left beside it.
  const board = join(home, 'Documents/board.quorvane');
  assert.deepEqual(await call((p) => __HOST__.fs.writeFile(p, new Uint8Array([1, 2, 3]).buffer), board), { value: null });
  assert.deepEqual([...readFileSync(board)], [1, 2, 3]);
  assert.deepEqual((await call((p) => __HOST__.fs.readFile(p), board)).value, { bytes: [1, 2, 3] });
  assert.deepEqual(readdirSync(join(home, 'Documents')).sort(), ['board.quorvane', 'link-out']);

  writeFileSync(join(outside, 'secret.txt'), 'secret');
  assert.match((await call((p) => __HOST__.fs.readFile(p), join(outside, 'secret.txt'))).error, /forbidden path/);
  assert.match((await call((p) => __HOST__.fs.readFile(p), join(home, 'Documents/link-out/secret.txt'))).error,
    /forbidden path/);
});

test('dialogs: filters and default path reach the dialog; a chosen path outside the folders becomes usable', async () => {
  const outside = join(home, 'chosen');
  mkdirSync(outside);
  const chosen = join(outside, 'Board.quorvane');

  dialogs.answer(null);
  assert.deepEqual(await call(() => __HOST__.dialog.save({
    defaultPath: 'Board.quorvane', filters: [{ name: 'Quorvane Project', extensions: ['quorvane'] }],
  })), { value: null });
  assert.deepEqual(dialogs.asked(), {
    kind: 'save',
    multiple: false,
    filters: ['Quorvane Project (*.quorvane)'],
    defaultSuffix: 'quorvane',
    directory: join(home, 'Documents'),
    selected: [join(home, 'Documents/Board.quorvane')],
  });

  assert.ok((await call((p) => __HOST__.fs.writeFile(p, 'board'), chosen)).error, 'written before it was chosen');
  dialogs.answer([chosen]);
  assert.deepEqual(await call(() => __HOST__.dialog.save({ defaultPath: 'Board.quorvane' })), { value: chosen });
  assert.deepEqual(await call((p) => __HOST__.fs.writeFile(p, 'board'), chosen), { value: null });
  assert.equal(readFileSync(chosen, 'utf8'), 'board');
  // Only that exact path: its neighbours and its folder stay outside.
  assert.ok((await call((p) => __HOST__.fs.writeFile(p, 'x'), join(outside, 'other.quorvane'))).error);
  assert.ok((await call((p) => __HOST__.fs.mkdir(p, { recursive: true }), join(outside, 'sub'))).error);

  const opened = join(home, 'elsewhere.quorvane');
  writeFileSync(opened, 'opened');
  dialogs.answer([opened]);
  assert.deepEqual(await call(() => __HOST__.dialog.open({
    multiple: false, filters: [{ name: 'Quorvane Project', extensions: ['quorvane'] }],
  })), { value: opened });
  assert.equal(dialogs.asked().kind, 'open');
  assert.deepEqual((await call((p) => __HOST__.fs.readFile(p), opened)).value,
    { bytes: [...Buffer.from('opened')] });
});

test('opener: web, mail and phone links and application files go to the system; other targets are refused', async () => {
  const appFile = join(home, 'data/com.quorvane.canvas/Quorvane-setup.bin');
  mkdirSync(join(home, 'data/com.quorvane.canvas'), { recursive: true });
  writeFileSync(appFile, 'installer');
  writeFileSync(join(home, 'Documents/note.txt'), 'note');
  const cases = [
    [() => __HOST__.opener.openUrl('https://example.com/help'), 'https://example.com/help'],
    [() => __HOST__.opener.openUrl('mailto:help@example.com'), 'mailto:help@example.com'],
    [() => __HOST__.opener.openUrl('tel:+15551234'), 'tel:+15551234'],
    [(p) => __HOST__.opener.openPath(p), appFile],
    [(p) => __HOST__.core.invoke('plugin:opener|open_path', { path: p }), appFile],
    [() => __HOST__.opener.openUrl('file:///etc/passwd'), null],
    [() => __HOST__.opener.openUrl('javascript:alert(1)'), null],
    [() => __HOST__.opener.openUrl('quorvane://auth/callback'), null],
    [(p) => __HOST__.opener.openPath(p), null, join(home, 'Documents/note.txt')],
    [(p) => __HOST__.opener.openPath(p), null, '/etc/passwd'],
  ];
  for (const [fn, expected, argument] of cases) {
    const before = handlers.opened().length;
    const result = await call(fn, argument ?? appFile);
    if (expected) {
      assert.deepEqual(result, { value: null }, expected);
      const opened = await waitFor(() => handlers.opened().length > before && handlers.opened(), { what: expected });
      assert.ok(opened.at(-1).includes(expected), `${opened.at(-1)} for ${expected}`);
    } else {
      assert.ok(result.error, `${fn} was not refused`);
    }
  }
  await sleep(300);
  assert.equal(handlers.opened().filter((line) => /passwd|note\.txt|javascript|quorvane:/.test(line)).length, 0);
});

test('link clicks: target "_blank" or ctrl/shift open in the system browser; other clicks stay with the page', async () => {
  await host.page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', `<div id="links" style="position:fixed;left:0;top:200px;z-index:2147483647;background:#fff">
      <a id="blank" target="_blank" href="https://example.com/blank">blank</a>
      <a id="plain" href="https://example.com/plain">plain</a>
      <a id="ftp" target="_blank" href="ftp://example.com/file">ftp</a>
      <a id="taken" target="_blank" href="https://example.com/taken">taken</a></div>`);
    document.getElementById('taken').addEventListener('click', (event) => event.preventDefault());
  });
  const click = async (id, modifier) => {
    if (modifier) await host.page.keyboard.down(modifier);
    await host.page.click(`#${id}`);
    if (modifier) await host.page.keyboard.up(modifier);
  };
  const before = handlers.opened().length;
  await click('blank');
  await click('plain', 'Control');
  await click('plain', 'Shift');
  await click('plain');
  await click('ftp');
  await click('taken');
  await waitFor(() => handlers.opened().length >= before + 3, { what: 'three links opened' });
  await sleep(500);
  assert.deepEqual(handlers.opened().slice(before),
    ['https://example.com/blank', 'https://example.com/plain', 'https://example.com/plain']);
  assert.equal(host.page.url(), 'host://host.localhost/canvas/index.html');
  await host.page.evaluate(() => document.getElementById('links').remove());
});

test('window handle: state queries, maximize and restore, minimize, and a title-bar drag moves the window', async () => {
  const { display } = screen;
  const pid = host.child.pid;
  const handle = (method) => call((name) => __HOST__.window.getCurrentWindow()[name](), method);
  await waitFor(async () => (await windowGeometry(display, pid)).width === 1920, { what: 'maximized at start' });
  assert.deepEqual(await handle('isMaximized'), { value: true });

  assert.deepEqual(await handle('unmaximize'), { value: null });
  const geometry = await waitForWindowWidth(display, pid, 1400, 'restored');
  assert.deepEqual(await handle('isMaximized'), { value: false });

  // The page's title bar asks the host to move the window while the button is held.
  await host.page.evaluate(() => {
    window.addEventListener('mousedown', () => { __HOST__.window.getCurrentWindow().startDragging(); }, { once: true });
  });
  await dragPointer(display, { x: geometry.x + 600, y: geometry.y + 10 }, { dx: 15, dy: 8, hold: 400, pause: 30 });
  const moved = await waitFor(async () => {
    const seen = await windowGeometry(display, pid);
    return seen.x !== geometry.x ? seen : null;
  }, { what: 'the window to move' });
  assert.ok(Math.abs(moved.x - geometry.x - 150) <= 20 && Math.abs(moved.y - geometry.y - 80) <= 20,
    `moved from ${geometry.x},${geometry.y} to ${moved.x},${moved.y}`);

  assert.deepEqual(await handle('maximize'), { value: null });
  await waitFor(async () => (await windowGeometry(display, pid)).width === 1920, { what: 'maximized again' });
  assert.deepEqual(await handle('isMaximized'), { value: true });
  assert.deepEqual(await handle('minimize'), { value: null });
  const { id } = geometry;
  await waitFor(async () => (await windowState(display, id)).minimized, { what: 'minimised' });
  assert.deepEqual(await handle('maximize'), { value: null });
  await waitFor(async () => {
    const state = await windowState(display, id);
    return state.maximized && !state.minimized;
  }, { what: 'shown maximized after minimise' });
});
