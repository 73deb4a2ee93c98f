// Board benchmark: the figures a user feels on the reference board B1 (2,000 notes of which 200
// pictures, 5,000 pen strokes of about 150 points, 300 connections, 5 layers) and on B2 (all of
// it twice over), in headless Chromium and, with --host, in the desktop host under Xvfb, each
// beside the same figure on a baseline board holding only the 100 notes the gestures need.
// The boards are built once through the page's own operations and saved as project archives;
// every run then opens each on a fresh page and works on it with real mouse, wheel and keyboard
// input. Each figure is the median of the runs with its range; the ratios are of the medians.
// Usage: node bench/board/run.mjs [--host] [--runs N] [--boards DIR]     (builds into build-bench
// first; with --boards, the archives in DIR are used when there and kept there otherwise)
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD, ROOT, build, format, largestRendererRssBytes, median, percentile, summary } from '../support.mjs';
import { buildReferenceBoard, installProbes } from './page-probes.mjs';

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const index = argv.indexOf(name);
  return index >= 0 && argv[index + 1] ? argv[index + 1] : fallback;
};
const RUNS = Number(option('--runs', 5));
const WITH_HOST = argv.includes('--host');
const BOARDS = option('--boards', null);
const VIEWPORT = { width: 1280, height: 800 };
const GESTURE_MOVES = 60;
const MOVE_GAP_MS = 8;
const SLOW_FRAME_MS = 20;
const LASSO_VERTICES = 500;
const PEN_MOVES = 40;
const B1 = { seed: 7, notes: 2000, images: 200, strokes: 5000, points: 150, connections: 300, layers: 5, area: { width: 24000, height: 15000 } };
const B2 = { ...B1, seed: 11, notes: 4000, images: 400, strokes: 10000, connections: 600, layers: 10, area: { width: 34000, height: 21200 } };
// The baseline: the board as good as empty, holding only the 100 notes the item gestures need,
// packed into about one view. Every figure is measured on it too, so B1 / baseline is the cost
// the board's size adds and B2 / B1 its growth.
const BASE = { seed: 5, notes: 100, images: 1, strokes: 0, points: 150, connections: 0, layers: 1, area: { width: 2400, height: 1500 } };
const BOARDS_MEASURED = [['base', BASE], ['b1', B1], ['b2', B2]];

build(WITH_HOST ? ['quorvane-web', 'quorvane'] : ['quorvane-web']);
process.env.QUORVANE_WEB_SERVER = join(BUILD, 'quorvane-web');
process.env.QUORVANE_HOST = join(BUILD, 'quorvane');
const { startWebServer, launchChromium, RETURNING_USER } = await import('../../tests/support/page-harness.mjs');
const { freshHome, sleep, startDisplay, startHost } = await import('../../tests/support/host-harness.mjs');

// ---- one interface over Playwright (Chromium) and Puppeteer (the host) ----

function chromiumDriver(page) {
  return {
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitFor: (fn, arg, timeout) => page.waitForFunction(fn, arg, { timeout, polling: 50 }),
    move: (x, y) => page.mouse.move(x, y),
    down: (button = 'left') => page.mouse.down({ button }),
    up: (button = 'left') => page.mouse.up({ button }),
    wheel: (deltaY) => page.mouse.wheel(0, deltaY),
    keyboard: page.keyboard,
    upload: (selector, file) => page.setInputFiles(selector, file),
    cdp: () => page.context().newCDPSession(page),
  };
}

function hostDriver(page) {
  return {
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitFor: (fn, arg, timeout) => page.waitForFunction(fn, { timeout, polling: 50 }, arg),
    move: (x, y) => page.mouse.move(x, y),
    down: (button = 'left') => page.mouse.down({ button }),
    up: (button = 'left') => page.mouse.up({ button }),
    wheel: (deltaY) => page.mouse.wheel({ deltaY }),
    keyboard: page.keyboard,
    upload: async (selector, file) => (await page.$(selector)).uploadFile(file),
    cdp: () => page.target().createCDPSession(),
  };
}

async function chord(driver, modifier, key) {
  await driver.keyboard.down(modifier);
  await driver.keyboard.press(key);
  await driver.keyboard.up(modifier);
}

const nextFrame = (driver) => driver.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));

async function pageReady(driver) {
  await driver.waitFor(() => typeof window.restoreProjectState === 'function' && typeof window.LayerPanel === 'object'
    && !document.getElementById('boot-loading-overlay'), null, 60000);
  await driver.evaluate(installProbes);
}

