// Pen stroke benchmark: the cost of one pointer move of the pen as the stroke grows. Each move
// appends a point and rewrites the path; the figures are microseconds per move (median of
// several rounds) at several stroke lengths, with and without the browser reading the new path
// geometry, next to a rebuild of the whole path data per move, measured in the same run.
// Usage: node bench/pen-stroke/run.mjs [rounds]     (builds quorvane-web in build-bench, or in
// the folder named by QUORVANE_BENCH_BUILD)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, ROOT, build } from '../support.mjs';

const ROUNDS = Number(process.argv[2] || 5);
const LENGTHS = [100, 1000, 5000];
const MOVES = 200;

build(['quorvane-web']);
process.env.QUORVANE_WEB_SERVER = join(BUILD, 'quorvane-web');
const { startWebServer, launchChromium } = await import('../../tests/support/page-harness.mjs');

const server = await startWebServer();
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(`${server.origin}/canvas/index.html`);
await page.waitForFunction(() => typeof window.updateDrawing === 'function');

const figures = await page.evaluate(({ lengths, moves, rounds }) => {
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const point = (i) => ({ x: 500000 + i * 0.7, y: 500000 + Math.sin(i / 9) * 40 });

  // One stroke grown to `length` points, then `moves` more moves timed.
  function timeMoves(length, touchGeometry) {
    state.tool = 'pen';
    startDrawing(point(0).x, point(0).y);
    for (let i = 1; i < length; i += 1) updateDrawing(point(i).x, point(i).y, false);
    const path = state.currentPath;
    const started = performance.now();
    for (let i = length; i < length + moves; i += 1) {
      updateDrawing(point(i).x, point(i).y, false);
      // The browser reads the path data it was just given: the stroke's live last piece.
      if (touchGeometry) path.nextElementSibling.lastElementChild.getBBox();
    }
    const perMove = ((performance.now() - started) * 1000) / moves;
    finishDrawing();
    path.remove();
    return perMove;
  }

  // The same moves with the whole path data rebuilt every time.
  function timeRebuild(length, touchGeometry) {
    const points = [];
    for (let i = 0; i < length; i += 1) points.push(point(i));
    const path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    document.getElementById('drawing-layer').appendChild(path);
    const started = performance.now();
    for (let i = length; i < length + moves; i += 1) {
      points.push(point(i));
      path.setAttribute('d', buildLinePathDFromPoints(points, { pointsVersion: 1 }));
      if (touchGeometry) path.getBBox();
    }
    const perMove = ((performance.now() - started) * 1000) / moves;
    path.remove();
    return perMove;
  }

  const result = {};
  for (const geometry of [false, true]) {
    const key = geometry ? 'withGeometry' : 'pathDataOnly';
    result[key] = {};
    for (const length of lengths) {
      const pen = [];
      const rebuild = [];
      for (let r = 0; r < rounds; r += 1) {
        pen.push(timeMoves(length, geometry));
        rebuild.push(timeRebuild(length, geometry));
      }
      result[key][length] = { penUsPerMove: median(pen), rebuildUsPerMove: median(rebuild) };
    }
  }
  return result;
}, { lengths: LENGTHS, moves: MOVES, rounds: ROUNDS });

const longest = LENGTHS[LENGTHS.length - 1];
const shortest = LENGTHS[0];
const summary = { rounds: ROUNDS, movesTimed: MOVES, figures, ratio: {} };
for (const key of Object.keys(figures)) {
  summary.ratio[key] = {
    penGrowth: figures[key][longest].penUsPerMove / figures[key][shortest].penUsPerMove,
    rebuildGrowth: figures[key][longest].rebuildUsPerMove / figures[key][shortest].rebuildUsPerMove,
  };
}
console.log(JSON.stringify(summary, null, 2));
mkdirSync(join(ROOT, 'bench/results'), { recursive: true });
writeFileSync(join(ROOT, 'bench/results/pen-stroke.json'), `${JSON.stringify(summary, null, 2)}\n`);
await browser.close();
server.stop();
