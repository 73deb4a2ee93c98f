// The rich-text toolbar on text selected in a note: every command changes the selected text, is
// one undo step of the right property and is undone by the undo button; sizes stay within what
// the sanitiser keeps; a title's alignment survives saving and opening; hostile markup pasted
// into any of its text areas stays inert through the toolbar's commands.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { HANDLER_REPORTS, frames, pageSession } from '../support/page-harness.mjs';

const session = pageSession();

// A note of the kind with the given content, its area in editing and `word` selected by a real
// double click (a title is renamed in place first). Returns the note id.
async function selectWordIn(page, { kind = 'regular', area = '.text-editor', content = 'alpha beta gamma', title = 'Title', word = 'beta' }) {
  const id = await page.evaluate(([noteKind, body, heading]) => {
    const view = getVisibleViewport();
    return createNote(view.x + 160, view.y + 140, heading, noteKind, { content: body, w: '420px', h: '260px' });
  }, [kind, content, title]);
  await frames(page, 2);
  if (area === '.note-title') await page.evaluate((noteId) => enableInlineRename(noteId), id);
  const point = await page.evaluate(([noteId, selector, text]) => {
    const element = document.querySelector(`#${noteId} ${selector}`);
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(text);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + text.length);
      const box = range.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }
    return null;
  }, [id, area, word]);
  await page.mouse.dblclick(point.x, point.y);
  assert.equal(await page.evaluate(() => getSelection().toString()), word, 'the double click selects the word');
  return id;
}

// A right click on the selected text opens the toolbar at the pointer.
async function openToolbar(page) {
  const point = await page.evaluate(() => {
    const box = getSelection().getRangeAt(0).getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  });
  await page.mouse.click(point.x, point.y, { button: 'right' });
  await page.waitForSelector('#text-format-toolbar.is-visible');
}

const areaHtml = (page, id, selector) => page.evaluate(([noteId, s]) => document.querySelector(`#${noteId} ${s}`).innerHTML, [id, selector]);
const undoDepth = (page) => page.evaluate(() => HistoryManager.undoStack.length);
const lastStep = (page) => page.evaluate(() => {
  const { id, property, before, after } = HistoryManager.undoStack.at(-1).data;
  return { id, property, before, after };
});

async function chooseFromPicker(page, trigger, label) {
  await page.click(trigger);
  await page.click(`.font-picker-popover.is-open .font-picker-option:text-is("${label}")`);
}

async function choosePreset(page, input, colour) {
  await page.click(`#${input} + .cp-swatch-trigger`);
  await page.click(`.cp-popover.cp-visible .cp-preset[data-color="${colour}"]`);
}

