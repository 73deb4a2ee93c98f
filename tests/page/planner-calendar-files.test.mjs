// The planner's calendar files: iCalendar text read into events in the browser's own time zone
// (New York here), events written as iCalendar that a real parser reads back, and import and
// export from the planner's settings dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import ICAL from 'ical.js';
import { pageSession, frames, waitForBoard } from '../support/page-harness.mjs';

const session = pageSession();

const NOW = Date.UTC(2026, 2, 11, 15, 0, 0);

async function openBoard() {
  const page = await session.openBoard({ clock: { time: NOW }, timezoneId: 'America/New_York' });
  await page.clock.resume();
  await waitForBoard(page);
  return page;
}

const calendar = (...blocks) => ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Test//EN', ...blocks.flat(), 'END:VCALENDAR'].join('\r\n');
const vevent = (...lines) => ['BEGIN:VEVENT', ...lines, 'END:VEVENT'];
const brief = (e) => `${e.title}|${e.date}|${e.startTime}|${e.endTime}${e.description ? `|${e.description}` : ''}`;

test('calendar text becomes local events', async () => {
  const page = await openBoard();
  // [what, text, events as title|date|start|end]
  const cases = [
    ['UTC times are moved to New York time (daylight saving began on 8 March)',
      calendar(vevent('SUMMARY:Call', 'DTSTART:20260310T140000Z', 'DTEND:20260310T153000Z')), ['Call|2026-03-10|10:00|11:30']],
    ['a UTC time can fall on the day before', calendar(vevent('SUMMARY:Late', 'DTSTART:20260101T020000Z')), ['Late|2025-12-31|21:00|']],
    ['zone-qualified times are converted from their zone, quoted or not',
      calendar(vevent('SUMMARY:Berlin', 'DTSTART;TZID=Europe/Berlin:20260115T090000', 'DTEND;TZID=Europe/Berlin:20260115T100000'),
        vevent('SUMMARY:Tokyo', 'DTSTART;TZID="Asia/Tokyo":20260701T090000')),
      ['Berlin|2026-01-15|03:00|04:00', 'Tokyo|2026-06-30|20:00|']],
    ['a zoned time just before its zone moves its clocks', calendar(vevent('SUMMARY:Before the change', 'DTSTART;TZID=Europe/Berlin:20260329T013000')),
      ['Before the change|2026-03-28|20:30|']],
    ['floating times and times in a zone the browser does not know are taken as written',
      calendar(vevent('SUMMARY:Floating', 'DTSTART:20260320T093000'), vevent('SUMMARY:Mars', 'DTSTART;TZID=Mars/Olympus:20260320T070000')),
      ['Floating|2026-03-20|09:30|', 'Mars|2026-03-20|07:00|']],
    ['a date alone, with or without VALUE=DATE, is an untimed event; its end is ignored',
      calendar(vevent('SUMMARY:Holiday', 'DTSTART;VALUE=DATE:20260320', 'DTEND;VALUE=DATE:20260321'), vevent('SUMMARY:Bare', 'DTSTART:20260322')),
      ['Holiday|2026-03-20||', 'Bare|2026-03-22||']],
    ['a recurring event is read once, on its first day',
      calendar(vevent('SUMMARY:Weekly', 'DTSTART:20260302T090000', 'RRULE:FREQ=WEEKLY;COUNT=5')), ['Weekly|2026-03-02|09:00|']],
    ['folded lines are joined and escapes read; an alarm\'s text is not the event\'s',
      calendar(vevent('SUMMARY:Budget\\, Q1\\; draft \\\\ final', ' and more', 'DTSTART;VALUE=DATE:20260401',
        'BEGIN:VALARM', 'DESCRIPTION:Reminder', 'ACTION:DISPLAY', 'END:VALARM', 'DESCRIPTION:line one\\nline two')),
      ['Budget, Q1; draft \\ finaland more|2026-04-01|||line one\nline two']],
    ['lines ending in a line feed alone are read too', calendar(vevent('SUMMARY:Unix', 'DTSTART:20260402')).replace(/\r\n/g, '\n'), ['Unix|2026-04-02||']],
    ['blocks without a summary or a real start are skipped',
      calendar(vevent('DTSTART:20260401'), vevent('SUMMARY:', 'DTSTART:20260401'), vevent('SUMMARY:No start'),
        vevent('SUMMARY:Short', 'DTSTART:2026'), vevent('SUMMARY:No such day', 'DTSTART:20260230'),
        vevent('SUMMARY:No such hour', 'DTSTART:20260401T250000'), vevent('SUMMARY:Kept', 'DTSTART:20260401')),
      ['Kept|2026-04-01||']],
    ['text that is no calendar gives nothing', 'hello\nBEGIN:VEVENT\nSUMMARY:unfinished', []],
  ];
  for (const [what, text, expected] of cases) {
    const events = await page.evaluate((ics) => _plannerParseICS(ics), text);
    assert.deepEqual(events.map(brief), expected, what);
  }

  const [one] = await page.evaluate((ics) => _plannerParseICS(ics), calendar(vevent('UID:abc@example.org', 'SUMMARY:Full', 'DTSTART:20260401',
    'DESCRIPTION:first\\nsecond')));
  assert.match(one.id, /^evt-[0-9a-z]+$/);
  assert.deepEqual({ ...one, id: '' }, {
    id: '', title: 'Full', date: '2026-04-01', startTime: '', endTime: '', category: '', color: '', description: 'first\nsecond',
    completed: false, source: 'ics', externalId: 'abc@example.org',
  });
});

