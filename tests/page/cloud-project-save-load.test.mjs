// Cloud projects against the real backend: a board saved to the cloud through the Save dialog and
// loaded back after a reload is the same board; a save over an existing project; a row update
// that reaches no row is a failed save; item rows or the archive, whichever the project's mode
// names; and failures that leave the board as it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import JSZip from 'jszip';
import { readFile } from 'node:fs/promises';
import { pageSession, waitForBoard, frames } from '../support/page-harness.mjs';
import { clearToasts, nextToast, signInNewAccount, signOutQuietly, recordToasts, recordedToasts } from '../support/cloud-page.mjs';

const session = pageSession({ backend: true });

const WOFF2 = await readFile('node_modules/@fontsource/lora/files/lora-latin-400-normal.woff2');
const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

async function buildBoard(page) {
  return page.evaluate(async ([red, font]) => {
    const fontBytes = Uint8Array.from(atob(font), (c) => c.charCodeAt(0));
    await addLocalFont(new File([fontBytes], 'lora.woff2', { type: 'font/woff2' }), 'Lora Local');
    const top = LayerPanel.addLayer('Top Layer');
    const ids = {
      regular: createNote(100, 100, 'Regular', 'regular', { content: 'Some <b>bold</b> text', bg: '#ffe0b2' }),
      list: createNote(400, 100, 'List', 'checklist', { content: '<div class="chk-item"><input type="checkbox" class="chk-checkbox"><span class="chk-text">to do</span></div>' }),
      sticky: createNote(100, 400, '', 'sticky', { content: 'sticky words', bg: '#b9f6ca', shape: 'heart' }),
      image: createNote(400, 400, 'Picture', 'image', { content: `data:image/png;base64,${red}`, layer: top }),
    };
    setTool('pen');
    startDrawing(50, 50); updateDrawing(80, 90); updateDrawing(120, 60); finishDrawing();
    setTool('move');
    state.pageLayout = normalizePageLayoutSettings({ ...state.pageLayout, useCustom: true, bgColor: '#223344', patternStyle: 'dot-grid' });
    applyPageLayoutToCanvas();
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return ids;
  }, [PNG_RED, WOFF2.toString('base64')]);
}

// The board as a saved document shows it, without what a rebuild derives anew.
function boardOf(page) {
  return page.evaluate(async () => {
    const doc = serializeProjectData();
    const media = {};
    for (const id of Object.keys(doc.resources || {})) {
      const bytes = await (await fetch(ResourceManager.resolveContent(`ref:${id}`))).arrayBuffer();
      media[id] = [doc.resources[id].type, bytes.byteLength];
    }
    return {
      notes: doc.notes,
      paths: doc.paths.map(({ layerOrder, transform, ...rest }) => rest),
      layers: doc.layers,
      pageLayout: doc.projectSettings.pageLayout,
      media,
    };
  });
}

function cloudSaveThroughDialog(page, name) {
  return page.evaluate(async (projectName) => {
    const outcome = openProjectIOModal('save', { preferredSource: 'cloud' });
    document.getElementById('project-io-name-input').value = projectName;
    document.getElementById('project-io-primary-btn').click();
    return outcome;
  }, name);
}

async function ownRows(page) {
  return page.evaluate(async () => {
    const { data, error } = await getSupabase().from('projects').select('*').eq('user_id', getUser().id);
    if (error) throw new Error(error.message);
    return data;
  });
}

function load(page, row) {
  return page.evaluate((project) => loadProjectFromCloud(project), row);
}

async function reloadSignedIn(page) {
  await page.reload();
  await waitForBoard(page);
  await page.waitForFunction(() => Boolean(window.getUser?.()), null, { timeout: 15000 });
}

