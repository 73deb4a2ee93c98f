// Voice memos: recording in the composer with the browser's stand-in microphone, what becomes
// of the clip (registered once, forgotten when cancelled or replaced), the player on the board
// (its times, waveform, one clip at a time), the note's colours, and a clip that travels in an
// archive.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import JSZip from 'jszip';
import { pageSession, frames, artifactPath } from '../support/page-harness.mjs';
import { openComposer, chooseKind } from '../support/composer.mjs';
import { addNote } from '../support/context-menu.mjs';

const session = pageSession();

const PLAY = 'M8 5v14l11-7z';
const PAUSE = 'M6 19h4V5H6v14zm8-14v14h4V5h-4z';
const RED = 'rgb(255, 77, 77)';
const IDLE = { recording: false, buttonClass: false, icon: 'microphone', meter: false, status: '', statusColor: '', micLive: false, clip: null };

// A mono 8-bit PCM WAV of a tone, as a data URL.
function wavDataUrl(seconds, { rate = 4000, hz = 440 } = {}) {
  const count = Math.round(seconds * rate);
  const wav = Buffer.alloc(44 + count);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + count, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate, 28);
  wav.writeUInt16LE(1, 32);
  wav.writeUInt16LE(8, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(count, 40);
  for (let i = 0; i < count; i += 1) wav[44 + i] = 128 + Math.round(100 * Math.sin((2 * Math.PI * hz * i) / rate));
  return `data:audio/wav;base64,${wav.toString('base64')}`;
}

// The audio records of the registry.
const audioResources = (page) => page.evaluate(() =>
  Object.values(state.resources).filter((record) => record.type === 'audio').map(({ id, mimeType }) => ({ id, mimeType })));

function recorderView(page) {
  return page.evaluate(() => {
    const button = document.getElementById('voice-record-btn');
    const status = document.getElementById('voice-record-status');
    const shown = (selector) => getComputedStyle(button.querySelector(selector)).display !== 'none';
    return {
      recording: voiceState.isRecording,
      buttonClass: button.classList.contains('recording'),
      icon: shown('.nc-record-mic') && !shown('.nc-record-stop') ? 'microphone' : (shown('.nc-record-stop') ? 'stop' : 'none'),
      meter: !document.getElementById('voice-record-waveform').hidden,
      status: status.textContent,
      statusColor: status.style.color ? getComputedStyle(status).color : '',
      micLive: Boolean(voiceState.currentStream?.getTracks().some((track) => track.readyState === 'live')),
      clip: window.recordedVoiceDataUrl,
    };
  });
}

// Presses record, lets the stand-in microphone run for `ms`, presses stop.
async function record(page, ms) {
  await page.click('#voice-record-btn');
  await page.waitForFunction(() => voiceState.isRecording);
  await page.waitForTimeout(ms);
  await page.click('#voice-record-btn');
  await page.waitForFunction(() => !voiceState.isRecording);
}

async function voiceComposer(page) {
  await openComposer(page);
  await chooseKind(page, 'voice');
}

function player(page, id) {
  return page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    const audio = voiceState.audioElements.get(noteId);
    return {
      label: note.querySelector('.voice-duration').textContent,
      icon: note.querySelector('.voice-play-btn path').getAttribute('d'),
      playing: voiceState.currentlyPlaying,
      paused: audio ? audio.paused : null,
      time: audio ? audio.currentTime : null,
      bars: [...note.querySelectorAll('.voice-waveform rect')].map((rect) => rect.getAttribute('width')),
    };
  }, id);
}

const playButton = (page, id) => page.locator(`#${id} .voice-play-btn`);

// A voice note at a visible board point whose clip is in the registry as a recording would be.
function placeClip(page, dataUrl, dx, dy) {
  return page.evaluate(([clip, x, y]) => {
    const id = ResourceManager.registerResource(clip, 'audio');
    const view = getVisibleViewport();
    return createNote(view.x + x, view.y + y, '', 'voice', { content: `ref:${id}`, bg: '#203040' });
  }, [dataUrl, dx, dy]);
}

