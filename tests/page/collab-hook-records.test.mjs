// What a live board puts on its project's channel for each kind of edit, as another member hears
// it: the records of notes and drawings, updates within one debounce, media sent before the
// message that names them, and nothing from hooks that were switched off meanwhile.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { signInNewAccount } from '../support/cloud-page.mjs';
import { signedInClient } from '../support/backend-harness.mjs';
import { makeProject, joinChannel, payloadsOf, waitFor, listenersLeavingAfterTests } from '../support/channel-probe.mjs';

const listeners = listenersLeavingAfterTests();
const session = pageSession({ backend: true });
const PNG_RED = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const PNG_BLUE = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const PNG_GREEN = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGNgOMEAAAGUAMlBGJ3rAAAAAElFTkSuQmCC';
const WEBM_AUDIO = 'GkXfo59ChoEBQveBAULygQRC84EIQoKEd2VibUKHgQRChYECGFOAZwH/////////FUmpZpkq17GDD0JATYCGQ2hyb21lV0GGQ2hyb21lFlSua7+uvdeBAXPFh8gc';

// The page's realtime frames, noted as the socket is handed them, with how many media uploads had
// completed by then.
const NOTE_FRAMES = () => {
  window.__frames = [];
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function noted(data) {
    // Broadcasts may go out as binary frames; their event and payload are text inside.
    const text = typeof data === 'string' ? data : new TextDecoder().decode(data);
    if (text.includes('item-')) {
      const uploads = performance.getEntriesByType('resource').filter((entry) => entry.name.includes('/functions/v1/upload-project-asset')).length;
      window.__frames.push({ text, uploads });
    }
    return send.call(this, data);
  };
};

// A board live in a project of its own, and a second member listening on the project's channel.
async function liveBoardAndListener() {
  const page = await session.openBoard();
  const owner = await signInNewAccount(page);
  const listener = await signedInClient(session.backend);
  listeners.push(listener.client);
  const projectId = makeProject(session.cluster, owner.user.id, { [listener.user.id]: 'editor' }, { visibility: 'team' });
  const probe = await joinChannel(listener.client, `project:${projectId}`, { key: listener.user.id });
  await page.evaluate(() => performance.setResourceTimingBufferSize(10000));
  await page.evaluate(NOTE_FRAMES);
  assert.equal(await page.evaluate((id) => Collaboration.init(id), projectId), true);
  await page.waitForFunction(() => CollabChannel.isConnected());
  return { page, probe, projectId };
}

const heardOf = (probe, event, itemId) => payloadsOf(probe, event).filter((payload) => payload.itemId === itemId);

async function heardOnce(probe, event, itemId) {
  await waitFor(() => heardOf(probe, event, itemId).length > 0, `${event} of ${itemId}`, 20000);
  return heardOf(probe, event, itemId);
}

// The frame the page handed its socket for an item's message, once it went out.
async function frameOf(page, event, itemId) {
  const handle = await page.waitForFunction(([name, id]) => window.__frames.find((frame) =>
    frame.text.includes(name) && frame.text.includes(id)) || null, [event, itemId], { timeout: 20000 });
  return handle.jsonValue();
}

