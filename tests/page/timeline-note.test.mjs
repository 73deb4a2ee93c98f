// The timeline note: what it shows of its events (how many, relative dates, long descriptions),
// its edits on the board (add, delete, colour, icon, link, typed limits), reordering within one
// note only, date order with unreadable dates, its settings, cleaning of outside content, and
// copying.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames } from '../support/page-harness.mjs';
import { copyKeys } from '../support/clipboard-keys.mjs';

const session = pageSession();

const clocked = new WeakSet();
const event = (date, title, extra = {}) => ({ date, title, description: '', color: '', icon: '', url: '', ...extra });

async function timeline(page, record, at = 60) {
  const id = await page.evaluate(([content, offset]) => {
    const view = getVisibleViewport();
    return createNote(view.x + offset, view.y + 40, 'Timeline', 'timeline', { content: JSON.stringify(content), w: '360px', h: '420px' });
  }, [record, at]);
  // A note is finished in the next frame; under a paused clock, frames come as the clock runs.
  await (clocked.has(page) ? page.clock.runFor(100) : frames(page));
  return id;
}

const recordOf = (page, id) => page.evaluate((noteId) => JSON.parse(captureNoteData(document.getElementById(noteId)).content), id);
const shown = (page, id, selector) => page.locator(`#${id} ${selector}`).allTextContents();
const titles = async (page, id) => (await recordOf(page, id)).events.map((e) => e.title);

// The board under a paused clock at a known moment, its boot overlay run off.
async function boardAt(moment) {
  const page = await session.openBoard({ clock: { time: new Date(Date.parse(moment) - 60000) } });
  await page.clock.pauseAt(new Date(moment));
  await page.clock.runFor(13000);
  clocked.add(page);
  return page;
}

test('relative dates read against today; only the first maxDisplay events show', async () => {
  // 2026-03-15, 12:00:13 UTC once the overlay has been run off.
  const page = await boardAt('2026-03-15T12:00:00Z');
  // [stored date, shown in relative mode]
  const cases = [
    ['2026-03-15', 'Today'],
    ['2026-03-14', 'Yesterday'],
    ['2026-03-16', 'Tomorrow'],
    ['2026-03-18', 'In 3 days'],
    ['2026-03-10', '5 days ago'],
    ['2026-03-05', '1 weeks ago'],
    ['2026-01-14', '2 months ago'],
    ['2025-02-08', '1 years ago'],
    ['someday', 'someday'],
    ['', ''],
  ];
  const id = await timeline(page, { events: cases.map(([date], i) => event(date, `e${i}`)), dateFormat: 'relative' });
  assert.deepEqual(await shown(page, id, '.timeline-date'), cases.map(([, text]) => text));

  const few = await timeline(page, { events: [1, 2, 3, 4, 5].map((n) => event(`2024-01-0${n}`, `t${n}`)), maxDisplay: 3 }, 500);
  assert.deepEqual(await shown(page, few, '.timeline-title'), ['t1', 't2', 't3']);
  await page.click(`#${few} .timeline-add-btn`);
  const after = await recordOf(page, few);
  assert.deepEqual(after.events.map((e) => [e.date, e.title]).at(-1), ['2026-03-15', 'New Event'], 'a new event is dated today in UTC');
  assert.equal(after.events.length, 6);
  assert.equal(await page.locator(`#${few} .timeline-event`).count(), 3);
});

