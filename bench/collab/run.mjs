// Live collaboration benchmark: six pages of one live project (six users, headless Chromium) on
// the backend on loopback. One page makes notes and drags them with the real pointer; the figure
// is the time from the edit (the call that makes a note, the release that ends a drag) to the
// note being drawn, or standing where it was dropped, on each of the five others: p50 and p95 per
// run, median [min-max] over runs. Then a drag of 100 selected notes: the item messages per second
// the sender's queue puts on the channel while the drag and its release last, as one receiver hears them.
// Usage: node bench/collab/run.mjs [runs] [edits per run]   (builds into build-bench first)
import { cpus, totalmem, release } from 'node:os';
import { join } from 'node:path';
import { BUILD, build, format, percentile, summary } from '../support.mjs';

const RUNS = Number(process.argv[2] || 3);
const EDITS = Number(process.argv[3] || 20);
const RECEIVERS = 5;
const GROUP = 100;

build(['quorvane-web', 'quorvane-backend']);
process.env.QUORVANE_WEB_SERVER = join(BUILD, 'quorvane-web');
process.env.QUORVANE_BACKEND = join(BUILD, 'quorvane-backend');
const { startWebServer, launchChromium, waitForBoard, RETURNING_USER, freePort } = await import('../../tests/support/page-harness.mjs');
const { startCluster, startBackend } = await import('../../tests/support/backend-harness.mjs');
const { signInNewAccount } = await import('../../tests/support/cloud-page.mjs');
const { makeProject } = await import('../../tests/support/channel-probe.mjs');

const port = await freePort();
const cluster = startCluster();
const backend = await startBackend(cluster, { redirectUrls: [`http://127.0.0.1:${port}`] });
const server = await startWebServer({ backend, port });
const browser = await launchChromium();

// Each receiver notes when a note element first exists and every position it takes, on the one
// clock all pages share (the epoch in fractional ms).
const WATCH_NOTES = () => {
  const now = () => performance.timeOrigin + performance.now();
  window.__seen = [];
  const note = (element) => {
    if (element?.classList?.contains('note') && element.id) {
      window.__seen.push({ id: element.id, left: parseFloat(element.style.left), top: parseFloat(element.style.top), at: now() });
    }
  };
  new MutationObserver((mutations) => {
    for (const mutation of mutations) {
      if (mutation.type === 'childList') mutation.addedNodes.forEach(note);
      else note(mutation.target);
    }
  }).observe(document.getElementById('canvas-content'), { childList: true, subtree: true, attributes: true, attributeFilter: ['style'] });
  window.__messages = [];
  for (const name of ['collab-item-create', 'collab-item-update', 'collab-item-delete']) {
    window.addEventListener(name, () => window.__messages.push(now()));
  }
};

async function openPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.addInitScript(RETURNING_USER);
  await page.goto(`${server.origin}/canvas/index.html`);
  await waitForBoard(page);
  return page;
}

