// A first-time user: the welcome's six slides, then the canvas tutorial walked by real input, with
// every coach mark's target on screen; skipping, returning, and boards other people receive.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { click, drag } from '../support/board-pointer.mjs';
import { centreOf, press, until, walkOnboarding, walkTutorial } from '../support/tutorial-walk.mjs';

const session = pageSession();
const ONBOARDING_KEY = 'quorvane.onboarding.v1';
const TUTORIAL_KEY = 'quorvane.tutorial.v2';
const done = (version) => JSON.stringify({ completed: true, version, completedAt: '2026-01-01T00:00:00.000Z' });
const TITLES = ['Select the Note tool', 'Create a note', 'Edit the title', 'Finish editing', 'Switch to Move tool', 'Drag your note',
  'Right-click to create', 'Try the Annotate tool', 'Layers panel', 'Customise everything'];

const firstVisit = (options = {}) => session.open({ firstVisit: true, ...options });
const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), key);

test('a first run walks the welcome and the whole tutorial, each target on screen', async () => {
  const page = await firstVisit();
  await walkOnboarding(page, { theme: 'midnight' });
  const after = await page.evaluate(() => ({
    title: document.getElementById('project-title-text').textContent,
    scale: state.scale,
    theme: document.documentElement.classList.contains('midnight-mode'),
    storedTheme: JSON.parse(localStorage.getItem('quorvane.settings.v1')).theme,
  }));
  assert.deepEqual(after, { title: 'My First Project', scale: 0.74, theme: true, storedTheme: 'midnight' });
  assert.equal((await stored(page, ONBOARDING_KEY)).completed, true);

  const steps = await walkTutorial(page, { headerTarget: '#cloud-account-btn', waitForLayersStep: true });
  assert.deepEqual(steps.map((step) => step.title), TITLES);
  steps.forEach((step, i) => {
    assert.equal(step.counter, `Step ${i + 1} of 10`);
    assert.deepEqual([step.shown, step.onTop, step.lit], [true, true, true], `${step.title}: ${JSON.stringify(step)}`);
  });
  assert.match(await page.textContent('.tutorial-canvas-message'), /The canvas is all yours/);
  assert.ok(await page.locator('#tutorial-confetti').count() === 1, 'confetti falls');
  // The pen is still chosen: pressing the message's button draws nothing under it.
  await press(page, '.tutorial-got-it-btn');
  await until(page, () => !document.getElementById('tutorial-overlay') && !document.querySelector('.tutorial-canvas-message'),
    null, { what: 'the tutorial to leave' });
  assert.equal((await stored(page, TUTORIAL_KEY)).version, 2);
  const notes = await page.evaluate(() => [...document.querySelectorAll('#canvas-content > .note')].map((n) => n.querySelector('.note-title').textContent));
  assert.equal(notes.length, 1);
  assert.match(notes[0], /renamed$/);
  assert.deepEqual(await page.evaluate(() => [state.tool, Object.keys(state.lines).length]), ['pen', 0]);
});

test('Escape does nothing on the welcome slide, skips on any later one, and a skipped welcome stays away', async () => {
  const page = await firstVisit();
  await until(page, () => !document.getElementById('boot-loading-overlay')
    && getComputedStyle(document.getElementById('onboarding-overlay')).display === 'flex', null, { timeout: 30000 });
  await page.keyboard.press('Escape');
  await page.waitForTimeout(700);
  assert.equal(await page.locator('#onboarding-overlay').isVisible(), true);
  await page.keyboard.press('ArrowRight');
  await until(page, () => document.querySelectorAll('.onboarding-dot')[1].classList.contains('active'));
  await page.keyboard.press('Escape');
  await until(page, () => !document.getElementById('onboarding-overlay'), null, { what: 'the welcome to leave' });
  await page.waitForTimeout(500);
  assert.equal(await page.locator('#tutorial-overlay').count(), 0, 'a skipped welcome starts no tutorial');
  assert.equal((await stored(page, ONBOARDING_KEY)).completed, true);
  assert.equal(await stored(page, TUTORIAL_KEY), null);

  await page.reload();
  await until(page, () => document.readyState === 'complete' && !document.getElementById('boot-loading-overlay'), null, { timeout: 30000 });
  await page.waitForTimeout(500);
  assert.equal(await page.locator('#onboarding-overlay').isVisible(), false);
});

