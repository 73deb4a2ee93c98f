// The UI scale inside the desktop program, whose engine (Chromium 102) reports zoomed rectangles
// in the element's own pixels: the title bar, options bar and board stack without gaps, menus open
// under their word and Settings takes the pointer where it is drawn, and the scale is kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { clickDrawn, freshHome, startDisplay, startHost, waitFor, waitForShell, watchHostPage } from '../support/host-harness.mjs';

let screen;
before(async () => { screen = await startDisplay({ width: 1920, height: 1080 }); });
after(() => screen?.stop());

// The chrome's stacking and the pointer's view of it, all in screen pixels (the shared helper).
function chromeAt(page) {
  return page.evaluate(() => {
    const screenRect = (id) => getChromeScreenRect(document.getElementById(id));
    return {
      scale: state.uiScale,
      offset: getComputedStyle(document.documentElement).getPropertyValue('--titlebar-offset').trim(),
      titlebarBottom: Math.round(screenRect('host-titlebar').bottom),
      optionsTop: Math.round(screenRect('options-bar').top),
      optionsBottom: Math.round(screenRect('options-bar').bottom),
      viewportTop: Math.round(document.getElementById('canvas-viewport').getBoundingClientRect().top),
      statsTop: Math.round(screenRect('perf-stats').top),
      statsLeft: Math.round(screenRect('perf-stats').left),
    };
  });
}

test('at UI scale 150 % the chrome stacks, menus and Settings answer the pointer where drawn, and the scale is kept', async () => {
  const home = freshHome();
  let host = await startHost({ display: screen.display, home });
  try {
    const problems = await watchHostPage(host.page);
    await waitForShell(host.page);
    await host.page.evaluate(() => {
      window.setTool('pen');
      window.togglePerfStats(true);
      window.openSettings();
      const field = document.getElementById('ui-scale-input');
      field.value = '150';
      field.dispatchEvent(new Event('change', { bubbles: true }));
      window.closeAllWindows();
    });
    const chrome = await chromeAt(host.page);
    assert.equal(chrome.scale, 1.5);
    assert.equal(chrome.offset, '60px', 'the 40 px title bar, scaled');
    assert.equal(chrome.titlebarBottom, 60);
    assert.equal(chrome.optionsTop, chrome.titlebarBottom, 'the options bar starts where the title bar ends');
    assert.equal(chrome.viewportTop, chrome.optionsBottom, 'the board starts under the options bar');
    assert.deepEqual([chrome.statsTop, chrome.statsLeft], [chrome.optionsBottom + 8, 6], 'the performance panel sits under the chrome');

    const wordAt = await host.page.evaluate(() => {
      const rect = getChromeScreenRect(document.getElementById('btn-edit-menu'));
      return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    });
    await host.page.mouse.click(wordAt.x, wordAt.y);
    const placement = () => host.page.evaluate(() => {
      const word = getChromeScreenRect(document.getElementById('btn-edit-menu'));
      const box = getChromeScreenRect(document.getElementById('edit-menu'));
      const hit = document.elementFromPoint(word.left + 12, word.bottom + 16);
      return { word, box, hitsMenu: !!hit?.closest('#edit-menu'), zoom: getComputedStyle(document.getElementById('edit-menu')).zoom };
    });
    const placedRight = (seen) => Math.abs(seen.box.left - seen.word.left) < 1.5 && Math.abs(seen.box.top - (seen.word.bottom + 4)) < 1.5;
    const menu = await waitFor(async () => {
      const seen = await placement();
      return placedRight(seen) ? seen : null;
    }, { what: 'the menu under its word', timeout: 5000 }).catch(placement);
    assert.ok(placedRight(menu), JSON.stringify(menu));
    assert.equal(menu.zoom, '1.5', 'menus take the UI scale');
    assert.equal(menu.hitsMenu, true, 'the menu is drawn where the pointer sees it');
    await host.page.evaluate(() => window.openSettings());
    // A settings page button, clicked where the helper says it is on screen, switches the page.
    const navAt = await host.page.evaluate(() => {
      const rect = getChromeScreenRect(document.querySelector('.settings-nav-item[data-settings-page="layout"]'));
      return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    });
    await waitFor(() => host.page.evaluate(() => document.getAnimations().every((a) => a.playState !== 'running')),
      { what: 'the window to settle' });
    await host.page.mouse.click(navAt.x, navAt.y);
    const active = await host.page.evaluate(() => document.querySelector('#modal-settings .settings-page.active')?.dataset.page);
    assert.equal(active, 'layout');

    assert.deepEqual(problems, []);
    // Closed as a user closes it: the engine writes its storage to disk only on an orderly end.
    await host.page.evaluate(() => window.closeAllWindows());
    clickDrawn(host.page, '#titlebar-close').catch(() => {});
    assert.equal((await host.exited).code, 0);
  } finally {
    await host.stop();
  }

  host = await startHost({ display: screen.display, home });
  try {
    await waitForShell(host.page);
    await host.page.evaluate(() => window.setTool('pen'));
    const kept = await chromeAt(host.page);
    assert.deepEqual([kept.scale, kept.offset, kept.optionsTop], [1.5, '60px', 60], 'kept across a restart');
  } finally {
    await host.stop();
  }
});
