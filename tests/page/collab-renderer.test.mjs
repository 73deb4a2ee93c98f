// Other users' changes reach the board through the collaboration renderer: notes and drawings
// they made are drawn, their deltas change only the fields they carry, deletions remove the item,
// and every value is cleaned on the way in. None of it becomes an undo step, goes back out to
// collaborators or marks the project unsaved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, HANDLER_REPORTS } from '../support/page-harness.mjs';
import { recordCollaboration } from '../support/collab-recorder.mjs';

const session = pageSession();

async function openBoard() {
  const page = await session.openBoard({ beforeLoad: recordCollaboration, expectProblems: [HANDLER_REPORTS] });
  await page.evaluate(() => {
    window.at = (x, y) => {
      const view = getVisibleViewport();
      return { x: view.x + x, y: view.y + y };
    };
    window.frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    window.request = (detail) => window.dispatchEvent(new CustomEvent('collab-render-item', { detail }));
    window.noteCount = () => document.querySelectorAll('#canvas-content .note').length;
    window.pathCount = () => document.querySelectorAll('#drawing-layer path.drawn-line').length;
    window.__sent.splice(0);
    window.__undoBefore = HistoryManager.undoStack.length;
    state.isProjectDirty = false;
  });
  return page;
}

// What the renderer must never do, checked once a test's changes are all in.
async function assertQuiet(page) {
  const after = await page.evaluate(async () => {
    await frame();
    return {
      undoSteps: HistoryManager.undoStack.length - window.__undoBefore,
      announced: window.__sent.splice(0),
      unsaved: state.isProjectDirty,
      scriptRan: Boolean(window.__hit),
    };
  });
  assert.deepEqual(after, { undoSteps: 0, announced: [], unsaved: false, scriptRan: false });
}

async function runCases(page, cases) {
  for (const [name, act, expected] of cases) {
    assert.deepEqual(await page.evaluate(act), expected, name);
  }
}

