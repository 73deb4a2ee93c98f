// What every rich note kind shares: a life on the board (made in the composer, edited, undone and
// redone, saved and reopened), hostile text in every field it has, and moves of entries that
// stay within their own note.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames, answerOutside } from '../support/page-harness.mjs';

const session = pageSession();

async function createInComposer(page, kind, at) {
  await page.mouse.click(at.x, at.y, { button: 'right' });
  await page.waitForFunction(() => getComputedStyle(document.getElementById('modal-create')).display === 'flex');
  await page.locator('.cd-wrapper', { has: page.locator('#new-note-type') }).locator('.cd-trigger').click();
  await page.locator(`.cd-panel .cd-option[data-value="${kind}"]:visible`).click();
  await frames(page, 3);
  await page.click('#nc-create');
  await frames(page, 3);
  return page.evaluate((type) => [...document.querySelectorAll(`#canvas-content .note[data-type="${type}"]`)].pop().id, kind);
}

// Typing into a text field by hand, ending the typing as a user does (the field loses focus).
async function typeInto(page, id, field, text) {
  await page.locator(`#${id} ${field}`).click();
  await page.keyboard.press('Control+a');
  // One insertion, as a paste or an input method gives it: key by key, a loaded machine can leave
  // a pause between two keys long enough to count as a new edit.
  await page.keyboard.insertText(text);
  await page.evaluate(([noteId, selector]) => document.querySelector(`#${noteId} ${selector}`).blur(), [id, field]);
}

async function enterIn(page, id, field, text) {
  await page.fill(`#${id} ${field}`, text);
  await page.press(`#${id} ${field}`, 'Enter');
}

async function typeInCell(page, id, text) {
  await page.click(`#${id} td.spreadsheet-cell[data-row="0"][data-col="0"]`);
  await page.keyboard.type(text);
  await page.keyboard.press('Escape');
}

async function applyChartTable(page, id, table) {
  await page.click(`#${id} .chart-edit-btn`);
  await page.fill(`#${id} .chart-data-input`, table);
  await page.click(`#${id} .chart-data-apply`);
}

