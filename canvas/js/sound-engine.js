// Interface sounds synthesised with Web Audio (oscillators and filtered noise under gain
// envelopes, no audio files): the sound table, the stored volumes and switches, and cooldowns.
// It knows nothing of the application; the sound hooks decide when a sound plays.
(function () {
  'use strict';

  const STORAGE_KEY = 'quorvane.audio.v1';
  const DEFAULT_MASTER_VOLUME = 0.7;
  const MASTER_TIME_CONSTANT = 0.02;
  const MASTER_SETTLE_SECONDS = MASTER_TIME_CONSTANT * 5;
  const START_DELAY = 0.005;
  const ENVELOPE_FLOOR = 0.001;
  const IDLE_TIMEOUT_MS = 1000;
  const NOT_GESTURE_KEYS = ['Alt', 'AltGraph', 'CapsLock', 'Control', 'Fn', 'FnLock', 'Hyper', 'Meta', 'NumLock',
    'ScrollLock', 'Shift', 'Super', 'Symbol', 'SymbolLock', 'Escape'];

  const GROUPS = [
    { id: 'notes', label: 'Notes' },
    { id: 'tools', label: 'Drawing & Tools' },
    { id: 'ui', label: 'Interface' },
    { id: 'collab', label: 'Collaboration' },
  ];

  // Times are seconds after the sound's start. A tone glides exponentially from `from` to `to`
  // by `glideBy`; two-tone sounds play the same envelope on each tone, shifted by its offset.
  const SOUNDS = [
    { id: 'note-create', group: 'notes', label: 'Note created', cooldown: 60, on: true,
      tone: { type: 'sine', from: 420, to: 820, glideBy: 0.05 }, env: [0.35, 0.005, 0.18, 0.2] },
    { id: 'note-delete', group: 'notes', label: 'Note deleted', cooldown: 60, on: true,
      tone: { type: 'triangle', from: 620, to: 180, glideBy: 0.22 }, env: [0.32, 0.01, 0.22, 0.24] },
    { id: 'note-paste', group: 'notes', label: 'Paste', cooldown: 60, on: true,
      tones: { type: 'square', parts: [[880, 0], [1320, 0.04]] }, env: [0.18, 0.005, 0.06, 0.08] },
    { id: 'note-move', group: 'notes', label: 'Drag end thunk', cooldown: 100, on: true,
      tone: { type: 'triangle', from: 180, to: 120, glideBy: 0.08 }, env: [0.22, 0.005, 0.1, 0.12] },
    { id: 'pen-stroke', group: 'tools', label: 'Pen stroke complete', cooldown: 80, on: true,
      noise: { duration: 0.12, filter: 'highpass', frequency: 2000 }, env: [0.18, 0.01, 0.12, 0.13] },
    { id: 'eraser', group: 'tools', label: 'Eraser', cooldown: 120, on: true,
      noise: { duration: 0.18, filter: 'bandpass', frequency: 1500, q: 0.6 }, env: [0.16, 0.02, 0.18, 0.2] },
    { id: 'shape-commit', group: 'tools', label: 'Shape placed', cooldown: 80, on: true,
      tone: { type: 'triangle', from: 700, to: 1100, glideBy: 0.04 }, env: [0.28, 0.005, 0.08, 0.1] },
    { id: 'tool-switch', group: 'tools', label: 'Tool switch', cooldown: 60, on: true,
      tone: { type: 'sine', from: 540 }, env: [0.2, 0.005, 0.08, 0.1] },
    { id: 'modal-open', group: 'ui', label: 'Modal open', cooldown: 80, on: true,
      tone: { type: 'sine', from: 220, to: 540, glideBy: 0.18 }, env: [0.22, 0.02, 0.22, 0.24] },
    { id: 'modal-close', group: 'ui', label: 'Modal close', cooldown: 80, on: true,
      tone: { type: 'sine', from: 540, to: 220, glideBy: 0.16 }, env: [0.18, 0.01, 0.18, 0.2] },
    { id: 'button-click', group: 'ui', label: 'Button click', cooldown: 30, on: true,
      tone: { type: 'square', from: 1000 }, env: [0.14, 0.002, 0.04, 0.05] },
    { id: 'hover-tick', group: 'ui', label: 'Hover tick', cooldown: 40, on: false,
      tone: { type: 'sine', from: 1800 }, env: [0.06, 0.002, 0.025, 0.03] },
    { id: 'error-tone', group: 'ui', label: 'Error', cooldown: 200, on: true,
      tones: { type: 'triangle', parts: [[330, 0], [277, 0.08]] }, env: [0.22, 0.01, 0.18, 0.2] },
    { id: 'success-tone', group: 'ui', label: 'Success', cooldown: 200, on: true,
      tones: { type: 'sine', parts: [[523, 0], [659, 0.08]] }, env: [0.22, 0.01, 0.18, 0.2] },
    { id: 'user-join', group: 'collab', label: 'User joined', cooldown: 500, on: true,
      tones: { type: 'sine', parts: [[659, 0], [988, 0.05]] }, env: [0.18, 0.02, 0.5, 0.55] },
    { id: 'user-leave', group: 'collab', label: 'User left', cooldown: 500, on: true,
      tone: { type: 'sine', from: 440, to: 220, glideBy: 0.4 }, env: [0.18, 0.02, 0.45, 0.5] },
    { id: 'collab-action', group: 'collab', label: 'Remote action', cooldown: 200, on: false,
      tone: { type: 'sine', from: 1400 }, env: [0.05, 0.002, 0.04, 0.05] },
  ];
  const SOUND_BY_ID = new Map(SOUNDS.map((sound) => [sound.id, sound]));

  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

  // A number, or a text holding one (a slider's value); anything else gives the fallback.
  function clampVolume(value, fallback) {
    const numeric = typeof value === 'number' || (typeof value === 'string' && value.trim() !== '');
    const number = numeric ? Number(value) : Number.NaN;
    return Number.isFinite(number) ? Math.min(1, Math.max(0, number)) : fallback;
  }

  function defaultSettings() {
    return {
      masterEnabled: true,
      masterVolume: DEFAULT_MASTER_VOLUME,
      groups: Object.fromEntries(GROUPS.map((group) => [group.id, { enabled: true, volume: 1 }])),
      sounds: Object.fromEntries(SOUNDS.map((sound) => [sound.id, { enabled: sound.on, volume: 1 }])),
    };
  }

  // A stored entry is merged field by field over the default one: an entry that lacks its volume
  // (or holds a word there) keeps the default instead of turning the gain into NaN.
  function mergeEntries(defaults, stored) {
    if (!isPlainObject(stored)) return defaults;
    for (const id of Object.keys(defaults)) {
      const entry = own(stored, id) ? stored[id] : null;
      if (!isPlainObject(entry)) continue;
      const base = defaults[id];
      defaults[id] = {
        enabled: typeof entry.enabled === 'boolean' ? entry.enabled : base.enabled,
        volume: clampVolume(entry.volume, base.volume),
      };
    }
    return defaults;
  }

  function loadSettings() {
    const settings = defaultSettings();
    let stored = null;
    try {
      const text = localStorage.getItem(STORAGE_KEY);
      if (text === null) return settings;
      stored = JSON.parse(text);
    } catch (error) {
      return settings;
    }
    if (!isPlainObject(stored)) return settings;
    settings.masterEnabled = stored.masterEnabled !== false;
    settings.masterVolume = clampVolume(stored.masterVolume, DEFAULT_MASTER_VOLUME);
    mergeEntries(settings.groups, stored.groups);
    mergeEntries(settings.sounds, stored.sounds);
    return settings;
  }

  let settings = loadSettings();
  let context = null;
  let masterGain = null;
  let masterSettledAt = 0;
  let contextRequested = false;
  const lastPlayed = new Map();
  // Sounds accepted before the context exists; they start once it is made.
  const waitingSounds = [];

  function saveSettings() {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(settings));
    } catch (error) {
      console.warn('[SoundEngine] Could not store the audio settings:', error);
    }
  }

  const masterTarget = () => (settings.masterEnabled ? settings.masterVolume : 0);

  function ensureContext() {
    if (context) return context;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (typeof Context !== 'function') return null;
    try {
      const created = new Context();
      const gain = created.createGain();
      gain.gain.value = masterTarget();
      gain.connect(created.destination);
      context = created;
      masterGain = gain;
    } catch (error) {
      console.warn('[SoundEngine] AudioContext init failed:', error);
      return null;
    }
    return context;
  }

  // The platform allows sound only after a user gesture; a refused resume is tried again later.
  function resumeIfSuspended(ctx) {
    if (ctx.state !== 'suspended') return;
    try {
      const result = ctx.resume();
      if (result && typeof result.catch === 'function') result.catch(() => {});
    } catch (error) { /* tried again at the next play */ }
  }

  function moveMasterGain() {
    if (!context || !masterGain) return;
    masterGain.gain.setTargetAtTime(masterTarget(), context.currentTime, MASTER_TIME_CONSTANT);
    masterSettledAt = context.currentTime + MASTER_SETTLE_SECONDS;
  }

  // A gain node without input does not advance its automation in Chromium: a glide that ended
  // while nothing played would start over under the next sound, a blip at the old volume. Once
  // the glide is over, the master gain is pinned at its target.
  function pinSettledMaster(ctx) {
    if (ctx.currentTime < masterSettledAt) return;
    masterGain.gain.cancelScheduledValues(ctx.currentTime);
    masterGain.gain.setValueAtTime(masterTarget(), ctx.currentTime);
  }

  // Rises linearly from 0 to the peak, then falls exponentially to the floor; times after t.
  function envelope(ctx, output, t, [peak, peakAt, fallBy]) {
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0, t);
    gain.gain.linearRampToValueAtTime(peak, t + peakAt);
    gain.gain.exponentialRampToValueAtTime(ENVELOPE_FLOOR, t + fallBy);
    gain.connect(output);
    return gain;
  }

  function playTone(ctx, output, t, sound) {
    const { type, from, to, glideBy } = sound.tone;
    const oscillator = ctx.createOscillator();
    oscillator.type = type;
    oscillator.frequency.setValueAtTime(from, t);
    if (to) oscillator.frequency.exponentialRampToValueAtTime(to, t + glideBy);
    oscillator.connect(envelope(ctx, output, t, sound.env));
    oscillator.start(t);
    oscillator.stop(t + sound.env[3]);
  }

  function playTones(ctx, output, t, sound) {
    for (const [frequency, offset] of sound.tones.parts) {
      const start = t + offset;
      const oscillator = ctx.createOscillator();
      oscillator.type = sound.tones.type;
      oscillator.frequency.setValueAtTime(frequency, start);
      oscillator.connect(envelope(ctx, output, start, sound.env));
      oscillator.start(start);
      oscillator.stop(start + sound.env[3]);
    }
  }

  function playNoise(ctx, output, t, sound) {
    const { duration, filter: filterType, frequency, q } = sound.noise;
    const length = Math.floor(ctx.sampleRate * duration);
    const buffer = ctx.createBuffer(1, length, ctx.sampleRate);
    const samples = buffer.getChannelData(0);
    for (let i = 0; i < length; i++) samples[i] = Math.random() * 2 - 1;
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    const filter = ctx.createBiquadFilter();
    filter.type = filterType;
    filter.frequency.value = frequency;
    if (q !== undefined) filter.Q.value = q;
    source.connect(filter);
    filter.connect(envelope(ctx, output, t, sound.env));
    source.start(t);
    source.stop(t + sound.env[3]);
  }

  function schedule(ctx, sound) {
    pinSettledMaster(ctx);
    const group = settings.groups[sound.group];
    const entry = settings.sounds[sound.id];
    const output = ctx.createGain();
    output.gain.value = group.volume * entry.volume;
    output.connect(masterGain);
    const t0 = ctx.currentTime + START_DELAY;
    if (sound.tone) playTone(ctx, output, t0, sound);
    else if (sound.tones) playTones(ctx, output, t0, sound);
    else playNoise(ctx, output, t0, sound);
  }

  function scheduleLogged(ctx, sound) {
    try {
      schedule(ctx, sound);
    } catch (error) {
      console.warn('[SoundEngine] gen failed for', sound.id, error);
    }
  }

  function startContext() {
    contextRequested = false;
    const ctx = ensureContext();
    const sounds = waitingSounds.splice(0);
    if (!ctx) return;
    resumeIfSuspended(ctx);
    for (const sound of sounds) scheduleLogged(ctx, sound);
  }

  function whenIdle(callback) {
    if (typeof requestIdleCallback === 'function') requestIdleCallback(callback, { timeout: IDLE_TIMEOUT_MS });
    else setTimeout(callback, 0);
  }

  // Opening the audio output can hold the main thread for a few hundred milliseconds, so the
  // context is made once the frame that shows the gesture's result is drawn and the page is idle,
  // not inside the gesture's task. Browsers let a page that has had a user gesture start audio later.
  function requestContext() {
    if (context || contextRequested) return;
    contextRequested = true;
    if (document.hidden) whenIdle(startContext);
    else requestAnimationFrame(() => whenIdle(startContext));
  }

  function play(soundId) {
    const sound = SOUND_BY_ID.get(soundId);
    if (!sound || !settings.masterEnabled) return;
    if (!settings.groups[sound.group]?.enabled || !settings.sounds[sound.id]?.enabled) return;
    const now = performance.now();
    if (lastPlayed.has(sound.id) && now - lastPlayed.get(sound.id) < sound.cooldown) return;
    lastPlayed.set(sound.id, now);
    if (!context) {
      waitingSounds.push(sound);
      requestContext();
      return;
    }
    resumeIfSuspended(context);
    scheduleLogged(context, sound);
  }

  function setEntryField(table, id, field, value) {
    if (!own(table, id)) return;
    table[id][field] = value;
    saveSettings();
  }

  const SoundEngine = {
    play,
    getSettings: () => JSON.parse(JSON.stringify(settings)),
    getSounds: () => SOUNDS.map(({ id, group, label, cooldown }) => ({ id, group, label, cooldown })),
    getGroups: () => GROUPS.map((group) => ({
      id: group.id,
      label: group.label,
      sounds: SOUNDS.filter((sound) => sound.group === group.id).map(({ id, label }) => ({ id, label })),
    })),
    setMasterEnabled(value) {
      settings.masterEnabled = Boolean(value);
      saveSettings();
      moveMasterGain();
    },
    setMasterVolume(value) {
      settings.masterVolume = clampVolume(value, DEFAULT_MASTER_VOLUME);
      saveSettings();
      moveMasterGain();
    },
    setGroupEnabled: (group, value) => setEntryField(settings.groups, group, 'enabled', Boolean(value)),
    setGroupVolume: (group, value) => setEntryField(settings.groups, group, 'volume', clampVolume(value, 1)),
    setSoundEnabled: (id, value) => setEntryField(settings.sounds, id, 'enabled', Boolean(value)),
    setSoundVolume: (id, value) => setEntryField(settings.sounds, id, 'volume', clampVolume(value, 1)),
    resetSettings() {
      settings = defaultSettings();
      saveSettings();
      moveMasterGain();
    },
  };

  // The first gesture of each kind creates the context and lets it run. A modifier key alone or
  // Escape is no gesture to the browser (it would not let audio start), so the key after it counts.
  function unlock(event) {
    if (event.type === 'keydown' && NOT_GESTURE_KEYS.includes(event.key)) return;
    document.removeEventListener(event.type, unlock, true);
    if (context) resumeIfSuspended(context);
    else requestContext();
  }
  for (const type of ['pointerdown', 'keydown', 'touchstart']) document.addEventListener(type, unlock, true);

  window.SoundEngine = SoundEngine;
})();
