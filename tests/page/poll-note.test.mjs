// The poll note: voting, counts and percentages, the options' limits, moves and removals that
// keep every vote with its option, the lock, the settings dialog, and votes from collaborators
// meeting a vote of our own that they have not seen yet.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, frames, artifactPath } from '../support/page-harness.mjs';

const session = pageSession();
const VOTER = 'local-tester1';

const openPollBoard = () => session.openBoard({ storage: { 'quorvane.poll.voter.id': VOTER } });

async function pollNote(page, record, x = 60) {
  return page.evaluate(async ([content, offset]) => {
    const view = getVisibleViewport();
    const id = createNote(view.x + offset, view.y + 60, 'Poll', 'poll', content ? { content: JSON.stringify(content) } : {});
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return id;
  }, [record || null, x]);
}

const options = (...counts) => counts.map((votes, i) => ({ text: `O${i}`, votes }));
const recordOf = (page, id) => page.evaluate((noteId) => JSON.parse(NoteTypeRegistry.get('poll').serializeContent(document.getElementById(noteId))), id);
const shown = (page, id) => page.evaluate((noteId) => ({
  total: document.querySelector(`#${noteId} .poll-total`).textContent,
  rows: [...document.querySelectorAll(`#${noteId} .poll-option`)].map((row) => [
    row.querySelector('.poll-option-text').textContent, row.querySelector('.poll-option-pct').textContent,
    row.querySelector('.poll-option-count').textContent, row.classList.contains('voted')]),
}), id);
const undoDepth = (page) => page.evaluate(() => HistoryManager.undoStack.length);
const clickOption = (page, id, index) => page.locator(`#${id} .poll-option >> nth=${index} >> .poll-option-pct`).click();

test('votes: cast, moved and withdrawn, each one undo step; counts and percentages follow', async () => {
  const page = await openPollBoard();
  const id = await pollNote(page);
  assert.deepEqual(await shown(page, id), { total: '0 votes', rows: [['Option A', '0%', '0', false], ['Option B', '0%', '0', false]] });
  const steps = [
    [1, { total: '1 vote', rows: [['Option A', '0%', '0', false], ['Option B', '100%', '1', true]] }, { [VOTER]: 1 }],
    [0, { total: '1 vote', rows: [['Option A', '100%', '1', true], ['Option B', '0%', '0', false]] }, { [VOTER]: 0 }],
    [0, { total: '0 votes', rows: [['Option A', '0%', '0', false], ['Option B', '0%', '0', false]] }, {}],
  ];
  for (const [index, want, voters] of steps) {
    const depth = await undoDepth(page);
    await clickOption(page, id, index);
    assert.deepEqual(await shown(page, id), want);
    assert.deepEqual((await recordOf(page, id)).voters, voters);
    assert.equal(await undoDepth(page), depth + 1);
  }
  await page.evaluate(() => historyUndo());
  assert.deepEqual((await recordOf(page, id)).voters, { [VOTER]: 0 });

  const thirds = await pollNote(page, { question: 'Q', options: options(1, 1, 1), voters: { a: 0, b: 1, c: 2 } }, 420);
  assert.deepEqual((await shown(page, thirds)).rows.map((row) => row[1]), ['33%', '33%', '33%']);
  // Clicks on the text and the handle are not votes.
  await page.locator(`#${thirds} .poll-option >> nth=0 >> .poll-option-text`).click();
  await page.locator(`#${thirds} .poll-option >> nth=0 >> .poll-drag-handle`).click();
  assert.deepEqual((await recordOf(page, thirds)).voters, { a: 0, b: 1, c: 2 });
  await page.screenshot({ path: artifactPath('poll-note.png'), clip: { x: 0, y: 60, width: 800, height: 400 } });
});

