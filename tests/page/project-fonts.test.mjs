// Font files a project carries: added in the Fonts window (a real WOFF2 and a real TrueType
// font), refused when they are not fonts or break a limit, offered in the font pickers, drawn in
// notes, written into the project file and the autosave and read back in a fresh page, within
// the limits an archive is held to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import JSZip from 'jszip';
import { join } from 'node:path';
import { ARTIFACTS, pageSession, waitForBoard } from '../support/page-harness.mjs';
import { takeRefusal } from '../support/refusals.mjs';

const session = pageSession();

// Lora's regular face is also served by the page, so its own family is the reference for a project
// font made of the same file; DejaVu Sans Mono is installed on the machine.
const WOFF2 = { name: 'lora.woff2', mimeType: 'font/woff2', buffer: await readFile('node_modules/@fontsource/lora/files/lora-latin-400-normal.woff2') };
const TTF = { name: 'deja_vu-mono.ttf', mimeType: 'font/ttf', buffer: await readFile('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf') };
const WOFF2_REFERENCE = '"Lora"';
const TTF_REFERENCE = '"DejaVu Sans Mono"';
const FALLBACK = '"Inter"';
const MIB = 1024 * 1024;

const manifest = (page) => page.evaluate(() => Object.values(getLocalFontsManifest()).map(({ fontFamily, fileName, mimeType }) => ({ fontFamily, fileName, mimeType })));
const pickerFonts = (page) => page.$$eval('#new-note-font option[data-font-kind="project"]', (options) => options.map((option) => option.textContent));
const listedFonts = (page) => page.$$eval('#project-fonts-list .project-font-row', (rows) => rows.map((row) => [
  row.querySelector('.project-font-family').textContent, row.querySelector('.project-font-file').textContent]));

// The message a refusal shows, taken away; null when none is shown.

// Hands bytes to addLocalFont as a file; `size` pads (or cuts) them to that length.
async function addFont(page, { buffer, name, mimeType = '', family = '', size }) {
  const result = await page.evaluate(async ([base64, fileName, type, familyName, length]) => {
    let bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    if (typeof length === 'number') {
      const sized = new Uint8Array(length);
      sized.set(bytes.subarray(0, length));
      bytes = sized;
    }
    return addLocalFont(new File([bytes], fileName, { type }), familyName);
  }, [buffer.toString('base64'), name, mimeType, family, size]);
  // A refusal may take a moment to show on a busy machine; an accepted font should show none.
  return { result, alert: await takeRefusal(page, { timeout: result ? 200 : 10000 }) };
}

async function openFontsWindow(page) {
  await page.click('#btn-edit-menu');
  await page.click('#edit-menu [data-edit-action="fonts"]');
  await page.waitForSelector('#project-fonts-modal', { state: 'visible' });
}

async function uploadInWindow(page, file, family) {
  await page.fill('#project-font-family-input', family);
  await page.setInputFiles('#project-font-file-input', file);
}

// Widths of one line of text in notes of the given stacks, once their fonts are in.
async function noteTextWidths(page, stacks) {
  return page.evaluate(async (list) => {
    const view = getVisibleViewport();
    const ids = list.map((stack, i) => createNote(view.x + 40, view.y + 40 + i * 130, 'Sample', 'regular',
      { content: 'Sphinx of black quartz, judge my vow', fontFamily: stack, w: '700px' }));
    await document.fonts.ready;
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return ids.map((id) => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(`#${id} .text-editor`));
      return Math.round(range.getBoundingClientRect().width * 100) / 100;
    });
  }, stacks);
}

const stackOf = (page, family) => page.evaluate((name) => QuorvaneFonts.findByValue(name)?.cssStack ?? null, family);