test('a peer\'s notes are drawn whole and changed field by field, every value cleaned', async () => {
  const page = await openBoard();
  await runCases(page, [
    ['a full record is drawn with its fields, hostile ones cleaned', async () => {
      const p = at(100, 100);
      await CollabRenderer.renderNote('note-peer-1', {
        type: 'default', x: p.x, y: p.y, w: 240, h: '180px', rotation: 12, layerOffset: 400, clean: true,
        title: 'Plan <img src=x onerror="window.__hit=1">', content: '<b>bold</b><img src=x onerror="window.__hit=1"><script>window.__hit=1</script>',
        bg: 'url(javascript:alert(1))', bodyBg: 'rgb(10, 20, 30)', fontFamily: 'x; background: url(http://evil.test/)',
        textColor: 'expression(alert(1))', borderWidth: 3, borderStyle: 'dashed', borderColor: '#ff0000',
      });
      const note = document.getElementById('note-peer-1');
      return {
        kind: note.dataset.type,
        place: [note.style.left === `${p.x}px`, note.style.top === `${p.y}px`, note.style.width, note.style.height],
        rotation: [note.style.transform, state.notes['note-peer-1'].rotation],
        offset: note.dataset.layerOffset,
        clean: note.classList.contains('clean-mode'),
        title: note.querySelector('.note-title').textContent,
        markup: note.querySelectorAll('.note-title img, .note-body img, .note-body script').length,
        content: note.querySelector('.text-editor').innerHTML,
        header: note.querySelector('.note-header').style.backgroundColor.includes('url'),
        body: note.querySelector('.note-body').style.backgroundColor,
        font: note.querySelector('.text-editor').style.fontFamily.includes('url'),
        border: [note.dataset.borderWidth, note.dataset.borderStyle, note.dataset.borderColor],
      };
    }, {
      kind: 'default', place: [true, true, '240px', '180px'], rotation: ['rotate(12deg)', 12], offset: '99', clean: true,
      title: 'Plan', markup: 0, content: '<b>bold</b>', header: false, body: 'rgb(10, 20, 30)', font: false,
      border: ['3', 'dashed', '#ff0000'],
    }],
    ['a delta changes only the fields it carries', () => {
      const note = document.getElementById('note-peer-1');
      const before = { title: note.querySelector('.note-title').innerHTML, content: note.querySelector('.text-editor').innerHTML,
        width: note.style.width, body: note.querySelector('.note-body').style.backgroundColor, border: note.dataset.borderWidth };
      CollabRenderer.updateNote('note-peer-1', { x: 555 });
      return {
        left: note.style.left,
        kept: before.title === note.querySelector('.note-title').innerHTML && before.content === note.querySelector('.text-editor').innerHTML
          && before.width === note.style.width && before.body === note.querySelector('.note-body').style.backgroundColor
          && before.border === note.dataset.borderWidth && note.classList.contains('clean-mode'),
      };
    }, { left: '555px', kept: true }],
    ['bad numbers in a delta leave the note where it was', () => {
      const note = document.getElementById('note-peer-1');
      const z = note.style.zIndex;
      CollabRenderer.updateNote('note-peer-1', { x: 'left', y: Number.NaN, w: Infinity, rotation: '1e999', z: '5; position: fixed', layerOffset: -40 });
      return { place: [note.style.left, note.style.width], z: note.style.zIndex === z, rotation: state.notes['note-peer-1'].rotation, offset: note.dataset.layerOffset };
    }, { place: ['555px', '240px'], z: true, rotation: 12, offset: '0' }],
    ['hostile title, content, colours and font in a delta end cleaned', () => {
      const note = document.getElementById('note-peer-1');
      CollabRenderer.updateNote('note-peer-1', {
        titleHtml: '<i>New</i><img src=x onerror="window.__hit=1">', content: '<img src=x onerror="window.__hit=1"><script>window.__hit=1</script>text',
        bg: 'url(http://evil.test/x.png)', textColor: 'url(http://evil.test/)', titleColor: 'javascript:alert(1)',
        fontFamily: 'a; background: url(http://evil.test/)', fontSize: '14px; background: url(http://evil.test/)',
      });
      const editor = note.querySelector('.text-editor');
      const styles = [note.querySelector('.note-header'), note.querySelector('.note-title'), editor].map((element) => element.getAttribute('style') || '');
      return {
        title: note.querySelector('.note-title').innerHTML,
        record: [state.notes['note-peer-1'].title, state.notes['note-peer-1'].titleHtml],
        content: editor.innerHTML,
        outside: styles.some((style) => /url|javascript|expression/i.test(style)),
      };
    }, { title: '<i>New</i>', record: ['New', '<i>New</i>'], content: 'text', outside: false }],
    ['text arriving while the user is in the note is not the user\'s to undo', () => {
      const editor = document.querySelector('#note-peer-1 .text-editor');
      editor.focus();
      CollabRenderer.updateNote('note-peer-1', { content: '<p>from a peer</p>' });
      editor.blur();
      return { content: editor.innerHTML, steps: HistoryManager.undoStack.length - window.__undoBefore };
    }, { content: '<p>from a peer</p>', steps: 0 }],
    ['a delta of older field names is read as the current ones', () => {
      const note = document.getElementById('note-peer-1');
      CollabRenderer.updateNote('note-peer-1', { noteTitle: 'Older', color: '#123456', border_width: 5 });
      return { title: note.querySelector('.note-title').textContent, header: note.querySelector('.note-header').style.backgroundColor, border: note.dataset.borderWidth };
    }, { title: 'Older', header: 'rgb(18, 52, 86)', border: '5' }],
    ['a sticky delta paints both colours, and an unknown shape becomes the square', async () => {
      const p = at(500, 100);
      await CollabRenderer.renderNote('note-peer-sticky', { type: 'sticky', x: p.x, y: p.y, content: 'hi', shape: 'circle', align: 'left' });
      const note = document.getElementById('note-peer-sticky');
      CollabRenderer.updateNote('note-peer-sticky', { bodyBg: '#00ff00', shape: 'star"><script>', align: 'sideways' });
      return {
        fill: [note.style.backgroundColor, note.style.getPropertyValue('--sticky-fill-color')],
        shape: [note.dataset.shape, state.notes['note-peer-sticky'].shape],
        align: [note.dataset.align, note.querySelector('.sticky-content').style.textAlign],
      };
    }, { fill: ['rgb(0, 255, 0)', '#00ff00'], shape: ['square', 'square'], align: ['center', 'center'] }],
    ['a video delta with a script address gets no such source', async () => {
      const p = at(100, 400);
      await CollabRenderer.renderNote('note-peer-video', { type: 'video', x: p.x, y: p.y, w: 200, h: 120, content: '' });
      CollabRenderer.updateNote('note-peer-video', { content: 'javascript:alert(1)' });
      const video = document.querySelector('#note-peer-video video');
      return { source: /javascript/i.test(`${video.getAttribute('src')} ${video.dataset.src}`) };
    }, { source: false }],
  ]);
  await assertQuiet(page);
});

