// Counts what one gesture costs the page's main thread on a board, from a Chrome trace: style
// recalculations and the elements they restyled, layouts and the objects they laid out, paints
// and layerizations (each with its time), HTML parses, hit tests, and the task time (total and
// longest). Unlike frame times these counts do not depend
// on how loaded the machine is, so they show what a change in the page bought.
// Usage: node bench/board/trace.mjs ARCHIVE GESTURE...   (gestures: open, autosave, pan1, pan01, dragpan1,
// dragpan01, tier, drag1, drag100, rotate100, box, lasso, selectall; the page is served from build/, so
// run tools/build.sh first)
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT } from '../support.mjs';
import { installProbes } from './page-probes.mjs';

process.env.QUORVANE_WEB_SERVER ||= join(ROOT, 'build/quorvane-web');
const { startWebServer, launchChromium, RETURNING_USER } = await import('../../tests/support/page-harness.mjs');

const [archive, ...gestures] = process.argv.slice(2);
const VIEWPORT = { width: 1280, height: 800 };
const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'loading'];

let traceNumber = 1;
const frame = (page) => page.evaluate(() => window.__bench.afterNextPaint());

async function traced(page, work) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const done = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: CATEGORIES }, transferMode: 'ReportEvents' });
  await work();
  await cdp.send('Tracing.end');
  await done;
  await cdp.detach();
  // TRACE_OUT=prefix keeps each gesture's raw events (prefix-N.json) for a closer look in a viewer.
  if (process.env.TRACE_OUT) writeFileSync(`${process.env.TRACE_OUT}-${traceNumber++}.json`, JSON.stringify({ traceEvents: events }));
  return count(events);
}

function count(events) {
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain'
    && events.some((t) => t.pid === e.pid && t.name === 'ParseHTML' || t.pid === e.pid && t.name === 'UpdateLayoutTree'));
  const onMain = events.filter((e) => !main || (e.pid === main.pid && e.tid === main.tid));
  // Tiles are rastered off the main thread, on the page process's raster workers.
  const rasters = events.filter((e) => e.name === 'RasterTask' && e.ph === 'X' && (!main || e.pid === main.pid));
  const named = (name) => onMain.filter((e) => e.name === name);
  const tasks = named('RunTask').filter((e) => e.ph === 'X');
  const styles = named('UpdateLayoutTree');
  const layouts = named('Layout').filter((e) => e.ph === 'X' || e.ph === 'B');
  const ms = (list) => Math.round(list.reduce((sum, e) => sum + (e.dur || 0), 0) / 1000);
  // The main thread's own CPU time: on a busy machine wall times swell with waiting, these much less.
  const cpuMs = (list) => Math.round(list.reduce((sum, e) => sum + (e.tdur || 0), 0) / 1000);
  return {
    styleRecalcs: styles.length,
    elementsRestyled: styles.reduce((sum, e) => sum + (e.args?.elementCount || e.args?.data?.elementCount || 0), 0),
    styleMs: ms(styles),
    layouts: layouts.length,
    layoutMs: ms(layouts),
    // Objects each layout had to lay out again (its begin data), not the size of the tree.
    layoutObjects: layouts.reduce((sum, e) => sum + (e.args?.beginData?.dirtyObjects || 0), 0),
    htmlParses: named('ParseHTML').length,
    paints: named('Paint').length,
    paintMs: ms(named('Paint')),
    // Compositing layers rebuilt from the painted content (not the fast path for a moved layer).
    layerizes: named('Layerize').length,
    layerizeMs: ms(named('Layerize')),
    rasterTasks: rasters.length,
    rasterMs: ms(rasters),
    hitTestMs: Math.round(named('HitTest').reduce((sum, e) => sum + (e.dur || 0), 0) / 1000),
    taskMs: Math.round(tasks.reduce((sum, e) => sum + e.dur, 0) / 1000),
    longestTaskMs: Math.round(Math.max(0, ...tasks.map((e) => e.dur)) / 1000),
    styleCpuMs: cpuMs(styles),
    paintCpuMs: cpuMs(named('Paint')),
    layerizeCpuMs: cpuMs(named('Layerize')),
    taskCpuMs: cpuMs(tasks),
  };
}

