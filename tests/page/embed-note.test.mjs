// The embed note: which pasted addresses are accepted and the frame address each one builds, the
// page's frame policy (exactly the embed hosts), and the note's frame, ratio, reload and refusal.
// No traffic leaves the machine: every outside request is answered by the test.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames, answerOutside } from '../support/page-harness.mjs';

const session = pageSession();

const YT = 'https://www.youtube.com/embed/dQw4w9WgXcQ';

// [what, entered address, service or null, frame address or null]
const ADDRESSES = [
  ['a watch address', 'https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42', 'YouTube', YT],
  ['a short link gives the same frame', 'https://youtu.be/dQw4w9WgXcQ?t=42', 'YouTube', YT],
  ['an embed path of another subdomain, scheme in capitals', 'HTTPS://M.YOUTUBE.COM/embed/dQw4w9WgXcQ', 'YouTube', YT],
  ['the id stops at the first other character', 'https://youtube.com/watch?v=ab_c-1%22%3E', 'YouTube', 'https://www.youtube.com/embed/ab_c-1'],
  ['a channel address', 'https://www.youtube.com/channel/UC123', 'YouTube', null],
  ['a watch query not beginning with the id', 'https://www.youtube.com/watch?list=PL1&v=dQw4w9WgXcQ', 'YouTube', null],
  ['a design file, the whole address encoded once', 'https://www.figma.com/file/Ab12/Name?node-id=1%3A2', 'Figma',
    'https://www.figma.com/embed?embed_host=quorvane&url=https%3A%2F%2Fwww.figma.com%2Ffile%2FAb12%2FName%3Fnode-id%3D1%253A2'],
  ['a pen', 'https://codepen.io/team/pen/AbCd', 'CodePen', 'https://codepen.io/team/embed/AbCd?default-tab=result'],
  ['a pen with its own query', 'https://codepen.io/team/pen/AbCd?editors=1010', 'CodePen',
    'https://codepen.io/team/embed/AbCd?editors=1010&default-tab=result'],
  ['a pen on a subdomain loads from the embed host', 'https://cdpn.codepen.io/a/pen/x', 'CodePen',
    'https://codepen.io/a/embed/x?default-tab=result'],
  ['a track of the web player', 'https://open.spotify.com/track/4uLU6hMC?si=ab', 'Spotify',
    'https://open.spotify.com/embed/track/4uLU6hMC?si=ab'],
  ['the music service outside its web player', 'https://www.spotify.com/track/4uLU6hMC', null, null],
  ['a map with an embed path loads unchanged', 'https://www.google.com/maps/embed?pb=!1m18!1m12', 'Google Maps',
    'https://www.google.com/maps/embed?pb=!1m18!1m12'],
  ['a map without an embed path', 'https://www.google.com/maps/place/Paris', 'Google Maps', null],
  ['the search domain outside its maps', 'https://www.google.com/embed/x', null, null],
  ['a numbered video', 'https://vimeo.com/76979871', 'Vimeo', 'https://player.vimeo.com/video/76979871'],
  ['a video channel', 'https://vimeo.com/channels/staffpicks', 'Vimeo', null],
  ['a sound, with its colour encoded once', 'https://soundcloud.com/artist/track', 'SoundCloud',
    'https://w.soundcloud.com/player/?url=https%3A%2F%2Fsoundcloud.com%2Fartist%2Ftrack&color=%23ff5500&auto_play=false'],
  ['a shared recording', 'https://www.loom.com/share/abc_123', 'Loom', 'https://www.loom.com/embed/abc_123'],
  ['a recording page that is not shared', 'https://www.loom.com/looms/videos', 'Loom', null],
  ['a board', 'https://miro.com/app/board/uXjVO=/', 'Miro', 'https://miro.com/app/embed/uXjVO=/'],
  ['a board embed loads unchanged', 'https://miro.com/app/live-embed/uXjVO=/?moveToViewport=1', 'Miro',
    'https://miro.com/app/live-embed/uXjVO=/?moveToViewport=1'],
  ['a service domain inside another name', 'https://vimeo.com.example.org/76979871', null, null],
  ['a domain merely ending in a service name', 'https://notyoutube.com/watch?v=dQw4w9WgXcQ', null, null],
  ['another scheme', 'ftp://vimeo.com/76979871', null, null],
  ['a script address', 'javascript:alert(1)//vimeo.com/1', null, null],
  ['not an address', 'vimeo.com/76979871', null, null],
];