test('with animations off, finishing removes the welcome at once, fits a tall window and starts the tutorial', async () => {
  const page = await firstVisit({
    viewport: { width: 1600, height: 1440 },
    storage: { 'quorvane.settings.v1': JSON.stringify({ animationsEnabled: false }) },
  });
  // Times taken in the page itself, so a slow test driver cannot stretch them: the press, whether
  // the welcome was gone by the next task, and when the first card showed.
  await page.evaluate(() => {
    document.addEventListener('click', (event) => {
      if (!event.target.closest('#onboarding-launch-btn')) return;
      window.launchPressedAt = performance.now();
      setTimeout(() => { window.welcomeGoneAtOnce = !document.getElementById('onboarding-overlay'); }, 0);
    }, true);
    new MutationObserver((changes, observer) => {
      if (!document.querySelector('.tutorial-tooltip.visible')) return;
      window.firstCardAt = performance.now();
      observer.disconnect();
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  });
  await walkOnboarding(page);
  await until(page, () => window.firstCardAt, null, { what: 'the tutorial' });
  const times = await page.evaluate(() => ({ gone: window.welcomeGoneAtOnce, after: window.firstCardAt - window.launchPressedAt }));
  assert.equal(times.gone, true, 'the welcome leaves at once');
  // 300 ms, then the first card 150 ms after the tutorial starts; timers may run late on a busy
  // machine, never early.
  assert.ok(times.after >= 440 && times.after < 6000, `tutorial after ${times.after} ms`);
  await until(page, () => Math.abs(state.scale - 1.33) < 1e-9, null, { what: 'the zoom of a 1440 px high window' });
  await page.keyboard.press('Escape');
});

test('starting with the note tool chosen begins at creating a note, and Escape ends the tutorial for good', async () => {
  const page = await session.openBoard({ storage: { [TUTORIAL_KEY]: 'not json' } });
  await page.evaluate(() => { window.setTool('note'); window.startCanvasTutorial(); });
  await until(page, () => document.querySelector('.tutorial-tooltip.visible .tutorial-step-counter')?.textContent === 'Step 1 of 9'
    && document.querySelector('.tutorial-tooltip-title').textContent === 'Create a note', null, { what: 'the first card' });
  await page.keyboard.press('Escape');
  await until(page, () => !document.getElementById('tutorial-overlay'));
  assert.equal((await stored(page, TUTORIAL_KEY)).completed, true);
  await page.evaluate(() => window.startCanvasTutorial());
  await page.waitForTimeout(400);
  assert.equal(await page.locator('#tutorial-overlay').count(), 0);
});

test('a note made any way counts as the created one, and a click on it without movement is no drag', async () => {
  const page = await session.openBoard({ storage: { [TUTORIAL_KEY]: JSON.stringify({ completed: false }) } });
  const title = () => page.evaluate(() => document.querySelector('.tutorial-tooltip.visible .tutorial-tooltip-title')?.textContent);
  const reach = (wanted) => until(page, (t) => document.querySelector('.tutorial-tooltip.visible .tutorial-tooltip-title')?.textContent === t,
    wanted, { what: wanted });
  await page.evaluate(() => window.startCanvasTutorial());
  await press(page, '#tool-note');
  await reach('Create a note');
  // As a paste or a collaborator would add it, not through the creator.
  const id = await page.evaluate(() => window.createNote(499800, 499800, 'pasted'));
  await reach('Edit the title');
  const header = `#${id} .note-header`;
  const at = await press(page, header);
  await page.mouse.dblclick(at.x, at.y);
  await reach('Finish editing');
  const board = await page.evaluate(() => document.getElementById('canvas-viewport').getBoundingClientRect().toJSON());
  await click(page, board.left + 120, board.top + 120);
  await reach('Switch to Move tool');
  await press(page, '#tool-move');
  await reach('Drag your note');
  await press(page, header);
  await page.waitForTimeout(700);
  assert.equal(await title(), 'Drag your note');
  const from = await centreOf(page, header);
  await drag(page, [[from.x, from.y], [from.x + 30, from.y + 20], [from.x + 60, from.y + 40]]);
  await reach('Right-click to create');
});

// A board other people receive: the welcome still greets, but no practice notes are asked for.
for (const [name, options] of [
  ['opened from a share link', { path: '/canvas/index.html?project=3f2c9a10-shared' }],
  ['a cloud project open', { beforeLoad: (p) => p.addInitScript(() => {
    document.addEventListener('DOMContentLoaded', () => {
      window.setCloudProject({ id: 'p-team', name: 'Team board', visibility: 'team' });
    });
  }) }],
]) {
  test(`finishing the welcome over a board ${name} starts no tutorial and keeps it for later`, async () => {
    const page = await firstVisit(options);
    await walkOnboarding(page);
    await page.waitForTimeout(700);
    assert.equal(await page.locator('#tutorial-overlay').count(), 0);
    assert.equal(await stored(page, TUTORIAL_KEY), null);
  });
}