async function open(page) {
  await page.evaluate(() => window.__bench.arm('open', { event: 'change', completes: 'handleFileImport' }));
  await page.setInputFiles('#file-upload', archive);
  await page.waitForFunction(() => window.__bench.result('open') !== null, null, { timeout: 300000, polling: 100 });
  await page.waitForFunction(() => !window.ResourceManager?.isProcessingQueue, null, { timeout: 300000, polling: 100 });
}

// The page's memory once the opened board has settled, after a garbage collection.
async function pageMemory(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  const metric = (name) => metrics.find((entry) => entry.name === name)?.value ?? NaN;
  return { jsHeapMiB: Math.round(metric('JSHeapUsedSize') / 104857.6) / 10, domNodes: metric('Nodes') };
}

async function viewAtMiddle(page, scale) {
  await page.evaluate((s) => {
    const area = window.getVisibleViewport();
    return window.__bench.viewAt(area.x + area.width / 2, area.y + area.height / 2, s);
  }, scale);
}

async function pointerPath(page, from, to, steps, button = 'left') {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down({ button });
  for (let i = 1; i <= steps; i += 1) {
    await page.mouse.move(from.x + ((to.x - from.x) * i) / steps, from.y + ((to.y - from.y) * i) / steps);
  }
  return () => page.mouse.up({ button });
}

// A pan of 30 pointer moves from the middle of the view at `scale`: with the middle (wheel) button,
// or with the left button from bare board under the move tool.
async function panGesture(page, scale, button) {
  await page.evaluate(() => { window.deselectNote(); window.setTool('move'); });
  await viewAtMiddle(page, scale);
  const from = button === 'middle'
    ? await page.evaluate(() => { const r = window.__bench.viewRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })
    : await page.evaluate(() => window.__bench.emptyPoint(0.5, 0.5));
  if (!from) return { error: 'no bare board to press' };
  await page.mouse.move(from.x, from.y);
  await page.mouse.down({ button });
  const counts = await traced(page, async () => {
    for (let i = 1; i <= 30; i += 1) {
      await page.mouse.move(from.x - 4 * i, from.y - 2 * i);
      await frame(page);
    }
  });
  await page.mouse.up({ button });
  await frame(page);
  return { ...counts, moves: 30 };
}

