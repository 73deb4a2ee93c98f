// Note styling: border maths and its outward drawing, sticky shapes, text colours and the
// automatic contrast accents, and how each kind looks in a light and a dark theme.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, pageSession } from '../support/page-harness.mjs';

const session = pageSession();

test('border maths: clamping, width 0 keeping the colour, dash patterns and seamless path lengths', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const note = document.getElementById(createNote(0, 0, 'B', 'regular', {}));
    const read = () => ({
      data: [note.dataset.borderColor, note.dataset.borderStyle, note.dataset.borderWidth],
      vars: ['--note-border-color', '--note-border-style', '--note-border-width', '--sticky-border-dash']
        .map((name) => note.style.getPropertyValue(name)),
      custom: note.classList.contains('has-custom-border'),
    });
    const wide = applyNoteBorderStyle(note, { borderWidth: 30, borderColor: 'red' });
    const wideState = read();
    const none = applyNoteBorderStyle(note, { borderWidth: 0 });
    const noneState = read();
    const back = applyNoteBorderStyle(note, { borderWidth: 5, borderStyle: 'dashed' });
    const backState = read();
    const outward = getComputedStyle(note, '::after');
    const heart = document.getElementById(createNote(0, 0, '', 'sticky', { shape: 'heart', borderWidth: 5, borderStyle: 'dashed', borderColor: '#ff0000' }));
    const image = document.getElementById(createNote(0, 0, 'I', 'image', { borderWidth: 6, borderColor: '#ff0000' }));
    return {
      wide, wideState, none, noneState, back, backState,
      outward: { inset: outward.top, width: outward.borderTopWidth, radius: outward.borderTopLeftRadius },
      heartLength: heart.querySelector('.sticky-shape-border-path').getAttribute('pathLength'),
      heartDash: heart.style.getPropertyValue('--sticky-border-dash'),
      heartRecord: [state.notes[heart.id].borderWidth, state.notes[heart.id].borderStyle],
      image: [image.dataset.borderWidth, image.classList.contains('has-custom-border')],
      capable: ['regular', 'default', 'checklist', 'sticky', 'code', 'image', 'voice', 'plaintext'].map(isBorderCapableNoteType),
    };
  });
  assert.deepEqual(result.wide, { borderColor: '#ff0000', borderStyle: 'solid', borderWidth: 24 });
  assert.deepEqual(result.wideState, { data: ['#ff0000', 'solid', '24'], vars: ['#ff0000', 'solid', '24px', 'none'], custom: true });
  assert.deepEqual(result.none, { borderColor: '#ff0000', borderStyle: 'solid', borderWidth: 0 });
  assert.deepEqual(result.noneState, { data: ['#ff0000', 'solid', '0'], vars: ['transparent', 'solid', '0px', 'none'], custom: false });
  assert.deepEqual(result.back, { borderColor: '#ff0000', borderStyle: 'dashed', borderWidth: 5 });
  assert.equal(result.backState.vars[3], '12 9');
  assert.deepEqual(result.outward, { inset: '-6px', width: '5px', radius: '13px' });
  assert.equal(result.heartDash, '12 9');
  assert.equal(result.heartLength, '420');
  assert.deepEqual(result.heartRecord, [5, 'dashed']);
  assert.deepEqual(result.image, ['0', false]);
  assert.deepEqual(result.capable, [true, true, true, true, true, false, false, false]);
});

