// The touch context sheet: a long press on a note opens its actions with the note selected alone;
// Delete removes exactly the pressed item as one undo step, whatever else was selected; the
// empty board's actions place a note at the pressed point, centre the view and select everything.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames } from '../support/page-harness.mjs';
import { openTouchBoard } from '../support/touch-input.mjs';
import { addLine, addNote, centerOf } from '../support/context-menu.mjs';
import { tap, waitForSheet, waitForSheetGone } from '../support/touch-sheets.mjs';

const session = pageSession();
const SHEET = 'm-context-menu';

// What a long press hands the page: the browser's context-menu event at the point, which the
// page's context-menu route takes from there. (Headless Chromium makes no long-press gesture of
// touch input, so the event is given here as the gesture would give it.)
async function longPress(page, point) {
  await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).dispatchEvent(new MouseEvent('contextmenu', {
    bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2,
  })), point);
  await waitForSheet(page, SHEET);
}

// The empty board's sheet for a client point, as the touch layer's long press on the board asks for it.
async function openCanvasSheet(page, point) {
  await page.evaluate(({ x, y }) => window.MobileContextMenu.openForTarget(document.elementFromPoint(x, y), { x, y }), point);
  await waitForSheet(page, SHEET);
}

function sheetShown(page) {
  return page.evaluate((id) => {
    const panel = document.querySelector(`.m-sheet[data-sheet-id="${id}"]`);
    if (!panel) return null;
    const text = (selector) => panel.querySelector(selector)?.textContent;
    return {
      sheet: panel.classList.contains('m-context-sheet'),
      title: text('.m-context-title-main'),
      sub: text('.m-context-title-sub'),
      actions: [...panel.querySelectorAll('.m-context-action')].map((button) => button.textContent.trim()),
      accent: text('.m-context-action.is-accent')?.trim(),
      destructive: text('.m-context-action.is-destructive')?.trim(),
    };
  }, SHEET);
}

const boardSnapshot = (page, ids) => page.evaluate((list) => ({
  present: list.filter((id) => document.getElementById(id)),
  selected: state.selectedIds.slice(),
  steps: HistoryManager.undoStack.length,
}), ids);

const actionButton = (label) => `.m-context-action:has-text("${label}")`;

const NOTE_ACTIONS = ['Edit', 'Duplicate', 'Color', 'Bring Fwd', 'Send Bwd', 'Lock', 'Change Type', 'Settings', 'Delete'];

test('a long press on a note opens its sheet with only that note selected; Delete removes it in one undo step', async () => {
  for (const device of ['phonePortrait', 'tabletLandscape']) {
    const page = await openTouchBoard(session, device);
    const other = await addNote(page, { dx: 40, dy: 40, title: 'Other', type: 'regular' });
    const pressed = await addNote(page, { dx: 40, dy: 260, title: '  Pressed  ', type: 'checklist' });
    await page.evaluate((id) => selectNote(id), other);
    await longPress(page, await centerOf(page, `#${pressed} .note-body`));
    assert.deepEqual(await sheetShown(page), {
      sheet: true, title: 'Pressed', sub: 'checklist', actions: NOTE_ACTIONS, accent: 'Edit', destructive: 'Delete',
    }, device);
    const before = await boardSnapshot(page, [other, pressed]);
    assert.deepEqual(before.selected, [pressed], `${device}: the pressed note alone is selected`);
    await tap(page, actionButton('Delete'));
    await waitForSheetGone(page, SHEET);
    const after = await boardSnapshot(page, [other, pressed]);
    assert.deepEqual({ ...after, steps: after.steps - before.steps }, { present: [other], selected: [], steps: 1 }, device);
    await page.evaluate(() => historyUndo());
    assert.deepEqual((await boardSnapshot(page, [other, pressed])).present, [other, pressed], `${device}: undo brings it back`);
  }
});

test('the header of a note sheet: title, "Untitled" for an empty title, the type or "Note"', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const cases = [
    { title: 'Groceries', type: 'regular', want: ['Groceries', 'regular'] },
    { title: '', type: 'code', extra: { allowBlankTitle: true }, want: ['Untitled', 'code'] },
    { title: 'Sticky', type: 'sticky', want: ['Note', 'sticky'], why: 'a sticky note has no title element' },
  ];
  for (const { title, type, extra, want, why } of cases) {
    const id = await addNote(page, { dx: 40, dy: 60, title, type, extra });
    await page.evaluate((noteId) => window.MobileContextMenu.openForTarget(document.querySelector(`#${noteId} .note-body`), { x: 0, y: 0 }), id);
    const shown = await sheetShown(page);
    assert.deepEqual([shown.title, shown.sub], want, why || type);
    await page.evaluate((noteId) => {
      window.MobileContextMenu.close();
      document.getElementById(noteId).remove();
    }, id);
    await waitForSheetGone(page, SHEET);
  }
});