// Asserts that notes in the project fonts' stacks are drawn in those fonts, not their fallback.
async function assertDrawnIn(page, pairs) {
  for (const [family, reference] of pairs) {
    const stack = await stackOf(page, family);
    assert.ok(stack, `${family} is in the catalogue`);
    const [own, expected, fallback] = await noteTextWidths(page, [stack, reference, FALLBACK]);
    assert.equal(own, expected, `a note in ${family} is drawn with its file`);
    assert.notEqual(own, fallback, `a note in ${family} is not drawn in the fallback`);
  }
}

async function saveBoard(page) {
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.evaluate(() => handleFileSaveAs({ suggestedName: 'Fonts Board' })),
  ]);
  return readFile(await download.path());
}

async function openInFreshPage(bytes) {
  const page = await session.openBoard();
  await page.setInputFiles('#file-upload', { name: 'Fonts Board.quorvane', mimeType: '', buffer: bytes });
  await page.waitForFunction(() => getLocalProjectSessionMeta().name === 'Fonts Board'
    || document.getElementById('app-dialog-overlay').style.display === 'flex');
  assert.equal(await takeRefusal(page, { timeout: 200 }), null, 'the file opens');
  return page;
}

test('a WOFF2 and a TrueType font added in the Fonts window are listed, offered and drawn', async () => {
  const page = await session.openBoard();
  await openFontsWindow(page);
  assert.equal(await page.textContent('#project-fonts-list'), 'No project fonts uploaded yet.');
  await uploadInWindow(page, WOFF2, '  Brand   Serif ');
  await page.waitForSelector('#project-fonts-list .project-font-row');
  // Without a typed name the file's name gives it.
  await uploadInWindow(page, TTF, '');
  await page.waitForFunction(() => document.querySelectorAll('#project-fonts-list .project-font-row').length === 2);
  assert.deepEqual(await listedFonts(page), [['Brand Serif', 'lora.woff2'], ['deja vu mono', 'deja_vu-mono.ttf']]);
  assert.deepEqual(await manifest(page), [
    { fontFamily: 'Brand Serif', fileName: 'lora.woff2', mimeType: 'font/woff2' },
    { fontFamily: 'deja vu mono', fileName: 'deja_vu-mono.ttf', mimeType: 'font/ttf' },
  ]);
  assert.deepEqual(await pickerFonts(page), ['Brand Serif', 'deja vu mono']);
  assert.equal(await page.evaluate(() => state.isProjectDirty), true);
  await page.screenshot({ path: join(ARTIFACTS, 'project-fonts-window.png') });
  await page.click('#project-fonts-modal .cloud-modal-close');
  await page.waitForSelector('#project-fonts-modal', { state: 'hidden' });
  await assertDrawnIn(page, [['Brand Serif', WOFF2_REFERENCE], ['deja vu mono', TTF_REFERENCE]]);
});

// [case, file, message (null: accepted)]
const ADDS = [
  ['an executable named .ttf', { buffer: Buffer.from('MZ\x90\x00\x03\x00\x00\x00 This program cannot be run', 'latin1'), name: 'setup.ttf' },
    'File does not appear to be a valid font - rejected for safety'],
  ['a file of three bytes', { buffer: Buffer.from([0, 1, 0]), name: 'tiny.ttf' }, 'File does not appear to be a valid font - rejected for safety'],
  ['an empty file', { buffer: Buffer.alloc(0), name: 'empty.woff2' }, 'Font file must be under 10 MB'],
  ['a file one byte over 10 MiB', { buffer: TTF.buffer.subarray(0, 4), name: 'huge.ttf', size: 10 * MIB + 1 }, 'Font file must be under 10 MB'],
  ['a file of exactly 10 MiB', { buffer: TTF.buffer.subarray(0, 4), name: 'large.ttf', size: 10 * MIB }, null],
  ['a font with another extension', { buffer: WOFF2.buffer, name: 'lora.woff', mimeType: 'font/woff' }, 'Only WOFF2, TTF, or OTF font files are supported'],
  ['an OpenType name in capitals', { buffer: TTF.buffer, name: 'MONO.OTF' }, null],
];