test('unsafe ids, notes that are not there and other page elements are left alone', async () => {
  const page = await openBoard();
  await runCases(page, [
    ['notes under unsafe ids are not drawn, under any id', async () => {
      const before = noteCount();
      const ids = ['bad id', 'x"><img src=x onerror="window.__hit=1">', '../escape', 'dot.ted', ' padded', ''];
      for (const id of ids) await CollabRenderer.renderNote(id, { type: 'default', title: 'Nope', content: 'x' });
      return { drawn: noteCount() - before };
    }, { drawn: 0 }],
    ['an update of a note that is not there creates nothing, directly or by request', () => {
      const before = noteCount();
      const direct = CollabRenderer.updateNote('note-later', { title: 'Ghost', content: 'ghost', x: 10, y: 10 });
      request({ itemId: 'note-later', action: 'update', data: { type: 'default', title: 'Ghost', content: 'ghost' }, type: 'note' });
      request({ itemId: 'line-later', action: 'update', data: { d: 'M 0 0 L 10 10' }, type: 'path' });
      return { direct, drawn: noteCount() - before, drawings: pathCount(), element: Boolean(document.getElementById('note-later')) };
    }, { direct: false, drawn: 0, drawings: 0, element: false }],
    ['a later create of that note draws it', async () => {
      const p = at(200, 200);
      await CollabRenderer.renderNote('note-later', { type: 'default', x: p.x, y: p.y, title: 'Arrived', content: 'here' });
      return document.querySelector('#note-later .note-title')?.textContent;
    }, 'Arrived'],
    ['a second create of an existing note changes it instead of adding another', async () => {
      const before = noteCount();
      await CollabRenderer.renderNote('note-later', { type: 'default', title: 'Again' });
      return { drawn: noteCount() - before, title: document.querySelector('#note-later .note-title').textContent };
    }, { drawn: 0, title: 'Again' }],
    ['a delete names only notes and drawings: the board itself stays', () => {
      for (const itemId of ['canvas-content', 'drawing-layer', 'canvas-viewport', '__proto__']) request({ itemId, action: 'delete' });
      return ['canvas-content', 'drawing-layer', 'canvas-viewport'].map((id) => Boolean(document.getElementById(id)));
    }, [true, true, true]],
    ['a delete removes the note, its record and its selection', () => {
      BoardSelection.select('note-later');
      request({ itemId: 'note-later', action: 'delete' });
      return { element: Boolean(document.getElementById('note-later')), record: 'note-later' in state.notes, selected: state.selectedIds };
    }, { element: false, record: false, selected: [] }],
    ['shared page settings in an update apply only what they carry', () => {
      const layout = JSON.stringify(state.pageLayout);
      request({ itemId: 'project-settings', action: 'update', type: 'projectSettings', data: { backgroundColor: '#224466' } });
      return { background: state.sharedBackgroundColor, layout: JSON.stringify(state.pageLayout) === layout };
    }, { background: '#224466', layout: true }],
  ]);
  await assertQuiet(page);
});