test('a recording with the level meter becomes a voice note that shows its decoded length', async () => {
  const page = await session.openBoard();
  await voiceComposer(page);
  assert.deepEqual(await recorderView(page), IDLE);

  await page.click('#voice-record-btn');
  await page.waitForFunction(() => voiceState.isRecording);
  assert.deepEqual(await recorderView(page), {
    recording: true, buttonClass: true, icon: 'stop', meter: true, status: 'Recording...', statusColor: 'rgb(239, 68, 68)', micLive: true, clip: null,
  });
  // The meter follows the microphone: some bar rises above the 2 px floor.
  await page.waitForFunction(() => {
    const canvas = document.getElementById('voice-record-waveform');
    const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let tallest = 0;
    for (let x = 0; x < width; x += 1) {
      let rows = 0;
      for (let y = 0; y < height; y += 1) if (data[(y * width + x) * 4 + 3] > 0) rows += 1;
      tallest = Math.max(tallest, rows);
    }
    return tallest > 4 * devicePixelRatio;
  });
  await page.screenshot({ path: artifactPath('voice-recording.png') });
  await page.waitForTimeout(1300);
  await page.click('#voice-record-btn');
  await page.waitForFunction(() => !voiceState.isRecording);

  const stopped = await recorderView(page);
  const [clip] = await audioResources(page);
  assert.deepEqual(stopped, {
    recording: false, buttonClass: false, icon: 'microphone', meter: false, status: 'Recording saved', statusColor: 'rgb(34, 197, 94)',
    micLive: false, clip: `ref:${clip.id}`,
  });
  assert.equal(clip.mimeType, 'audio/webm');
  assert.match(clip.id, /^res_blob_\d+_audiowebm_\d+$/);

  await page.click('#nc-create');
  await page.waitForFunction(() => document.querySelector('#canvas-content .note[data-type="voice"]'));
  const id = await page.evaluate(() => document.querySelector('#canvas-content .note[data-type="voice"]').id);
  assert.equal(await page.evaluate((noteId) => document.querySelector(`#${noteId} .voice-waveform`).dataset.audioSrc, id), `ref:${clip.id}`);
  // The recorder's file carries no length (the element reports none); it comes from decoding.
  // At least the 1.3 s recorded; a busy machine may have recorded for longer.
  await page.waitForFunction((noteId) => /^00:00 \/ 00:(0[1-9]|[1-5]\d)$/.test(document.querySelector(`#${noteId} .voice-duration`).textContent), id);
  assert.equal((await player(page, id)).bars.length, 50);
  assert.deepEqual(await audioResources(page), [clip], 'the clip on the board stays registered');
  await page.screenshot({ path: artifactPath('voice-note.png') });
});

test('a recording that is cancelled, replaced or empty leaves nothing behind', async () => {
  const page = await session.openBoard();
  const cases = [
    ['the composer is cancelled while recording', async () => {
      await page.click('#voice-record-btn');
      await page.waitForFunction(() => voiceState.isRecording);
      await page.waitForTimeout(300);
      await page.evaluate(() => {
        window.recorderStopped = new Promise((resolve) => voiceState.mediaRecorder.addEventListener('stop', resolve));
      });
      await page.click('#nc-cancel');
      // What the recorder hands over as it stops must not be taken either.
      await page.evaluate(() => window.recorderStopped);
    }],
    ['the composer is closed with Escape after a recording', async () => {
      await record(page, 300);
      await page.keyboard.press('Escape');
    }],
    ['the kind is changed after a recording', async () => {
      await record(page, 300);
      await chooseKind(page, 'regular');
    }],
  ];
  for (const [name, cancel] of cases) {
    await voiceComposer(page);
    await cancel();
    assert.deepEqual(await audioResources(page), [], name);
    await voiceComposer(page);
    assert.deepEqual(await recorderView(page), IDLE, `${name}: the next opening shows the idle recorder`);
    await page.click('#nc-cancel');
  }

  // A second recording replaces the first; the first leaves the registry.
  await voiceComposer(page);
  await record(page, 300);
  const [first] = await audioResources(page);
  await record(page, 300);
  const [second, ...others] = await audioResources(page);
  assert.notEqual(second.id, first.id);
  assert.deepEqual(others, []);
  assert.equal((await recorderView(page)).clip, `ref:${second.id}`);

  // A recorder that delivers nothing: no clip at all, not the one before.
  await page.evaluate(() => {
    const listen = MediaRecorder.prototype.addEventListener;
    MediaRecorder.prototype.addEventListener = function (type, ...rest) {
      if (type !== 'dataavailable') listen.call(this, type, ...rest);
    };
  });
  await record(page, 300);
  const empty = await recorderView(page);
  assert.deepEqual([empty.status, empty.statusColor, empty.clip, empty.micLive], ['Nothing was recorded', RED, null, false]);
  assert.deepEqual(await audioResources(page), []);
  await page.click('#nc-create');
  await page.waitForFunction(() => document.getElementById('app-dialog-overlay').style.display === 'flex');
  assert.deepEqual([await page.textContent('#app-dialog-title'), await page.textContent('#app-dialog-message')],
    ['Voice Note', 'No audio recorded. Please record audio before creating a voice note.']);
  assert.equal(await page.locator('#canvas-content .note').count(), 0);
});

