// The interface sound engine, heard through an OfflineAudioContext that stands in for the
// platform's audio output: which plays are audible or silent under the switches and volumes,
// cooldowns, the master fade, and how stored audio settings are read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, watchPage, pauseClock } from '../support/page-harness.mjs';

const session = pageSession();
const AUDIO_KEY = 'quorvane.audio.v1';
const WINDOW_SECONDS = 1;
const AUDIBLE = 0.01;
const SILENT = 1e-4;

// Every AudioContext the page makes renders offline instead, long enough for `seconds` windows.
// The test drives its time: the engine's own resume (asking a suspended output to run) is
// accepted and does nothing, and the test continues the render once a step has been scheduled.
function offlineAudio(seconds) {
  const RATE = 22050;
  window.__contexts = [];
  window.AudioContext = class extends OfflineAudioContext {
    constructor() {
      super(1, RATE * seconds, RATE);
      window.__contexts.push(this);
    }

    resume() {
      return Promise.resolve();
    }

    continueRender() {
      return super.resume();
    }
  };
}

async function openWithOfflineAudio(options = {}, seconds = 24) {
  return session.open({
    ...options,
    beforeLoad: async (page) => {
      await page.addInitScript(offlineAudio, seconds);
      if (options.beforeLoad) await options.beforeLoad(page);
    },
  });
}

// Runs one step per window of the offline render: after its wait (real milliseconds, for
// cooldowns to pass), each step's engine calls, then its plays, at the window's start. The audio
// context must exist already. The rendered samples stay in the page as window.__rendered; returns
// whether there was a context to render.
function renderSteps(page, steps) {
  return page.evaluate(async ({ steps, windowSeconds }) => {
    const ctx = window.__contexts[0];
    if (!ctx) return false;
    const runStep = (step) => {
      for (const [name, ...args] of step.calls || []) SoundEngine[name](...args);
      for (const id of step.play || []) SoundEngine.play(id);
    };
    for (const [index, step] of steps.entries()) {
      for (const [offset, laterStep] of step.later || []) {
        ctx.suspend(index * windowSeconds + offset).then(() => {
          runStep(laterStep);
          ctx.continueRender();
        });
      }
      if (index === 0) {
        runStep(step);
        continue;
      }
      ctx.suspend(index * windowSeconds).then(async () => {
        if (step.wait) await new Promise((resolve) => setTimeout(resolve, step.wait));
        runStep(step);
        ctx.continueRender();
      });
    }
    const buffer = await ctx.startRendering();
    window.__rendered = { samples: buffer.getChannelData(0), rate: buffer.sampleRate };
    return true;
  }, { steps, windowSeconds: WINDOW_SECONDS });
}

// The peak of each window, or of its [from, to) seconds.
async function renderWindows(page, steps, part = [0, WINDOW_SECONDS]) {
  if (!await renderSteps(page, steps)) return null;
  return page.evaluate(({ count, windowSeconds, part }) => {
    const { samples, rate } = window.__rendered;
    return Array.from({ length: count }, (_, index) => {
      const start = index * windowSeconds;
      let peak = 0;
      for (let i = Math.floor((start + part[0]) * rate); i < Math.floor((start + part[1]) * rate); i++) {
        peak = Math.max(peak, Math.abs(samples[i]));
      }
      return peak;
    });
  }, { count: steps.length, windowSeconds: WINDOW_SECONDS, part });
}

// The first gesture creates the audio context, as it does for a user, once the frame after it
// is drawn; under a paused fake clock the test runs the clock to that frame. F2 is bound to nothing.
async function createContext(page, { clock = false } = {}) {
  await page.keyboard.press('F2');
  if (clock) await page.clock.runFor(100);
  await page.waitForFunction(() => window.__contexts.length > 0, null, { timeout: 10000 });
  assert.equal(await page.evaluate(() => window.__contexts.length), 1, 'the first gesture creates the audio context');
}

const ALL_SOUNDS = ['note-create', 'note-delete', 'note-paste', 'note-move', 'pen-stroke', 'eraser', 'shape-commit',
  'tool-switch', 'modal-open', 'modal-close', 'button-click', 'hover-tick', 'error-tone', 'success-tone',
  'user-join', 'user-leave', 'collab-action'];
const OFF_BY_DEFAULT = ['hover-tick', 'collab-action'];

