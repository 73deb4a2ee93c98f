// A cloud project's own fonts against the real backend: uploaded from the Fonts window, offered at
// once, loaded again on a fresh page, removed; files outside the rules refused before anything is
// sent; family names from other users declared as names, never as markup or style text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { pageSession } from '../support/page-harness.mjs';
import { clearToasts, nextToast, signInNewAccount, countRequests } from '../support/cloud-page.mjs';
import { signedInClient } from '../support/backend-harness.mjs';
import { makeProject } from '../support/channel-probe.mjs';

const session = pageSession({ backend: true });

const WOFF2 = { name: 'lora.woff2', mimeType: 'font/woff2', buffer: await readFile('node_modules/@fontsource/lora/files/lora-latin-400-normal.woff2') };
const TTF = { name: 'mono.ttf', mimeType: 'font/ttf', buffer: await readFile('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf') };
const MIB = 1024 * 1024;
const HOSTILE_FAMILY = '<img src=x id=family-injected>Mono "Q" \\ }';
const REFUSED = 'Only WOFF2/TTF/OTF files up to 10MB are allowed';

async function openCloudProject(page, projectId, level) {
  await page.evaluate(([id, access]) => {
    setCloudProject({ id, name: 'Board', visibility: 'team' });
    setCloudAccessLevel(access);
  }, [projectId, level]);
}

async function openFontsWindow(page) {
  await page.evaluate(() => openProjectFontsModal());
  await page.waitForSelector('#project-fonts-modal', { state: 'visible' });
  await page.waitForSelector('#project-fonts-list > *');
}

