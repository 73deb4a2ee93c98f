// The note sanitiser: allow-listed markup and styles, safe media sources, checklists, ids and
// border fields; markup from outside is parsed inertly, so nothing in it loads or runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HANDLER_REPORTS, pageSession } from '../support/page-harness.mjs';

const session = pageSession();

// Markup with handler attributes is the input of most tests here.
async function openBoard() {
  return session.openBoard({ expectProblems: [HANDLER_REPORTS] });
}

const RICH_CASES = [
  ['a link keeps its text', '<a href="https://x.example/">site</a>', 'site'],
  ['an image is dropped', 'a<img src="/p.png">b', 'ab'],
  ['event handlers are dropped', '<span onclick="alert(1)">hi</span>', '<span>hi</span>'],
  ['only allow-listed styles stay', '<span style="color: red; position: absolute; font-size: 300px">t</span>', '<span style="color: red;">t</span>'],
  ['font size 5 and colour become a span', '<font size="5" color="blue">big</font>', '<span style="color: blue; font-size: 24px;">big</span>'],
  ['font face with url( is dropped', '<font face="x; src: url(/f.woff)">f</font>', '<span>f</span>'],
  ['url( in colours is dropped', '<span style="background-color: url(/bg.png)">u</span>', '<span>u</span>'],
  ['url( in a font family is dropped', '<span style="font-family: a, url(/f.woff)">u</span>', '<span>u</span>'],
  ['font sizes out of range are dropped', '<span style="font-size: 1px">s</span><span style="font-size: 2.5em">m</span><span style="font-size: 1.5em">n</span>', '<span>s</span><span style="font-size: 2.5em;">m</span><span>n</span>'],
  ['text decoration keeps the line', '<u style="text-decoration: underline wavy red">w</u>', '<u style="text-decoration: underline;">w</u>'],
  ['scripts and styles go with their content', 'a<script>alert(1)</script><style>p{}</style>b', 'ab'],
  ['frames, forms and svg are removed', '<iframe src="/x"></iframe><form><input value="v"><button>b</button></form><svg><circle/></svg>ok', 'bok'],
  ['javascript: links keep only text', '<a href="javascript:alert(1)">click</a>', 'click'],
  ['lists and formatting stay', '<ul><li><b>one</b></li><li><i>two</i></li></ul>', '<ul><li><b>one</b></li><li><i>two</i></li></ul>'],
  ['data attributes and ids are dropped', '<div id="x" class="c" data-a="1" title="t">d</div>', '<div>d</div>'],
  ['a nested element loses a covering position and a remote background',
    '<div><p><span style="position: fixed; inset: 0; z-index: 9; background-image: url(https://remote.example/x.png); color: red">c</span></p></div>',
    '<div><p><span style="color: red;">c</span></p></div>'],
  ['nested handlers, ids and names are dropped',
    '<ul><li><b id="clearCurrentProject" name="NoteTypeRegistry" onclick="x()"><i class="c" data-x="1">deep</i></b></li></ul>',
    '<ul><li><b><i>deep</i></b></li></ul>'],
  ['a nested font element becomes a span', '<p><b><font size="7" color="green">f</font></b></p>',
    '<p><b><span style="color: green; font-size: 48px;">f</span></b></p>'],
  ['nested frames and forms are removed', '<div><span><iframe src="/x"></iframe>t<form><input value="v"></form></span></div>',
    '<div><span>t</span></div>'],
];

// Sizes at the limits that the text toolbar offers, and just past them.
const SIZE_CASES = [
  ['2px', true], ['1.99px', false], ['256px', true], ['256.01px', false], ['257px', false], ['1024px', false],
];

test('font sizes from 2 to 256 px are kept, any past them dropped', async () => {
  const page = await openBoard();
  const kept = await page.evaluate((cases) => cases.map(([size]) => {
    const html = `<span style="font-size: ${size};">t</span>`;
    return NoteSecurity.sanitizeRichHtml(html) === html;
  }), SIZE_CASES);
  SIZE_CASES.forEach(([size, expected], index) => assert.equal(kept[index], expected, size));
});

// [what, title markup, cleaned]: the editor wraps an aligned line in a block; only that stays.
const TITLE_BLOCK_CASES = [
  ['an aligned line keeps its block', '<div style="text-align: center;">Plan</div>', '<div style="text-align: center;">Plan</div>'],
  ['an aligned block keeps only allowed styles', '<div style="text-align: right; position: fixed; color: red">Plan</div>',
    '<div style="color: red; text-align: right;">Plan</div>'],
  ['a plain block gives way to its content', '<b>Plan</b><div>B</div>', '<b>Plan</b>B'],
  ['a block aligned to no known side gives way', '<div style="text-align: start">Plan</div>', 'Plan'],
];