test('a board saved to the cloud opens again whole after a reload, and a second save overwrites it', async () => {
  const page = await session.openBoard();
  await signInNewAccount(page);
  await buildBoard(page);
  const before = await boardOf(page);
  assert.equal(Object.keys(before.media).length, 1);

  await recordToasts(page);
  const saved = await cloudSaveThroughDialog(page, 'Round Trip');
  assert.deepEqual({ ...saved, projectId: typeof saved.projectId },
    { mode: 'save', source: 'cloud', success: true, projectId: 'string', operation: 'create', overwriteConfirmed: false });
  // Saved, made live, and opened live.
  assert.deepEqual((await recordedToasts(page)).map((toast) => `${toast.type}: ${toast.text}`), [
    'success: Project saved to cloud!', 'success: Project ready for collaboration!', 'success: Project loaded from cloud!',
    'success: Project loaded!',
  ]);
  const [row] = await ownRows(page);
  assert.equal(row.id, saved.projectId);
  assert.equal(row.name, 'Round Trip');
  assert.deepEqual(await page.evaluate(() => [state.isProjectDirty, getLocalProjectSessionMeta()]),
    [false, { name: 'Round Trip', saved: true }]);

  // The cloud archive holds the media but no font files; the font list stays in the document.
  const archive = await page.evaluate(async (path) => {
    const blob = await invokeSecureFunction('download-project', { body: { filePath: path }, responseType: 'blob' });
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }, row.storage_path);
  const zip = await JSZip.loadAsync(Buffer.from(archive));
  const mediaId = Object.keys(before.media)[0];
  assert.deepEqual(Object.keys(zip.files), ['assets/', `assets/${mediaId}`, 'data.json']);
  const fonts = JSON.parse(await zip.file('data.json').async('string')).fonts;
  assert.deepEqual(Object.values(fonts).map((font) => font.fontFamily), ['Lora Local']);

  await reloadSignedIn(page);
  assert.equal(await page.evaluate(() => document.querySelectorAll('#canvas-content .note').length), 0);
  await clearToasts(page);
  const loaded = await load(page, row);
  assert.deepEqual(loaded, { success: true, project: row });
  assert.deepEqual(await nextToast(page), { type: 'success', text: 'Project loaded from cloud!' });
  await frames(page);
  assert.deepEqual(await boardOf(page), before);
  assert.deepEqual(await page.evaluate(() => [state.isProjectDirty, getCloudProject()?.id, getLocalProjectSessionMeta()]),
    [false, row.id, { name: 'Round Trip', saved: true }]);

  // Saved again under the same name in other letter case: asked, then the same row is overwritten.
  await page.evaluate(() => createNote(2000, 2000, 'Added', 'regular', { content: 'later' }));
  const changed = await boardOf(page);
  const again = page.evaluate(async () => {
    const outcome = openProjectIOModal('save', { preferredSource: 'cloud' });
    document.getElementById('project-io-name-input').value = 'round trip';
    document.getElementById('project-io-primary-btn').click();
    return outcome;
  });
  await page.waitForFunction(() => document.getElementById('app-dialog-title').textContent === 'Overwrite Existing Cloud Project?');
  await page.click('#app-dialog-actions >> text=Overwrite');
  const overwritten = await again;
  assert.deepEqual(overwritten, { mode: 'save', source: 'cloud', success: true, projectId: row.id, operation: 'overwrite', overwriteConfirmed: true });
  const rows = await ownRows(page);
  assert.equal(rows.length, 1);
  assert.equal(rows[0].name, 'round trip');
  assert.notEqual(rows[0].storage_path, row.storage_path);

  // Loaded over a board edited since: the edit goes, the overwritten version comes. A live
  // session stores each edit in the item rows at once, so the edit is made after it has ended.
  await page.evaluate(() => Collaboration.shutdown());
  await page.evaluate(() => createNote(3000, 3000, 'Not Saved', 'regular', { content: 'gone' }));
  assert.deepEqual(await load(page, rows[0]), { success: true, project: rows[0] });
  assert.deepEqual(await boardOf(page), changed);
});

test('an overwrite whose row update reaches no row is reported as a failed save', async () => {
  const page = await session.openBoard();
  await signInNewAccount(page);
  const theirs = await page.evaluate(async () => {
    const { data, error } = await getSupabase().from('projects').insert({ name: 'Theirs' }).select('id').single();
    if (error) throw new Error(error.message);
    return data.id;
  });
  // The project now belongs to another account: the row rules hide it from this one.
  await signOutQuietly(page);
  await signInNewAccount(page);
  const cases = [
    { name: 'a project that does not exist', id: '00000000-0000-4000-8000-000000000001' },
    { name: 'another account\'s project', id: theirs },
  ];
  await page.evaluate(() => createNote(100, 100, 'Kept', 'regular', { content: 'unsaved' }));
  for (const row of cases) {
    await clearToasts(page);
    const result = await page.evaluate((id) => saveProjectToCloud('Mine', { overwriteProjectId: id, overwriteConfirmed: true }), row.id);
    assert.deepEqual(result, { error: 'The project to overwrite was not found' }, row.name);
    assert.deepEqual(await nextToast(page), { type: 'error', text: 'Failed to save to cloud: The project to overwrite was not found' }, row.name);
    assert.equal(await page.evaluate(() => state.isProjectDirty), true, row.name);
  }
  assert.deepEqual(await ownRows(page), []);
});

