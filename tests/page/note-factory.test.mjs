// The note factory: the element every serialiser reads back, per kind, and what it does with
// titles, ids, media content, code text and colours that come from outside.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HANDLER_REPORTS, pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const PNG_1X1 = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

test('a sticky note carries its alignment on the note and on its text; a bad one reads as centre', async () => {
  const page = await session.openBoard();
  const rows = await page.evaluate(() => [undefined, 'right', 'justify', 'sideways'].map((align) => {
    const note = document.getElementById(createNote(0, 0, '', 'sticky', { align }));
    const text = note.querySelector('.sticky-content');
    return [note.dataset.align, text.dataset.align, getComputedStyle(text).textAlign, captureNoteData(note).align];
  }));
  assert.deepEqual(rows, [
    ['center', 'center', 'center', 'center'],
    ['right', 'right', 'right', 'right'],
    ['justify', 'justify', 'justify', 'justify'],
    ['center', 'center', 'center', 'center'],
  ]);
});

test('every basic kind gets its size, classes and children', async () => {
  const page = await session.openBoard();
  const rows = await page.evaluate((png) => {
    const kinds = [
      ['regular', {}], ['default', {}], ['plaintext', {}], ['checklist', {}], ['code', {}], ['sticky', {}],
      ['image', { content: png }], ['gif', { content: png }], ['pdf', { content: png }], ['video', {}], ['voice', {}],
      ['whiteboard-thing', {}],
    ];
    return kinds.map(([type, extra]) => {
      const el = document.getElementById(createNote(100, 120, 'T', type, extra));
      return {
        type: el.dataset.type,
        w: el.style.width,
        h: el.style.height,
        left: el.style.left,
        children: Array.from(el.children).map((child) => child.getAttribute('class')),
        body: Array.from(el.querySelector('.note-body').children).map((child) => child.getAttribute('class')),
        clean: el.classList.contains('clean-mode'),
        sticky: el.classList.contains('sticky-note') && el.classList.contains('sticky-square'),
        border: [el.dataset.borderColor, el.dataset.borderStyle, el.dataset.borderWidth],
      };
    });
  }, PNG_1X1);
  const expected = {
    regular: ['200px', '', ['note-header', 'note-body'], ['text-editor']],
    default: ['200px', '', ['note-header', 'note-body'], ['text-editor']],
    plaintext: ['max-content', 'auto', ['note-header', 'note-body'], ['text-editor']],
    checklist: ['200px', 'auto', ['note-header', 'note-body'], ['chk-progress', 'checklist-container', 'chk-add-btn']],
    code: ['400px', '300px', ['note-header', 'note-body'], ['code-container']],
    sticky: ['150px', '150px', ['sticky-shape-border', 'note-body'], ['sticky-drag-handle', 'sticky-content']],
    image: ['300px', 'auto', ['note-header', 'note-body'], ['img-wrapper']],
    gif: ['300px', 'auto', ['note-header', 'note-body'], ['gif-wrapper']],
    pdf: ['600px', 'auto', ['note-header', 'note-body'], ['img-wrapper pdf-image']],
    video: ['400px', '300px', ['note-header', 'note-body'], ['video-wrapper']],
    voice: ['280px', '56px', ['note-header', 'note-body'], ['voice-note-container']],
    'whiteboard-thing': ['200px', '', ['note-header', 'note-body'], ['text-editor']],
  };
  for (const row of rows) {
    const [w, h, children, body] = expected[row.type];
    assert.deepEqual([row.w, row.h === 'auto' && h === 'auto' ? 'auto' : row.h, row.children, row.body], [w, h, children, body], row.type);
    assert.equal(row.left, '100px');
    assert.equal(row.clean, ['image', 'gif', 'pdf', 'video', 'voice'].includes(row.type), `${row.type} clean mode`);
    assert.equal(row.sticky, row.type === 'sticky');
    assert.deepEqual(row.border, ['', 'solid', '0']);
  }
});

test('titles: blank becomes Untitled unless allowed, markup is cleaned, the kind name is normalised', async () => {
  const page = await session.openBoard({ expectProblems: [HANDLER_REPORTS] });
  const result = await page.evaluate(() => {
    const read = (id) => {
      const el = document.getElementById(id);
      return { type: el.dataset.type, title: el.querySelector('.note-title')?.innerHTML ?? null, record: state.notes[id].title };
    };
    return {
      untitled: read(createNote(0, 0, '', 'regular', {})),
      blank: read(createNote(0, 0, '', 'regular', { allowBlankTitle: true })),
      restored: read(createNote(0, 0, 'Kept title', 'regular', { titleHtml: '' })),
      markup: read(createNote(0, 0, 'Plan', 'regular', { titleHtml: '<b onclick="x()">Plan</b><img src="/x.png">' })),
      sticky: read(createNote(0, 0, 'S', '  Sticky ', {})),
      empty: read(createNote(0, 0, 'E', '', {})),
    };
  });
  assert.deepEqual(result.untitled, { type: 'regular', title: 'Untitled', record: 'Untitled' });
  assert.deepEqual(result.blank, { type: 'regular', title: '', record: '' });
  assert.equal(result.restored.title, 'Kept title');
  assert.deepEqual(result.markup, { type: 'regular', title: '<b>Plan</b>', record: 'Plan' });
  assert.deepEqual(result.sticky, { type: 'sticky', title: null, record: 'S' });
  assert.equal(result.empty.type, 'default');
});

