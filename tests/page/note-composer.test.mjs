// The note composer: the kinds it offers, each of its steps and their checks, and the note that
// "Create Note" puts on the board at the point the composer was opened for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames } from '../support/page-harness.mjs';
import { openComposer, chooseKind } from '../support/composer.mjs';
import { takeRefusal } from '../support/refusals.mjs';

const session = pageSession();

const PNG_1X1 = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

async function typeInPreview(page, selector, text) {
  await page.click(`#note-composer-preview ${selector}`);
  await page.keyboard.type(text);
}

async function create(page) {
  await page.click('#nc-create');
  await frames(page, 3);
}

function newestNote(page) {
  return page.evaluate(() => {
    const notes = [...document.querySelectorAll('#canvas-content .note')];
    const note = notes[notes.length - 1];
    if (!note) return null;
    const editor = note.querySelector('.text-editor, .sticky-content, .code-editor');
    return {
      count: notes.length,
      type: note.dataset.type,
      left: parseFloat(note.style.left),
      top: parseFloat(note.style.top),
      title: note.querySelector('.note-title')?.textContent ?? null,
      text: editor ? editor.textContent : null,
      html: editor ? editor.innerHTML : null,
      items: [...note.querySelectorAll('.chk-item')].map((row) => [row.querySelector('.chk-text').textContent, row.querySelector('input').checked]),
      border: [note.dataset.borderColor, note.dataset.borderStyle, note.dataset.borderWidth],
      shape: note.dataset.shape || null,
      lang: note.dataset.lang || null,
      headerBg: note.querySelector('.note-header') ? rgbToHex(getComputedStyle(note.querySelector('.note-header')).backgroundColor) : null,
      fill: note.style.getPropertyValue('--sticky-fill-color') || null,
      textColor: state.notes[note.id]?.textColor,
      font: editor ? [editor.style.fontFamily, editor.style.fontSize] : null,
      image: Boolean(note.querySelector('img[data-res-id]')),
    };
  });
}

test('the kinds offered: each existing kind once, under the category its registration names', async () => {
  const page = await session.openBoard();
  const groups = () => page.evaluate(() => {
    resetNoteCreationForm();
    return [...document.querySelectorAll('#new-note-type optgroup')].map((group) =>
      [group.label, [...group.children].map((option) => `${option.value}${option.disabled ? ' (off)' : ''}:${option.textContent}`)]);
  });
  assert.deepEqual(await groups(), [
    ['Basics', ['regular:Regular Note', 'checklist:Checklist', 'sticky:Sticky Note', 'plaintext:Plain Text', 'code:Code Snippet']],
    ['Media', ['image:Image', 'voice:Voice Note', 'bookmark:Bookmark / Link', 'embed:Embed (YouTube, Figma...)', 'moodboard:Moodboard / Gallery']],
    ['Advanced', ['markdown:Markdown', 'math:Math / LaTeX']],
    ['Productivity', ['table:Table / Spreadsheet', 'poll:Poll / Vote', 'planner:Planner / Calendar']],
    ['Coming Soon', ['color-palette (off):Color Palette (disabled)', 'chart (off):Chart (disabled)', 'diff (off):Diff / Compare (disabled)',
      'kanban (off):Kanban Board (disabled)', 'countdown (off):Countdown Timer (disabled)', 'timeline (off):Timeline (disabled)']],
  ], 'only the rich kinds that ship: nothing that cannot be made');

  await page.evaluate(() => {
    NoteTypeRegistry.register({ name: 'table', label: 'Spreadsheet', category: 'productivity' });
    NoteTypeRegistry.register({ name: 'markdown', label: 'Markdown', category: 'advanced' });
    NoteTypeRegistry.register({ name: 'poll', label: 'Poll', category: 'productivity' });
    NoteTypeRegistry.register({ name: 'chart', label: 'Chart', category: 'advanced' });
    NoteTypeRegistry.register({ name: 'sketchpad', label: 'Sketch Pad', category: 'media' });
  });
  assert.deepEqual(await groups(), [
    ['Basics', ['regular:Regular Note', 'checklist:Checklist', 'sticky:Sticky Note', 'plaintext:Plain Text', 'code:Code Snippet']],
    ['Media', ['image:Image', 'voice:Voice Note', 'bookmark:Bookmark / Link', 'embed:Embed (YouTube, Figma...)', 'moodboard:Moodboard / Gallery', 'sketchpad:Sketch Pad']],
    ['Advanced', ['markdown:Markdown', 'math:Math / LaTeX']],
    ['Productivity', ['table:Table / Spreadsheet', 'poll:Poll / Vote', 'planner:Planner / Calendar']],
    ['Coming Soon', ['color-palette (off):Color Palette (disabled)', 'chart (off):Chart (disabled)', 'diff (off):Diff / Compare (disabled)',
      'kanban (off):Kanban Board (disabled)', 'countdown (off):Countdown Timer (disabled)', 'timeline (off):Timeline (disabled)']],
  ]);

  await page.evaluate(() => { window.toggleVoiceRecording = undefined; });
  assert.deepEqual((await groups())[1], ['Media', ['image:Image', 'bookmark:Bookmark / Link', 'embed:Embed (YouTube, Figma...)', 'moodboard:Moodboard / Gallery', 'sketchpad:Sketch Pad']], 'no voice recorder, no voice notes');
});