test('files that are not fonts or break a limit are refused with their reason, and the 21st font too', async () => {
  const page = await session.openBoard();
  for (const [name, file, message] of ADDS) {
    const { result, alert } = await addFont(page, file);
    assert.equal(alert, message, name);
    assert.equal(result === null, message !== null, name);
    if (result) await page.evaluate((id) => removeLocalFont(id), result.id);
    assert.deepEqual(await manifest(page), [], name);
  }
  for (let i = 1; i <= 20; i++) {
    const { result } = await addFont(page, { ...WOFF2, family: `Font ${i}` });
    assert.ok(result, `font ${i} is added`);
  }
  const { result, alert } = await addFont(page, { ...WOFF2, family: 'Font 21' });
  assert.equal(result, null);
  assert.equal(alert, 'Maximum of 20 fonts per project');
  assert.equal((await pickerFonts(page)).length, 20);
});

// [case, file handed to the window, message]
const WINDOW_REFUSALS = [
  ['a WOFF font', { ...WOFF2, name: 'x.woff', mimeType: 'font/woff' }, 'Only WOFF2/TTF/OTF files up to 10MB are allowed'],
  ['an empty file', { name: 'empty.ttf', mimeType: 'font/ttf', buffer: Buffer.alloc(0) }, 'Only WOFF2/TTF/OTF files up to 10MB are allowed'],
  ['a file over 10 MiB', { name: 'huge.ttf', mimeType: 'font/ttf', buffer: Buffer.concat([TTF.buffer.subarray(0, 4), Buffer.alloc(10 * MIB - 3)]) },
    'Only WOFF2/TTF/OTF files up to 10MB are allowed'],
  // Its type lets it through the window; the project then wants a font's name.
  ['a font of a general type without a font name', { ...TTF, name: 'font.bin', mimeType: 'application/octet-stream' },
    'Only WOFF2, TTF, or OTF font files are supported'],
];

test('the Fonts window refuses files outside its rules before the project sees them', async () => {
  const page = await session.openBoard();
  await openFontsWindow(page);
  for (const [name, file, message] of WINDOW_REFUSALS) {
    // A file of 10 MiB takes a while to hand over on a busy machine.
    await page.setInputFiles('#project-font-file-input', file, { timeout: 120000 });
    assert.equal(await takeRefusal(page), message, name);
    assert.deepEqual(await manifest(page), [], name);
    assert.equal(await page.inputValue('#project-font-file-input'), '', `${name}: the chooser is reset`);
  }
});

// [family given, file name, family kept]
const FAMILIES = [
  ['<b>Brand</b> Sans<img src=x onerror=alert(1)>', 'a.ttf', 'Brand Sans'],
  ['My url( evil) Font', 'a.ttf', 'My ( evil) Font'],
  // Taking one call out joins the next one together, which goes too.
  ['urlurl((x) Joined', 'a.ttf', '((x) Joined'],
  ['Expression(1) JavaScript (2)', 'a.ttf', '(1) (2)'],
  ['\\41 bc\n\u0085  Display', 'a.ttf', 'bc Display'],
  ['A'.repeat(100), 'a.ttf', 'A'.repeat(80)],
  ['', 'my_brand-font.ttf', 'my brand font'],
  ['   ', '.ttf', 'Custom Font'],
  ['Quote "Me" \\ Now', 'a.ttf', 'Quote "Me" \\ Now'],
];

