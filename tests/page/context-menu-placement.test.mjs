// Where the context menu opens: at the pointer when it fits, above the pointer near the bottom
// edge, left of it near the right edge, centred and kept inside a window too short for it; also
// with the chrome zoomed by the interface scale.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { addNote, menuEntries, rightClick } from '../support/context-menu.mjs';

const session = pageSession();
const MARGIN = 8;

// The menu's rectangle on screen (whatever the engine's zoom model) once its short rise has
// ended, and the window's size.
async function menuBox(page) {
  await page.waitForFunction(() => document.getElementById('context-menu').getAnimations().length === 0);
  return page.evaluate(() => ({
    ...getChromeScreenRect(document.getElementById('context-menu')), windowWidth: innerWidth, windowHeight: innerHeight,
  }));
}

// Fills the window with one code note (the tallest menu), so every click lands on it.
async function boardWithNote(page) {
  const id = await addNote(page, { dx: 0, dy: 0, title: 'Code', type: 'code', extra: { content: 'x', w: '4000px', h: '3000px' } });
  await page.evaluate((noteId) => {
    const view = getVisibleViewport();
    const note = document.getElementById(noteId);
    note.style.left = `${view.x - 100}px`;
    note.style.top = `${view.y - 100}px`;
  }, id);
  return id;
}

const near = (a, b) => Math.abs(a - b) < 1.5;

const CASES = [
  { name: 'in the middle: at the pointer', at: (w, h) => [w / 2, h / 2],
    expect: (box, [x, y]) => near(box.left, x) && near(box.top, y) },
  { name: 'near the bottom: above the pointer', at: (w, h) => [w / 2, h - 20],
    expect: (box, [x, y]) => near(box.left, x) && near(box.bottom, y) },
  // Above the dock, which sits in the middle of the right edge.
  { name: 'near the right edge: left of the pointer', at: (w) => [w - 30, 130],
    expect: (box, [x, y]) => near(box.right, x) && near(box.top, y) },
  { name: 'in the bottom right corner: above and left of the pointer', at: (w, h) => [w - 10, h - 10],
    expect: (box, [x, y]) => near(box.right, x) && near(box.bottom, y) },
];

for (const { name, at, expect } of CASES) {
  test(`a note menu opened ${name}`, async () => {
    const page = await session.openBoard();
    await boardWithNote(page);
    const size = await page.evaluate(() => [innerWidth, innerHeight]);
    const point = at(...size).map(Math.round);
    await rightClick(page, ...point);
    assert.ok(await menuEntries(page), 'the menu is open');
    const box = await menuBox(page);
    assert.ok(expect(box, point), JSON.stringify({ point, box }));
    assert.ok(box.left >= MARGIN - 0.5 && box.right <= box.windowWidth && box.top >= 0 && box.bottom <= box.windowHeight,
      JSON.stringify(box));
  });
}

test('in a window too short for the menu above or below the pointer, it is centred on it and kept inside', async () => {
  const page = await session.openBoard({ viewport: { width: 900, height: 420 } });
  // A window this small scales the chrome down by itself; the menu is measured at full size.
  await page.evaluate(() => applyUIScale(1, true));
  await boardWithNote(page);
  const point = [300, 230];
  await rightClick(page, ...point);
  const box = await menuBox(page);
  // A code note's menu is taller than either side of the pointer here.
  assert.ok(box.height > point[1] - MARGIN && box.height > 420 - point[1] - MARGIN, JSON.stringify(box));
  assert.ok(box.top >= MARGIN - 0.5 && box.bottom <= 420 - MARGIN + 0.5, JSON.stringify(box));
  const centred = Math.max(MARGIN, Math.min(point[1] - box.height / 2, 420 - box.height - MARGIN));
  assert.ok(near(box.top, centred), JSON.stringify({ box, centred }));
});

test('with the chrome zoomed 1.5 times the menu still opens at the pointer and near the edges inside the window', async () => {
  const page = await session.openBoard();
  await boardWithNote(page);
  await page.evaluate(() => { document.getElementById('context-menu').style.zoom = '1.5'; });
  await rightClick(page, 400, 150);
  let box = await menuBox(page);
  assert.ok(near(box.left, 400) && near(box.top, 150), JSON.stringify(box));
  const hit = await page.evaluate(([x, y]) => Boolean(document.elementFromPoint(x, y)?.closest('#context-menu')), [box.left + 20, box.top + 20]);
  assert.equal(hit, true, 'the menu is drawn where the pointer sees it');
  await page.mouse.click(20, 400);
  await rightClick(page, 1270, 790);
  box = await menuBox(page);
  assert.ok(near(box.right, 1270) && near(box.bottom, 790), JSON.stringify(box));
});