async function result(driver, name, timeout = 60000) {
  try {
    await driver.waitFor((key) => window.__bench.result(key) !== null, name, timeout);
  } catch {
    console.warn(`  (no result for ${name})`);
    return NaN;
  }
  return driver.evaluate((key) => window.__bench.result(key), name);
}

// ---- figures ----

function frameFigures(intervals) {
  return {
    p95: percentile(intervals, 0.95),
    median: median(intervals),
    slowShare: intervals.length ? intervals.filter((ms) => ms > SLOW_FRAME_MS).length / intervals.length : NaN,
  };
}

async function openArchive(driver, file) {
  await driver.evaluate(() => window.__bench.arm('open', { event: 'change', completes: 'handleFileImport' }));
  await driver.upload('#file-upload', file);
  const ms = await result(driver, 'open', 180000);
  const settledMs = await driver.evaluate(() => window.__bench.settled('open'));
  // Pictures get their smaller versions made in the background; measure once that is done.
  await driver.waitFor(() => !window.ResourceManager?.isProcessingQueue, null, 180000).catch(() => {});
  return { ms, settledMs };
}

async function memory(driver, rootPid) {
  const cdp = await driver.cdp();
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = (name) => metrics.find((entry) => entry.name === name)?.value ?? NaN;
  await cdp.detach?.();
  return {
    jsHeapMiB: metric('JSHeapUsedSize') / 1048576,
    domNodes: metric('Nodes'),
    rendererMiB: largestRendererRssBytes(rootPid) / 1048576,
  };
}

async function centre(driver) {
  return driver.evaluate(() => {
    const area = window.getVisibleViewport();
    return { x: area.x + area.width / 2, y: area.y + area.height / 2 };
  });
}

async function viewMiddle(driver) {
  const rect = await driver.evaluate(() => window.__bench.viewRect());
  return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
}

async function wheelStep(driver, at, fromScale, deltaY) {
  const samples = [];
  for (let i = 0; i < 5; i += 1) {
    await driver.evaluate(({ x, y, scale }) => window.__bench.viewAt(x, y, scale), { ...at, scale: fromScale });
    const pointer = await viewMiddle(driver);
    await driver.move(pointer.x, pointer.y);
    await nextFrame(driver);
    await driver.evaluate(() => window.__bench.arm('wheel', { event: 'wheel' }));
    await driver.wheel(deltaY);
    samples.push(await result(driver, 'wheel'));
  }
  return median(samples);
}

// Moves the pointer from `from` by `step` per move, GESTURE_MOVES times, recording frames.
async function gesture(driver, from, stepAt, { button = 'left' } = {}) {
  await driver.move(from.x, from.y);
  await driver.down(button);
  await driver.evaluate(() => window.__bench.startFrames());
  for (let i = 1; i <= GESTURE_MOVES; i += 1) {
    const point = stepAt(i);
    await driver.move(point.x, point.y);
    await sleep(MOVE_GAP_MS);
  }
  await nextFrame(driver);
  const intervals = await driver.evaluate(() => window.__bench.stopFrames());
  await driver.up(button);
  await nextFrame(driver);
  return frameFigures(intervals);
}

async function pan(driver, at, scale) {
  await driver.evaluate(({ x, y, s }) => window.__bench.viewAt(x, y, s), { ...at, s: scale });
  const from = await viewMiddle(driver);
  return gesture(driver, from, (i) => ({ x: from.x - 4 * i, y: from.y - 2 * i }), { button: 'middle' });
}

async function drag(driver, at, ids) {
  await driver.evaluate(({ x, y }) => window.__bench.viewAt(x, y, 1), at);
  await driver.evaluate((chosen) => (chosen ? window.__bench.select(chosen) : window.deselectNote()), ids);
  const grip = await driver.evaluate((chosen) => window.__bench.headerGrip(chosen), ids);
  if (!grip) return { p95: NaN, median: NaN, slowShare: NaN };
  return gesture(driver, grip, (i) => ({ x: grip.x + 3 * i, y: grip.y + 2 * i }));
}

