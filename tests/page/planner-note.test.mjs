// The planner note: what its month, week and agenda views show, navigation and narrow sizes,
// the event editor, dragging events between days, undo, and its record saved, reopened, copied
// and cleaned when it comes from outside. Today is Wednesday 11 March 2026 in UTC.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames, waitForBoard } from '../support/page-harness.mjs';

const session = pageSession();

const NOW = Date.UTC(2026, 2, 11, 10, 0, 0);

async function openBoard() {
  const page = await session.openBoard({ clock: { time: NOW }, timezoneId: 'UTC' });
  await page.clock.resume();
  await waitForBoard(page);
  return page;
}

async function plannerNote(page, content, { x = 60, y = 60 } = {}) {
  const id = await page.evaluate(([text, at]) => {
    const view = getVisibleViewport();
    return createNote(view.x + at.x, view.y + at.y, 'Plan', 'planner', text === null ? {} : { content: JSON.stringify(text) });
  }, [content ?? null, { x, y }]);
  await frames(page, 3);
  return id;
}

const event = (fields) => ({ id: `e-${fields.title}`, title: '', date: '2026-03-11', startTime: '', endTime: '', category: '', color: '', description: '', completed: false, ...fields });
const recordOf = (page, id) => page.evaluate((noteId) => JSON.parse(captureNoteData(document.getElementById(noteId)).content), id);
const undoDepth = (page) => page.evaluate(() => HistoryManager.undoStack.length);

// What a planner shows, read from its body.
const shown = (page, id) => page.evaluate((noteId) => {
  const root = document.querySelector(`#${noteId} .planner-container`);
  const all = (selector, read = (el) => el.textContent) => [...root.querySelectorAll(selector)].map(read);
  return {
    title: root.querySelector('.pl-title').textContent,
    active: all('.pl-view-btn.active', (el) => el.dataset.view),
    dayNames: all('.pl-day-name'),
    cells: root.querySelectorAll('.pl-month-grid > .pl-day-cell').length,
    leading: (() => {
      let count = 0;
      for (const cell of root.querySelectorAll('.pl-month-grid > .pl-day-cell')) {
        if (!cell.classList.contains('pl-day-empty')) break;
        count += 1;
      }
      return count;
    })(),
    pills: Object.fromEntries(all('.pl-day-cell[data-date]', (cell) => [cell.dataset.date,
      [...cell.querySelectorAll('.pl-event-pill')].map((pill) => pill.title)]).filter(([, pills]) => pills.length)),
    more: all('.pl-event-more'),
    marked: {
      today: all('.pl-day-cell.pl-today', (el) => el.dataset.date),
      weekend: all('.pl-day-cell.pl-weekend', (el) => el.dataset.date).slice(0, 2),
    },
    pillColors: all('.pl-event-pill', (el) => el.style.getPropertyValue('--evt-color')),
    hours: all('.pl-week-time-label'),
    weekDays: all('.pl-week-day-header'),
    weekToday: all('.pl-week-day-header.pl-today'),
    weekEvents: all('.pl-week-event', (el) => `${el.closest('.pl-week-cell').dataset.date} ${el.closest('.pl-week-cell').dataset.hour}: ${el.textContent}`),
    agenda: all('.pl-agenda-group', (group) => [group.querySelector('.pl-agenda-date').textContent,
      group.querySelector('.pl-agenda-date').className.replace('pl-agenda-date', '').trim(),
      ...[...group.querySelectorAll('.pl-agenda-event')].map((el) => `${el.textContent}${el.classList.contains('pl-completed') ? ' (done)' : ''}`)]),
    empty: all('.pl-empty'),
  };
}, id);