// Whatever happens, the browser, the servers and the database end with the run.
try {
  const pages = [];
  const users = [];
  for (let i = 0; i <= RECEIVERS; i += 1) {
    const page = await openPage();
    users.push((await signInNewAccount(page)).user);
    pages.push(page);
  }
  const [sender, ...receivers] = pages;
  const projectId = makeProject(cluster, users[0].id, Object.fromEntries(users.slice(1).map((user) => [user.id, 'editor'])), { visibility: 'team' });
  for (const page of pages) {
    await page.evaluate(WATCH_NOTES);
    if (!(await page.evaluate((id) => Collaboration.init(id), projectId))) throw new Error('a page did not join the live project');
    await page.waitForFunction(() => CollabChannel.isConnected());
  }
  await sender.waitForFunction((n) => Object.keys(CollabChannel.get()?.presenceState() || {}).length === n, RECEIVERS + 1);

  const headerCentre = (page, id) => page.evaluate((noteId) => {
    const rect = document.getElementById(noteId).querySelector('.note-header').getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }, id);

  // Resolves with every receiver's arrival time of what `arrived` picks from its records.
  async function arrivals(arrived, argument) {
    return Promise.all(receivers.map(async (page) => {
      const handle = await page.waitForFunction(arrived, argument, { timeout: 30000, polling: 50 });
      return handle.jsonValue();
    }));
  }

  const FIRST_SEEN = (id) => window.__seen.find((entry) => entry.id === id)?.at;
  const SEEN_AT = ({ id, left, top }) => window.__seen.find((entry) => entry.id === id
    && Math.abs(entry.left - left) < 0.5 && Math.abs(entry.top - top) < 0.5)?.at;

  async function oneRun(run) {
    const delays = { create: [], move: [] };
    for (let i = 0; i < EDITS; i += 1) {
      const made = await sender.evaluate(([r, n]) => {
        const view = getVisibleViewport();
        const at = performance.timeOrigin + performance.now();
        const id = createNote(view.x + 80 + (n % 5) * 200, view.y + 80 + (r % 3) * 180, `Run ${r} note ${n}`, 'regular');
        return { id, at };
      }, [run, i]);
      for (const at of await arrivals(FIRST_SEEN, made.id)) delays.create.push(at - made.at);

      const from = await headerCentre(sender, made.id);
      await sender.mouse.move(from.x, from.y);
      await sender.mouse.down();
      await sender.mouse.move(from.x + 40, from.y + 30, { steps: 4 });
      await sender.evaluate(() => {
        window.addEventListener('pointerup', () => { window.__upAt = performance.timeOrigin + performance.now(); }, { once: true, capture: true });
      });
      await sender.mouse.up();
      const upAt = await sender.evaluate(() => window.__upAt);
      const dropped = await sender.evaluate((id) => {
        const note = document.getElementById(id);
        return { id, left: parseFloat(note.style.left), top: parseFloat(note.style.top) };
      }, made.id);
      for (const at of await arrivals(SEEN_AT, dropped)) delays.move.push(at - upAt);
    }
    return delays;
  }

  // A drag of GROUP selected notes across the view: the item messages one receiver hears from the
  // first move until a second after the release, per second of that span.
  async function groupDrag() {
    const ids = await sender.evaluate((count) => {
      clearCanvas({ skipDirtyMark: true });
      const view = getVisibleViewport();
      const made = [];
      for (let i = 0; i < count; i += 1) made.push(createNote(view.x + 40 + (i % 10) * 110, view.y + 60 + Math.floor(i / 10) * 60, `G${i}`, 'regular', { w: '100px', h: '50px' }));
      BoardSelection.setMany(made);
      return made;
    }, GROUP);
    await receivers[0].waitForFunction((last) => Boolean(document.getElementById(last)), ids[ids.length - 1], { timeout: 60000 });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const from = await headerCentre(sender, ids[0]);
    const start = await sender.evaluate(() => performance.timeOrigin + performance.now());
    await sender.mouse.move(from.x, from.y);
    await sender.mouse.down();
    for (let step = 1; step <= 60; step += 1) {
      await sender.mouse.move(from.x + step * 4, from.y + step * 2);
      await new Promise((resolve) => setTimeout(resolve, 16));
    }
    await sender.mouse.up();
    const last = ids[ids.length - 1];
    await receivers[0].waitForFunction(([id, since]) => window.__seen.some((entry) => entry.id === id && entry.at > since), [last, start], { timeout: 60000 });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const end = await sender.evaluate(() => performance.timeOrigin + performance.now());
    const heard = await receivers[0].evaluate(([from, to]) => window.__messages.filter((at) => at >= from && at <= to).length, [start, end]);
    return { messages: heard, seconds: (end - start) / 1000 };
  }

  const p50 = { create: [], move: [] };
  const p95 = { create: [], move: [] };
  for (let run = 0; run < RUNS; run += 1) {
    const delays = await oneRun(run);
    for (const kind of ['create', 'move']) {
      p50[kind].push(percentile(delays[kind], 0.5));
      p95[kind].push(percentile(delays[kind], 0.95));
    }
  }
  const drags = [];
  for (let run = 0; run < RUNS; run += 1) drags.push(await groupDrag());

  console.log(`machine: ${cpus()[0].model}, ${cpus().length} threads, ${(totalmem() / 2 ** 30).toFixed(1)} GB, Linux ${release()}`);
  console.log(`one sender, ${RECEIVERS} receivers, ${EDITS} notes made and dragged per run, ${RUNS} runs (median [min-max] over runs)`);
  for (const kind of ['create', 'move']) {
    console.log(`${kind === 'create' ? 'note made' : 'note dropped'} -> drawn on the others: p50 ${format(summary(p50[kind]), 1)} ms, p95 ${format(summary(p95[kind]), 1)} ms`);
  }
  console.log(`drag of ${GROUP} notes: ${format(summary(drags.map((d) => d.messages / d.seconds)), 1)} item messages/s on the channel `
    + `(${format(summary(drags.map((d) => d.messages)), 0)} messages in ${format(summary(drags.map((d) => d.seconds)), 1)} s)`);

} finally {
  await browser.close();
  server.stop();
  await backend.stop();
  cluster.stop();
}