test('events are added, deleted, coloured, given icons and links, and typed up to their limits', async () => {
  const page = await session.openBoard();
  const long = 'd'.repeat(150);
  const id = await timeline(page, { events: [event('2024-01-01', 'one', { description: long }), event('2024-02-01', '')] });
  assert.deepEqual(await shown(page, id, '.timeline-title'), ['one', 'Event'], 'an untitled event reads "Event"');

  // A long description is shortened until asked for in full.
  const desc = `#${id} .timeline-event >> nth=0 >> .timeline-desc`;
  assert.equal(await page.textContent(desc), `${'d'.repeat(100)}...`);
  assert.equal(await page.getAttribute(desc, 'contenteditable'), 'false');
  await page.click(`#${id} .timeline-show-more`);
  assert.deepEqual([await page.textContent(desc), await page.textContent(`#${id} .timeline-show-more`)], [long, 'show less']);
  assert.equal(await page.getAttribute(desc, 'contenteditable'), 'plaintext-only');
  await page.click(`#${id} .timeline-show-more`);
  assert.equal(await page.textContent(desc), `${'d'.repeat(100)}...`);

  // The dot runs through the colours and back to the accent.
  const dot = `#${id} .timeline-event >> nth=1 >> .timeline-dot`;
  const colours = [];
  for (let i = 0; i < 6; i += 1) {
    await page.click(dot);
    colours.push([(await recordOf(page, id)).events[1].color, await page.getAttribute(dot, 'title')]);
  }
  assert.deepEqual(colours, [['#e74c3c', 'red'], ['#27ae60', 'green'], ['#3498db', 'blue'], ['#f1c40f', 'yellow'], ['#9b59b6', 'purple'], ['', 'accent']]);

  // Icons: a choice, a typed one, and none; a press outside closes without a choice.
  const icon = `#${id} .timeline-event >> nth=0 >> .timeline-icon`;
  await page.click(icon);
  assert.equal(await page.locator('.timeline-icon-picker button').count(), 25);
  assert.equal(await page.evaluate(() => document.activeElement.placeholder), 'Type emoji...');
  await page.click('.timeline-icon-picker button[title="\u{1F680}"]');
  assert.equal((await recordOf(page, id)).events[0].icon, '\u{1F680}');
  assert.equal(await page.getAttribute(icon, 'title'), 'Click to change icon');
  await page.click(icon);
  await page.keyboard.type('\u2B50');
  await page.keyboard.press('Enter');
  assert.equal((await recordOf(page, id)).events[0].icon, '\u2B50');
  await page.click(icon);
  await page.mouse.click(900, 700);
  assert.equal(await page.locator('.timeline-icon-picker').count(), 0);
  assert.equal((await recordOf(page, id)).events[0].icon, '\u2B50');
  await page.click(icon);
  await page.click('.timeline-icon-picker button[title="Remove icon"]');
  assert.equal((await recordOf(page, id)).events[0].icon, '');

  // Links: only http and https are kept; an empty answer removes the link; Cancel keeps it.
  // [answer, stored link]
  const answers = [['https://example.org/a', 'https://example.org/a'], ['javascript:alert(1)', ''], ['http://x.test', 'http://x.test'], ['', ''], ['ftp://x.test', '']];
  for (const [answer, stored] of answers) {
    await page.click(`#${id} .timeline-event >> nth=0 >> .timeline-edit-link`, { force: true });
    await page.fill('.app-dialog-field input', answer);
    await page.press('.app-dialog-field input', 'Enter');
    await page.locator('.app-dialog-field input').waitFor({ state: 'hidden' });
    assert.equal((await recordOf(page, id)).events[0].url, stored, answer);
    const link = page.locator(`#${id} .timeline-event >> nth=0 >> a.timeline-link`);
    assert.equal(await link.count(), stored ? 1 : 0, answer);
    if (stored) assert.deepEqual([await link.getAttribute('href'), await link.getAttribute('rel')], [stored, 'noopener noreferrer']);
  }

  // Typing stops at the limits: 50 for a date, 200 for a title.
  for (const [selector, key, limit] of [['.timeline-date', 'date', 50], ['.timeline-title', 'title', 200]]) {
    const field = page.locator(`#${id} .timeline-event >> nth=1 >> ${selector}`);
    await field.click();
    await page.keyboard.press('Control+a');
    await page.keyboard.insertText('x'.repeat(limit + 20));
    await page.keyboard.type('yz');
    assert.equal((await recordOf(page, id)).events[1][key], 'x'.repeat(limit), key);
  }

  // Delete, and at fifty events the add button is gone.
  await page.click(`#${id} .timeline-event >> nth=0 >> .timeline-delete-btn`, { force: true });
  assert.equal((await recordOf(page, id)).events.length, 1);
  const full = await timeline(page, { events: Array.from({ length: 50 }, (_, i) => event('2024-01-01', `e${i}`)) }, 500);
  assert.equal(await page.locator(`#${full} .timeline-add-btn`).count(), 0);
});

test('events reorder within their own note only; a dragged event lands before the one it is dropped on', async () => {
  const page = await session.openBoard();
  const record = { events: ['a', 'b', 'c'].map((title) => event('2024-01-01', title)) };
  const first = await timeline(page, record, 40);
  const second = await timeline(page, record, 480);
  const drag = (fromNote, fromIndex, toNote, toIndex) => page.evaluate(([a, i, b, j]) => {
    const data = new DataTransfer();
    const handle = document.querySelectorAll(`#${a} .timeline-drag-handle`)[i];
    const target = document.querySelectorAll(`#${b} .timeline-event`)[j];
    handle.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
    handle.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: data }));
  }, [fromNote, fromIndex, toNote, toIndex]);
  // [from, index, to, index, first note after, second note after]
  const cases = [
    [first, 0, second, 2, ['a', 'b', 'c'], ['a', 'b', 'c']],
    [first, 0, first, 2, ['b', 'a', 'c'], ['a', 'b', 'c']],
    [first, 2, first, 0, ['c', 'b', 'a'], ['a', 'b', 'c']],
    [second, 1, first, 1, ['c', 'b', 'a'], ['a', 'b', 'c']],
  ];
  for (const [a, i, b, j, one, two] of cases) {
    await drag(a, i, b, j);
    assert.deepEqual([await titles(page, first), await titles(page, second)], [one, two], `${a === first ? 1 : 2}:${i} -> ${b === first ? 1 : 2}:${j}`);
  }
  assert.deepEqual(await shown(page, first, '.timeline-title'), ['c', 'b', 'a']);
});

