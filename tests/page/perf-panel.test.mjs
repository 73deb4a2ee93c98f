// The performance panel: its figures, how often the project is measured, the sync chip, its
// placement under the chrome and that nothing of it runs once it is off. A fake clock drives
// its timers and frames.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, pageSession, pauseClock } from '../support/page-harness.mjs';

const session = pageSession();
const PNG_1X1 = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';

const panelText = (page) => page.evaluate(() => document.getElementById('perf-stats').textContent);

async function boardWithPanel(options = {}) {
  const page = await session.openBoard({ clock: true, ...options });
  // Stands still between the test's steps, however long a busy machine takes over them.
  await pauseClock(page);
  await page.evaluate(() => togglePerfStats(true));
  await page.clock.runFor(300);
  return page;
}

test('the figures: only the parts that apply, refreshed as the board, zoom and pointer change', async () => {
  const page = await boardWithPanel();
  const empty = await panelText(page);
  assert.match(empty, /^FPS: \d+ \| Size: \d+(\.\d)? (B|KB) \| Scale: 1\.00 \| Pos: -?\d+, -?\d+$/);

  await page.clock.runFor(1200);
  const rate = Number(/FPS: (\d+)/.exec(await panelText(page))[1]);
  assert.ok(rate >= 30 && rate <= 70, `frame rate under the fake clock: ${rate}`);

  await page.evaluate((png) => {
    createNote(0, 0, 'A', 'regular', {});
    createNote(300, 0, 'B', 'sticky', {});
    createNote(600, 0, 'P', 'image', { content: png });
    const line = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    line.setAttribute('class', 'drawn-line');
    window.boardElement('drawingLayer').appendChild(line);
    applyCanvasZoom(1.5);
    state.cursorPos = { x: 120.4, y: -33.6 };
  }, PNG_1X1);
  await page.clock.runFor(300);
  assert.match(await panelText(page), /^FPS: \d+ \| Notes: 2 \| Lines: 1 \| Images: 1 \| Size: .+ \| Scale: 1\.50 \| Pos: 120, -34$/);

  await page.screenshot({ path: artifactPath('perf-panel.png'), clip: { x: 0, y: 0, width: 900, height: 160 } });
});

test('the saved size: units, a failed estimate, and one estimate for a burst of changes', async () => {
  const page = await boardWithPanel();
  const sizePart = async () => /Size: ([^|]+) \|/.exec(await panelText(page))[1];
  await page.evaluate(() => {
    window.estimates = 0;
    const serialize = window.serializeProjectData;
    // The autosave serialises the board too; only the panel's own estimates count.
    window.serializeProjectData = () => {
      if (new Error().stack.includes('projectBytes')) window.estimates += 1;
      if (window.failEstimate) throw new Error('broken');
      return serialize();
    };
  });

  // Twenty changes of the undo history within a second, then quiet: one estimate, none while
  // nothing changes.
  for (let i = 0; i < 20; i++) {
    await page.evaluate((n) => {
      createNote(n * 10, 0, `N${n}`, 'regular', {});
      historyClear();
    }, i);
    await page.clock.runFor(50);
  }
  await page.clock.runFor(3000);
  assert.equal(await page.evaluate(() => window.estimates), 1);
  await page.clock.runFor(5000);
  assert.equal(await page.evaluate(() => window.estimates), 1);

  // Media brings the project to an exact total: the document's bytes plus every blob held.
  const growTo = (total) => page.evaluate((target) => {
    const held = [...ResourceManager.runtimeBlobs.values()].reduce((sum, blob) => sum + blob.size, 0);
    const doc = new TextEncoder().encode(JSON.stringify(serializeProjectData())).length;
    ResourceManager.registerResource(new Blob([new Uint8Array(target - doc - held)], { type: 'image/png' }));
  }, total);
  const cases = [
    ['150.5 KB', () => growTo(150.5 * 1024), /^150\.5 KB$/],
    ['3 MB', () => growTo(3 * 1024 * 1024), /^3\.00 MB$/],
    ['a failed estimate', () => page.evaluate(() => { window.failEstimate = true; }), /^\? KB$/],
  ];
  for (const [what, change, expected] of cases) {
    await change();
    await page.evaluate(() => markFileSizeDirty());
    await page.clock.runFor(2300);
    assert.match(await sizePart(), expected, what);
  }
  assert.equal(await page.evaluate(() => window.estimates), 4);
});