test('Edit puts the note in editing with its text focused; Settings opens the dialog of a kind that has one', async () => {
  const page = await openTouchBoard(session, 'phoneLandscape');
  const cases = [
    { type: 'regular', action: 'Edit', focus: 'text-editor' },
    { type: 'checklist', action: 'Edit', extra: { content: '<div class="chk-item"><span class="chk-text">a</span></div>' }, focus: 'chk-text' },
    { type: 'code', action: 'Edit', extra: { content: 'x = 1' }, focus: 'code-editor' },
    { type: 'kanban', action: 'Settings', dialog: true },
    { type: 'regular', action: 'Settings', dialog: false, why: 'a plain note has no settings dialog' },
  ];
  for (const { type, action, extra, focus, dialog, why } of cases) {
    const id = await addNote(page, { dx: 30, dy: 30, title: 'Acted on', type, extra });
    await page.evaluate((noteId) => window.MobileContextMenu.openForTarget(document.querySelector(`#${noteId} .note-body`), { x: 0, y: 0 }), id);
    await waitForSheet(page, SHEET);
    await tap(page, actionButton(action));
    await waitForSheetGone(page, SHEET);
    const seen = await page.evaluate((noteId) => {
      const note = document.getElementById(noteId);
      const focused = document.activeElement;
      const settings = document.getElementById('modal-note-type-settings');
      return {
        editing: note.classList.contains('m-is-editing'),
        focus: note.contains(focused) ? focused.className.split(' ')[0] : null,
        dialog: getComputedStyle(settings).display !== 'none',
      };
    }, id);
    const label = `${action} on ${type}${why ? ` (${why})` : ''}`;
    if (focus) assert.deepEqual([seen.editing, seen.focus], [true, focus], label);
    else assert.equal(seen.dialog, dialog, label);
    await page.evaluate((noteId) => {
      window.NoteTypeModal.close();
      document.getElementById(noteId).remove();
    }, id);
  }
});

test("the line sheet's Delete removes that line alone, not the note selected before", async () => {
  for (const device of ['phonePortrait', 'tabletPortrait']) {
    const page = await openTouchBoard(session, device);
    const note = await addNote(page, { dx: 40, dy: 40, title: 'Keep me', type: 'regular' });
    const line = await addLine(page, { dx: 20, dy: 320, length: 260, width: 14, id: 'line-pressed' });
    await page.evaluate((id) => selectNote(id), note);
    const point = await page.evaluate((id) => {
      const rect = document.getElementById(id).getBoundingClientRect();
      return { x: Math.round(rect.left + rect.width / 2), y: Math.round(rect.top + rect.height / 2) };
    }, line);
    await longPress(page, point);
    assert.deepEqual(await sheetShown(page), {
      sheet: true, title: 'Connection', sub: 'Line / drawing', actions: ['Edit Style', 'Vertex Mode', 'Delete'],
      accent: 'Edit Style', destructive: 'Delete',
    });
    const before = await boardSnapshot(page, [note, line]);
    await tap(page, actionButton('Delete'));
    const after = await boardSnapshot(page, [note, line]);
    assert.deepEqual({ present: after.present, steps: after.steps - before.steps }, { present: [note], steps: 1 }, device);
  }
});

test('the bulk sheet, for a note whose layer keeps it from being selected alone, deletes the selection', async () => {
  const page = await openTouchBoard(session, 'tabletLandscape');
  // With a second layer active, a note of the first layer cannot be selected: the two stay selected.
  const [a, b, other] = await page.evaluate(() => {
    LayerPanel.addLayer();
    const view = getVisibleViewport();
    const ids = [
      createNote(view.x + 40, view.y + 40, 'A', 'regular', {}),
      createNote(view.x + 300, view.y + 40, 'B', 'regular', {}),
      createNote(view.x + 40, view.y + 300, 'Elsewhere', 'regular', { layer: 'layer-1' }),
    ];
    selectNote(ids[0]);
    selectNote(ids[1], true);
    return ids;
  });
  await page.evaluate((id) => window.MobileContextMenu.openForTarget(document.querySelector(`#${id} .note-body`), { x: 0, y: 0 }), other);
  await waitForSheet(page, SHEET);
  const shown = await sheetShown(page);
  assert.deepEqual([shown.title, shown.sub, shown.actions],
    ['2 items selected', 'Bulk actions', ['Group', 'Copy', 'Cut', 'Duplicate', 'Align', 'Bring Fwd', 'Send Bwd', 'Delete']]);
  const before = await boardSnapshot(page, [a, b, other]);
  await tap(page, actionButton('Delete'));
  const after = await boardSnapshot(page, [a, b, other]);
  assert.deepEqual({ present: after.present, steps: after.steps - before.steps }, { present: [other], steps: 1 });
});