test('each sound is heard with the defaults except the two that start switched off, which are heard once enabled', async () => {
  const page = await openWithOfflineAudio({}, ALL_SOUNDS.length + OFF_BY_DEFAULT.length + 1);
  await createContext(page);
  const steps = [{ play: [] }, ...ALL_SOUNDS.map((id) => ({ play: [id] })),
    ...OFF_BY_DEFAULT.map((id) => ({ calls: [['setSoundEnabled', id, true]], play: [id] }))];
  const peaks = await renderWindows(page, steps);
  assert.ok(peaks[0] < SILENT, 'nothing plays before the first play');
  ALL_SOUNDS.forEach((id, index) => {
    const peak = peaks[index + 1];
    if (OFF_BY_DEFAULT.includes(id)) assert.ok(peak < SILENT, `${id} is silent by default (${peak})`);
    else assert.ok(peak > AUDIBLE, `${id} is heard by default (${peak})`);
  });
  OFF_BY_DEFAULT.forEach((id, index) => {
    const peak = peaks[ALL_SOUNDS.length + 1 + index];
    assert.ok(peak > AUDIBLE, `${id} is heard once enabled (${peak})`);
  });
});

// Each sound's pitch and length: the frequency it starts at (the first tone of a two-tone sound),
// the one a glide reaches, and when it has ended (the last tone's offset plus its stop). Noise has
// no pitch. Times are seconds after the sound starts.
const SHAPES = [
  { id: 'note-create', from: 420, to: 820, glideBy: 0.05, end: 0.2 },
  { id: 'note-delete', from: 620, to: 180, glideBy: 0.22, end: 0.24 },
  { id: 'note-paste', from: 880, end: 0.12 },
  { id: 'note-move', from: 180, to: 120, glideBy: 0.08, end: 0.12 },
  { id: 'pen-stroke', end: 0.13 },
  { id: 'eraser', end: 0.2 },
  { id: 'shape-commit', from: 700, to: 1100, glideBy: 0.04, end: 0.1 },
  { id: 'tool-switch', from: 540, end: 0.1 },
  { id: 'modal-open', from: 220, to: 540, glideBy: 0.18, end: 0.24 },
  { id: 'modal-close', from: 540, to: 220, glideBy: 0.16, end: 0.2 },
  { id: 'button-click', from: 1000, end: 0.05 },
  { id: 'hover-tick', from: 1800, end: 0.03 },
  { id: 'error-tone', from: 330, end: 0.28 },
  { id: 'success-tone', from: 523, end: 0.28 },
  { id: 'user-join', from: 659, end: 0.6 },
  { id: 'user-leave', from: 440, to: 220, glideBy: 0.4, end: 0.5 },
  { id: 'collab-action', from: 1400, end: 0.05 },
];
const EARLY = [0.002, 0.022];
const TAIL_MARGIN = 0.02;

// The mean frequency over [a, b] of an exponential glide from `from` to `to` reached at glideBy.
function meanFrequency({ from, to, glideBy }, [a, b]) {
  if (!to) return from;
  const at = (t) => (t >= glideBy ? to : from * (to / from) ** (t / glideBy));
  const steps = 200;
  let sum = 0;
  for (let i = 0; i < steps; i++) sum += at(a + ((i + 0.5) * (b - a)) / steps);
  return sum / steps;
}