test('auto-sort keeps date order with unreadable dates last; the settings reach the record', async () => {
  const page = await session.openBoard();
  const id = await timeline(page, { events: [event('2024-05-01', 'may'), event('soon', 'soon'), event('2023-01-01', 'jan'), event('', 'none'), event('later', 'later')] });
  const definition = (settings) => page.evaluate(([noteId, given]) => {
    NoteTypeRegistry.get('timeline').applyModalChanges(document.getElementById(noteId), given);
    return JSON.parse(captureNoteData(document.getElementById(noteId)).content);
  }, [id, settings]);

  let record = await definition({ 'nts-sorted': true });
  assert.deepEqual(record.events.map((e) => e.title), ['none', 'jan', 'may', 'soon', 'later']);
  // A date typed while sorting is on puts its event in place when the field is left.
  const date = page.locator(`#${id} .timeline-event >> nth=4 >> .timeline-date`);
  await date.click();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('2023-06-01');
  await page.evaluate(() => document.activeElement.blur());
  assert.deepEqual(await titles(page, id), ['none', 'jan', 'later', 'may', 'soon']);
  assert.deepEqual(await shown(page, id, '.timeline-date'), ['', '2023-01-01', '2023-06-01', '2024-05-01', 'soon']);

  // [settings, sorted, dateFormat, maxDisplay]
  const cases = [
    [{ 'nts-dateFormat': 'relative', 'nts-maxDisplay': 2 }, true, 'relative', 2],
    [{ 'nts-maxDisplay': 0, 'nts-dateFormat': 'week' }, true, 'iso', 50],
    [{ 'nts-maxDisplay': 99 }, true, 'iso', 50],
    [{ 'nts-maxDisplay': -4, 'nts-sorted': false }, false, 'iso', 1],
  ];
  for (const [settings, sorted, dateFormat, maxDisplay] of cases) {
    record = await definition(settings);
    assert.deepEqual([record.sorted, record.dateFormat, record.maxDisplay], [sorted, dateFormat, maxDisplay], JSON.stringify(settings));
  }
  const names = await page.evaluate((noteId) => [...NoteTypeRegistry.get('timeline').getModalControls(document.getElementById(noteId))
    .matchAll(/name="([\w-]+)"/g)].map((m) => m[1]), id);
  assert.deepEqual(names, ['nts-sorted', 'nts-dateFormat', 'nts-maxDisplay']);
});

test('outside content is cleaned to its limits; a copy carries the whole record', async () => {
  const page = await session.openBoard();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.url('') });
  const cleaned = await page.evaluate(() => {
    const clean = (record) => JSON.parse(NoteTypeRegistry.get('timeline').sanitizeContent(typeof record === 'string' ? record : JSON.stringify(record)));
    return {
      limits: clean({
        events: [...Array(60).fill({ date: 'd'.repeat(80), title: 't'.repeat(300), description: 'x'.repeat(1200), color: 'red', icon: '\u{1F680}'.repeat(12), url: 'javascript:alert(1)' }), 'nope'],
        sorted: 'yes', dateFormat: 'week', maxDisplay: 'lots',
      }),
      kept: clean({ events: [{ color: '#3498db', url: 'https://example.org', title: 7 }], sorted: true, dateFormat: 'relative', maxDisplay: '0' }),
      broken: [clean('nope'), clean('[]')],
    };
  });
  const e = cleaned.limits.events[0];
  assert.deepEqual([cleaned.limits.events.length, e.date.length, e.title.length, e.description.length, e.color, [...e.icon].length, e.url],
    [50, 50, 200, 1000, '', 8, '']);
  assert.deepEqual([cleaned.limits.sorted, cleaned.limits.dateFormat, cleaned.limits.maxDisplay], [false, 'iso', 50]);
  assert.deepEqual(cleaned.kept, { events: [event('', '7', { color: '#3498db', url: 'https://example.org' })], sorted: true, dateFormat: 'relative', maxDisplay: 1 });
  const empty = { events: [], sorted: false, dateFormat: 'iso', maxDisplay: 50 };
  assert.deepEqual(cleaned.broken, [empty, empty]);

  const record = { events: [event('2024-01-01', 'copied', { color: '#27ae60', icon: '\u2B50', url: 'https://example.org' })], sorted: true, dateFormat: 'relative', maxDisplay: 7 };
  const id = await timeline(page, record);
  await page.evaluate((noteId) => selectNote(noteId), id);
  await copyKeys(page);
  await page.keyboard.press('Control+v');
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content .note[data-type="timeline"]').length === 2);
  const copy = await page.evaluate((noteId) => [...document.querySelectorAll('#canvas-content .note[data-type="timeline"]')].find((n) => n.id !== noteId).id, id);
  assert.deepEqual(await recordOf(page, copy), record);
});