const GESTURES = {
  pan1: (page) => panGesture(page, 1, 'middle'),
  pan01: (page) => panGesture(page, 0.1, 'middle'),
  dragpan1: (page) => panGesture(page, 1, 'left'),
  dragpan01: (page) => panGesture(page, 0.1, 'left'),
  // One wheel step from 85 % down across the detail tier boundary at 80 %.
  async tier(page) {
    await page.evaluate(() => { window.deselectNote(); window.setTool('move'); });
    await viewAtMiddle(page, 0.85);
    const middle = await page.evaluate(() => { const r = window.__bench.viewRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
    await page.mouse.move(middle.x, middle.y);
    await frame(page);
    const counts = await traced(page, async () => {
      await page.mouse.wheel(0, 100);
      await page.waitForFunction(() => state.scale < 0.8, null, { timeout: 60000, polling: 'raf' });
      await frame(page);
    });
    return { ...counts, scale: await page.evaluate(() => state.scale) };
  },
  // One periodic autosave of the whole board, with nothing changed since the last one.
  async autosave(page) {
    await page.evaluate(() => { window.markProjectDirty(); return window.writeNonLiveAutosaveCache(); });
    return traced(page, async () => {
      await page.evaluate(() => { window.markProjectDirty(); return window.writeNonLiveAutosaveCache(); });
      await frame(page);
    });
  },
  async drag1(page) { return dragGesture(page, null); },
  async drag100(page) {
    await viewAtMiddle(page, 1);
    return dragGesture(page, await page.evaluate(() => window.__bench.nearestItems(100)));
  },
  async rotate100(page) {
    await viewAtMiddle(page, 1);
    await page.evaluate((ids) => window.__bench.select(ids), await page.evaluate(() => window.__bench.nearestItems(100)));
    const { handle, centre } = await page.evaluate(() => window.__bench.frameSelection());
    const radius = Math.hypot(handle.x - centre.x, handle.y - centre.y);
    const start = Math.atan2(handle.y - centre.y, handle.x - centre.x);
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    const counts = await traced(page, async () => {
      for (let i = 1; i <= 30; i += 1) {
        const angle = start + (i / 30) * (Math.PI / 2);
        await page.mouse.move(centre.x + Math.cos(angle) * radius, centre.y + Math.sin(angle) * radius);
        await frame(page);
      }
    });
    await page.mouse.up();
    await frame(page);
    await page.evaluate(() => window.deselectNote());
    return { ...counts, moves: 30 };
  },
  async box(page) {
    await page.evaluate(() => { window.setTool('select'); window.setSelectionMode('box'); });
    await viewAtMiddle(page, 0.5);
    const from = await page.evaluate(() => window.__bench.emptyPoint(0.15, 0.2));
    const to = await page.evaluate(() => window.__bench.emptyPoint(0.85, 0.8));
    const release = await pointerPath(page, from, to, 10);
    await frame(page);
    const counts = await traced(page, async () => { await release(); await frame(page); });
    const selected = await selectedAfter(page);
    await page.evaluate(() => { window.deselectNote(); window.setTool('move'); });
    return { ...counts, selected };
  },
  async lasso(page) {
    await page.evaluate(() => { window.setTool('select'); window.setSelectionMode('lasso'); });
    await viewAtMiddle(page, 0.5);
    const rect = await page.evaluate(() => window.__bench.viewRect());
    const middle = { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
    const from = await page.evaluate(() => window.__bench.emptyPoint(0.5, 0.15));
    const radius = rect.height * 0.35;
    const start = Math.atan2(from.y - middle.y, from.x - middle.x);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 60; i += 1) {
      const angle = start + (i / 60) * 2 * Math.PI * 0.98;
      await page.mouse.move(middle.x + Math.cos(angle) * radius, middle.y + Math.sin(angle) * radius);
      await frame(page);
    }
    const counts = await traced(page, async () => { await page.mouse.up(); await frame(page); });
    const selected = await selectedAfter(page);
    await page.evaluate(() => { window.setSelectionMode('box'); window.deselectNote(); window.setTool('move'); });
    return { ...counts, selected };
  },
  async selectall(page) {
    await page.evaluate(() => { window.setTool('move'); window.deselectNote(); document.activeElement?.blur?.(); });
    await viewAtMiddle(page, 1);
    const counts = await traced(page, async () => {
      await page.keyboard.down('Control');
      await page.keyboard.press('a');
      await page.keyboard.up('Control');
      await frame(page);
    });
    const selected = await selectedAfter(page);
    await page.evaluate(() => window.deselectNote());
    return { ...counts, selected };
  },
};

async function selectedAfter(page) {
  return page.evaluate(() => state.selectedIds.length);
}

// Drags the note nearest the middle (or the group of `ids`) by its header, 30 pointer moves.
async function dragGesture(page, ids) {
  await viewAtMiddle(page, 1);
  await page.evaluate((chosen) => (chosen ? window.__bench.select(chosen) : window.deselectNote()), ids);
  const grip = await page.evaluate((chosen) => window.__bench.headerGrip(chosen), ids);
  if (!grip) return { error: 'no note to grip' };
  await page.mouse.move(grip.x, grip.y);
  await page.mouse.down();
  const counts = await traced(page, async () => {
    for (let i = 1; i <= 30; i += 1) {
      await page.mouse.move(grip.x + 3 * i, grip.y + 2 * i);
      await frame(page);
    }
  });
  await page.mouse.up();
  await frame(page);
  await page.evaluate(() => window.deselectNote());
  return { ...counts, moves: 30 };
}

const server = await startWebServer();
const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: VIEWPORT });
  await context.addInitScript(RETURNING_USER);
  const page = await context.newPage();
  page.on('pageerror', (error) => console.warn(`page error: ${error.message}`));
  await page.goto(`${server.origin}/canvas/index.html`);
  await page.waitForFunction(() => typeof window.restoreProjectState === 'function'
    && !document.getElementById('boot-loading-overlay'), null, { timeout: 60000 });
  await page.evaluate(installProbes);
  // `open` traces the archive's opening itself (file chosen to the first frame after the board is
  // built), with the time the page reports for it; every other gesture runs on the opened board.
  if (gestures.includes('open')) {
    const counts = await traced(page, () => open(page));
    const openMs = Math.round(await page.evaluate(() => window.__bench.result('open')));
    console.log('open', JSON.stringify({ ...counts, openMs, ...await pageMemory(page) }));
  } else {
    await open(page);
  }
  for (const name of gestures.filter((g) => g !== 'open')) console.log(name, JSON.stringify(await GESTURES[name](page)));
} finally {
  await browser.close();
  server.stop();
}
