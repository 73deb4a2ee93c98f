// A right click in a text field of the chrome (dialogs, panels) offers Cut, Copy and Paste, which
// work on the field's selection and the system clipboard; the board's menus stay out of it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { addNote, menuEntries, rightClick } from '../support/context-menu.mjs';

const session = pageSession();
const FIELD = '#app-dialog-field-value';

async function openPrompt(page, { text, readOnly = false }) {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.url('') });
  await page.evaluate(() => { window.__answer = AppDialogs.prompt({ title: 'Name', initialValue: '' }); });
  await page.waitForSelector(FIELD);
  await page.fill(FIELD, text);
  await page.evaluate(([selector, locked]) => {
    const field = document.querySelector(selector);
    field.readOnly = locked;
    field.focus();
    field.setSelectionRange(0, field.value.length);
  }, [FIELD, readOnly]);
}

// Inside the field's text (which is all selected), or past its end, where a right click selects
// no word.
const fieldPoint = (page, { pastText = false } = {}) => page.evaluate(([selector, past]) => {
  const rect = document.querySelector(selector).getBoundingClientRect();
  return { x: past ? rect.right - 20 : rect.left + 24, y: rect.top + rect.height / 2 };
}, [FIELD, pastText]);

const enabledItems = (page) => page.$$eval('#context-menu .ctx-item', (items) => items.map((item) => [item.textContent, !item.disabled]));

async function chooseAt(page, label) {
  const at = await fieldPoint(page);
  await rightClick(page, at.x, at.y);
  await page.click(`#context-menu .ctx-item:text-is("${label}")`);
}

const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());

test('Copy, Cut and Paste act on the field and the clipboard', async () => {
  const page = await session.openBoard();
  await openPrompt(page, { text: 'hello world' });
  const at = await fieldPoint(page);
  await rightClick(page, at.x, at.y);
  assert.deepEqual(await menuEntries(page), ['Cut', 'Copy', 'Paste']);
  assert.deepEqual(await enabledItems(page), [['Cut', true], ['Copy', true], ['Paste', true]]);
  await page.click('#context-menu .ctx-item:text-is("Copy")');
  assert.equal(await clipboard(page), 'hello world');
  assert.equal(await page.inputValue(FIELD), 'hello world');

  await chooseAt(page, 'Cut');
  assert.deepEqual([await page.inputValue(FIELD), await clipboard(page)], ['', 'hello world']);

  await page.evaluate(() => navigator.clipboard.writeText('pasted text'));
  await chooseAt(page, 'Paste');
  await page.waitForFunction((selector) => document.querySelector(selector).value === 'pasted text', FIELD);
});

test('a read-only field offers only Copy; a field without a selection offers only Paste', async () => {
  const page = await session.openBoard();
  await openPrompt(page, { text: 'fixed', readOnly: true });
  const at = await fieldPoint(page);
  await rightClick(page, at.x, at.y);
  assert.deepEqual(await enabledItems(page), [['Cut', false], ['Copy', true], ['Paste', false]]);
  await page.click('#app-dialog-title');
  await page.evaluate((selector) => {
    const field = document.querySelector(selector);
    field.readOnly = false;
    field.focus();
    field.setSelectionRange(2, 2);
  }, FIELD);
  const past = await fieldPoint(page, { pastText: true });
  await rightClick(page, past.x, past.y);
  assert.deepEqual(await enabledItems(page), [['Cut', false], ['Copy', false], ['Paste', true]]);
});

test('with several items selected a right click in a dialog field still opens the field menu', async () => {
  const page = await session.openBoard();
  const ids = [];
  for (const dx of [100, 500, 900]) ids.push(await addNote(page, { dx, dy: 150, title: 'N', type: 'regular', extra: { content: 'n' } }));
  await page.evaluate((list) => BoardSelection.setMany(list), ids);
  await openPrompt(page, { text: 'field' });
  const at = await fieldPoint(page);
  await rightClick(page, at.x, at.y);
  assert.deepEqual(await menuEntries(page), ['Cut', 'Copy', 'Paste']);
  const onTop = await page.evaluate(([x, y]) => Boolean(document.elementFromPoint(x, y)?.closest('#context-menu')), [at.x + 10, at.y + 10]);
  assert.equal(onTop, true, 'the menu lies over the dialog');
});