// [command, starting content, what the user does with "beta" selected, content afterwards]
const COMMANDS = [
  ['bold', 'alpha beta gamma', (page) => page.click('.tf-btn[data-cmd="bold"]'), 'alpha <b>beta</b> gamma'],
  ['italic', 'alpha beta gamma', (page) => page.click('.tf-btn[data-cmd="italic"]'), 'alpha <i>beta</i> gamma'],
  ['underline', 'alpha beta gamma', (page) => page.click('.tf-btn[data-cmd="underline"]'), 'alpha <u>beta</u> gamma'],
  ['strike-through', 'alpha beta gamma', (page) => page.click('.tf-btn[data-cmd="strikeThrough"]'), 'alpha <strike>beta</strike> gamma'],
  ['clear formatting', 'alpha <b>beta</b> gamma', (page) => page.click('.tf-btn[data-cmd="removeFormat"]'), 'alpha beta gamma'],
  ['centre', 'alpha beta gamma', (page) => page.click('.tf-btn[data-cmd="justifyCenter"]'), '<div style="text-align: center;">alpha beta gamma</div>'],
  ['justify right', 'alpha beta gamma', (page) => page.click('.tf-btn[data-cmd="justifyRight"]'), '<div style="text-align: right;">alpha beta gamma</div>'],
  ['a typed size', 'alpha beta gamma', async (page) => {
    await page.fill('#tf-font-size-custom', '40');
    await page.press('#tf-font-size-custom', 'Enter');
  }, 'alpha <span style="font-size: 40px;">beta</span> gamma'],
  ['a size from the picker', 'alpha beta gamma', (page) => chooseFromPicker(page, '#tf-font-size-trigger', '24px'),
    'alpha <span style="font-size: 24px;">beta</span> gamma'],
  ['a size stepped up from a styled word', 'alpha <span style="font-size: 20px;">beta</span> gamma',
    (page) => page.click('.tf-step[data-size-step="1"]'), 'alpha <span style="font-size: 21px;">beta</span> gamma'],
  ['a font from the picker', 'alpha beta gamma', (page) => chooseFromPicker(page, '#tf-font-family-trigger', 'Lora'),
    'alpha <span style="font-family: Lora, Georgia, &quot;Times New Roman&quot;, serif;">beta</span> gamma'],
  ['a text colour', 'alpha beta gamma', (page) => choosePreset(page, 'tf-text-color', '#ef4444'),
    'alpha <span style="color: rgb(239, 68, 68);">beta</span> gamma'],
  ['a highlight', 'alpha beta gamma', (page) => choosePreset(page, 'tf-highlight-color', '#22c55e'),
    'alpha <span style="background-color: rgb(34, 197, 94);">beta</span> gamma'],
];

test('each toolbar command changes the selected text as one undo step that the undo button takes back', async () => {
  const page = await session.openBoard();
  for (const [what, start, act, expected] of COMMANDS) {
    const id = await selectWordIn(page, { content: start });
    await openToolbar(page);
    await page.evaluate(() => markProjectClean());
    const depth = await undoDepth(page);
    await act(page);
    await frames(page, 1);
    assert.equal(await areaHtml(page, id, '.text-editor'), expected, what);
    assert.equal(await page.evaluate(() => document.getElementById('text-format-toolbar').classList.contains('is-visible')), true,
      `${what}: the toolbar stays for the next command`);
    assert.equal(await undoDepth(page), depth + 1, `${what}: one step`);
    assert.deepEqual(await lastStep(page), { id, property: 'content', before: start, after: expected }, what);
    assert.equal(await page.evaluate(() => state.isProjectDirty), true, `${what}: the board is changed`);
    await page.evaluate(() => hideTextFormatToolbar());
    await page.click('#btn-undo');
    assert.equal(await areaHtml(page, id, '.text-editor'), start, `${what}: undone`);
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }
});

// [area, note kind, selector, undo property, the area's markup after Italic]
const AREAS = [
  ['a renamed title', 'regular', '.note-title', 'title-html', 'alpha <i>beta</i> gamma'],
  ['sticky content', 'sticky', '.sticky-content', 'sticky-content', 'alpha <i>beta</i> gamma'],
  ['a checklist item', 'checklist', '.chk-text', 'checklist-content', 'alpha <i>beta</i> gamma'],
];

test('italic in a title, a sticky note and a checklist item records that area\'s own property', async () => {
  const page = await session.openBoard();
  for (const [what, kind, selector, property, expected] of AREAS) {
    const content = kind === 'checklist' ? '<div class="chk-item"><input type="checkbox" class="chk-checkbox"><span class="chk-text">alpha beta gamma</span></div>' : 'alpha beta gamma';
    const id = await selectWordIn(page, { kind, area: selector, content, title: 'alpha beta gamma' });
    await openToolbar(page);
    const before = await page.evaluate(([noteId, p]) => (p === 'checklist-content'
      ? document.querySelector(`#${noteId} .checklist-container`).innerHTML
      : document.querySelector(`#${noteId} ${p === 'title-html' ? '.note-title' : '.sticky-content'}`).innerHTML), [id, property]);
    await page.click('.tf-btn[data-cmd="italic"]');
    assert.equal(await areaHtml(page, id, selector), expected, what);
    const step = await lastStep(page);
    assert.deepEqual([step.id, step.property, step.before], [id, property, before], what);
    assert.ok(step.after.includes('<i>beta</i>'), `${what}: the step holds the slanted word`);
    if (property === 'title-html') {
      assert.deepEqual(await page.evaluate((noteId) => [state.notes[noteId].titleHtml, state.notes[noteId].title], id),
        [expected, 'alpha beta gamma'], 'the note record holds the formatted title');
    }
    await page.evaluate(() => hideTextFormatToolbar());
    await page.evaluate(() => historyUndo());
    assert.equal(await areaHtml(page, id, selector), 'alpha beta gamma', `${what}: undone`);
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }
});

