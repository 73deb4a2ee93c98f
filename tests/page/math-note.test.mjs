// The math note: rendering with and without KaTeX, the size buttons and their limits, templates,
// symbols and copy, narrow notes, the settings dialog's controls and cleaning of outside content.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

async function mathNote(page, record, { width } = {}) {
  return page.evaluate(async ([content, w]) => {
    const view = getVisibleViewport();
    const extra = content === null ? {} : { content: JSON.stringify(content) };
    if (w) extra.w = w;
    const id = createNote(view.x + 60, view.y + 60, 'Math', 'math', extra);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, [record, width || null]);
}

const preview = (page, id) => page.evaluate((noteId) => {
  const el = document.querySelector(`#${noteId} .math-preview`);
  return {
    size: el.style.fontSize,
    katex: Boolean(el.querySelector('.katex')),
    error: el.querySelector('.katex-error, .math-error')?.textContent ?? null,
    empty: el.querySelector('.note-type-empty')?.textContent ?? null,
    code: el.querySelector('code')?.textContent ?? null,
    links: el.querySelectorAll('a').length,
    elements: [...el.querySelectorAll('*')].map((node) => node.tagName.toLowerCase()).filter((tag) => ['b', 'script', 'img', 'iframe'].includes(tag)),
  };
}, id);

const record = (page, id) => page.evaluate((noteId) => JSON.parse(NoteTypeRegistry.get('math').serializeContent(document.getElementById(noteId))), id);

test('KaTeX draws the source; faults and untrusted commands stay inside the preview', async () => {
  const page = await session.openBoard();
  // [what, latex, expected: katex drawn, an error shown, links]
  const cases = [
    ['a formula', 'E = mc^2', true, false, 0],
    ['a faulty command is marked, not thrown', '\\frac{a}{', false, true, 0],
    ['links need trust, which is off', '\\href{javascript:alert(1)}{x} \\url{https://e.com}', true, false, 0],
    ['markup is not markup', '<b>x</b><img src=x onerror=alert(1)>', true, false, 0],
  ];
  for (const [what, latex, drawn, error, links] of cases) {
    const id = await mathNote(page, { latex });
    const shown = await preview(page, id);
    assert.equal(shown.katex || shown.error !== null, true, `${what}: something is shown`);
    if (drawn) assert.equal(shown.katex, true, `${what}: drawn`);
    assert.equal(shown.error !== null, error, `${what}: error`);
    assert.equal(shown.links, links, `${what}: links`);
    assert.deepEqual(shown.elements, [], `${what}: no markup from the source`);
  }
});

test('without KaTeX the preview shows the source as text', async () => {
  // The library's global stays unset, as on a page that could not load it.
  const page = await session.openBoard({ beforeLoad: (p) => p.addInitScript(() => Object.defineProperty(window, 'katex', { get: () => undefined, set: () => {} })) });
  const id = await mathNote(page, { latex: '<b>x</b> \\frac{1}{2}' });
  const shown = await preview(page, id);
  assert.equal(shown.code, '<b>x</b> \\frac{1}{2}');
  assert.deepEqual(shown.elements, []);
});

test('size buttons step by 0.2 within 0.6 and 4; a narrow note shrinks its preview only', async () => {
  const page = await session.openBoard();
  // [what, starting size, button, expected size]
  const cases = [['A+ at 3.9', 3.9, 'Larger', 4], ['A- at 0.7', 0.7, 'Smaller', 0.6], ['A+ at 1.4', 1.4, 'Larger', 1.6]];
  for (const [what, start, title, expected] of cases) {
    const id = await mathNote(page, { latex: 'x', fontSize: start });
    await page.click(`#${id} .math-size-btn[title="${title}"]`);
    assert.equal((await record(page, id)).fontSize, expected, what);
    assert.equal((await preview(page, id)).size, `${expected}em`, `${what}: preview`);
  }
  // [size, expected preview size in a 180 px note]
  for (const [size, expected] of [[1.4, '0.98em'], [1, '0.8em']]) {
    const id = await mathNote(page, { latex: 'x', fontSize: size }, { width: '180px' });
    await page.waitForFunction(([noteId, want]) => document.querySelector(`#${noteId} .math-preview`).style.fontSize === want, [id, expected]);
    assert.equal((await record(page, id)).fontSize, size, 'the record keeps its size');
  }
});

test('templates replace the selection, symbols insert at the caret, clearing shows the hint', async () => {
  const page = await session.openBoard();
  const id = await mathNote(page, { latex: 'y + x' });
  const input = page.locator(`#${id} .math-input`);
  await input.evaluate((el) => { el.focus(); el.setSelectionRange(4, 5); });
  await page.click(`#${id} .math-tpl-toggle`);
  assert.deepEqual(await page.evaluate((noteId) => [document.querySelector(`#${noteId} .math-templates`).hidden, document.querySelector(`#${noteId} .math-symbols`).hidden], id), [false, true]);
  await page.click(`#${id} .math-tpl-item[title="\\\\frac{a}{b}"]`);
  assert.equal(await input.inputValue(), 'y + \\frac{a}{b}');
  await page.click(`#${id} .math-sym-toggle`);
  assert.deepEqual(await page.evaluate((noteId) => [document.querySelector(`#${noteId} .math-templates`).hidden, document.querySelector(`#${noteId} .math-symbols`).hidden], id), [true, false]);
  await page.click(`#${id} .math-sym-item[data-latex="\\\\alpha"]`);
  assert.equal(await input.inputValue(), 'y + \\frac{a}{b}\\alpha');
  await page.waitForFunction((noteId) => JSON.parse(document.querySelector(`#${noteId} .math-container`).dataset.mathData).latex.endsWith('\\alpha'), id);

  await input.fill('');
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .math-preview .note-type-empty`)?.textContent === 'Enter a LaTeX expression above', id);
});

test('copy puts the source on the clipboard and says so for a moment', async () => {
  const page = await session.openBoard();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const id = await mathNote(page, { latex: '\\sqrt{2}' });
  // Every text the button shows, noted in the page: the moment may pass before a busy test looks.
  await page.evaluate((noteId) => {
    const button = document.querySelector(`#${noteId} .math-copy-btn`);
    window.__copyTexts = [];
    new MutationObserver(() => window.__copyTexts.push(button.textContent))
      .observe(button, { childList: true, characterData: true, subtree: true });
  }, id);
  await page.click(`#${id} .math-copy-btn`);
  await page.waitForFunction(() => window.__copyTexts.includes('Copied!'));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '\\sqrt{2}');
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .math-copy-btn`).textContent === 'Copy', id);
});

test('the settings dialog sets size and display mode within their limits', async () => {
  const page = await session.openBoard();
  const id = await mathNote(page, { latex: 'x^2', fontSize: 2, displayMode: true });
  const controls = await page.evaluate((noteId) => NoteTypeRegistry.get('math').getModalControls(document.getElementById(noteId)), id);
  assert.match(controls, /Display Settings/);
  assert.match(controls, /data-key="fontSize"[^>]*value="2"/);
  assert.match(controls, /data-key="displayMode" checked/);
  // [settings, expected size, expected display mode]
  const cases = [[{ fontSize: 9, displayMode: false }, 4, false], [{ fontSize: 0 }, 0.6, false], [{ displayMode: true }, 0.6, true]];
  for (const [settings, size, display] of cases) {
    await page.evaluate(([noteId, given]) => NoteTypeRegistry.get('math').applyModalChanges(document.getElementById(noteId), given), [id, settings]);
    const stored = await record(page, id);
    assert.deepEqual([stored.fontSize, stored.displayMode], [size, display], JSON.stringify(settings));
    assert.equal((await preview(page, id)).size, `${size}em`);
  }
  assert.equal(await page.evaluate((noteId) => Boolean(document.querySelector(`#${noteId} .math-preview .katex-display`)), id), true);
});

test('content from outside is cleaned to the record form', async () => {
  const page = await session.openBoard();
  const cleaned = await page.evaluate(() => {
    const clean = (content) => JSON.parse(NoteTypeRegistry.get('math').sanitizeContent(content));
    return [
      clean(JSON.stringify({ latex: 'a'.repeat(6000), fontSize: 10, displayMode: 'no', extra: '<b>' })),
      clean(JSON.stringify({ latex: 5, fontSize: 0.1, displayMode: false })),
      clean(JSON.stringify({ fontSize: 'big' })),
      clean('not json'),
      clean('[1,2]'),
    ].map((r) => [r.latex.length, r.fontSize, r.displayMode, Object.keys(r).join()]);
  });
  assert.deepEqual(cleaned, [
    [5000, 4, true, 'latex,fontSize,displayMode'],
    [0, 0.6, false, 'latex,fontSize,displayMode'],
    [0, 1.4, true, 'latex,fontSize,displayMode'],
    [0, 1.4, true, 'latex,fontSize,displayMode'],
    [0, 1.4, true, 'latex,fontSize,displayMode'],
  ]);
});