test('sticky shapes: one class, the shape path for complex shapes, clipping and simple radii', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const note = document.getElementById(createNote(0, 0, '', 'sticky', { shape: 'heart' }));
    const path = note.querySelector('.sticky-shape-border-path');
    const svg = note.querySelector('.sticky-shape-border');
    const body = note.querySelector('.note-body');
    const snapshot = () => ({
      classes: Array.from(note.classList).filter((name) => name.startsWith('sticky-')).sort(),
      shape: note.dataset.shape,
      d: path.getAttribute('d'),
      svgShown: getComputedStyle(svg).display !== 'none',
      clip: getComputedStyle(body).clipPath,
      radius: getComputedStyle(note).borderTopLeftRadius,
      background: getComputedStyle(note).backgroundColor,
    });
    const heart = snapshot();
    const square = (applyStickyShape(note, 'square'), snapshot());
    const weird = applyStickyShape(note, 'star');
    const circle = (applyStickyShape(note, ' Circle '), snapshot());
    const rounded = (applyStickyShape(note, 'rounded'), snapshot());
    const hexagon = (applyStickyShape(note, 'hexagon'), snapshot());
    return { heart, square, weird, circle, rounded, hexagon, hexPath: document.getElementById('shape-hexagon').getAttribute('d'), missing: applyStickyShape(null, 'heart') };
  });
  assert.deepEqual(result.heart.classes, ['sticky-heart', 'sticky-note']);
  assert.match(result.heart.d, /^M50,92 C15,72/);
  assert.ok(result.heart.svgShown);
  assert.match(result.heart.clip, /clip-heart/);
  assert.equal(result.heart.background, 'rgba(0, 0, 0, 0)', 'the shape path draws the fill');
  assert.deepEqual(result.square.classes, ['sticky-note', 'sticky-square']);
  assert.equal(result.square.d, null);
  assert.equal(result.square.svgShown, false);
  assert.equal(result.square.radius, '0px');
  assert.equal(result.square.background, 'rgb(255, 241, 118)');
  assert.equal(result.weird, 'square');
  assert.equal(result.circle.shape, 'circle');
  assert.equal(result.circle.radius, '50%');
  assert.equal(result.rounded.radius, '12px');
  assert.equal(result.hexagon.d, result.hexPath);
  assert.equal(result.missing, 'square');
});

test('text colours apply to every text area and read back as hex; accents follow the body', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const note = document.getElementById(createNote(0, 0, 'L', 'checklist', { content: 'a\nb', bodyBg: '#101820' }));
    const applied = applyNoteTextColor(note, 'rgb(255, 0, 0)', { includeTitle: false });
    const bad = applyNoteTextColor(note, 'url(x)');
    const chosen = document.getElementById(createNote(0, 0, 'L', 'checklist', { secondaryColor: '#336699' }));
    const body = note.querySelector('.note-body');
    return {
      applied, bad,
      items: Array.from(note.querySelectorAll('.chk-text')).map((item) => item.style.color),
      primary: getNotePrimaryTextColor(note),
      title: getNoteTitleColor(note) !== '#ff0000',
      auto: [body.style.getPropertyValue('--border-color'), body.style.getPropertyValue('--text-secondary')],
      chosen: [chosen.dataset.secondaryColor, chosen.dataset.secondaryAuto ?? null,
        chosen.querySelector('.note-body').style.getPropertyValue('--border-color')],
      light: computeAutoSecondaryColor('#fafafa'),
      dark: computeAutoSecondaryColor('navy'),
      none: computeAutoSecondaryColor('bogus'),
    };
  });
  assert.equal(result.applied, '#ff0000');
  assert.equal(result.bad, '');
  assert.deepEqual(result.items, ['rgb(255, 0, 0)', 'rgb(255, 0, 0)']);
  assert.equal(result.primary, '#ff0000');
  assert.ok(result.title, 'the title keeps its own colour');
  assert.deepEqual(result.auto, ['rgba(255,255,255,0.12)', 'rgba(255,255,255,0.45)']);
  assert.deepEqual(result.chosen, ['#336699', null, '#33669930']);
  assert.deepEqual(result.light, { border: 'rgba(0,0,0,0.12)', muted: 'rgba(0,0,0,0.45)' });
  assert.deepEqual(result.dark, { border: 'rgba(255,255,255,0.12)', muted: 'rgba(255,255,255,0.45)' });
  assert.equal(result.none, null);
});

