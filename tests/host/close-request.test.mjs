// Closing the window from outside the page (the window manager's close, Alt+F4) first asks the
// page through the host event "host://close-requested", so edits in flight are not lost; the page
// confirms by closing itself, and a page that never answers is closed after a short wait. A close
// the page starts ends the program at once. Every way out ends with status 0 and the window state
// saved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  closeFromDesktop, freshHome, sleep, startDisplay, startHost, waitFor,
} from '../support/host-harness.mjs';

const ANSWER_LIMIT_MS = 1500;
let screen;

before(async () => { screen = await startDisplay({ width: 1920, height: 1080 }); });
after(() => screen?.stop());

const windowStateFile = (home) => join(home, 'data/com.quorvane.canvas/.window-state.json');

test('what the page records when asked survives the close and a restart', async () => {
  const home = freshHome();
  let host = await startHost({ display: screen.display, home });
  try {
    await host.page.evaluate(async () => {
      await __HOST__.event.listen('host://close-requested', (event) => {
        localStorage.setItem('close-test', JSON.stringify({ savedAtClose: true, timeoutMs: event.payload.timeoutMs }));
        __HOST__.core.invoke('window_close');
      });
    });
    const closed = await closeFromDesktop(screen.display, host);
    assert.equal(closed.code, 0);
    assert.ok(existsSync(windowStateFile(home)));

    host = await startHost({ display: screen.display, home });
    assert.deepEqual(await host.page.evaluate(() => JSON.parse(localStorage.getItem('close-test'))),
      { savedAtClose: true, timeoutMs: ANSWER_LIMIT_MS });
  } finally {
    await host.stop();
  }
});

test('a page that does not answer is closed after the wait, with status 0 and the window state saved', async () => {
  const home = freshHome();
  const host = await startHost({ display: screen.display, home });
  try {
    await host.page.evaluate(async () => {
      await __HOST__.event.listen('host://close-requested', () => { window.asked = true; });
    });
    // The page is busy for longer than the host waits, so no listener can answer in time.
    host.page.evaluate(() => {
      const until = Date.now() + 20000;
      while (Date.now() < until) { /* busy */ }
    }).catch(() => {});
    await sleep(200);
    const silent = await closeFromDesktop(screen.display, host);
    assert.equal(silent.code, 0);
    assert.ok(silent.ms >= ANSWER_LIMIT_MS - 100 && silent.ms < 15000, `ended after ${silent.ms} ms`);
    assert.equal(JSON.parse(readFileSync(windowStateFile(home), 'utf8')).main.maximized, true);
  } finally {
    await host.stop();
  }
});

test('a close the page starts ends the program at once, without asking the page', async () => {
  const home = freshHome();
  const host = await startHost({ display: screen.display, home });
  try {
    const marker = join(home, 'Documents/asked.txt');
    await host.page.evaluate(async (path) => {
      await __HOST__.event.listen('host://close-requested', async () => {
        await __HOST__.fs.writeFile(path, 'asked');
      });
    }, marker);
    host.page.evaluate(() => __HOST__.window.getCurrentWindow().close()).catch(() => {});
    const { code } = await host.exited;
    assert.equal(code, 0);
    // Had the host asked, the listener's write would have been finished before the exit.
    assert.equal(existsSync(marker), false);
    assert.ok(existsSync(windowStateFile(home)));
  } finally {
    await host.stop();
  }
});

test("the page's own window.close() ends the program too", async () => {
  const home = freshHome();
  const host = await startHost({ display: screen.display, home });
  try {
    host.page.evaluate(() => window.close()).catch(() => {});
    const { code } = await waitFor(() => host.exited, { what: 'the exit' });
    assert.equal(code, 0);
  } finally {
    await host.stop();
  }
});
