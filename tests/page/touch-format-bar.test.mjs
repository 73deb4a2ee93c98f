// The touch format bar: shown while a note's text has the focus (also across a move from one
// note's text to another's), its buttons format the selection without taking the focus or the
// selection from the note and record one undo step, links lead only to web and mail addresses,
// and the colour prompt applies only real colours.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { frames, pageSession } from '../support/page-harness.mjs';
import { openTouchBoard } from '../support/touch-input.mjs';

const session = pageSession();

const LINK_PROMPT = 'Enter URL:';
const COLOR_PROMPT = 'Text color (hex, e.g. #6366f1):';

async function addNote(page, kind, content, dx = 0) {
  const id = await page.evaluate(([noteKind, body, offset]) => {
    const view = getVisibleViewport();
    return createNote(view.x + 20 + offset, view.y + 40, 'Note', noteKind, { content: body, w: '300px', h: '200px' });
  }, [kind, content, dx]);
  await frames(page, 2);
  return id;
}

// Focuses the area and selects `word` in it (a caret at its end when `word` is empty).
async function selectIn(page, selector, word) {
  await page.evaluate(([s, text]) => {
    const area = document.querySelector(s);
    area.focus();
    const walker = document.createTreeWalker(area, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(text);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + text.length);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      return;
    }
    throw new Error(`no "${text}" in ${s}`);
  }, [selector, word]);
  await page.waitForSelector('#m-format-toolbar.is-visible');
}

const html = (page, selector) => page.$eval(selector, (el) => el.innerHTML);
const undoDepth = (page) => page.evaluate(() => HistoryManager.undoStack.length);

// Answers the next prompt with `answer` (null: cancels it) and returns what it asked.
function answerPrompt(page, answer) {
  return new Promise((resolve) => {
    page.once('dialog', async (dialog) => {
      const asked = { message: dialog.message(), preset: dialog.defaultValue() };
      if (answer === null) await dialog.dismiss();
      else await dialog.accept(answer);
      resolve(asked);
    });
  });
}

test('format buttons work on the selection and leave the focus and the selection in the note', async () => {
  // [name, device, kind, content, area, word, button, content afterwards, undo property]
  const rows = [
    ['bold in a text note', 'phonePortrait', 'regular', 'alpha beta gamma', '.text-editor', 'beta', 'bold',
      /^alpha <b>beta<\/b> gamma$/, 'content'],
    ['italic in a text note', 'tabletPortrait', 'regular', 'alpha beta gamma', '.text-editor', 'beta', 'italic',
      /^alpha <i>beta<\/i> gamma$/, 'content'],
    ['strike in a checklist item', 'phonePortrait', 'checklist', 'one two\nthree', '.chk-text', 'two', 'strike',
      /<span class="chk-text"[^>]*>one <strike>two<\/strike><\/span>/, 'checklist-content'],
    ['bullets in a text note', 'phoneSmall', 'regular', 'alpha beta gamma', '.text-editor', 'beta', 'ul',
      /^<ul><li>alpha beta gamma(<br>)?<\/li><\/ul>$/, 'content'],
  ];
  for (const [name, device, kind, content, area, word, button, after, property] of rows) {
    const page = await openTouchBoard(session, device);
    const id = await addNote(page, kind, content);
    const editor = `#${id} ${area}`;
    await selectIn(page, editor, word);
    const holder = kind === 'checklist' ? `#${id} .checklist-container` : editor;
    const depth = await undoDepth(page);
    // Losing the focus even for a moment would close and reopen the soft keyboard.
    await page.evaluate((s) => {
      window.blurs = 0;
      document.querySelector(s).addEventListener('blur', () => { window.blurs += 1; });
    }, editor);
    await page.tap(`#m-format-toolbar .m-format-btn[data-id="${button}"]`);
    await page.waitForFunction(([s, pattern]) => new RegExp(pattern).test(document.querySelector(s).innerHTML), [holder, after.source]);
    const focus = await page.evaluate(([s]) => ({
      inEditor: document.querySelector(s).contains(document.activeElement),
      selected: getSelection().toString(),
    }), [editor]);
    assert.equal(focus.inEditor, true, `${name}: the focus stays in the note`);
    assert.equal(await page.evaluate(() => window.blurs), 0, `${name}: the note never lost the focus`);
    assert.equal(focus.selected, word, `${name}: the selection stays`);
    assert.equal(await undoDepth(page), depth + 1, `${name}: one undo step`);
    assert.equal(await page.evaluate(() => HistoryManager.undoStack.at(-1).data.property), property, `${name}: undo property`);
    if (button !== 'ul') {
      assert.equal(await page.$eval(`#m-format-toolbar .m-format-btn[data-id="${button}"]`, (b) => b.classList.contains('is-active')),
        true, `${name}: the button shows the state`);
    }
    await page.context().close();
  }
});