test('a missing, refused or unsupported microphone is reported on the recorder', async () => {
  const page = await session.openBoard();
  await voiceComposer(page);
  const cases = [
    ['no microphone', 'Microphone access denied or unavailable', () => {
      navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Requested device not found', 'NotFoundError'));
    }],
    ['microphone refused', 'Microphone access denied or unavailable', () => {
      navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
    }],
    ['permission blocked', 'Microphone permission is blocked in browser settings', () => {
      navigator.permissions.query = async () => ({ state: 'denied' });
    }],
    ['no recorder in the browser', 'Recording not supported in this browser', () => {
      window.MediaRecorder = undefined;
    }],
  ];
  for (const [name, message, breakIt] of cases) {
    await page.evaluate(() => {
      window.__saved = [navigator.mediaDevices.getUserMedia, navigator.permissions.query, window.MediaRecorder];
    });
    await page.evaluate(breakIt);
    await page.click('#voice-record-btn');
    await page.waitForFunction((text) => document.getElementById('voice-record-status').textContent === text, message);
    const view = await recorderView(page);
    assert.deepEqual([view.recording, view.buttonClass, view.icon, view.meter, view.statusColor], [false, false, 'microphone', false, RED], name);
    await page.evaluate(() => {
      [navigator.mediaDevices.getUserMedia, navigator.permissions.query, window.MediaRecorder] = window.__saved;
    });
  }
  // The button still records once the microphone is there.
  await record(page, 300);
  assert.equal((await recorderView(page)).status, 'Recording saved');
});

test('one clip plays at a time, with its times; a removed note falls silent and undo brings it back', async () => {
  const page = await session.openBoard();
  const first = await placeClip(page, wavDataUrl(4), 200, 150);
  const second = await placeClip(page, wavDataUrl(2, { hz: 660 }), 200, 260);
  for (const [id, label] of [[first, '00:00 / 00:04'], [second, '00:00 / 00:02']]) {
    await page.waitForFunction(([noteId, text]) => document.querySelector(`#${noteId} .voice-duration`).textContent === text, [id, label]);
  }

  await playButton(page, first).click();
  await page.waitForFunction((id) => voiceState.currentlyPlaying === id, first);
  assert.equal((await player(page, first)).icon, PAUSE);
  await page.waitForFunction((id) => document.querySelector(`#${id} .voice-duration`).textContent === '00:01 / 00:04', first);

  await playButton(page, second).click();
  await page.waitForFunction((id) => voiceState.currentlyPlaying === id, second);
  assert.deepEqual(await player(page, first), {
    label: '00:00 / 00:04', icon: PLAY, playing: second, paused: true, time: 0, bars: Array(50).fill('3.9'),
  }, 'the first clip stopped and rewound');

  await playButton(page, second).click();
  const paused = await player(page, second);
  assert.deepEqual([paused.playing, paused.paused, paused.icon], [null, true, PLAY]);
  assert.ok(paused.time > 0, 'a paused clip keeps its place');

  // Played to the end, it rewinds and offers play again.
  await playButton(page, second).click();
  await page.waitForFunction((id) => voiceState.currentlyPlaying === id, second);
  await page.waitForFunction((id) => voiceState.currentlyPlaying === null && voiceState.audioElements.get(id).paused, second, { timeout: 5000 });
  const ended = await player(page, second);
  assert.deepEqual([ended.label, ended.icon, ended.time], ['00:00 / 00:02', PLAY, 0]);

  await playButton(page, first).click();
  await page.waitForFunction((id) => voiceState.currentlyPlaying === id, first);
  await page.evaluate((id) => selectNote(id), first);
  await page.keyboard.press('Delete');
  // Well before the clip would end by itself.
  await page.waitForFunction(() => voiceState.currentlyPlaying === null, null, { timeout: 1500 });
  assert.equal(await page.evaluate(() => [...voiceState.audioElements.values()].filter((audio) => !audio.paused).length), 0);

  await page.keyboard.press('Control+z');
  await page.waitForFunction((id) => document.querySelector(`#${id} .voice-duration`)?.textContent === '00:00 / 00:04', first);
  await playButton(page, first).click();
  await page.waitForFunction((id) => voiceState.currentlyPlaying === id, first);
});