test('options: two to eight, removals and moves keep each vote with its option', async () => {
  const page = await openPollBoard();
  const controls = async (count) => {
    const id = await pollNote(page, { question: 'Q', options: options(...Array(count).fill(0)) });
    return [await page.locator(`#${id} .poll-option-delete`).count(), await page.locator(`#${id} .poll-add-option`).count()];
  };
  assert.deepEqual(await controls(2), [0, 1], 'two options: no remove buttons');
  assert.deepEqual(await controls(8), [8, 0], 'eight options: no add button');

  const id = await pollNote(page, { question: 'Q', options: options(1, 1, 1), voters: { a: 0, b: 1, c: 2 } }, 420);
  const reset = (record) => page.evaluate(([noteId, content]) => NoteTypeRegistry.get('poll').applyContent(document.getElementById(noteId), content), [id, JSON.stringify(record)]);
  const drag = (noteFrom, from, noteTo, to) => page.evaluate(([a, i, b, j]) => {
    const data = new DataTransfer();
    const source = document.querySelectorAll(`#${a} .poll-option`)[i];
    const target = document.querySelectorAll(`#${b} .poll-option`)[j];
    source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
    target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
    source.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: data }));
  }, [noteFrom, from, noteTo, to]);
  const start = { question: 'Q', options: options(1, 1, 1), voters: { a: 0, b: 1, c: 2 }, locked: false };
  const cases = [
    ['move 0 to 2', () => drag(id, 0, id, 2), ['O1', 'O2', 'O0'], { a: 2, b: 0, c: 1 }],
    ['move 2 to 0', () => drag(id, 2, id, 0), ['O2', 'O0', 'O1'], { a: 1, b: 2, c: 0 }],
    ['move onto itself', () => drag(id, 1, id, 1), ['O0', 'O1', 'O2'], { a: 0, b: 1, c: 2 }],
    ['remove 1', () => page.locator(`#${id} .poll-option >> nth=1 >> .poll-option-delete`).click({ force: true }), ['O0', 'O2'], { a: 0, c: 1 }],
    ['add', () => page.click(`#${id} .poll-add-option`), ['O0', 'O1', 'O2', 'New option'], { a: 0, b: 1, c: 2 }],
  ];
  for (const [name, act, texts, voters] of cases) {
    await reset(start);
    await act();
    const record = await recordOf(page, id);
    assert.deepEqual([record.options.map((o) => o.text), record.voters], [texts, voters], name);
    const counts = record.options.map((_, i) => Object.values(record.voters).filter((v) => v === i).length);
    assert.deepEqual(record.options.map((o) => o.votes), counts, `${name}: each count is its voters`);
  }

  // An option dragged from another poll is refused.
  const other = await pollNote(page, start, 800);
  await reset(start);
  await drag(other, 0, id, 2);
  assert.deepEqual((await recordOf(page, id)).options.map((o) => o.text), ['O0', 'O1', 'O2']);
  assert.deepEqual((await recordOf(page, other)).options.map((o) => o.text), ['O0', 'O1', 'O2']);
});

test('locked: no votes, no option edits; the question stays editable', async () => {
  const page = await openPollBoard();
  const id = await pollNote(page, { question: 'Q', options: options(0, 0, 0) });
  await page.click(`#${id} .poll-lock-btn`);
  const look = await page.evaluate((noteId) => ({
    button: [document.querySelector(`#${noteId} .poll-lock-btn`).title, document.querySelector(`#${noteId} .poll-lock-btn`).classList.contains('active')],
    editable: [...document.querySelectorAll(`#${noteId} .poll-option-text`)].map((el) => el.isContentEditable),
    draggable: [...document.querySelectorAll(`#${noteId} .poll-option`)].map((el) => el.draggable),
    controls: document.querySelectorAll(`#${noteId} .poll-option-delete, #${noteId} .poll-add-option`).length,
    question: document.querySelector(`#${noteId} .poll-question`).isContentEditable,
  }), id);
  assert.deepEqual(look, { button: ['Unlock poll', true], editable: [false, false, false], draggable: [false, false, false], controls: 0, question: true });
  await clickOption(page, id, 1);
  assert.deepEqual((await recordOf(page, id)).voters, {});
  assert.equal(await page.evaluate((noteId) => { NoteTypeRegistry.get('poll').vote(document.getElementById(noteId), 0); return document.querySelectorAll(`#${noteId} .voted`).length; }, id), 0);

  await page.locator(`#${id} .poll-question`).click();
  await page.keyboard.press('Control+a');
  await page.keyboard.insertText('z'.repeat(600));
  await page.evaluate(() => document.activeElement.blur());
  assert.equal((await recordOf(page, id)).question, 'z'.repeat(500));
});