test('each sound starts at its pitch, glides to its target, and is silent once it has ended', async () => {
  const page = await openWithOfflineAudio({}, SHAPES.length + 1);
  await createContext(page);
  const steps = [{ calls: [['setSoundEnabled', 'hover-tick', true], ['setSoundEnabled', 'collab-action', true]] },
    ...SHAPES.map(({ id }) => ({ play: [id] }))];
  assert.equal(await renderSteps(page, steps), true);
  const early = (shape) => [EARLY[0], Math.min(EARLY[1], shape.glideBy ?? 1)];
  const late = (shape) => [shape.glideBy + 0.003, Math.min(shape.glideBy + 0.03, shape.end - 0.003)];
  const spans = SHAPES.map((shape) => ({ early: early(shape), late: shape.to ? late(shape) : null, end: shape.end }));
  const measured = await page.evaluate(({ spans, windowSeconds, margin }) => {
    const { samples, rate } = window.__rendered;
    // Upward zero crossings over [a, b) seconds after `start`, as a frequency.
    const frequency = (start, [a, b]) => {
      const crossings = [];
      for (let i = start + Math.ceil(a * rate); i < start + Math.floor(b * rate); i++) {
        if (samples[i - 1] < 0 && samples[i] >= 0) crossings.push(i - samples[i] / (samples[i] - samples[i - 1]));
      }
      return crossings.length < 2 ? 0 : ((crossings.length - 1) * rate) / (crossings.at(-1) - crossings[0]);
    };
    return spans.map((span, index) => {
      const windowStart = Math.floor((index + 1) * windowSeconds * rate);
      let start = windowStart;
      while (start < windowStart + rate && samples[start] === 0) start++;
      let tail = 0;
      for (let i = start + Math.ceil((span.end + margin) * rate); i < windowStart + windowSeconds * rate; i++) {
        tail = Math.max(tail, Math.abs(samples[i]));
      }
      return { early: frequency(start, span.early), late: span.late ? frequency(start, span.late) : null, tail };
    });
  }, { spans, windowSeconds: WINDOW_SECONDS, margin: TAIL_MARGIN });
  SHAPES.forEach((shape, index) => {
    const seen = measured[index];
    assert.ok(seen.tail < SILENT, `${shape.id}: silent ${TAIL_MARGIN} s after ${shape.end} s (${seen.tail})`);
    if (!shape.from) return;
    const near = (value, wanted) => Math.abs(value - wanted) / wanted < 0.015;
    const startsAt = meanFrequency(shape, spans[index].early);
    assert.ok(near(seen.early, startsAt), `${shape.id}: starts near ${startsAt.toFixed(0)} Hz (${seen.early.toFixed(0)})`);
    if (shape.to) assert.ok(near(seen.late, shape.to), `${shape.id}: reaches ${shape.to} Hz (${seen.late.toFixed(0)})`);
  });
});

test('switches and volumes silence a play; the next play after switching back is heard', async () => {
  const cases = [
    ['master switch off', [['setMasterEnabled', false]], [['setMasterEnabled', true]]],
    ['master volume 0', [['setMasterVolume', 0]], [['setMasterVolume', 0.7]]],
    ['group switched off', [['setGroupEnabled', 'notes', false]], [['setGroupEnabled', 'notes', true]]],
    ['group volume 0', [['setGroupVolume', 'notes', 0]], [['setGroupVolume', 'notes', 1]]],
    ['sound switched off', [['setSoundEnabled', 'note-delete', false]], [['setSoundEnabled', 'note-delete', true]]],
    ['sound volume 0 (a slider text)', [['setSoundVolume', 'note-delete', '0']], [['setSoundVolume', 'note-delete', 1]]],
  ];
  const page = await openWithOfflineAudio({}, cases.length * 2 + 1);
  await createContext(page);
  // The master gain glides to a new volume, so each play comes 200 ms after its change.
  const steps = [{ play: [] }];
  for (const [, off, on] of cases) {
    steps.push({ calls: off, wait: 100, later: [[0.2, { play: ['note-delete'] }]] });
    steps.push({ calls: on, wait: 100, later: [[0.2, { play: ['note-delete'] }]] });
  }
  const peaks = await renderWindows(page, steps);
  cases.forEach(([name], index) => {
    assert.ok(peaks[1 + index * 2] < SILENT, `${name}: silent (${peaks[1 + index * 2]})`);
    assert.ok(peaks[2 + index * 2] > AUDIBLE, `${name}, switched back: heard (${peaks[2 + index * 2]})`);
  });
});

test('turning the master off while a sound plays fades it out at once; a sound left alone rings on', async () => {
  const page = await openWithOfflineAudio({}, 3);
  await createContext(page);
  // user-join rings for half a second; in the second window the master goes off after 50 ms.
  const steps = [{ play: ['user-join'] }, { play: ['user-join'], wait: 600, later: [[0.05, { calls: [['setMasterEnabled', false]] }]] }, {}];
  const start = await renderWindows(page, steps, [0, 0.05]);
  assert.ok(start[0] > AUDIBLE && start[1] > AUDIBLE, `both start normally (${start})`);
  const page2 = await openWithOfflineAudio({}, 3);
  await createContext(page2);
  const tail = await renderWindows(page2, steps, [0.25, 0.45]);
  assert.ok(tail[0] > AUDIBLE, `undisturbed, the sound still rings after 250 ms (${tail[0]})`);
  assert.ok(tail[1] < tail[0] / 100, `after the switch it has faded out (${tail[1]})`);
});

