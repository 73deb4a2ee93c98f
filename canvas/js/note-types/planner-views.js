// The planner's three views as markup: a month grid, a week of hours and an agenda list. Every
// text of the record goes in escaped; colours are hex colours only.
(function () {
  'use strict';

  const record = window.PlannerRecord;
  const esc = (value) => window.NoteKindKit.escape(value);

  const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
  const DAY_NAMES = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
  const PILLS_PER_DAY = 3;
  const HOUR_START = 6;
  const HOUR_END = 22;
  const AGENDA_DAYS = 60;
  const OVERDUE_DAYS = 7;

  // The date the month and week views show: the record's, or today when it names no date.
  const shownDate = (data) => record.parseDateKey(data.currentDate) || record.parseDateKey(record.today());
  const mondayFirst = (data) => data.settings.weekStart === 'monday';
  const eventsOn = (data, key) => data.events.filter((event) => event.date === key);
  const startHour = (event) => record.parseTime(event.startTime)?.[0] ?? -1;

  function weekStartOf(data, date) {
    const offset = mondayFirst(data) ? (date.getDay() + 6) % 7 : date.getDay();
    return record.addDays(date, -offset);
  }

  function title(data) {
    const date = shownDate(data);
    if (data.view === 'agenda') return 'Agenda';
    if (data.view === 'week') {
      const first = weekStartOf(data, date);
      const short = (day) => day.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
      return `${short(first)} – ${short(record.addDays(first, 6))}`;
    }
    return `${MONTHS[date.getMonth()]} ${date.getFullYear()}`;
  }

  // --- month ------------------------------------------------------------------------------

  function pill(data, event) {
    const time = record.formatTime12(event.startTime);
    const tip = time ? `${event.title} · ${time}` : event.title;
    return `<div class="pl-event-pill" data-event-id="${esc(event.id)}" draggable="true" style="--evt-color:${record.eventColor(data, event)}" title="${esc(tip)}">`
      + `<span class="pl-event-dot"></span><span class="pl-event-title">${esc(event.title)}</span></div>`;
  }

  function monthView(data) {
    const date = shownDate(data);
    const todayKey = record.today();
    const first = record.makeDate(date.getFullYear(), date.getMonth(), 1);
    const days = record.makeDate(date.getFullYear(), date.getMonth() + 1, 0).getDate();
    const lead = mondayFirst(data) ? (first.getDay() + 6) % 7 : first.getDay();
    const names = mondayFirst(data) ? [...DAY_NAMES.slice(1), DAY_NAMES[0]] : DAY_NAMES;
    const cells = Array.from({ length: lead }, () => '<div class="pl-day-cell pl-day-empty"></div>');
    for (let day = 1; day <= days; day += 1) {
      const current = record.makeDate(date.getFullYear(), date.getMonth(), day);
      const key = record.dateKey(current);
      const events = eventsOn(data, key);
      const classes = ['pl-day-cell'];
      if (key === todayKey) classes.push('pl-today');
      if (current.getDay() === 0 || current.getDay() === 6) classes.push('pl-weekend');
      const more = events.length > PILLS_PER_DAY ? `<div class="pl-event-more">+${events.length - PILLS_PER_DAY} more</div>` : '';
      cells.push(`<div class="${classes.join(' ')}" data-date="${key}"><div class="pl-day-num">${day}</div>`
        + `${events.slice(0, PILLS_PER_DAY).map((event) => pill(data, event)).join('')}${more}</div>`);
    }
    while (cells.length % 7) cells.push('<div class="pl-day-cell pl-day-empty"></div>');
    return `<div class="pl-month-header">${names.map((name) => `<div class="pl-day-name">${name}</div>`).join('')}</div>`
      + `<div class="pl-month-grid">${cells.join('')}</div>`;
  }

  // --- week -------------------------------------------------------------------------------

  const hourLabel = (hour) => record.formatTime12(`${String(hour).padStart(2, '0')}:00`);

  function weekView(data) {
    const first = weekStartOf(data, shownDate(data));
    const todayKey = record.today();
    const days = Array.from({ length: 7 }, (_, i) => record.addDays(first, i));
    const keys = days.map(record.dateKey);
    const header = days.map((day, i) => `<div class="pl-week-day-header${keys[i] === todayKey ? ' pl-today' : ''}">`
      + `${DAY_NAMES[day.getDay()]} <span class="pl-week-day-num">${day.getDate()}</span></div>`).join('');
    let rows = '';
    for (let hour = HOUR_START; hour <= HOUR_END; hour += 1) {
      const cells = keys.map((key) => {
        const events = eventsOn(data, key).filter((event) => startHour(event) === hour);
        return `<div class="pl-week-cell" data-date="${key}" data-hour="${hour}">${events.map((event) =>
          `<div class="pl-week-event" data-event-id="${esc(event.id)}" style="background:${record.eventColor(data, event)}">`
          + `<span class="pl-week-event-title">${esc(event.title)}</span>`
          + `<span class="pl-week-event-time">${record.formatTime12(event.startTime)}</span></div>`).join('')}</div>`;
      }).join('');
      rows += `<div class="pl-week-row"><div class="pl-week-time-label">${hourLabel(hour)}</div>${cells}</div>`;
    }
    return `<div class="pl-week-header"><div class="pl-week-gutter"></div>${header}</div><div class="pl-week-scroll">${rows}</div>`;
  }

  // --- agenda -----------------------------------------------------------------------------

  function agendaEvent(data, event) {
    const time = record.formatTime12(event.startTime);
    return `<div class="pl-agenda-event${event.completed ? ' pl-completed' : ''}" data-event-id="${esc(event.id)}" style="--evt-color:${record.eventColor(data, event)}">`
      + `<span class="pl-event-dot"></span><span class="pl-agenda-event-title">${esc(event.title)}</span>`
      + `${time ? `<span class="pl-agenda-event-time">${time}</span>` : ''}</div>`;
  }

  function agendaGroup(data, label, className, events) {
    return `<div class="pl-agenda-group"><div class="pl-agenda-date${className ? ` ${className}` : ''}">${esc(label)}</div>`
      + `${events.map((event) => agendaEvent(data, event)).join('')}</div>`;
  }

  function agendaView(data) {
    const now = record.parseDateKey(record.today());
    const groups = [];
    for (let back = 1; back <= OVERDUE_DAYS; back += 1) {
      const undone = eventsOn(data, record.dateKey(record.addDays(now, -back))).filter((event) => !event.completed);
      if (undone.length) groups.push(agendaGroup(data, 'Overdue', 'pl-overdue', undone));
    }
    for (let ahead = 0; ahead < AGENDA_DAYS; ahead += 1) {
      const day = record.addDays(now, ahead);
      const events = eventsOn(data, record.dateKey(day));
      if (!events.length) continue;
      const label = ahead === 0 ? 'Today' : ahead === 1 ? 'Tomorrow'
        : day.toLocaleDateString(undefined, { weekday: 'short', month: 'short', day: 'numeric' });
      groups.push(agendaGroup(data, label, ahead === 0 ? 'pl-today' : '', events));
    }
    return groups.length ? groups.join('') : '<div class="pl-empty">No upcoming events</div>';
  }

  const VIEW_MARKUP = { month: monthView, week: weekView, agenda: agendaView };

  window.PlannerViews = {
    HOUR_START,
    HOUR_END,
    title,
    shownDate,
    markup: (data) => (VIEW_MARKUP[data.view] || monthView)(data),
  };
})();
