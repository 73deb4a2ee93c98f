// When a right click opens its menu: once, when the button is released, whether the browser asks
// for the menu on the press (Chromium on Linux) or after the release (Windows); never after a
// long press that opened a settings dialog during the hold.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { frames, pageSession } from '../support/page-harness.mjs';
import { addNote, centerOf } from '../support/context-menu.mjs';

const session = pageSession();

// Counts how often the menu opens.
async function boardWithNote(page) {
  const id = await addNote(page, { dx: 300, dy: 200, title: 'Press', type: 'regular', extra: { content: 'words' } });
  await page.evaluate(() => {
    window.__menuOpens = 0;
    const menu = document.getElementById('context-menu');
    let open = false;
    new MutationObserver(() => {
      const now = menu.classList.contains('is-open');
      if (now && !open) window.__menuOpens += 1;
      open = now;
    }).observe(menu, { attributes: true, attributeFilter: ['class'] });
  });
  return centerOf(page, `#${id} .note-body`);
}

const opens = async (page) => {
  await frames(page, 2);
  return page.evaluate(() => window.__menuOpens);
};

// The platform's events of a right click in the Windows order: press, release, then the request;
// `longPress` marks the long press fired during the hold, as it does when it opens its dialog.
function windowsOrderClick(page, { x, y }, { longPress = false } = {}) {
  return page.evaluate(([px, py, fired]) => {
    const target = document.elementFromPoint(px, py);
    const fire = (type) => target.dispatchEvent(new MouseEvent(type, {
      bubbles: true, cancelable: true, button: 2, buttons: type === 'mousedown' ? 2 : 0, clientX: px, clientY: py,
    }));
    fire('mousedown');
    if (fired) state.longPressFired = true;
    fire('mouseup');
    fire('contextmenu');
  }, [x, y, longPress]);
}

test('the menu waits for the release when the browser asks for it on the press, and opens once', async () => {
  const page = await session.openBoard();
  const at = await boardWithNote(page);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down({ button: 'right' });
  assert.equal(await opens(page), 0, 'nothing opens while the button is held');
  await page.mouse.up({ button: 'right' });
  assert.equal(await opens(page), 1);
  await page.mouse.click(at.x + 400, at.y + 300);
  await page.mouse.click(at.x, at.y, { button: 'right' });
  assert.equal(await opens(page), 2, 'the next right click opens it again');
});

test('the menu opens once when the browser asks for it after the release', async () => {
  const page = await session.openBoard();
  const at = await boardWithNote(page);
  await windowsOrderClick(page, at);
  assert.equal(await opens(page), 1);
});

test('after a long press that fired, neither order opens the menu', async () => {
  const page = await session.openBoard();
  const at = await boardWithNote(page);
  await page.mouse.move(at.x, at.y);
  await page.mouse.down({ button: 'right' });
  await page.evaluate(() => { state.longPressFired = true; });
  await page.mouse.up({ button: 'right' });
  assert.equal(await opens(page), 0, 'press order');
  await page.evaluate(() => { state.longPressFired = false; });
  await windowsOrderClick(page, at, { longPress: true });
  assert.equal(await opens(page), 0, 'release order');
  await page.evaluate(() => { state.longPressFired = false; });
  await page.mouse.click(at.x, at.y, { button: 'right' });
  assert.equal(await opens(page), 1, 'a short press afterwards');
});
