// The countdown note under a fake clock: what it shows for a target ahead, passed or unreadable,
// narrow notes, progress and the last-tenth flash; the one shared tick that rests while no
// countdown is on screen; the stopwatch started, paused off screen and resumed; both ways of
// switching mode; targets kept as instants across time zones; removal, undo, the settings and
// copying.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { copyKeys } from '../support/clipboard-keys.mjs';

const session = pageSession();

const MOMENT = '2026-03-15T12:00:00Z';

// The board under a paused clock at MOMENT (13 s later once the boot overlay is run off).
async function boardAt(options = {}) {
  const page = await session.openBoard({ ...options, clock: { time: new Date(Date.parse(MOMENT) - 60000) } });
  await page.clock.pauseAt(new Date(MOMENT));
  await page.clock.runFor(13000);
  return page;
}

// A countdown whose target and start lie the given seconds from now (null: as given in record).
async function countdown(page, { ahead, started, record = {}, width = '380px', at = { x: 60, y: 40 } } = {}) {
  const id = await page.evaluate(([given, aheadS, startedS, w, where]) => {
    const inSeconds = (s) => new Date(Date.now() + s * 1000).toISOString();
    const content = { label: 'Launch', ...given };
    if (aheadS !== null) content.target = inSeconds(aheadS);
    if (startedS !== null) content.startedAt = inSeconds(startedS);
    const view = getVisibleViewport();
    return createNote(view.x + where.x, view.y + where.y, 'Countdown', 'countdown', { content: JSON.stringify(content), w, h: '260px' });
  }, [record, ahead ?? null, started ?? null, width, at]);
  await page.clock.runFor(50);
  // The width class arrives with the first layout, and the display follows it.
  await until(page, (noteId) => /\bnt-(narrow|medium|wide)\b/.test(document.getElementById(noteId).className), id);
  return id;
}

// Moves a note by dx board pixels (far enough, out of view and back).
const move = (page, id, dx) => page.evaluate(([noteId, d]) => {
  const note = document.getElementById(noteId);
  note.style.left = `${parseFloat(note.style.left) + d}px`;
}, [id, dx]);