test('a repeat within the cooldown is dropped; a disabled play starts no cooldown', async () => {
  const page = await openWithOfflineAudio({ clock: true }, 1);
  await pauseClock(page);
  await createContext(page, { clock: true });
  // Each case uses its own sound, so one case's cooldown never reaches the next.
  const cases = [
    { name: 'one play', sound: 'tool-switch', gaps: [], heard: 1 },
    { name: '30 ms apart (60 ms cooldown)', sound: 'note-create', gaps: [30], heard: 1 },
    { name: '70 ms apart (60 ms cooldown)', sound: 'note-delete', gaps: [70], heard: 2 },
    { name: '70 ms apart (100 ms cooldown)', sound: 'note-move', gaps: [70], heard: 1 },
    { name: 'group off for the first play', sound: 'note-paste', gaps: [0], first: [['setGroupEnabled', 'notes', false]],
      between: [['setGroupEnabled', 'notes', true]], heard: 1 },
  ];
  await page.evaluate(() => {
    const ctx = window.__contexts[0];
    window.__started = 0;
    for (const name of ['createOscillator', 'createBufferSource']) {
      const create = ctx[name].bind(ctx);
      ctx[name] = () => {
        const node = create();
        const start = node.start.bind(node);
        node.start = (...args) => {
          window.__started += 1;
          return start(...args);
        };
        return node;
      };
    }
  });
  for (const { name, sound, gaps, first = [], between = [], heard } of cases) {
    const playAfter = (calls) => page.evaluate(([list, id]) => {
      for (const [method, ...args] of list) SoundEngine[method](...args);
      SoundEngine.play(id);
    }, [calls, sound]);
    const before = await page.evaluate(() => window.__started);
    await playAfter(first);
    for (const gap of gaps) {
      await page.clock.runFor(gap);
      await playAfter(between);
    }
    const sources = await page.evaluate(() => window.__started) - before;
    const perPlay = sound === 'note-paste' ? 2 : 1;
    assert.equal(sources / perPlay, heard, `${name}: heard ${heard} time(s)`);
  }
});

// The engine's settings as a new window of the same profile reads them at load. The old one
// stays open: a reload or close would cut off the icon requests it may still have in flight.
async function readInNewWindow(page) {
  const next = await page.context().newPage();
  session.opened.push({ context: page.context(), problems: watchPage(next), expected: [] });
  await next.goto(page.url(), { waitUntil: 'load' });
  return next.evaluate(() => SoundEngine.getSettings());
}

