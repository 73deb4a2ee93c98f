// The planner note: a calendar in a note with month, week and agenda views, an event editor
// docked to its bottom edge, events dragged between days, and calendar files in its settings.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;
  const record = window.PlannerRecord;
  const views = window.PlannerViews;
  const editor = window.PlannerEditor;

  const RECORD_KEY = 'plannerData';
  const EVENT_MIME = 'application/x-quorvane-planner-event';
  const AGENDA_BELOW_PX = 280;
  const NO_WEEK_BELOW_PX = 500;
  const VIEW_LABELS = { month: 'Month', week: 'Week', agenda: 'Agenda' };

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="4" width="18" height="18" rx="2"/><path d="M16 2v4M8 2v4M3 10h18"/></svg>';
  const CHEVRON_LEFT = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M15 18l-6-6 6-6"/></svg>';
  const CHEVRON_RIGHT = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M9 18l6-6-6-6"/></svg>';

  const containerOf = (note) => note.querySelector('.planner-container');
  const recordOf = (note) => record.sanitizeRecord(kit.readRecord(containerOf(note), RECORD_KEY) || {});

  // --- drawing ----------------------------------------------------------------------------

  function toolbar(data) {
    const viewButtons = record.VIEWS.map((view) =>
      `<button type="button" class="pl-view-btn${view === data.view ? ' active' : ''}" data-view="${view}">${VIEW_LABELS[view]}</button>`).join('');
    return '<div class="note-type-toolbar pl-toolbar">'
      + `<button type="button" class="pl-nav-btn pl-prev" title="Previous">${CHEVRON_LEFT}</button>`
      + `<span class="pl-title">${kit.escape(views.title(data))}</span>`
      + `<button type="button" class="pl-nav-btn pl-next" title="Next">${CHEVRON_RIGHT}</button>`
      + '<button type="button" class="pl-nav-btn pl-today-btn" title="Go to today">Today</button>'
      + `<span class="note-type-toolbar-sep"></span>${viewButtons}</div>`;
  }

  function renderPlanner(note, data) {
    const container = containerOf(note);
    if (!container) return;
    record.ensureDefaults(data);
    kit.writeRecord(container, RECORD_KEY, data);
    container.innerHTML = `${toolbar(data)}<div class="pl-view-content pl-view-${data.view}">${views.markup(data)}</div>`;
  }

  // Navigation and view choices are stored and drawn but are no edit of their own: they travel
  // with the next one, and undoing that edit leaves the view where it is.
  function showRecord(note, data) {
    renderPlanner(note, data);
    kit.settle(note);
  }

  // An event change: stored, drawn, one undo step, and the collaborators told.
  function changed(note, data) {
    renderPlanner(note, data);
    kit.commitEdit(note);
  }

  // --- navigation -------------------------------------------------------------------------

  function navigate(note, step) {
    const data = recordOf(note);
    const date = views.shownDate(data);
    const next = data.view === 'month' ? record.addMonths(date, step) : record.addDays(date, step * 7);
    showRecord(note, { ...data, currentDate: record.dateKey(next) });
  }

  function onResize(note, width) {
    const data = recordOf(note);
    let view = data.view;
    if (width < AGENDA_BELOW_PX) view = 'agenda';
    else if (width < NO_WEEK_BELOW_PX && view === 'week') view = 'month';
    if (view !== data.view) showRecord(note, { ...data, view });
  }

  // --- event editing ----------------------------------------------------------------------

  function openEditorFor(note, eventId) {
    const event = recordOf(note).events.find((entry) => entry.id === eventId);
    if (event) editor.open(containerOf(note), { data: recordOf(note), event, isNew: false, onSave: saveEvent, onDelete: deleteEvent });
  }

  function openNewEditor(note, date) {
    const event = record.newEvent({ date });
    editor.open(containerOf(note), { data: recordOf(note), event, isNew: true, onSave: saveEvent, onDelete: deleteEvent });
  }

  function saveEvent(container, edited, isNew) {
    const note = kit.noteOf(container);
    const data = recordOf(note);
    const event = record.cleanEvent({ ...edited, date: edited.date || data.currentDate });
    if (isNew) {
      if (data.events.length >= record.MAX_EVENTS) return;
      data.events.push(event);
    } else {
      const index = data.events.findIndex((entry) => entry.id === event.id);
      if (index < 0) return;
      data.events[index] = event;
    }
    changed(note, data);
  }

  function deleteEvent(container, eventId) {
    const note = kit.noteOf(container);
    const data = recordOf(note);
    changed(note, { ...data, events: data.events.filter((entry) => entry.id !== eventId) });
  }

  // A double-click on an hour of the week adds an hour-long event at once, then edits it.
  function addAtHour(note, cell) {
    const data = recordOf(note);
    if (data.events.length >= record.MAX_EVENTS) return;
    const hour = Number(cell.dataset.hour);
    const time = (h) => `${String(h).padStart(2, '0')}:00`;
    const event = record.newEvent({ date: cell.dataset.date, startTime: time(hour), endTime: time(hour + 1) });
    data.events.push(event);
    changed(note, data);
    openEditorFor(note, event.id);
  }

  function moveEvent(note, eventId, date) {
    const data = recordOf(note);
    const event = data.events.find((entry) => entry.id === eventId);
    if (!event || event.date === date || !record.parseDateKey(date)) return;
    event.date = date;
    changed(note, data);
  }

  // --- input ------------------------------------------------------------------------------

  const EVENT_ENTRY = '.pl-event-pill, .pl-agenda-event, .pl-week-event';

  function onClick(note, event) {
    const target = event.target;
    if (target.closest('.pl-event-editor')) return;
    const data = recordOf(note);
    const viewButton = target.closest('.pl-view-btn');
    if (viewButton) return showRecord(note, { ...data, view: viewButton.dataset.view });
    if (target.closest('.pl-prev')) return navigate(note, -1);
    if (target.closest('.pl-next')) return navigate(note, 1);
    if (target.closest('.pl-today-btn')) return showRecord(note, { ...data, currentDate: record.today() });
    const entry = target.closest(EVENT_ENTRY);
    if (entry) openEditorFor(note, entry.dataset.eventId);
    return undefined;
  }

  function onDoubleClick(note, event) {
    const target = event.target;
    if (target.closest('.pl-event-editor') || target.closest(EVENT_ENTRY)) return;
    const day = target.closest('.pl-day-cell[data-date]');
    if (day) {
      showRecord(note, { ...recordOf(note), currentDate: day.dataset.date });
      openNewEditor(note, day.dataset.date);
      return;
    }
    const hour = target.closest('.pl-week-cell');
    if (hour) addAtHour(note, hour);
  }

  // Pills move between the days of their own planner only.
  function wireDragging(note, container) {
    const dayOf = (target) => target?.closest?.('.pl-day-cell[data-date]');
    const carriesEvent = (event) => Boolean(event.dataTransfer?.types.includes(EVENT_MIME));
    container.addEventListener('dragstart', (event) => {
      const pill = event.target.closest?.('.pl-event-pill');
      if (!pill) return;
      event.stopPropagation();
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData(EVENT_MIME, JSON.stringify({ note: note.id, event: pill.dataset.eventId }));
    });
    container.addEventListener('dragover', (event) => {
      const day = dayOf(event.target);
      if (!day || !carriesEvent(event)) return;
      event.preventDefault();
      event.stopPropagation();
      event.dataTransfer.dropEffect = 'move';
      day.classList.add('pl-drag-over');
    });
    container.addEventListener('dragleave', (event) => {
      const day = dayOf(event.target);
      if (day && !day.contains(event.relatedTarget)) day.classList.remove('pl-drag-over');
    });
    container.addEventListener('drop', (event) => {
      const day = dayOf(event.target);
      container.querySelectorAll('.pl-drag-over').forEach((cell) => cell.classList.remove('pl-drag-over'));
      if (!day || !carriesEvent(event)) return;
      event.preventDefault();
      event.stopPropagation();
      const source = kit.parseRecord(event.dataTransfer.getData(EVENT_MIME));
      if (source?.note === note.id) moveEvent(note, String(source.event), day.dataset.date);
    });
  }

  // --- settings dialog --------------------------------------------------------------------

  function getModalControls(note) {
    window.PlannerCalendarDialog.attach(note);
    const data = recordOf(note);
    const group = kit.dialogGroup;
    const sunday = data.settings.weekStart !== 'monday';
    const categories = data.categories.length
      ? data.categories.map((category) => `<div class="pl-settings-category"><span class="pl-settings-dot" style="background:${category.color || '#6b7280'}"></span>${kit.escape(category.name)}</div>`).join('')
      : '<div class="note-type-empty">No categories</div>';
    return group('Settings', kit.dialogRow('Week starts on', '<select data-key="weekStart">'
        + `<option value="monday"${sunday ? '' : ' selected'}>Monday</option><option value="sunday"${sunday ? ' selected' : ''}>Sunday</option></select>`))
      + group('Categories', categories)
      + group('Import / Export', window.PlannerCalendarDialog.controls())
      + group('Integrations', '<div class="note-type-empty">Google Calendar, Outlook, CalDAV — coming soon</div>');
  }

  function applyModalChanges(note, settings) {
    const data = recordOf(note);
    if (settings?.weekStart !== undefined) data.settings.weekStart = settings.weekStart === 'monday' ? 'monday' : 'sunday';
    const imported = window.PlannerCalendarDialog.stagedEvents(settings);
    data.events.push(...imported.slice(0, Math.max(0, record.MAX_EVENTS - data.events.length)));
    changed(note, data);
  }

  // --- the registry's members -------------------------------------------------------------

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'planner-container',
    clean: record.sanitizeRecord,
    defaultRecord: () => record.sanitizeRecord({}),
    given: (parsed) => parsed.events !== undefined || parsed.view !== undefined,
    render: renderPlanner,
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderPlanner(note, recordOf(note));
    kit.wireOnce(note, container, () => {
      container.addEventListener('click', (event) => onClick(note, event));
      container.addEventListener('dblclick', (event) => onDoubleClick(note, event));
      wireDragging(note, container);
    });
  }

  window.NoteTypeRegistry.register({
    name: 'planner',
    label: 'Planner',
    icon: ICON,
    category: 'productivity',
    description: 'Calendar with month, week, and agenda views',
    borderCapable: false,
    builtin: false,
    defaultWidth: '600px',
    defaultHeight: '450px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    getModalControls,
    applyModalChanges,
    onResize,
  });
  console.log('[NoteType] Planner registered');
})();
