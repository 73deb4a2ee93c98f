// Note palette: the starting data record of a new note of each rich kind, as JSON text. The
// composer previews a kind with it and gives it to a new note whose kind produced no content.
(function () {
  'use strict';

  const COUNTDOWN_DAYS = 7;

  function daysFromNow(days) {
    const target = new Date();
    target.setDate(target.getDate() + days);
    return target;
  }

  // Built at each call: the countdown and the timeline start from the moment of the call.
  const DEFAULT_CONTENT = {
    markdown: () => ({ source: '# New Document\n\nStart writing...' }),
    math: () => ({ latex: 'E = mc^2' }),
    countdown: () => ({ target: daysFromNow(COUNTDOWN_DAYS).toISOString(), label: 'Countdown' }),
    'color-palette': () => ({ colors: ['#FF6B6B', '#4ECDC4', '#45B7D1', '#96CEB4', '#FFEAA7', '#DDA0DD'], labels: [] }),
    poll: () => ({ question: 'What do you think?', options: [{ text: 'Option A', votes: 0 }, { text: 'Option B', votes: 0 }], voters: {} }),
    kanban: () => ({
      columns: [
        { title: 'To Do', cards: [{ text: 'New task', color: '' }] },
        { title: 'In Progress', cards: [] },
        { title: 'Done', cards: [] },
      ],
    }),
    table: () => ({ headers: ['Column A', 'Column B', 'Column C'], rows: [['', '', ''], ['', '', '']] }),
    timeline: () => ({ events: [{ date: new Date().toISOString().slice(0, 10), title: 'Event', description: '', color: '' }] }),
    diff: () => ({ left: '', right: '', leftLabel: 'Original', rightLabel: 'Modified' }),
    bookmark: () => ({ url: '', title: 'Bookmark', description: '', favicon: '', ogImage: '' }),
    embed: () => ({ url: '', service: '', aspectRatio: '16/9' }),
    moodboard: () => ({ images: [], layout: 'grid', collapsed: false }),
    chart: () => ({ chartType: 'bar', labels: ['A', 'B', 'C', 'D'], datasets: [{ label: 'Data', values: [12, 19, 8, 15] }], options: {} }),
  };

  function getDefaultContent(typeName) {
    const name = typeof typeName === 'string' ? typeName.trim().toLowerCase() : '';
    const build = Object.hasOwn(DEFAULT_CONTENT, name) ? DEFAULT_CONTENT[name] : null;
    return JSON.stringify(build ? build() : {});
  }

  window.NotePalette = { getDefaultContent };
})();
