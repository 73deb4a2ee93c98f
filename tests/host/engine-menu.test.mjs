// A right click in the desktop program never shows the web engine's own menu (Back, Reload, View
// Source...; its Reload would drop the board), even where the page leaves the click alone; the page
// still receives the click and opens its own menus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import {
  freshHome, sleep, startDisplay, startHost, waitFor, waitForShell, windowGeometry, xdotool as xdotoolOn,
} from '../support/host-harness.mjs';

const run = promisify(execFile);
let screen;
let host;

before(async () => {
  screen = await startDisplay({ width: 1600, height: 1000 });
  host = await startHost({ display: screen.display, home: freshHome() });
  await waitForShell(host.page);
});
after(async () => {
  await host?.stop();
  screen?.stop();
});

const xdotool = (...args) => xdotoolOn(screen.display, ...args);

// Top-level windows the X server shows: a popup menu is one of them.
async function viewableWindows() {
  const env = { ...process.env, DISPLAY: screen.display };
  const { stdout } = await run('xwininfo', ['-root', '-children'], { env });
  const ids = [...stdout.matchAll(/^\s+(0x[0-9a-f]+)/gm)].map((match) => match[1]);
  const shown = [];
  for (const id of ids) {
    const info = await run('xwininfo', ['-id', id], { env }).then((result) => result.stdout, () => '');
    if (info.includes('IsViewable')) shown.push(id);
  }
  return shown;
}

// Right-clicks at a point of the page (page pixels) with the real X pointer; returns the windows
// that appeared and how many context-menu requests the page received.
async function rightClickAt(point) {
  const geometry = await windowGeometry(screen.display, host.child.pid);
  await host.page.evaluate(() => { window.__contextRequests = 0; });
  const before = new Set(await viewableWindows());
  await xdotool('mousemove', geometry.x + point.x, geometry.y + point.y);
  await sleep(200);
  await xdotool('click', 3);
  await waitFor(() => host.page.evaluate(() => window.__contextRequests > 0), { what: 'the page to receive the right click' });
  // A native menu takes a moment to map.
  await sleep(1000);
  const appeared = (await viewableWindows()).filter((id) => !before.has(id));
  const seen = await host.page.evaluate(() => ({
    requests: window.__contextRequests,
    pageMenu: document.getElementById('context-menu').classList.contains('is-open'),
  }));
  await xdotool('key', 'Escape');
  await sleep(200);
  return { appeared, ...seen };
}

test('a right click on the board or where the page leaves it alone shows no engine menu', async () => {
  await host.page.evaluate(() => {
    window.addEventListener('contextmenu', (event) => {
      window.__contextRequests += 1;
      // The probe's clicks never reach the page's own handling: the engine decides alone.
      if (event.target.id === 'engine-menu-probe') event.stopImmediatePropagation();
    }, true);
    const probe = document.createElement('div');
    probe.id = 'engine-menu-probe';
    probe.style.cssText = 'position:fixed;left:300px;top:300px;width:200px;height:120px;z-index:99999;background:#eee;';
    document.body.appendChild(probe);
  });

  const probe = await rightClickAt({ x: 400, y: 360 });
  assert.deepEqual(probe, { appeared: [], requests: 1, pageMenu: false }, 'where the page leaves the click to the engine');
  assert.equal(await host.page.evaluate(() => Boolean(document.getElementById('engine-menu-probe'))), true,
    'the page was not reloaded');
  await host.page.evaluate(() => document.getElementById('engine-menu-probe').remove());

  await host.page.evaluate(() => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 700, view.y + 300, 'Menu here', 'regular', { content: 'words' });
    const rect = document.getElementById(id).querySelector('.note-body').getBoundingClientRect();
    window.__noteAt = { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
  });
  const noteAt = await host.page.evaluate(() => window.__noteAt);
  const onNote = await rightClickAt(noteAt);
  assert.deepEqual(onNote, { appeared: [], requests: 1, pageMenu: true }, 'only the page menu opens on a note');
});

