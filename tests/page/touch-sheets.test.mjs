// Sheets on a touch device: opening, stacking and dismissing them (handle drag, backdrop, close
// button, Escape), and the desktop dialogs the touch layer presents in sheets: each opens in its
// sheet once, and closing the sheet closes the dialog (and the dialog closing itself closes the
// sheet), so no dialog stays open underneath or comes back as an overlay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames } from '../support/page-harness.mjs';
import { openTouchBoard, fingers } from '../support/touch-input.mjs';
import { signInNewAccount, signOutQuietly } from '../support/cloud-page.mjs';

const session = pageSession({ backend: true });

const touchBoard = (device = 'phonePortrait') => openTouchBoard(session, device);

// Waits until a sheet has slid in (or, with `open` false, until its elements are gone).
async function sheetSettled(page, id, open = true) {
  await page.waitForFunction(({ sheetId, wanted }) => {
    const panel = document.querySelector(`.m-sheet[data-sheet-id="${sheetId}"]`);
    if (!wanted) return !panel;
    return panel?.classList.contains('is-open') && panel.getAnimations().every((a) => a.playState !== 'running');
  }, { sheetId: id, wanted: open });
}

const openIds = (page) => page.evaluate(() => [...document.querySelectorAll('.m-sheet.is-open')].map((panel) => panel.dataset.sheetId));

test('a handle drag past 90 px closes a bottom sheet; up to 90 px it springs back', async () => {
  const page = await touchBoard();
  const touch = await fingers(page);
  for (const { drag, closes } of [{ drag: 90, closes: false }, { drag: 91, closes: true }]) {
    await page.evaluate(() => MobileSheets.open('drag', { title: 'Drag me', content: '<p>Body</p>' }));
    await sheetSettled(page, 'drag');
    const top = await page.evaluate(() => document.querySelector('.m-sheet[data-sheet-id="drag"]').getBoundingClientRect().top);
    const handle = await page.locator('.m-sheet[data-sheet-id="drag"] .m-sheet-handle').boundingBox();
    const start = { x: handle.x + handle.width / 2, y: handle.y + handle.height / 2 };
    await touch.set([{ ...start, id: 0 }]);
    await touch.set([{ x: start.x, y: start.y + drag / 2, id: 0 }]);
    await touch.set([{ x: start.x, y: start.y + drag, id: 0 }]);
    const during = await page.evaluate(() => {
      const panel = document.querySelector('.m-sheet[data-sheet-id="drag"]');
      return { dragging: panel.classList.contains('is-dragging'), transform: panel.style.transform };
    });
    assert.deepEqual(during, { dragging: true, transform: `translateY(${drag}px)` }, `drag of ${drag} px`);
    await touch.set([]);
    assert.equal(await page.evaluate(() => MobileSheets.isOpen('drag')), !closes, `drag of ${drag} px`);
    if (closes) {
      await sheetSettled(page, 'drag', false);
    } else {
      await sheetSettled(page, 'drag');
      const after = await page.evaluate(() => document.querySelector('.m-sheet[data-sheet-id="drag"]').getBoundingClientRect().top);
      assert.equal(after, top, 'the sheet sprang back to where it was');
      await page.evaluate(() => MobileSheets.close('drag'));
      await sheetSettled(page, 'drag', false);
    }
  }
});

test('closing an adapter sheet closes the other adapter sheets and leaves the rest open, the top one on top', async () => {
  const page = await touchBoard();
  await page.evaluate(() => {
    MobileSheets.open('m-adapter-first', { title: 'A', type: 'full' });
    MobileSheets.open('plain', { title: 'B' });
    MobileSheets.open('m-adapter-third', { title: 'C', type: 'full' });
  });
  await sheetSettled(page, 'm-adapter-third');
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.m-sheet.is-stacked-under')].map((p) => p.dataset.sheetId)),
    ['m-adapter-first', 'plain']);
  assert.equal(await page.evaluate(() => MobileSheets.close('m-adapter-third')), true);
  assert.deepEqual(await page.evaluate(() => ({
    first: MobileSheets.isOpen('m-adapter-first'),
    plain: MobileSheets.isOpen('plain'),
    top: MobileSheets.getTop()?.id,
    again: MobileSheets.close('m-adapter-third'),
  })), { first: false, plain: true, top: 'plain', again: false });
  await sheetSettled(page, 'm-adapter-first', false);
  assert.deepEqual(await page.evaluate(() => {
    const panel = document.querySelector('.m-sheet[data-sheet-id="plain"]');
    const backdrop = panel.previousElementSibling;
    return { stackedUnder: panel.classList.contains('is-stacked-under'), backdrop: backdrop.classList.contains('is-visible'),
      pageMarked: document.body.classList.contains('m-sheet-open') };
  }), { stackedUnder: false, backdrop: true, pageMarked: true });
  await page.evaluate(() => MobileSheets.closeAll());
  await sheetSettled(page, 'plain', false);
  assert.equal(await page.evaluate(() => document.body.classList.contains('m-sheet-open')), false);
});