test('the controls show the selection\'s format: a typed 40 px selects the nearest preset, 36', async () => {
  const page = await session.openBoard();
  await selectWordIn(page, { content: 'alpha <b><span style="color: rgb(0, 128, 0); background-color: rgb(255, 0, 0); font-family: Oswald;">beta</span></b> gamma' });
  await openToolbar(page);
  const shown = () => page.evaluate(() => ({
    bold: document.querySelector('.tf-btn[data-cmd="bold"]').classList.contains('active'),
    italic: document.querySelector('.tf-btn[data-cmd="italic"]').classList.contains('active'),
    font: document.getElementById('tf-font-family-trigger').textContent,
    size: [document.getElementById('tf-font-size').value, document.getElementById('tf-font-size-custom').value,
      document.getElementById('tf-font-size-trigger').textContent],
    colour: document.getElementById('tf-text-color').value,
    highlight: document.getElementById('tf-highlight-color').value,
  }));
  assert.deepEqual(await shown(), {
    bold: true, italic: false, font: 'Oswald', size: ['14', '14', '14px'], colour: '#008000', highlight: '#ff0000',
  });
  await page.fill('#tf-font-size-custom', '40');
  await page.press('#tf-font-size-custom', 'Enter');
  assert.deepEqual((await shown()).size, ['36', '40', '40px']);
  // A word on no background shows the default highlight, not the transparent one as black.
  await page.evaluate(() => hideTextFormatToolbar());
  await selectWordIn(page, { content: 'alpha beta <b>gamma</b>', word: 'gamma' });
  await openToolbar(page);
  assert.equal((await shown()).highlight, '#fff59d');
});

// [typed into the size field, the size the selection gets]: the toolbar offers what the
// sanitiser keeps, so no size it applies is lost at the next save, paste or peer update.
const SIZES = [['1', 2], ['2', 2], ['255', 255], ['256', 256], ['257', 256], ['1024', 256], ['', 16]];

test('sizes at and past the limits are applied within them and survive the sanitiser', async () => {
  const page = await session.openBoard();
  const id = await selectWordIn(page, {});
  await openToolbar(page);
  for (const [typed, size] of SIZES) {
    await page.fill('#tf-font-size-custom', typed);
    await page.press('#tf-font-size-custom', 'Enter');
    const seen = await page.evaluate((noteId) => {
      const editor = document.querySelector(`#${noteId} .text-editor`);
      return {
        field: document.getElementById('tf-font-size-custom').value,
        applied: editor.innerHTML,
        kept: NoteSecurity.sanitizeRichHtml(editor.innerHTML) === editor.innerHTML,
      };
    }, id);
    assert.deepEqual(seen, {
      field: String(size), applied: `alpha <span style="font-size: ${size}px;">beta</span> gamma`, kept: true,
    }, `typed "${typed}"`);
  }
  // The steppers stay within the limits too.
  for (const [start, step, expected] of [['256', '1', 256], ['2', '-1', 2]]) {
    await page.fill('#tf-font-size-custom', start);
    await page.press('#tf-font-size-custom', 'Enter');
    await page.click(`.tf-step[data-size-step="${step}"]`);
    assert.equal(await areaHtml(page, id, '.text-editor'), `alpha <span style="font-size: ${expected}px;">beta</span> gamma`);
  }
});