test('notes and drawings go out as their records; updates within one debounce send the latest changes', async () => {
  const { page, probe } = await liveBoardAndListener();

  // Two updates of one note within the debounce: the others hear only the second's changes.
  const id = await page.evaluate(() => createNote(300, 300, 'Debounced', 'regular', { content: 'text' }));
  await heardOnce(probe, 'item-create', id);
  await page.evaluate((noteId) => {
    const note = document.getElementById(noteId);
    note.style.left = '420px';
    note.style.top = '380px';
    CollabHooks.noteUpdate(noteId, { x: 420, y: 380 });
    CollabHooks.noteUpdate(noteId, { bg: '#ffcc80' });
  }, id);
  assert.deepEqual((await heardOnce(probe, 'item-update', id)).map((payload) => payload.changes), [{ bg: '#ffcc80' }]);

  // An update without changes (a settings dialog's, the colour command's) sends the whole record.
  await page.evaluate((noteId) => CollabHooks.noteUpdate(noteId), id);
  await waitFor(() => heardOf(probe, 'item-update', id).length === 2, 'the second update', 20000);
  const whole = heardOf(probe, 'item-update', id)[1].changes;
  assert.deepEqual([whole.id, whole.type, whole.x, whole.y, whole.title, whole.content], [id, 'regular', 420, 380, 'Debounced', 'text']);

  // Drawings: stroke and opacity are sent as what is drawn.
  const drawings = [
    { name: 'no stroke and no fill', attributes: { stroke: 'none', fill: 'none' }, expect: { stroke: '#333333', opacity: 1 } },
    { name: 'a see-through stroke', attributes: { stroke: '#ff0000', 'stroke-opacity': '0' }, expect: { stroke: '#ff0000', opacity: 1 } },
    { name: 'a half-clear stroke', attributes: { stroke: '#00ff00', 'stroke-opacity': '0.5' }, expect: { stroke: '#00ff00', opacity: 0.5 } },
  ];
  for (const drawing of drawings) {
    const pathId = await page.evaluate((attributes) => {
      const before = new Set([...document.querySelectorAll('#drawing-layer .drawn-line')].map((path) => path.id));
      setTool('pen');
      startDrawing(100, 100); updateDrawing(160, 140); finishDrawing();
      setTool('move');
      const path = [...document.querySelectorAll('#drawing-layer .drawn-line')].find((drawn) => !before.has(drawn.id));
      for (const [name, value] of Object.entries(attributes)) path.setAttribute(name, value);
      CollabHooks.pathCreate(path.id, CollabHooks.serializePath(path));
      return path.id;
    }, drawing.attributes);
    const sent = (await heardOnce(probe, 'item-create', pathId)).at(-1).data;
    assert.deepEqual({ stroke: sent.stroke, opacity: sent.opacity }, drawing.expect, drawing.name);
  }
});

test('media go up before the message that names them; hooks switched off meanwhile send nothing', async () => {
  const { page, probe } = await liveBoardAndListener();

  // A voice memo recorded as a data URL travels as a resource, uploaded before its note is announced.
  const voice = await page.evaluate((audio) => createNote(200, 200, 'Memo', 'voice', { content: `data:audio/webm;base64,${audio}` }), WEBM_AUDIO);
  const [voiceMessage] = await heardOnce(probe, 'item-create', voice);
  assert.match(voiceMessage.data.content, /^ref:[\w-]+$/);
  assert.equal((await frameOf(page, 'item-create', voice)).uploads, 1, 'the memo was stored before it was announced');

  // A mood board's two pictures are both stored before it is announced.
  const board = await page.evaluate(([red, blue]) => {
    const refs = [red, blue].map((png) => `ref:${ResourceManager.registerResource(`data:image/png;base64,${png}`, 'image')}`);
    return createNote(500, 200, 'Board', 'moodboard', { content: JSON.stringify({ images: refs.map((refId) => ({ refId, caption: '' })), collapsed: false }) });
  }, [PNG_RED, PNG_BLUE]);
  const [boardMessage] = await heardOnce(probe, 'item-create', board);
  assert.equal(JSON.parse(boardMessage.data.content).images.length, 2);
  assert.equal((await frameOf(page, 'item-create', board)).uploads, 3, 'both pictures were stored before the board was announced');

  // Switched off while a create waits for its upload: that note is never announced. A note made
  // after switching on again goes out, so anything sent before it has gone out too.
  const uploaded = page.waitForResponse((response) => response.url().includes('/functions/v1/upload-project-asset'));
  const quiet = await page.evaluate((png) => {
    const noteId = createNote(800, 200, 'Quiet', 'image', { content: `data:image/png;base64,${png}` });
    CollabHooks.disable();
    return noteId;
  }, PNG_GREEN);
  await uploaded;
  const marker = await page.evaluate(() => {
    CollabHooks.enable();
    return createNote(900, 200, 'Marker', 'regular');
  });
  await heardOnce(probe, 'item-create', marker);
  assert.deepEqual(heardOf(probe, 'item-create', quiet), []);
  assert.equal(await page.evaluate((noteId) => window.__frames.some((frame) => frame.text.includes(noteId)), quiet), false);
});
