// The bookmark note: which entered addresses make a card, the site icon (always from the icon
// service for the bookmark's own host), opening and copying, and editing the card.
// No traffic leaves the machine: every outside request is answered by the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames, answerOutside } from '../support/page-harness.mjs';

const session = pageSession();

const iconFor = (host) => `https://www.google.com/s2/favicons?domain=${host}&sz=32`;

async function bookmarkNote(page, record) {
  return page.evaluate(async (content) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 40, view.y + 40, 'Link', 'bookmark', content ? { content: JSON.stringify(content) } : {});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, record);
}

// Window opens and clipboard writes are recorded rather than carried out.
async function recordOpens(page) {
  await page.evaluate(() => {
    window.__opened = [];
    window.__copied = [];
    window.open = (...args) => { window.__opened.push(args); return null; };
    navigator.clipboard.writeText = async (text) => { window.__copied.push(text); };
  });
}

const contentOf = (page, id) => page.evaluate((noteId) => JSON.parse(captureNoteData(document.getElementById(noteId)).content), id);

// [what, typed, stored url or null when refused, title]
const ENTRIES = [
  ['a bare host gets https and its host as title', 'example.org', 'https://example.org', 'example.org'],
  ['a scheme in capitals is kept, spaces trimmed', '  HTTP://Example.org/a?b=1  ', 'HTTP://Example.org/a?b=1', 'example.org'],
  ['a host that begins with "http" is a host', 'httpbin.org/get', 'https://httpbin.org/get', 'httpbin.org'],
  ['a look-alike scheme', 'httpfoo:bar', null],
  ['a script address', 'javascript:alert(1)', null],
  ['a scheme without a host', 'http://', null],
  ['nothing', '   ', null],
];

test('each entered address makes a card or flashes the input', async () => {
  const page = await session.openBoard({ beforeLoad: answerOutside });
  for (const [what, typed, url, title] of ENTRIES) {
    const id = await bookmarkNote(page);
    const input = page.locator(`#${id} .bookmark-url-input`);
    assert.equal(await input.evaluate((el) => document.activeElement === el), true, `${what}: the empty card's input has focus`);
    await input.fill(typed);
    await input.press('Enter');
    if (url === null) {
      assert.equal(await input.evaluate((el) => el.classList.contains('is-invalid')), true, `${what}: flashed`);
      assert.deepEqual(await contentOf(page, id), { url: '', title: '', description: '', favicon: '' }, what);
    } else {
      const host = new URL(url).hostname;
      assert.deepEqual(await contentOf(page, id), { url, title, description: '', favicon: iconFor(host) }, what);
      assert.equal(await page.locator(`#${id} .bookmark-favicon`).getAttribute('src'), iconFor(host), what);
    }
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }
  // The flash ends.
  const id = await bookmarkNote(page);
  await page.press(`#${id} .bookmark-url-input`, 'Enter');
  await page.waitForFunction((noteId) => !document.querySelector(`#${noteId} .bookmark-url-input.is-invalid`), id, { timeout: 3000 });
});

