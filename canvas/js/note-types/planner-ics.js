// The planner's calendar files: events read from iCalendar text (UTC and zone-qualified times
// become local ones) and the planner's events written as iCalendar.
(function () {
  'use strict';

  const record = window.PlannerRecord;

  const CRLF = '\r\n';
  const MAX_LINE_OCTETS = 75;
  const PRODUCT_ID = '-//Quorvane//Planner//EN';
  const UID_DOMAIN = 'quorvane';
  const DATE_TIME = /^(\d{4})(\d{2})(\d{2})(?:T(\d{2})(\d{2})(\d{2})?)?(Z)?$/;

  const pad = (n) => String(n).padStart(2, '0');

  // --- reading ----------------------------------------------------------------------------

  // Long lines are folded onto following lines that begin with a space or a tab.
  function unfold(text) {
    return String(text ?? '').replace(/\r\n?/g, '\n').replace(/\n[ \t]/g, '').split('\n');
  }

  // NAME;PARAM=value;PARAM="quoted:value":the value -> { name, params, value }, or null.
  function parseLine(line) {
    const nameEnd = line.search(/[;:]/);
    if (nameEnd <= 0) return null;
    const name = line.slice(0, nameEnd).trim().toUpperCase();
    const params = {};
    let at = nameEnd;
    while (line[at] === ';') {
      const equals = line.indexOf('=', at);
      if (equals < 0) return null;
      const key = line.slice(at + 1, equals).trim().toUpperCase();
      at = equals + 1;
      let value;
      if (line[at] === '"') {
        const close = line.indexOf('"', at + 1);
        if (close < 0) return null;
        value = line.slice(at + 1, close);
        at = close + 1;
      } else {
        const end = line.slice(at).search(/[;:]/);
        if (end < 0) return null;
        value = line.slice(at, at + end);
        at += end;
      }
      params[key] = value;
    }
    if (line[at] !== ':') return null;
    return { name, params, value: line.slice(at + 1) };
  }

  function unescapeText(value) {
    return value.replace(/\\([\\;,nN])/g, (_, ch) => (ch === 'n' || ch === 'N' ? '\n' : ch));
  }

  // The properties of each event, its nested parts (alarms) left out.
  function eventBlocks(text) {
    const blocks = [];
    let current = null;
    let depth = 0;
    for (const line of unfold(text)) {
      const property = parseLine(line);
      if (!property) continue;
      const component = property.value.trim().toUpperCase();
      if (property.name === 'BEGIN') {
        if (current) depth += 1;
        else if (component === 'VEVENT') current = {};
      } else if (property.name === 'END' && current) {
        if (depth > 0) depth -= 1;
        else if (component === 'VEVENT') {
          blocks.push(current);
          current = null;
        }
      } else if (current && depth === 0 && !current[property.name]) {
        current[property.name] = property;
      }
    }
    return blocks;
  }

  // Wall-clock milliseconds (as if UTC) that a zone shows at an instant.
  function wallClock(formatter, instant) {
    const parts = {};
    for (const { type, value } of formatter.formatToParts(new Date(instant))) parts[type] = Number(value);
    return Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour % 24, parts.minute, parts.second);
  }

  function zoneFormatter(zone) {
    try {
      return new Intl.DateTimeFormat('en-US', {
        timeZone: zone, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric', second: 'numeric',
      });
    } catch (error) {
      return null; // a zone the browser does not know
    }
  }

  // The instant at which a zone's clocks show the given wall time, or null for an unknown zone.
  // The second pass settles times near a change of the zone's offset.
  function zonedInstant(wall, zone) {
    const formatter = zoneFormatter(zone);
    if (!formatter) return null;
    const first = wall - (wallClock(formatter, wall) - wall);
    return wall - (wallClock(formatter, first) - first);
  }

  // { date, time } in local terms, time '' for a date alone; null when the value is no date.
  function readDateTime(property) {
    if (!property) return null;
    const match = DATE_TIME.exec(property.value.trim().toUpperCase().replace(/[^0-9TZ]/g, ''));
    if (!match) return null;
    const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
    const dateOnly = String(property.params.VALUE || '').toUpperCase() === 'DATE' || match[4] === undefined;
    if (dateOnly) {
      const date = record.parseDateKey(`${match[1]}-${match[2]}-${match[3]}`);
      return date ? { date: record.dateKey(date), time: '' } : null;
    }
    const [hours, minutes, seconds] = [Number(match[4]), Number(match[5]), Number(match[6] || 0)];
    if (!record.parseDateKey(`${match[1]}-${match[2]}-${match[3]}`) || hours > 23 || minutes > 59) return null;
    const wall = Date.UTC(year, month - 1, day, hours, minutes, seconds);
    const zone = String(property.params.TZID || '').trim();
    const instant = match[7] ? wall : zone ? zonedInstant(wall, zone) : null;
    // A floating time, or one in a zone this browser does not know, is taken as written.
    const local = instant === null
      ? record.makeDate(year, month - 1, day)
      : new Date(instant);
    if (instant === null) local.setHours(hours, minutes);
    return { date: record.dateKey(local), time: `${pad(local.getHours())}:${pad(local.getMinutes())}` };
  }

  function parseICS(text) {
    const events = [];
    for (const block of eventBlocks(text)) {
      const start = readDateTime(block.DTSTART);
      const title = block.SUMMARY ? unescapeText(block.SUMMARY.value.trim()) : '';
      if (!title || !start) continue;
      const end = start.time ? readDateTime(block.DTEND) : null;
      events.push(record.cleanEvent({
        id: record.makeId(),
        title,
        date: start.date,
        startTime: start.time,
        endTime: end?.time || '',
        category: '',
        color: '',
        description: block.DESCRIPTION ? unescapeText(block.DESCRIPTION.value) : '',
        completed: false,
        source: 'ics',
        externalId: block.UID ? unescapeText(block.UID.value) : '',
      }));
    }
    return events;
  }

  // --- writing ----------------------------------------------------------------------------

  function escapeText(value) {
    return String(value ?? '').replace(/[\\;,]/g, (ch) => `\\${ch}`).replace(/\r\n?|\n/g, '\\n');
  }

  // Lines longer than 75 octets (UTF-8) go on over lines that begin with a space; a character
  // is never split.
  function fold(line) {
    const encoder = new TextEncoder();
    const lines = [];
    let current = '';
    let octets = 0;
    for (const ch of line) {
      const size = encoder.encode(ch).length;
      if (octets + size > MAX_LINE_OCTETS) {
        lines.push(current);
        current = ' ';
        octets = 1;
      }
      current += ch;
      octets += size;
    }
    lines.push(current);
    return lines.join(CRLF);
  }

  const compactDate = (date) => record.dateKey(date).replace(/-/g, '');
  const compactTime = ([hours, minutes]) => `${pad(hours)}${pad(minutes)}00`;

  function utcStamp(now) {
    return `${now.getUTCFullYear()}${pad(now.getUTCMonth() + 1)}${pad(now.getUTCDate())}`
      + `T${pad(now.getUTCHours())}${pad(now.getUTCMinutes())}${pad(now.getUTCSeconds())}Z`;
  }

  // An event's lines; none for an event without a real date. Times are local ("floating"), as
  // the planner shows them. An end before the start is on the next day; an end equal to it is left out.
  function eventLines(event, stamp) {
    const date = record.parseDateKey(event.date);
    if (!date) return [];
    const start = record.parseTime(event.startTime);
    const end = start ? record.parseTime(event.endTime) : null;
    const lines = ['BEGIN:VEVENT', `UID:${escapeText(`${event.id}@${UID_DOMAIN}`)}`, `DTSTAMP:${stamp}`];
    if (!start) {
      lines.push(`DTSTART;VALUE=DATE:${compactDate(date)}`);
    } else {
      lines.push(`DTSTART:${compactDate(date)}T${compactTime(start)}`);
      const minutes = (time) => time[0] * 60 + time[1];
      if (end && minutes(end) !== minutes(start)) {
        const endDate = minutes(end) < minutes(start) ? record.addDays(date, 1) : date;
        lines.push(`DTEND:${compactDate(endDate)}T${compactTime(end)}`);
      }
    }
    lines.push(`SUMMARY:${escapeText(event.title)}`);
    if (event.description) lines.push(`DESCRIPTION:${escapeText(event.description)}`);
    lines.push('END:VEVENT');
    return lines;
  }

  function exportICS(data, now = new Date()) {
    const stamp = utcStamp(now);
    const events = Array.isArray(data?.events) ? data.events : [];
    const lines = [
      'BEGIN:VCALENDAR', 'VERSION:2.0', `PRODID:${PRODUCT_ID}`,
      ...events.flatMap((event) => eventLines(record.cleanEvent(event), stamp)),
      'END:VCALENDAR',
    ];
    return lines.map(fold).join(CRLF) + CRLF;
  }

  window._plannerParseICS = parseICS;
  window._plannerExportICS = exportICS;
})();
