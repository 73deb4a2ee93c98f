// Right clicks on the board and what the context menu then shows.
import { frames } from './page-harness.mjs';

export const PIXEL_PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

// A real right click: press, then release, each in its own frame (the menu opens on release).
export async function rightClick(page, x, y) {
  await page.mouse.move(x, y);
  await page.mouse.down({ button: 'right' });
  await frames(page, 1);
  await page.mouse.up({ button: 'right' });
  await frames(page, 2);
}

export const centerOf = (page, selector) => page.evaluate((sel) => {
  const rect = document.querySelector(sel).getBoundingClientRect();
  return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
}, selector);

// The open menu's entries in order: its header, each row's label (an unlabelled row shows its
// select's value in brackets) and each item; null while the menu is closed.
export function menuEntries(page) {
  return page.evaluate(() => {
    const menu = document.getElementById('context-menu');
    if (!menu.classList.contains('is-open') || getComputedStyle(menu).display === 'none') return null;
    return [...menu.querySelectorAll('.ctx-header, .ctx-row, .ctx-item, .ctx-more-trigger')].map((el) => {
      if (!el.classList.contains('ctx-row')) return el.textContent;
      return el.querySelector('.ctx-label')?.textContent || `[${el.querySelector('select')?.value}]`;
    });
  });
}

// A note built at a point of the visible board (offsets in board pixels from its top-left).
export function addNote(page, { dx, dy, title = 'Note', type, extra = {} }) {
  return page.evaluate(([x, y, name, kind, options]) => {
    const view = getVisibleViewport();
    return createNote(view.x + x, view.y + y, name, kind, options);
  }, [dx, dy, title, type, extra]);
}

// A straight drawing across the visible board.
export function addLine(page, { dx, dy, length = 300, width = 6, id = 'line-probe' }) {
  return page.evaluate(([x, y, span, strokeWidth, lineId]) => {
    const view = getVisibleViewport();
    const record = {
      stroke: '#0f766e', fill: 'none', width: strokeWidth, layerOrder: null, dash: false, arrow: false, opacity: 1,
      fillOpacity: 1, rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, points: null,
      d: `M ${view.x + x} ${view.y + y} L ${view.x + x + span} ${view.y + y}`,
    };
    return ItemRecords.buildDrawing(record, lineId).id;
  }, [dx, dy, length, width, id]);
}