test('stored audio settings are read field by field over the defaults, and the setters store theirs', async () => {
  const page = await session.open();
  const defaults = await page.evaluate(() => SoundEngine.getSettings());
  assert.equal(defaults.masterVolume, 0.7);
  assert.deepEqual(Object.keys(defaults.sounds), ALL_SOUNDS);
  const cases = [
    { stored: null, expect: {} },
    { stored: 'not json', expect: {} },
    { stored: { masterVolume: 3, masterEnabled: 'no', groups: { ui: { enabled: false }, tools: 'loud' },
      sounds: { 'note-paste': { enabled: false, volume: 0.3 }, 'note-create': { enabled: true },
        'hover-tick': { volume: 0.5 }, 'made-up': { enabled: true } } },
    expect: { masterVolume: 1, masterEnabled: true, groups: { ui: { enabled: false, volume: 1 } },
      sounds: { 'note-paste': { enabled: false, volume: 0.3 }, 'note-create': { enabled: true, volume: 1 },
        'hover-tick': { enabled: false, volume: 0.5 } } } },
    { stored: { masterVolume: 'loud', masterEnabled: false, sounds: { 'note-create': { volume: 'x', enabled: 'no' } } },
      expect: { masterVolume: 0.7, masterEnabled: false, sounds: { 'note-create': { enabled: true, volume: 1 } } } },
    { stored: { masterVolume: -1 }, expect: { masterVolume: 0 } },
  ];
  for (const { stored, expect } of cases) {
    const settings = await page.evaluate(async ([key, value]) => {
      if (value === null) localStorage.removeItem(key);
      else localStorage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));
      return null;
    }, [AUDIO_KEY, stored]);
    assert.equal(settings, null);
    const loaded = await readInNewWindow(page);
    const wanted = {
      ...defaults,
      ...expect,
      groups: { ...defaults.groups, ...(expect.groups || {}) },
      sounds: { ...defaults.sounds, ...(expect.sounds || {}) },
    };
    assert.deepEqual(loaded, wanted, JSON.stringify(stored));
  }

  const afterSetters = await page.evaluate((key) => {
    localStorage.removeItem(key);
    SoundEngine.resetSettings();
    SoundEngine.setMasterVolume('nope');
    SoundEngine.setGroupVolume('tools', 7);
    SoundEngine.setSoundEnabled('hover-tick', 1);
    SoundEngine.setSoundVolume('no-such-sound', 0.2);
    SoundEngine.setGroupEnabled('no-such-group', false);
    return JSON.parse(localStorage.getItem(key));
  }, AUDIO_KEY);
  assert.equal(afterSetters.masterVolume, 0.7);
  assert.deepEqual(afterSetters.groups.tools, { enabled: true, volume: 1 });
  assert.deepEqual(afterSetters.sounds['hover-tick'], { enabled: true, volume: 1 });
  assert.deepEqual(Object.keys(afterSetters), ['masterEnabled', 'masterVolume', 'groups', 'sounds']);
  assert.equal(afterSetters.sounds['no-such-sound'], undefined);
  assert.equal(afterSetters.groups['no-such-group'], undefined);
  assert.deepEqual((await readInNewWindow(page)).sounds['hover-tick'], { enabled: true, volume: 1 });
});

test('the first gesture creates the audio context and asks a suspended one to run', async () => {
  const page = await session.open({
    beforeLoad: (p) => p.addInitScript(() => {
      window.__audio = { created: 0, resumed: 0 };
      window.AudioContext = class extends OfflineAudioContext {
        constructor() {
          super(1, 22050, 22050);
          window.__audio.created += 1;
        }
        resume() {
          window.__audio.resumed += 1;
          return Promise.resolve();
        }
      };
    }),
  });
  assert.deepEqual(await page.evaluate(() => window.__audio), { created: 0, resumed: 0 }, 'no context before a gesture');
  // Opening the audio output may hold the page for a while: not inside the gesture's own task.
  await page.evaluate(() => window.addEventListener('keydown', () => {
    window.__audio.inKeyTask = window.__audio.created;
  }, { once: true }));
  await page.keyboard.press('F2');
  await page.mouse.click(5, 5);
  await page.evaluate(() => SoundEngine.play('note-create'));
  await page.waitForFunction(() => window.__audio.created > 0 && window.__audio.resumed > 0, null, { timeout: 10000 });
  const after = await page.evaluate(() => window.__audio);
  assert.equal(after.inKeyTask, 0, 'no context is made inside the key press');
  assert.equal(after.created, 1, 'one context for the page');
  assert.ok(after.resumed >= 1, 'the suspended context is asked to run');
});

test('a sound the first key press plays is heard once the audio context exists, once', async () => {
  const page = await openWithOfflineAudio({}, 2);
  await page.evaluate(() => window.addEventListener('keydown', () => SoundEngine.play('note-create'), { once: true }));
  await createContext(page);
  const peaks = await renderWindows(page, [{ play: [] }, { play: [] }]);
  assert.ok(peaks[0] > AUDIBLE, `the waiting sound plays at the start (${peaks[0]})`);
  assert.ok(peaks[1] < SILENT, `and only once (${peaks[1]})`);
});

// What the browser counts as a gesture lets audio start: a modifier alone or Escape does not.
test('a modifier key alone or Escape makes no audio context; the next key that is a gesture does', async () => {
  const page = await openWithOfflineAudio({}, 1);
  const settled = () => page.evaluate(() => new Promise((resolve) => {
    requestAnimationFrame(() => requestAnimationFrame(() => requestIdleCallback(resolve)));
  }));
  for (const key of ['Shift', 'Control', 'Alt', 'Escape']) {
    await page.keyboard.press(key);
    await settled();
    assert.equal(await page.evaluate(() => window.__contexts.length), 0, `${key} alone`);
  }
  await createContext(page);
});