test('the sync chip of an open cloud project follows the sync state', async () => {
  const page = await boardWithPanel();
  const cases = [
    [{ state: 'syncing', queueCount: 0 }, 'Syncing', 'perf-sync-syncing'],
    [{ state: 'queued', queueCount: 3 }, 'Queued 3', 'perf-sync-queued'],
    [{ state: 'offline', queueCount: 4 }, 'Offline (4)', 'perf-sync-offline'],
    [{ state: 'offline', queueCount: 0 }, 'Offline', 'perf-sync-offline'],
    [{ state: 'error', queueCount: 2 }, 'Sync Error (2)', 'perf-sync-error'],
    [{ state: 'synced', queueCount: 0 }, 'Synced', 'perf-sync-synced'],
    [{ state: 'idle', queueCount: 0 }, 'Local', 'perf-sync-local'],
  ];
  await page.evaluate(() => {
    window.getCurrentCloudProject = () => ({ id: 'project-1' });
    window.CollabSync = { getStatus: () => window.testSyncStatus };
  });
  for (const [status, text, kind] of cases) {
    await page.evaluate((value) => { window.testSyncStatus = value; }, status);
    await page.clock.runFor(300);
    const seen = await page.evaluate(() => {
      const chip = document.querySelector('#perf-stats .perf-sync-chip');
      return { text: chip?.textContent, classes: chip?.className, line: document.getElementById('perf-stats').textContent };
    });
    assert.deepEqual([seen.text, seen.classes], [text, `perf-sync-chip ${kind}`], status.state);
    assert.ok(seen.line.endsWith(` | Sync: ${text}`), seen.line);
  }
  // Without an open cloud project there is no sync part.
  await page.evaluate(() => { window.getCurrentCloudProject = () => null; });
  await page.clock.runFor(300);
  assert.doesNotMatch(await panelText(page), /Sync/);
});

test('placed under the header and options bar at every UI scale', async () => {
  const page = await boardWithPanel();
  for (const scale of [1, 1.5]) {
    const seen = await page.evaluate((value) => {
      applyUIScale(value);
      const { headerBottom, optionsBottom } = getTopChromeMetrics();
      const el = document.getElementById('perf-stats');
      return { top: parseFloat(el.style.top) * value, left: parseFloat(el.style.left) * value,
        expected: Math.max(4, Math.round(Math.max(headerBottom, optionsBottom) + 3)), headerBottom };
    }, scale);
    assert.ok(seen.headerBottom > 0, 'the header has a height');
    assert.ok(Math.abs(seen.top - seen.expected) < 0.01 && Math.abs(seen.left - 6) < 0.01, `${scale}: ${JSON.stringify(seen)}`);
  }
});

test('on from the settings record at start; off stops its frame loop and refresh', async () => {
  const storage = { 'quorvane.settings.v1': JSON.stringify({ version: 1, showStats: true, uiScale: 1 }) };
  const page = await session.openBoard({ clock: true, storage });
  await page.clock.runFor(300);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('perf-stats')).display), 'block');
  assert.match(await panelText(page), /^FPS: /);

  await page.evaluate(() => {
    window.frameRequests = [];
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => {
      window.frameRequests.push(callback.name);
      return request(callback);
    };
  });
  await page.clock.runFor(200);
  assert.ok(await page.evaluate(() => window.frameRequests.includes('countFrame')), 'counts frames while on');

  await page.evaluate(() => togglePerfStats(false));
  const before = await panelText(page);
  await page.evaluate(() => {
    window.frameRequests = [];
    state.cursorPos = { x: 999, y: 999 };
  });
  await page.clock.runFor(1500);
  assert.deepEqual(await page.evaluate(() => window.frameRequests.filter((name) => name === 'countFrame')), []);
  assert.equal(await panelText(page), before);
  assert.equal(await page.evaluate(() => document.getElementById('perf-stats').style.display), 'none');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('quorvane.settings.v1')).showStats), false);
});
