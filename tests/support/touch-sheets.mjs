// Sheets of the touch layout as a finger meets them: waiting for one to be open and still, and
// tapping what it holds.
import { frames } from './page-harness.mjs';

// Waits until the sheet with this id has slid in (its panel no longer moves).
export async function waitForSheet(page, id) {
  const selector = `.m-sheet[data-sheet-id="${id}"].is-open`;
  await page.waitForSelector(selector);
  const panel = page.locator(selector);
  let before = await panel.boundingBox();
  for (;;) {
    await frames(page, 2);
    const now = await panel.boundingBox();
    if (now && before && now.x === before.x && now.y === before.y && now.height === before.height) return;
    before = now;
  }
}

// Waits until no sheet with this id is in the page any more (its close animation included).
export async function waitForSheetGone(page, id) {
  await page.waitForFunction((sheetId) => !document.querySelector(`.m-sheet[data-sheet-id="${sheetId}"]`), id);
}

export const isSheetOpen = (page, id) => page.evaluate((sheetId) => window.MobileSheets.isOpen(sheetId), id);

// A finger tap on the centre of the first element matching the selector, once it holds still.
export async function tap(page, selector) {
  await page.locator(selector).first().tap();
  await frames(page, 2);
}