test('a live project loads from its item rows, a simple one from its archive', async () => {
  const page = await session.openBoard({ expectProblems: [/^HTTP 500: .*\/functions\/v1\/download-project-asset$/] });
  await signInNewAccount(page);
  await page.evaluate(() => createNote(100, 100, 'From Archive', 'regular', { content: 'archive' }));
  const saved = await page.evaluate(() => saveProjectToCloud('Modes'));
  assert.equal(saved.success, true);
  // Item rows beside the archive, with a medium in the project's storage.
  await page.evaluate(async ([projectId, red]) => {
    const bytes = Uint8Array.from(atob(red), (c) => c.charCodeAt(0));
    const uploaded = await uploadProjectAsset(projectId, 'res-red', new Blob([bytes], { type: 'image/png' }));
    if (!uploaded?.success) throw new Error(uploaded?.error);
    const put = (itemId, type, data, z) => getSupabase().rpc('upsert_project_item',
      { p_project_id: projectId, p_item_id: itemId, p_type: type, p_data: data, p_z_index: z });
    for (const answer of await Promise.all([
      put('note-row', 'note', { id: 'note-row', type: 'regular', x: 5000, y: 5000, title: 'From Rows', content: 'rows', bg: 'rgb(255, 0, 0)' }, 1),
      put('image-row', 'image', { id: 'image-row', x: 5200, y: 5100, title: 'Pic', content: 'ref:res-red' }, 2),
      put('project-layers', 'layers', { layers: [{ id: 'layer-a', name: 'Row Layer', visible: true, opacity: 100, order: 0 }], activeLayerId: 'layer-a' }, 0),
    ])) if (answer.error) throw new Error(answer.error.message);
  }, [saved.projectId, PNG_RED]);
  const [row] = await ownRows(page);
  // The medium's first download fails; the next attempt brings it.
  let assetCalls = 0;
  await page.route('**/functions/v1/download-project-asset', (route) => {
    assetCalls += 1;
    return assetCalls === 1 ? route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"busy"}' }) : route.continue();
  });

  const cases = [
    { name: 'private and collaborative', fields: { sync_mode: 'collaborative' }, titles: ['From Rows', 'Pic'], layers: ['Row Layer'] },
    { name: 'private and simple, rows or not', fields: { sync_mode: 'simple' }, titles: ['From Archive'] },
    { name: 'a team project', fields: { visibility: 'team' }, titles: ['From Rows', 'Pic'], layers: ['Row Layer'] },
  ];
  for (const entry of cases) {
    const result = await load(page, { ...row, ...entry.fields });
    assert.equal(result.success, true, entry.name);
    const board = await page.evaluate(async () => {
      const doc = serializeProjectData();
      const image = doc.notes.find((note) => note.type === 'image');
      const bytes = image ? (await (await fetch(ResourceManager.resolveContent(image.content))).arrayBuffer()).byteLength : null;
      return { titles: doc.notes.map((note) => note.title), layers: doc.layers.map((layer) => layer.name), bg: doc.notes[0].bg, bytes };
    });
    assert.deepEqual(board.titles, entry.titles, entry.name);
    if (entry.layers) {
      assert.deepEqual(board.layers, entry.layers, entry.name);
      assert.equal(board.bg, '#ff0000', entry.name);
      assert.equal(board.bytes, Buffer.from(PNG_RED, 'base64').length, entry.name);
      // The view is centred on the notes, far from where the board starts.
      await frames(page);
      const view = await page.evaluate(() => {
        const viewport = document.getElementById('canvas-viewport');
        return [viewport.scrollLeft, viewport.scrollTop, Math.round(5100 * state.scale - viewport.clientWidth / 2),
          Math.round(5050 * state.scale - viewport.clientHeight / 2)];
      });
      assert.deepEqual(view.slice(0, 2), view.slice(2), entry.name);
    }
  }

  // A team project without item rows falls back to its archive.
  await page.evaluate(async (id) => {
    const { error } = await getSupabase().from('project_items').delete().eq('project_id', id);
    if (error) throw new Error(error.message);
  }, row.id);
  assert.equal((await load(page, { ...row, visibility: 'team' })).success, true);
  assert.deepEqual(await page.evaluate(() => serializeProjectData().notes.map((note) => note.title)), ['From Archive']);
});

