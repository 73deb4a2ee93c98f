// The timeline note: a vertical line of dated events, each with a coloured dot, an optional icon,
// an editable date, title and description and an optional link; events are reordered by dragging,
// may be kept in date order, show their dates as written or relative to today, and only the
// first few may be shown.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'timelineData';
  const MAX_EVENTS = 50;
  const TRUNCATE_LENGTH = 100;
  const MAX_DATE = 50;
  const MAX_TITLE = 200;
  const MAX_DESCRIPTION = 1000;
  const MAX_COLOR = 20;
  const MAX_ICON = 8;
  const MAX_URL = 500;
  const MAX_TYPED_ICON = 4;
  const DAY_MS = 86400000;
  const FORMATS = ['iso', 'relative'];
  // An empty colour is the note's accent.
  const EVENT_COLORS = ['', '#e74c3c', '#27ae60', '#3498db', '#f1c40f', '#9b59b6'];
  const COLOR_LABELS = ['accent', 'red', 'green', 'blue', 'yellow', 'purple'];
  const HEX_COLOR = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
  const ICON_CHOICES = [
    '\u{1F3AF}', '\u{1F4CC}', '\u{1F4A1}', '\u2705', '\u274C', '\u26A0\uFE0F', '\u{1F525}', '\u2B50', '\u{1F680}', '\u{1F4C5}',
    '\u{1F4DD}', '\u{1F389}', '\u{1F3C6}', '\u{1F50D}', '\u{1F4AC}', '\u2764\uFE0F', '\u{1F6A9}', '\u23F0', '\u{1F4E6}', '\u{1F4CA}',
    '\u{1F4C8}', '\u{1F504}', '\u{1F512}', '\u{1F513}',
  ];

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M12 2v20"/><circle cx="12" cy="5" r="2"/><circle cx="12" cy="12" r="2"/><circle cx="12" cy="19" r="2"/><path d="M14 5h5M5 12h5M14 19h5"/></svg>';
  const EMPTY_DRAWING = '<svg viewBox="0 0 24 24" width="36" height="36" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"><path d="M12 2v20"/><circle cx="12" cy="5" r="2"/><circle cx="12" cy="12" r="2"/><circle cx="12" cy="19" r="2"/><path d="M14 5h5M5 12h5M14 19h5"/></svg>';

  const today = () => new Date().toISOString().slice(0, 10);
  const text = (value, limit) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value)).slice(0, limit);

  const emptyRecord = () => ({ events: [], sorted: false, dateFormat: 'iso', maxDisplay: MAX_EVENTS });
  const defaultRecord = () => ({ ...emptyRecord(), events: [blankEvent(today(), 'Event')] });

  function blankEvent(date, title) {
    return { date, title, description: '', color: '', icon: '', url: '' };
  }

  // Only an absolute http or https address is a link.
  function linkAddress(value) {
    const address = text(value, MAX_URL).trim();
    return address && kit.webUrl(address) ? address : '';
  }

  function eventColor(value) {
    const color = text(value, MAX_COLOR).trim();
    return HEX_COLOR.test(color) ? color : '';
  }

  // Whole characters, so an emoji is never cut in half.
  const iconText = (value) => Array.from(text(value, MAX_ICON * 2)).slice(0, MAX_ICON).join('');

  function wholeCount(value) {
    const n = parseInt(String(value), 10);
    return Number.isFinite(n) ? n : NaN;
  }

  function displayLimit(value) {
    const n = wholeCount(value);
    return Number.isNaN(n) ? MAX_EVENTS : Math.min(MAX_EVENTS, Math.max(1, n));
  }

  function sanitizeEvent(event) {
    return {
      date: text(event.date, MAX_DATE),
      title: text(event.title, MAX_TITLE),
      description: text(event.description, MAX_DESCRIPTION),
      color: eventColor(event.color),
      icon: iconText(event.icon),
      url: linkAddress(event.url),
    };
  }

  function sanitizeRecord(parsed) {
    return {
      events: (Array.isArray(parsed.events) ? parsed.events : []).slice(0, MAX_EVENTS)
        .filter((event) => event && typeof event === 'object' && !Array.isArray(event))
        .map(sanitizeEvent),
      sorted: parsed.sorted === true,
      dateFormat: FORMATS.includes(parsed.dateFormat) ? parsed.dateFormat : 'iso',
      maxDisplay: displayLimit(parsed.maxDisplay),
    };
  }

  // --- dates ----------------------------------------------------------------------------

  // The instant a date text names (a plain YYYY-MM-DD is midnight UTC); NaN when unreadable.
  const instantOf = (date) => (date ? Date.parse(date) : 0);

  // Stable, by date; an empty date counts as the epoch. Unreadable dates go last, in their order:
  // counting them equal to everything would make the order depend on the sort's internals.
  function sortEventsChronologically(events) {
    return events
      .map((event, index) => ({ event, index, at: instantOf(event.date) }))
      .sort((a, b) => {
        const aBad = Number.isNaN(a.at);
        const bBad = Number.isNaN(b.at);
        if (aBad || bBad) return aBad === bBad ? a.index - b.index : aBad ? 1 : -1;
        return a.at - b.at || a.index - b.index;
      })
      .map(({ event }) => event);
  }

  function relativeDate(date) {
    if (!date) return '';
    const at = Date.parse(date);
    if (Number.isNaN(at)) return date;
    const days = Math.floor((Date.now() - at) / DAY_MS);
    if (days === 0) return 'Today';
    if (days === 1) return 'Yesterday';
    if (days === -1) return 'Tomorrow';
    if (days < -1) return `In ${-days} days`;
    if (days < 7) return `${days} days ago`;
    if (days < 30) return `${Math.floor(days / 7)} weeks ago`;
    if (days < 365) return `${Math.floor(days / 30)} months ago`;
    return `${Math.floor(days / 365)} years ago`;
  }

  const formatDate = (date, format) => (format === 'relative' ? relativeDate(date) : date);

  // --- drawing --------------------------------------------------------------------------

  const containerOf = (note) => note.querySelector('.timeline-container');
  const recordOf = (note) => sanitizeRecord(kit.readRecord(containerOf(note), RECORD_KEY) || emptyRecord());

  function descriptionMarkup(description) {
    const esc = kit.escape;
    if (description.length <= TRUNCATE_LENGTH) {
      return `<div class="timeline-desc" contenteditable="plaintext-only" spellcheck="false">${esc(description)}</div>`;
    }
    return `<div class="timeline-desc is-truncated" contenteditable="false">${esc(description.slice(0, TRUNCATE_LENGTH))}...</div>`
      + '<button type="button" class="timeline-show-more">show more</button>';
  }

  function eventMarkup(event, index, format) {
    const esc = kit.escape;
    const color = event.color ? ` style="background:${esc(event.color)}"` : '';
    const link = event.url
      ? `<a class="timeline-link" href="${esc(event.url)}" target="_blank" rel="noopener noreferrer" title="${esc(event.url)}">\u{1F517}</a>`
        + '<button type="button" class="timeline-edit-link" title="Edit link">\u270E</button>'
      : '<button type="button" class="timeline-edit-link" title="Add link">+\u{1F517}</button>';
    return `<div class="timeline-event" data-index="${index}">`
      + '<div class="timeline-drag-handle" draggable="true" title="Drag to reorder">\u2261</div>'
      + `<div class="timeline-dot"${color} title="Click to change color"></div>`
      + '<div class="timeline-content"><div class="timeline-head">'
      + `<span class="timeline-icon" title="${event.icon ? 'Click to change icon' : 'Click to add icon'}">${esc(event.icon)}</span>`
      + `<span class="timeline-date" contenteditable="plaintext-only" spellcheck="false">${esc(formatDate(event.date, format))}</span></div>`
      + `<div class="timeline-title" contenteditable="plaintext-only" spellcheck="false">${esc(event.title || 'Event')}</div>`
      + `<div class="timeline-desc-wrap">${descriptionMarkup(event.description)}</div>`
      + `<span class="timeline-link-wrap">${link}</span></div>`
      + '<button type="button" class="timeline-delete-btn" title="Delete event">\u00D7</button></div>';
  }

  function renderTimeline(note, data) {
    const container = containerOf(note);
    if (!container) return;
    const record = sanitizeRecord(data || {});
    kit.writeRecord(container, RECORD_KEY, record);
    const add = record.events.length < MAX_EVENTS ? '<button type="button" class="note-type-add-btn timeline-add-btn">+ Add Event</button>' : '';
    if (!record.events.length) {
      container.innerHTML = `<div class="timeline-empty">${EMPTY_DRAWING}<div>Add your first event</div></div>${add}`;
      return;
    }
    const shown = record.events.slice(0, record.maxDisplay);
    container.innerHTML = '<div class="timeline-list"><div class="timeline-line"></div>'
      + `${shown.map((event, index) => eventMarkup(event, index, record.dateFormat)).join('')}</div>${add}`;
    kit.wireEntryDrag(container.querySelector('.timeline-list'), {
      entrySelector: '.timeline-event',
      onMove: (from, to) => moveEvent(note, from, to),
    });
  }

  // --- changes --------------------------------------------------------------------------

  function store(note, data) {
    kit.writeRecord(containerOf(note), RECORD_KEY, data);
  }

  function changed(note, data) {
    renderTimeline(note, data);
    kit.commitEdit(note);
  }

  const indexOfEvent = (element) => Number(element.closest('.timeline-event')?.dataset.index);

  // Dropped on another event, the dragged one goes just before it.
  function moveEvent(note, from, to) {
    const data = recordOf(note);
    if (!data.events[from] || !data.events[to]) return;
    const [event] = data.events.splice(from, 1);
    data.events.splice(from < to ? to - 1 : to, 0, event);
    changed(note, data);
  }

  function addEvent(note) {
    const data = recordOf(note);
    if (data.events.length >= MAX_EVENTS) return;
    data.events.push(blankEvent(today(), 'New Event'));
    if (data.sorted) data.events = sortEventsChronologically(data.events);
    changed(note, data);
  }

  function cycleColor(note, dot) {
    const data = recordOf(note);
    const event = data.events[indexOfEvent(dot)];
    if (!event) return;
    const next = (EVENT_COLORS.indexOf(event.color.toLowerCase()) + 1) % EVENT_COLORS.length;
    event.color = EVENT_COLORS[next];
    store(note, data);
    dot.style.background = event.color;
    dot.title = COLOR_LABELS[next];
    kit.commitEdit(note);
  }

  async function editLink(note, button) {
    const index = indexOfEvent(button);
    const current = recordOf(note).events[index];
    if (!current) return;
    const answer = await window.AppDialogs.prompt({
      title: 'Event URL:', initialValue: current.url || 'https://', maxLength: MAX_URL, confirmText: 'OK',
    });
    if (answer === null || answer === undefined) return;
    const data = recordOf(note);
    if (!data.events[index]) return;
    data.events[index].url = linkAddress(String(answer).trim());
    changed(note, data);
  }

  function toggleDescription(note, button) {
    const event = recordOf(note).events[indexOfEvent(button)];
    const field = button.parentElement.querySelector('.timeline-desc');
    if (!event || !field) return;
    const expand = field.classList.contains('is-truncated');
    field.classList.toggle('is-truncated', !expand);
    field.textContent = expand ? event.description : `${event.description.slice(0, TRUNCATE_LENGTH)}...`;
    field.contentEditable = expand ? 'plaintext-only' : 'false';
    button.textContent = expand ? 'show less' : 'show more';
  }

  // Typing stops at the field's limit; the caret stays at the end of what was kept.
  function boundedText(field, limit) {
    const typed = field.textContent;
    if (typed.length <= limit) return typed;
    field.textContent = typed.slice(0, limit);
    window.setCaretIndex(field, limit);
    return field.textContent;
  }

  const FIELDS = {
    'timeline-title': ['title', MAX_TITLE],
    'timeline-desc': ['description', MAX_DESCRIPTION],
  };

  function onInput(note, event) {
    const field = event.target;
    const data = recordOf(note);
    const entry = data.events[indexOfEvent(field)];
    if (!entry) return;
    if (field.classList.contains('timeline-date')) {
      // The date is shared when the field is left, formatted then.
      entry.date = boundedText(field, MAX_DATE).trim();
      store(note, data);
      return;
    }
    const known = Object.keys(FIELDS).find((name) => field.classList.contains(name));
    if (!known) return;
    const [key, limit] = FIELDS[known];
    entry[key] = boundedText(field, limit);
    store(note, data);
    kit.editAfterPause(note);
  }

  function onFocusIn(note, event) {
    const field = event.target;
    if (!field.classList?.contains('timeline-date')) return;
    const entry = recordOf(note).events[indexOfEvent(field)];
    if (entry && field.textContent !== entry.date) field.textContent = entry.date;
  }

  function onFocusOut(note, event) {
    const field = event.target;
    if (field.classList?.contains('timeline-date')) {
      const data = recordOf(note);
      const entry = data.events[indexOfEvent(field)];
      if (!entry) return;
      if (data.sorted) {
        data.events = sortEventsChronologically(data.events);
        renderTimeline(note, data);
      } else {
        field.textContent = formatDate(entry.date, data.dateFormat);
      }
      kit.commitEdit(note);
    } else if (field.classList?.contains('timeline-title') || field.classList?.contains('timeline-desc')) {
      kit.commitEdit(note);
    }
  }

  function onClick(note, event) {
    const target = event.target;
    if (target.closest('.timeline-add-btn')) return addEvent(note);
    const remove = target.closest('.timeline-delete-btn');
    if (remove) {
      const data = recordOf(note);
      data.events.splice(indexOfEvent(remove), 1);
      return changed(note, data);
    }
    const dot = target.closest('.timeline-dot');
    if (dot) return cycleColor(note, dot);
    const icon = target.closest('.timeline-icon');
    if (icon) {
      const index = indexOfEvent(icon);
      return showIconPicker(icon, (chosen) => {
        const data = recordOf(note);
        if (!data.events[index]) return;
        data.events[index].icon = iconText(chosen);
        store(note, data);
        icon.textContent = data.events[index].icon;
        icon.title = data.events[index].icon ? 'Click to change icon' : 'Click to add icon';
        kit.commitEdit(note);
      });
    }
    const link = target.closest('.timeline-edit-link');
    if (link) return editLink(note, link);
    const more = target.closest('.timeline-show-more');
    if (more) toggleDescription(note, more);
    return undefined;
  }

  // --- icon picker ----------------------------------------------------------------------

  let openPicker = null;

  function closeIconPicker() {
    if (!openPicker) return;
    document.removeEventListener('pointerdown', openPicker.onOutside, true);
    openPicker.panel.remove();
    openPicker = null;
  }

  function showIconPicker(anchor, onSelect) {
    closeIconPicker();
    const panel = document.createElement('div');
    panel.className = 'timeline-icon-picker';
    const box = anchor.getBoundingClientRect();
    panel.style.left = `${Math.round(box.left)}px`;
    panel.style.top = `${Math.round(box.bottom + 4)}px`;
    const input = document.createElement('input');
    input.type = 'text';
    input.placeholder = 'Type emoji...';
    input.maxLength = MAX_TYPED_ICON;
    panel.appendChild(input);
    const grid = document.createElement('div');
    grid.className = 'timeline-icon-grid';
    const choose = (value) => {
      closeIconPicker();
      onSelect(value);
    };
    for (const value of ['', ...ICON_CHOICES]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = value || '\u2013';
      button.title = value || 'Remove icon';
      button.addEventListener('click', () => choose(value));
      grid.appendChild(button);
    }
    panel.appendChild(grid);
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        choose(input.value.trim());
      }
    });
    kit.containEvents(panel);
    const onOutside = (event) => {
      if (!panel.contains(event.target)) closeIconPicker();
    };
    document.addEventListener('pointerdown', onOutside, true);
    openPicker = { panel, onOutside };
    document.body.appendChild(panel);
    input.focus();
  }

  // --- the registry's members -----------------------------------------------------------

  const hasEvents = (parsed) => parsed.events !== undefined;

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'timeline-container',
    clean: sanitizeRecord,
    defaultRecord,
    emptyRecord,
    given: hasEvents,
    overDefault: true,
    accepts: hasEvents,
    render: renderTimeline,
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderTimeline(note, recordOf(note));
    kit.wireOnce(note, container, () => {
      container.addEventListener('click', (event) => onClick(note, event));
      container.addEventListener('input', (event) => onInput(note, event));
      container.addEventListener('focusin', (event) => onFocusIn(note, event));
      container.addEventListener('focusout', (event) => onFocusOut(note, event));
    });
  }

  function getModalControls(note) {
    const data = recordOf(note);
    const row = kit.dialogRow;
    const option = (value, label) => `<option value="${value}"${data.dateFormat === value ? ' selected' : ''}>${label}</option>`;
    return kit.dialogGroup('', row('Auto-sort chronologically', kit.dialogToggle('nts-sorted', data.sorted, 'name'))
      + row('Date format', `<select name="nts-dateFormat">${option('iso', 'YYYY-MM-DD')}${option('relative', 'Relative (e.g. 2 days ago)')}</select>`)
      + row('Max events displayed', `<input type="number" name="nts-maxDisplay" min="1" max="${MAX_EVENTS}" step="1" value="${data.maxDisplay}">`));
  }

  function applyModalChanges(note, settings) {
    const data = recordOf(note);
    const given = settings || {};
    if ('nts-sorted' in given) data.sorted = given['nts-sorted'] === true;
    if ('nts-dateFormat' in given) data.dateFormat = given['nts-dateFormat'] === 'relative' ? 'relative' : 'iso';
    if ('nts-maxDisplay' in given) {
      const n = wholeCount(given['nts-maxDisplay']);
      data.maxDisplay = !n ? MAX_EVENTS : displayLimit(n);
    }
    if (data.sorted) data.events = sortEventsChronologically(data.events);
    renderTimeline(note, data);
  }

  window.NoteTypeRegistry.register({
    name: 'timeline',
    label: 'Timeline',
    icon: ICON,
    category: 'productivity',
    description: 'Vertical timeline with events',
    borderCapable: true,
    builtin: false,
    defaultWidth: '350px',
    defaultHeight: '300px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onResize() {},
    getModalControls,
    applyModalChanges,
    renderTimeline,
    sortEventsChronologically,
    relativeDate,
    showIconPicker,
  });
  console.log('[NoteType] Timeline registered');
})();