test('a colliding or unsafe existing id gets a fresh one and records no undo step', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const before = HistoryManager.undoStack.length;
    const first = createNote(0, 0, 'A', 'regular', {}, 'note-fixed-1');
    const afterFirst = HistoryManager.undoStack.length;
    const second = createNote(0, 0, 'B', 'regular', {}, 'note-fixed-1');
    const unsafe = createNote(0, 0, 'C', 'regular', {}, '"><img src=x>');
    const fresh = createNote(0, 0, 'D', 'regular', {});
    return {
      first, second, unsafe, fresh,
      existingSteps: afterFirst - before,
      totalSteps: HistoryManager.undoStack.length - before,
      lastStep: HistoryManager.undoStack.at(-1).type,
      count: document.querySelectorAll('#canvas-content > .note').length,
    };
  });
  assert.equal(result.first, 'note-fixed-1');
  assert.notEqual(result.second, 'note-fixed-1');
  assert.match(result.second, /^note-\d+-\d+$/);
  assert.match(result.unsafe, /^note-\d+-\d+$/);
  assert.match(result.fresh, /^note-\d+-\d{1,6}$/);
  assert.equal(result.existingSteps, 0);
  assert.equal(result.totalSteps, 1, 'only the new note records a step');
  assert.equal(result.lastStep, 'CREATE_NOTE');
  assert.equal(result.count, 4);
});

test('media data URLs become ref: references held by the registry', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate((png) => {
    const extra = { content: png };
    const id = createNote(0, 0, 'Pic', 'image', extra);
    const img = document.getElementById(id).querySelector('img');
    const resId = extra.content.slice(4);
    const again = { content: extra.content };
    createNote(0, 0, 'Pic 2', 'image', again);
    const video = { content: 'data:text/html;base64,PHNjcmlwdD4=' };
    const videoId = createNote(0, 0, 'V', 'video', video);
    const videoEl = document.getElementById(videoId).querySelector('video');
    return {
      content: extra.content,
      imgResId: img.dataset.resId,
      placeholder: img.getAttribute('src').startsWith('data:image/svg+xml'),
      record: ResourceManager.getResource(resId),
      refs: ResourceManager.getResource(resId).refs,
      againContent: again.content,
      badVideo: [videoEl.dataset.resId ?? null, videoEl.dataset.src ?? null, videoEl.getAttribute('src')],
    };
  }, PNG_1X1);
  assert.match(result.content, /^ref:res_blob_\d+_imagepng_\d+$/);
  assert.equal(result.imgResId, result.content.slice(4));
  assert.ok(result.placeholder);
  assert.equal(result.record.type, 'image');
  assert.equal(result.record.mimeType, 'image/png');
  assert.equal(result.againContent, result.content, 'a known reference stays the same reference');
  assert.equal(result.refs, 2);
  assert.deepEqual(result.badVideo, [null, null, null], 'a data URL that is not video never reaches the element');
});

test('code text typed by the user survives save and reopen; only old highlighter residue is cleaned', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(async () => {
    const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    let text = 'if (a &lt; b && c > d) { s = "&amp;"; }';
    for (let round = 0; round < 3; round += 1) {
      const id = createNote(0, 0, 'Code', 'code', { lang: 'javascript', content: text });
      await frames();
      text = captureNoteData(document.getElementById(id)).content;
    }
    const legacy = createNote(0, 0, 'Old', 'code', { lang: 'python', content: '"kw">def f(): return a &lt; b' });
    await frames();
    return { text, legacy: captureNoteData(document.getElementById(legacy)).content };
  });
  assert.equal(result.text, 'if (a &lt; b && c > d) { s = "&amp;"; }');
  assert.equal(result.legacy, 'def f(): return a < b');
});