// An image pasted into a mood board, as a user pastes a copied picture.
async function pasteImage(page, id) {
  await page.evaluate(async (noteId) => {
    const canvas = document.createElement('canvas');
    canvas.width = 3;
    canvas.height = 3;
    const data = new DataTransfer();
    data.items.add(new File([await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'))], 'p.png', { type: 'image/png' }));
    document.querySelector(`#${noteId} .moodboard-container`).dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: data }));
  }, id);
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .moodboard-item img`), id);
}

// Per kind: where it is made (the composer offers some kinds as not yet available), its edit
// by hand, what the edit leaves in the record, and what the note then shows.
const KINDS = [
  { kind: 'table', composerAt: { x: 1100, y: 130 }, made: { headers: ['Column A', 'Column B', 'Column C'], rows: [['', '', ''], ['', '', '']] },
    edit: (page, id) => typeInCell(page, id, '=2*3'),
    edited: (record) => record.rows[0][0] === '=2*3',
    field: null,
    shown: ['td.spreadsheet-cell[data-row="0"][data-col="0"]', '6'] },
  { kind: 'markdown', composerAt: { x: 150, y: 200 }, made: { source: '# New Document\n\nStart writing...' },
    edit: (page, id) => typeInto(page, id, '.markdown-editor', '# Edited *now*'),
    edited: (record) => record.source === '# Edited *now*',
    field: ['.markdown-editor', 'source'],
    shown: ['.markdown-preview', '<h1>Edited <em>now</em></h1>'] },
  { kind: 'math', composerAt: { x: 750, y: 200 }, made: { latex: 'E = mc^2', fontSize: 1.4, displayMode: true },
    edit: (page, id) => typeInto(page, id, '.math-input', '\\sqrt{2}'),
    edited: (record) => record.latex === '\\sqrt{2}',
    field: ['.math-input', 'latex'],
    shown: ['.math-preview .katex .sqrt', null] },
  { kind: 'chart', boardAt: { x: 100, y: 520 },
    edit: (page, id) => applyChartTable(page, id, 'Month,Sales\nJan,7'),
    edited: (record) => record.labels.join() === 'Jan' && record.datasets[0].label === 'Sales',
    field: null,
    shown: ['.chart-svg .chart-category', 'Jan'] },
  { kind: 'diff', boardAt: { x: 400, y: 520 }, made: { left: '', right: '', leftLabel: 'Original', rightLabel: 'Modified' },
    edit: (page, id) => typeInto(page, id, '.diff-pane:first-child .diff-pane-content', 'before'),
    edited: (record) => record.left === 'before' && record.rightLabel === 'Modified',
    field: ['.diff-pane:first-child .diff-pane-content', 'left'],
    shown: ['.diff-pane:first-child .diff-pane-content', 'before'] },
  { kind: 'color-palette', boardAt: { x: 700, y: 520 },
    edit: (page, id) => page.click(`#${id} .palette-add-btn`),
    edited: (record) => record.colors.length === 7,
    field: null,
    shown: ['.palette-count', '7 colors'] },
  { kind: 'moodboard', composerAt: { x: 450, y: 200 }, made: { images: [], collapsed: false },
    edit: pasteImage,
    edited: (record) => record.images.length === 1 && record.images[0].refId.startsWith('ref:'),
    field: null,
    shown: ['.moodboard-count', '1/50'] },
  { kind: 'poll', boardAt: { x: 1400, y: 520 },
    made: { question: 'What do you think?', options: [{ text: 'Option A', votes: 0 }, { text: 'Option B', votes: 0 }], voters: {}, locked: false },
    edit: (page, id) => page.locator(`#${id} .poll-option >> nth=1 >> .poll-option-pct`).click(),
    edited: (record) => record.options[1].votes === 1 && Object.values(record.voters).join() === '1',
    field: null,
    shown: ['.poll-total', '1 vote'] },
  { kind: 'kanban', boardAt: { x: 1000, y: 520 },
    edit: (page, id) => typeInto(page, id, '.kanban-card-text', 'Ship it'),
    edited: (record) => record.columns[0].cards[0].text === 'Ship it' && record.columns.length === 3,
    field: null,
    shown: ['.kanban-card-text', 'Ship it'] },
  { kind: 'bookmark', composerAt: { x: 1150, y: 640 }, made: { url: '', title: 'Bookmark', description: '', favicon: '' },
    edit: (page, id) => enterIn(page, id, '.bookmark-url-input', 'example.org'),
    edited: (record) => record.url === 'https://example.org' && record.title === 'Bookmark'
      && record.favicon === 'https://www.google.com/s2/favicons?domain=example.org&sz=32',
    field: null,
    shown: ['.bookmark-card .bookmark-title', 'Bookmark'] },
  { kind: 'embed', composerAt: { x: 650, y: 150 }, made: { url: '', service: '', aspectRatio: '16/9' },
    edit: (page, id) => enterIn(page, id, '.embed-url-input-editable', 'https://youtu.be/dQw4w9WgXcQ'),
    edited: (record) => record.url === 'https://youtu.be/dQw4w9WgXcQ' && record.service === 'YouTube',
    field: null,
    shown: ['.embed-loading[hidden] ~ .embed-frame[src="https://www.youtube.com/embed/dQw4w9WgXcQ"]', null] },
  { kind: 'timeline', boardAt: { x: 1000, y: 520 },
    edit: (page, id) => page.click(`#${id} .timeline-add-btn`),
    edited: (record) => record.events.length === 2 && record.events[1].title === 'New Event',
    field: null,
    shown: ['.timeline-event:last-child .timeline-title', 'New Event'] },
  { kind: 'countdown', boardAt: { x: 100, y: 900 },
    edit: (page, id) => page.click(`#${id} .countdown-mode-btn`),
    edited: (record) => record.mode === 'stopwatch' && record.target === record.startedAt,
    field: null,
    shown: ['.countdown-mode-btn', 'Stopwatch'] },
];