test('a sheet opened again is the same sheet, in the same place of the stack', async () => {
  const page = await touchBoard();
  const same = await page.evaluate(() => {
    const first = MobileSheets.open('one', { title: 'One' });
    MobileSheets.open('two', { title: 'Two' });
    const again = MobileSheets.open('one', { title: 'Other' });
    return { same: again === first, panels: document.querySelectorAll('.m-sheet[data-sheet-id="one"]').length,
      top: MobileSheets.getTop().id, title: again.panel.querySelector('.m-sheet-title').textContent };
  });
  assert.deepEqual(same, { same: true, panels: 1, top: 'two', title: 'One' });
});

test('each way of dismissing closes only the top sheet; with no sheet open Escape reaches the page', async () => {
  const page = await touchBoard();
  const touch = await fingers(page);
  await page.evaluate(() => {
    window.__escapesSeen = 0;
    document.addEventListener('keydown', (event) => { if (event.key === 'Escape') window.__escapesSeen += 1; });
  });
  const ways = [
    { way: 'Escape', run: () => page.keyboard.press('Escape') },
    { way: 'close button', run: async () => touch.tap(await center(page, '.m-sheet[data-sheet-id="upper"] .m-sheet-close')) },
    { way: 'backdrop', run: async () => touch.tap({ x: 20, y: 20 }) },
    { way: 'footer action', run: async () => touch.tap(await center(page, '.m-sheet[data-sheet-id="upper"] .m-sheet-footer .m-btn')) },
  ];
  for (const { way, run } of ways) {
    await page.evaluate(() => {
      MobileSheets.open('lower', { title: 'Lower', type: 'full' });
      MobileSheets.open('upper', { title: 'Upper', actions: [{ label: 'Done', variant: 'primary' }] });
    });
    await sheetSettled(page, 'upper');
    await run();
    assert.deepEqual(await page.evaluate(() => [MobileSheets.isOpen('upper'), MobileSheets.isOpen('lower')]), [false, true], way);
    await page.evaluate(() => MobileSheets.closeAll());
    await sheetSettled(page, 'lower', false);
  }
  assert.equal(await page.evaluate(() => window.__escapesSeen), 0, 'Escape closing a sheet goes no further');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => window.__escapesSeen), 1, 'with no sheet open Escape reaches the page');
});

test('a sheet that keeps itself open: backdrop taps and actions that say so leave it', async () => {
  const page = await touchBoard();
  const touch = await fingers(page);
  await page.evaluate(() => MobileSheets.open('kept', {
    title: 'Kept', dismissOnBackdropTap: false,
    actions: [{ label: 'Refused', onTap: () => false }, { label: 'Stay', close: false }],
  }));
  await sheetSettled(page, 'kept');
  await touch.tap({ x: 20, y: 20 });
  for (const button of await page.locator('.m-sheet[data-sheet-id="kept"] .m-sheet-footer .m-btn').all()) {
    const box = await button.boundingBox();
    await touch.tap({ x: box.x + box.width / 2, y: box.y + box.height / 2 });
  }
  assert.equal(await page.evaluate(() => MobileSheets.isOpen('kept')), true);
});

