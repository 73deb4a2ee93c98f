// Input routing: which tool operation a press reaches, the chrome and overlays that keep presses
// away from the board, move coalescing, releases over the chrome, the vertex-line finish and the
// file-drop overlay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const OBSERVED = ['startPanning', 'startSelectionBox', 'selectNote', 'startDrawing', 'performEraserCheck',
  'historyBeginBatch', 'finishVertexDrawing', 'renderSmoothLine'];

// Records every call of the tool operations (and still runs them), on a board with an image-like
// note, a text note and a drawing in view.
async function openBoard() {
  const page = await session.openBoard();
  await page.evaluate((names) => {
    window.__calls = [];
    const plain = (value) => {
      if (value instanceof Event) return value.type;
      if (typeof value === 'number') return Math.round(value);
      if (value instanceof Element) return value.id || value.tagName;
      return value;
    };
    for (const name of names) {
      const original = window[name];
      window[name] = function (...args) {
        window.__calls.push([name, ...args.map(plain)]);
        return typeof original === 'function' ? original.apply(this, args) : undefined;
      };
    }
    const view = getVisibleViewport();
    const at = (dx, dy) => ({ x: view.x + dx, y: view.y + dy });
    const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
    const imageId = createNote(view.x + 120, view.y + 160, 'Picture', 'image', { content: pixel });
    const textId = createNote(view.x + 480, view.y + 160, 'Text', 'default', { content: 'rich text' });
    document.getElementById(imageId).dataset.probe = 'image';
    document.getElementById(textId).dataset.probe = 'text';
    const line = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    line.id = 'line-probe';
    line.setAttribute('class', 'drawn-line');
    const a = at(200, 520);
    line.setAttribute('d', `M ${a.x} ${a.y} L ${a.x + 300} ${a.y}`);
    line.setAttribute('stroke', '#333333');
    line.setAttribute('stroke-width', '14');
    document.getElementById('drawing-layer').appendChild(line);
  }, OBSERVED);
  return page;
}

const centerOf = (page, selector) => page.evaluate((sel) => {
  const rect = document.querySelector(sel).getBoundingClientRect();
  return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
}, selector);

async function press(page, { tool, at, button = 'left', modifiers = [] }) {
  await page.evaluate((name) => {
    window.setTool(name);
    window.__calls = [];
  }, tool);
  await page.mouse.move(at.x, at.y);
  for (const key of modifiers) await page.keyboard.down(key);
  await page.mouse.down({ button });
  const calls = await page.evaluate(() => window.__calls.map((call) => call.slice()));
  const after = await page.evaluate(() => ({ selected: state.selectedIds.slice(), panning: state.isPanning }));
  await page.mouse.up({ button });
  for (const key of modifiers) await page.keyboard.up(key);
  // A right press ends in the page's own menu or composer: close it so the next press reaches the board.
  await page.evaluate(() => { window.deselectNote?.(); closeContextMenu(); closeModals(); });
  return { calls: calls.filter(([name]) => !['renderSmoothLine'].includes(name)), ...after };
}

