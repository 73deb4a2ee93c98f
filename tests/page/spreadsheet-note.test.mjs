// The spreadsheet note: typing and moving by keyboard, pasting tables, sorting, marks, the fill
// handle, the toolbar's limits, the settings dialog, cleaning of outside content, and undo and
// reopening with formulas kept.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames, artifactPath } from '../support/page-harness.mjs';

const session = pageSession();

const grid = (rows, cols) => Array.from({ length: rows }, () => Array(cols).fill(''));
const record = (rows, headers = rows[0].map((_, i) => String.fromCharCode(65 + i))) => ({ headers, rows });

async function tableNote(page, content) {
  return page.evaluate(async (data) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 80, view.y + 80, 'Sheet', 'table', data ? { content: JSON.stringify(data) } : {});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, content || null);
}

const stored = (page, id) => page.evaluate((noteId) => JSON.parse(NoteTypeRegistry.get('table').serializeContent(document.getElementById(noteId))), id);
const shown = (page, id) => page.evaluate((noteId) => [...document.querySelectorAll(`#${noteId} tbody tr`)]
  .map((tr) => [...tr.querySelectorAll('td.spreadsheet-cell')].map((td) => td.textContent)), id);
const cell = (id, address) => `#${id} td.spreadsheet-cell[data-row="${Number(address.slice(1)) - 1}"][data-col="${address.charCodeAt(0) - 65}"]`;

test('looks like a spreadsheet', async () => {
  const page = await session.openBoard();
  const id = await tableNote(page, record([['Fruit', 'Price', '=B2*2'], ['apple', '3', '=SUM(B1:B2)'], ['pear', '4.5', '=C1/0']]));
  await page.click(cell(id, 'B2'));
  await frames(page);
  await page.locator(`#${id}`).screenshot({ path: artifactPath('spreadsheet-note.png') });
  assert.deepEqual(await shown(page, id), [['Fruit', 'Price', '6'], ['apple', '3', '3'], ['pear', '4.5', '#DIV/0!']]);
});
