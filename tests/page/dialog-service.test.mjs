// The in-page dialog service and the shared closing operations of windows and menus.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, pauseClock } from '../support/page-harness.mjs';

const session = pageSession();

const overlayShown = (page) => page.evaluate(() => document.getElementById('app-dialog-overlay').style.display === 'flex');

// Starts a dialog in the page and keeps its promise for later.
const start = (page, kind, options = {}) => page.evaluate(([method, opts]) => {
  window.__result = undefined;
  window.__settled = false;
  if (opts.validateMinLength) {
    const min = opts.validateMinLength;
    opts.validate = async (value) => (value.length < min ? '   Too short  ' : '  ');
  }
  AppDialogs[method](opts).then((value) => { window.__result = value; window.__settled = true; });
}, [kind, options]);
const result = async (page) => {
  await page.waitForFunction(() => window.__settled);
  return page.evaluate(() => window.__result);
};

test('Escape dismisses each kind with its own cancel result', async () => {
  const page = await session.openBoard();
  const cases = [
    ['confirm', { message: 'Sure?' }, false],
    ['alert', { message: 'Done' }, true],
    ['prompt', { label: 'Name' }, null],
    ['form', { fields: [{ id: 'a' }] }, null],
    ['choose', { actions: [{ label: 'Keep', action: 'keep' }, { label: 'Drop' }] }, { action: 'cancel' }],
  ];
  for (const [kind, options, expected] of cases) {
    await start(page, kind, options);
    assert.equal(await overlayShown(page), true);
    await page.keyboard.press('Escape');
    assert.deepEqual(await result(page), expected, kind);
    assert.equal(await overlayShown(page), false);
  }
});

test('texts go in as text, buttons keep their order and variants', async () => {
  const page = await session.openBoard();
  await start(page, 'confirm', { title: '<b>Delete</b>', message: '<img src=x onerror=alert(1)>', danger: true, confirmText: 'Delete' });
  const shown = await page.evaluate(() => ({
    title: document.getElementById('app-dialog-title').textContent,
    message: document.getElementById('app-dialog-message').innerHTML,
    buttons: [...document.querySelectorAll('#app-dialog-actions button')].map((b) => [b.textContent, b.className]),
  }));
  assert.deepEqual(shown, {
    title: '<b>Delete</b>',
    message: '&lt;img src=x onerror=alert(1)&gt;',
    buttons: [['Cancel', 'btn btn-secondary'], ['Delete', 'btn btn-danger']],
  });
  await page.click('#app-dialog-actions .btn-danger');
  assert.equal(await result(page), true);
});

test('a validator message keeps the prompt open; a blank one lets it close with the text', async () => {
  const page = await session.openBoard();
  await start(page, 'prompt', { label: 'Board name', initialValue: 'ab', validateMinLength: 3 });
  await page.waitForFunction(() => document.activeElement?.id === 'app-dialog-field-value');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('app-dialog-error').textContent !== '');
  assert.equal(await page.evaluate(() => document.getElementById('app-dialog-error').textContent), 'Too short');
  assert.equal(await page.evaluate(() => window.__settled), false);
  await page.keyboard.press('End');
  await page.keyboard.type('c');
  await page.click('#app-dialog-actions .btn-primary');
  assert.equal(await result(page), 'abc');
});

test('Enter submits from a single-line field and breaks the line in a multi-line one', async () => {
  const page = await session.openBoard();
  await start(page, 'form', { fields: [{ id: 'title', label: 'Title' }, { id: 'body', label: 'Body', multiline: true }] });
  await page.click('#app-dialog-field-body');
  await page.keyboard.type('one');
  await page.keyboard.press('Enter');
  await page.keyboard.type('two');
  assert.equal(await page.evaluate(() => window.__settled), false);
  await page.click('#app-dialog-field-title');
  await page.keyboard.type('Plan');
  await page.keyboard.press('Enter');
  assert.deepEqual(await result(page), { title: 'Plan', body: 'one\ntwo' });
});

test('a new dialog replaces an open one, whose caller gets the cancel result', async () => {
  const page = await session.openBoard();
  const outcome = await page.evaluate(async () => {
    const first = AppDialogs.prompt({ label: 'Name' });
    const second = AppDialogs.confirm({ title: 'Second' });
    const firstValue = await first;
    const title = document.getElementById('app-dialog-title').textContent;
    const shown = document.getElementById('app-dialog-overlay').style.display;
    document.querySelector('#app-dialog-actions .btn-primary').click();
    return { firstValue, title, shown, secondValue: await second };
  });
  assert.deepEqual(outcome, { firstValue: null, title: 'Second', shown: 'flex', secondValue: true });
});