async function center(page, selector) {
  await page.locator(selector).scrollIntoViewIfNeeded();
  const box = await page.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test('a wrapped element goes back under its parent, before its sibling, with its own inline styles', async () => {
  const page = await touchBoard();
  const before = await page.evaluate(() => {
    const parent = document.createElement('section');
    parent.id = 'fixture-parent';
    parent.innerHTML = '<p id="fixture-before"></p><div id="fixture-dialog" style="display: grid; position: fixed; transform: scale(2); visibility: hidden;">Dialog</div><p id="fixture-after"></p>';
    document.body.appendChild(parent);
    return document.getElementById('fixture-dialog').getAttribute('style');
  });
  const inside = await page.evaluate(() => {
    const record = MobileSheets.wrapDesktopModal('#fixture-dialog', { title: 'Fixture' });
    const dialog = document.getElementById('fixture-dialog');
    return { id: record.id, type: record.type, inSheet: record.body.contains(dialog),
      style: [dialog.style.display, dialog.style.position, dialog.style.transform, dialog.style.visibility] };
  });
  assert.deepEqual(inside, { id: 'desktop-modal-fixture-dialog', type: 'full', inSheet: true, style: ['block', 'relative', 'none', 'visible'] });
  await sheetSettled(page, 'desktop-modal-fixture-dialog');
  await page.evaluate(() => MobileSheets.close('desktop-modal-fixture-dialog'));
  await sheetSettled(page, 'desktop-modal-fixture-dialog', false);
  assert.deepEqual(await page.evaluate(() => {
    const dialog = document.getElementById('fixture-dialog');
    return { parent: dialog.parentNode.id, next: dialog.nextElementSibling?.id, style: dialog.getAttribute('style') };
  }), { parent: 'fixture-parent', next: 'fixture-after', style: before });
});

test('wrapping a selector that matches nothing opens no sheet', async () => {
  const page = await touchBoard();
  const warnings = [];
  page.on('console', (message) => { if (message.type() === 'warning') warnings.push(message.text()); });
  assert.deepEqual(await page.evaluate(() => ({
    record: MobileSheets.wrapDesktopModal('#no-such-dialog'),
    sheets: document.querySelectorAll('.m-sheet').length,
    top: MobileSheets.getTop(),
  })), { record: null, sheets: 0, top: null });
  assert.ok(warnings.some((text) => text.startsWith('[MobileSheets] wrapDesktopModal: no element for')), warnings.join('\n'));
});

// Counts the calls of published page functions (the desktop's own, called through `window`).
async function countCalls(page, names) {
  await page.evaluate((list) => {
    window.__calls = {};
    window.__counted = window.__counted || new WeakSet();
    for (const name of list) {
      window.__calls[name] = 0;
      if (window.__counted.has(window[name])) continue;
      const inner = window[name];
      const counter = function (...args) {
        if (name in window.__calls) window.__calls[name] += 1;
        return inner.apply(this, args);
      };
      window.__counted.add(counter);
      window[name] = counter;
    }
  }, names);
}
const calls = (page) => page.evaluate(() => ({ ...window.__calls }));

async function dismiss(page, touch, id, way) {
  if (way === 'Escape') return page.keyboard.press('Escape');
  if (way === 'close button') return touch.tap(await center(page, `.m-sheet[data-sheet-id="${id}"] .m-sheet-close`));
  const handle = await center(page, `.m-sheet[data-sheet-id="${id}"] .m-sheet-handle`);
  return touch.swipe(handle, { x: handle.x, y: handle.y + 160 });
}

// What the desktop holds about a dialog: shown (its own test of being open), where it is.
const dialogState = (page, id) => page.evaluate((dialogId) => {
  const dialog = document.getElementById(dialogId);
  return { inline: dialog.style.display, position: dialog.style.position, shown: getComputedStyle(dialog).display !== 'none',
    closing: dialog.classList.contains('hiding'), inSheet: Boolean(dialog.closest('.m-sheet')), parent: dialog.parentNode?.id || dialog.parentNode?.tagName };
}, id);

// The Save/Open window answers its opener with a promise; a second call while open answers nothing.
const OPEN_PROJECT_IO = (mode) => `void openProjectIOModal('${mode}')?.then((outcome) => { window.__outcome = outcome; })`;

test('each desktop dialog opens once in its sheet and closing the sheet closes the dialog', async () => {
  const page = await touchBoard();
  const touch = await fingers(page);
  await signInNewAccount(page);
  const projectId = await page.evaluate(async () => {
    createNote(200, 200, 'Board Note', 'regular', { content: 'hello' });
    const saved = await saveProjectToCloud('Sheet project');
    if (!saved.success) throw new Error(saved.error);
    return saved.projectId;
  });
  const dialogs = [
    { open: 'openHotkeyEditor()', dialog: 'modal-hotkeys', sheet: 'm-adapter-modalhotkeys', title: 'Keyboard Shortcuts',
      type: 'full', ran: 'renderHotkeyEditor', closer: 'closeStandardModalById', way: 'close button' },
    { open: 'openPageLayout()', dialog: 'modal-page-layout', sheet: 'm-adapter-modalpagelayout', title: 'Background',
      type: 'full', ran: 'normalizePageLayoutSettings', closer: 'closeStandardModalById', way: 'Escape' },
    { open: OPEN_PROJECT_IO('save'),
      dialog: 'project-io-modal', sheet: 'm-adapter-projectiomodal', title: 'Project',
      type: 'full', ran: 'closeAllWindows', closer: 'closeProjectIOModal', way: 'close button' },
    { open: "showAuthModal('signin')", dialog: 'cloud-auth-modal', sheet: 'm-adapter-cloudauthmodal', title: 'Sign In',
      type: 'full', ran: 'applyModalAutoScale', closer: 'closeAuthModal', way: 'Escape' },
    { open: 'showCloudProjectsModal()', dialog: 'cloud-projects-modal', sheet: 'm-adapter-cloudprojectsmodal', title: 'Cloud Projects',
      type: 'full', ran: 'showCloudModalById', closer: 'closeCloudProjectsModal', way: 'close button' },
    { open: `openShareModal(${JSON.stringify(projectId)})`, dialog: 'share-project-modal', sheet: 'm-adapter-shareprojectmodal', title: 'Share',
      type: 'bottom', ran: 'showCloudModalById', closer: 'closeShareModal', way: 'handle drag' },
    { open: 'openProjectFontsModal()', dialog: 'project-fonts-modal', sheet: 'm-adapter-projectfontsmodal', title: 'Project fonts',
      type: 'full', ran: 'closeAllWindows', closer: 'closeProjectFontsModal', way: 'Escape' },
  ];
  for (const row of dialogs) {
    const home = (await dialogState(page, row.dialog)).parent;
    await countCalls(page, [row.ran]);
    await page.evaluate(row.open);
    await sheetSettled(page, row.sheet);
    const shown = await page.evaluate(({ sheet, dialog }) => {
      const record = MobileSheets.get(sheet);
      const box = document.getElementById(dialog).getBoundingClientRect();
      const frame = record.panel.getBoundingClientRect();
      return { type: record.type, title: record.panel.querySelector('.m-sheet-title').textContent,
        inside: record.body.contains(document.getElementById(dialog)), seen: box.height > 0 && box.top >= frame.top - 1 && box.top < frame.bottom };
    }, row);
    assert.deepEqual(shown, { type: row.type, title: row.title, inside: true, seen: true }, row.dialog);
    const ranOnce = await calls(page);
    await page.evaluate(row.open);
    assert.deepEqual(await calls(page), ranOnce, `${row.dialog}: a second call does not run the desktop opener`);
    assert.ok(ranOnce[row.ran] >= 1, `${row.dialog}: the first call ran the desktop opener`);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.m-sheet').length), 1, row.dialog);

    await countCalls(page, [row.closer]);
    await dismiss(page, touch, row.sheet, row.way);
    await sheetSettled(page, row.sheet, false);
    assert.deepEqual(await dialogState(page, row.dialog), { inline: 'none', position: '', shown: false, closing: false, inSheet: false, parent: home },
      `${row.dialog} closed with its sheet (${row.way})`);
    assert.deepEqual(await calls(page), { [row.closer]: 1 }, `${row.dialog}: closed once by its own close`);
  }
  assert.deepEqual(await page.evaluate(() => window.__outcome), { mode: 'save', source: 'local', cancelled: true },
    'the Save/Open window answered its opener');
});

test('a dialog that closes itself inside its sheet closes the sheet', async () => {
  const page = await touchBoard();
  const touch = await fingers(page);
  const { email, password } = await signInNewAccount(page);
  await signOutQuietly(page);
  // Signed out, the cloud projects ask for a sign-in instead: only the sign-in has a sheet.
  await page.evaluate(() => showCloudProjectsModal());
  await sheetSettled(page, 'm-adapter-cloudauthmodal');
  assert.deepEqual(await page.evaluate(() => ({ top: MobileSheets.getTop().id, sheets: document.querySelectorAll('.m-sheet').length,
    projects: getComputedStyle(document.getElementById('cloud-projects-modal')).display })),
  { top: 'm-adapter-cloudauthmodal', sheets: 1, projects: 'none' });
  await page.evaluate(() => MobileSheets.closeAll());
  await sheetSettled(page, 'm-adapter-cloudauthmodal', false);
  const rows = [
    { open: 'openPageLayout()', dialog: 'modal-page-layout', sheet: 'm-adapter-modalpagelayout',
      act: async () => touch.tap(await center(page, '#page-layout-done')) },
    { open: OPEN_PROJECT_IO('open'),
      dialog: 'project-io-modal', sheet: 'm-adapter-projectiomodal',
      act: async () => touch.tap(await center(page, '#project-io-modal .project-io-footer [data-project-io-close]')) },
    { open: "showAuthModal('signin')", dialog: 'cloud-auth-modal', sheet: 'm-adapter-cloudauthmodal',
      act: async () => {
        await page.fill('#cloud-auth-email', email);
        await page.fill('#cloud-auth-password', password);
        await touch.tap(await center(page, '#cloud-auth-modal .cloud-auth-submit'));
      } },
  ];
  for (const row of rows) {
    await page.evaluate(row.open);
    await sheetSettled(page, row.sheet);
    await countCalls(page, ['closeStandardModalById', 'closeAuthModal', 'closeProjectIOModal']);
    await row.act();
    await sheetSettled(page, row.sheet, false).catch(() => assert.fail(`${row.dialog}: its sheet stayed open`));
    const state = await dialogState(page, row.dialog);
    assert.deepEqual({ shown: state.shown, inSheet: state.inSheet }, { shown: false, inSheet: false }, row.dialog);
    const closes = Object.values(await calls(page)).reduce((sum, count) => sum + count, 0);
    assert.ok(closes <= 1, `${row.dialog}: no second close from the sheet (${JSON.stringify(await calls(page))})`);
  }
  assert.deepEqual(await page.evaluate(() => window.__outcome), { mode: 'open', source: 'local', cancelled: true });
  assert.equal(await page.evaluate(() => window.getUser()?.email), email, 'signed in through the sheet');
});

// The touch surfaces are other modules; these stand-ins of their entry points record the calls.
const standIns = (page) => page.evaluate(() => {
  window.__routed = [];
  const record = (name) => (...args) => {
    window.__routed.push([name, ...args.map((arg) => (arg instanceof Element ? { note: arg.closest('.note')?.id ?? null } : arg))]);
  };
  window.MobileNotePicker = { ...window.MobileNotePicker, open: record('picker') };
  window.MobileSettings = { ...window.MobileSettings, open: record('settings') };
  window.MobileContextMenu = { ...window.MobileContextMenu, openForTarget: record('context') };
});

test('the composer, settings and context menu go to their touch surfaces while those are there', async () => {
  const page = await touchBoard();
  await standIns(page);
  const composerShown = () => page.evaluate(() => getComputedStyle(document.getElementById('modal-create')).display !== 'none');
  assert.equal(await page.evaluate(() => showStandardModalById('modal-create')), null);
  assert.equal(await composerShown(), false);
  await page.evaluate(() => openSettings());
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('modal-settings')).display), 'none');
  const point = await page.evaluate(() => {
    const spot = clientToBoard(120, 300);
    createNote(spot.x, spot.y, 'Pressed', 'regular', { content: 'x' });
    const note = [...document.querySelectorAll('.note')].pop();
    const box = note.getBoundingClientRect();
    return { x: Math.round(box.left + 10), y: Math.round(box.top + 10), id: note.id };
  });
  await page.evaluate(({ x, y }) => showCtxMenu(x, y, 'note'), point);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('context-menu')).display), 'none');
  const routed = await page.evaluate(() => window.__routed);
  assert.deepEqual(routed.map(([name]) => name), ['picker', 'settings', 'context']);
  assert.deepEqual(routed[0], ['picker'], 'the picker opens without a point');
  assert.deepEqual(routed[2].slice(1), [{ note: point.id }, { x: point.x, y: point.y }],
    'the context sheet is asked about the element under the point');
  assert.equal(await page.evaluate(() => MobileSheets.getTop()), null);
});