test('each pasted address is accepted or refused, with the frame address it builds', async () => {
  const page = await session.openBoard();
  const results = await page.evaluate((cases) => {
    const kind = NoteTypeRegistry.get('embed');
    return cases.map(([, url]) => [kind.getServiceForUrl(url)?.name ?? null, kind.getEmbedUrl(url)]);
  }, ADDRESSES);
  ADDRESSES.forEach(([what, , service, address], i) => assert.deepEqual(results[i], [service, address], what));
});

test('the policy frames exactly the embed hosts the page builds addresses for', async () => {
  const page = await session.openBoard();
  const policy = (await fetch(session.url('/canvas/index.html'))).headers.get('content-security-policy');
  const frameSources = /(?:^|;\s*)frame-src ([^;]*)/.exec(policy)[1].split(' ');
  const hosts = await page.evaluate(() => Object.values(PageSettings.embedHosts));
  assert.deepEqual(frameSources, ["'self'", ...new Set(hosts)]);
  for (const [what, , , address] of ADDRESSES) {
    if (address) assert.ok(frameSources.includes(new URL(address).origin), `${what}: ${address} may be framed`);
  }
});

async function embedNote(page, record) {
  return page.evaluate(async (content) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + 40, view.y + 40, 'Embed', 'embed', content ? { content: JSON.stringify(content) } : {});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, record);
}

const loaded = (page, id, address) => page.waitForFunction(([noteId, src]) =>
  document.querySelector(`#${noteId} .embed-frame`)?.src === src && document.querySelector(`#${noteId} .embed-loading`).hidden, [id, address]);

test('an entered address frames its embed address; ratio, reload and change of address', async () => {
  let asked = [];
  const page = await session.openBoard({ beforeLoad: async (p) => { asked = await answerOutside(p, () => ({ body: '<p>player</p>' })); } });
  const id = await embedNote(page);
  const input = page.locator(`#${id} .embed-url-input-editable`);

  // Refused: the border warns and the placeholder says why, then both come back.
  await input.fill('https://vimeo.com.example.org/1');
  await input.press('Enter');
  assert.deepEqual(await input.evaluate((el) => [el.classList.contains('is-invalid'), el.placeholder]), [true, 'Domain not supported']);
  await page.waitForFunction((noteId) => !document.querySelector(`#${noteId} .embed-url-input-editable.is-invalid`), id, { timeout: 4000 });
  assert.equal(await input.getAttribute('placeholder'), 'YouTube, Figma, Vimeo, Spotify...');

  await input.fill('  https://vimeo.com/76979871  ');
  await input.press('Enter');
  await loaded(page, id, 'https://player.vimeo.com/video/76979871');
  const frame = await page.evaluate((noteId) => {
    const el = document.querySelector(`#${noteId} .embed-frame`);
    return { sandbox: el.getAttribute('sandbox'), allow: el.allow, loading: el.loading, bar: document.querySelector(`#${noteId} .embed-service`).textContent };
  }, id);
  assert.deepEqual(frame, { sandbox: 'allow-scripts allow-same-origin allow-popups', allow: 'autoplay; encrypted-media', loading: 'lazy', bar: 'V Vimeo' });
  assert.deepEqual(asked, ['https://player.vimeo.com/video/76979871'], 'only the embed address was asked for');

  await page.selectOption(`#${id} .embed-ar-select`, '9/16');
  const box = await page.locator(`#${id} .embed-frame`).boundingBox();
  assert.ok(box.height > box.width, `9/16 is taller than wide: ${box.width}x${box.height}`);

  // The local answer may arrive before the next look, so the cover's showing is caught as it happens.
  await page.evaluate((noteId) => {
    const cover = document.querySelector(`#${noteId} .embed-loading`);
    window.coverShown = false;
    new MutationObserver(() => { if (!cover.hidden) window.coverShown = true; }).observe(cover, { attributes: true });
  }, id);
  await page.click(`#${id} .embed-reload-btn`);
  assert.equal(await page.evaluate(() => window.coverShown), true, 'the cover shows while reloading');
  await loaded(page, id, 'https://player.vimeo.com/video/76979871');
  assert.equal(asked.length, 2);

  const reopened = await page.evaluate((noteId) => {
    const doc = serializeProjectData();
    clearCanvas({ skipDirtyMark: true });
    restoreProjectState(doc);
    return JSON.parse(captureNoteData(document.getElementById(noteId)).content);
  }, id);
  assert.deepEqual(reopened, { url: 'https://vimeo.com/76979871', service: 'Vimeo', aspectRatio: '9/16' });
  await loaded(page, id, 'https://player.vimeo.com/video/76979871');
  assert.equal(await page.locator(`#${id} .embed-ar-select`).inputValue(), '9/16');

  // Changing the address is local until a new one is entered, which is then one undo step.
  const undoDepth = await page.evaluate(() => HistoryManager.undoStack.length);
  await page.click(`#${id} .embed-edit-btn`);
  assert.equal(await page.locator(`#${id} .embed-url-input-editable`).isVisible(), true);
  assert.equal(await page.evaluate(() => HistoryManager.undoStack.length), undoDepth);
  await page.fill(`#${id} .embed-url-input-editable`, 'https://youtu.be/dQw4w9WgXcQ');
  await page.press(`#${id} .embed-url-input-editable`, 'Enter');
  await loaded(page, id, YT);
  await page.evaluate(() => historyUndo());
  await loaded(page, id, 'https://player.vimeo.com/video/76979871');
});

