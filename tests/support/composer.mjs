// The note composer as a user reaches it: a right click on empty board, then a kind chosen in
// its themed kind list.
import { frames } from './page-harness.mjs';
import { toBoard } from './board-pointer.mjs';

// A real right click on empty board, optionally zoomed and scrolled first; gives the board point
// under the pointer, where the new note must land.
export async function openComposer(page, client = { x: 640, y: 420 }, { zoom } = {}) {
  if (zoom) {
    await page.evaluate((scale) => {
      applyCanvasZoom(scale);
      const viewport = document.getElementById('canvas-viewport');
      viewport.scrollLeft += 137;
      viewport.scrollTop += 59;
    }, zoom);
    await frames(page);
  }
  const point = await toBoard(page, client.x, client.y);
  await page.mouse.click(client.x, client.y, { button: 'right' });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('modal-create')).display === 'flex');
  await frames(page);
  return point;
}

export async function chooseKind(page, value) {
  await page.locator('.cd-wrapper', { has: page.locator('#new-note-type') }).locator('.cd-trigger').click();
  await page.locator(`.cd-panel .cd-option[data-value="${value}"]:visible`).click();
  await frames(page);
}