test('choose: ids, cancel buttons and an empty list', async () => {
  const page = await session.openBoard();
  const outcome = await page.evaluate(async () => {
    const empty = await AppDialogs.choose({ actions: [] });
    const emptyShown = getComputedStyle(document.getElementById('app-dialog-overlay')).display;
    const pending = AppDialogs.choose({ actions: [{ label: 'A' }, { label: 'Later', cancel: true, action: 'later' }] });
    const buttons = [...document.querySelectorAll('#app-dialog-actions button')].map((b) => b.className);
    document.querySelectorAll('#app-dialog-actions button')[1].click();
    const cancelled = await pending;
    const next = AppDialogs.choose({ actions: [{ label: 'A' }, { label: 'B' }] });
    document.querySelectorAll('#app-dialog-actions button')[1].click();
    return { empty, emptyShown, buttons, cancelled, picked: await next };
  });
  assert.deepEqual(outcome, {
    empty: { action: null },
    emptyShown: 'none',
    buttons: ['btn btn-primary', 'btn btn-secondary'],
    cancelled: { action: 'later' },
    picked: { action: 'action-1' },
  });
});

test('a press on the backdrop cancels; a press on the card does not', async () => {
  const page = await session.openBoard();
  await start(page, 'confirm', { message: 'Backdrop?' });
  await page.click('#app-dialog-overlay .app-dialog-message');
  await page.click('#app-dialog-overlay .app-dialog-title');
  assert.equal(await overlayShown(page), true, 'closed by a press on the card');
  await page.mouse.click(10, 10);
  assert.equal(await result(page), false);
});

test('transient surfaces: a 200 ms closing phase that reopening cancels, none with animations off', async () => {
  const page = await session.openBoard({ clock: true });
  // Paused, so the closing phase moves only when the test steps the clock, however busy the machine.
  await pauseClock(page);
  await page.evaluate(() => {
    const box = document.createElement('div');
    box.id = 'surface-probe';
    box.className = 'modal-overlay';
    document.body.appendChild(box);
    showTransientSurface(box, { display: 'flex' });
    hideTransientSurface(box, { display: 'none' });
  });
  const probe = () => page.evaluate(() => {
    const box = document.getElementById('surface-probe');
    return [box.style.display, box.classList.contains('hiding')];
  });
  assert.deepEqual(await probe(), ['flex', true]);
  await page.clock.runFor(199);
  assert.deepEqual(await probe(), ['flex', true], 'still closing just before 200 ms');
  await page.clock.runFor(1);
  assert.deepEqual(await probe(), ['none', false], 'hidden at 200 ms');

  await page.evaluate(() => {
    const box = document.getElementById('surface-probe');
    showTransientSurface(box, { display: 'flex' });
    hideTransientSurface(box, { display: 'none' });
  });
  await page.clock.runFor(100);
  await page.evaluate(() => showTransientSurface(document.getElementById('surface-probe'), { display: 'flex' }));
  await page.clock.runFor(300);
  assert.deepEqual(await probe(), ['flex', false]);
  await page.evaluate(() => {
    document.body.classList.add('animations-disabled');
    hideTransientSurface(document.getElementById('surface-probe'), { display: 'none' });
  });
  assert.deepEqual(await probe(), ['none', false]);
});

test('fit to window: the settings reference at 1366 x 768 zooms to 0.9641', async () => {
  const page = await session.openBoard({ viewport: { width: 1366, height: 768 } });
  const zoom = await page.evaluate(() => {
    const overlay = document.createElement('div');
    overlay.id = 'modal-settings-probe';
    overlay.className = 'modal-overlay';
    overlay.dataset.autoScale = 'true';
    const card = document.createElement('div');
    card.className = 'modal';
    card.dataset.refW = '1100';
    card.dataset.refH = '780';
    card.style.height = '400px';
    overlay.appendChild(card);
    document.body.appendChild(overlay);
    showStandardModalById('modal-settings-probe');
    return card.style.zoom;
  });
  assert.equal(zoom, '0.9641');
});

test('closeAllWindows settles the dialog and closes menus and other windows', async () => {
  const page = await session.openBoard();
  await page.click('#btn-file-menu');
  await page.waitForFunction(() => document.getElementById('file-menu').classList.contains('visible'));
  const outcome = await page.evaluate(async () => {
    const other = document.createElement('div');
    other.className = 'modal-overlay';
    other.id = 'other-window';
    other.style.display = 'flex';
    document.body.appendChild(other);
    document.body.classList.add('animations-disabled');
    const pending = AppDialogs.confirm({ message: 'x' });
    closeAllWindows();
    return {
      dialog: await pending,
      other: other.style.display,
      menu: document.getElementById('file-menu').classList.contains('visible'),
    };
  });
  assert.deepEqual(outcome, { dialog: false, other: 'none', menu: false });
});
