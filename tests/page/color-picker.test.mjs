// The colour picker that stands in for every colour input: what its hex field accepts, what it
// writes back into the input (and so into the pen's colour), and how it opens, places and closes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { frames, pageSession } from '../support/page-harness.mjs';

const session = pageSession();

// The pen's colour field, watched: every "input" and "change" it receives is logged with its value.
async function openPenPicker(page) {
  await page.evaluate(() => {
    setTool('pen');
    window.__events = [];
    const input = document.getElementById('pen-color');
    for (const type of ['input', 'change']) input.addEventListener(type, () => window.__events.push(`${type} ${input.value}`));
  });
  await page.click('#pen-color + .cp-swatch-trigger');
  await page.waitForSelector('.cp-popover.cp-visible');
}

const events = (page) => page.evaluate(() => window.__events.splice(0));
// Opening shows the popover at once and fades it in from the next frame.
const isOpen = async (page) => {
  await frames(page, 2);
  return page.evaluate(() => document.querySelector('.cp-popover').classList.contains('cp-visible'));
};

// [typed into the hex field, the colour emitted as "input", or null when refused]
const HEX_FIELD = [
  ['f00', '#ff0000'],
  ['#F00', '#ff0000'],
  ['00ff00', '#00ff00'],
  ['#3B82F6', '#3b82f6'],
  ['#ff00', null],
  ['ff00', null],
  ['#12', null],
  ['12345', null],
  ['#ggg', null],
  ['red', null],
  ['#', null],
];

test('the hex field takes #rgb and #rrggbb, with or without "#", and refuses everything else', async () => {
  const page = await session.openBoard();
  await openPenPicker(page);
  await page.click('.cp-hex');
  for (const [typed, colour] of HEX_FIELD) {
    await page.fill('.cp-hex', '#000000');
    await events(page);
    await page.fill('.cp-hex', typed);
    assert.deepEqual(await events(page), colour ? [`input ${colour}`] : [], `typed "${typed}"`);
    assert.equal(await page.inputValue('.cp-hex'), typed, 'the field keeps what is typed');
  }
  // Enter on a refused text leaves everything as it was and marks the field.
  await page.fill('.cp-hex', '#ff00');
  await events(page);
  await page.press('.cp-hex', 'Enter');
  assert.deepEqual(await events(page), []);
  assert.equal(await isOpen(page), true);
  assert.equal(await page.evaluate(() => document.querySelector('.cp-hex').classList.contains('cp-hex-invalid')), true);
  // Enter on an accepted one commits it and closes.
  await page.fill('.cp-hex', 'f00');
  await page.press('.cp-hex', 'Enter');
  assert.deepEqual(await events(page), ['input #ff0000', 'input #ff0000', 'change #ff0000']);
  assert.equal(await isOpen(page), false);
  assert.deepEqual(await page.evaluate(() => [state.strokeColor, document.getElementById('pen-color').value]), ['#ff0000', '#ff0000']);
});

