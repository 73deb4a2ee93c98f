// The page inside the desktop program: its own title bar with the header merged into it, the
// three window buttons, moving the window by dragging the bar, and closing without losing work.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  clickDrawn, dragPointer, freshHome, sleep, startDisplay, startHost, waitFor, waitForShell, waitForWindowWidth, watchHostPage,
  windowGeometry, windowState, xdotool as xdotoolOn,
} from '../support/host-harness.mjs';

let screen;
before(async () => { screen = await startDisplay({ width: 1920, height: 1080 }); });
after(() => screen?.stop());

const xdotool = (...args) => xdotoolOn(screen.display, ...args);

// A point of the page in screen coordinates of the X server: the element's centre, or a point
// `inset` px from its left edge (the spacer's centre lies under the centred title chip).
async function screenPoint(page, geometry, selector, inset = null) {
  const local = await page.evaluate(([sel, fromLeft]) => {
    const rect = document.querySelector(sel).getBoundingClientRect();
    return { x: fromLeft === null ? rect.left + rect.width / 2 : rect.left + fromLeft, y: rect.top + rect.height / 2 };
  }, [selector, inset]);
  return { x: Math.round(geometry.x + local.x), y: Math.round(geometry.y + local.y) };
}

test('boots in the host under its policy with the merged title bar', async () => {
  const home = freshHome();
  const host = await startHost({ display: screen.display, home });
  try {
    const problems = await watchHostPage(host.page);
    await host.page.reload({ waitUntil: 'load' });
    await waitForShell(host.page);
    const shell = await host.page.evaluate(() => ({
      titlebar: getComputedStyle(document.getElementById('host-titlebar')).display,
      classes: ['host-app', 'host-merged-topbar'].filter((name) => document.body.classList.contains(name)),
      header: getComputedStyle(document.getElementById('app-header')).display,
      slots: [...document.querySelectorAll('#host-titlebar > div')].map((el) => el.className),
      merged: !!document.querySelector('.host-merged-left .header-left #btn-file-menu'),
      viewportTop: document.getElementById('canvas-viewport').style.top,
      optionsBottom: Math.round(document.getElementById('options-bar').getBoundingClientRect().bottom),
    }));
    assert.deepEqual(shell.classes, ['host-app', 'host-merged-topbar']);
    assert.equal(shell.titlebar, 'flex');
    assert.equal(shell.header, 'none');
    assert.deepEqual(shell.slots, ['titlebar-drag-region', 'host-merged-left', 'host-merged-center', 'host-merged-spacer',
      'host-merged-right', 'titlebar-controls']);
    assert.equal(shell.merged, true);
    assert.equal(shell.viewportTop, `${shell.optionsBottom}px`);

    // The board starts under the bar alone when the tool has no options.
    const noteTop = await host.page.evaluate(() => {
      window.setTool('note');
      return document.getElementById('canvas-viewport').style.top;
    });
    assert.equal(noteTop, '40px');

    // Menus in chrome zoomed 1.5 times open under their word, also in this engine's zoom model.
    await host.page.evaluate(() => {
      for (const el of document.querySelectorAll('#host-titlebar, .dropdown-menu')) el.style.zoom = '1.5';
    });
    // The pointer goes where the helper says the word is on screen.
    const wordAt = await host.page.evaluate(() => {
      const rect = getChromeScreenRect(document.getElementById('btn-edit-menu'));
      return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    });
    await host.page.mouse.click(wordAt.x, wordAt.y);
    const placement = () => host.page.evaluate(() => {
      const word = getChromeScreenRect(document.getElementById('btn-edit-menu'));
      const box = getChromeScreenRect(document.getElementById('edit-menu'));
      const hit = document.elementFromPoint(word.left + 12, word.bottom + 16);
      return { word, box, hitsMenu: !!hit?.closest('#edit-menu') };
    });
    const placedRight = (seen) => Math.abs(seen.box.left - seen.word.left) < 1.5 && Math.abs(seen.box.top - (seen.word.bottom + 4)) < 1.5;
    // Wait out the menu's short entrance animation, which slides it by a few pixels.
    const menu = await waitFor(async () => {
      const seen = await placement();
      return placedRight(seen) ? seen : null;
    }, { what: 'the menu under its word', timeout: 5000 }).catch(placement);
    assert.ok(placedRight(menu), JSON.stringify(menu));
    assert.equal(menu.hitsMenu, true, 'the menu is drawn where the pointer sees it');
    assert.deepEqual(problems, []);
  } finally {
    await host.stop();
  }
});