test('outside records are bounded and repaired', async () => {
  const page = await openPollBoard();
  const results = await page.evaluate(() => {
    const clean = (record) => JSON.parse(NoteSecurity.sanitizeContentForType('poll', typeof record === 'string' ? record : JSON.stringify(record)));
    return [
      clean({ question: 'q'.repeat(600), options: Array.from({ length: 10 }, () => ({ text: 't'.repeat(300), votes: '2' })), voters: { a: 1, b: 'x', c: -1 }, locked: 'yes' }),
      clean({ question: 7, options: [{ votes: -3 }, 'bad', { text: 'ok', votes: 2.7 }], voters: ['a'] }),
      clean('{broken'),
    ];
  });
  assert.deepEqual([results[0].question.length, results[0].options.length, results[0].options[0], results[0].voters, results[0].locked],
    [500, 8, { text: 't'.repeat(200), votes: 2 }, { a: 1 }, false]);
  assert.deepEqual(results[1], { question: '', options: [{ text: '', votes: 0 }, { text: 'ok', votes: 2 }], voters: {}, locked: false });
  assert.deepEqual(results[2], {});
  // A record without a question is no poll to build on: the default one is made.
  const id = await pollNote(page, { options: options(3) });
  assert.equal((await recordOf(page, id)).question, 'What do you think?');
});

test('the settings dialog locks the poll and resets its votes', async () => {
  const page = await openPollBoard();
  const id = await pollNote(page, { question: 'Q', options: options(1, 2), voters: { a: 0, b: 1, c: 1 } });
  await page.evaluate((noteId) => NoteTypeModal.open(document.getElementById(noteId)), id);
  await page.locator('#nts-controls .poll-reset-votes').waitFor();
  await page.click('#nts-controls .nts-toggle-slider');
  await page.click('#nts-controls .poll-reset-votes');
  await page.click('#nts-apply');
  await frames(page);
  const record = await recordOf(page, id);
  assert.deepEqual([record.locked, record.voters, record.options.map((o) => o.votes)], [true, {}, [0, 0]]);
  assert.equal(await page.textContent(`#${id} .poll-total`), '0 votes');
});

test('a board from a collaborator keeps a vote of ours they have not seen; undo is not merged', async () => {
  const page = await openPollBoard();
  const base = { question: 'Q', options: options(0, 0, 0), voters: {}, locked: false };
  const arrive = (id, record) => page.evaluate(([noteId, content]) => NoteTypeRegistry.get('poll').applyContent(document.getElementById(noteId), content), [id, JSON.stringify(record)]);
  const peerVote = { ...base, options: options(0, 0, 1), voters: { peer: 2 } };
  const summary = async (id) => {
    const record = await recordOf(page, id);
    return [record.voters, record.options.map((o) => o.votes)];
  };
  // Each case: the boards that arrive after our vote on option 0, and the board that results.
  const cases = [
    ['a peer vote made without ours keeps both', [peerVote], [{ [VOTER]: 0, peer: 2 }, [1, 0, 1]]],
    ['two such arrivals keep both', [peerVote, { ...peerVote, voters: { peer: 1 }, options: options(0, 1, 0) }], [{ [VOTER]: 0, peer: 1 }, [1, 1, 0]]],
    ['a peer who saw our vote changing theirs', [{ ...base, options: options(1, 0, 1), voters: { [VOTER]: 0, peer: 2 } }], [{ [VOTER]: 0, peer: 2 }, [1, 0, 1]]],
    ['once a board shows our vote it is theirs', [{ ...base, options: options(1, 0, 1), voters: { [VOTER]: 0, peer: 2 } }, { ...base, question: 'Reset by them' }], [{}, [0, 0, 0]]],
    ['options changed under the vote: the board is taken as it came', [{ ...base, options: [{ text: 'New', votes: 1 }, ...options(0, 0)], voters: { peer: 0 } }], [{ peer: 0 }, [1, 0, 0]]],
  ];
  for (const [name, arrivals, want] of cases) {
    const id = await pollNote(page, base);
    await clickOption(page, id, 0);
    for (const record of arrivals) await arrive(id, record);
    assert.deepEqual(await summary(id), want, name);
    await page.evaluate((noteId) => document.getElementById(noteId).remove(), id);
  }

  // Undo and redo of the vote are our own steps, not boards to merge into.
  const id = await pollNote(page, base);
  await clickOption(page, id, 1);
  await page.evaluate(() => historyUndo());
  assert.deepEqual(await summary(id), [{}, [0, 0, 0]], 'undone');
  await page.evaluate(() => historyRedo());
  assert.deepEqual(await summary(id), [{ [VOTER]: 1 }, [0, 1, 0]], 'redone');
});