async function rotateGroup(driver, at, ids) {
  await driver.evaluate(({ x, y }) => window.__bench.viewAt(x, y, 1), at);
  await driver.evaluate((chosen) => window.__bench.select(chosen), ids);
  const { handle, centre: middle } = await driver.evaluate(() => window.__bench.frameSelection());
  const radius = Math.hypot(handle.x - middle.x, handle.y - middle.y);
  const start = Math.atan2(handle.y - middle.y, handle.x - middle.x);
  return gesture(driver, handle, (i) => {
    const angle = start + (i / GESTURE_MOVES) * (Math.PI / 2);
    return { x: middle.x + Math.cos(angle) * radius, y: middle.y + Math.sin(angle) * radius };
  });
}

async function boxSelection(driver, at) {
  await driver.evaluate(({ x, y }) => {
    window.setTool('select');
    window.setSelectionMode('box');
    return window.__bench.viewAt(x, y, 0.5);
  }, at);
  const from = await driver.evaluate(() => window.__bench.emptyPoint(0.15, 0.2));
  const to = await driver.evaluate(() => window.__bench.emptyPoint(0.85, 0.8));
  if (!from || !to) return { ms: NaN, selected: 0 };
  await driver.move(from.x, from.y);
  await driver.down();
  for (let i = 1; i <= 10; i += 1) {
    await driver.move(from.x + ((to.x - from.x) * i) / 10, from.y + ((to.y - from.y) * i) / 10);
    await nextFrame(driver);
  }
  await driver.evaluate(() => window.__bench.arm('box', { event: 'mouseup' }));
  await driver.up();
  const ms = await result(driver, 'box');
  return { ms, selected: await driver.evaluate(() => state.selectedIds.length) };
}

async function lasso(driver, at) {
  await driver.evaluate(({ x, y }) => {
    window.setTool('select');
    window.setSelectionMode('lasso');
    return window.__bench.viewAt(x, y, 0.5);
  }, at);
  const rect = await driver.evaluate(() => window.__bench.viewRect());
  const middle = { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  const radius = rect.height * 0.35;
  const from = await driver.evaluate(({ fy }) => window.__bench.emptyPoint(0.5, fy), { fy: 0.15 });
  if (!from) return { ms: NaN, vertices: 0 };
  const start = Math.atan2(from.y - middle.y, from.x - middle.x);
  await driver.move(from.x, from.y);
  await driver.down();
  // One move per frame, so every move becomes a vertex.
  let vertices = 0;
  for (let i = 1; vertices < LASSO_VERTICES && i < LASSO_VERTICES * 2; i += 1) {
    const angle = start + (i / LASSO_VERTICES) * 2 * Math.PI * 0.98;
    const wobble = radius * (1 + 0.1 * Math.sin(i / 7));
    await driver.move(middle.x + Math.cos(angle) * wobble, middle.y + Math.sin(angle) * wobble);
    vertices = await driver.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve(state.lassoCanvasPoints.length - 1))));
  }
  await driver.evaluate(() => window.__bench.arm('lasso', { event: 'mouseup' }));
  await driver.up();
  const ms = await result(driver, 'lasso');
  const selected = await driver.evaluate(() => state.selectedIds.length);
  await driver.evaluate(() => {
    window.setSelectionMode('box');
    window.deselectNote();
    window.setTool('move');
  });
  return { ms, vertices, selected };
}

async function selectAll(driver, at) {
  await driver.evaluate(({ x, y }) => {
    window.setTool('move');
    window.deselectNote();
    document.activeElement?.blur?.();
    return window.__bench.viewAt(x, y, 1);
  }, at);
  await driver.evaluate(() => window.__bench.arm('selectAll', { event: 'keydown', key: 'a' }));
  await chord(driver, 'Control', 'a');
  const ms = await result(driver, 'selectAll');
  const selected = await driver.evaluate(() => state.selectedIds.length);
  await driver.evaluate(() => window.deselectNote());
  await nextFrame(driver);
  return { ms, selected };
}

// Adds `count` points to the stroke in progress through the pen's own move handler.
const growStroke = (driver, count) => driver.evaluate((n) => {
  const last = state.drawPoints[state.drawPoints.length - 1];
  for (let i = 1; i <= n; i += 1) window.updateDrawing(last.x + i * 0.8, last.y + Math.sin(i / 5) * 30, false);
  return state.drawPoints.length;
}, count);

async function penMoves(driver, pointer) {
  await driver.evaluate(() => {
    window.__bench.time('updateDrawing');
    window.__bench.startFrames();
  });
  for (let i = 1; i <= PEN_MOVES; i += 1) {
    await driver.move(pointer.x + 3 * i, pointer.y + ((i % 2) * 4));
    await nextFrame(driver);
  }
  const { durations, intervals } = await driver.evaluate(() => ({
    durations: window.__bench.untime('updateDrawing'),
    intervals: window.__bench.stopFrames(),
  }));
  const total = durations.reduce((sum, ms) => sum + ms, 0);
  return { usPerMove: durations.length ? (total * 1000) / durations.length : NaN, frames: frameFigures(intervals) };
}