// What a field shows: the value of an input, the text of an editable block.
const fieldText = (page, id, selector) => page.locator(`#${id} ${selector}`).first()
  .evaluate((el) => ('value' in el ? el.value : el.textContent));

const contentOf = (page, id) => page.evaluate((noteId) => JSON.parse(captureNoteData(document.getElementById(noteId)).content), id);

async function waitShown(page, id, [selector, text]) {
  await page.waitForFunction(([noteId, sel, want]) => {
    const el = document.querySelector(`#${noteId} ${sel}`);
    return el && (want === null || el.innerHTML === want);
  }, [id, selector, text]);
}

test('each kind is made, edited, undone, redone, saved and reopened', async () => {
  const page = await session.openBoard({ beforeLoad: answerOutside });
  for (const { kind, composerAt, boardAt, made, edit, edited, field, shown } of KINDS) {
    const id = composerAt
      ? await createInComposer(page, kind, composerAt)
      : await page.evaluate(([type, at]) => createNote(at.x, at.y, 'Made', type, {}), [kind, boardAt]);
    await frames(page, 3);
    const first = await contentOf(page, id);
    if (made) assert.deepEqual(first, made, `${kind}: made`);
    const undoDepth = await page.evaluate(() => HistoryManager.undoStack.length);

    await edit(page, id);
    assert.ok(edited(await contentOf(page, id)), `${kind}: edited`);
    assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), undoDepth + 1, `${kind}: the edit is one undo step`);
    await waitShown(page, id, shown);

    await page.evaluate(() => historyUndo());
    assert.deepEqual(await contentOf(page, id), first, `${kind}: undone`);
    if (field) assert.equal(await fieldText(page, id, field[0]), first[field[1]], `${kind}: the field shows the undone text`);
    await page.evaluate(() => historyRedo());
    assert.ok(edited(await contentOf(page, id)), `${kind}: redone`);
    await waitShown(page, id, shown);

    const reopened = await page.evaluate((noteId) => {
      const doc = serializeProjectData();
      clearCanvas({ skipDirtyMark: true });
      restoreProjectState(doc);
      return JSON.parse(captureNoteData(document.getElementById(noteId)).content);
    }, id);
    assert.ok(edited(reopened), `${kind}: reopened`);
    await waitShown(page, id, shown);
  }
});

const HOSTILE = [
  '</textarea><img src=x onerror="window.__ran=1">',
  '"><img src=x onerror=window.__ran=1>',
  "'><svg onload=window.__ran=1>",
  '<script>window.__ran=1</script>',
  '[x](javascript:window.__ran=1) ![y](javascript:window.__ran=1)',
  '\\href{javascript:window.__ran=1}{x}',
];

// Every text field of every kind, each way content reaches a note.
const HOSTILE_RECORDS = (text) => [
  ['markdown', { source: text }],
  ['math', { latex: text, fontSize: text, displayMode: text }],
  ['math', { latex: 'x', fontSize: '"><img src=x onerror=window.__ran=1>' }],
  ['bookmark', { url: text, title: text, description: text, favicon: text }],
  ['bookmark', { url: `https://example.org/${text}`, title: text, description: text, favicon: text }],
  ['embed', { url: text, service: text, aspectRatio: text }],
  ...['bar', 'line', 'pie'].map((chartType) => ['chart', {
    chartType, title: text, labels: [text, 'b'], datasets: [{ label: text, values: [text, 2] }, { label: text, values: [1, 1] }],
    options: { xAxisLabel: text, yAxisLabel: text },
  }]),
  ['diff', { left: text, right: `${text}\nsame`, leftLabel: text, rightLabel: text }],
  ['diff', { left: text, right: 7, leftLabel: { text }, rightLabel: '', [text]: text }],
  ['color-palette', { colors: [text, '#123456'], labels: [text, text], format: text }],
  ['moodboard', { images: [{ refId: text, caption: text }, { src: text, caption: text }], collapsed: text }],
  ['timeline', { events: [{ date: text, title: text, description: text, color: text, icon: text, url: text },
    { date: '2024-01-01', title: 'x', description: text.repeat(20), color: '#123456', url: `https://example.org/${text}` }], dateFormat: 'relative' }],
  ['countdown', { label: text, target: text, startedAt: text, mode: text, labels: { days: text, hours: text, minutes: text, seconds: text } }],
  ['poll', { question: text, options: [{ text, votes: text }, { text: 'b', votes: 1 }], voters: { [text]: 1 }, locked: text }],
  ['kanban', { columns: [{ title: text, wipLimit: text, cards: [{ text, color: text, priority: text }, { text, color: `#abc${text}` }] }] }],
  ['table', { headers: [text, text], rows: [[text, `="${text}"`], [`=IF(1,"${text}",0)`]], accentColor: text }],
  ['planner', { currentDate: '2024-01-15', view: text, categories: [{ name: text, color: text }], settings: { weekStart: text },
    events: [{ id: text, title: text, date: '2024-01-15', startTime: text, endTime: text, category: text, color: text, description: text, source: text }] }],
];