test('a highlight in the colour the selection already has records nothing', async () => {
  const page = await session.openBoard();
  await selectWordIn(page, { content: 'alpha <span style="background-color: rgb(34, 197, 94);">beta gamma</span>' });
  await openToolbar(page);
  const depth = await undoDepth(page);
  await choosePreset(page, 'tf-highlight-color', '#22c55e');
  assert.equal(await undoDepth(page), depth);
});

test('typing, Escape and a click on the board hide the toolbar', async () => {
  const page = await session.openBoard();
  for (const [what, act] of [
    ['typing', (p) => p.keyboard.type('x')],
    ['Escape', (p) => p.keyboard.press('Escape')],
    ['a click on empty board', (p) => p.mouse.click(1200, 700)],
  ]) {
    const id = await selectWordIn(page, {});
    await openToolbar(page);
    await act(page);
    await frames(page, 1);
    assert.equal(await page.evaluate(() => document.getElementById('text-format-toolbar').classList.contains('is-visible')), false, what);
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }
});

test('a font chosen in the picker keeps the note\'s text selected and applies to it', async () => {
  const page = await session.openBoard();
  const id = await selectWordIn(page, {});
  await openToolbar(page);
  // Visiting the size field on the way changes nothing.
  await page.click('#tf-font-size-custom');
  await page.click('#tf-font-family-trigger');
  await page.fill('#font-family-picker-popover .font-picker-search', 'mono');
  const offered = await page.$$eval('#font-family-picker-popover .font-picker-option', (options) => options.map((o) => o.textContent));
  assert.deepEqual(offered, ['JetBrains Mono']);
  await page.click('#font-family-picker-popover .font-picker-option');
  assert.equal(await page.evaluate(() => getSelection().toString()), 'beta');
  assert.match(await areaHtml(page, id, '.text-editor'), /^alpha <span style="font-family: &quot;JetBrains Mono&quot;[^"]*">beta<\/span> gamma$/);
  assert.equal(await page.textContent('#tf-font-family-trigger'), 'JetBrains Mono');
});

// Saves through the page's own save path and opens the file again through the file chooser.
async function saveAndReopen(page) {
  const [download, result] = await Promise.all([
    page.waitForEvent('download'),
    page.evaluate(() => window.handleFileSaveAs({ suggestedName: 'Aligned' })),
  ]);
  assert.deepEqual(result, { success: true });
  const bytes = await readFile(await download.path());
  await page.evaluate(() => window.setLocalProjectSessionMeta({ name: 'Before Open', saved: false }));
  await page.setInputFiles('#file-upload', { name: download.suggestedFilename(), mimeType: '', buffer: bytes });
  await page.waitForFunction(() => window.getLocalProjectSessionMeta().name === 'Aligned');
  await frames(page, 2);
}

test('a title aligned in the toolbar keeps its alignment through saving and opening', async () => {
  const page = await session.openBoard();
  const id = await selectWordIn(page, { area: '.note-title', title: 'alpha beta gamma' });
  await openToolbar(page);
  await page.click('.tf-btn[data-cmd="justifyRight"]');
  // The rename ends as usual; the aligned title is what the note keeps.
  await page.evaluate((noteId) => document.querySelector(`#${noteId} .note-title`).focus(), id);
  await page.keyboard.press('Enter');
  const aligned = await page.evaluate((noteId) => {
    const title = document.querySelector(`#${noteId} .note-title`);
    const line = title.firstElementChild;
    return { html: title.innerHTML, align: line?.style.textAlign, text: title.textContent, record: state.notes[noteId].titleHtml };
  }, id);
  assert.deepEqual([aligned.align, aligned.text, aligned.record], ['right', 'alpha beta gamma', aligned.html]);
  await saveAndReopen(page);
  const reopened = await page.evaluate(() => {
    const title = document.querySelector('.note .note-title');
    const line = title.firstElementChild;
    const titleBox = title.getBoundingClientRect();
    const textBox = document.createRange();
    textBox.selectNodeContents(line);
    return { html: title.innerHTML, flushRight: Math.abs(titleBox.right - textBox.getBoundingClientRect().right) < 2 };
  });
  assert.deepEqual(reopened, { html: aligned.html, flushRight: true });
});

