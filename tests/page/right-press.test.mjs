// When a right click opens its menu: once, when the button is released, whether the browser asks
// for the menu on the press (Chromium on Linux) or after the release (Windows); never after a
// long press that opened a settings dialog during the hold.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { frames, pageSession, pauseClock } from '../support/page-harness.mjs';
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

// The platform's events of a right click in the Windows order: press, release, then the request.
function windowsOrder(page, { x, y }, types) {
  return page.evaluate(([px, py, list]) => {
    const target = document.elementFromPoint(px, py);
    for (const type of list) {
      target.dispatchEvent(new MouseEvent(type, {
        bubbles: true, cancelable: true, button: 2, buttons: type === 'mousedown' ? 2 : 0, clientX: px, clientY: py,
      }));
    }
  }, [x, y, types]);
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
  await windowsOrder(page, at, ['mousedown', 'mouseup', 'contextmenu']);
  assert.equal(await opens(page), 1);
});

// A rich kind with settings, registered as a kind's module registers it; its long press opens
// the settings dialog. Timers run on the page's fake clock.
async function boardWithRichNote() {
  const page = await session.openBoard({ clock: true });
  await page.clock.runFor(2500);
  await pauseClock(page);
  const at = await page.evaluate(() => {
    NoteTypeRegistry.register({
      name: 'table', label: 'Spreadsheet', category: 'productivity', defaultWidth: '300px', defaultHeight: '200px',
      createBody: () => '<div class="probe-container">cells</div>',
      getModalControls: () => '<input type="number" data-key="rows" value="3">',
    });
    const view = getVisibleViewport();
    const note = document.getElementById(createNote(view.x + 200, view.y + 200, 'Table', 'table', { content: '{}' }));
    const rect = note.getBoundingClientRect();
    window.__menuOpens = 0;
    const menu = document.getElementById('context-menu');
    let open = false;
    new MutationObserver(() => {
      const now = menu.classList.contains('is-open');
      if (now && !open) window.__menuOpens += 1;
      open = now;
    }).observe(menu, { attributes: true, attributeFilter: ['class'] });
    return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
  });
  return { page, at };
}

// Past a menu's or dialog's opening frame and closing phase.
const settle = async (page) => {
  await page.clock.runFor(300);
  return page.evaluate(() => ({
    menus: window.__menuOpens,
    dialog: document.getElementById('modal-note-type-settings').classList.contains('is-open'),
  }));
};

test('a right press held 650 ms on a rich note opens its settings and no menu, in either order', async () => {
  const { page, at } = await boardWithRichNote();
  await page.mouse.move(at.x, at.y);
  await page.mouse.down({ button: 'right' });
  await page.clock.runFor(700);
  await page.mouse.up({ button: 'right' });
  assert.deepEqual(await settle(page), { menus: 0, dialog: true }, 'menu asked for on the press');
  await page.evaluate(() => NoteTypeModal.close());

  await windowsOrder(page, at, ['mousedown']);
  await page.clock.runFor(700);
  await windowsOrder(page, at, ['mouseup', 'contextmenu']);
  assert.deepEqual(await settle(page), { menus: 0, dialog: true }, 'menu asked for after the release');
  await page.evaluate(() => NoteTypeModal.close());

  // The dialog closed again (Escape) before the button was let go: still this click's menu stays shut.
  await page.mouse.down({ button: 'right' });
  await page.clock.runFor(700);
  await page.keyboard.press('Escape');
  await page.mouse.up({ button: 'right' });
  assert.deepEqual(await settle(page), { menus: 0, dialog: false }, 'dialog closed during the hold');
});

test('a shorter right press on a rich note opens the menu once and no settings', async () => {
  const { page, at } = await boardWithRichNote();
  await page.mouse.move(at.x, at.y);
  await page.mouse.down({ button: 'right' });
  await page.clock.runFor(400);
  await page.mouse.up({ button: 'right' });
  assert.deepEqual(await settle(page), { menus: 1, dialog: false });
  await page.clock.runFor(1000);
  assert.deepEqual(await settle(page), { menus: 1, dialog: false }, 'the long press does not fire after the release');
});
