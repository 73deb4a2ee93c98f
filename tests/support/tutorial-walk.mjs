// Walks the first-run welcome and the canvas tutorial as a user does, by real pointer and key
// input, in a page driven by either Playwright (browser tests) or Puppeteer (the desktop program).
// At every coach mark it notes what the user sees: the card's title, text and counter, and whether the
// target is on screen, on top where it is drawn, and inside the spotlight.
import { click, drag, frames } from './board-pointer.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function until(page, check, arg, { timeout = 15000, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await page.evaluate(check, arg).catch(() => null);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(60);
  }
}

// The centre of an element as drawn (chrome may be zoomed by the interface scale), once nothing
// that moves it is still running: cards and dialogs slide and rise in.
export async function centreOf(page, selector) {
  return until(page, (sel) => {
    const el = document.querySelector(sel);
    if (!el) return null;
    const moving = document.getAnimations().some((animation) => animation.playState === 'running'
      && animation.effect?.getComputedTiming().endTime !== Infinity && animation.effect?.target?.contains?.(el));
    if (moving) return null;
    const rect = window.getChromeScreenRect ? window.getChromeScreenRect(el) : el.getBoundingClientRect();
    return rect.width > 0 ? { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 } : null;
  }, selector, { what: selector });
}

export async function press(page, selector, options = {}) {
  const at = await centreOf(page, selector);
  await click(page, at.x, at.y, options);
  return at;
}

// Slides of the welcome, left by their own buttons; `theme` is picked on the theme slide.
export async function walkOnboarding(page, { theme = null } = {}) {
  await until(page, () => getComputedStyle(document.getElementById('onboarding-overlay') || document.body).display === 'flex'
    && !document.getElementById('boot-loading-overlay'), null, { what: 'the welcome', timeout: 30000 });
  await press(page, '#onboarding-get-started');
  for (let slide = 1; slide < 5; slide++) {
    await until(page, (n) => document.querySelectorAll('.onboarding-dot')[n]?.classList.contains('active'), slide, { what: `slide ${slide + 1}` });
    if (slide === 3 && theme) await press(page, `.onboarding-theme-swatch[data-theme="${theme}"]`);
    if (slide < 4) await press(page, '#onboarding-next');
  }
  await press(page, '#onboarding-skip-signin');
  await until(page, () => document.querySelectorAll('.onboarding-dot')[5]?.classList.contains('active'), null, { what: 'the last slide' });
  await press(page, '#onboarding-launch-btn');
  await until(page, () => !document.getElementById('onboarding-overlay'), null, { what: 'the welcome to leave' });
}

// What the current coach mark shows, once its card has settled for the step titled `title`.
async function coachMark(page, title) {
  return until(page, (wanted) => {
    const card = document.querySelector('.tutorial-tooltip.visible');
    if (!card || card.querySelector('.tutorial-tooltip-title')?.textContent !== wanted) return null;
    return { title: wanted, counter: card.querySelector('.tutorial-step-counter').textContent,
      body: card.querySelector('.tutorial-tooltip-body').textContent };
  }, title, { what: `the step "${title}"` });
}

// Whether the element (or, for a board area, the lit rectangle) is shown inside the window, is what
// a press at its centre reaches, and lies inside the spotlight once the spotlight has moved there.
async function targetSeen(page, selector) {
  return until(page, (sel) => {
    const spotlight = document.querySelector('.tutorial-spotlight');
    if (spotlight.getAnimations().some((animation) => animation.playState === 'running')) return null;
    const spot = spotlight.getBoundingClientRect();
    const el = sel ? document.querySelector(sel) : null;
    if (sel && !el) return { shown: false };
    const r = el ? window.getChromeScreenRect(el)
      : { left: spot.left + 10, top: spot.top + 10, width: spot.width - 20, height: spot.height - 20 };
    if (r.width === 0 || r.height === 0) return { shown: false };
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const inWindow = r.left >= 0 && r.top >= 0 && r.left + r.width <= innerWidth && r.top + r.height <= innerHeight;
    const onTop = el ? Boolean(hit && (el === hit || el.contains(hit))) : Boolean(hit?.closest('#canvas-viewport'));
    const near = (a, b) => Math.abs(a - b) < 2;
    const lit = near(spot.left, r.left - 10) && near(spot.top, r.top - 10) && near(spot.width, r.width + 20)
      && near(spot.height, r.height + 20);
    return { shown: inWindow && getComputedStyle(el || hit).visibility !== 'hidden', onTop, lit };
  }, selector, { what: `the spotlight on ${selector}` });
}

const noteHeader = (page) => page.evaluate(() => `#${CSS.escape(document.querySelector('#canvas-content > .note').id)} .note-header`);

// Every step of the tutorial, done as asked. `headerTarget` is the selector the settings step
// should light in this layout. Gives what each step showed, in order.
export async function walkTutorial(page, { headerTarget, waitForLayersStep = false } = {}) {
  const seen = [];
  const look = async (title, selector, act) => {
    const mark = await coachMark(page, title);
    const target = await targetSeen(page, typeof selector === 'function' ? await selector() : selector);
    seen.push({ ...mark, ...target });
    await act();
  };
  const viewportCentre = () => page.evaluate(() => {
    const r = document.getElementById('canvas-viewport').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });

  const startedWithNoteTool = await page.evaluate(() => state.tool === 'note');
  if (!startedWithNoteTool) await look('Select the Note tool', '#tool-note', () => press(page, '#tool-note'));
  await look('Create a note', null, async () => {
    const at = await viewportCentre();
    await click(page, at.x, at.y, { button: 'right' });
    await press(page, '#nc-create');
  });
  await look('Edit the title', () => noteHeader(page), async () => {
    const at = await centreOf(page, await noteHeader(page));
    await page.mouse.click(at.x, at.y, { clickCount: 2 });
  });
  await look('Finish editing', '#canvas-content > .note', async () => {
    await page.keyboard.type(' renamed');
    const at = await viewportCentre();
    await click(page, at.x + 250, at.y - 150);
  });
  await look('Switch to Move tool', '#tool-move', () => press(page, '#tool-move'));
  await look('Drag your note', '#canvas-content > .note', async () => {
    const at = await centreOf(page, await noteHeader(page));
    await drag(page, [[at.x, at.y], [at.x + 20, at.y + 10], [at.x + 60, at.y + 40], [at.x + 90, at.y + 60]]);
  });
  await look('Right-click to create', null, async () => {
    const at = await viewportCentre();
    await click(page, at.x - 200, at.y + 120, { button: 'right' });
    await until(page, () => getComputedStyle(document.getElementById('modal-create')).display !== 'none', null, { what: 'the composer' });
    await press(page, '#nc-close');
  });
  await look('Try the Annotate tool', '#tool-pen', () => press(page, '#tool-pen'));
  await look('Layers panel', '#layer-panel', () => (waitForLayersStep ? null : press(page, '.tutorial-next-btn')));
  await look('Customise everything', headerTarget, () => press(page, '.tutorial-next-btn'));
  await until(page, () => document.querySelector('.tutorial-canvas-message.visible')?.textContent, null, { what: 'the closing message' });
  return seen;
}