test('hostile text in every field of every kind stays text, by every road', async () => {
  const page = await session.openBoard({ beforeLoad: answerOutside });
  const found = await page.evaluate(async ([hostile, records]) => {
    const recordsFor = new Function('text', `return (${records})(text);`);
    const view = getVisibleViewport();
    const made = [];
    // Content that arrives is kept as a file's sanitiser keeps it, whatever the kind.
    const keptUncleaned = [];
    for (const text of hostile) {
      for (const [kind, record] of recordsFor(text)) {
        const content = JSON.stringify(record);
        // Built from content, opened from a file (through the sanitiser), and changed by a
        // collaborator or undo.
        made.push(createNote(view.x, view.y, 'hostile', kind, { content }));
        made.push(createNote(view.x, view.y, 'hostile', kind, { content: NoteSecurity.sanitizeContentForType(kind, content) }));
        const target = createNote(view.x, view.y, 'target', kind, {});
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        NoteTypeRegistry.get(kind).applyContent(document.getElementById(target), content);
        if (captureNoteData(document.getElementById(target)).content !== NoteSecurity.sanitizeContentForType(kind, content)) keptUncleaned.push(kind);
        made.push(target);
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 300));
    return {
      count: made.filter((id) => document.getElementById(id)).length,
      dangerous: [...document.querySelectorAll('#canvas-content .note')]
        .flatMap((note) => [...note.querySelectorAll('script, iframe, [onerror], [onload], a[href^="javascript" i], img:not([src^="http"])')])
        .map((el) => el.outerHTML),
      ran: window.__ran ?? null,
      keptUncleaned,
    };
  }, [HOSTILE, HOSTILE_RECORDS.toString()]);
  assert.equal(found.count, HOSTILE.length * HOSTILE_RECORDS('').length * 3);
  assert.deepEqual(found.dangerous, []);
  assert.deepEqual(found.keptUncleaned, []);
  assert.equal(found.ran, null);

  // Typed by hand into each kind's text field.
  const typing = {
    markdown: (id) => typeInto(page, id, '.markdown-editor', HOSTILE.join('\n')),
    math: (id) => typeInto(page, id, '.math-input', HOSTILE.join(' ')),
    chart: (id) => applyChartTable(page, id, [`${HOSTILE[0]},${HOSTILE[1]}`, ...HOSTILE.map((line) => `${line},1`)].join('\n')),
    diff: async (id) => {
      await typeInto(page, id, '.diff-pane:first-child .diff-pane-content', HOSTILE.join('\n'));
      await typeInto(page, id, '.diff-pane:first-child .diff-pane-header', HOSTILE[1]);
      await page.click(`#${id} .diff-compare-btn`);
    },
    'color-palette': async (id) => {
      await page.locator(`#${id} .palette-swatch`).first().click({ button: 'right' });
      await page.fill('.app-dialog-field input', HOSTILE[1]);
      await page.press('.app-dialog-field input', 'Enter');
      await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .palette-label`), id);
    },
    bookmark: async (id) => {
      await enterIn(page, id, '.bookmark-url-input', `example.org/${HOSTILE[1]}`);
      await page.click(`#${id} .bm-edit-btn`);
      await page.fill(`#${id} .bookmark-edit-title`, HOSTILE.join(' '));
      await page.fill(`#${id} .bookmark-edit-desc`, HOSTILE.join(' '));
      await page.click(`#${id} .bm-save-btn`);
    },
    embed: (id) => enterIn(page, id, '.embed-url-input-editable', HOSTILE.join(' ')),
    timeline: async (id) => {
      await typeInto(page, id, '.timeline-title', HOSTILE.join(' '));
      await typeInto(page, id, '.timeline-date', HOSTILE[1]);
    },
    countdown: (id) => typeInto(page, id, '.countdown-label', HOSTILE.join(' ')),
    poll: async (id) => {
      await typeInto(page, id, '.poll-question', HOSTILE.join(' '));
      await typeInto(page, id, '.poll-option:first-child .poll-option-text', HOSTILE[1]);
      await page.click(`#${id} .poll-add-option`);
    },
    kanban: async (id) => {
      await typeInto(page, id, '.kanban-column:first-child .kanban-column-title', HOSTILE[1]);
      await typeInto(page, id, '.kanban-card-text', HOSTILE[0]);
      await page.click(`#${id} .kanban-add-col-btn`);
    },
    table: async (id) => {
      await typeInCell(page, id, HOSTILE.join(' '));
      await page.click(`#${id} td.spreadsheet-cell[data-row="0"][data-col="1"]`);
      await enterIn(page, id, '.spreadsheet-formula-input', `="${HOSTILE[1]}"`);
    },
  };
  // The mood board has no text field of its own: its captions come only from records.
  for (const { kind } of KINDS.filter((entry) => typing[entry.kind])) {
    const id = await page.evaluate((type) => createNote(getVisibleViewport().x + 300, getVisibleViewport().y + 100, 't', type, {}), kind);
    await frames(page);
    await typing[kind](id);
    await page.waitForTimeout(200);
    assert.deepEqual(await page.evaluate((noteId) => [...document.getElementById(noteId).querySelectorAll('script, iframe, [onerror], [onload], a[href^="javascript" i]')].length, id), 0, kind);
  }
  assert.equal(await page.evaluate(() => window.__ran ?? null), null);
});