test('each basic kind is created where the board was right-clicked, as composed', async () => {
  const cases = [
    {
      kind: 'regular', title: 'Plan', content: '<b>bold</b> & more', zoom: 2,
      expect: { type: 'regular', title: 'Plan', text: '<b>bold</b> & more', border: ['#5577bb', 'solid', '5'], headerBg: '#bcd9ff', textColor: '#0c1f3d' },
    },
    {
      kind: 'checklist', title: 'Jobs', rows: ['[x] first', '', '[ ] third'],
      expect: { type: 'checklist', title: 'Jobs', items: [['first', true], ['third', false]], border: ['#5577bb', 'solid', '5'] },
    },
    {
      kind: 'sticky', content: 'stick <i>', shape: 'heart',
      expect: { type: 'sticky', text: 'stick <i>', shape: 'heart', fill: '#bcd9ff', border: ['#5577bb', 'solid', '5'] },
    },
    {
      kind: 'plaintext', content: 'floating words',
      expect: { type: 'plaintext', text: 'floating words', textColor: '#0c1f3d', font: ['"Segoe UI", Inter, Roboto, "Helvetica Neue", Arial, sans-serif', '32px'] },
    },
    {
      kind: 'code', title: 'snippet.py', content: 'print(1 < 2)', lang: 'python',
      expect: { type: 'code', title: 'snippet.py', text: 'print(1 < 2)', lang: 'python', border: ['#5577bb', 'solid', '5'], headerBg: '#1d2230' },
    },
    {
      kind: 'image', image: true,
      expect: { type: 'image', image: true },
    },
  ];
  for (const entry of cases) {
    const page = await session.openBoard();
    const at = await openComposer(page, { x: 300 + cases.indexOf(entry) * 40, y: 380 }, { zoom: entry.zoom });
    if (entry.kind !== 'regular') await chooseKind(page, entry.kind);
    if (entry.title) await page.fill('#new-note-name', entry.title);
    if (entry.shape) {
      await page.locator('.cd-wrapper', { has: page.locator('#new-note-shape') }).locator('.cd-trigger').click();
      await page.locator(`.cd-panel .cd-option[data-value="${entry.shape}"]:visible`).click();
    }
    if (entry.lang) {
      await page.locator('.cd-wrapper', { has: page.locator('#new-note-lang') }).locator('.cd-trigger').click();
      await page.locator(`.cd-panel .cd-option[data-value="${entry.lang}"]:visible`).click();
    }
    if (entry.content) await typeInPreview(page, '[data-field="content"]', entry.content);
    if (entry.rows) {
      await page.click('#note-composer-preview .ncp-chk-text');
      await page.keyboard.type('first');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      await page.keyboard.type('third');
      await page.click('#note-composer-preview .ncp-chk-box >> nth=0');
    }
    if (entry.image) {
      await page.setInputFiles('#new-note-image-file', { name: 'dot.png', mimeType: 'image/png', buffer: PNG_1X1 });
      await page.waitForFunction(() => document.getElementById('nc-image-status').textContent.includes('Image selected'));
      await page.click('#nc-image-confirm');
    }
    await create(page);
    const note = await newestNote(page);
    assert.ok(note, entry.kind);
    const picked = Object.fromEntries(Object.keys(entry.expect).map((key) => [key, note[key]]));
    assert.deepEqual(picked, entry.expect, entry.kind);
    // The browser keeps six significant digits of a style length: half a pixel this far out.
    assert.ok(Math.abs(note.left - at.x) <= 0.5 && Math.abs(note.top - at.y) <= 0.5,
      `${entry.kind} lands at the clicked board point: ${[note.left, note.top]} against ${[at.x, at.y]}`);
    await page.waitForFunction(() => getComputedStyle(document.getElementById('modal-create')).display === 'none');
    await page.evaluate(() => historyUndo());
    assert.equal(await page.evaluate(() => document.querySelectorAll('#canvas-content .note').length), 0, `${entry.kind}: one undo step`);
  }
});

