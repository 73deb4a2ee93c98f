// The Markdown note: its renderer's output (which saved notes and collaborators depend on), and
// editing in the note: toolbar, shortcuts, paired brackets, modes and the preview's links.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const IMG_STYLE = 'style="max-width:100%;border-radius:4px;margin:4px 0" loading="lazy"';
const LINK_TAIL = 'target="_blank" rel="noopener noreferrer"';

// [what, source, expected markup]
const RENDER_CASES = [
  ['empty source', '', ''],
  ['a heading needs its space', '# Title\n#Title', '<h1>Title</h1>\n<p>#Title</p>'],
  ['heading levels, six at most', '## Two\n###### Six\n####### Seven', '<h2>Two</h2>\n<h6>Six</h6>\n<p>####### Seven</p>'],
  ['bold, italic, struck through', 'a **b** *c* ~~d~~', '<p>a <strong>b</strong> <em>c</em> <del>d</del></p>'],
  ['triple marks and underscores', 'x ***both*** __bold__ _it_', '<p>x <strong><em>both</em></strong> <strong>bold</strong> <em>it</em></p>'],
  ['underscores inside a name', 'my_var_name', '<p>my<em>var</em>name</p>'],
  ['a line starting with markup is not a paragraph', '**Bold** start', '<strong>Bold</strong> start'],
  ['emphasis does not cross lines', 'a *b\nc* d', '<p>a *b</p>\n<p>c* d</p>'],
  ['emphasis runs before links: marks in an address', '[t](https://a.com/x_y_z)',
    `<a href="https://a.com/x<em>y</em>z" ${LINK_TAIL}>t</a>`],
  ['a link with an allowed scheme', 'see [docs](https://example.com/a?b=1&c=2)',
    `<p>see <a href="https://example.com/a?b=1&amp;c=2" ${LINK_TAIL}>docs</a></p>`],
  ['other link schemes show their text', '[x](javascript:alert(1)) [y](JavaScript:void 0) [z](data:text/html,hi) [w](mailto:a@b)',
    '<p>x) y z w</p>'],
  ['an image with https, and one with another scheme', '![cat](https://e.com/c.png)\n![dog](file:///etc/passwd)',
    `<img src="https://e.com/c.png" alt="cat" ${IMG_STYLE}>\n<p>dog</p>`],
  ['data images and blob addresses are images', '![a](data:image/png;base64,AA) ![b](blob:https://x/1)',
    `<img src="data:image/png;base64,AA" alt="a" ${IMG_STYLE}> <img src="blob:https://x/1" alt="b" ${IMG_STYLE}>`],
  ['quotes cannot leave an attribute', '![a" onerror="alert(1)](https://e.com/"onload="x)',
    `<img src="https://e.com/&quot;onload=&quot;x" alt="a&quot; onerror=&quot;alert(1)" ${IMG_STYLE}>`],
  ['single quotes are escaped in attributes', "[it's](https://e.com/'x')",
    `<a href="https://e.com/&#39;x&#39;" ${LINK_TAIL}>it's</a>`],
  ['hostile markup is text', '<script>alert(1)</script>\n<img src=x onerror=alert(1)>',
    '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>\n<p>&lt;img src=x onerror=alert(1)&gt;</p>'],
  ['character references stay literal', '&lt; &amp;', '<p>&amp;lt; &amp;amp;</p>'],
  ['fenced code with a language; lines inside still pass the later steps', '```js\nlet a = 1;\n**b**\n```',
    '<pre><code class="lang-js">let a = 1;\n<strong>b</strong></code></pre>'],
  ['fenced code escapes markup', '```\n<b>x</b>\n```', '<pre><code class="lang-">&lt;b&gt;x&lt;/b&gt;</code></pre>'],
  ['inline code', 'use `a < b` here', '<p>use <code>a &lt; b</code> here</p>'],
  ['a table with centred and right columns', '| A | B | C |\n|:-:|--:|---|\n| 1 | 2 | 3 |\n| 4 | | 6 |',
    '<table><thead><tr><th style="text-align:center">A</th><th style="text-align:right">B</th><th style="text-align:left">C</th></tr></thead>'
    + '<tbody><tr><td style="text-align:center">1</td><td style="text-align:right">2</td><td style="text-align:left">3</td></tr>'
    + '<tr><td style="text-align:center">4</td><td style="text-align:right">6</td></tr></tbody></table>'],
  ['cells beyond the known columns align left', '| A |\n|--:|\n| 1 | 2 |',
    '<table><thead><tr><th style="text-align:right">A</th></tr></thead><tbody><tr><td style="text-align:right">1</td><td style="text-align:left">2</td></tr></tbody></table>'],
  ['a rule', 'a\n---\nb', '<p>a</p>\n<hr>\n<p>b</p>'],
  ['one blockquote per line', '> one\n> two', '<blockquote>one</blockquote>\n<blockquote>two</blockquote>'],
  ['task items: lower-case x only', '- [x] done\n* [ ] open\n- [X] upper',
    '<li class="md-task"><input type="checkbox" disabled checked> done</li>\n<li class="md-task"><input type="checkbox" disabled> open</li>\n<ul><li>[X] upper</li></ul>'],
  ['runs of plain items share one list', '- a\n* b\n+ c\n\n- d', '<ul><li>a</li><li>b</li><li>c</li></ul>\n\n<ul><li>d</li></ul>'],
  ['numbered lines are items without a list', '1. one\n2. two', '<li>one</li>\n<li>two</li>'],
  ['blank lines stay, empty paragraphs go', 'a\n\n   \nb', '<p>a</p>\n\n   \n<p>b</p>'],
  ['line endings of other systems', 'a\r\nb', '<p>a</p>\n<p>b</p>'],
];

