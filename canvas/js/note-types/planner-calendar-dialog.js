// Calendar files in the planner's settings dialog. "Import ICS" reads the pasted text and holds
// the events among the dialog's pending settings, so they join the planner on Apply and a
// cancelled dialog leaves none behind; "Export ICS" downloads the planner's events.
(function () {
  'use strict';

  const record = window.PlannerRecord;
  const STAGED_KEY = 'icsEvents';
  const FILE_NAME = 'planner.ics';

  // The planner whose settings dialog was built last: the one its buttons act on.
  let dialogNote = null;

  function plannerRecord(note) {
    const container = note?.querySelector('.planner-container');
    return record.sanitizeRecord(window.NoteKindKit.readRecord(container, 'plannerData') || {});
  }

  function controls() {
    return '<textarea data-key="icsImport" class="pl-ics-input" placeholder="Paste ICS calendar data here..." rows="4" spellcheck="false"></textarea>'
      + `<input type="hidden" data-key="${STAGED_KEY}" class="pl-ics-staged" value="[]">`
      + '<div class="nts-btn-row"><button type="button" class="btn btn-secondary pl-ics-import">Import ICS</button>'
      + '<button type="button" class="btn btn-secondary pl-ics-export">Export ICS</button></div>';
  }

  function readStaged(text) {
    try {
      const list = JSON.parse(text);
      return Array.isArray(list) ? list : [];
    } catch (error) {
      return [];
    }
  }

  // The events an Apply adds: those imported while the dialog was open.
  function stagedEvents(settings) {
    return readStaged(settings?.[STAGED_KEY]).map((event) => record.cleanEvent({ ...event, source: 'ics' }));
  }

  // Only as many events as the planner has room for are held; the message says what was left out.
  function importCalendar(root) {
    const area = root.querySelector('.pl-ics-input');
    const staged = root.querySelector('.pl-ics-staged');
    if (!area || !staged || !area.value.trim()) return;
    const found = window._plannerParseICS(area.value);
    const held = readStaged(staged.value);
    const room = Math.max(0, record.MAX_EVENTS - plannerRecord(dialogNote).events.length - held.length);
    const taken = found.slice(0, room);
    staged.value = JSON.stringify([...held, ...taken]);
    staged.dispatchEvent(new Event('input', { bubbles: true }));
    const left = found.length - taken.length;
    area.value = left
      ? `Imported ${taken.length} events; ${left} left out: a planner holds at most ${record.MAX_EVENTS} events`
      : `Imported ${found.length} events`;
  }

  function exportCalendar() {
    const text = window._plannerExportICS(plannerRecord(dialogNote));
    window.downloadBlob(new Blob([text], { type: 'text/calendar' }), FILE_NAME);
  }

  document.addEventListener('click', (event) => {
    const pressed = event.target.closest?.('.pl-ics-import, .pl-ics-export');
    const root = pressed?.closest('#nts-controls');
    if (!root || !dialogNote?.isConnected) return;
    if (pressed.classList.contains('pl-ics-import')) importCalendar(root);
    else exportCalendar();
  });

  window.PlannerCalendarDialog = {
    attach: (note) => { dialogNote = note; },
    controls,
    stagedEvents,
  };
})();
