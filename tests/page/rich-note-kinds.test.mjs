// What every rich note kind shares: a life on the board (made in the composer, edited, undone and
// redone, saved and reopened), hostile text in every field it has, and moves of entries that
// stay within their own note.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames } from '../support/page-harness.mjs';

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

// Per kind: its text field, the content the composer gives it, and how to read the record.
const KINDS = [
  { kind: 'markdown', at: { x: 150, y: 200 }, field: '.markdown-editor', made: { source: '# New Document\n\nStart writing...' }, edited: '# Edited *now*', key: 'source',
    shown: ['.markdown-preview', '<h1>Edited <em>now</em></h1>'] },
  { kind: 'math', at: { x: 750, y: 200 }, field: '.math-input', made: { latex: 'E = mc^2', fontSize: 1.4, displayMode: true }, edited: '\\sqrt{2}', key: 'latex',
    shown: ['.math-preview .katex .sqrt', null] },
];

const contentOf = (page, id) => page.evaluate((noteId) => JSON.parse(captureNoteData(document.getElementById(noteId)).content), id);

test('each kind is made in the composer, edited, undone, redone, saved and reopened', async () => {
  const page = await session.openBoard();
  for (const { kind, at, field, made, edited, key, shown } of KINDS) {
    const id = await createInComposer(page, kind, at);
    assert.deepEqual(await contentOf(page, id), made, `${kind}: made`);
    const undoDepth = await page.evaluate(() => HistoryManager.undoStack.length);

    await page.locator(`#${id} ${field}`).click();
    await page.keyboard.press('Control+a');
    await page.keyboard.type(edited);
    await page.evaluate(([noteId, selector]) => document.querySelector(`#${noteId} ${selector}`).blur(), [id, field]);
    assert.equal((await contentOf(page, id))[key], edited, `${kind}: edited`);
    assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), undoDepth + 1, `${kind}: the edit is one undo step`);
    await page.waitForFunction(([noteId, [selector, text]]) => {
      const el = document.querySelector(`#${noteId} ${selector}`);
      return el && (text === null || el.innerHTML === text);
    }, [id, shown]);

    await page.evaluate(() => historyUndo());
    assert.deepEqual(await contentOf(page, id), made, `${kind}: undone`);
    assert.equal(await page.locator(`#${id} ${field}`).inputValue(), made[key]);
    await page.evaluate(() => historyRedo());
    assert.equal((await contentOf(page, id))[key], edited, `${kind}: redone`);

    const reopened = await page.evaluate((noteId) => {
      const doc = serializeProjectData();
      clearCanvas({ skipDirtyMark: true });
      restoreProjectState(doc);
      return JSON.parse(captureNoteData(document.getElementById(noteId)).content);
    }, id);
    assert.equal(reopened[key], edited, `${kind}: reopened`);
    await page.waitForFunction(([noteId, [selector, text]]) => {
      const el = document.querySelector(`#${noteId} ${selector}`);
      return el && (text === null || el.innerHTML === text);
    }, [id, shown]);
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
];

test('hostile text in every field of every kind stays text, by every road', async () => {
  const page = await session.openBoard();
  const found = await page.evaluate(async ([hostile, records]) => {
    const recordsFor = new Function('text', `return (${records})(text);`);
    const view = getVisibleViewport();
    const made = [];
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
    };
  }, [HOSTILE, HOSTILE_RECORDS.toString()]);
  assert.equal(found.count, HOSTILE.length * HOSTILE_RECORDS('').length * 3);
  assert.deepEqual(found.dangerous, []);
  assert.equal(found.ran, null);

  // Typed by hand into each kind's field.
  for (const { kind, field } of KINDS) {
    const id = await page.evaluate((type) => createNote(getVisibleViewport().x + 300, getVisibleViewport().y + 100, 't', type, {}), kind);
    await frames(page);
    await page.locator(`#${id} ${field}`).fill(HOSTILE.join('\n'));
    await page.evaluate(([noteId, selector]) => document.querySelector(`#${noteId} ${selector}`).blur(), [id, field]);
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