test('the player shows long clips in minutes, a missing clip as missing and a broken one as an error', async () => {
  const page = await session.openBoard();
  const cases = [
    { name: 'a clip whose bytes are gone', content: 'ref:res_blob_10_audiowebm_1', label: 'Missing', bars: 0, plays: false },
    { name: 'bytes that are no audio', content: 'data:audio/webm;base64,AAAA', label: 'Error', bars: 1, plays: false },
    { name: 'a clip over a minute', content: 'long', label: '00:00 / 01:01', bars: 50, plays: true },
  ];
  const long = wavDataUrl(61.5, { rate: 3000 });
  for (const [index, row] of cases.entries()) {
    row.id = row.content === 'long'
      ? await placeClip(page, long, 200, 120 * index)
      : await addNote(page, { dx: 200, dy: 120 * index, title: '', type: 'voice', extra: { content: row.content } });
  }
  for (const row of cases) {
    await page.waitForFunction(([id, label]) => document.querySelector(`#${id} .voice-duration`).textContent === label, [row.id, row.label]);
    await page.waitForFunction(([id, count]) => document.querySelectorAll(`#${id} .voice-waveform rect`).length === count, [row.id, row.bars]);
    await playButton(page, row.id).click();
    await frames(page, 3);
    const shown = await player(page, row.id);
    if (row.plays) await page.waitForFunction((id) => voiceState.currentlyPlaying === id, row.id);
    else assert.deepEqual([shown.playing, shown.icon, shown.label], [null, PLAY, row.label], row.name);
    if (row.bars === 1) assert.deepEqual(shown.bars, ['300'], `${row.name}: a flat line`);
  }
});

test('a voice note takes black or white ink by the brightness of its colour', async () => {
  const page = await session.openBoard();
  const cases = [
    ['#f0f0f0', '#f0f0f0', '#000000'],
    ['#203040', '#203040', '#ffffff'],
    ['#808080', '#808080', '#ffffff'],
    ['#818181', '#818181', '#000000'],
    ['', '#007ACC', '#ffffff'],
  ];
  const id = await addNote(page, { dx: 200, dy: 200, title: '', type: 'voice', extra: {} });
  for (const [bg, fill, ink] of cases) {
    const shown = await page.evaluate(([noteId, color]) => {
      setVoiceNoteColor(noteId, color);
      const container = document.querySelector(`#${noteId} .voice-note-container`);
      return [container.style.getPropertyValue('--voice-bg'), container.style.getPropertyValue('--voice-text'),
        rgbToHex(getComputedStyle(container.querySelector('.voice-waveform')).color), rgbToHex(getComputedStyle(container.querySelector('.voice-play-btn')).color)];
    }, [id, bg]);
    assert.deepEqual(shown, [fill, ink, ink, ink], bg || 'no colour');
  }
  // A new note is coloured as it is made.
  const made = await addNote(page, { dx: 200, dy: 300, title: '', type: 'voice', extra: { bg: '#f0f0f0' } });
  await frames(page, 2);
  assert.equal(await page.evaluate((noteId) => document.querySelector(`#${noteId} .voice-note-container`).style.getPropertyValue('--voice-text'), made), '#000000');
});

test('a recorded voice note saved in a project file plays again when the file is opened', async () => {
  const page = await session.openBoard();
  await voiceComposer(page);
  await page.click('#voice-record-btn');
  await page.waitForFunction(() => voiceState.isRecording);
  await page.waitForTimeout(1200);
  // "Create Note" while recording stops the recording and uses it.
  await page.click('#nc-create');
  await page.waitForFunction(() => document.querySelector('#canvas-content .note[data-type="voice"]'));
  const [clip] = await audioResources(page);
  assert.equal(await page.evaluate(() => document.querySelector('#canvas-content .voice-waveform').dataset.audioSrc), `ref:${clip.id}`);
  assert.equal(await page.evaluate(() => voiceState.isRecording), false);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.evaluate(() => window.handleFileSaveAs({ suggestedName: 'Memo' })),
  ]);
  const bytes = await readFile(await download.path());
  const zip = await JSZip.loadAsync(bytes);
  assert.ok(zip.file(`assets/${clip.id}`), 'the clip is an archive member');
  const saved = JSON.parse(await zip.file('data.json').async('string'));
  assert.deepEqual([saved.resources[clip.id].type, saved.resources[clip.id].mimeType], ['audio', 'audio/webm']);

  const fresh = await session.openBoard();
  await fresh.setInputFiles('#file-upload', { name: 'Memo.quorvane', mimeType: '', buffer: bytes });
  await fresh.waitForFunction(() => document.querySelector('#canvas-content .note[data-type="voice"]'));
  const id = await fresh.evaluate(() => document.querySelector('#canvas-content .note[data-type="voice"]').id);
  await fresh.waitForFunction((noteId) => /^00:00 \/ 00:0[1-5]$/.test(document.querySelector(`#${noteId} .voice-duration`).textContent), id);
  await playButton(fresh, id).click();
  await fresh.waitForFunction((noteId) => voiceState.currentlyPlaying === noteId && voiceState.audioElements.get(noteId).currentTime > 0, id);
  assert.equal((await player(fresh, id)).bars.length, 50);
});