// Picks the file in the Fonts window's chooser; `size` pads (or cuts) its bytes to that length in
// the page, so large files need not cross to it.
async function upload(page, { name, mimeType, buffer, size }, family = '') {
  await clearToasts(page);
  await page.fill('#project-font-family-input', family);
  await page.evaluate(([base64, fileName, type, length]) => {
    let bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    if (typeof length === 'number') {
      const sized = new Uint8Array(length);
      sized.set(bytes.subarray(0, length));
      bytes = sized;
    }
    const chosen = new DataTransfer();
    chosen.items.add(new File([bytes], fileName, { type }));
    const input = document.getElementById('project-font-file-input');
    input.files = chosen.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, [buffer.toString('base64'), name, mimeType, size]);
  return nextToast(page);
}

const listed = (page) => page.$$eval('#project-fonts-list .project-font-row', (rows) => rows.map((row) => [
  row.querySelector('.project-font-family').textContent, row.querySelector('.project-font-file').textContent]));
const pickerFonts = (page) => page.$$eval('#new-note-font option[data-font-kind="project"]', (options) => options.map((option) => option.textContent));
const fontRows = (projectId) => {
  const text = session.cluster.sql(`select font_family || '|' || original_name || '|' || mime_type || '|' || file_size_bytes || '|' || storage_path
    from public.project_fonts where project_id = '${projectId}' order by created_at`);
  return text ? text.split('\n').map((line) => line.split('|')) : [];
};

// The faces the page has for a family, once loaded: what a note in that family is drawn with.
const loadedFaces = (page, family) => page.evaluate(async (name) => {
  const faces = await document.fonts.load(`16px ${QuorvaneFonts.quoteFamily(name)}`);
  return faces.map((face) => face.status);
}, family);

test('a font uploaded to the cloud project is offered at once, loaded on a fresh page and removed again', async () => {
  const page = await session.openBoard();
  const { email, password, user } = await signInNewAccount(page);
  const projectId = makeProject(session.cluster, user.id, {}, { visibility: 'team' });
  await openCloudProject(page, projectId, 'owner');
  await openFontsWindow(page);
  assert.equal(await page.textContent('#project-fonts-list'), 'No project fonts uploaded yet.');

  assert.deepEqual(await upload(page, WOFF2, '  Brand   Serif '), { type: 'success', text: 'Project font uploaded' });
  assert.deepEqual(await upload(page, TTF, HOSTILE_FAMILY), { type: 'success', text: 'Project font uploaded' });
  assert.deepEqual(await listed(page), [['Brand Serif', 'lora.woff2'], [HOSTILE_FAMILY, 'mono.ttf']]);
  assert.deepEqual(await pickerFonts(page), ['Brand Serif', HOSTILE_FAMILY], 'offered without reopening the project');
  const rows = fontRows(projectId);
  assert.deepEqual(rows.map((row) => row.slice(0, 4)), [
    ['Brand Serif', 'lora.woff2', 'font/woff2', String(WOFF2.buffer.length)],
    [HOSTILE_FAMILY, 'mono.ttf', 'font/ttf', String(TTF.buffer.length)],
  ]);
  assert.match(rows[0][4], new RegExp(`^${projectId}/fonts/font-\\d{13}-[a-z0-9]{6}-lora\\.woff2$`));
  assert.deepEqual(await loadedFaces(page, 'Brand Serif'), ['loaded']);
  assert.deepEqual(await loadedFaces(page, HOSTILE_FAMILY), ['loaded']);

  // A row whose file is not in storage: left out, the others still come.
  await page.evaluate((id) => getSupabase().rpc('register_project_font', {
    p_project_id: id, p_storage_path: `${id}/fonts/font-1-abcdef-ghost.ttf`, p_font_family: 'Ghost',
    p_original_name: 'ghost.ttf', p_mime_type: 'font/ttf', p_file_size_bytes: 100,
  }), projectId);

  // A fresh page of the same account follows the open project and loads its fonts.
  const fresh = await session.openBoard({ expectProblems: [/^HTTP 404: .*\/functions\/v1\/download-project-asset$/] });
  await fresh.evaluate(async ([address, secret]) => {
    const { data, error } = await getSupabase().auth.signInWithPassword({ email: address, password: secret });
    if (error) throw new Error(error.message);
    setUser(data.user);
  }, [email, password]);
  await openCloudProject(fresh, projectId, 'owner');
  await fresh.waitForFunction(() => document.querySelectorAll('#new-note-font option[data-font-kind="project"]').length === 2,
    null, { timeout: 15000 });
  assert.deepEqual(await pickerFonts(fresh), ['Brand Serif', HOSTILE_FAMILY]);
  assert.deepEqual(await loadedFaces(fresh, HOSTILE_FAMILY), ['loaded']);
  assert.deepEqual(await fresh.evaluate(() => [
    document.getElementById('family-injected'),
    [...document.querySelectorAll('style')].some((style) => style.textContent.includes('Brand Serif')),
  ]), [null, false], 'names are declared as names, not as markup or style text');

  // Removed there: gone from the list, the pickers, the page and the backend.
  await openFontsWindow(fresh);
  assert.deepEqual(await listed(fresh), [['Brand Serif', 'lora.woff2'], [HOSTILE_FAMILY, 'mono.ttf'], ['Ghost', 'ghost.ttf']]);
  await clearToasts(fresh);
  await fresh.click('#project-fonts-list .project-font-row:first-child .project-font-remove');
  assert.deepEqual(await nextToast(fresh), { type: 'success', text: 'Project font removed' });
  assert.deepEqual(await listed(fresh), [[HOSTILE_FAMILY, 'mono.ttf'], ['Ghost', 'ghost.ttf']]);
  assert.deepEqual(await pickerFonts(fresh), [HOSTILE_FAMILY]);
  assert.deepEqual(await loadedFaces(fresh, 'Brand Serif'), []);
  assert.deepEqual(fontRows(projectId).map((row) => row[0]), [HOSTILE_FAMILY, 'Ghost']);

  // Leaving the cloud project takes its fonts away on its own.
  await fresh.evaluate(() => setCloudProject(null));
  await fresh.waitForFunction(() => document.querySelectorAll('#new-note-font option[data-font-kind="project"]').length === 0,
    null, { timeout: 5000 });
  assert.deepEqual(await loadedFaces(fresh, HOSTILE_FAMILY), []);
});

test('files outside the rules are refused before anything is sent; names come from the input or the file', async () => {
  const page = await session.openBoard();
  const { user } = await signInNewAccount(page);
  const projectId = makeProject(session.cluster, user.id, {}, { visibility: 'team' });
  await openCloudProject(page, projectId, 'owner');
  await openFontsWindow(page);
  const uploads = countRequests(page, /\/functions\/v1\/upload-project-asset$/);
  // [case, file, typed family, family registered (null: refused)]
  const cases = [
    ['a WOFF file', { name: 'x.woff', mimeType: 'font/woff', buffer: WOFF2.buffer }, '', null],
    ['an empty file', { name: 'empty.ttf', mimeType: 'font/ttf', buffer: Buffer.alloc(0) }, '', null],
    ['one byte over 10 MiB', { ...TTF, name: 'huge.ttf', size: 10 * MIB + 1 }, '', null],
    ['a text file', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a font') }, '', null],
    ['a typed name of 100 characters', TTF, 'N'.repeat(100), 'N'.repeat(80)],
    ['a file named with _ and -', { ...TTF, name: 'three_words-here.ttf' }, '', 'three words here'],
    ['raw bytes named .otf', { name: 'Brand.OTF', mimeType: 'application/octet-stream', buffer: TTF.buffer }, '', 'Brand'],
  ];
  for (const [what, file, typed, family] of cases) {
    const before = uploads.length;
    const toast = await upload(page, file, typed);
    if (family === null) {
      assert.deepEqual(toast, { type: 'error', text: REFUSED }, what);
      assert.equal(uploads.length, before, `${what}: nothing uploaded`);
    } else {
      assert.deepEqual(toast, { type: 'success', text: 'Project font uploaded' }, what);
      assert.equal(fontRows(projectId).at(-1)[0], family, what);
    }
    assert.equal(await page.inputValue('#project-font-file-input'), '', `${what}: the chooser is reset`);
  }
  assert.equal(fontRows(projectId).length, 3);
});

test('a viewer\'s upload is refused by the backend and reported, and nothing is registered', async () => {
  const page = await session.openBoard({ expectProblems: [/^HTTP 403: .*\/functions\/v1\/upload-project-asset$/] });
  const owner = await signedInClient(session.backend);
  const { user } = await signInNewAccount(page);
  const projectId = makeProject(session.cluster, owner.user.id, { [user.id]: 'viewer' }, { visibility: 'team' });
  await openCloudProject(page, projectId, 'viewer');
  await openFontsWindow(page);
  const toast = await upload(page, WOFF2, 'Not Mine');
  assert.equal(toast.type, 'error');
  assert.notEqual(toast.text, 'Project font uploaded');
  assert.deepEqual(fontRows(projectId), []);
  assert.equal(await page.textContent('#project-fonts-list'), 'No project fonts uploaded yet.');
});