test('the site icon comes from the icon service for the bookmark host, whatever a record says', async () => {
  let asked = [];
  const page = await session.openBoard({ beforeLoad: async (p) => { asked = await answerOutside(p, () => ({ status: 404 })); }, expectProblems: [/HTTP 404: https:\/\/www\.google\.com\/s2\/favicons/] });
  const tracker = 'https://tracker.example/pixel.png?who=me';
  const id = await bookmarkNote(page, { url: 'https://example.org/page', title: '', favicon: tracker });
  // A failed icon gives way to the host's letter on its own colour: E is 69, 69 x 37 mod 360 = 33.
  await page.waitForFunction((noteId) => document.querySelector(`#${noteId} .bookmark-letter-icon`).style.display !== 'none', id);
  assert.deepEqual(await page.evaluate((noteId) => {
    const tile = document.querySelector(`#${noteId} .bookmark-letter-icon`);
    return [tile.textContent, getComputedStyle(tile).backgroundColor, getComputedStyle(document.querySelector(`#${noteId} .bookmark-favicon`)).display,
      document.querySelector(`#${noteId} .bookmark-title`).textContent];
  }, id), ['E', 'rgb(198, 135, 57)', 'none', 'example.org']);

  // From a collaborator or undo, and from a file.
  await page.evaluate(([noteId, icon]) => NoteTypeRegistry.get('bookmark').applyContent(document.getElementById(noteId),
    JSON.stringify({ url: 'https://docs.example.com/', title: 'Docs', favicon: icon })), [id, tracker]);
  assert.equal(await page.locator(`#${id} .bookmark-favicon`).getAttribute('src'), iconFor('docs.example.com'));
  const fromFile = await page.evaluate((icon) => JSON.parse(NoteSecurity.sanitizeContentForType('bookmark',
    JSON.stringify({ url: 'ftp://example.org/f', title: 'T'.repeat(600), description: 'd', favicon: icon, ogImage: icon }))), tracker);
  assert.deepEqual(fromFile, { url: 'ftp://example.org/f', title: 'T'.repeat(500), description: 'd', favicon: '' });
  await frames(page, 3);
  assert.ok(asked.length > 0 && asked.every((url) => url.startsWith('https://www.google.com/s2/favicons?domain=')), asked.join(' '));
});

test('the card opens http and https addresses only; copy and edit do not open it', async () => {
  const page = await session.openBoard({ beforeLoad: answerOutside });
  await recordOpens(page);
  const web = await bookmarkNote(page, { url: 'https://example.org/a', title: 'Site', description: 'About it' });
  const other = await bookmarkNote(page, { url: 'javascript:window.__ran=1', title: 'Other' });
  await page.evaluate(([a, b]) => { document.getElementById(b).style.top = `${parseFloat(document.getElementById(a).style.top) + 200}px`; }, [web, other]);

  await page.click(`#${web} .bm-copy-btn`);
  await page.click(`#${web} .bookmark-title`);
  await page.click(`#${other} .bookmark-title`);
  assert.equal(await page.locator(`#${other} .bookmark-favicon`).count(), 0, 'no icon for an address of another scheme');
  assert.deepEqual(await page.evaluate(() => [window.__opened, window.__copied, window.__ran ?? null]),
    [[['https://example.org/a', '_blank', 'noopener,noreferrer']], ['https://example.org/a'], null]);

  // Edit: the fields hold the values; Cancel changes nothing; Save trims, stores and is one undo step.
  const undoDepth = await page.evaluate(() => HistoryManager.undoStack.length);
  await page.click(`#${web} .bm-edit-btn`);
  assert.deepEqual(await page.evaluate((noteId) => ['url', 'title', 'desc'].map((key) => document.querySelector(`#${noteId} .bookmark-edit-${key}`).value), web),
    ['https://example.org/a', 'Site', 'About it']);
  await page.fill(`#${web} .bookmark-edit-title`, 'Changed');
  await page.click(`#${web} .bm-cancel-btn`);
  assert.equal(await page.locator(`#${web} .bookmark-title`).textContent(), 'Site');
  await page.click(`#${web} .bm-edit-btn`);
  await page.fill(`#${web} .bookmark-edit-url`, ' example.com/b ');
  await page.fill(`#${web} .bookmark-edit-title`, '  New  ');
  await page.fill(`#${web} .bookmark-edit-desc`, '');
  await page.click(`#${web} .bm-save-btn`);
  assert.deepEqual(await contentOf(page, web), { url: 'https://example.com/b', title: 'New', description: '', favicon: iconFor('example.com') });
  assert.equal(await page.locator(`#${web} .bookmark-desc`).count(), 0, 'no description line without a description');
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), undoDepth + 1);
  assert.deepEqual(await page.evaluate(() => window.__opened.length), 1, 'editing opened nothing');
  await page.evaluate(() => historyUndo());
  assert.equal(await page.locator(`#${web} .bookmark-title`).textContent(), 'Site');
});