test('the renderer turns each construct into its markup', async () => {
  const page = await session.openBoard();
  const rendered = await page.evaluate((cases) => cases.map(([, source]) => window.parseMarkdown(source)), RENDER_CASES);
  RENDER_CASES.forEach(([what, , expected], i) => assert.equal(rendered[i], expected, what));
});

async function markdownNote(page, source) {
  return page.evaluate(async (text) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 60, view.y + 60, 'Doc', 'markdown', text === undefined ? {} : { content: JSON.stringify({ source: text }) });
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, source);
}

const editorValue = (page, id) => page.evaluate((noteId) => document.querySelector(`#${noteId} .markdown-editor`).value, id);

async function select(page, id, start, end) {
  await page.evaluate(([noteId, a, b]) => {
    const editor = document.querySelector(`#${noteId} .markdown-editor`);
    editor.focus();
    editor.setSelectionRange(a, b);
  }, [id, start, end]);
}

test('toolbar buttons and shortcuts wrap the selection or prefix its lines', async () => {
  const page = await session.openBoard();
  // [what, source, selection, action (a button or keys), expected source, expected selected text]
  const cases = [
    ['bold button', 'one two', [4, 7], { button: 'bold' }, 'one **two**', 'two'],
    ['italic shortcut', 'one two', [0, 3], { keys: 'Control+i' }, '*one* two', 'one'],
    ['strikethrough with nothing selected', 'ab', [1, 1], { button: 'strikethrough' }, 'a~~~~b', ''],
    ['code button', 'x', [0, 1], { button: 'code' }, '`x`', 'x'],
    ['link shortcut', 'site', [0, 4], { keys: 'Control+k' }, '[site](url)', 'site'],
    ['bold shortcut', 'w', [0, 1], { keys: 'Control+b' }, '**w**', 'w'],
    ['heading prefixes every selected line', 'a\nb\nc', [2, 4], { button: 'heading' }, 'a\n## b\n## c', null],
    ['list prefixes the caret line', 'a\nb', [3, 3], { button: 'list' }, 'a\n- b', null],
  ];
  for (const [what, source, [start, end], action, expected, selected] of cases) {
    const id = await markdownNote(page, source);
    await select(page, id, start, end);
    if (action.button) await page.click(`#${id} .md-fmt-btn[data-action="${action.button}"]`);
    else await page.keyboard.press(action.keys);
    assert.equal(await editorValue(page, id), expected, what);
    if (selected !== null) {
      assert.equal(await page.evaluate((noteId) => {
        const editor = document.querySelector(`#${noteId} .markdown-editor`);
        return editor.value.slice(editor.selectionStart, editor.selectionEnd);
      }, id), selected, `${what}: selection`);
    }
  }
});

