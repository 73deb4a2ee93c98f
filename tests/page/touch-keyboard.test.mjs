// The soft keyboard on the touch layout: when it counts as open, how tall it is, what the page is
// told, and the focus-driven guess where the browser has no visual viewport.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, pauseClock } from '../support/page-harness.mjs';
import { openTouchBoard } from '../support/touch-input.mjs';

const session = pageSession();

// The board on a phone with the page's clock paused and every keyboard event recorded.
async function keyboardPage(options = {}) {
  const page = await openTouchBoard(session, 'phonePortrait', options);
  await page.clock.install();
  await pauseClock(page);
  await page.evaluate(() => {
    window.__keyboard = [];
    window.addEventListener('m-keyboard-change', (event) => window.__keyboard.push(event.detail));
  });
  return page;
}

const keyboardState = (page) => page.evaluate(() => ({
  open: window.MobileKeyboard.isOpen(),
  height: window.MobileKeyboard.getHeight(),
  bodyClass: document.body.classList.contains('m-keyboard-open'),
  heightVar: document.documentElement.style.getPropertyValue('--m-keyboard-height'),
  openVar: document.documentElement.style.getPropertyValue('--m-keyboard-open'),
  events: window.__keyboard.slice(),
}));

// The browser's visual viewport made shorter than the window by `covered` px, as a keyboard would,
// and told so by one of its own events.
const coverBy = (page, covered, type = 'resize') => page.evaluate(([px, eventType]) => {
  const height = window.innerHeight - px;
  Object.defineProperty(window.visualViewport, 'height', { configurable: true, get: () => height });
  window.visualViewport.dispatchEvent(new Event(eventType));
}, [covered, type]);

test('the keyboard opens above 150 px of covered window and reports each new height once', async () => {
  const page = await keyboardPage();
  const steps = [
    ['150 px covered: closed', 150, { open: false, height: 0, bodyClass: false, events: [] }],
    ['151 px covered: open', 151,
      { open: true, height: 151, bodyClass: true, heightVar: '151px', openVar: '1', events: [{ open: true, height: 151 }] }],
    ['the same height again', 151, { open: true, height: 151, events: [{ open: true, height: 151 }] }],
    ['a height that rounds to the same', 151.3, { open: true, height: 151, events: [{ open: true, height: 151 }] }],
    ['a taller keyboard', 280.6, { open: true, height: 281, heightVar: '281px',
      events: [{ open: true, height: 151 }, { open: true, height: 281 }] }],
    ['the keyboard gone', 0, { open: false, height: 0, bodyClass: false, heightVar: '0px', openVar: '0',
      events: [{ open: true, height: 151 }, { open: true, height: 281 }, { open: false, height: 0 }] }],
    ['still gone', 20, { open: false, height: 0,
      events: [{ open: true, height: 151 }, { open: true, height: 281 }, { open: false, height: 0 }] }],
  ];
  for (const [name, covered, expected] of steps) {
    await coverBy(page, covered);
    await page.clock.runFor(60);
    const seen = await keyboardState(page);
    for (const [field, value] of Object.entries(expected)) assert.deepEqual(seen[field], value, `${name}: ${field}`);
  }
});

test('a burst of viewport resizes and scrolls is measured once, 60 ms after the last', async () => {
  const page = await keyboardPage();
  for (const [covered, type] of [[300, 'resize'], [0, 'scroll'], [220, 'resize'], [260, 'resize'], [250, 'scroll']]) {
    await coverBy(page, covered, type);
    await page.clock.runFor(20);
  }
  await page.clock.runFor(39);
  assert.deepEqual((await keyboardState(page)).events, [], 'nothing before the burst has settled');
  await page.clock.runFor(1);
  assert.deepEqual((await keyboardState(page)).events, [{ open: true, height: 250 }]);
  await page.clock.runFor(1000);
  assert.deepEqual((await keyboardState(page)).events, [{ open: true, height: 250 }]);
});

test('an opening keyboard scrolls the focused editor into view', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  await page.evaluate(() => {
    const box = document.createElement('div');
    box.id = 'scroller';
    box.style.cssText = 'position:fixed;left:0;top:100px;width:300px;height:200px;overflow:auto;z-index:2147483000';
    box.innerHTML = '<div style="height:1200px"></div><textarea id="late-field"></textarea><div style="height:400px"></div>';
    document.body.appendChild(box);
    document.getElementById('late-field').focus({ preventScroll: true });
  });
  assert.equal(await page.evaluate(() => document.getElementById('scroller').scrollTop), 0);
  await coverBy(page, 300);
  await page.waitForFunction(() => {
    const box = document.getElementById('scroller');
    const field = document.getElementById('late-field').getBoundingClientRect();
    const view = box.getBoundingClientRect();
    return box.scrollTop > 0 && field.top >= view.top && field.bottom <= view.bottom;
  });
});

test('without a visual viewport the keyboard follows the focus of editable fields', async () => {
  const page = await keyboardPage({
    beforeLoad: (p) => p.addInitScript(() => {
      Object.defineProperty(window, 'visualViewport', { configurable: true, value: undefined });
    }),
  });
  await page.evaluate(() => {
    const form = document.createElement('div');
    form.className = 'm-sheet';
    form.innerHTML = '<textarea id="first"></textarea><textarea id="second"></textarea><input id="line" type="text">'
      + '<div id="rich" contenteditable="true">x</div><select id="choice"><option>a</option></select>'
      + '<button id="plain" type="button">b</button>';
    document.body.appendChild(form);
  });
  const focus = (id) => page.evaluate((target) => {
    if (target) document.getElementById(target).focus();
    else document.activeElement.blur();
  }, id);
  const OPEN = { open: true, height: 320 };
  const CLOSED = { open: false, height: 0 };
  // [what happens, focus target (null: the focus leaves, undefined: no change), time run after it,
  //  state, events so far]
  const steps = [
    ['a button takes the focus', 'plain', 200, CLOSED, []],
    ['a text area takes the focus', 'first', 0, OPEN, [OPEN]],
    ['the focus moves to another text area', 'second', 119, OPEN, [OPEN]],
    ['well after the move', undefined, 200, OPEN, [OPEN]],
    ['the focus leaves: open for 120 ms more', null, 119, OPEN, [OPEN]],
    ['the focus has left', undefined, 1, CLOSED, [OPEN, CLOSED]],
    ['a line input', 'line', 0, OPEN, [OPEN, CLOSED, OPEN]],
    ['an editable block after it', 'rich', 200, OPEN, [OPEN, CLOSED, OPEN]],
    ['a select after it', 'choice', 119, OPEN, [OPEN, CLOSED, OPEN]],
    ['the select does not keep it open', undefined, 1, CLOSED, [OPEN, CLOSED, OPEN, CLOSED]],
    ['a button after the select', 'plain', 200, CLOSED, [OPEN, CLOSED, OPEN, CLOSED]],
    ['a select focused opens it', 'choice', 0, OPEN, [OPEN, CLOSED, OPEN, CLOSED, OPEN]],
  ];
  for (const [name, target, ms, expected, events] of steps) {
    if (target !== undefined) await focus(target);
    if (ms) await page.clock.runFor(ms);
    const seen = await keyboardState(page);
    assert.deepEqual({ open: seen.open, height: seen.height }, expected, name);
    assert.deepEqual(seen.events, events, name);
    assert.equal(seen.bodyClass, expected.open, name);
  }
});