test('an entry dropped on another note of the same kind is refused; within its note it moves', async () => {
  const page = await session.openBoard();
  const moves = await page.evaluate(async () => {
    const view = getVisibleViewport();
    const moved = [];
    const lists = ['first', 'second'].map((name, n) => {
      const id = createNote(view.x + n * 500, view.y, name, 'markdown', {});
      const list = document.createElement('div');
      list.className = 'fixture-entries';
      list.innerHTML = ['a', 'b', 'c'].map((text) => `<span class="fixture-entry" draggable="true">${text}</span>`).join('');
      document.querySelector(`#${id} .note-body`).appendChild(list);
      NoteKindKit.wireEntryDrag(list, { entrySelector: '.fixture-entry', onMove: (from, to) => moved.push([name, from, to]) });
      return list;
    });
    const drag = (fromList, fromIndex, toList, toIndex) => {
      const data = new DataTransfer();
      const source = fromList.querySelectorAll('.fixture-entry')[fromIndex];
      const target = toList.querySelectorAll('.fixture-entry')[toIndex];
      source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
      const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data });
      target.dispatchEvent(over);
      target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
      return over.defaultPrevented;
    };
    const accepted = [
      drag(lists[0], 0, lists[1], 2),
      drag(lists[1], 2, lists[0], 0),
      drag(lists[0], 0, lists[0], 2),
      drag(lists[1], 1, lists[1], 1),
    ];
    return { moved, accepted };
  });
  assert.deepEqual(moves.moved, [['first', 0, 2]], 'only the move within one note happened');
  assert.deepEqual(moves.accepted, [true, true, true, true]);
});