test('five sticky fills force their deep text shade, whatever text colour was given; other fills keep it', async () => {
  const page = await session.openBoard();
  const cases = [
    ['#ff8a80', 'rgb(74, 0, 0)'],
    ['#82b1ff', 'rgb(0, 47, 108)'],
    ['#b9f6ca', 'rgb(0, 77, 37)'],
    ['#FFFF8D', 'rgb(51, 51, 0)'],
    ['#ea80fc', 'rgb(74, 0, 77)'],
    ['#fff176', 'rgb(18, 52, 86)'],
  ];
  const colours = await page.evaluate((fills) => fills.map((fill) => {
    const note = document.getElementById(createNote(0, 0, '', 'sticky', { content: 'x', bg: fill, textColor: '#123456' }));
    return getComputedStyle(note.querySelector('.sticky-content')).color;
  }), cases.map(([fill]) => fill));
  assert.deepEqual(colours, cases.map(([, colour]) => colour));
});

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR42mNkaPj/n4GBgYGJgYEBADcJAwE4yJv0AAAAAElFTkSuQmCC';

async function layOutEveryKind(page) {
  return page.evaluate((png) => {
    const view = getVisibleViewport();
    const x = view.x + 80;
    const y = view.y + 60;
    createNote(x, y, 'Meeting notes', 'regular', { content: 'Agenda: <b>roadmap</b>, <i>hiring</i>.<br>Bring the numbers.' });
    const list = createNote(x + 240, y, 'Groceries', 'checklist', { content: 'Milk\nBread\nCoffee beans' });
    document.querySelector(`#${list} .chk-checkbox`).click();
    createNote(x + 480, y, 'add.py', 'code', { lang: 'python', content: 'def add(a, b):\n    # sum two numbers\n    return a + b  # "for"' });
    createNote(x + 920, y, '', 'sticky', { content: 'Call Anna about the launch' });
    createNote(x + 1100, y, '', 'sticky', { content: 'Ideas!', shape: 'heart', bg: '#ff8a80' });
    createNote(x, y + 260, 'Plain', 'plaintext', { content: 'A plain heading' });
    createNote(x + 240, y + 330, 'Photo', 'image', { content: png, w: '220px', h: '140px' });
    createNote(x + 500, y + 360, 'Memo', 'voice', {});
    createNote(x + 920, y + 200, '', 'sticky', { content: 'Round', shape: 'circle', bg: '#82b1ff' });
    createNote(x + 1100, y + 200, '', 'sticky', { content: 'Hex', shape: 'hexagon', bg: '#b9f6ca', borderWidth: 3, borderColor: '#1b5e20', borderStyle: 'dashed' });
    createNote(x + 920, y + 400, '', 'sticky', { content: 'Speak', shape: 'speech-bubble', bg: '#ea80fc' });
    const selected = createNote(x, y + 360, 'Bordered', 'regular', { content: 'Selected, with a border', borderWidth: 3, borderColor: '#e11d48' });
    selectNote(selected);
    return document.querySelectorAll('#canvas-content > .note').length;
  }, PNG);
}

for (const theme of ['light', 'dark']) {
  test(`every kind renders legibly in the ${theme} theme`, async () => {
    const page = await session.openBoard({
      viewport: { width: 1440, height: 900 },
      storage: { 'quorvane.settings.v1': JSON.stringify({ theme }) },
    });
    assert.equal(await layOutEveryKind(page), 12);
    await page.waitForFunction(() => document.querySelector('.note[data-type="code"] .cmt'));
    const checks = await page.evaluate(() => {
      const luminance = (color) => {
        const [r, g, b] = color.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
        return (0.299 * r + 0.587 * g + 0.114 * b) / 255;
      };
      const note = document.querySelector('.note[data-type="regular"]');
      const editor = note.querySelector('.text-editor');
      const code = document.querySelector('.note[data-type="code"]');
      return {
        noteBg: luminance(getComputedStyle(note).backgroundColor),
        text: luminance(getComputedStyle(editor).color),
        header: getComputedStyle(note.querySelector('.note-header')).height,
        keyword: code.querySelector('.kw')?.textContent,
        comment: code.querySelector('.cmt')?.textContent,
        progress: document.querySelector('.chk-progress-fill').style.width,
      };
    });
    assert.ok(Math.abs(checks.noteBg - checks.text) > 0.5, `text stands out from its note (${checks.noteBg} vs ${checks.text})`);
    assert.equal(checks.header, '36px');
    assert.equal(checks.keyword, 'def');
    assert.equal(checks.comment, '# sum two numbers');
    assert.equal(checks.progress, '33%');
    await page.screenshot({ path: artifactPath(`notes-${theme}.png`) });
  });
}