test('the title bar buttons minimise, maximise and restore, and close after saving settings and the board', async () => {
  const home = freshHome();
  let host = await startHost({ display: screen.display, home });
  try {
    await waitForShell(host.page);
    let geometry = await waitForWindowWidth(screen.display, host.child.pid, 1920, 'a maximized window');

    await clickDrawn(host.page, '#titlebar-maximize');
    geometry = await waitForWindowWidth(screen.display, host.child.pid, 1400, 'the restored size');
    await clickDrawn(host.page, '#titlebar-maximize');
    await waitFor(async () => (await windowState(screen.display, geometry.id)).maximized, { what: 'maximized again' });

    await clickDrawn(host.page, '#titlebar-minimize');
    await waitFor(async () => (await windowState(screen.display, geometry.id)).minimized, { what: 'minimised' });
    await host.page.evaluate(() => __HOST__.core.invoke('window_toggle_maximize'));
    await waitFor(async () => !(await windowState(screen.display, geometry.id)).minimized, { what: 'shown again' });

    // Changes the page has not stored yet: a setting and an unsaved board.
    await host.page.evaluate(() => {
      state.eraserWidth = 41;
      const view = getVisibleViewport();
      createNote(view.x + 200, view.y + 200, 'Kept on close', 'default', { content: 'board edit' });
      markProjectDirty();
    });
    clickDrawn(host.page, '#titlebar-close').catch(() => {});
    const { code } = await host.exited;
    assert.equal(code, 0);

    host = await startHost({ display: screen.display, home });
    // The desktop program keeps its autosave in a file of its data folder.
    const kept = await host.page.evaluate(async () => ({
      eraser: JSON.parse(localStorage.getItem('quorvane.settings.v1')).eraserWidth,
      autosave: JSON.stringify(await AutosaveFileStore.readSnapshot()),
    }));
    assert.equal(kept.eraser, 41);
    assert.match(kept.autosave, /Kept on close/);
  } finally {
    await host.stop();
  }
});

test('dragging the title bar moves the window; a double click toggles maximise', async () => {
  const home = freshHome();
  const host = await startHost({ display: screen.display, home });
  try {
    await waitForShell(host.page);
    const hasDragging = await host.page.evaluate(() => typeof __HOST__.window?.getCurrentWindow?.().startDragging === 'function');
    assert.equal(hasDragging, true, 'the host offers startDragging');
    await host.page.evaluate(() => __HOST__.core.invoke('window_toggle_maximize'));
    let geometry = await waitForWindowWidth(screen.display, host.child.pid, 1400, 'the restored size');

    const from = await screenPoint(host.page, geometry, '.host-merged-spacer', 40);
    await dragPointer(screen.display, from, { dx: -15, dy: 10 });
    const moved = await waitFor(async () => {
      const seen = await windowGeometry(screen.display, host.child.pid);
      // The system move starts with the first motion after the press, so a few pixels may be lost.
      return Math.abs(seen.x - (geometry.x - 150)) <= 20 && Math.abs(seen.y - (geometry.y + 100)) <= 20 ? seen : null;
    }, { what: 'the window to follow the pointer', timeout: 5000 });
    assert.equal(moved.width, 1400);

    // A press on a menu word is not a drag: the window stays where it is.
    geometry = moved;
    const word = await screenPoint(host.page, geometry, '#btn-edit-menu');
    await xdotool('mousemove', String(word.x), String(word.y));
    await xdotool('mousedown', '1');
    await xdotool('mousemove', String(word.x + 120), String(word.y + 80));
    await xdotool('mouseup', '1');
    await sleep(500);
    const still = await windowGeometry(screen.display, host.child.pid);
    assert.deepEqual([still.x, still.y], [geometry.x, geometry.y]);
    await xdotool('key', 'Escape');

    const spacer = await screenPoint(host.page, geometry, '.host-merged-spacer', 40);
    await xdotool('mousemove', String(spacer.x), String(spacer.y));
    await sleep(200);
    await xdotool('click', '--repeat', '2', '--delay', '80', '1');
    await waitFor(async () => (await windowState(screen.display, geometry.id)).maximized, { what: 'maximized by a double click' });
  } finally {
    await host.stop();
  }
});
