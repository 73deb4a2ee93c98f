// Editing inside notes: one undo step per typing pause, code highlighting, the checklist
// operations and renaming a title in place.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HANDLER_REPORTS, pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const lastStep = (page) => page.evaluate(() => {
  const step = HistoryManager.undoStack.at(-1);
  return { type: step.type, property: step.data.property, before: step.data.before, after: step.data.after };
});

test('typing in a text note records one content step per pause; undo restores the text', async () => {
  const page = await session.openBoard();
  const id = await page.evaluate(() => {
    const view = getVisibleViewport();
    return createNote(view.x + 200, view.y + 150, 'Typing', 'regular', {});
  });
  const steps = await page.evaluate(() => HistoryManager.undoStack.length);
  await page.click(`#${id} .text-editor`);
  await page.keyboard.type('abc', { delay: 30 });
  await page.waitForTimeout(1300);
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), steps + 1);
  assert.deepEqual(await lastStep(page), { type: 'MODIFY_PROPERTY', property: 'content', before: '', after: 'abc' });
  await page.evaluate(() => historyUndo());
  assert.equal(await page.evaluate((noteId) => document.querySelector(`#${noteId} .text-editor`).innerHTML, id), '');
});

test('pasted markup with handlers is cleaned when the step is taken', async () => {
  const page = await session.openBoard({ expectProblems: [HANDLER_REPORTS] });
  const html = await page.evaluate(async () => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 200, view.y + 150, 'Paste', 'regular', {});
    const editor = document.querySelector(`#${id} .text-editor`);
    editor.focus();
    editor.innerHTML = '<b onclick="window.__x = 1">bold</b><span style="position: fixed; color: red">t</span>';
    handleNoteInput(editor);
    editor.blur();
    return editor.innerHTML;
  });
  assert.equal(html, '<b>bold</b><span style="color: red;">t</span>');
});

test('code notes number their lines, highlight keywords outside strings and indent with Tab', async () => {
  const page = await session.openBoard();
  const id = await page.evaluate(() => {
    const view = getVisibleViewport();
    return createNote(view.x + 200, view.y + 150, 'py', 'code', { lang: 'python', content: 'def f():\n    s = "if x"  # for all\n    return s' });
  });
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .kw`), id);
  const view = await page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    return {
      keywords: Array.from(note.querySelectorAll('.kw')).map((k) => k.textContent),
      strings: Array.from(note.querySelectorAll('.str')).map((k) => k.textContent),
      comments: Array.from(note.querySelectorAll('.cmt')).map((k) => k.textContent),
      lines: note.querySelector('.line-numbers').textContent,
    };
  }, id);
  assert.deepEqual(view.keywords, ['def', 'return']);
  assert.deepEqual(view.strings, ['"if x"']);
  assert.deepEqual(view.comments, ['# for all']);
  assert.equal(view.lines, '1\n2\n3');

  await page.click(`#${id} .code-editor`);
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Tab');
  await page.keyboard.type('x = 1');
  await page.waitForTimeout(1300);
  const after = await page.evaluate((noteId) => ({
    text: document.querySelector(`#${noteId} .code-editor`).dataset.content,
    lines: document.querySelector(`#${noteId} .line-numbers`).textContent,
  }), id);
  assert.match(after.text, /\n {4}x = 1$/);
  assert.equal(after.lines, '1\n2\n3\n4');
  const step = await lastStep(page);
  assert.equal(step.property, 'content');
  assert.equal(step.before, 'def f():\n    s = "if x"  # for all\n    return s');
  assert.equal(step.after, after.text);
});