const EXPORTED = [
  { id: 'evt-timed', title: 'Design review, part 1; room "B"', date: '2026-03-12', startTime: '09:30', endTime: '10:45', description: 'Agenda:\nslides\\notes' },
  { id: 'evt-allday', title: 'Holiday', date: '2026-03-20', startTime: '', endTime: '14:00', description: '' },
  { id: 'evt-overnight', title: 'Night shift', date: '2026-03-13', startTime: '22:00', endTime: '06:00', description: '' },
  { id: 'evt-long', title: `Überlänge ${'ä€😀'.repeat(30)} end`, date: '2026-03-14', startTime: '08:00', endTime: '08:00', description: '' },
  { id: 'evt-nodate', title: 'Broken', date: 'someday', startTime: '', endTime: '', description: '' },
];

test('exported calendars are valid iCalendar that reads back the same', async () => {
  const page = await openBoard();
  await page.clock.pauseAt(NOW + 60000);
  const text = await page.evaluate((events) => _plannerExportICS({ events }), EXPORTED);

  assert.ok(text.endsWith('\r\n'));
  const lines = text.slice(0, -2).split('\r\n');
  assert.ok(!lines.some((line) => line.includes('\n') || line.includes('\r')), 'every line ends in CR LF');
  const longest = Math.max(...lines.map((line) => Buffer.byteLength(line, 'utf8')));
  assert.ok(longest <= 75, `lines are folded at 75 octets, the longest has ${longest}`);
  assert.ok(lines.some((line) => line.startsWith(' ')), 'the long title was folded');
  assert.deepEqual(lines.slice(0, 3), ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Quorvane//Planner//EN']);

  const root = new ICAL.Component(ICAL.parse(text));
  const events = root.getAllSubcomponents('vevent');
  const read = events.map((vevent) => {
    const value = (name) => vevent.getFirstPropertyValue(name);
    return {
      uid: value('uid'), summary: value('summary'), description: value('description'),
      start: value('dtstart').toString(), allDay: value('dtstart').isDate, end: value('dtend')?.toString() ?? null,
      stamp: value('dtstamp').toString(),
    };
  });
  assert.deepEqual(read.map(({ stamp, ...rest }) => rest), [
    { uid: 'evt-timed@quorvane', summary: EXPORTED[0].title, description: EXPORTED[0].description, start: '2026-03-12T09:30:00', allDay: false, end: '2026-03-12T10:45:00' },
    { uid: 'evt-allday@quorvane', summary: 'Holiday', description: null, start: '2026-03-20', allDay: true, end: null },
    { uid: 'evt-overnight@quorvane', summary: 'Night shift', description: null, start: '2026-03-13T22:00:00', allDay: false, end: '2026-03-14T06:00:00' },
    { uid: 'evt-long@quorvane', summary: EXPORTED[3].title, description: null, start: '2026-03-14T08:00:00', allDay: false, end: null },
  ], 'an event without a real date is left out');
  assert.deepEqual([...new Set(read.map(({ stamp }) => stamp))], ['2026-03-11T15:01:00Z'], 'each event has a DTSTAMP of now, in UTC');

  const back = await page.evaluate((ics) => _plannerParseICS(ics), text);
  assert.deepEqual(back.map((e) => [e.title, e.date, e.startTime, e.endTime, e.description]),
    EXPORTED.slice(0, 4).map((e) => [e.title, e.date, e.startTime, e.startTime && e.endTime !== e.startTime ? e.endTime : '', e.description]));
});

async function plannerWithDialog(page, events) {
  const id = await page.evaluate((list) => {
    const view = getVisibleViewport();
    return createNote(view.x + 60, view.y + 60, 'Plan', 'planner', { content: JSON.stringify({ events: list, view: 'agenda' }) });
  }, events);
  await frames(page, 3);
  await page.evaluate((noteId) => NoteTypeModal.open(document.getElementById(noteId)), id);
  await page.waitForSelector('#nts-controls .pl-ics-input');
  return id;
}

const eventTitles = (page, id) => page.evaluate((noteId) =>
  JSON.parse(captureNoteData(document.getElementById(noteId)).content).events.map((e) => e.title), id);

test('the settings dialog imports on Apply only, within the limit, and exports the planner', async () => {
  const page = await openBoard();
  const two = calendar(vevent('SUMMARY:Imported A', 'DTSTART:20260312T160000Z'), vevent('SUMMARY:Imported B', 'DTSTART:20260313'));

  // Cancelled: nothing is left behind.
  let id = await plannerWithDialog(page, []);
  await page.fill('#nts-controls .pl-ics-input', two);
  await page.click('#nts-controls .pl-ics-import');
  assert.equal(await page.inputValue('#nts-controls .pl-ics-input'), 'Imported 2 events');
  assert.deepEqual(await eventTitles(page, id), [], 'not before Apply');
  await page.click('#nts-cancel');
  assert.deepEqual(await eventTitles(page, id), []);

  // Applied, with the week start: one undo step.
  await page.evaluate((noteId) => NoteTypeModal.open(document.getElementById(noteId)), id);
  await page.click('#nts-controls .pl-ics-import');
  assert.equal(await page.inputValue('#nts-controls .pl-ics-input'), '', 'a blank text area imports nothing');
  await page.fill('#nts-controls .pl-ics-input', two);
  await page.click('#nts-controls .pl-ics-import');
  await page.selectOption('#nts-controls select[data-key="weekStart"]', 'sunday');
  const depth = await page.evaluate(() => HistoryManager.undoStack.length);
  await page.click('#nts-apply');
  assert.deepEqual(await eventTitles(page, id), ['Imported A', 'Imported B']);
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), depth + 1);
  assert.deepEqual(await page.evaluate((noteId) => [...document.querySelectorAll(`#${noteId} .pl-agenda-event-title`)].map((el) => el.textContent), id),
    ['Imported A', 'Imported B'], 'shown once applied');
  await page.evaluate(() => historyUndo());
  assert.deepEqual(await eventTitles(page, id), []);

  // A planner near its limit takes what fits and says what was left out.
  const full = Array.from({ length: 499 }, (_, i) => ({ title: `e${i}`, date: '2026-01-01' }));
  id = await plannerWithDialog(page, full);
  await page.fill('#nts-controls .pl-ics-input', two);
  await page.click('#nts-controls .pl-ics-import');
  assert.equal(await page.inputValue('#nts-controls .pl-ics-input'), 'Imported 1 events; 1 left out: a planner holds at most 500 events');
  await page.fill('#nts-controls .pl-ics-input', two);
  await page.click('#nts-controls .pl-ics-import');
  assert.equal(await page.inputValue('#nts-controls .pl-ics-input'), 'Imported 0 events; 2 left out: a planner holds at most 500 events');
  // Meanwhile a collaborator fills the planner: Apply still keeps to the limit.
  await page.evaluate(([noteId, list]) => NoteTypeRegistry.get('planner').applyContent(document.getElementById(noteId), JSON.stringify({ events: list })),
    [id, [...full, { title: 'Their last', date: '2026-01-01' }]]);
  await page.click('#nts-apply');
  const titles = await eventTitles(page, id);
  assert.deepEqual([titles.length, titles.at(-1)], [500, 'Their last']);

  // Export downloads the planner's events as a calendar file.
  id = await plannerWithDialog(page, [{ title: 'Exported, with a comma', date: '2026-03-12', startTime: '09:00', endTime: '10:00' }]);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#nts-controls .pl-ics-export')]);
  assert.equal(download.suggestedFilename(), 'planner.ics');
  const file = await readFile(await download.path(), 'utf8');
  const vevents = new ICAL.Component(ICAL.parse(file)).getAllSubcomponents('vevent');
  assert.deepEqual(vevents.map((e) => [e.getFirstPropertyValue('summary'), e.getFirstPropertyValue('dtstart').toString()]),
    [['Exported, with a comma', '2026-03-12T09:00:00']]);
  await page.click('#nts-cancel');
});