test('a link is made only to a web or mail address, in any letter case', async () => {
  // [answer to "Enter URL:" (null: cancelled), the link's address or null for no link]
  const rows = [
    ['https://example.com/a', 'https://example.com/a'],
    ['  HTTP://Example.com/b  ', 'HTTP://Example.com/b'],
    ['MailTo:someone@example.com', 'MailTo:someone@example.com'],
    ['javascript:alert(1)', null],
    ['JAVASCRIPT:alert(1)', null],
    [' data:text/html,<script>alert(1)</script>', null],
    ['example.com/page', null],
    ['//example.com', null],
    ['', null],
    [null, null],
  ];
  const page = await openTouchBoard(session, 'phonePortrait');
  for (const [answer, href] of rows) {
    const id = await addNote(page, 'regular', 'alpha beta gamma');
    const editor = `#${id} .text-editor`;
    await selectIn(page, editor, 'beta');
    const before = await html(page, editor);
    const asked = answerPrompt(page, answer);
    await page.tap('#m-format-toolbar .m-format-btn[data-id="link"]');
    assert.equal((await asked).message, LINK_PROMPT);
    await frames(page, 2);
    const links = await page.$$eval(`${editor} a`, (anchors) => anchors.map((a) => a.getAttribute('href')));
    if (href === null) {
      assert.deepEqual(links, [], `${JSON.stringify(answer)}: no link`);
      assert.equal(await html(page, editor), before, `${JSON.stringify(answer)}: nothing changed`);
    } else {
      assert.deepEqual(links, [href], `${JSON.stringify(answer)}: link`);
    }
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }
});

test('the colour prompt applies a colour and nothing else', async () => {
  // [answer (null: cancelled), the colour of "beta" afterwards and as the note keeps it, or null
  //  for the text unchanged]
  const rows = [
    ['#EF4444', 'rgb(239, 68, 68)', '#ef4444'],
    ['  Red ', 'rgb(255, 0, 0)', '#ff0000'],
    ['not a colour', null],
    ['#12345g', null],
    ['"><img src=x onerror=alert(1)>', null],
    ['red;background:url(javascript:alert(1))', null],
    ['', null],
    [null, null],
  ];
  const page = await openTouchBoard(session, 'tabletLandscape');
  for (const [answer, colour, kept] of rows) {
    const id = await addNote(page, 'regular', 'alpha beta gamma');
    const editor = `#${id} .text-editor`;
    await selectIn(page, editor, 'beta');
    const before = await html(page, editor);
    const asked = answerPrompt(page, answer);
    await page.tap('#m-format-toolbar .m-format-btn[data-id="color"]');
    assert.deepEqual(await asked, { message: COLOR_PROMPT, preset: '#6366f1' });
    await frames(page, 2);
    const label = JSON.stringify(answer);
    if (colour === null) {
      assert.equal(await html(page, editor), before, `${label}: nothing changed`);
    } else {
      const painted = await page.evaluate((s) => {
        const node = [...document.querySelector(s).querySelectorAll('*')].find((el) => el.textContent === 'beta');
        return node ? getComputedStyle(node).color : null;
      }, editor);
      assert.equal(painted, colour, `${label}: colour`);
      // Only the colour's plain form reaches the note, never the text as typed.
      // The engine writes it as a hex attribute or as an rgb() style, depending on its state.
      const plain = `(${kept}|${colour.replace(/[()]/g, '\\$&')})`;
      assert.match(await html(page, editor), new RegExp(`^alpha <[^>]*${plain}[^>]*>beta</[a-z]+> gamma$`), `${label}: kept as ${kept}`);
    }
    assert.equal(await page.$$eval(`${editor} img`, (images) => images.length), 0, `${label}: no markup from the answer`);
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }
});