test('a title keeps a block only for its alignment', async () => {
  const page = await openBoard();
  const results = await page.evaluate((cases) => cases.map(([, input]) => NoteSecurity.sanitizeTitleHtml(input)), TITLE_BLOCK_CASES);
  TITLE_BLOCK_CASES.forEach(([name, , expected], index) => assert.equal(results[index], expected, name));
});

test('rich text keeps allowed markup and styles only', async () => {
  const page = await openBoard();
  const results = await page.evaluate((cases) => cases.map(([, input]) => NoteSecurity.sanitizeRichHtml(input)), RICH_CASES);
  RICH_CASES.forEach(([name, , expected], index) => assert.equal(results[index], expected, name));
});

// Markup that reads as plain allowed elements but that parsing changes: each must come back as the
// parser and the cleaner make it, never as given.
const PARSED_CASES = [
  ['allowed elements without attributes and safe entities stay as they are', 'default',
    '<div><b>Note</b> 1 &amp; 2 &lt;3&gt;&nbsp;<i>x</i><br></div><p>p</p><ul><li>a</li></ul>',
    '<div><b>Note</b> 1 &amp; 2 &lt;3&gt;&nbsp;<i>x</i><br></div><p>p</p><ul><li>a</li></ul>'],
  ['a block inside a paragraph closes it', 'default', '<p>a<div>b</div></p>', '<p>a</p><div>b</div><p></p>'],
  ['a list inside a paragraph closes it', 'default', '<p>a<ul><li>b</li></ul></p>', '<p>a</p><ul><li>b</li></ul><p></p>'],
  ['a list item directly in a list item closes it', 'default', '<ul><li>a<li>b</li></li></ul>', '<ul><li>a</li><li>b</li></ul>'],
  ['a list item in a nested list stays', 'default', '<ul><li>a<ul><li>b</li></ul></li></ul>', '<ul><li>a<ul><li>b</li></ul></li></ul>'],
  ['misnested elements are rebuilt', 'default', '<b>a<i>b</b>c</i>', '<b>a<i>b</i></b><i>c</i>'],
  ['an element left open is closed', 'default', '<b>open', '<b>open</b>'],
  ['a stray end tag', 'default', 'a</b>b', 'ab'],
  ['a stray paragraph end makes an empty paragraph', 'default', 'a</p>', 'a<p></p>'],
  ['a self-closing line break', 'default', 'a<br/>b</br>', 'a<br>b<br>'],
  ['upper-case tags', 'default', '<B>x</B>', '<b>x</b>'],
  ['entities other than the four', 'default', '&quot;q&quot; &#39;s&#39; &copy;', '"q" \'s\' ©'],
  ['a raw no-break space, a greater-than sign, a carriage return', 'default', 'a\u00a0b > c\r\nd', 'a&nbsp;b &gt; c\nd'],
  ['a font element without attributes becomes a span', 'default', '<font>f</font>', '<span>f</span>'],
  ['a comment is dropped', 'default', 'a<!-- c -->b', 'ab'],
  ['lists in a checklist row become spans', 'checklist-item', '<ul><li>a</li></ul>', '<span><span>a</span></span>'],
];

test('markup of allowed elements stays as it is only when parsing keeps it so', async () => {
  const page = await openBoard();
  const results = await page.evaluate((cases) => cases.map(([, context, input]) => NoteSecurity.sanitizeRichHtml(input, context)), PARSED_CASES);
  PARSED_CASES.forEach(([name, , , expected], index) => assert.equal(results[index], expected, name));
  const titles = await page.evaluate(() => [
    NoteSecurity.sanitizeTitleHtml('  Plain <b>bold</b>  &amp; more ', { allowBlank: true }),
    NoteSecurity.sanitizeTitleHtml('<p>para</p>', { allowBlank: true }),
    NoteSecurity.sanitizeTitleHtml(`<b>${'x'.repeat(301)}</b>`, { allowBlank: true }),
    NoteSecurity.sanitizeTitleHtml('<b> </b>', { allowBlank: false }),
  ]);
  assert.deepEqual(titles, ['  Plain <b>bold</b>  &amp; more ', 'para', 'x'.repeat(300), 'Untitled']);
});