test('a preset, the square and the hue bar write the colour back with input and change events', async () => {
  const page = await session.openBoard();
  await openPenPicker(page);
  await page.click('.cp-preset[data-color="#3b82f6"]');
  assert.deepEqual(await events(page), ['input #3b82f6', 'change #3b82f6']);
  const look = await page.evaluate(() => ({
    swatch: getComputedStyle(document.querySelector('#pen-color + .cp-swatch-trigger')).backgroundColor,
    marked: Array.from(document.querySelectorAll('.cp-preset.cp-active')).map((p) => p.dataset.color),
    hex: document.querySelector('.cp-hex').value,
  }));
  assert.deepEqual(look, { swatch: 'rgb(59, 130, 246)', marked: ['#3b82f6'], hex: '#3b82f6' });

  // A drag on the square follows the pointer while it is held, also past the square's edges:
  // released below it, the colour is black.
  const square = await page.locator('.cp-square').boundingBox();
  await page.mouse.move(square.x + square.width / 2, square.y + square.height / 2);
  await page.mouse.down();
  // Pointer moves reach the page once per frame.
  for (const [x, y] of [[square.width * 0.75, square.height / 4], [-20, square.height + 30]]) {
    await page.mouse.move(square.x + x, square.y + y);
    await frames(page, 1);
  }
  await page.mouse.up();
  const dragged = await events(page);
  assert.ok(dragged.length >= 4, `every move emits: ${dragged}`);
  assert.equal(dragged.at(-1), 'change #000000', 'releasing below the square commits black');
  assert.ok(dragged.slice(0, -1).every((entry) => entry.startsWith('input ')), 'only the release commits');

  await page.click('.cp-preset[data-color="#ef4444"]');
  await events(page);
  const hue = await page.locator('.cp-hue').boundingBox();
  await page.mouse.click(hue.x + hue.width / 3, hue.y + hue.height / 2);
  const committed = (await events(page)).at(-1);
  assert.match(committed, /^change #[0-9a-f]{6}$/);
  const [r, g, b] = [1, 3, 5].map((at) => parseInt(committed.slice(7 + at, 9 + at), 16));
  assert.ok(g > r && g > b, `a third along the bar is green (${committed})`);
  assert.equal(await page.evaluate(() => state.strokeColor), committed.slice(7));
});

test('opening twice closes; Escape and a press outside close without emitting', async () => {
  const page = await session.openBoard();
  await openPenPicker(page);
  await page.click('#pen-color + .cp-swatch-trigger');
  assert.equal(await isOpen(page), false, 'a second click on the same swatch closes it');
  for (const close of [(p) => p.keyboard.press('Escape'), (p) => p.mouse.click(640, 500)]) {
    await page.click('#pen-color + .cp-swatch-trigger');
    assert.equal(await isOpen(page), true);
    await close(page);
    assert.equal(await isOpen(page), false);
  }
  assert.deepEqual(await events(page), []);
});

test('swatches follow values set by code; touch inputs stay native; near the bottom it opens upwards', async () => {
  const page = await session.openBoard();
  const seen = await page.evaluate(async () => {
    const swatchOf = (id) => getComputedStyle(document.querySelector(`#${id} + .cp-swatch-trigger`)).backgroundColor;
    document.getElementById('pen-color').value = '#112233';
    const byProperty = swatchOf('pen-color');

    const holder = document.createElement('div');
    holder.style.cssText = 'position: fixed; left: 400px; bottom: 20px; width: 60px; z-index: 30000;';
    holder.innerHTML = '<input type="color" id="low-color" value="#00ff00"><input type="color" id="touch-color" class="mobile-color">';
    document.body.appendChild(holder);
    ColorPicker.initAll();
    document.getElementById('low-color').setAttribute('value', '#445566');
    await new Promise((resolve) => setTimeout(resolve, 0));
    const byAttribute = swatchOf('low-color');
    return {
      byProperty,
      byAttribute,
      touchWrapped: document.getElementById('touch-color').classList.contains('cp-attached'),
      lowWrapped: document.getElementById('low-color').classList.contains('cp-attached'),
    };
  });
  assert.deepEqual(seen, { byProperty: 'rgb(17, 34, 51)', byAttribute: 'rgb(68, 85, 102)', touchWrapped: false, lowWrapped: true });
  await page.click('#low-color + .cp-swatch-trigger');
  await frames(page, 2);
  const placed = await page.evaluate(() => {
    const popover = document.querySelector('.cp-popover').getBoundingClientRect();
    const trigger = document.querySelector('#low-color + .cp-swatch-trigger').getBoundingClientRect();
    return { up: document.querySelector('.cp-popover').classList.contains('cp-dropup'), above: popover.bottom <= trigger.top, inside: popover.top >= 8 };
  });
  assert.deepEqual(placed, { up: true, above: true, inside: true });
});
