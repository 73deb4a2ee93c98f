// The desktop window: opening maximized, its commands, minimum size, closing and the saved state.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  freshHome, sleep, startDisplay, startHost, waitFor, waitForWindowWidth, watchHostPage, windowGeometry, windowState,
  xdotool,
} from '../support/host-harness.mjs';

let screen;
before(async () => { screen = await startDisplay({ width: 1920, height: 1080 }); });
after(() => screen?.stop());

const invoke = (page, command) => page.evaluate((name) => __HOST__.core.invoke(name), command);

test('first start: embedded page under its policy, maximized, commands, close with status 0', async () => {
  const home = freshHome();
  const host = await startHost({ display: screen.display, home });
  try {
    const problems = await watchHostPage(host.page);
    await host.page.reload({ waitUntil: 'load' });
    assert.equal(await host.page.evaluate(() => location.href), 'host://host.localhost/canvas/index.html');
    assert.equal(await host.page.evaluate(() => typeof JSZip), 'function');
    assert.deepEqual(problems, []);

    let geometry = await waitForWindowWidth(screen.display, host.child.pid, 1920, 'a maximized window');
    assert.equal((await windowState(screen.display, geometry.id)).maximized, true);

    assert.equal(await invoke(host.page, 'window_toggle_maximize'), null);
    geometry = await waitForWindowWidth(screen.display, host.child.pid, 1400, 'the restored size');
    assert.deepEqual([geometry.width, geometry.height, geometry.x, geometry.y], [1400, 900, 260, 90]);

    // The window manager is asked for less than the minimum; the window keeps 800 x 600.
    await xdotool(screen.display, 'windowsize', geometry.id, 500, 400);
    await sleep(500);
    geometry = await windowGeometry(screen.display, host.child.pid);
    assert.ok(geometry.width >= 800 && geometry.height >= 600, `${geometry.width} x ${geometry.height}`);
    await xdotool(screen.display, 'windowsize', geometry.id, 1000, 700);
    await waitFor(async () => (await windowGeometry(screen.display, host.child.pid)).width === 1000,
      { what: 'the resize' });

    await invoke(host.page, 'window_minimize');
    await invoke(host.page, 'window_minimize');
    await waitFor(async () => (await windowState(screen.display, geometry.id)).minimized, { what: 'minimised' });
    assert.equal(await invoke(host.page, 'window_toggle_maximize'), null);
    await waitFor(async () => (await windowState(screen.display, geometry.id)).maximized, { what: 'maximized again' });

    const refusal = await host.page.evaluate(() => __HOST__.core.invoke('window_resize').then(() => 'ran', String));
    assert.match(refusal, /not found/);

    host.page.evaluate(() => __HOST__.core.invoke('window_close')).catch(() => {});
    const { code } = await host.exited;
    assert.equal(code, 0);

    const saved = JSON.parse(readFileSync(join(home, 'data/com.quorvane.canvas/.window-state.json'), 'utf8')).main;
    assert.equal(saved.maximized, true);
    assert.deepEqual([saved.width, saved.height], [1000, 700]);
  } finally {
    await host.stop();
  }
});

test('the next start restores the size, position and maximized state of the last exit', async () => {
  const home = freshHome();
  let host = await startHost({ display: screen.display, home });
  try {
    await invoke(host.page, 'window_toggle_maximize');
    let geometry = await waitForWindowWidth(screen.display, host.child.pid, 1400, 'the restored size');
    await xdotool(screen.display, 'windowsize', geometry.id, 1100, 750);
    await xdotool(screen.display, 'windowmove', geometry.id, 120, 80);
    await waitFor(async () => {
      const seen = await windowGeometry(screen.display, host.child.pid);
      return seen.width === 1100 && seen.x === 120;
    }, { what: 'the move' });
    host.page.evaluate(() => __HOST__.core.invoke('window_close')).catch(() => {});
    assert.equal((await host.exited).code, 0);

    host = await startHost({ display: screen.display, home });
    geometry = await waitForWindowWidth(screen.display, host.child.pid, 1100, 'the saved size');
    assert.deepEqual([geometry.x, geometry.y, geometry.width, geometry.height], [120, 80, 1100, 750]);
    assert.equal((await windowState(screen.display, geometry.id)).maximized, false);
  } finally {
    await host.stop();
  }
});