test('the empty board: Add Note places the chosen note at the pressed board point', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  // A view whose board content starts at (-49700, -49800) at half size.
  const box = await page.evaluate(() => {
    applyCanvasZoom(0.5);
    const viewport = document.getElementById('canvas-viewport');
    const content = document.getElementById('canvas-content');
    let rect = content.getBoundingClientRect();
    viewport.scrollLeft += rect.left + 49700;
    viewport.scrollTop += rect.top + 49800;
    rect = content.getBoundingClientRect();
    return { left: rect.left, top: rect.top, scale: state.scale };
  });
  assert.deepEqual(box, { left: -49700, top: -49800, scale: 0.5 });
  await openCanvasSheet(page, { x: 300, y: 200 });
  assert.deepEqual(await sheetShown(page), {
    sheet: true, title: 'Canvas', sub: 'Empty area', actions: ['Add Note', 'Paste Here', 'Background', 'Center', 'Select All'],
    accent: 'Add Note', destructive: undefined,
  });
  await tap(page, actionButton('Add Note'));
  await waitForSheet(page, 'm-note-picker');
  await tap(page, '.m-note-picker-tile[data-type="sticky"]');
  await waitForSheet(page, 'm-composer-sheet');
  await tap(page, '.m-sheet[data-sheet-id="m-composer-sheet"] .m-btn-primary');
  const placed = await page.evaluate(() => {
    const note = [...document.querySelectorAll('#canvas-content .note')].at(-1);
    return note && { type: note.dataset.type, left: note.style.left, top: note.style.top };
  });
  assert.deepEqual(placed, { type: 'sticky', left: '100000px', top: '100000px' });
});

test('the empty board: Center shows its icon and centres the view; Select All selects every note and drawing', async () => {
  const page = await openTouchBoard(session, 'tabletPortrait');
  const ids = [
    await addNote(page, { dx: 40, dy: 40, title: 'One', type: 'regular' }),
    await addNote(page, { dx: 300, dy: 40, title: 'Two', type: 'sticky' }),
    await addLine(page, { dx: 40, dy: 400, id: 'line-all' }),
  ];
  const scrollOf = () => page.evaluate(() => {
    const viewport = document.getElementById('canvas-viewport');
    return { x: viewport.scrollLeft, y: viewport.scrollTop };
  });
  const centred = await scrollOf();
  await page.evaluate(() => {
    const viewport = document.getElementById('canvas-viewport');
    viewport.scrollLeft -= 3000;
    viewport.scrollTop -= 2000;
  });
  await frames(page);
  await openCanvasSheet(page, { x: 200, y: 300 });
  const icon = await page.evaluate(() => {
    const button = [...document.querySelectorAll('.m-context-action')].find((b) => b.textContent.trim() === 'Center');
    return button.querySelector('svg, img') ? 'drawn' : 'missing';
  });
  assert.equal(icon, 'drawn', 'the Center action shows its icon');
  await tap(page, actionButton('Center'));
  await waitForSheetGone(page, SHEET);
  assert.deepEqual(await scrollOf(), centred);

  await page.evaluate(() => window.BoardSelection.clear());
  await openCanvasSheet(page, { x: 200, y: 300 });
  await tap(page, actionButton('Select All'));
  const selection = await page.evaluate(() => ({
    ids: state.selectedIds.slice().sort(),
    primary: state.selectedNoteId,
    last: state.selectedIds.at(-1),
    gizmo: getComputedStyle(document.getElementById('selection-gizmo')).display !== 'none',
  }));
  const all = await page.evaluate(() => [...document.querySelectorAll('.note[id], .drawn-line[id]')].map((el) => el.id).sort());
  assert.ok(ids.every((id) => all.includes(id)));
  assert.deepEqual(selection, { ids: all, primary: selection.last, last: selection.last, gizmo: true });
});

test('opening the sheet again while it is open keeps what it shows', async () => {
  const page = await openTouchBoard(session, 'phoneSmall');
  const id = await addNote(page, { dx: 40, dy: 60, title: 'First', type: 'regular' });
  await page.evaluate((noteId) => window.MobileContextMenu.openForTarget(document.querySelector(`#${noteId} .note-body`), { x: 0, y: 0 }), id);
  await waitForSheet(page, SHEET);
  await page.evaluate(() => window.MobileContextMenu.openForTarget(null, { x: 10, y: 10 }));
  const shown = await sheetShown(page);
  assert.equal(shown.title, 'First');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.m-context-sheet').length), 1);
});