test('markup cleaned before is cleaned again for another use, and cleaning much markup keeps memory bounded', async () => {
  const page = await openBoard();
  const uses = await page.evaluate(() => {
    const markup = '<ul><li><font color="red">a</font></li></ul>';
    return [NoteSecurity.sanitizeRichHtml(markup), NoteSecurity.sanitizeRichHtml(markup, 'checklist-item'),
      NoteSecurity.sanitizeTitleHtml('<font color="red">t</font>', { maxLength: 300 }),
      NoteSecurity.sanitizeTitleHtml('<font color="red">tt</font>', { maxLength: 300 }),
      NoteSecurity.sanitizeTitleHtml('<font color="red">tt</font>', { maxLength: 1 })];
  });
  assert.deepEqual(uses, ['<ul><li><span style="color: red;">a</span></li></ul>', '<span><span><span style="color: red;">a</span></span></span>',
    '<span style="color: red;">t</span>', '<span style="color: red;">tt</span>', 't']);

  // Eight hundred different notes of 60,000 characters each, cleaned as a board being opened would.
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const before = await heap();
  await page.evaluate(() => {
    for (let i = 0; i < 800; i++) {
      const markup = `<font color="red">${i}</font>${'w'.repeat(60000)}`;
      NoteSecurity.sanitizeRichHtml(NoteSecurity.sanitizeRichHtml(markup));
    }
  });
  const grown = (await heap()) - before;
  assert.ok(grown < 40 * 1024 * 1024, `the heap grew by ${Math.round(grown / 1024 / 1024)} MB`);
});

test('markup with handlers or sources never loads or runs, whatever function cleans it', async () => {
  const page = await openBoard();
  const requests = [];
  page.on('request', (request) => { if (/probe-/.test(request.url())) requests.push(request.url()); });
  const fired = await page.evaluate(async () => {
    window.__probeFired = [];
    const payloads = [
      '<img src="/probe-rich.png" onerror="window.__probeFired.push(\'rich\')">',
      '<svg><image href="/probe-svg.png" onload="window.__probeFired.push(\'svg\')"/></svg>',
      '<video src="/probe-video.mp4" onloadstart="window.__probeFired.push(\'video\')"></video>',
      '<body onload="window.__probeFired.push(\'body\')"><div style="background-image: url(/probe-bg.png)">x</div>',
      '<iframe srcdoc="<script>parent.__probeFired.push(1)</script>"></iframe>',
    ];
    for (const payload of payloads) {
      NoteSecurity.sanitizeRichHtml(payload);
      NoteSecurity.sanitizeTitleHtml(payload);
      NoteSecurity.sanitizeTitleText(payload);
      NoteSecurity.sanitizeLayerName(payload);
      NoteSecurity.normalizeChecklistHtml(payload);
      NoteSecurity.normalizeChecklistHtml(`<div class="chk-item"><span class="chk-text">${payload}</span></div>`);
      createNote(0, 0, payload, 'regular', { content: payload, titleHtml: payload });
      createNote(0, 0, '', 'sticky', { content: payload });
      createNote(0, 0, 'c', 'checklist', { content: payload });
    }
    await new Promise((resolve) => setTimeout(resolve, 500));
    return window.__probeFired;
  });
  assert.deepEqual(fired, []);
  assert.deepEqual(requests, []);
});

test('titles: long marked-up titles become plain text at the limit; blanks and fallbacks', async () => {
  const page = await openBoard();
  const result = await page.evaluate(() => ({
    long: NoteSecurity.sanitizeTitleHtml(`<b>${'x'.repeat(400)}</b>`),
    bold: NoteSecurity.sanitizeTitleHtml('<b>Plan</b> <div>A</div>'),
    nested: NoteSecurity.sanitizeTitleHtml('<b><span id="state" style="position: fixed; background-image: url(/x.png); font-weight: 700">T</span></b>'),
    empty: NoteSecurity.sanitizeTitleHtml(''),
    blank: NoteSecurity.sanitizeTitleHtml('<b> </b>', { allowBlank: true }),
    escaped: NoteSecurity.sanitizeTitleHtml('1 < 2 & "q"'),
    text: NoteSecurity.sanitizeTitleText('  a \n\t <i>b</i>  '),
    textEmpty: NoteSecurity.sanitizeTitleText('   '),
    textShort: NoteSecurity.sanitizeTitleText('abcdef', { maxLength: 3 }),
    layer: NoteSecurity.sanitizeLayerName('<b>  </b>'),
    layerLong: NoteSecurity.sanitizeLayerName('L'.repeat(130)).length,
  }));
  assert.equal(result.long, 'x'.repeat(300));
  assert.equal(result.bold, '<b>Plan</b> A');
  assert.equal(result.nested, '<b><span style="font-weight: 700;">T</span></b>');
  assert.equal(result.empty, 'Untitled');
  assert.equal(result.blank, '');
  assert.equal(result.escaped, '1 &lt; 2 &amp; "q"');
  assert.equal(result.text, 'a b');
  assert.equal(result.textEmpty, 'Untitled');
  assert.equal(result.textShort, 'abc');
  assert.equal(result.layer, 'Layer');
  assert.equal(result.layerLong, 120);
});