async function pen(driver, at) {
  await driver.evaluate(({ x, y }) => {
    window.deselectNote();
    window.setTool('pen');
    return window.__bench.viewAt(x, y, 1);
  }, at);
  const middle = await viewMiddle(driver);
  // A stroke measured at 100 and at 2,000 points.
  await driver.move(middle.x - 300, middle.y - 200);
  await driver.down();
  await growStroke(driver, 99 - PEN_MOVES);
  const at100 = await penMoves(driver, { x: middle.x - 300, y: middle.y - 200 });
  await growStroke(driver, 2000 - (await driver.evaluate(() => state.drawPoints.length)));
  const at2000 = await penMoves(driver, { x: middle.x - 300, y: middle.y - 150 });
  await driver.up();
  await nextFrame(driver);
  // An ordinary stroke of about 150 points, finished by the release.
  await driver.move(middle.x - 200, middle.y + 100);
  await driver.down();
  await growStroke(driver, 140);
  for (let i = 1; i <= 5; i += 1) {
    await driver.move(middle.x - 200 + 5 * i, middle.y + 100);
    await nextFrame(driver);
  }
  await driver.evaluate(() => window.__bench.arm('finish', { event: 'mouseup' }));
  await driver.up();
  const finishMs = await result(driver, 'finish');
  await driver.evaluate(() => window.setTool('move'));
  return { at100, at2000, finishMs };
}

async function paste(driver, at, ids) {
  await driver.evaluate(({ x, y }) => {
    window.setTool('move');
    document.activeElement?.blur?.();
    return window.__bench.viewAt(x, y, 1);
  }, at);
  await driver.evaluate((chosen) => window.__bench.select(chosen), ids);
  await chord(driver, 'Control', 'c');
  await driver.waitFor((n) => (state.clipboard.notes?.length || 0) + (state.clipboard.drawings?.length || 0) === n, ids.length, 10000);
  const before = await driver.evaluate(() => window.__bench.counts());
  await driver.evaluate(() => window.__bench.arm('paste', { event: 'keydown', key: 'v', completes: 'pasteFromClipboard' }));
  await chord(driver, 'Control', 'v');
  const ms = await result(driver, 'paste', 30000);
  const after = await driver.evaluate(() => window.__bench.counts());
  await driver.evaluate(() => window.deselectNote());
  return { ms, pasted: after.notes + after.drawings - before.notes - before.drawings };
}

async function save(driver) {
  return driver.evaluate(async () => {
    const started = performance.now();
    const bytes = await window.buildProjectArchiveBytes();
    return { ms: performance.now() - started, bytes: bytes.length };
  });
}

// Every figure of one board, measured on one fresh page.
async function measureBoard(openPage, archive) {
  const figures = {};
  const session = await openPage();
  try {
    const { driver } = session;
    const opened = await openArchive(driver, archive);
    figures.open = opened.ms;
    figures.settle = opened.settledMs;
    Object.assign(figures, await memory(driver, session.rootPid));
    figures.counts = await driver.evaluate(() => window.__bench.counts());
    const at = await centre(driver);
    figures.wheelSameTier = await wheelStep(driver, at, 1, -100);
    figures.wheelTierChange = await wheelStep(driver, at, 0.85, 100);
    figures.pan1 = (await pan(driver, at, 1)).p95;
    const pan01 = await pan(driver, at, 0.1);
    figures.pan01 = pan01.p95;
    figures.pan01Slow = pan01.slowShare;
    await driver.evaluate(({ x, y }) => window.__bench.viewAt(x, y, 1), at);
    const group = await driver.evaluate(() => window.__bench.nearestItems(100));
    figures.drag1 = (await drag(driver, at, null)).p95;
    figures.drag100 = (await drag(driver, at, group)).p95;
    figures.rotate100 = (await rotateGroup(driver, at, group)).p95;
    await driver.evaluate(() => window.deselectNote());
    const box = await boxSelection(driver, at);
    figures.boxSelect = box.ms;
    figures.boxSelected = box.selected;
    const loop = await lasso(driver, at);
    figures.lasso = loop.ms;
    figures.lassoVertices = loop.vertices;
    const all = await selectAll(driver, at);
    figures.selectAll = all.ms;
    figures.selectAllItems = all.selected;
    const stroke = await pen(driver, at);
    figures.pen100 = stroke.at100.usPerMove;
    figures.pen2000 = stroke.at2000.usPerMove;
    figures.penGrowth = stroke.at2000.usPerMove / stroke.at100.usPerMove;
    figures.penFrameP95 = stroke.at2000.frames.p95;
    figures.finishStroke = stroke.finishMs;
    const pasted = await paste(driver, at, group);
    figures.paste100 = pasted.ms;
    figures.pasted = pasted.pasted;
    figures.save = (await save(driver)).ms;
  } finally {
    await session.close();
  }
  return figures;
}