test('failed saves and loads are reported and leave the board and the open project as they were', async () => {
  const page = await session.openBoard({
    expectProblems: [/^HTTP (403|500): .*\/functions\/v1\/(upload|download)-project$/],
  });
  await signInNewAccount(page);
  await page.evaluate(() => createNote(100, 100, 'Good', 'regular', { content: 'archive' }));
  const saved = await page.evaluate(() => saveProjectToCloud('Good'));
  const [row] = await ownRows(page);
  await page.evaluate(() => createNote(300, 300, 'Unsaved', 'regular', { content: 'keep me' }));

  const emptyZip = Buffer.from(await new JSZip().file('other.txt', 'x').generateAsync({ type: 'uint8array' }));
  const json = (status, body) => ({ status, contentType: 'application/json', body: JSON.stringify(body) });
  const cases = [
    { name: 'save refused by the backend', run: 'save', route: ['upload-project', json(500, { error: 'Storage is full' })],
      result: { error: 'Storage is full' }, toast: 'Failed to save to cloud: Storage is full' },
    { name: 'load refused by the backend', run: 'load', route: ['download-project', json(403, { error: 'No access to this project file' })],
      result: { error: 'No access to this project file' }, toast: 'Failed to load: No access to this project file' },
    { name: 'an archive without its document', run: 'load', route: ['download-project', { status: 200, contentType: 'application/zip', body: emptyZip }],
      result: { error: 'Invalid .quorvane file: missing data.json' }, toast: 'Failed to load: Invalid .quorvane file: missing data.json' },
    { name: 'an empty answer', run: 'load', route: ['download-project', { status: 200, contentType: 'application/zip', body: '' }],
      result: { error: 'Secure download returned no file payload' }, toast: 'Failed to load: Secure download returned no file payload' },
    { name: 'a row without an archive', run: 'load', project: { ...row, storage_path: null },
      result: { error: 'Invalid project or cloud client' }, toast: 'Failed to load: Invalid project or cloud client' },
    { name: 'save while signed out', run: 'save', signedOut: true, result: { error: 'Not signed in' }, toast: 'Please sign in to save to cloud' },
    { name: 'load while signed out', run: 'load', signedOut: true, result: { error: 'Not signed in' }, toast: 'Please sign in to load from cloud' },
  ];
  const boardState = () => page.evaluate(() => ({
    titles: serializeProjectData().notes.map((note) => note.title),
    dirty: state.isProjectDirty,
    project: getCloudProject()?.id ?? null,
    autosaved: Boolean(localStorage.getItem('quorvane-nonlive-autosave-v1')),
  }));
  await page.evaluate(() => writeNonLiveAutosaveCache());
  const expected = await boardState();
  assert.deepEqual(expected, { titles: ['Good', 'Unsaved'], dirty: true, project: null, autosaved: true });
  const rowsBefore = (await ownRows(page)).length;

  for (const entry of cases) {
    await clearToasts(page);
    if (entry.route) {
      const [name, answer] = entry.route;
      await page.route(`**/functions/v1/${name}`, (route) => route.fulfill(answer));
    }
    if (entry.signedOut) await page.evaluate(() => { window.__user = getUser(); setUser(null); });
    const result = entry.run === 'save'
      ? await page.evaluate(() => saveProjectToCloud('Failing'))
      : await load(page, entry.project || row);
    if (entry.signedOut) await page.evaluate(() => setUser(window.__user));
    if (entry.route) await page.unroute(`**/functions/v1/${entry.route[0]}`);
    assert.deepEqual(result, entry.result, entry.name);
    assert.deepEqual(await nextToast(page), { type: 'error', text: entry.toast }, entry.name);
    assert.deepEqual(await boardState(), expected, entry.name);
  }
  assert.equal((await ownRows(page)).length, rowsBefore, 'no row written by a failed save');
  assert.equal(saved.success, true);
});