test('colours and fonts from outside are checked and set through the style API', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const defaults = getThemeNoteStyleDefaults('regular');
    const id = createNote(0, 0, 'X', 'regular', {
      bg: 'red; background-image: url(/evil.png)',
      bodyBg: '#123456',
      textColor: 'expression(alert(1))',
      fontFamily: 'Inter"; background: url(/evil.png)',
      fontSize: '5',
    });
    const el = document.getElementById(id);
    const header = el.querySelector('.note-header');
    const editor = el.querySelector('.text-editor');
    const sticky = document.getElementById(createNote(0, 0, '', 'sticky', { bodyBg: '#82b1ff' }));
    return {
      headerBg: header.style.backgroundColor,
      defaultHeader: defaults.bg,
      bodyBg: el.querySelector('.note-body').style.backgroundColor,
      noteBg: el.style.backgroundColor,
      fontFamily: editor.style.fontFamily,
      fontSize: editor.style.fontSize,
      textColor: state.notes[id].textColor,
      defaultText: defaults.textColor,
      record: state.notes[id].bodyBg,
      stickyFill: sticky.style.getPropertyValue('--sticky-fill-color'),
      stickyRecord: state.notes[sticky.id].bg,
      styleText: el.getAttribute('style') + header.getAttribute('style') + (editor.getAttribute('style') || ''),
    };
  });
  assert.equal(rgbHex(result.headerBg), rgbHex(result.defaultHeader));
  assert.equal(rgbHex(result.bodyBg), '#123456');
  assert.equal(rgbHex(result.noteBg), '#123456');
  assert.equal(result.record, '#123456');
  assert.equal(result.fontFamily, '');
  assert.equal(result.fontSize, '24px');
  assert.equal(result.textColor, result.defaultText);
  assert.equal(result.stickyFill, '#82b1ff');
  assert.equal(result.stickyRecord, '#82b1ff');
  assert.doesNotMatch(result.styleText, /url\(|expression/);
});

function rgbHex(value) {
  if (/^#/.test(value)) return value.toLowerCase();
  const match = /rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(value);
  return match ? `#${match.slice(1, 4).map((n) => Number(n).toString(16).padStart(2, '0')).join('')}` : value;
}

test('default colours follow the board: light boards keep the note colour, dark boards lift the body', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const original = window.resolveEffectiveBackgroundColor;
    const pick = (bg) => {
      window.resolveEffectiveBackgroundColor = () => bg;
      return getThemeNoteStyleDefaults('regular');
    };
    const light = pick('#ffffff');
    const dark = pick('#121212');
    window.resolveEffectiveBackgroundColor = original;
    return { light, dark, sticky: getThemeNoteStyleDefaults('sticky') };
  });
  assert.equal(result.light.bodyBg, '#ffffff');
  assert.equal(result.light.bg, '#fafafa');
  assert.equal(result.dark.bodyBg, '#363636');
  assert.equal(result.dark.textColor, '#f0f0f0');
  assert.equal(result.dark.bg, '#353535');
  assert.deepEqual(result.sticky, { bg: '#fff176', bodyBg: '#fff176', textColor: '#333300', titleColor: '#333300' });
});

test('checklists seed one item, empty when asked, and registered state carries the contract fields', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const seeded = document.getElementById(createNote(0, 0, 'L', 'checklist', {}));
    const empty = document.getElementById(createNote(0, 0, 'L', 'checklist', { allowEmptyChecklist: true }));
    return {
      seeded: Array.from(seeded.querySelectorAll('.chk-text')).map((t) => t.textContent),
      empty: Array.from(empty.querySelectorAll('.chk-text')).map((t) => t.textContent),
      secondaryAuto: seeded.dataset.secondaryAuto,
      fields: Object.keys(state.notes[seeded.id]),
    };
  });
  assert.deepEqual(result.seeded, ['New item']);
  assert.deepEqual(result.empty, ['']);
  assert.equal(result.secondaryAuto, '1');
  assert.deepEqual(result.fields, ['rotation', 'bg', 'bodyBg', 'title', 'titleHtml', 'textColor', 'titleColor',
    'borderColor', 'borderStyle', 'borderWidth']);
});

// A restored board reads its notes' computed colours once all of them are in the page; the
// records must come out as they do for notes made one at a time.
test('notes restored together keep the colour records of notes made one by one', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    // Computed colours that differ from the theme defaults, so a record left at a default shows.
    const sheet = new CSSStyleSheet();
    sheet.replaceSync('.note-title, .code-editor { color: rgb(1, 2, 3); }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    createNote(0, 0, 'Plain', 'regular');
    createNote(300, 0, 'Inked', 'regular', { textColor: '#aa3300', titleColor: '#0033aa' });
    createNote(0, 300, 'Sticky', 'sticky', { bodyBg: '#82b1ff' });
    createNote(300, 300, 'List', 'checklist');
    createNote(600, 300, 'Code', 'code', { lang: 'javascript', content: 'let a = 1;' });
    const colours = () => Object.fromEntries(Object.keys(state.notes).map((id) => [id, [state.notes[id].textColor, state.notes[id].titleColor]]));
    const made = colours();
    const doc = serializeProjectData();
    // Files may hold no colours for notes that show the page's own: those are read from the page.
    for (const note of doc.notes) {
      if (note.title !== 'Inked') {
        delete note.textColor;
        delete note.titleColor;
      }
    }
    clearCanvas({ skipDirtyMark: true });
    restoreProjectState(doc);
    return { made, restored: colours() };
  });
  assert.equal(Object.keys(result.made).length, 5);
  assert.ok(Object.values(result.made).flat().includes('#010203'), JSON.stringify(result.made));
  assert.deepEqual(result.restored, result.made);
});