test('the desktop composer opens in a sheet when asked past the picker, or when there is no picker', async () => {
  const page = await touchBoard();
  for (const { setup, way } of [
    { way: 'bypass flag', setup: () => { window.__mobileBypassCreateRedirect = true; } },
    { way: 'no picker', setup: () => { window.__mobileBypassCreateRedirect = false; delete window.MobileNotePicker; } },
  ]) {
    await standIns(page);
    await page.evaluate(setup);
    const opened = await page.evaluate(() => {
      const result = showStandardModalById('modal-create');
      const record = MobileSheets.get('m-adapter-modal-create');
      return { result: result?.id, inSheet: Boolean(record?.body.contains(document.getElementById('modal-create'))),
        title: record?.panel.querySelector('.m-sheet-title')?.textContent };
    });
    assert.deepEqual(opened, { result: 'modal-create', inSheet: true, title: '' }, way);
    assert.deepEqual(await page.evaluate(() => window.__routed), [], `${way}: the picker was not asked`);
    await page.evaluate(() => MobileSheets.close('m-adapter-modal-create'));
    await sheetSettled(page, 'm-adapter-modal-create', false);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('modal-create')).display), 'none', way);
  }
});

test('a desktop window without its own sheet opens in a plain full sheet, once', async () => {
  const page = await touchBoard();
  await page.evaluate(() => {
    window.__sounds = [];
    const engine = window.SoundEngine;
    const play = engine.play;
    engine.play = function (id, ...rest) {
      window.__sounds.push(id);
      return play.call(this, id, ...rest);
    };
  });
  const first = await page.evaluate(() => {
    const modal = showStandardModalById('modal-settings');
    const record = MobileSheets.get('m-adapter-modal-settings');
    window.__holder = modal.parentNode;
    return { modal: modal.id, type: record.type, header: Boolean(record.panel.querySelector('.m-sheet-header')),
      title: record.panel.querySelector('.m-sheet-title').textContent, inSheet: record.body.contains(modal) };
  });
  assert.deepEqual(first, { modal: 'modal-settings', type: 'full', header: true, title: '', inSheet: true });
  const again = await page.evaluate(() => {
    const modal = showStandardModalById('modal-settings');
    return { sheets: document.querySelectorAll('.m-sheet').length, holders: document.querySelectorAll('.m-desktop-modal-holder').length,
      sameHolder: modal.parentNode === window.__holder };
  });
  assert.deepEqual(again, { sheets: 1, holders: 1, sameHolder: true });
  assert.deepEqual(await page.evaluate(() => window.__sounds.filter((id) => id === 'modal-open').length), 2,
    'the sound of the desktop window opening still plays');
  await page.keyboard.press('Escape');
  await sheetSettled(page, 'm-adapter-modal-settings', false);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('modal-settings')).display), 'none');
});

test('a dialog opened again while its last sheet is still sliding away stays in its new sheet', async () => {
  const page = await touchBoard();
  await page.evaluate(() => openPageLayout());
  await sheetSettled(page, 'm-adapter-modalpagelayout');
  await page.evaluate(() => {
    MobileSheets.close('m-adapter-modalpagelayout');
    openPageLayout();
  });
  await page.waitForFunction(() => document.querySelectorAll('.m-sheet').length === 1);
  await sheetSettled(page, 'm-adapter-modalpagelayout');
  assert.deepEqual(await dialogState(page, 'modal-page-layout'),
    { inline: 'block', position: 'relative', shown: true, closing: false, inSheet: true, parent: 'DIV' });
  await page.keyboard.press('Escape');
  await sheetSettled(page, 'm-adapter-modalpagelayout', false);
  assert.deepEqual(await dialogState(page, 'modal-page-layout'),
    { inline: 'none', position: '', shown: false, closing: false, inSheet: false, parent: 'BODY' });
});