test('stored records: refused addresses reset, unknown ratios fall back, hostile addresses stay encoded', async () => {
  const page = await session.openBoard({ beforeLoad: answerOutside });
  const hostile = '"><img src=x onerror=window.__ran=1>';
  const sanitized = await page.evaluate((text) => [
    { url: 'https://www.youtube.com/channel/UC1', service: 'YouTube', aspectRatio: '4/3' },
    { url: 'https://vimeo.com/1', service: text, aspectRatio: text },
    { url: `https://vimeo.com/1${'0'.repeat(2000)}`, aspectRatio: '1/1' },
    'not json',
  ].map((record) => JSON.parse(NoteSecurity.sanitizeContentForType('embed', typeof record === 'string' ? record : JSON.stringify(record)))), hostile);
  assert.deepEqual(sanitized, [
    { url: '', service: '', aspectRatio: '16/9' },
    { url: 'https://vimeo.com/1', service: 'Vimeo', aspectRatio: '16/9' },
    { url: `https://vimeo.com/1${'0'.repeat(1981)}`, service: 'Vimeo', aspectRatio: '1/1' },
    {},
  ]);

  const cases = [
    [`https://www.figma.com/file/x${hostile}`, `https://www.figma.com/embed?embed_host=quorvane&url=${encodeURIComponent(`https://www.figma.com/file/x${hostile}`)}`],
    [`https://codepen.io/a/pen/x?q=${hostile}`, `https://codepen.io/a/embed/x?q=%22%3E%3Cimg%20src=x%20onerror=window.__ran=1%3E&default-tab=result`],
  ];
  for (const [url, address] of cases) {
    const id = await embedNote(page, { url, service: hostile, aspectRatio: hostile });
    await loaded(page, id, address);
    const shown = await page.evaluate((noteId) => [...document.querySelectorAll(`#${noteId} .embed-container *`)].map((el) => el.tagName), id);
    assert.deepEqual([...new Set(shown)], ['DIV', 'SPAN', 'SELECT', 'OPTION', 'BUTTON', 'IFRAME'], url);
    assert.equal(await page.locator(`#${id} .embed-url-text`).textContent(), url);
  }
  assert.equal(await page.evaluate(() => window.__ran ?? null), null);
});

test('a frame the policy refuses says it cannot be shown instead of hiding its cover', async () => {
  // The page under a policy that frames only its own origin, as it was before the embed hosts.
  const page = await session.openBoard({
    expectProblems: [/frame-src/],
    beforeLoad: async (p) => {
      await answerOutside(p);
      await p.route('**/canvas/index.html', async (route) => {
        const response = await route.fetch();
        const headers = response.headers();
        headers['content-security-policy'] = headers['content-security-policy'].replace(/frame-src [^;]*/, "frame-src 'self'");
        await route.fulfill({ response, headers });
      });
    },
  });
  const id = await embedNote(page, { url: 'https://vimeo.com/76979871' });
  await page.waitForFunction((noteId) => !document.querySelector(`#${noteId} .embed-blocked`).hidden, id);
  await frames(page, 4);
  assert.deepEqual(await page.evaluate((noteId) => [
    document.querySelector(`#${noteId} .embed-blocked`).textContent,
    document.querySelector(`#${noteId} .embed-loading`).hidden,
  ], id), ['This embed cannot be shown here.', true]);
});