// Waits in real time: the page's own waits run on its clock, which only moves when told.
async function until(page, fn, arg) {
  for (let i = 0; i < 250; i += 1) {
    if (await page.evaluate(fn, arg)) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  assert.fail(`waited in vain for ${fn}`);
}

const ticking = (page) => page.evaluate(() => NoteTypeRegistry.get('countdown').isTicking());

const view = (page, id) => page.evaluate((noteId) => {
  const note = document.getElementById(noteId);
  const texts = (selector) => [...note.querySelectorAll(selector)].map((el) => el.textContent);
  const fill = note.querySelector('.cd-progress-fill');
  return {
    values: texts('.countdown-value'),
    captions: texts('.countdown-suffix'),
    compact: texts('.countdown-compact'),
    expired: texts('.countdown-expired'),
    fill: fill ? [`${Math.round(parseFloat(fill.style.width))}%`, fill.classList.contains('is-expired')] : null,
    flashing: note.querySelector('.countdown-container').classList.contains('cd-flashing'),
    running: NoteTypeRegistry.get('countdown').runningTimers().includes(noteId),
    record: JSON.parse(captureNoteData(note).content),
  };
}, id);

test('what a countdown shows for each kind of target', async () => {
  const page = await boardAt();
  // [what, countdown, check]
  const cases = [
    ['90,061 s ahead: one day and one of each', { ahead: 90061.5, started: -10 }, (v) => {
      assert.deepEqual(v.values, ['1', '01', '01', '01']);
      assert.deepEqual(v.captions, ['days', 'hrs', 'min', 'sec']);
      assert.equal(v.running, true);
    }],
    ['a passed target: Complete, a full danger bar, no timer', { ahead: -5, started: -100 }, (v) => {
      assert.deepEqual([v.values, v.expired, v.fill, v.running], [[], ['Complete'], ['100%', true], false]);
    }],
    ['a narrow note: the compact form without a day part', { ahead: 4 * 3600 + 5 * 60 + 6.5, started: -10, width: '200px' }, (v) => {
      assert.deepEqual([v.compact, v.values], [['04h 05m 06s'], []]);
    }],
    ['a narrow note with days left', { ahead: 3 * 86400 + 4 * 3600 + 5 * 60 + 6.5, started: -10, width: '200px' }, (v) => {
      assert.deepEqual(v.compact, ['3d 04h 05m 06s']);
    }],
    ['half the run passed: a half bar', { ahead: 3600, started: -3600 }, (v) => assert.deepEqual(v.fill, ['50%', false])],
    ['a start after the target: a full bar, still counting', { ahead: 3600, started: 7200 }, (v) => {
      assert.deepEqual([v.fill, v.values], [['100%', false], ['0', '00', '59', '59']]);
    }],
    ['a tenth of the run left flashes', { ahead: 9.5, started: -90.5 }, (v) => assert.equal(v.flashing, true)],
    ['more than a tenth left does not', { ahead: 12, started: -88 }, (v) => assert.equal(v.flashing, false)],
    ['an unreadable target: nothing shown, the timer still runs', { record: { target: 'whenever' } }, (v) => {
      assert.deepEqual([v.values, v.expired, v.fill, v.running], [[], [], null, true]);
      assert.equal(v.record.target, 'whenever');
    }],
    ['empty captions fall back to the usual ones; given ones are text', { ahead: 60, started: 0, record: { labels: { days: '', hours: '<b>h</b>' } } }, (v) => {
      assert.deepEqual(v.captions, ['days', '<b>h</b>', 'min', 'sec']);
    }],
  ];
  for (const [what, options, check] of cases) {
    const id = await countdown(page, options);
    try {
      check(await view(page, id));
    } catch (error) {
      error.message = `${what}: ${error.message}`;
      throw error;
    }
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }
});

test('one shared tick counts down and stops at Complete; it rests while nothing is on screen', async () => {
  const page = await boardAt();
  // Half seconds keep the readings clear of the tick's own place within a second.
  const a = await countdown(page, { ahead: 10.5, started: -10 });
  const b = await countdown(page, { ahead: 3600.5, started: 0, at: { x: 500, y: 40 } });
  await until(page, () => NoteTypeRegistry.get('countdown').isTicking());
  const intervals = await page.evaluate(() => {
    const made = [];
    const original = window.setInterval;
    window.setInterval = (...args) => { made.push(args[1]); return original(...args); };
    window.__intervals = made;
    return true;
  });
  assert.ok(intervals);
  await page.clock.runFor(3000);
  assert.deepEqual((await view(page, a)).values.slice(-1), ['07']);
  assert.deepEqual((await view(page, b)).values.slice(-2), ['59', '57']);
  await page.clock.runFor(8000);
  assert.deepEqual((await view(page, a)).expired, ['Complete']);
  assert.equal((await view(page, a)).running, false);
  assert.equal(await page.evaluate(() => window.__intervals.length), 0, 'the running tick serves every note');

  // Moved out of view, the note is left alone; back in view it shows the present at once.
  await move(page, b, 50000);
  await until(page, () => !NoteTypeRegistry.get('countdown').isTicking());
  const writes = await page.evaluate((noteId) => {
    window.__writes = 0;
    new MutationObserver((records) => { window.__writes += records.length; })
      .observe(document.getElementById(noteId), { subtree: true, childList: true, characterData: true, attributes: true });
    return true;
  }, b);
  assert.ok(writes);
  await page.clock.runFor(5000);
  assert.equal(await page.evaluate(() => window.__writes), 0, 'no work for a countdown nobody sees');
  await move(page, b, -50000);
  await until(page, () => NoteTypeRegistry.get('countdown').isTicking());
  assert.deepEqual((await view(page, b)).values.slice(-2), ['59', '44']);

  // Removing the note stops its timer; undoing the removal starts it again.
  await page.evaluate((noteId) => { selectNote(noteId); deleteTarget(); }, b);
  assert.deepEqual(await page.evaluate(() => NoteTypeRegistry.get('countdown').runningTimers()), []);
  assert.equal(await ticking(page), false);
  await page.evaluate(() => historyUndo());
  await page.clock.runFor(50);
  assert.deepEqual(await page.evaluate(() => NoteTypeRegistry.get('countdown').runningTimers()), [b]);
  await until(page, () => NoteTypeRegistry.get('countdown').isTicking());

  // A note taken off and put back as it was (a board held through a failed open) counts again.
  await page.evaluate((noteId) => { window.__held = document.getElementById(noteId); window.__held.remove(); }, b);
  await until(page, () => !NoteTypeRegistry.get('countdown').runningTimers().length);
  await page.evaluate(() => document.getElementById('canvas-content').appendChild(window.__held));
  await until(page, (noteId) => NoteTypeRegistry.get('countdown').runningTimers().includes(noteId)
    && document.querySelector(`#${noteId}.nt-medium .countdown-value`), b);
  // The tick starts once the note is seen on screen again, which the browser reports a moment later.
  await until(page, () => NoteTypeRegistry.get('countdown').isTicking());
  await page.clock.runFor(2000);
  assert.deepEqual((await view(page, b)).values.slice(-2), ['59', '42']);
});

test('the stopwatch starts at zero, pauses off screen and resumes with the time that passed', async () => {
  const page = await boardAt();
  // [how it is switched on]
  const paths = [
    ['the mode button', (id) => page.click(`#${id} .countdown-mode-btn`)],
    ['the settings dialog', (id) => page.evaluate((noteId) => {
      NoteTypeRegistry.get('countdown').applyModalChanges(document.getElementById(noteId), { mode: 'stopwatch' });
    }, id)],
  ];
  for (const [how, switchOn] of paths) {
    const id = await countdown(page, { ahead: 7200, started: -60 });
    await until(page, () => NoteTypeRegistry.get('countdown').isTicking());
    // Half a second into the tick's rhythm, so the readings below fall mid-second.
    await page.clock.runFor(500);
    await switchOn(id);
    let shown = await view(page, id);
    const now = await page.evaluate(() => new Date().toISOString());
    assert.deepEqual([shown.record.mode, shown.record.target, shown.record.startedAt], ['stopwatch', now, now], how);
    assert.deepEqual([shown.values, shown.fill], [['0', '00', '00', '00'], ['0%', false]], how);
    assert.equal(await page.textContent(`#${id} .countdown-mode-btn`), 'Stopwatch', how);
    await page.clock.runFor(5600);
    assert.deepEqual((await view(page, id)).values, ['0', '00', '00', '05'], how);

    await move(page, id, 50000);
    await until(page, () => !NoteTypeRegistry.get('countdown').isTicking());
    await page.clock.runFor(65000);
    assert.deepEqual((await view(page, id)).values, ['0', '00', '00', '05'], `${how}: paused out of view`);
    await move(page, id, -50000);
    await until(page, () => NoteTypeRegistry.get('countdown').isTicking());
    assert.deepEqual((await view(page, id)).values, ['0', '00', '01', '10'], `${how}: resumed`);

    // Back to the countdown: the target stays where the stopwatch began, so it is complete.
    await page.click(`#${id} .countdown-mode-btn`);
    shown = await view(page, id);
    assert.deepEqual([shown.record.mode, shown.expired, await page.textContent(`#${id} .countdown-mode-btn`)], ['countdown', ['Complete'], 'Timer'], how);
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
    await until(page, () => !NoteTypeRegistry.get('countdown').isTicking());
  }

  // Reset: a countdown runs its length again from now; a stopwatch goes back to zero.
  const id = await countdown(page, { ahead: 600, started: -300 });
  await page.click(`#${id} .countdown-restart-btn`);
  const record = (await view(page, id)).record;
  assert.equal(Date.parse(record.target) - Date.parse(record.startedAt), 900000);
  assert.deepEqual((await view(page, id)).values, ['0', '00', '15', '00']);
});

test('a target is one instant in every time zone; an older one without a zone is local time', async () => {
  const york = await boardAt({ timezoneId: 'America/New_York' });
  const id = await countdown(york, { ahead: 60, started: 0 });
  await york.fill(`#${id} .countdown-target-input`, '2026-04-01T09:30');
  await york.clock.runFor(50);
  const made = (await view(york, id)).record;
  assert.equal(made.target, '2026-04-01T13:30:00.000Z');
  const doc = await york.evaluate(() => serializeProjectData());

  const tokyo = await boardAt({ timezoneId: 'Asia/Tokyo' });
  await tokyo.evaluate((document_) => { clearCanvas({ skipDirtyMark: true }); restoreProjectState(document_); }, doc);
  await tokyo.clock.runFor(50);
  const there = await view(tokyo, id);
  assert.equal(there.record.target, made.target);
  assert.equal(await tokyo.inputValue(`#${id} .countdown-target-input`), '2026-04-01T22:30');
  assert.deepEqual(there.values, ['17', '01', '29', '46'], 'the same time left as in New York');

  // [zone, page, the older target read there]
  const older = [['America/New_York', york, '2026-04-01T13:30:00.000Z'], ['Asia/Tokyo', tokyo, '2026-04-01T00:30:00.000Z']];
  for (const [zone, page, instant] of older) {
    const note = await countdown(page, { record: { target: '2026-04-01T09:30', startedAt: '2026-03-01T09:30' } });
    assert.equal((await view(page, note)).record.target, instant, zone);
    assert.equal(await page.evaluate(() => JSON.parse(NoteTypeRegistry.get('countdown').sanitizeContent('{"target":"2026-04-01T09:30"}')).target), instant, zone);
  }
});

test('label, settings, undo, cleaning and copying', async () => {
  const page = await boardAt();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.url('') });
  const id = await countdown(page, { ahead: 3600, started: 0 });
  const depth = () => page.evaluate(() => HistoryManager.undoStack.length);
  const start = await depth();

  await page.click(`#${id} .countdown-label`);
  await page.keyboard.press('Control+a');
  await page.keyboard.insertText('L'.repeat(230));
  await page.evaluate(() => document.activeElement.blur());
  assert.equal((await view(page, id)).record.label, 'L'.repeat(200));
  assert.equal(await depth(), start + 1);
  await page.evaluate(() => historyUndo());
  assert.equal((await view(page, id)).record.label, 'Launch');
  assert.equal(await page.textContent(`#${id} .countdown-label`), 'Launch');

  // [settings, captions after]
  const cases = [
    [{ labelDays: 'd', labelSeconds: 's' }, ['d', 'hrs', 'min', 's']],
    [{ labelDays: '', labelHours: 'H'.repeat(30) }, ['d', 'H'.repeat(20), 'min', 's']],
  ];
  for (const [settings, captions] of cases) {
    await page.evaluate(([noteId, given]) => NoteTypeRegistry.get('countdown').applyModalChanges(document.getElementById(noteId), given), [id, settings]);
    assert.deepEqual((await view(page, id)).captions, captions, JSON.stringify(settings));
  }
  const keys = await page.evaluate((noteId) => [...NoteTypeRegistry.get('countdown').getModalControls(document.getElementById(noteId))
    .matchAll(/data-key="(\w+)"/g)].map((m) => m[1]), id);
  assert.deepEqual(keys, ['mode', 'labelDays', 'labelHours', 'labelMinutes', 'labelSeconds']);

  const cleaned = await page.evaluate(() => {
    const clean = (text) => NoteTypeRegistry.get('countdown').sanitizeContent(text);
    return [clean(JSON.stringify({ label: 'x'.repeat(300), target: ['later'], mode: 'timer', labels: { days: 'y'.repeat(30), hours: 3 } })), clean('nope'), clean('[]')];
  });
  assert.deepEqual(JSON.parse(cleaned[0]), { label: 'x'.repeat(200), target: 'later', mode: 'countdown', labels: { days: 'y'.repeat(20), hours: 'hrs', minutes: 'min', seconds: 'sec' } });
  assert.deepEqual(cleaned.slice(1), ['{}', '{}']);

  await page.evaluate((noteId) => selectNote(noteId), id);
  await copyKeys(page);
  await page.keyboard.press('Control+v');
  for (let i = 0; i < 20; i += 1) await page.clock.runFor(50);
  await until(page, () => document.querySelectorAll('#canvas-content .note[data-type="countdown"]').length === 2);
  await page.clock.runFor(50);
  const copy = await page.evaluate((noteId) => [...document.querySelectorAll('#canvas-content .note[data-type="countdown"]')].find((n) => n.id !== noteId).id, id);
  assert.deepEqual((await view(page, copy)).record, (await view(page, id)).record);
  assert.equal((await view(page, copy)).running, true);
});