// One run: every board in turn, each on a fresh page.
async function measureRun(openPage, archives) {
  const run = {};
  for (const [name] of BOARDS_MEASURED) run[name] = await measureBoard(openPage, archives[name]);
  return run;
}

// ---- environments ----

async function chromiumEnvironment() {
  const server = await startWebServer();
  const browser = await launchChromium();
  const openPage = async () => {
    const context = await browser.newContext({ viewport: VIEWPORT });
    // The first-run welcome would cover the board.
    await context.addInitScript(RETURNING_USER);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
    const page = await context.newPage();
    page.on('pageerror', (error) => console.warn(`  page error: ${error.message}`));
    await page.goto(`${server.origin}/canvas/index.html`);
    const driver = chromiumDriver(page);
    await pageReady(driver);
    return { driver, rootPid: process.pid, close: () => context.close() };
  };
  return { name: 'chromium', openPage, stop: async () => { await browser.close(); server.stop(); } };
}

async function hostEnvironment() {
  const screen = await startDisplay();
  const openPage = async () => {
    const home = freshHome();
    const host = await startHost({ display: screen.display, home });
    host.page.on('pageerror', (error) => console.warn(`  page error: ${error.message}`));
    const driver = hostDriver(host.page);
    await pageReady(driver);
    return {
      driver,
      rootPid: host.child.pid,
      close: async () => {
        await host.stop();
        rmSync(home, { recursive: true, force: true });
      },
    };
  };
  return { name: 'host', openPage, stop: async () => screen.stop() };
}

async function buildArchives(folder) {
  const server = await startWebServer();
  const browser = await launchChromium();
  const archives = {};
  const boards = {};
  try {
    for (const [name, spec] of BOARDS_MEASURED) {
      archives[name] = join(folder, `${name}.quorvane`);
      if (existsSync(archives[name])) {
        boards[name] = { archiveMiB: statSync(archives[name]).size / 1048576, reused: true };
        continue;
      }
      const context = await browser.newContext({ viewport: VIEWPORT });
      await context.addInitScript(RETURNING_USER);
      const page = await context.newPage();
      page.on('pageerror', (error) => console.warn(`  page error: ${error.message}`));
      await page.goto(`${server.origin}/canvas/index.html`);
      const driver = chromiumDriver(page);
      await pageReady(driver);
      const started = Date.now();
      const built = await page.evaluate(buildReferenceBoard, spec);
      writeFileSync(archives[name], Buffer.from(built.archive, 'base64'));
      boards[name] = { counts: built.counts, archiveMiB: statSync(archives[name]).size / 1048576 };
      console.log(`built ${name.toUpperCase()} in ${((Date.now() - started) / 1000).toFixed(0)} s: ${JSON.stringify(built.counts)}, `
        + `${boards[name].archiveMiB.toFixed(1)} MiB`);
      await context.close();
    }
  } finally {
    await browser.close();
    server.stop();
  }
  return { archives, boards };
}

