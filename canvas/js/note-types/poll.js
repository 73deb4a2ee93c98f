// The poll note: a question with two to eight options, one vote per voter, live bars and
// percentages, options reordered by dragging, and a lock that freezes voting and the options.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'pollData';
  const VOTER_KEY = 'quorvane.poll.voter.id';
  const MAX_QUESTION = 500;
  const MAX_OPTION_TEXT = 200;
  const MIN_OPTIONS = 2;
  const MAX_OPTIONS = 8;

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M4 6h12M4 12h16M4 18h8"/></svg>';
  const LOCKED_ICON = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/></svg>';
  const UNLOCKED_ICON = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 7.5-2"/></svg>';

  function defaultRecord() {
    return { question: 'What do you think?', options: [{ text: 'Option A', votes: 0 }, { text: 'Option B', votes: 0 }], voters: {}, locked: false };
  }

  const wholeCount = (value) => {
    const number = typeof value === 'number' ? Math.trunc(value) : parseInt(value, 10);
    return Number.isFinite(number) && number > 0 ? number : 0;
  };

  // Voter ids become own keys of a fresh object (an id like "__proto__" stays a plain key).
  function cleanVoters(voters) {
    if (!voters || typeof voters !== 'object' || Array.isArray(voters)) return {};
    return Object.fromEntries(Object.entries(voters).filter(([, index]) => Number.isInteger(index) && index >= 0));
  }

  function sanitizeRecord(parsed) {
    return {
      question: typeof parsed.question === 'string' ? parsed.question.slice(0, MAX_QUESTION) : '',
      options: (Array.isArray(parsed.options) ? parsed.options : []).slice(0, MAX_OPTIONS)
        .filter((option) => option && typeof option === 'object')
        .map((option) => ({
          text: typeof option.text === 'string' ? option.text.slice(0, MAX_OPTION_TEXT) : '',
          votes: wholeCount(option.votes),
        })),
      voters: cleanVoters(parsed.voters),
      locked: parsed.locked === true,
    };
  }

  function getVoterId() {
    const profileId = window.getProfileData?.()?.id;
    if (typeof profileId === 'string' && profileId) return profileId;
    try {
      let id = localStorage.getItem(VOTER_KEY);
      if (!id) {
        id = `local-${Math.random().toString(36).slice(2, 10).padEnd(8, '0')}`;
        localStorage.setItem(VOTER_KEY, id);
      }
      return id;
    } catch (error) {
      return 'local-unstored';
    }
  }

  const containerOf = (note) => note.querySelector('.poll-container');
  const recordOf = (note) => sanitizeRecord(kit.readRecord(containerOf(note), RECORD_KEY) || defaultRecord());
  const totalOf = (data) => data.options.reduce((sum, option) => sum + option.votes, 0);
  const percentOf = (votes, total) => (total > 0 ? Math.round((votes / total) * 100) : 0);

  // --- drawing --------------------------------------------------------------------------

  function optionMarkup(data, option, index, total, mine) {
    const open = !data.locked;
    const classes = `poll-option${mine === index ? ' voted' : ''}${open ? '' : ' locked'}`;
    const percent = percentOf(option.votes, total);
    return `<div class="${classes}" data-index="${index}"${open ? ' draggable="true"' : ''}>`
      + `<div class="poll-bar" style="width:${percent}%"></div>`
      + '<span class="poll-drag-handle">\u283F</span>'
      + `<span class="poll-option-text"${open ? ' contenteditable="plaintext-only" spellcheck="false"' : ''}>${kit.escape(option.text)}</span>`
      + `<span class="poll-option-pct">${percent}%</span><span class="poll-option-count">${option.votes}</span>`
      + (open && data.options.length > MIN_OPTIONS ? '<button type="button" class="poll-option-delete" title="Remove option">×</button>' : '')
      + '</div>';
  }

  function renderPoll(note, data) {
    const container = containerOf(note);
    if (!container) return;
    kit.writeRecord(container, RECORD_KEY, data);
    const total = totalOf(data);
    const mine = data.voters[getVoterId()];
    const lock = data.locked
      ? `<button type="button" class="poll-lock-btn active" title="Unlock poll">${LOCKED_ICON}</button>`
      : `<button type="button" class="poll-lock-btn" title="Lock poll">${UNLOCKED_ICON}</button>`;
    container.innerHTML = `<div class="poll-question" contenteditable="plaintext-only" spellcheck="false">${kit.escape(data.question || 'Question?')}</div>`
      + `<div class="note-type-toolbar poll-toolbar"><span class="poll-total">${total} ${total === 1 ? 'vote' : 'votes'}</span>`
      + `<span class="note-type-toolbar-sep"></span>${lock}</div>`
      + `<div class="poll-options">${data.options.map((option, index) => optionMarkup(data, option, index, total, mine)).join('')}</div>`
      + (!data.locked && data.options.length < MAX_OPTIONS ? '<button type="button" class="note-type-add-btn poll-add-option">+ Add Option</button>' : '');
    if (!data.locked) {
      kit.wireEntryDrag(container.querySelector('.poll-options'), { entrySelector: '.poll-option', onMove: (from, to) => moveOption(note, from, to) });
    }
  }

  function changed(note, data) {
    renderPoll(note, data);
    kit.commitEdit(note);
  }

  // --- votes ----------------------------------------------------------------------------

  // The voter's choice (an option index, or null for none), keeping every count equal to the
  // number of voters who chose it.
  function setChoice(data, voter, choice) {
    if (Object.hasOwn(data.voters, voter)) {
      const previous = data.options[data.voters[voter]];
      if (previous) previous.votes = Math.max(0, previous.votes - 1);
      delete data.voters[voter];
    }
    if (choice === null || !data.options[choice]) return;
    data.voters[voter] = choice;
    data.options[choice].votes += 1;
  }

  // A vote cast here that collaborators may not have answered yet. A board arriving from one of
  // them before it does was made without it, so it is kept; once a board shows it, it is theirs.
  const pendingVotes = new WeakMap();

  function vote(note, optionIndex) {
    const data = recordOf(note);
    if (data.locked || !data.options[optionIndex]) return;
    // Typing still waiting for its pause is its own step, so undoing the vote takes back only the vote.
    kit.commitEdit(note);
    const before = members.serializeContent(note);
    const voter = getVoterId();
    const choice = data.voters[voter] === optionIndex ? null : optionIndex;
    setChoice(data, voter, choice);
    renderPoll(note, data);
    pendingVotes.set(note, { voter, choice, options: data.options.map((option) => option.text), before, after: members.serializeContent(note) });
    kit.commitEdit(note);
  }

  function withPendingVote(note, content, data) {
    const pending = pendingVotes.get(note);
    if (!pending) return data;
    // Undo or redo of the vote itself shows the board as it was recorded.
    const ownStep = content === pending.before || content === pending.after;
    const sameOptions = data.options.length === pending.options.length
      && data.options.every((option, index) => option.text === pending.options[index]);
    const shown = pending.choice === null ? !Object.hasOwn(data.voters, pending.voter) : data.voters[pending.voter] === pending.choice;
    // Options changed under the vote: its index may name another option now.
    if (ownStep || shown || !sameOptions) {
      pendingVotes.delete(note);
      return data;
    }
    setChoice(data, pending.voter, pending.choice);
    return data;
  }

  // --- other edits ----------------------------------------------------------------------

  function editOptions(note, edit) {
    const data = recordOf(note);
    if (data.locked) return;
    if (edit(data) !== false) changed(note, data);
  }

  const addOption = (note) => editOptions(note, (data) => {
    if (data.options.length >= MAX_OPTIONS) return false;
    data.options.push({ text: 'New option', votes: 0 });
    return true;
  });

  const removeOption = (note, k) => editOptions(note, (data) => {
    if (data.options.length <= MIN_OPTIONS || !data.options[k]) return false;
    for (const [voter, index] of Object.entries(data.voters)) {
      if (index === k) delete data.voters[voter];
      else if (index > k) data.voters[voter] = index - 1;
    }
    data.options.splice(k, 1);
    return true;
  });

  // Voters follow their option: f's go to t, and those between shift by one toward f.
  const moveOption = (note, from, to) => editOptions(note, (data) => {
    if (from === to || !data.options[from] || !data.options[to]) return false;
    for (const [voter, index] of Object.entries(data.voters)) {
      if (index === from) data.voters[voter] = to;
      else if (from < to && index > from && index <= to) data.voters[voter] = index - 1;
      else if (from > to && index >= to && index < from) data.voters[voter] = index + 1;
    }
    const [option] = data.options.splice(from, 1);
    data.options.splice(to, 0, option);
    return true;
  });

  function onTextInput(note, target) {
    const data = recordOf(note);
    if (target.matches('.poll-question')) {
      data.question = target.textContent.slice(0, MAX_QUESTION);
    } else {
      const option = data.options[Number(target.closest('.poll-option')?.dataset.index)];
      if (!option || data.locked) return;
      option.text = target.textContent.slice(0, MAX_OPTION_TEXT);
    }
    kit.writeRecord(containerOf(note), RECORD_KEY, data);
    kit.editAfterPause(note);
  }

  function onClick(note, event) {
    const target = event.target;
    if (target.closest('.poll-lock-btn')) {
      const data = recordOf(note);
      return changed(note, { ...data, locked: !data.locked });
    }
    if (target.closest('.poll-add-option')) return addOption(note);
    const row = target.closest('.poll-option');
    if (!row) return undefined;
    const index = Number(row.dataset.index);
    if (target.closest('.poll-option-delete')) return removeOption(note, index);
    if (target.closest('.poll-option-text, .poll-drag-handle')) return undefined;
    return vote(note, index);
  }

  function wire(note, container) {
    container.addEventListener('click', (event) => onClick(note, event));
    container.addEventListener('input', (event) => {
      if (event.target.matches('.poll-question, .poll-option-text')) onTextInput(note, event.target);
    });
    container.addEventListener('focusout', (event) => {
      if (event.target.matches('.poll-question, .poll-option-text')) kit.commitEdit(note);
    });
  }

  // The dialog's reset acts at once on its poll's record; the poll shows it when next drawn.
  document.addEventListener('click', (event) => {
    const button = event.target.closest?.('.poll-reset-votes');
    const note = button ? document.getElementById(button.dataset.noteId) : null;
    const container = note?.dataset.type === 'poll' ? containerOf(note) : null;
    if (!container) return;
    const data = recordOf(note);
    data.options.forEach((option) => { option.votes = 0; });
    data.voters = {};
    kit.writeRecord(container, RECORD_KEY, data);
    pendingVotes.delete(note);
  });

  // --- the registry's members -----------------------------------------------------------

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'poll-container',
    clean: sanitizeRecord,
    defaultRecord,
    given: (parsed) => typeof parsed.question === 'string' && parsed.question !== '',
    accepts: (parsed) => parsed.question !== undefined || parsed.options !== undefined,
    // Content from undo or from a collaborator; a vote of ours they have not seen yet is kept.
    render: (note, data, content) => renderPoll(note, withPendingVote(note, content, data)),
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderPoll(note, recordOf(note));
    kit.wireOnce(note, container, () => wire(note, container));
  }

  function getModalControls(note) {
    const data = recordOf(note);
    return kit.dialogGroup('Poll Settings', kit.dialogRow('Locked', kit.dialogToggle('locked', data.locked)))
      + kit.dialogGroup('Reset', `<button type="button" class="poll-reset-votes" data-note-id="${kit.escape(note.id)}">Reset All Votes</button>`);
  }

  function applyModalChanges(note, settings) {
    const data = recordOf(note);
    if (settings && settings.locked !== undefined) data.locked = settings.locked === true;
    renderPoll(note, data);
  }

  window.NoteTypeRegistry.register({
    name: 'poll',
    label: 'Poll',
    icon: ICON,
    category: 'productivity',
    description: 'Votable poll with live results',
    borderCapable: true,
    builtin: false,
    defaultWidth: '320px',
    defaultHeight: '280px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onResize() {},
    getModalControls,
    applyModalChanges,
    vote,
    renderPoll,
    getVoterId,
  });
  console.log('[NoteType] Poll v2 registered');
})();