const MEDIA_CASES = [
  ['ref:res_blob_1_imagepng_2', 'image', 'ref:res_blob_1_imagepng_2'],
  ['ref:../x', 'image', ''],
  ['ref:a b', 'image', ''],
  ['javascript:alert(1)', 'image', ''],
  [' JavaScript:alert(1)', 'video', ''],
  ['data:text/html;base64,PHNjcmlwdD4=', 'image', ''],
  ['data:image/svg+xml;base64,PHN2Zz4=', 'voice', ''],
  ['DATA:image/png;base64,AAAA', 'image', 'DATA:image/png;base64,AAAA'],
  ['data:video/mp4;base64,AAAA', 'video', 'data:video/mp4;base64,AAAA'],
  ['data:audio/webm;base64,AAAA', 'voice', 'data:audio/webm;base64,AAAA'],
  ['blob:http://127.0.0.1/abc', 'image', 'blob:http://127.0.0.1/abc'],
  ['https://example.com/a b.png', 'image', 'https://example.com/a%20b.png'],
  ['vbscript:msgbox', 'image', ''],
  ['file:///etc/passwd', 'image', ''],
  ['', 'image', ''],
];

test('media sources: references, blobs, data URLs of the kind and web addresses only', async () => {
  const page = await openBoard();
  const results = await page.evaluate((cases) => cases.map(([value, kind]) => NoteSecurity.sanitizeMediaSource(value, kind)), MEDIA_CASES);
  MEDIA_CASES.forEach(([value, kind, expected], index) => assert.equal(results[index], expected, `${kind}: ${value}`));
});

test('checklists are rebuilt in the canonical markup', async () => {
  const page = await openBoard();
  const result = await page.evaluate(() => {
    const rows = (html) => {
      const holder = document.createElement('div');
      holder.innerHTML = NoteSecurity.normalizeChecklistHtml(html);
      return Array.from(holder.children).map((row) => ({
        cls: row.className,
        checked: row.querySelector('input').hasAttribute('checked'),
        text: row.querySelector('.chk-text').innerHTML,
        editable: row.querySelector('.chk-text').getAttribute('contenteditable'),
        button: [row.querySelector('button').type, row.querySelector('button').title, row.querySelector('button').textContent],
      }));
    };
    return {
      lines: rows('one\n  two \n\nthree'),
      empty: rows(''),
      existing: rows('<div class="checklist-container"><div class="chk-item completed"><input type="checkbox"><span class="chk-text" onclick="x()"><b>done</b><ul><li>sub</li></ul></span></div><div class="chk-item"><input type="checkbox" checked><span class="chk-text">ticked</span></div><div class="chk-item">bare &lt;text&gt;</div></div>'),
    };
  });
  assert.deepEqual(result.lines.map((row) => [row.cls, row.checked, row.text]),
    [['chk-item', false, 'one'], ['chk-item', false, 'two'], ['chk-item', false, 'three']]);
  assert.deepEqual(result.empty.map((row) => row.text), ['']);
  assert.deepEqual(result.lines[0].button, ['button', 'Delete item', '×']);
  assert.equal(result.lines[0].editable, 'true');
  assert.deepEqual(result.existing.map((row) => [row.cls, row.checked, row.text]), [
    ['chk-item completed', true, '<b>done</b><span><span>sub</span></span>'],
    ['chk-item completed', true, 'ticked'],
    ['chk-item', false, 'bare &lt;text&gt;'],
  ]);
});