test('typing pairs brackets, refreshes the preview and keeps keys away from the board', async () => {
  const page = await session.openBoard();
  const id = await markdownNote(page, '');
  await page.click(`#${id} .markdown-editor`);
  await page.keyboard.type('# Hi (x');
  assert.equal(await editorValue(page, id), '# Hi (x)', 'an opening parenthesis brings its pair, the caret inside');
  await page.keyboard.press('End');
  await page.keyboard.type(' [y');
  assert.equal(await editorValue(page, id), '# Hi (x) [y]');
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .markdown-preview`).innerHTML === '<h1>Hi (x) [y]</h1>', id);

  // Select-all and Delete inside the editor edit the text; the note stays on the board.
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  assert.equal(await editorValue(page, id), '');
  assert.equal(await page.evaluate((noteId) => Boolean(document.getElementById(noteId)), id), true);
  assert.deepEqual(await page.evaluate(() => state.selectedIds.length), 0, 'select-all did not reach the board');
});

test('modes show one pane or both, and a narrow note leaves split mode', async () => {
  const page = await session.openBoard();
  const id = await markdownNote(page, '**x**');
  const panes = () => page.evaluate((noteId) => {
    const shown = (selector) => getComputedStyle(document.querySelector(`#${noteId} ${selector}`)).display !== 'none';
    return [shown('.markdown-editor'), shown('.markdown-preview'),
      document.querySelector(`#${noteId} .md-mode-btn.active`).dataset.mode];
  }, id);
  assert.deepEqual(await panes(), [true, true, 'split']);
  await page.click(`#${id} .md-mode-btn[data-mode="preview"]`);
  assert.deepEqual(await panes(), [false, true, 'preview']);
  await page.click(`#${id} .md-mode-btn[data-mode="edit"]`);
  assert.deepEqual(await panes(), [true, false, 'edit']);
  await page.click(`#${id} .md-mode-btn[data-mode="split"]`);
  await page.evaluate((noteId) => { document.getElementById(noteId).style.width = '200px'; }, id);
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .md-mode-btn.active`).dataset.mode === 'edit', id);
});

test('a preview link opens a new window without an opener; a press on the preview does not drag the note', async () => {
  const page = await session.openBoard();
  const id = await markdownNote(page, '[go](https://example.com/page)');
  await page.evaluate(() => {
    window.__opened = [];
    window.open = (...args) => { window.__opened.push(args); return null; };
  });
  const before = await page.evaluate((noteId) => document.getElementById(noteId).style.left, id);
  const link = page.locator(`#${id} .markdown-preview a`);
  const box = await page.locator(`#${id} .markdown-preview`).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height - 10);
  await page.mouse.down();
  await page.mouse.move(box.x + 80, box.y + 60, { steps: 4 });
  await page.mouse.up();
  assert.equal(await page.evaluate((noteId) => document.getElementById(noteId).style.left, id), before);
  await link.click();
  assert.deepEqual(await page.evaluate(() => window.__opened), [['https://example.com/page', '_blank', 'noopener,noreferrer']]);
});

test('content from outside is cleaned to a source text; unreadable content is refused', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const definition = NoteTypeRegistry.get('markdown');
    return {
      sanitized: ['{"source":"# a","extra":"<b>"}', '{"source":42}', '{}', 'not json', '[1]', null]
        .map((content) => definition.sanitizeContent(content)),
      settings: definition.getModalControls(),
    };
  });
  assert.deepEqual(result.sanitized, ['{"source":"# a"}', '{"source":"42"}', '{"source":""}', '{"source":""}', '{"source":""}', '{"source":""}']);
  assert.match(result.settings, /Markdown Help/);
  assert.doesNotMatch(result.settings, /<input|<select|<textarea/, 'help only: nothing to apply');
});