test('each view shows the record as it should', async () => {
  const page = await openBoard();
  const four = ['One', 'Two', 'Three', 'Four'].map((title, i) => event({ title, date: '2026-03-04', startTime: i === 0 ? '09:30' : '' }));
  // [what, record, check of what is shown]
  const cases = [
    ['a month starting on a Sunday, the week starting Monday: six empty cells first', { view: 'month', currentDate: '2026-03-11', events: [] }, (s) => {
      assert.equal(s.title, 'March 2026');
      assert.deepEqual(s.dayNames, ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
      assert.equal(s.leading, 6);
      assert.equal(s.cells, 42);
      assert.deepEqual(s.marked, { today: ['2026-03-11'], weekend: ['2026-03-01', '2026-03-07'] });
    }],
    ['the same month with the week starting Sunday', { view: 'month', currentDate: '2026-03-02', settings: { weekStart: 'sunday' }, events: [] }, (s) => {
      assert.deepEqual(s.dayNames, ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat']);
      assert.deepEqual([s.leading, s.cells], [0, 35]);
    }],
    ['four events on a day: three pills and one more', { view: 'month', currentDate: '2026-03-11', events: four }, (s) => {
      assert.deepEqual(s.pills, { '2026-03-04': ['One · 9:30 AM', 'Two', 'Three'] });
      assert.deepEqual(s.more, ['+1 more']);
    }],
    ['an unreadable current date shows this month', { view: 'month', currentDate: '2026-02-30', events: [] }, (s) => {
      assert.equal(s.title, 'March 2026');
    }],
    ['the category colour first, then the event\'s own, then grey; other colour forms are no colour', {
      view: 'month', currentDate: '2026-03-11',
      categories: [{ name: 'Work', color: '#123abc' }, { name: 'Bad', color: 'red;background:url(x)' }],
      events: [event({ title: 'a', category: 'Work', color: '#ffffff' }), event({ title: 'b', color: '#abc' }),
        event({ title: 'c', category: 'Bad', color: 'url(javascript:x)' })],
    }, (s) => {
      assert.deepEqual(s.pillColors, ['#123abc', '#abc', '#6b7280']);
    }],
    ['the week of hours 6 AM to 10 PM; events before six, after ten and untimed stay out', {
      view: 'week', currentDate: '2026-03-11',
      events: [event({ title: 'Early', startTime: '05:30' }), event({ title: 'Noon', startTime: '12:00' }),
        event({ title: 'Late', date: '2026-03-15', startTime: '22:59' }), event({ title: 'Night', startTime: '23:00' }),
        event({ title: 'Whenever' }), event({ title: 'Other week', date: '2026-03-16', startTime: '09:00' })],
    }, (s) => {
      assert.equal(s.hours.length, 17);
      assert.deepEqual([s.hours[0], s.hours[5], s.hours[6], s.hours[7], s.hours[16]], ['6 AM', '11 AM', '12 PM', '1 PM', '10 PM']);
      assert.deepEqual(s.weekDays, ['Mon 9', 'Tue 10', 'Wed 11', 'Thu 12', 'Fri 13', 'Sat 14', 'Sun 15']);
      assert.deepEqual(s.weekToday, ['Wed 11']);
      assert.deepEqual(s.weekEvents, ['2026-03-11 12: Noon12 PM', '2026-03-15 22: Late10:59 PM']);
      assert.equal(s.title, 'Mar 9 – Mar 15');
    }],
    ['an early event is in the month and the agenda all the same', { view: 'agenda', events: [event({ title: 'Early', startTime: '05:30' })] }, (s) => {
      assert.deepEqual(s.agenda, [['Today', 'pl-today', 'Early5:30 AM']]);
      assert.equal(s.title, 'Agenda');
    }],
    ['the agenda: a week of overdue days first, then sixty days from today', {
      view: 'agenda', currentDate: '2020-01-01',
      events: [
        event({ title: 'Late undone', date: '2026-03-10', startTime: '00:00' }), event({ title: 'Late done', date: '2026-03-10', completed: true }),
        event({ title: 'Older', date: '2026-03-04' }), event({ title: 'Too old', date: '2026-03-03' }),
        event({ title: 'Done today', completed: true }), event({ title: 'Tomorrow', date: '2026-03-12', startTime: '13:05' }),
        event({ title: 'Last day', date: '2026-05-09' }), event({ title: 'Too far', date: '2026-05-10' }),
      ],
    }, (s) => {
      assert.deepEqual(s.agenda.map(([label, cls, ...events]) => [label, cls, events]), [
        ['Overdue', 'pl-overdue', ['Late undone12 AM']],
        ['Overdue', 'pl-overdue', ['Older']],
        ['Today', 'pl-today', ['Done today (done)']],
        ['Tomorrow', '', ['Tomorrow1:05 PM']],
        ['Sat, May 9', '', ['Last day']],
      ]);
    }],
    ['nothing ahead', { view: 'agenda', events: [event({ title: 'Past', date: '2026-01-01' })] }, (s) => {
      assert.deepEqual([s.agenda, s.empty], [[], ['No upcoming events']]);
    }],
  ];
  for (const [what, record, check] of cases) {
    const id = await plannerNote(page, record);
    try {
      check(await shown(page, id));
    } catch (error) {
      error.message = `${what}: ${error.message}`;
      throw error;
    }
  }
});

test('navigation moves the shown month or week and is no undo step; narrow planners change view', async () => {
  const page = await openBoard();
  const id = await plannerNote(page, { view: 'month', currentDate: '2026-01-31', events: [] });
  const depth = await undoDepth(page);
  const current = async () => {
    const r = await recordOf(page, id);
    return [r.view, r.currentDate, (await shown(page, id)).title];
  };
  // [what, what is pressed, view, current date, title]
  const steps = [
    ['next from 31 January shows February, on its last day', '.pl-next', 'month', '2026-02-28', 'February 2026'],
    ['and back', '.pl-prev', 'month', '2026-01-28', 'January 2026'],
    ['the week view', '.pl-view-btn[data-view="week"]', 'week', '2026-01-28', 'Jan 26 – Feb 1'],
    ['a week on', '.pl-next', 'week', '2026-02-04', 'Feb 2 – Feb 8'],
    ['today', '.pl-today-btn', 'week', '2026-03-11', 'Mar 9 – Mar 15'],
    ['the agenda moves by weeks too and ignores the date', '.pl-view-btn[data-view="agenda"]', 'agenda', '2026-03-11', 'Agenda'],
  ];
  for (const [what, selector, view, date, title] of steps) {
    await page.click(`#${id} ${selector}`);
    assert.deepEqual(await current(), [view, date, title], what);
  }
  assert.equal(await undoDepth(page), depth, 'navigation records nothing');

  // [what, view before, width, view after]
  const sizes = [
    ['the week at 400 px becomes the month', 'week', 400, 'month'],
    ['the month at 400 px stays', 'month', 400, 'month'],
    ['the week at 250 px becomes the agenda', 'week', 250, 'agenda'],
    ['the month at 279 px becomes the agenda', 'month', 279, 'agenda'],
    ['the week at 540 px stays', 'week', 540, 'week'],
  ];
  for (const [what, before, width, after] of sizes) {
    const sized = await plannerNote(page, { view: before, events: [] }, { x: 700, y: 60 });
    await page.evaluate(([noteId, w]) => { document.getElementById(noteId).style.width = `${w}px`; }, [sized, width]);
    await page.waitForFunction(([noteId, w]) => Math.round(document.getElementById(noteId).getBoundingClientRect().width / state.scale) <= w + 2, [sized, width]);
    await frames(page, 3);
    const r = await recordOf(page, sized);
    assert.equal(r.view, after, what);
    assert.deepEqual((await shown(page, sized)).active, [after], `${what}: drawn`);
  }
});

async function editorState(page, id) {
  return page.evaluate((noteId) => {
    const panel = document.querySelector(`#${noteId} .pl-event-editor`);
    if (!panel) return null;
    const value = (name) => panel.querySelector(`.pl-ed-${name}`).value;
    return {
      title: value('title'), date: value('date'), start: value('start'), end: value('end'), category: value('category'),
      buttons: [...panel.querySelectorAll('button')].map((b) => b.textContent),
      focused: document.activeElement === panel.querySelector('.pl-ed-title'),
    };
  }, id);
}

test('events are added, edited, deleted and moved in the planner, one undo step each', async () => {
  const page = await openBoard();
  const id = await plannerNote(page, { view: 'month', currentDate: '2026-03-11', events: [event({ title: 'Kept', date: '2026-03-02', category: 'Gone' })] });
  const titles = async () => (await recordOf(page, id)).events.map((e) => `${e.title}@${e.date} ${e.startTime}-${e.endTime}`);
  const start = await undoDepth(page);

  // A double-click on a day opens the editor for a new event there; an empty title is "Untitled".
  await page.dblclick(`#${id} .pl-day-cell[data-date="2026-03-20"]`);
  assert.deepEqual(await editorState(page, id), { title: '', date: '2026-03-20', start: '', end: '', category: '', buttons: ['Cancel', 'Add'], focused: true });
  assert.equal((await recordOf(page, id)).currentDate, '2026-03-20', 'the day became the current one');
  await page.fill(`#${id} .pl-ed-start`, '14:15');
  await page.fill(`#${id} .pl-ed-title`, '   ');
  await page.press(`#${id} .pl-ed-title`, 'Enter');
  assert.equal(await editorState(page, id), null);
  assert.deepEqual(await titles(page), ['Kept@2026-03-02 -', 'Untitled@2026-03-20 14:15-']);
  assert.equal(await undoDepth(page), start + 1);
  const added = (await recordOf(page, id)).events[1];
  assert.match(added.id, /^evt-[0-9a-z]+$/);
  assert.equal(added.source, 'local');

  // Editing an existing event keeps a category the planner no longer lists.
  await page.click(`#${id} .pl-event-pill[data-event-id="e-Kept"]`);
  assert.deepEqual((await editorState(page, id)).buttons, ['Delete', 'Cancel', 'Save']);
  assert.equal((await editorState(page, id)).category, 'Gone');
  await page.fill(`#${id} .pl-ed-title`, 'Renamed');
  await page.check(`#${id} .pl-ed-completed`);
  await page.click(`#${id} .pl-ed-save`);
  const renamed = (await recordOf(page, id)).events[0];
  assert.deepEqual([renamed.title, renamed.category, renamed.completed], ['Renamed', 'Gone', true]);

  // Cancel and Escape change nothing.
  const before = await recordOf(page, id);
  await page.click(`#${id} .pl-event-pill[data-event-id="e-Kept"]`);
  await page.fill(`#${id} .pl-ed-title`, 'Never');
  await page.click(`#${id} .pl-ed-cancel`);
  await page.click(`#${id} .pl-event-pill[data-event-id="e-Kept"]`);
  await page.fill(`#${id} .pl-ed-title`, 'Never');
  await page.press(`#${id} .pl-ed-title`, 'Escape');
  assert.deepEqual(await recordOf(page, id), before);
  assert.equal(await undoDepth(page), start + 2);

  // A double-click on the 10 PM row adds an event from 22:00 to 23:00 at once; cancelling keeps it.
  await page.click(`#${id} .pl-view-btn[data-view="week"]`);
  await page.dblclick(`#${id} .pl-week-cell[data-date="2026-03-19"][data-hour="22"]`);
  assert.deepEqual(await titles(page), ['Renamed@2026-03-02 -', 'Untitled@2026-03-20 14:15-', '@2026-03-19 22:00-23:00']);
  assert.deepEqual((await editorState(page, id)).buttons, ['Delete', 'Cancel', 'Save']);
  await page.click(`#${id} .pl-ed-cancel`);
  assert.equal((await titles(page)).length, 3);
  assert.equal(await undoDepth(page), start + 3);

  // Delete, then undo and redo it.
  await page.click(`#${id} .pl-week-event`);
  await page.click(`#${id} .pl-ed-delete`);
  assert.equal((await titles(page)).length, 2);
  await page.evaluate(() => historyUndo());
  assert.equal((await titles(page)).length, 3, 'undo brings the deleted event back');
  assert.equal((await recordOf(page, id)).view, 'week', 'undo leaves the view where it is');
  await page.evaluate(() => historyRedo());
  assert.equal((await titles(page)).length, 2);

  // A pill dragged onto another day moves there; onto its own day, nothing changes.
  await page.click(`#${id} .pl-view-btn[data-view="month"]`);
  const depth = await undoDepth(page);
  await page.dragAndDrop(`#${id} .pl-event-pill[data-event-id="e-Kept"]`, `#${id} .pl-day-cell[data-date="2026-03-05"]`);
  assert.equal((await recordOf(page, id)).events[0].date, '2026-03-05');
  await page.dragAndDrop(`#${id} .pl-event-pill[data-event-id="e-Kept"]`, `#${id} .pl-day-cell[data-date="2026-03-05"] .pl-day-num`);
  assert.equal(await undoDepth(page), depth + 1, 'only the move to another day is a step');
  await page.evaluate(() => historyUndo());
  assert.equal((await recordOf(page, id)).events[0].date, '2026-03-02');
});

test('a pill dropped on another planner stays in its own', async () => {
  const page = await openBoard();
  const first = await plannerNote(page, { view: 'month', currentDate: '2026-03-11', events: [event({ title: 'Mine', date: '2026-03-02' })] });
  const second = await plannerNote(page, { view: 'month', currentDate: '2026-03-11', events: [event({ title: 'Mine', date: '2026-03-02' })] }, { x: 700, y: 60 });
  await page.dragAndDrop(`#${first} .pl-event-pill`, `#${second} .pl-day-cell[data-date="2026-03-09"]`);
  assert.deepEqual([(await recordOf(page, first)).events[0].date, (await recordOf(page, second)).events[0].date], ['2026-03-02', '2026-03-02']);
});

test('a planner is made in the composer, saved, reopened and copied; outside records are cleaned', async () => {
  const page = await openBoard();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.url('') });
  await page.mouse.click(400, 300, { button: 'right' });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('modal-create')).display === 'flex');
  await page.locator('.cd-wrapper', { has: page.locator('#new-note-type') }).locator('.cd-trigger').click();
  await page.locator('.cd-panel .cd-option[data-value="planner"]:visible').click();
  await page.click('#nc-create');
  await frames(page, 3);
  const id = await page.evaluate(() => document.querySelector('#canvas-content .note[data-type="planner"]').id);
  const made = await recordOf(page, id);
  assert.deepEqual(Object.keys(made), ['events', 'categories', 'settings', 'view', 'currentDate']);
  assert.deepEqual(made.categories.map((c) => `${c.name} ${c.color}`), ['Work #3b82f6', 'Personal #22c55e', 'Deadline #ef4444', 'Meeting #a855f7', 'Other #6b7280']);
  assert.deepEqual([made.events, made.settings, made.view, made.currentDate], [[], { weekStart: 'monday', defaultView: 'month' }, 'month', '2026-03-11']);

  await page.dblclick(`#${id} .pl-day-cell[data-date="2026-03-12"]`);
  await page.fill(`#${id} .pl-ed-title`, 'Dentist');
  await page.click(`#${id} .pl-ed-save`);
  const edited = await recordOf(page, id);

  const reopened = await page.evaluate((noteId) => {
    const doc = serializeProjectData();
    clearCanvas({ skipDirtyMark: true });
    restoreProjectState(doc);
    return JSON.parse(captureNoteData(document.getElementById(noteId)).content);
  }, id);
  assert.deepEqual(reopened, edited);
  await frames(page, 3);
  assert.deepEqual((await shown(page, id)).pills, { '2026-03-12': ['Dentist'] });

  await page.evaluate((noteId) => selectNote(noteId), id);
  await page.evaluate(() => copySelectedItems());
  await page.evaluate(() => pasteFromClipboard());
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content .note[data-type="planner"]').length === 2);
  await frames(page, 3);
  const copy = await page.evaluate((noteId) => [...document.querySelectorAll('#canvas-content .note[data-type="planner"]')].find((n) => n.id !== noteId).id, id);
  assert.deepEqual(await recordOf(page, copy), edited);
  assert.deepEqual((await shown(page, copy)).pills, { '2026-03-12': ['Dentist'] });

  const cleaned = await page.evaluate(() => {
    const clean = (value) => NoteTypeRegistry.get('planner').sanitizeContent(typeof value === 'string' ? value : JSON.stringify(value));
    const long = (n) => 'x'.repeat(n);
    return {
      limits: JSON.parse(clean({
        events: [
          { id: long(80), title: long(300), date: long(20), startTime: '123456', endTime: 9, category: long(60), color: long(30), description: long(1200), completed: 'yes', externalId: long(300) },
          ...Array.from({ length: 600 }, (_, i) => ({ title: `e${i}`, completed: true, source: 'ics' })),
        ],
        categories: Array.from({ length: 25 }, (_, i) => ({ name: `${long(60)}${i}`, color: i ? 'blue' : '#ABCDEF' })),
        settings: { weekStart: 'friday', defaultView: 'year' },
        view: 'year',
      })),
      missing: JSON.parse(clean({ events: [{ title: 't' }] })),
      broken: [clean('not json'), clean('[1,2]')],
    };
  });
  const first = cleaned.limits.events[0];
  assert.equal(cleaned.limits.events.length, 500);
  assert.deepEqual(Object.keys(first), ['id', 'title', 'date', 'startTime', 'endTime', 'category', 'color', 'description', 'completed', 'source', 'externalId']);
  assert.deepEqual([first.id.length, first.title.length, first.date.length, first.startTime, first.endTime, first.category.length, first.color, first.description.length, first.completed, first.source, first.externalId.length],
    [50, 200, 10, '12345', '9', 50, '', 1000, false, 'local', 200]);
  assert.deepEqual([cleaned.limits.events[1].completed, cleaned.limits.events[1].source], [true, 'ics']);
  assert.equal(cleaned.limits.categories.length, 20);
  assert.deepEqual([cleaned.limits.categories[0].name.length, cleaned.limits.categories[0].color, cleaned.limits.categories[1].color], [50, '#ABCDEF', '']);
  assert.deepEqual([cleaned.limits.settings, cleaned.limits.view], [{ weekStart: 'sunday', defaultView: 'month' }, 'month']);
  assert.deepEqual([cleaned.missing.events[0].source, cleaned.missing.events[0].completed, cleaned.missing.currentDate, cleaned.missing.categories.length], ['local', false, '2026-03-11', 5]);
  assert.deepEqual(cleaned.broken, ['{}', '{}']);
});