test('checklists: ticking, adding, deleting the last item and backspace in an empty item', async () => {
  const page = await session.openBoard();
  const id = await page.evaluate(() => {
    const view = getVisibleViewport();
    return createNote(view.x + 200, view.y + 150, 'List', 'checklist', { content: 'a\nb\nc\nd' });
  });
  const boxes = `#${id} .chk-checkbox`;
  await page.locator(boxes).nth(0).click();
  await page.locator(boxes).nth(2).click();
  assert.equal(await page.evaluate((noteId) => document.querySelector(`#${noteId} .chk-progress-fill`).style.width, id), '50%');
  const tick = await lastStep(page);
  assert.equal(tick.property, 'checklist-content');
  assert.doesNotMatch(tick.before.split('chk-item').slice(0, 4).join(''), /completed.*completed/);

  // Backspace in an emptied middle item removes it and lands at the end of the item above.
  await page.evaluate((noteId) => { document.querySelectorAll(`#${noteId} .chk-text`)[1].textContent = ''; }, id);
  await page.locator(`#${id} .chk-text`).nth(1).click();
  const before = await page.evaluate(() => HistoryManager.undoStack.length);
  await page.keyboard.press('Backspace');
  const state1 = await page.evaluate((noteId) => ({
    items: Array.from(document.querySelectorAll(`#${noteId} .chk-text`)).map((t) => t.textContent),
    focus: document.activeElement.textContent,
    progress: document.querySelector(`#${noteId} .chk-progress-fill`).style.width,
  }), id);
  assert.deepEqual(state1.items, ['a', 'c', 'd']);
  assert.equal(state1.focus, 'a');
  assert.equal(state1.progress, '67%');
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), before + 1);

  // Enter adds "New item" at the end.
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate((noteId) => Array.from(document.querySelectorAll(`#${noteId} .chk-text`)).map((t) => t.textContent), id),
    ['a', 'c', 'd', 'New item']);

  const single = await page.evaluate(() => {
    const view = getVisibleViewport();
    const noteId = createNote(view.x + 500, view.y + 150, 'One', 'checklist', { content: 'only' });
    const box = document.querySelector(`#${noteId} .chk-checkbox`);
    box.click();
    deleteChkItem(document.querySelector(`#${noteId} .chk-delete-btn`));
    const row = document.querySelector(`#${noteId} .chk-item`);
    return { rows: document.querySelectorAll(`#${noteId} .chk-item`).length, text: row.querySelector('.chk-text').textContent, completed: row.classList.contains('completed'), checked: row.querySelector('.chk-checkbox').checked };
  });
  assert.deepEqual(single, { rows: 1, text: '', completed: false, checked: false });
});

test('renaming a title in place to nothing leaves it blank and records a title step', async () => {
  const page = await session.openBoard();
  const id = await page.evaluate(() => {
    const view = getVisibleViewport();
    return createNote(view.x + 200, view.y + 150, 'Old name', 'regular', {});
  });
  await page.dblclick(`#${id} .note-header`);
  assert.equal(await page.evaluate((noteId) => document.querySelector(`#${noteId} .note-title`).isContentEditable, id), true);
  await page.keyboard.press('Delete');
  await page.keyboard.press('Enter');
  const result = await page.evaluate((noteId) => ({
    html: document.querySelector(`#${noteId} .note-title`).innerHTML,
    editable: document.querySelector(`#${noteId} .note-title`).isContentEditable,
    record: [state.notes[noteId].title, state.notes[noteId].titleHtml],
  }), id);
  assert.deepEqual(result, { html: '', editable: false, record: ['', ''] });
  assert.deepEqual(await lastStep(page), { type: 'MODIFY_PROPERTY', property: 'title-html', before: 'Old name', after: '' });
});

test('text holding a very long unbroken word is set without kerning or ligatures, as built, typed or undone', async () => {
  const page = await session.openBoard();
  const kerning = (id) => page.evaluate((noteId) => getComputedStyle(document.querySelector(`#${noteId} .text-editor`)).fontKerning, id);
  const rows = [
    ['many short words', 'word '.repeat(600), 'auto'],
    ['one 2,000-character word', 'w'.repeat(2000), 'none'],
    ['a word split by markup only', `<b>${'w'.repeat(300)}</b><i>${'w'.repeat(300)}</i>`, 'none'],
  ];
  for (const [name, content, expected] of rows) {
    const id = await page.evaluate((html) => createNote(100, 100, 'Words', 'regular', { content: html }), content);
    assert.equal(await kerning(id), expected, name);
  }
  const id = await page.evaluate(() => {
    const view = getVisibleViewport();
    return createNote(view.x + 200, view.y + 150, 'Typed', 'regular', {});
  });
  await page.click(`#${id} .text-editor`);
  await page.keyboard.insertText('w'.repeat(2000));
  assert.equal(await kerning(id), 'none', 'typed in');
  await page.waitForFunction(() => HistoryManager.undoStack.at(-1)?.data?.property === 'content', null, { timeout: 5000 });
  await page.evaluate(() => historyUndo());
  assert.equal(await kerning(id), 'auto', 'undone');
});