// Label, unit and digits of each figure.
const ROWS = [
  ['open', 'open from the archive to the first frame', 'ms', 0],
  ['settle', 'open until no frame over 50 ms for 1.5 s', 'ms', 0],
  ['wheelSameTier', 'wheel zoom step, same tier (to next frame)', 'ms', 1],
  ['wheelTierChange', 'wheel zoom step, tier change', 'ms', 1],
  ['pan1', 'pan frame p95 at zoom 1', 'ms', 1],
  ['pan01', 'pan frame p95 at zoom 0.1', 'ms', 1],
  ['drag1', 'drag 1 item, frame p95', 'ms', 1],
  ['drag100', 'drag 100 items, frame p95', 'ms', 1],
  ['rotate100', 'rotate a group of 100, frame p95', 'ms', 1],
  ['boxSelect', 'box selection, release to next frame', 'ms', 1],
  ['lasso', 'lasso of 500 vertices, release to next frame', 'ms', 1],
  ['selectAll', 'Select All to the next frame', 'ms', 1],
  ['pen100', 'pen cost per move at 100 points', 'us', 0],
  ['pen2000', 'pen cost per move at 2,000 points', 'us', 0],
  ['penGrowth', 'pen cost 2,000 / 100 points', 'x', 2],
  ['penFrameP95', 'pen frame p95 at 2,000 points', 'ms', 1],
  ['finishStroke', 'finish a stroke (release to next frame)', 'ms', 1],
  ['paste100', 'paste 100 items (key to next frame)', 'ms', 1],
  ['save', 'save to an archive', 'ms', 0],
  ['jsHeapMiB', 'page memory after opening: JS heap', 'MiB', 0],
  ['rendererMiB', 'page memory after opening: page process', 'MiB', 0],
  ['domNodes', 'DOM nodes after opening', '', 0],
];

// Per board, each figure's median [min-max] over the runs; the ratios are of the medians.
function summarise(runs) {
  const out = { boards: {}, ratios: {} };
  for (const [board] of BOARDS_MEASURED) {
    const figures = {};
    for (const [key] of ROWS) {
      const values = runs.map((run) => run[board][key]);
      figures[key] = { ...summary(values), runs: values };
    }
    figures.checks = {
      pan01SlowShare: summary(runs.map((run) => run[board].pan01Slow)),
      boxSelected: runs.map((run) => run[board].boxSelected),
      lassoVertices: runs.map((run) => run[board].lassoVertices),
      selectAllItems: runs.map((run) => run[board].selectAllItems),
      pasted: runs.map((run) => run[board].pasted),
      counts: runs[0]?.[board].counts,
    };
    out.boards[board] = figures;
  }
  for (const [key] of ROWS) {
    const m = (board) => out.boards[board][key].median;
    out.ratios[key] = { b1OverBase: m('b1') / m('base'), b2OverB1: m('b2') / m('b1') };
  }
  return out;
}
const folder = BOARDS || mkdtempSync(join(tmpdir(), 'quorvane-board-bench-'));
mkdirSync(folder, { recursive: true });
const report = { runs: RUNS, viewport: VIEWPORT, slowFrameMs: SLOW_FRAME_MS, environments: {} };
try {
  const { archives, boards } = await buildArchives(folder);
  report.boards = boards;
  const environments = [chromiumEnvironment];
  if (WITH_HOST) environments.push(hostEnvironment);
  for (const start of environments) {
    const environment = await start();
    const runs = [];
    try {
      for (let run = 0; run < RUNS; run += 1) {
        const started = Date.now();
        runs.push(await measureRun(environment.openPage, archives));
        console.log(`${environment.name} run ${run + 1}/${RUNS} done in ${((Date.now() - started) / 1000).toFixed(0)} s`);
      }
    } finally {
      await environment.stop();
    }
    report.environments[environment.name] = summarise(runs);
  }
} finally {
  if (!BOARDS) rmSync(folder, { recursive: true, force: true });
}

const ratio = (value) => (Number.isFinite(value) ? value.toFixed(2) : 'n/a');
console.log(`\nruns: ${RUNS} each, median [min-max]; frames slower than ${SLOW_FRAME_MS} ms missed a 60 Hz refresh`);
for (const [name, environment] of Object.entries(report.environments)) {
  console.log(`\n${name}`);
  console.log(`${'figure'.padEnd(52)}${'baseline'.padEnd(24)}${'B1'.padEnd(24)}${'B2'.padEnd(24)}${'B1 / base'.padEnd(11)}B2 / B1`);
  for (const [key, label, unit, digits] of ROWS) {
    const cells = BOARDS_MEASURED.map(([board]) => format(environment.boards[board][key], digits).padEnd(24));
    const { b1OverBase, b2OverB1 } = environment.ratios[key];
    console.log(`${`${label}${unit ? ` (${unit})` : ''}`.padEnd(52)}${cells.join('')}${ratio(b1OverBase).padEnd(11)}${ratio(b2OverB1)}`);
  }
}
mkdirSync(join(ROOT, 'bench/results'), { recursive: true });
writeFileSync(join(ROOT, 'bench/results/board.json'), `${JSON.stringify(report, null, 2)}\n`);