test('steps that refuse to create, and what they say', async () => {
  const cases = [
    {
      name: 'blank plain text is skipped', kind: 'plaintext', content: '   ',
      expect: { notes: 0, composer: false, dialog: 'Empty plain text note was skipped.' },
    },
    {
      name: 'an image not yet confirmed', kind: 'image', file: { name: 'dot.png', mimeType: 'image/png', buffer: PNG_1X1 },
      expect: { notes: 0, composer: true, dialog: 'Drop/select an image and click confirm before creating the note.', status: 'Image selected. Click confirm to place it.' },
    },
    {
      name: 'a file that is not an image', kind: 'image', file: { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hi') },
      expect: { notes: 0, composer: true, dialog: 'Drop/select an image and click confirm before creating the note.', status: 'Only image files are allowed.', statusColor: 'rgb(239, 68, 68)' },
    },
    {
      name: 'confirming with no image', kind: 'image', confirm: true,
      expect: { notes: 0, composer: true, dialog: 'Drop/select an image and click confirm before creating the note.', status: 'Select an image first.', statusColor: 'rgb(239, 68, 68)' },
    },
  ];
  for (const entry of cases) {
    const page = await session.openBoard();
    await openComposer(page);
    await chooseKind(page, entry.kind);
    if (entry.content) await typeInPreview(page, '[data-field="content"]', entry.content);
    if (entry.file) {
      await page.setInputFiles('#new-note-image-file', entry.file);
      await page.waitForFunction(() => document.getElementById('nc-image-status').textContent !== '');
    }
    if (entry.confirm) await page.click('#nc-image-confirm');
    await create(page);
    const dialog = await takeRefusal(page);
    if (!entry.expect.composer) await page.waitForFunction(() => getComputedStyle(document.getElementById('modal-create')).display === 'none');
    const result = await page.evaluate(() => ({
      notes: document.querySelectorAll('#canvas-content .note').length,
      composer: getComputedStyle(document.getElementById('modal-create')).display !== 'none',
      status: document.getElementById('nc-image-status').textContent,
      statusColor: getComputedStyle(document.getElementById('nc-image-status')).color,
    }));
    const picked = Object.fromEntries(Object.keys(entry.expect).map((key) => [key, { ...result, dialog }[key]]));
    assert.deepEqual(picked, entry.expect, entry.name);
  }
});

test('switching the kind starts over; a palette swatch colours the note, a manual colour unmarks it', async () => {
  const page = await session.openBoard();
  await openComposer(page);
  await page.fill('#new-note-name', 'typed title');
  await typeInPreview(page, '[data-field="content"]', 'typed text');
  await chooseKind(page, 'checklist');
  await chooseKind(page, 'regular');
  const cleared = await page.evaluate(() => ({
    field: document.getElementById('new-note-name').value,
    title: document.querySelector('#note-composer-preview [data-field="title"]').textContent,
    content: document.querySelector('#note-composer-preview [data-field="content"]').textContent,
    badge: document.getElementById('nc-selected-type-label').textContent,
  }));
  assert.deepEqual(cleared, { field: '', title: '', content: '', badge: 'Regular Note' });

  await page.click('#nc-palette-swatches [data-palette="coral"]');
  const swatched = await page.evaluate(() => ({
    active: [...document.querySelectorAll('#nc-palette-swatches .active')].map((b) => b.dataset.palette),
    fields: ['new-note-color', 'new-note-text-color', 'new-note-border-color', 'new-note-secondary-color'].map((id) => document.getElementById(id).value),
    header: rgbToHex(document.querySelector('#note-composer-preview .ncp-header').style.background),
  }));
  assert.deepEqual(swatched, { active: ['coral'], fields: ['#ffb3a0', '#4a1410', '#bb5544', '#c84838'], header: '#ffb3a0' });

  await page.evaluate(() => {
    const input = document.getElementById('new-note-color');
    input.value = '#123456';
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  assert.deepEqual(await page.evaluate(() => document.querySelectorAll('#nc-palette-swatches .active').length), 0);
  await create(page);
  assert.equal((await newestNote(page)).headerBg, '#123456');
});

test('the palette chosen at opening follows the board: the colour opposite its hue, greys by lightness', async () => {
  const page = await session.openBoard();
  const cases = [
    ['', 'sky', false],
    ['dark-mode', 'coral', true],
    ['amoled-mode', 'coral', true],
    ['sepia-mode', 'sky', false],
    ['blush-mode', 'sky', false],
    // The mint board (#def4c6) is yellow-green: its opposite is lavender.
    ['mint-mode', 'lavender', false],
    ['neon-mode', 'sage', true],
    ['midnight-mode', 'sun', true],
  ];
  // Through the theme switch, which repaints the board the palette reads.
  const rows = await page.evaluate((themes) => themes.map(([theme]) => {
    applyTheme(theme ? theme.replace(/-mode$/, '') : 'light');
    resetNoteCreationForm();
    const active = document.querySelector('#nc-palette-swatches .active')?.dataset.palette;
    const color = document.getElementById('new-note-color').value;
    applyTheme('light');
    return [theme, active, color];
  }), cases);
  const palettes = { sky: ['#bcd9ff', '#3a5478'], coral: ['#ffb3a0', '#5e2a26'], sage: ['#cce8b5', '#3d5340'], sun: ['#ffe28a', '#5c4a1a'],
    lavender: ['#d9c7f5', '#4a3868'] };
  assert.deepEqual(rows, cases.map(([theme, palette, dark]) => [theme, palette, palettes[palette][dark ? 1 : 0]]));
});

test('border width and file reading', async () => {
  const page = await session.openBoard();
  await openComposer(page);
  const widths = [];
  for (const typed of ['30', '-3', '7']) {
    await page.fill('#new-note-border-width', typed);
    widths.push(await page.evaluate(() => document.querySelector('#note-composer-preview .ncp-note').style.getPropertyValue('--ncp-border-width')));
  }
  assert.deepEqual(widths, ['24px', '', '7px'], 'clamped to 0-24, 0 meaning none');

  await chooseKind(page, 'code');
  const files = [
    ['script.py', 'print("hi")', 'python'],
    ['Main.java', 'class Main {}', 'java'],
    ['notes.md', '# notes', 'plaintext'],
  ];
  for (const [name, text, lang] of files) {
    await page.fill('#new-note-name', '');
    await page.setInputFiles('#new-note-code-file', { name, mimeType: 'text/plain', buffer: Buffer.from(text) });
    await page.waitForFunction((expected) => document.querySelector('#note-composer-preview [data-field="content"]')?.textContent === expected, text);
    const read = await page.evaluate(() => [document.getElementById('new-note-name').value, document.getElementById('new-note-lang').value]);
    assert.deepEqual(read, [name.replace(/\.[^.]+$/, ''), lang], name);
  }
  await page.setInputFiles('#new-note-code-file', { name: 'tool.exe', mimeType: 'application/octet-stream', buffer: Buffer.from('MZ') });
  await frames(page, 2);
  assert.equal(await page.evaluate(() => document.querySelector('#note-composer-preview [data-field="content"]').textContent), '# notes', 'a file of another kind is not read');
});

test('a registered kind is previewed from its default content and created with what its preview holds', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => {
    NoteTypeRegistry.register({
      name: 'poll', label: 'Poll', category: 'productivity', contentFormat: 'json', borderCapable: true,
      defaultWidth: '320px', defaultHeight: '280px',
      createBody: (extra) => `<div class="poll-container" data-poll-data="${NoteSecurity.escapeHtml(extra.content)}">${NoteSecurity.escapeHtml(JSON.parse(extra.content).question)}</div>`,
      serializeContent: (note) => note.querySelector('.poll-container').dataset.pollData,
    });
    NoteTypeRegistry.register({ name: 'markdown', label: 'Markdown', category: 'advanced', contentFormat: 'json', description: 'Formatted text' });
  });
  await openComposer(page);
  await chooseKind(page, 'poll');
  assert.equal(await page.evaluate(() => document.querySelector('#note-composer-preview .poll-container')?.textContent), 'What do you think?');
  await page.evaluate(() => {
    const input = document.getElementById('new-note-secondary-color');
    input.value = '#ff0000';
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await create(page);
  const poll = await page.evaluate(() => {
    const note = document.querySelector('#canvas-content .note[data-type="poll"]');
    return { title: note.querySelector('.note-title').textContent, content: JSON.parse(note.querySelector('.poll-container').dataset.pollData), accent: note.dataset.secondaryColor, border: note.dataset.borderWidth };
  });
  assert.equal(poll.title, 'Poll');
  assert.equal(poll.content.question, 'What do you think?');
  assert.equal(poll.content.accentColor, '#ff0000');
  assert.equal(poll.accent, '#ff0000');
  assert.equal(poll.border, '5');

  await openComposer(page, { x: 300, y: 650 });
  await chooseKind(page, 'markdown');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#note-composer-preview .ncp-card > *')].map((el) => el.textContent)),
    ['Markdown', 'Formatted text', 'Click "Create Note" to add to canvas'], 'a kind without a body builder gets the card');
  await page.fill('#new-note-name', 'My notes');
  await create(page);
  const markdown = await page.evaluate(() => {
    const note = document.querySelector('#canvas-content .note[data-type="markdown"]');
    return { title: note.querySelector('.note-title').textContent, content: captureNoteData(note).content };
  });
  assert.deepEqual(markdown, { title: 'My notes', content: NOTE_DEFAULT_MARKDOWN });
});

test('a table previewed with a chosen accent shows the accent in its sheet and its record', async () => {
  const page = await session.openBoard();
  await page.evaluate(() => NoteTypeRegistry.register({
    name: 'table', label: 'Spreadsheet', category: 'productivity', contentFormat: 'json',
    createBody: (extra) => `<div class="table-container" data-table-data="${NoteSecurity.escapeHtml(extra.content)}">cells</div>`,
    serializeContent: (note) => note.querySelector('.table-container').dataset.tableData,
  }));
  await openComposer(page);
  await chooseKind(page, 'table');
  await page.click('#nc-palette-swatches [data-palette="sage"]');
  const sheet = await page.evaluate(() => {
    const container = document.querySelector('#note-composer-preview .table-container');
    return [container.style.getPropertyValue('--ss-accent'), container.style.getPropertyValue('--ss-border'),
      JSON.parse(container.dataset.tableData).accentColor];
  });
  assert.deepEqual(sheet, ['#386641', '#38664140', '#386641']);
});

const NOTE_DEFAULT_MARKDOWN = '{"source":"# New Document\\n\\nStart writing..."}';

test('the decorative voice waveform never draws a bar of negative height', async () => {
  const page = await session.openBoard();
  const lowest = await page.evaluate(() => Math.min(...NoteComposerPreview.voiceBarHalfHeights(() => 0)));
  assert.ok(lowest > 0, `lowest half height ${lowest}`);
});