test('the bar shows for a checklist item, stays while the focus moves to another note\'s text, and hides after', async () => {
  for (const device of ['phonePortrait', 'tabletPortrait']) {
    const page = await openTouchBoard(session, device);
    const list = await addNote(page, 'checklist', 'first\nsecond');
    const text = await addNote(page, 'regular', 'some words', 340);
    assert.equal(await page.$eval('#m-format-toolbar', (bar) => bar.classList.contains('is-visible')), false);
    await page.evaluate(() => {
      window.barLog = [];
      new MutationObserver(() => {
        const shown = document.getElementById('m-format-toolbar').classList.contains('is-visible');
        if (window.barLog.at(-1) !== shown) window.barLog.push(shown);
      }).observe(document.getElementById('m-format-toolbar'), { attributes: true, attributeFilter: ['class'] });
    });
    await selectIn(page, `#${list} .chk-text`, 'first');
    await selectIn(page, `#${text} .text-editor`, 'words');
    // The bar's grace after a focus-out is 120 ms; a timer of the same length set now runs after it.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 120)));
    await page.evaluate(() => {
      window.barLog.push('left');
      document.activeElement.blur();
    });
    await page.waitForFunction(() => !document.getElementById('m-format-toolbar').classList.contains('is-visible'));
    // The move between the notes' texts hid nothing: the only hiding came after the focus left.
    assert.deepEqual(await page.evaluate(() => window.barLog), [true, 'left', false], device);
    await page.context().close();
  }
});

test('the bar sits above the soft keyboard', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const id = await addNote(page, 'regular', 'alpha beta gamma');
  await selectIn(page, `#${id} .text-editor`, 'beta');
  // What the keyboard watcher publishes while a 300 px keyboard is open.
  await page.evaluate(() => {
    document.body.classList.add('m-keyboard-open');
    document.documentElement.style.setProperty('--m-keyboard-height', '300px');
    document.documentElement.style.setProperty('--m-keyboard-open', '1');
  });
  const { height } = page.viewportSize();
  const barBottom = () => page.$eval('#m-format-toolbar', (bar) => bar.getBoundingClientRect().bottom);
  await page.waitForFunction((bottom) => Math.abs(document.getElementById('m-format-toolbar').getBoundingClientRect().bottom - bottom) < 1,
    height - 300 - 8, { timeout: 5000 })
    .catch(async () => assert.fail(`the bar ends at ${await barBottom()} px, not 8 px above the keyboard at ${height - 300} px`));
  const box = await page.$eval('#m-format-toolbar', (bar) => {
    const rect = bar.getBoundingClientRect();
    return { left: rect.left, right: rect.right, width: rect.width };
  });
  const { width } = page.viewportSize();
  assert.ok(Math.abs(box.left + box.width / 2 - width / 2) < 1.5, 'centred');
  assert.ok(box.left >= 8 - 0.5 && box.right <= width - 8 + 0.5, 'inside the window');
  // A stand-in for the keyboard, for the picture only.
  await page.evaluate(() => {
    const keys = document.createElement('div');
    keys.style.cssText = 'position:fixed;left:0;right:0;bottom:0;height:300px;background:#d1d5db;z-index:2147483000';
    document.body.appendChild(keys);
  });
  await page.screenshot({ path: '/tmp/touch-format-bar-phone.png' });
});