test('rich, checklist and code content from a peer goes through its kind', async () => {
  const page = await openBoard();
  await runCases(page, [
    ['a table delta is cleaned by the table kind and the table redrawn', async () => {
      const p = at(100, 100);
      await CollabRenderer.renderNote('note-peer-table', {
        type: 'table', x: p.x, y: p.y, content: JSON.stringify({ headers: ['A', 'B'], rows: [['1', '2']] }),
      });
      await frame();
      const headers = Array.from({ length: 30 }, (_, i) => `H${i}`);
      CollabRenderer.updateNote('note-peer-table', {
        content: JSON.stringify({ headers, rows: [['<img src=x onerror="window.__hit=1">', '=1+2', 'x'.repeat(2000)]], accentColor: 'red; background: url(x)' }),
      });
      await frame();
      const note = document.getElementById('note-peer-table');
      const stored = JSON.parse(ItemRecords.noteContent(note));
      const cell = (col) => note.querySelector(`td.spreadsheet-cell[data-row="0"][data-col="${col}"]`)?.textContent;
      return {
        columns: stored.headers.length,
        shown: note.querySelectorAll('thead th:not(:first-child)').length,
        cells: [cell(0), cell(1), stored.rows[0][2].length],
        accent: 'accentColor' in stored,
        images: note.querySelectorAll('.spreadsheet-table img').length,
      };
    }, { columns: 26, shown: 26, cells: ['<img src=x onerror="window.__hit=1">', '3', 1000], accent: false, images: 0 }],
    ['a checklist delta keeps its checkboxes working', async () => {
      const p = at(700, 100);
      await CollabRenderer.renderNote('note-peer-list', { type: 'checklist', x: p.x, y: p.y, content: '' });
      CollabRenderer.updateNote('note-peer-list', {
        content: '<div class="chk-item"><input type="checkbox" class="chk-checkbox" onclick="window.__hit=1"><span class="chk-text">Milk</span></div>'
          + '<div class="chk-item completed"><input type="checkbox" class="chk-checkbox" checked><span class="chk-text">Eggs<script>window.__hit=1</script></span></div>',
      });
      const boxes = [...document.querySelectorAll('#note-peer-list .chk-checkbox')];
      return { boxes: boxes.map((box) => box.checked), texts: [...document.querySelectorAll('#note-peer-list .chk-text')].map((t) => t.innerHTML) };
    }, { boxes: [false, true], texts: ['Milk', 'Eggs'] }],
    ['a code delta shows the text as text', async () => {
      const p = at(100, 500);
      await CollabRenderer.renderNote('note-peer-code', { type: 'code', x: p.x, y: p.y, lang: 'javascript', content: 'let a = 1;' });
      await frame();
      CollabRenderer.updateNote('note-peer-code', { content: 'const b = "<img src=x onerror=window.__hit=1>";\nreturn b;' });
      await new Promise((resolve) => setTimeout(resolve, 0));
      const editor = document.querySelector('#note-peer-code .code-editor');
      return { text: codeEditorText(editor), images: editor.querySelectorAll('img').length, lines: document.querySelector('#note-peer-code .line-numbers').textContent };
    }, { text: 'const b = "<img src=x onerror=window.__hit=1>";\nreturn b;', images: 0, lines: '1\n2' }],
  ]);

  // The code editor's typing pause would turn a changed text into an undo step; a peer's text
  // must not count as typed. A later timer than the pause shows it has passed.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1500)));
  await assertQuiet(page);

  // A checkbox the peer's content brought is the user's to tick.
  await page.click('#note-peer-list .chk-item:first-child .chk-checkbox');
  assert.equal(await page.evaluate(() => document.querySelector('#note-peer-list .chk-item').classList.contains('completed')), true);
});

