// The planner's record: its events, categories and settings, their limits and defaults, and the
// local calendar dates and times the views and the calendar files work in.
(function () {
  'use strict';

  const MAX_EVENTS = 500;
  const MAX_CATEGORIES = 20;
  const VIEWS = ['month', 'week', 'agenda'];
  const FALLBACK_COLOR = '#6b7280';
  const DEFAULT_CATEGORIES = [
    { name: 'Work', color: '#3b82f6' },
    { name: 'Personal', color: '#22c55e' },
    { name: 'Deadline', color: '#ef4444' },
    { name: 'Meeting', color: '#a855f7' },
    { name: 'Other', color: '#6b7280' },
  ];
  // Field limits of an event, in the record's field order.
  const EVENT_LIMITS = {
    id: 50, title: 200, date: 10, startTime: 5, endTime: 5, category: 50, color: 20, description: 1000,
  };
  const MAX_SOURCE = 20;
  const MAX_EXTERNAL_ID = 200;
  const MAX_CATEGORY_NAME = 50;
  const HEX_COLOR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
  const TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;
  const DATE_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

  const text = (value, limit) => (value === null || value === undefined ? '' : String(value)).slice(0, limit);
  const pad = (n) => String(n).padStart(2, '0');

  // --- dates and times --------------------------------------------------------------------

  // A local date at midnight; years below 100 stay what they are.
  function makeDate(year, monthIndex, day) {
    const date = new Date(2000, 0, 1);
    date.setFullYear(year, monthIndex, day);
    return date;
  }

  function dateKey(date) {
    return `${String(date.getFullYear()).padStart(4, '0')}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  }

  // The local date a key names, or null for anything that is not a real calendar date.
  function parseDateKey(key) {
    const match = DATE_KEY.exec(String(key ?? ''));
    if (!match) return null;
    const [year, month, day] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
    const date = makeDate(year, month, day);
    return date.getMonth() === month && date.getDate() === day ? date : null;
  }

  const today = () => dateKey(new Date());
  const addDays = (date, days) => makeDate(date.getFullYear(), date.getMonth(), date.getDate() + days);

  // Whole months on, keeping the day of the month where the target month has it.
  function addMonths(date, months) {
    const first = makeDate(date.getFullYear(), date.getMonth() + months, 1);
    const last = makeDate(first.getFullYear(), first.getMonth() + 1, 0).getDate();
    return makeDate(first.getFullYear(), first.getMonth(), Math.min(date.getDate(), last));
  }

  // [hours, minutes] of a 24-hour "HH:MM", or null.
  function parseTime(value) {
    const match = TIME.exec(String(value ?? ''));
    return match ? [Number(match[1]), Number(match[2])] : null;
  }

  // 9 AM, 9:30 AM, 12 PM (noon), 12 AM (midnight).
  function formatTime12(value) {
    const time = parseTime(value);
    if (!time) return '';
    const [hours, minutes] = time;
    const shown = hours % 12 === 0 ? 12 : hours % 12;
    return `${shown}${minutes ? `:${pad(minutes)}` : ''} ${hours < 12 ? 'AM' : 'PM'}`;
  }

  // --- the record -------------------------------------------------------------------------

  function makeId() {
    const random = Array.from({ length: 5 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
    return `evt-${Date.now().toString(36)}${random}`;
  }

  const colorOrEmpty = (value) => {
    const color = text(value, EVENT_LIMITS.color).trim();
    return HEX_COLOR.test(color) ? color : '';
  };

  // An event rebuilt field by field from whatever a record held.
  function cleanEvent(raw) {
    const event = raw && typeof raw === 'object' ? raw : {};
    return {
      id: text(event.id, EVENT_LIMITS.id) || makeId(),
      title: text(event.title, EVENT_LIMITS.title),
      date: text(event.date, EVENT_LIMITS.date),
      startTime: text(event.startTime, EVENT_LIMITS.startTime),
      endTime: text(event.endTime, EVENT_LIMITS.endTime),
      category: text(event.category, EVENT_LIMITS.category),
      color: colorOrEmpty(event.color),
      description: text(event.description, EVENT_LIMITS.description),
      completed: event.completed === true,
      source: text(event.source ?? 'local', MAX_SOURCE) || 'local',
      externalId: text(event.externalId, MAX_EXTERNAL_ID),
    };
  }

  function newEvent(fields) {
    return cleanEvent({ id: makeId(), source: 'local', ...fields });
  }

  function ensureDefaults(data) {
    const record = data && typeof data === 'object' ? data : {};
    if (!Array.isArray(record.events)) record.events = [];
    if (!Array.isArray(record.categories)) record.categories = DEFAULT_CATEGORIES.map((category) => ({ ...category }));
    if (!record.settings || typeof record.settings !== 'object' || Array.isArray(record.settings)) record.settings = {};
    if (!record.settings.weekStart) record.settings.weekStart = 'monday';
    if (!record.settings.defaultView) record.settings.defaultView = 'month';
    if (!record.currentDate) record.currentDate = today();
    if (!record.view) record.view = record.settings.defaultView;
    return record;
  }

  // Every record that reaches a note passes here: limits, hex colours only, known views.
  function sanitizeRecord(parsed) {
    const settings = parsed.settings && typeof parsed.settings === 'object' && !Array.isArray(parsed.settings) ? parsed.settings : {};
    return ensureDefaults({
      events: (Array.isArray(parsed.events) ? parsed.events : []).slice(0, MAX_EVENTS).map(cleanEvent),
      categories: Array.isArray(parsed.categories)
        ? parsed.categories.slice(0, MAX_CATEGORIES).map((category) => ({
          name: text(category?.name, MAX_CATEGORY_NAME),
          color: colorOrEmpty(category?.color),
        }))
        : undefined,
      settings: {
        weekStart: settings.weekStart === undefined || settings.weekStart === 'monday' ? 'monday' : 'sunday',
        defaultView: VIEWS.includes(settings.defaultView) ? settings.defaultView : 'month',
      },
      view: VIEWS.includes(parsed.view) ? parsed.view : 'month',
      currentDate: text(parsed.currentDate, 10),
    });
  }

  // An event's colour: its category's, else its own, else grey.
  function eventColor(data, event) {
    const category = event.category ? data.categories.find((entry) => entry.name === event.category) : null;
    return colorOrEmpty(category?.color) || colorOrEmpty(event.color) || FALLBACK_COLOR;
  }

  window.PlannerRecord = {
    MAX_EVENTS,
    VIEWS,
    DEFAULT_CATEGORIES,
    EVENT_LIMITS,
    makeDate,
    dateKey,
    parseDateKey,
    today,
    addDays,
    addMonths,
    parseTime,
    formatTime12,
    makeId,
    cleanEvent,
    newEvent,
    ensureDefaults,
    sanitizeRecord,
    eventColor,
  };
})();