test('each tool gets the presses meant for it', async () => {
  const page = await openBoard();
  const imageBody = await centerOf(page, '.note[data-probe="image"] .note-body');
  const textBody = await centerOf(page, '.note[data-probe="text"] .note-body');
  const textHeader = await centerOf(page, '.note[data-probe="text"] .note-header');
  const line = await centerOf(page, '#line-probe');
  const imageId = await page.evaluate(() => document.querySelector('.note[data-probe="image"]').id);
  const textId = await page.evaluate(() => document.querySelector('.note[data-probe="text"]').id);
  const empty = { x: 640, y: 700 };
  const selects = (ids) => (result) => JSON.stringify(result.selected) === JSON.stringify(ids) && !result.panning;

  const cases = [
    { name: 'middle button on a note with the select tool pans', tool: 'select', at: textBody, button: 'middle', calls: [['startPanning', 'mousedown']] },
    { name: 'move: an image note body selects it', tool: 'move', at: imageBody, check: selects([imageId]) },
    { name: 'move: a text note body is left to its editor', tool: 'move', at: textBody, calls: [], check: selects([]) },
    { name: 'move: empty board pans', tool: 'move', at: empty, calls: [['startPanning', 'mousedown']] },
    { name: 'move: right button does nothing', tool: 'move', at: empty, button: 'right', calls: [] },
    { name: 'select: ctrl adds the note without a box', tool: 'select', at: textHeader, modifiers: ['Control'],
      check: (result) => result.selected.includes(textId) && !result.calls.some(([n]) => n === 'startSelectionBox') },
    { name: 'select: a drawing is left to its own handler', tool: 'select', at: line,
      check: (result) => !result.calls.some(([n]) => n === 'startSelectionBox') },
    { name: 'select: empty board opens a selection box', tool: 'select', at: empty, calls: [['startSelectionBox', 'mousedown']] },
    { name: 'eraser: the right button erases too', tool: 'eraser', at: empty, button: 'right',
      calls: [['historyBeginBatch', { label: 'Erase', icon: 'delete' }], ['performEraserCheck', empty.x, empty.y]] },
    { name: 'pen: draws from the board point', tool: 'pen', at: empty, check: (result, board) => result.calls.length === 1 &&
      result.calls[0][0] === 'startDrawing' && result.calls[0][1] === Math.round(board.x) && result.calls[0][2] === Math.round(board.y) },
    { name: 'pen: middle button pans instead', tool: 'pen', at: { x: 300, y: 700 }, button: 'middle', calls: [['startPanning', 'mousedown']] },
    { name: 'note tool: nothing', tool: 'note', at: { x: 900, y: 700 }, calls: [] },
  ];
  for (const entry of cases) {
    const board = await page.evaluate(({ x, y }) => {
      const rect = document.getElementById('canvas-content').getBoundingClientRect();
      return { x: (x - rect.left) / state.scale, y: (y - rect.top) / state.scale };
    }, entry.at);
    const result = await press(page, entry);
    if (entry.calls) assert.deepEqual(result.calls, entry.calls, entry.name);
    if (entry.check) assert.ok(entry.check(result, board), `${entry.name}: ${JSON.stringify(result)}`);
  }
});

test('no press on the chrome or on any overlay reaches the board', async () => {
  const page = await openBoard();
  // Overlays other modules show over the board, each at the same spot over empty board.
  const overlays = ['cd-panel', 'cloud-toast-container', 'cloud-modal', 'cookie-banner', 'onboarding-overlay', 'dropdown-menu',
    'cloud-account-menu', 'cloud-loading-overlay'];
  await page.evaluate((classes) => {
    for (const name of classes) {
      const el = document.createElement('div');
      el.className = name;
      el.dataset.probe = name;
      el.style.cssText = 'position:fixed;left:560px;top:600px;width:160px;height:120px;display:none;z-index:50000;opacity:1';
      // The toast stack lets presses through beside its toasts: the press lands on a toast.
      if (name === 'cloud-toast-container') {
        el.style.transform = 'none';
        const toast = el.appendChild(document.createElement('div'));
        toast.className = 'cloud-toast visible';
        toast.style.cssText = 'width:100%;height:100%;box-sizing:border-box';
      }
      document.body.appendChild(el);
    }
  }, overlays);
  for (const name of overlays) {
    await page.evaluate((n) => {
      for (const el of document.querySelectorAll('[data-probe]')) if (!el.classList.contains('note')) el.style.display = 'none';
      document.querySelector(`[data-probe="${n}"]`).style.display = 'block';
    }, name);
    const { calls } = await press(page, { tool: 'move', at: { x: 640, y: 660 } });
    assert.deepEqual(calls, [], `press on .${name}`);
  }
  await page.evaluate(() => { for (const el of document.querySelectorAll('div[data-probe]:not(.note)')) el.remove(); });
  const bare = await press(page, { tool: 'move', at: { x: 640, y: 660 } });
  assert.deepEqual(bare.calls, [['startPanning', 'mousedown']], 'the same spot without an overlay pans');
  for (const selector of ['#options-bar #zoom-slider', '#options-bar .opt-label', '#floating-dock #tool-pen', '#app-header .menu-word',
    '#bottom-toolbar .scale-display']) {
    const at = await centerOf(page, selector);
    for (const tool of ['move', 'select', 'pen', 'eraser']) {
      assert.deepEqual((await press(page, { tool, at })).calls, [], `${tool} press on ${selector}`);
    }
  }
});