test('family names lose markup, escapes and calls; a name with quotes still names its font', async () => {
  const page = await session.openBoard();
  for (const [family, name, kept] of FAMILIES) {
    const { result } = await addFont(page, { buffer: WOFF2.buffer, name, family });
    assert.equal(result?.fontFamily, kept, JSON.stringify(family));
    await page.evaluate((id) => removeLocalFont(id), result.id);
  }
  // Quotes and backslashes in a name are escaped where it meets style text, so the stack still
  // parses and the note is drawn in the font.
  await addFont(page, { buffer: WOFF2.buffer, name: 'q.woff2', family: 'Quote "Me" \\ Now' });
  const option = await page.$eval('#new-note-font option[data-font-kind="project"]', (o) => ({ label: o.textContent, styled: o.style.fontFamily !== '' }));
  assert.deepEqual(option, { label: 'Quote "Me" \\ Now', styled: true });
  await assertDrawnIn(page, [['Quote "Me" \\ Now', WOFF2_REFERENCE]]);
});

test('removing fonts takes them off the list, the pickers and the page; clearing the board drops them all', async () => {
  const page = await session.openBoard();
  // A font the catalogue holds from elsewhere (a cloud project) is not the board's to drop.
  await page.evaluate(() => QuorvaneFonts.setProjectFonts([{ id: 'cloud-1', label: 'Cloud Sans', cssStack: '"Cloud Sans", sans-serif' }]));
  await addFont(page, { ...WOFF2, family: 'First Serif' });
  await addFont(page, { ...TTF, family: 'Second Mono' });
  await openFontsWindow(page);
  await page.click('#project-fonts-list .project-font-row:first-child .project-font-remove');
  assert.deepEqual(await listedFonts(page), [['Second Mono', 'deja_vu-mono.ttf']]);
  assert.deepEqual(await pickerFonts(page), ['Cloud Sans', 'Second Mono']);
  const faces = () => page.evaluate(() => Array.from(document.fonts, (face) => face.family.replace(/"/g, ''))
    .filter((family) => /First|Second/.test(family)));
  assert.deepEqual(await faces(), ['Second Mono']);
  await page.click('#project-fonts-modal .cloud-modal-close');
  await assertDrawnIn(page, [['Second Mono', TTF_REFERENCE]]);
  await openFontsWindow(page);
  await page.click('#project-fonts-list .project-font-remove');
  assert.equal(await page.textContent('#project-fonts-list'), 'No project fonts uploaded yet.');
  assert.deepEqual(await faces(), []);
  await addFont(page, { ...TTF, family: 'Third Mono' });
  await page.evaluate(() => clearCanvas());
  assert.deepEqual(await manifest(page), []);
  assert.deepEqual(await pickerFonts(page), ['Cloud Sans']);
  assert.equal(await page.evaluate(() => QuorvaneFonts.findByValue('Third Mono')), null);
});

test('a project file carries its fonts into a fresh page, where its notes are drawn in them', async () => {
  const page = await session.openBoard();
  await addFont(page, { ...WOFF2, family: 'Brand Serif' });
  await addFont(page, { ...TTF, family: 'Brand Mono' });
  await page.evaluate(async () => {
    createNote(200, 200, 'Styled', 'regular', { content: 'in the brand face', fontFamily: QuorvaneFonts.findByValue('Brand Serif').cssStack });
  });
  const bytes = await saveBoard(page);
  const zip = await JSZip.loadAsync(bytes);
  const doc = JSON.parse(await zip.file('data.json').async('string'));
  const members = Object.keys(doc.fonts).map((id) => `assets/fonts/${id.replace(/[^A-Za-z0-9_.-]/g, '')}`);
  assert.deepEqual(await Promise.all(members.map(async (name) => (await zip.file(name).async('nodebuffer')).length)),
    [WOFF2.buffer.length, TTF.buffer.length]);

  const fresh = await openInFreshPage(bytes);
  assert.deepEqual((await manifest(fresh)).map((font) => font.fontFamily), ['Brand Serif', 'Brand Mono']);
  assert.deepEqual(await pickerFonts(fresh), ['Brand Serif', 'Brand Mono']);
  assert.equal(await fresh.evaluate(() => state.isProjectDirty), false);
  const stored = await fresh.$eval('#canvas-content .note .text-editor', (editor) => editor.style.fontFamily);
  assert.equal(await fresh.evaluate((value) => QuorvaneFonts.findByValue(value)?.label, stored), 'Brand Serif');
  await assertDrawnIn(fresh, [['Brand Serif', WOFF2_REFERENCE], ['Brand Mono', TTF_REFERENCE]]);
  await openFontsWindow(fresh);
  assert.deepEqual(await listedFonts(fresh), [['Brand Serif', 'lora.woff2'], ['Brand Mono', 'deja_vu-mono.ttf']]);
});

test('an archive\'s fonts are held to their limits: entries that are not fonts are skipped, at most 20 are taken', async () => {
  const page = await session.openBoard();
  await addFont(page, { ...WOFF2, family: 'Seed' });
  const zip = await JSZip.loadAsync(await saveBoard(page));
  const doc = JSON.parse(await zip.file('data.json').async('string'));
  const fonts = {};
  const put = (id, family, bytes) => {
    fonts[id] = { id, fontFamily: family, fileName: `${id}.woff2`, mimeType: 'font/woff2' };
    if (bytes) zip.file(`assets/fonts/${id}`, bytes);
  };
  // Members that turn out not to be fonts still count among the 20 taken; entries refused on
  // their record alone, or without a member, do not.
  put('lfont-bad-magic', 'Bad Magic', Buffer.concat([Buffer.from('PK\x03\x04'), WOFF2.buffer]));
  put('lfont-too-big', 'Too Big', Buffer.concat([WOFF2.buffer.subarray(0, 4), Buffer.alloc(11 * MIB)]));
  put('lfont-empty', 'Empty', Buffer.alloc(0));
  put('lfont-long-family', 'F'.repeat(81), WOFF2.buffer);
  put(`lfont-${'x'.repeat(160)}`, 'Long Id', WOFF2.buffer);
  put('lfont-no-member', 'No Member', null);
  for (let i = 1; i <= 25; i++) put(`lfont-valid-${i}`, `Valid ${i}`, WOFF2.buffer);
  doc.fonts = fonts;
  zip.file('data.json', JSON.stringify(doc));
  const fresh = await openInFreshPage(await zip.generateAsync({ type: 'nodebuffer' }));
  const expected = Array.from({ length: 17 }, (_, i) => `Valid ${i + 1}`);
  assert.deepEqual((await manifest(fresh)).map((font) => font.fontFamily), expected);
  assert.deepEqual(await pickerFonts(fresh), expected);
});

test('the autosave keeps the fonts\' bytes, so a recovered board is drawn in them', async () => {
  const page = await session.openBoard();
  await addFont(page, { ...WOFF2, family: 'Saved Serif' });
  await page.evaluate(() => createNote(200, 200, 'Unsaved', 'regular', { content: 'keep my font', fontFamily: QuorvaneFonts.findByValue('Saved Serif').cssStack }));
  assert.equal(await page.evaluate(() => writeNonLiveAutosaveCache()), true);
  const snapshotFonts = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvane-nonlive-autosave-v1')).projectData.fonts);
  assert.deepEqual(Object.values(snapshotFonts).map((font) => font.fontFamily), ['Saved Serif']);
  await page.reload({ waitUntil: 'load' });
  await waitForBoard(page);
  await page.waitForFunction(() => document.getElementById('app-dialog-title').textContent === 'Recover Unsaved Project'
    && document.getElementById('app-dialog-overlay').style.display === 'flex');
  await page.click('#app-dialog-actions button >> text=Recover');
  await page.waitForFunction(() => document.querySelectorAll('#canvas-content .note').length === 1);
  assert.deepEqual((await manifest(page)).map((font) => font.fontFamily), ['Saved Serif']);
  assert.deepEqual(await pickerFonts(page), ['Saved Serif']);
  await assertDrawnIn(page, [['Saved Serif', WOFF2_REFERENCE]]);
});