const HOSTILE = '<img src="/probe-picture.png" onerror="window.__ran = 1"><iframe src="/probe-frame.html"></iframe>'
  + '<b id="clearCurrentProject" onclick="window.__ran = 1">beta</b><script>window.__ran = 1</script>';

test('hostile markup pasted into a note\'s text stays inert through the toolbar\'s commands', async () => {
  const page = await session.openBoard({ expectProblems: [HANDLER_REPORTS] });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.url('') });
  const put = (html, text) => page.evaluate(async ([markup, plain]) => {
    const parts = { 'text/plain': new Blob([plain], { type: 'text/plain' }) };
    if (markup) parts['text/html'] = new Blob([markup], { type: 'text/html' });
    await navigator.clipboard.write([new ClipboardItem(parts)]);
  }, [html, text]);
  for (const [kind, area] of [['regular', '.text-editor'], ['sticky', '.sticky-content'], ['checklist', '.chk-text'], ['regular', '.note-title']]) {
    const content = kind === 'checklist' ? '<div class="chk-item"><span class="chk-text">alpha beta gamma</span></div>' : 'alpha beta gamma';
    const id = await selectWordIn(page, { kind, area, content, title: 'alpha beta gamma' });
    await put(HOSTILE, 'beta');
    await page.keyboard.press('Control+V');
    await page.evaluate(([noteId, selector]) => {
      const bold = document.querySelector(`#${noteId} ${selector} b`);
      const range = document.createRange();
      range.selectNodeContents(bold);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    }, [id, area]);
    await openToolbar(page);
    await page.click('.tf-btn[data-cmd="italic"]');
    assert.equal(await areaHtml(page, id, area), 'alpha <b><i>beta</i></b> gamma', area);
    // Pasted into the toolbar's own fields the same clipboard is only text: a number (or nothing)
    // in the size field, a search for no font in the font picker.
    await put(HOSTILE, HOSTILE);
    await page.click('#tf-font-size-custom');
    await page.keyboard.press('Control+V');
    assert.match(await page.inputValue('#tf-font-size-custom'), /^[\d.e+-]*$/i);
    await page.click('#tf-font-family-trigger');
    await page.click('#font-family-picker-popover .font-picker-search');
    await page.keyboard.press('Control+V');
    const seen = await page.evaluate(() => ({
      stray: document.querySelectorAll('img[src*="probe"], iframe, [onerror], [onclick], #clearCurrentProject').length,
      fonts: document.querySelectorAll('#font-family-picker-popover .font-picker-option').length,
    }));
    assert.deepEqual(seen, { stray: 0, fonts: 0 }, area);
    await page.keyboard.press('Escape');
    await page.evaluate((noteId) => {
      hideTextFormatToolbar();
      document.getElementById(noteId).remove();
    }, id);
  }
  assert.equal(await page.evaluate(() => window.__ran), undefined, 'nothing pasted runs');
});

test('a rename left for the toolbar ends when the toolbar goes without the focus coming back', async () => {
  const page = await session.openBoard();
  const id = await selectWordIn(page, { area: '.note-title', title: 'alpha beta gamma' });
  await openToolbar(page);
  await page.click('.tf-btn[data-cmd="italic"]');
  await page.click('#tf-font-size-custom');
  const editing = () => page.evaluate((noteId) => document.querySelector(`#${noteId} .note-title`).isContentEditable, id);
  assert.equal(await editing(), true, 'the focus in the toolbar keeps the rename going');
  await page.mouse.click(1000, 650);
  assert.equal(await editing(), false);
  assert.equal(await page.evaluate((noteId) => state.notes[noteId].titleHtml, id), 'alpha <i>beta</i> gamma');
});