test('three moves in one frame are processed once, with the first position', async () => {
  const page = await openBoard();
  const seen = await page.evaluate(async () => {
    let processed = 0;
    const update = window.PathHoverPreview?.updateFromEvent;
    if (window.PathHoverPreview) {
      window.PathHoverPreview.updateFromEvent = (e) => { processed += 1; return update?.call(window.PathHoverPreview, e); };
    }
    await new Promise((resolve) => requestAnimationFrame(resolve));
    for (const [x, y] of [[300, 300], [310, 305], [320, 310]]) {
      window.dispatchEvent(new MouseEvent('mousemove', { clientX: x, clientY: y, bubbles: true, cancelable: true }));
    }
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return { processed, last: state.lastPointerClient };
  });
  assert.deepEqual(seen, { processed: 1, last: { x: 300, y: 300 } });
});

test('a pan, a drawing and a selection box end when released over the options bar', async () => {
  const page = await openBoard();
  const bar = await centerOf(page, '#options-bar .opt-label');
  for (const [tool, flag, x] of [['move', 'isPanning', 300], ['pen', 'isDrawing', 600], ['select', 'isSelecting', 900]]) {
    await page.evaluate((name) => window.setTool(name), tool);
    await page.mouse.move(x, 730);
    await page.mouse.down();
    await page.mouse.move(x + 20, 640, { steps: 4 });
    assert.equal(await page.evaluate((f) => state[f], flag), true, `${tool} started`);
    await page.mouse.move(bar.x, bar.y, { steps: 4 });
    await page.mouse.up();
    assert.equal(await page.evaluate((f) => state[f], flag), false, `${tool} ended`);
  }
});

test('a right click while drawing a vertex-mode line adds the last vertex and ends the line, with no menu', async () => {
  const page = await openBoard();
  await page.evaluate(() => {
    window.setTool('line');
    if (!state.isVertexMode) window.toggleLineVertexMode();
  });
  await page.mouse.click(500, 500);
  await page.mouse.click(600, 520);
  const drawing = await page.evaluate(() => state.isDrawing);
  assert.equal(drawing, true, 'the vertex line is open');
  const outcome = await page.evaluate(() => {
    window.__calls = [];
    const event = new MouseEvent('contextmenu', { clientX: 700, clientY: 560, bubbles: true, cancelable: true, button: 2 });
    document.getElementById('canvas-viewport').dispatchEvent(event);
    const rect = document.getElementById('canvas-content').getBoundingClientRect();
    return {
      prevented: event.defaultPrevented,
      calls: window.__calls.map(([name]) => name),
      point: { x: Math.round((700 - rect.left) / state.scale), y: Math.round((560 - rect.top) / state.scale) },
      rendered: window.__calls.find(([name]) => name === 'renderSmoothLine'),
    };
  });
  assert.equal(outcome.prevented, true);
  assert.deepEqual(outcome.calls, ['renderSmoothLine', 'finishVertexDrawing']);
  assert.deepEqual(outcome.rendered[3].pointsVersion, 2);
});

test('a file dragged over the board shows the drop overlay until the last leave', async () => {
  const page = await openBoard();
  const steps = await page.evaluate(() => {
    const note = document.querySelector('.note[data-probe="text"]');
    const body = note.querySelector('.note-body') || note;
    const data = new DataTransfer();
    data.items.add(new File(['hello'], 'hello.txt', { type: 'text/plain' }));
    const fire = (target, type) => target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
    const visible = () => document.getElementById('drop-overlay').classList.contains('visible') &&
      document.body.classList.contains('drag-active');
    const seen = [];
    fire(note, 'dragenter'); seen.push(visible());
    fire(body, 'dragenter'); seen.push(visible());
    fire(note, 'dragleave'); seen.push(visible());
    fire(body, 'dragleave'); seen.push(visible());
    return seen;
  });
  assert.deepEqual(steps, [true, true, true, false]);
});