// Screen pixels of a point near an element's left end, where it is drawn in the zoomed chrome.
async function screenPointOf(selector) {
  const geometry = await windowGeometry(screen.display, host.child.pid);
  const local = await host.page.evaluate((sel) => {
    const rect = getChromeScreenRect(document.querySelector(sel));
    return { x: rect.left + Math.min(24, rect.width / 2), y: rect.top + rect.height / 2 };
  }, selector);
  return { x: Math.round(geometry.x + local.x), y: Math.round(geometry.y + local.y) };
}

async function chooseFromFieldMenu(field, label) {
  const at = await screenPointOf(field);
  await xdotool('mousemove', at.x, at.y);
  await sleep(150);
  await xdotool('click', 3);
  await waitFor(() => host.page.evaluate(() => document.getElementById('context-menu').classList.contains('is-open')),
    { what: 'the field menu' });
  const items = await host.page.$$eval('#context-menu .ctx-item', (list) => list.map((item) => item.textContent));
  const index = items.indexOf(label);
  assert.notEqual(index, -1, `${label} in ${items}`);
  const item = await screenPointOf(`#context-menu .ctx-item:nth-of-type(${index + 1})`);
  await xdotool('mousemove', item.x, item.y);
  await sleep(150);
  await xdotool('click', 1);
  await sleep(300);
}

test("a text field's Copy and Paste work through the page's own menu", async () => {
  const field = '#app-dialog-field-value';
  await host.page.evaluate(() => { window.__answer = AppDialogs.prompt({ title: 'Name', initialValue: 'copied words' }); });
  await waitFor(() => host.page.evaluate((sel) => Boolean(document.querySelector(sel)), field), { what: 'the prompt' });
  await host.page.evaluate((sel) => {
    const input = document.querySelector(sel);
    input.focus();
    input.setSelectionRange(0, input.value.length);
  }, field);
  await chooseFromFieldMenu(field, 'Copy');
  await host.page.evaluate((sel) => {
    const input = document.querySelector(sel);
    input.value = '';
    input.focus();
  }, field);
  await chooseFromFieldMenu(field, 'Paste');
  await waitFor(() => host.page.evaluate((sel) => document.querySelector(sel).value === 'copied words', field),
    { what: 'the pasted text', timeout: 5000 });
  await host.page.evaluate(() => closeAppDialog());
});

test('with the chrome zoomed 1.5 times the note menu opens at the pointer in this engine too', async () => {
  const geometry = await windowGeometry(screen.display, host.child.pid);
  const local = await host.page.evaluate(() => {
    document.getElementById('context-menu').style.zoom = '1.5';
    const view = getVisibleViewport();
    const id = createNote(view.x + 200, view.y + 150, 'Zoomed menu', 'regular', { content: 'words' });
    const rect = document.getElementById(id).querySelector('.note-body').getBoundingClientRect();
    return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
  });
  await xdotool('mousemove', geometry.x + local.x, geometry.y + local.y);
  await sleep(150);
  await xdotool('click', 3);
  const seen = await waitFor(() => host.page.evaluate(([x, y]) => {
    const menu = document.getElementById('context-menu');
    // Measured once its short rise has ended.
    if (!menu.classList.contains('is-open') || menu.getAnimations().length) return null;
    const box = getChromeScreenRect(menu);
    return { left: box.left, top: box.top, hits: Boolean(document.elementFromPoint(x + 20, y + 20)?.closest('#context-menu')) };
  }, [local.x, local.y]), { what: 'the zoomed menu' });
  await xdotool('key', 'Escape');
  await host.page.evaluate(() => { document.getElementById('context-menu').style.zoom = ''; });
  assert.ok(Math.abs(seen.left - local.x) < 1.5 && Math.abs(seen.top - local.y) < 1.5, JSON.stringify({ seen, local }));
  assert.equal(seen.hits, true, 'the menu is drawn where the pointer sees it');
});
