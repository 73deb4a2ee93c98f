// The starting content of each rich kind, as the composer previews it and gives it to new notes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const NOW = new Date('2026-03-27T22:30:15.000Z');

test('each rich kind starts from its own record; any other name starts empty', async () => {
  const page = await session.openBoard({ clock: { time: NOW } });
  const names = ['markdown', 'math', 'color-palette', 'poll', 'kanban', 'table', 'timeline', 'diff', 'bookmark', 'embed',
    'moodboard', 'chart', 'planner', ' Poll ', 'toString', '__proto__', 'nothing', '', null, 42];
  const texts = await page.evaluate((list) => list.map((name) => NotePalette.getDefaultContent(name)), names);
  const poll = { question: 'What do you think?', options: [{ text: 'Option A', votes: 0 }, { text: 'Option B', votes: 0 }], voters: {} };
  assert.deepEqual(texts.map((text) => JSON.parse(text)), [
    { source: '# New Document\n\nStart writing...' },
    { latex: 'E = mc^2' },
    { colors: ['#FF6B6B', '#4ECDC4', '#45B7D1', '#96CEB4', '#FFEAA7', '#DDA0DD'], labels: [] },
    poll,
    { columns: [{ title: 'To Do', cards: [{ text: 'New task', color: '' }] }, { title: 'In Progress', cards: [] }, { title: 'Done', cards: [] }] },
    { headers: ['Column A', 'Column B', 'Column C'], rows: [['', '', ''], ['', '', '']] },
    { events: [{ date: '2026-03-27', title: 'Event', description: '', color: '' }] },
    { left: '', right: '', leftLabel: 'Original', rightLabel: 'Modified' },
    { url: '', title: 'Bookmark', description: '', favicon: '', ogImage: '' },
    { url: '', service: '', aspectRatio: '16/9' },
    { images: [], layout: 'grid', collapsed: false },
    { chartType: 'bar', labels: ['A', 'B', 'C', 'D'], datasets: [{ label: 'Data', values: [12, 19, 8, 15] }], options: {} },
    {}, poll, {}, {}, {}, {}, {}, {},
  ]);
  assert.equal(texts[0], '{"source":"# New Document\\n\\nStart writing..."}', 'keys in their documented order');
});

test('a countdown starts seven days from the moment it is asked for', async () => {
  const page = await session.openBoard({ clock: { time: NOW } });
  const paused = NOW.getTime() + 60000;
  await page.clock.pauseAt(paused);
  const first = await page.evaluate(() => JSON.parse(NotePalette.getDefaultContent('countdown')));
  await page.clock.runFor(1000);
  const second = await page.evaluate(() => JSON.parse(NotePalette.getDefaultContent('countdown')));
  assert.equal(first.label, 'Countdown');
  assert.deepEqual(Object.keys(first), ['target', 'label']);
  const days = (Date.parse(first.target) - paused) / 86400000;
  assert.ok(days >= 6.95 && days <= 7.05, `seven calendar days ahead, got ${days}`);
  assert.equal(Date.parse(second.target) - Date.parse(first.target), 1000);
});