test('a peer\'s drawings are drawn, changed and saved as they say', async () => {
  const page = await openBoard();
  await runCases(page, [
    ['a drawing is drawn with its look; hostile colours and path data are refused', () => {
      const p = at(100, 100);
      const made = CollabRenderer.renderPath('line-peer-1', {
        d: `M ${p.x} ${p.y} L ${p.x + 150} ${p.y + 60}`, stroke: '#ff0000', width: 4, arrow: true, dash: true, opacity: 0.5,
      });
      const hostile = CollabRenderer.renderPath('line-peer-2', { d: `M ${p.x} ${p.y} L ${p.x + 50} ${p.y}`, stroke: 'url(http://evil.test/#x)', fill: 'url(http://evil.test/#y)' });
      const badData = CollabRenderer.renderPath('line-peer-3', { d: 'M 0 0 <script>' });
      const path = document.getElementById('line-peer-1');
      const other = document.getElementById('line-peer-2');
      return {
        made: [made, hostile, badData],
        look: [path.getAttribute('stroke'), path.getAttribute('stroke-width'), path.dataset.arrow, path.getAttribute('stroke-dasharray'), path.getAttribute('stroke-opacity')],
        hostile: [other.getAttribute('stroke'), other.getAttribute('fill')],
        state: state.lines['line-peer-1'] && { rotation: state.lines['line-peer-1'].rotation, scale: state.lines['line-peer-1'].scale },
        layered: Boolean(path.dataset.layer),
      };
    }, {
      made: ['line-peer-1', 'line-peer-2', null],
      look: ['#ff0000', '4', 'true', '8, 8', '0.5'],
      hostile: ['#333333', 'none'],
      state: { rotation: 0, scale: { x: 1, y: 1 } },
      layered: true,
    }],
    ['a delta changes only what it carries', () => {
      const path = document.getElementById('line-peer-1');
      const d = path.getAttribute('d');
      CollabRenderer.updatePath('line-peer-1', { stroke: '#00ff00', dash: false, rotation: 30, translate: { x: 10, y: 'down' }, width: 'wide' });
      return {
        look: [path.getAttribute('stroke'), path.getAttribute('stroke-width'), path.hasAttribute('stroke-dasharray'), path.dataset.arrow],
        d: path.getAttribute('d') === d,
        state: { rotation: state.lines['line-peer-1'].rotation, translate: state.lines['line-peer-1'].translate },
        transformed: /rotate\(30\)/.test(path.getAttribute('transform')),
      };
    }, { look: ['#00ff00', '4', false, 'true'], d: true, state: { rotation: 30, translate: { x: 10, y: 0 } }, transformed: true }],
    ['hostile colours in a delta are not written', () => {
      const path = document.getElementById('line-peer-2');
      CollabRenderer.updatePath('line-peer-2', { stroke: 'url(http://evil.test/#s)', fill: 'url(http://evil.test/#f)', opacity: 'clear' });
      return [path.getAttribute('stroke'), path.getAttribute('fill'), path.getAttribute('stroke-opacity')];
    }, ['#333333', 'none', null]],
    ['new points rebuild the path, hostile path data is not written', () => {
      const path = document.getElementById('line-peer-1');
      const p = at(100, 100);
      CollabRenderer.updatePath('line-peer-1', { points: [{ x: p.x, y: p.y }, { x: p.x + 40, y: p.y + 40 }, { x: p.x + 80, y: p.y }] });
      const rebuilt = path.getAttribute('d');
      CollabRenderer.updatePath('line-peer-1', { d: 'M 0 0 L 1 1" onload="x' });
      return { points: state.lines['line-peer-1'].points.length, kept: path.getAttribute('d') === rebuilt };
    }, { points: 3, kept: true }],
    ['an arrow taken away is saved without it', () => {
      const saved = () => JSON.parse(JSON.stringify(serializeProjectData())).paths.find((entry) => entry.id === 'line-peer-1');
      const before = saved().arrow;
      CollabRenderer.updatePath('line-peer-1', { arrow: false });
      return { before, element: 'arrow' in document.getElementById('line-peer-1').dataset, saved: 'arrow' in saved() };
    }, { before: 'true', element: false, saved: false }],
    ['a deleted drawing leaves the layer and its line record', () => {
      request({ itemId: 'line-peer-1', action: 'delete' });
      return { element: Boolean(document.getElementById('line-peer-1')), record: 'line-peer-1' in state.lines };
    }, { element: false, record: false }],
  ]);
  await assertQuiet(page);
});

test('a medium whose upload is still running shows once it arrives', async () => {
  const page = await openBoard();
  const kinds = [
    ['image', 'img'],
    ['gif', '.gif-wrapper img'],
    ['video', 'video'],
  ];
  for (const [kind, selector] of kinds) {
    const noteId = `note-peer-${kind}`;
    const resId = `res_late_${kind}`;
    const drawn = await page.evaluate(async ({ kind, noteId, resId, selector }) => {
      const p = at(100, 100);
      await CollabRenderer.renderNote(noteId, { type: kind, x: p.x, y: p.y, w: 200, h: 150, content: `ref:${resId}` });
      // The medium lands only after the renderer first looked for it and found nothing.
      await frame();
      const first = document.querySelector(`#${noteId} ${selector}`)?.src || '';
      const canvas = document.createElement('canvas');
      canvas.width = 4;
      canvas.height = 4;
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      ResourceManager.registerDownloadedResource(resId, blob, 'image');
      return { shownEarly: first.startsWith('blob:') };
    }, { kind, noteId, resId, selector });
    assert.deepEqual(drawn, { shownEarly: false }, kind);
    await page.waitForFunction(({ noteId, resId, selector }) => {
      const media = document.querySelector(`#${noteId} ${selector}`);
      return media.src === ResourceManager.getOrCreateObjectURL(resId);
    }, { noteId, resId, selector }, { timeout: 15000 });
    // The note keeps naming the medium, never the page's own address for it.
    assert.equal(await page.evaluate((id) => ItemRecords.noteContent(document.getElementById(id)), noteId), `ref:${resId}`, kind);
  }
  await page.waitForFunction(() => {
    const image = document.querySelector('#note-peer-image img');
    return image.complete && image.naturalWidth === 4;
  });
  await assertQuiet(page);
});
