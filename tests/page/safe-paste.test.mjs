// Pasting into a note's editable text: a real Ctrl+V of what the system clipboard holds, read back
// at once. Only cleaned markup may arrive: nothing loads, nothing takes an id or a name, and the
// edit is recorded as typed text would be.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HANDLER_REPORTS, pageSession, waitForBoard } from '../support/page-harness.mjs';

const session = pageSession();

const HOSTILE = '<iframe src="/probe-frame.html"></iframe><img src="/probe-picture.png"><input value="field">'
  + '<b id="clearCurrentProject" name="NoteTypeRegistry" onclick="window.__pasted = 1">bold</b>';
const NESTED_COVER = '<div><p><span style="position: fixed; inset: 0; color: red; '
  + 'background-image: url(/probe-cover.png)">cover</span></p></div>';

// [what, note kind, editable area, clipboard html, clipboard text, markup right after the paste]
const PASTES = [
  ['frames, pictures, fields and ids into a checklist row', 'checklist', '.chk-text',
    `${HOSTILE} <ul><li>item</li></ul>`, 'bold item', '<b>bold</b> <span><span>item</span></span>'],
  ['a nested cover into a text note', 'regular', '.text-editor',
    NESTED_COVER, 'cover', '<div><p><span style="color: red;">cover</span></p></div>'],
  ['scripts and handlers into a sticky note', 'sticky', '.sticky-content',
    `<b>ok</b><script>window.__pasted = 1</script><svg onload="window.__pasted = 1"></svg>${HOSTILE}`, 'ok', '<b>ok</b><b>bold</b>'],
  ['markup into a title', 'regular', '.note-title',
    `<i>Plan</i><div>B</div>${HOSTILE}`, 'Plan B', '<i>Plan</i>B<b>bold</b>'],
  ['two lines of plain text into a title', 'regular', '.note-title', '', 'one\ntwo', 'one<br>two'],
  ['plain text markup into a checklist row', 'checklist', '.chk-text', '', '<img src="/probe-text.png"> & co', '&lt;img src="/probe-text.png"&gt; &amp; co'],
  ['markup into a code note, which takes plain text only', 'code', '.code-editor', '<b>bold</b> text', 'bold text', 'bold text'],
];

async function openBoard(options = {}) {
  const page = await session.openBoard({ expectProblems: [HANDLER_REPORTS], ...options });
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.url('') });
  if (options.clock) {
    // A fake clock stands still; it is run past the boot overlay's shortest showing.
    await page.clock.runFor(3000);
    await waitForBoard(page);
  }
  return page;
}

// Puts the note's editable area in editing with all of its text selected, so the paste replaces it.
async function focusArea(page, kind, selector) {
  return page.evaluate(async ([noteKind, areaSelector]) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 200, view.y + 150, 'Old title', noteKind, {});
    // A code note fills its editor two frames after it is made.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    if (areaSelector === '.note-title') {
      enableInlineRename(id);
    } else {
      const area = document.querySelector(`#${id} ${areaSelector}`);
      area.focus();
      const range = document.createRange();
      range.selectNodeContents(area);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    }
    return id;
  }, [kind, selector]);
}

async function putOnClipboard(page, html, text) {
  await page.evaluate(async ([markup, plain]) => {
    const parts = { 'text/plain': new Blob([plain], { type: 'text/plain' }) };
    if (markup) parts['text/html'] = new Blob([markup], { type: 'text/html' });
    await navigator.clipboard.write([new ClipboardItem(parts)]);
  }, [html, text]);
}

test('what is pasted into any editable text of a note is cleaned at paste time', async () => {
  const page = await openBoard();
  for (const [what, kind, selector, html, text, expected] of PASTES) {
    const id = await focusArea(page, kind, selector);
    await putOnClipboard(page, html, text);
    await page.keyboard.press('Control+V');
    const seen = await page.evaluate(([noteId, areaSelector]) => {
      const note = document.getElementById(noteId);
      const area = note.querySelector(areaSelector);
      const caret = getSelection();
      const rest = document.createRange();
      rest.setStart(caret.anchorNode, caret.anchorOffset);
      rest.setEnd(area, area.childNodes.length);
      return {
        markup: area.innerHTML,
        caretAtEnd: caret.isCollapsed && area.contains(caret.anchorNode) && rest.toString() === '',
        stray: note.querySelectorAll('iframe, img, input:not(.chk-checkbox), [id]:not(.note), [name]').length,
      };
    }, [id, selector]);
    assert.deepEqual(seen, { markup: expected, caretAtEnd: true, stray: 0 }, what);
  }
  assert.equal(await page.evaluate(() => window.__pasted), undefined, 'nothing pasted runs');
});

test('a paste is recorded as typing is: one undo step of the cleaned text, and the board is changed', async () => {
  const page = await openBoard({ clock: true });
  const steps = [];
  for (const selector of ['.text-editor', '.note-title']) {
    const id = await focusArea(page, 'regular', selector);
    await page.evaluate(() => markProjectClean());
    await putOnClipboard(page, NESTED_COVER, 'cover');
    await page.keyboard.press('Control+V');
    // The text editor takes its step after a typing pause; a title when editing ends.
    if (selector === '.text-editor') await page.clock.runFor(1000);
    else await page.keyboard.press('Enter');
    steps.push(await page.evaluate((noteId) => {
      const step = HistoryManager.undoStack.at(-1).data;
      return [step.id === noteId, step.property, step.after, state.isProjectDirty];
    }, id));
  }
  assert.deepEqual(steps, [
    [true, 'content', '<div><p><span style="color: red;">cover</span></p></div>', true],
    [true, 'title-html', '<span style="color: red;">cover</span>', true],
  ]);
});
