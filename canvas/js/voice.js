// Voice memos: recording in the note composer with a live level meter, the clip kept in the
// resource registry, and the player every voice note gets (waveform, times, one clip at a time).
(function () {
  'use strict';

  const CLIP_TYPE = 'audio/webm';
  const CHUNK_MS = 200;
  const BLOCKED_COLOR = '#ff4d4d';
  const DANGER_COLOR = 'var(--color-danger, #ef4444)';
  const SUCCESS_COLOR = 'var(--color-success, #22c55e)';
  const SECONDARY_COLOR = 'var(--text-secondary)';
  const DEFAULT_ACCENT = '#6366f1';

  const METER_FFT_SIZE = 256;
  const METER_BARS = 32;
  const METER_FILL = 0.8;
  const METER_BAR_SHARE = 0.7;
  const METER_MIN_BAR_PX = 2;
  const METER_MAX_RADIUS_PX = 2;

  const WAVE_BARS = 50;
  const WAVE_SLOT = 6;
  const WAVE_BAR_WIDTH = 3.9;
  const WAVE_BAR_OFFSET = 1.05;
  const WAVE_MIDDLE = 24;
  const WAVE_MAX_HALF = 22;
  const WAVE_MIN_HALF = 1.5;
  const WAVE_MIN_PEAK = 0.05;

  const PLAY_ICON_PATH = 'M8 5v14l11-7z';
  const PAUSE_ICON_PATH = 'M6 19h4V5H6v14zm8-14v14h4V5h-4z';
  const REF_PREFIX = 'ref:';

  const voiceState = {
    mediaRecorder: null,
    audioChunks: [],
    isRecording: false,
    currentStream: null,
    currentlyPlaying: null,
    // Keyed by note ids, which come from files and peers too.
    audioElements: new Map(),
  };

  // The recording under way (recorder, stream, chunks), or null. One that is no longer the
  // session when its recorder stops was discarded and registers nothing.
  let session = null;
  // Bumped by every reset, so that a start still waiting for the microphone gives up.
  let generation = 0;
  let starting = false;
  // Per audio element: its total length and whether it failed to load.
  const players = new WeakMap();

  const byId = (id) => document.getElementById(id);

  // ---- recorder controls ----

  function setStatus(text, color = '') {
    const status = byId('voice-record-status');
    if (!status) return;
    status.textContent = text;
    status.style.color = color;
  }

  function showRecording(recording) {
    const button = byId('voice-record-btn');
    if (button) {
      button.classList.toggle('recording', recording);
      button.setAttribute('aria-label', recording ? 'Stop recording' : 'Record');
    }
    const meter = byId('voice-record-waveform');
    if (meter) meter.hidden = !recording;
  }

  function releaseStream(stream) {
    for (const track of stream?.getTracks?.() || []) track.stop();
  }

  // The last clip, when no note holds it, leaves the registry: a recording that was replaced or
  // whose composer was closed must not travel with the board.
  function forgetRecordedClip() {
    const clip = window.recordedVoiceDataUrl;
    window.recordedVoiceDataUrl = null;
    if (typeof clip !== 'string' || !clip.startsWith(REF_PREFIX)) return;
    const held = [...document.querySelectorAll('#canvas-content .voice-waveform')].some((waveform) => waveform.dataset.audioSrc === clip);
    if (!held) window.ResourceManager.removeResource(clip);
  }

  // ---- recording ----

  function isVoiceRecordingSupported() {
    return typeof navigator.mediaDevices?.getUserMedia === 'function' && typeof window.MediaRecorder === 'function';
  }

  async function microphonePermission() {
    try {
      if (typeof navigator.permissions?.query !== 'function') return 'unknown';
      return (await navigator.permissions.query({ name: 'microphone' })).state || 'unknown';
    } catch {
      return 'unknown';
    }
  }

  async function startRecording() {
    if (!isVoiceRecordingSupported()) {
      setStatus('Recording not supported in this browser', BLOCKED_COLOR);
      return;
    }
    const ticket = ++generation;
    starting = true;
    let stream = null;
    try {
      const permission = await microphonePermission();
      if (ticket !== generation) return;
      if (permission === 'denied') {
        setStatus('Microphone permission is blocked in browser settings', BLOCKED_COLOR);
        return;
      }
      if (permission === 'prompt') setStatus('Allow microphone access in the browser prompt', SECONDARY_COLOR);
      stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: false });
      if (ticket !== generation) {
        releaseStream(stream);
        return;
      }
      beginRecording(stream);
    } catch (error) {
      releaseStream(stream);
      if (ticket !== generation) return;
      console.error('[Voice] Recording could not start:', error);
      setStatus('Microphone access denied or unavailable', BLOCKED_COLOR);
    } finally {
      if (ticket === generation) starting = false;
    }
  }

  function beginRecording(stream) {
    const recorder = new MediaRecorder(stream, { mimeType: CLIP_TYPE });
    const current = { recorder, stream, chunks: [] };
    current.finished = new Promise((resolve) => {
      recorder.addEventListener('stop', () => resolve(finishRecording(current)), { once: true });
    });
    recorder.addEventListener('dataavailable', (event) => {
      if (event.data && event.data.size > 0) current.chunks.push(event.data);
    });
    recorder.start(CHUNK_MS);
    // A new recording replaces the last one, also when it ends up empty.
    forgetRecordedClip();
    session = current;
    Object.assign(voiceState, { mediaRecorder: recorder, audioChunks: current.chunks, currentStream: stream, isRecording: true });
    showRecording(true);
    setStatus('Recording...', DANGER_COLOR);
    startLevelMeter(current);
  }

  // Runs when the recorder has stopped, whoever stopped it (the user, a reset, a lost microphone).
  function finishRecording(current) {
    releaseStream(current.stream);
    if (session !== current) return null;
    session = null;
    voiceState.isRecording = false;
    showRecording(false);
    const blob = new Blob(current.chunks, { type: CLIP_TYPE });
    if (blob.size === 0) {
      console.warn('[Voice] Recorded blob is empty');
      window.recordedVoiceDataUrl = null;
      setStatus('Nothing was recorded', BLOCKED_COLOR);
      return null;
    }
    const id = window.ResourceManager.registerResource(blob, 'audio');
    window.recordedVoiceDataUrl = id ? `${REF_PREFIX}${id}` : null;
    setStatus('Recording saved', SUCCESS_COLOR);
    return window.recordedVoiceDataUrl;
  }

  function stopRecording() {
    const current = session;
    if (!current) {
      voiceState.isRecording = false;
      showRecording(false);
      return Promise.resolve(window.recordedVoiceDataUrl);
    }
    // A second press while the recorder finishes waits for the same result.
    if (current.recorder.state !== 'inactive') current.recorder.stop();
    return current.finished;
  }

  async function toggleVoiceRecording() {
    if (voiceState.isRecording) return stopRecording();
    // A press while the microphone is still being asked for starts nothing more.
    if (starting) return undefined;
    return startRecording();
  }

  // The composer closes or changes kind: a running recording stops and is thrown away, the
  // microphone is released at once, and the clip not yet on the board is forgotten.
  function resetVoiceRecorder() {
    generation += 1;
    starting = false;
    const current = session;
    session = null;
    if (current) {
      try {
        if (current.recorder.state !== 'inactive') current.recorder.stop();
      } catch (error) {
        console.warn('[Voice] Recorder did not stop:', error);
      }
      releaseStream(current.stream);
    }
    voiceState.isRecording = false;
    forgetRecordedClip();
    showRecording(false);
    setStatus('');
  }

  // ---- level meter ----

  function startLevelMeter(current) {
    const canvas = byId('voice-record-waveform');
    if (!canvas) return;
    let context = null;
    let analyser;
    try {
      context = new AudioContext();
      analyser = context.createAnalyser();
      analyser.fftSize = METER_FFT_SIZE;
      context.createMediaStreamSource(current.stream).connect(analyser);
      context.resume().catch(() => {});
    } catch (error) {
      // The recording goes on without its meter.
      console.warn('[Voice] Level meter unavailable:', error);
      context?.close().catch(() => {});
      return;
    }
    const levels = new Uint8Array(analyser.frequencyBinCount);
    const color = getComputedStyle(document.documentElement).getPropertyValue('--accent-color').trim() || DEFAULT_ACCENT;
    const frame = () => {
      if (session !== current || !voiceState.isRecording) {
        context.close().catch(() => {});
        return;
      }
      analyser.getByteFrequencyData(levels);
      drawLevels(canvas, levels, color);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  function drawLevels(canvas, levels, color) {
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (!width || !height) return;
    const ratio = window.devicePixelRatio || 1;
    const pixelWidth = Math.round(width * ratio);
    const pixelHeight = Math.round(height * ratio);
    if (canvas.width !== pixelWidth) canvas.width = pixelWidth;
    if (canvas.height !== pixelHeight) canvas.height = pixelHeight;
    const context = canvas.getContext('2d');
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    context.fillStyle = color;
    const slot = width / METER_BARS;
    const barWidth = slot * METER_BAR_SHARE;
    const radius = Math.min(barWidth / 2, METER_MAX_RADIUS_PX);
    const step = levels.length / METER_BARS;
    for (let i = 0; i < METER_BARS; i += 1) {
      const value = levels[i * step] / 255;
      const barHeight = Math.max(METER_MIN_BAR_PX, value * height * METER_FILL);
      const x = i * slot + (slot - barWidth) / 2;
      context.beginPath();
      if (typeof context.roundRect === 'function') context.roundRect(x, (height - barHeight) / 2, barWidth, barHeight, radius);
      else context.rect(x, (height - barHeight) / 2, barWidth, barHeight);
      context.fill();
    }
  }

  // ---- player ----

  function clock(seconds) {
    if (!Number.isFinite(seconds)) return '--:--';
    const whole = Math.max(0, Math.floor(seconds));
    const pad = (n) => String(n).padStart(2, '0');
    return `${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
  }

  function durationText(elapsed, total) {
    if (!(Number.isFinite(total) && total > 0)) return `${clock(elapsed)} / 00:00`;
    return `${clock(Math.min(total, Math.max(0, elapsed)))} / ${clock(total)}`;
  }

  function durationLabel(noteId) {
    return byId(noteId)?.querySelector('.voice-duration') || null;
  }

  function refreshDisplay(noteId) {
    const audio = voiceState.audioElements.get(noteId);
    const player = audio && players.get(audio);
    const label = durationLabel(noteId);
    if (!player || !label) return;
    label.textContent = player.failed ? 'Error' : durationText(audio.currentTime, player.total);
  }

  function showPlaying(noteId, playing) {
    const button = byId(noteId)?.querySelector('.voice-play-btn');
    if (!button) return;
    button.querySelector('path')?.setAttribute('d', playing ? PAUSE_ICON_PATH : PLAY_ICON_PATH);
    button.setAttribute('aria-label', playing ? 'Pause' : 'Play');
  }

  // A note's earlier player goes quiet before another takes its place.
  function dropPlayer(noteId) {
    const audio = voiceState.audioElements.get(noteId);
    if (!audio) return;
    audio.pause();
    voiceState.audioElements.delete(noteId);
    if (voiceState.currentlyPlaying === noteId) voiceState.currentlyPlaying = null;
    showPlaying(noteId, false);
  }

  const isUsableLength = (seconds) => Number.isFinite(seconds) && seconds > 0;

  function initVoiceNotePlayer(noteId, audioDataUrl) {
    const source = typeof audioDataUrl === 'string' ? audioDataUrl.trim() : '';
    if (!source || !byId(noteId)) return;
    dropPlayer(noteId);
    let url = source;
    if (source.startsWith(REF_PREFIX)) {
      url = window.ResourceManager.resolveContent(source);
      if (!url) {
        const label = durationLabel(noteId);
        if (label) label.textContent = 'Missing';
        console.warn(`[Voice] The clip of ${noteId} is missing: ${source}`);
        return;
      }
    }
    const audio = new Audio();
    audio.preload = 'metadata';
    const player = { total: 0, decoded: false, failed: false };
    players.set(audio, player);
    const current = () => voiceState.audioElements.get(noteId) === audio;

    // The browser's recorder writes no length into its files (the element then reports none or
    // Infinity), so a length from decoding wins over the one the metadata gives.
    audio.addEventListener('loadedmetadata', () => {
      if (!player.decoded && isUsableLength(audio.duration)) player.total = audio.duration;
      refreshDisplay(noteId);
    });
    audio.addEventListener('timeupdate', () => {
      if (!current()) return;
      // A note removed while it plays must not go on sounding.
      if (!byId(noteId)) {
        dropPlayer(noteId);
        return;
      }
      refreshDisplay(noteId);
    });
    audio.addEventListener('ended', () => {
      if (!current()) return;
      if (voiceState.currentlyPlaying === noteId) voiceState.currentlyPlaying = null;
      audio.currentTime = 0;
      showPlaying(noteId, false);
      refreshDisplay(noteId);
    });
    audio.addEventListener('error', () => {
      player.failed = true;
      if (current()) refreshDisplay(noteId);
    });
    audio.src = url;
    voiceState.audioElements.set(noteId, audio);
    const label = durationLabel(noteId);
    if (label) label.textContent = '00:00 / 00:00';

    drawWaveform(noteId, source, url, current).then((seconds) => {
      if (!current() || !isUsableLength(seconds)) return;
      player.total = seconds;
      player.decoded = true;
      refreshDisplay(noteId);
    });
  }

  function toggleVoicePlayback(noteId) {
    const audio = voiceState.audioElements.get(noteId);
    if (!audio) return;
    // Only one clip plays: any other that plays, or is about to, stops and rewinds.
    for (const [otherId, other] of voiceState.audioElements) {
      if (otherId === noteId || other.paused) continue;
      other.pause();
      other.currentTime = 0;
      showPlaying(otherId, false);
      refreshDisplay(otherId);
    }
    if (voiceState.currentlyPlaying !== noteId) voiceState.currentlyPlaying = null;
    if (audio.paused) {
      audio.play().then(() => {
        if (voiceState.audioElements.get(noteId) !== audio || audio.paused) return;
        voiceState.currentlyPlaying = noteId;
        showPlaying(noteId, true);
      }).catch((error) => console.warn(`[Voice] ${noteId} did not play:`, error?.message || error));
    } else {
      audio.pause();
      voiceState.currentlyPlaying = null;
      showPlaying(noteId, false);
      refreshDisplay(noteId);
    }
  }

  // ---- waveform ----

  // The clip's bytes: from the registry for a reference, decoded in place for a data URL (the
  // page may not fetch those), fetched otherwise.
  async function clipBytes(source, url) {
    if (source.startsWith(REF_PREFIX)) {
      const blob = window.ResourceManager.getRuntimeBlob(source.slice(REF_PREFIX.length));
      if (blob) return blob.arrayBuffer();
    }
    if (/^data:/i.test(source)) return window.ResourceManager.dataURLToBlob(source).arrayBuffer();
    const response = await fetch(url);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    return response.arrayBuffer();
  }

  const tenth = (value) => value.toFixed(1);

  function waveformBars(samples) {
    let peak = WAVE_MIN_PEAK;
    for (let i = 0; i < samples.length; i += 1) peak = Math.max(peak, Math.abs(samples[i]));
    const perBar = Math.ceil(samples.length / WAVE_BARS);
    const bars = [];
    for (let bar = 0; bar < WAVE_BARS; bar += 1) {
      const end = Math.min(samples.length, (bar + 1) * perBar);
      let loudest = 0;
      for (let i = bar * perBar; i < end; i += 1) loudest = Math.max(loudest, Math.abs(samples[i]));
      const half = Math.max(WAVE_MIN_HALF, (loudest / peak) * WAVE_MAX_HALF);
      bars.push(window.createSvgElement('rect', {
        x: tenth(bar * WAVE_SLOT + WAVE_BAR_OFFSET), y: tenth(WAVE_MIDDLE - half), width: tenth(WAVE_BAR_WIDTH),
        height: tenth(2 * half), rx: tenth(WAVE_MIN_HALF), fill: 'currentColor', opacity: '0.8',
      }));
    }
    return bars;
  }

  const flatLine = () => window.createSvgElement('rect', { x: 0, y: 23, width: 300, height: 2, fill: 'currentColor', opacity: '0.5' });

  // Draws the clip's bars and gives its decoded length in seconds (0 when it cannot be decoded).
  async function drawWaveform(noteId, source, url, isCurrent) {
    const target = () => (isCurrent() ? byId(noteId)?.querySelector('.voice-waveform') : null);
    let context = null;
    try {
      const bytes = await clipBytes(source, url);
      context = new AudioContext();
      const decoded = await context.decodeAudioData(bytes);
      target()?.replaceChildren(...waveformBars(decoded.getChannelData(0)));
      return decoded.duration;
    } catch (error) {
      console.warn(`[Voice] No waveform for ${noteId}:`, error?.message || error);
      target()?.replaceChildren(flatLine());
      return 0;
    } finally {
      context?.close().catch(() => {});
    }
  }

  window.recordedVoiceDataUrl = null;
  Object.assign(window, {
    voiceState, isVoiceRecordingSupported, toggleVoiceRecording, resetVoiceRecorder, initVoiceNotePlayer, toggleVoicePlayback,
  });
})();