test('ids, alignments, shapes and border fields fall back safely', async () => {
  const page = await openBoard();
  const result = await page.evaluate(() => {
    const S = NoteSecurity;
    return {
      okId: S.sanitizeDomId(' note-1_a '),
      longId: S.sanitizeDomId('a'.repeat(181), 'Layer'),
      badPrefix: S.sanitizeDomId('x y', 'bad prefix'),
      proto: S.sanitizeDomId('__proto__'),
      align: [S.sanitizeAlign(' RIGHT '), S.sanitizeAlign('middle')],
      shape: [S.sanitizeStickyShape('Heart'), S.sanitizeStickyShape('star')],
      style: [S.sanitizeBorderStyle('dashed'), S.sanitizeBorderStyle('dotted')],
      width: [S.sanitizeBorderWidth(30), S.sanitizeBorderWidth(-3), S.sanitizeBorderWidth('4.6'), S.sanitizeBorderWidth('x', 7), S.sanitizeBorderWidth('x', 'y')],
      color: [S.sanitizeBorderColor(' #abc '), S.sanitizeBorderColor('url(/x.png)'), S.sanitizeBorderColor('notacolour'), S.sanitizeBorderColor('rgb(1,2,3)')],
      content: [S.sanitizeContentForType('code', '<b>&lt;</b>'), S.sanitizeContentForType('voice', 'javascript:x'), S.sanitizeContentForType('regular', '<b onclick="x">b</b>')],
    };
  });
  assert.equal(result.okId, 'note-1_a');
  assert.match(result.longId, /^layer-\d+-\d{1,6}$/);
  assert.match(result.badPrefix, /^item-\d+-\d{1,6}$/);
  assert.match(result.proto, /^item-\d+-\d{1,6}$/, 'a prototype name is no id');
  assert.deepEqual(result.align, ['right', 'center']);
  assert.deepEqual(result.shape, ['heart', 'square']);
  assert.deepEqual(result.style, ['dashed', 'solid']);
  assert.deepEqual(result.width, [24, 0, 5, 7, 0]);
  assert.deepEqual(result.color, ['#abc', '', '', 'rgb(1,2,3)']);
  assert.deepEqual(result.content, ['<b>&lt;</b>', '', '<b>b</b>']);
});

test('without DOMPurify rich text and titles degrade to escaped text', async () => {
  const page = await openBoard();
  const result = await page.evaluate(() => {
    const purifier = window.DOMPurify;
    window.DOMPurify = undefined;
    try {
      return [NoteSecurity.sanitizeRichHtml('<b>x</b>'), NoteSecurity.sanitizeTitleHtml('<i>T</i>')];
    } finally {
      window.DOMPurify = purifier;
    }
  });
  assert.deepEqual(result, ['&lt;b&gt;x&lt;/b&gt;', 'T']);
});

test('ids from files cannot reach a prototype through the board maps or the media table', async () => {
  const page = await openBoard();
  const result = await page.evaluate(() => {
    const id = createNote(0, 0, 'P', 'regular', {}, '__proto__');
    const blob = new Blob(['abc'], { type: 'image/png' });
    state.resources = JSON.parse('{"__proto__": {"id": "__proto__", "type": "image"}}');
    const downloaded = ResourceManager.registerDownloadedResource('constructor', blob, 'image');
    return {
      id,
      noteIsOwn: Object.prototype.hasOwnProperty.call(state.notes, '__proto__'),
      polluted: ({}).title !== undefined || ({}).type !== undefined,
      lookup: ResourceManager.getResource('ref:toString'),
      downloaded,
      constructorRecord: ResourceManager.getResource('constructor')?.fromCloud,
      protoRecord: ResourceManager.getResource('__proto__')?.type,
      resolved: ResourceManager.resolveContent('ref:hasOwnProperty'),
    };
  });
  assert.match(result.id, /^note-\d+-\d{1,6}$/);
  assert.equal(result.noteIsOwn, false);
  assert.equal(result.polluted, false);
  assert.equal(result.lookup, null);
  assert.equal(result.downloaded, true);
  assert.equal(result.constructorRecord, true);
  assert.equal(result.protoRecord, 'image');
  assert.equal(result.resolved, '');
});

// A note's record reuses the cleaned markup while the markup is unchanged; an edit must still
// reach the record cleaned, never the earlier text nor the raw markup.
test('a note record after an edit holds the new markup cleaned, in text and title', async () => {
  const page = await openBoard();
  const records = await page.evaluate(() => {
    const note = document.getElementById(createNote(0, 0, 'First', 'regular', { content: '<p>one</p>' }));
    const read = () => {
      const fields = ItemRecords.noteFields(note);
      return { content: fields.content, titleHtml: fields.titleHtml };
    };
    const before = read();
    const again = read();
    note.querySelector('.text-editor').innerHTML = '<p>two</p><span onclick="alert(1)">x</span>';
    note.querySelector('.note-title').innerHTML = 'Second<script>bad()</script>';
    return { before, again, after: read() };
  });
  assert.deepEqual(records.again, records.before);
  assert.deepEqual(records.after, { content: '<p>two</p><span>x</span>', titleHtml: 'Second' });
});
