// The countdown note: the time left until a target moment, or, as a stopwatch, the time since
// one, with a label, a progress bar, a compact form for narrow notes, a short flash when a tenth
// of the time is left and "Complete" once the target has passed.
// Moments are stored as UTC instants, so a board opened in another time zone counts to the same
// moment; an older target written without a zone is read as local time.
// All countdowns share one tick, which runs only while one of them is on screen and the page
// is shown: the display is computed from the clock, so skipped ticks lose nothing.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'cdData';
  const TICK_MS = 1000;
  const DEFAULT_SPAN_MS = 604800000;
  const MAX_LABEL = 200;
  const MAX_CAPTION = 20;
  const FLASH_FROM = 0.09;
  const FLASH_TO = 0.1;
  const FLASH_CLEAR_MS = 600;
  const MODES = ['countdown', 'stopwatch'];
  const DEFAULT_CAPTIONS = { days: 'days', hours: 'hrs', minutes: 'min', seconds: 'sec' };
  const UNITS = ['days', 'hours', 'minutes', 'seconds'];
  const CAPTION_KEYS = { labelDays: 'days', labelHours: 'hours', labelMinutes: 'minutes', labelSeconds: 'seconds' };

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><circle cx="12" cy="13" r="8"/><path d="M12 9v4l2 2M9 2h6"/></svg>';
  const RESTART_ICON = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><path d="M3 12a9 9 0 1 0 3-6.7"/><path d="M3 3v6h6"/></svg>';

  const nowText = () => new Date().toISOString();

  // A stored moment as text: a readable one as a UTC instant (a text without a zone is read as
  // local time), anything else unchanged so that it shows as unreadable.
  function momentText(value) {
    const given = typeof value === 'string' ? value : String(value);
    const at = Date.parse(given);
    return Number.isNaN(at) ? given : new Date(at).toISOString();
  }

  function defaultRecord() {
    const now = Date.now();
    return {
      label: 'Countdown',
      target: new Date(now + DEFAULT_SPAN_MS).toISOString(),
      startedAt: new Date(now).toISOString(),
      mode: 'countdown',
      labels: { ...DEFAULT_CAPTIONS },
    };
  }

  function sanitizeRecord(parsed) {
    const record = {};
    if (parsed.label !== undefined && parsed.label !== null) record.label = String(parsed.label).slice(0, MAX_LABEL);
    if (parsed.target !== undefined && parsed.target !== null) record.target = momentText(parsed.target);
    if (parsed.startedAt !== undefined && parsed.startedAt !== null) record.startedAt = momentText(parsed.startedAt);
    record.mode = MODES.includes(parsed.mode) ? parsed.mode : 'countdown';
    const given = parsed.labels && typeof parsed.labels === 'object' ? parsed.labels : {};
    record.labels = Object.fromEntries(UNITS.map((unit) => [unit,
      typeof given[unit] === 'string' ? given[unit].slice(0, MAX_CAPTION) : DEFAULT_CAPTIONS[unit]]));
    return record;
  }

  const hasContent = (parsed) => Boolean(parsed) && (parsed.label !== undefined || parsed.target !== undefined);

  // --- time ---------------------------------------------------------------------------------

  function formatCountdown(target, mode) {
    const at = Date.parse(target);
    if (Number.isNaN(at)) return null;
    const d = mode === 'stopwatch' ? Date.now() - at : at - Date.now();
    const expired = mode !== 'stopwatch' && d <= 0;
    const a = expired ? 0 : Math.abs(d);
    return {
      expired,
      days: Math.floor(a / 86400000),
      hours: Math.floor(a / 3600000) % 24,
      minutes: Math.floor(a / 60000) % 60,
      seconds: Math.floor(a / 1000) % 60,
      totalMs: d,
    };
  }

  // The share of the run that has passed, and of it the share left; null without a start.
  function runShares(data, parts) {
    if (data.mode === 'stopwatch') return { progress: 0, left: null };
    if (parts.expired) return { progress: 1, left: null };
    const start = Date.parse(data.startedAt);
    if (Number.isNaN(start)) return { progress: 0, left: null };
    const total = Date.parse(data.target) - start;
    if (total <= 0) return { progress: 1, left: null };
    return { progress: Math.min(1, (Date.now() - start) / total), left: parts.totalMs / total };
  }

  // Switching to the stopwatch starts it at zero; back to the countdown keeps the target, so a
  // passed one shows "Complete". Both the toolbar and the settings dialog switch through here.
  function switchMode(data, mode) {
    if (!MODES.includes(mode) || mode === data.mode) return data;
    const now = nowText();
    return { ...data, mode, startedAt: now, target: mode === 'stopwatch' ? now : data.target };
  }

  // A countdown starts again with the length it had; a stopwatch starts again at zero.
  function reset(data) {
    const now = Date.now();
    const next = { ...data, startedAt: new Date(now).toISOString() };
    if (data.mode === 'stopwatch') {
      next.target = next.startedAt;
    } else {
      const length = Date.parse(data.target) - Date.parse(data.startedAt);
      if (length > 0) next.target = new Date(now + length).toISOString();
    }
    return next;
  }

  // --- drawing ------------------------------------------------------------------------------

  const containerOf = (note) => note.querySelector('.countdown-container');
  const recordOf = (note) => sanitizeRecord(kit.readRecord(containerOf(note), RECORD_KEY) || {});
  const two = (n) => String(n).padStart(2, '0');

  function partsMarkup(note, data, parts) {
    if (note.classList.contains('nt-narrow')) {
      const days = parts.days > 0 ? `${parts.days}d ` : '';
      return `<span class="countdown-compact">${days}${two(parts.hours)}h ${two(parts.minutes)}m ${two(parts.seconds)}s</span>`;
    }
    return UNITS.map((unit) => {
      const value = unit === 'days' ? String(parts.days) : two(parts[unit]);
      const caption = data.labels[unit] || DEFAULT_CAPTIONS[unit];
      return `<div class="countdown-unit"><span class="countdown-value">${value}</span>`
        + `<span class="countdown-suffix">${kit.escape(caption)}</span></div>`;
    }).join('');
  }

  function flash(container) {
    container.classList.remove('cd-flashing');
    void container.offsetWidth;
    container.classList.add('cd-flashing');
    kit.afterPause(container, 'flash', FLASH_CLEAR_MS, () => container.classList.remove('cd-flashing'));
  }

  // Returns false once the countdown has nothing more to count (its target has passed).
  function updateDisplay(note) {
    const container = containerOf(note);
    if (!container) return false;
    const data = recordOf(note);
    const display = container.querySelector('.countdown-display');
    const bar = container.querySelector('.cd-progress-wrap');
    const parts = formatCountdown(data.target, data.mode);
    if (!display || !bar) return false;
    if (!parts) {
      display.replaceChildren();
      bar.replaceChildren();
      return true;
    }
    const { progress, left } = runShares(data, parts);
    const width = Math.min(100, Math.max(0, progress * 100));
    bar.innerHTML = `<div class="cd-progress-bar"><div class="cd-progress-fill${parts.expired ? ' is-expired' : ''}" style="width:${width}%"></div></div>`;
    if (parts.expired) {
      display.innerHTML = '<span class="countdown-expired">Complete</span>';
      return false;
    }
    display.innerHTML = partsMarkup(note, data, parts);
    if (left !== null && left > FLASH_FROM && left <= FLASH_TO) flash(container);
    return true;
  }

  function renderCountdown(note, data) {
    const container = containerOf(note);
    if (!container) return;
    const record = sanitizeRecord(data || {});
    kit.writeRecord(container, RECORD_KEY, record);
    const at = Date.parse(record.target);
    const shownTarget = Number.isNaN(at) ? '' : window.localMinuteText(new Date(at));
    const stopwatch = record.mode === 'stopwatch';
    container.innerHTML = '<div class="note-type-toolbar">'
      + `<input type="datetime-local" class="countdown-target-input" value="${shownTarget}">`
      + '<span class="note-type-toolbar-sep"></span>'
      + `<button type="button" class="countdown-mode-btn" title="${stopwatch ? 'Switch to countdown' : 'Switch to stopwatch'}">${stopwatch ? 'Stopwatch' : 'Timer'}</button>`
      + `<button type="button" class="countdown-restart-btn" title="Reset">${RESTART_ICON}</button></div>`
      + '<div class="cd-body"><div class="countdown-label" contenteditable="plaintext-only" spellcheck="false"></div>'
      + '<div class="cd-progress-wrap"></div><div class="countdown-display"></div></div>';
    container.querySelector('.countdown-label').textContent = record.label || 'Countdown';
  }

  // --- the shared tick ----------------------------------------------------------------------

  // Running countdowns by note id, each with its element (a note built again under the same id
  // is a different element), and which of those elements are on screen.
  const running = new Map();
  const onScreen = new Set();
  let tickTimer = 0;
  let screenWatcher = null;
  let removalWatcher = null;

  function shouldTick() {
    if (document.hidden) return false;
    for (const element of running.values()) if (onScreen.has(element)) return true;
    return false;
  }

  function scheduleTick() {
    const wanted = shouldTick();
    if (wanted && !tickTimer) tickTimer = setInterval(tick, TICK_MS);
    else if (!wanted && tickTimer) {
      clearInterval(tickTimer);
      tickTimer = 0;
    }
  }

  function refresh(id, element) {
    if (!element.isConnected || document.getElementById(id) !== element) return clearCountdownTimer(id);
    if (!updateDisplay(element)) clearCountdownTimer(id);
    return undefined;
  }

  function tick() {
    for (const [id, element] of [...running]) if (onScreen.has(element)) refresh(id, element);
    scheduleTick();
  }

  function watchScreen(note) {
    const viewport = window.boardElement('viewport');
    if (typeof IntersectionObserver !== 'function' || !viewport) {
      onScreen.add(note);
      return;
    }
    if (!screenWatcher) {
      screenWatcher = new IntersectionObserver((entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) {
            onScreen.delete(entry.target);
            continue;
          }
          onScreen.add(entry.target);
          // Back in view: show the present at once rather than at the next tick.
          const id = entry.target.id;
          if (running.get(id) === entry.target) refresh(id, entry.target);
        }
        scheduleTick();
      }, { root: viewport, threshold: 0 });
    }
    screenWatcher.observe(note);
  }

  // Notes taken off the board stop their countdowns; a built countdown put back on the board (a
  // board held during a failed open) counts again.
  function watchRemovals() {
    const content = window.boardElement('content');
    if (removalWatcher || !content) return;
    removalWatcher = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.removedNodes) {
          if (node.nodeType === 1 && running.get(node.id) === node && !node.isConnected) clearCountdownTimer(node.id);
        }
        for (const node of record.addedNodes) {
          if (node.nodeType === 1 && node.dataset.type === 'countdown' && node.isConnected && running.get(node.id) !== node
            && node.querySelector('.countdown-display')) startCountdownTimer(node);
        }
      }
    });
    removalWatcher.observe(content, { childList: true });
  }

  function clearCountdownTimer(noteId) {
    const element = running.get(noteId);
    if (!element) return;
    running.delete(noteId);
    onScreen.delete(element);
    screenWatcher?.unobserve(element);
    scheduleTick();
  }

  // A note already running keeps its place on screen and the tick's rhythm.
  function startCountdownTimer(note) {
    if (!note?.id) return;
    const previous = running.get(note.id);
    if (previous && previous !== note) clearCountdownTimer(note.id);
    if (!updateDisplay(note)) {
      clearCountdownTimer(note.id);
      return;
    }
    if (previous !== note) {
      running.set(note.id, note);
      watchScreen(note);
    }
    scheduleTick();
  }

  document.addEventListener('visibilitychange', () => {
    if (!document.hidden) for (const [id, element] of [...running]) if (onScreen.has(element)) refresh(id, element);
    scheduleTick();
  });

  // --- changes ------------------------------------------------------------------------------

  function show(note, data) {
    renderCountdown(note, data);
    startCountdownTimer(note);
  }

  function changed(note, data) {
    show(note, data);
    kit.commitEdit(note);
  }

  function onClick(note, event) {
    const target = event.target;
    if (target.closest('.countdown-mode-btn')) {
      const data = recordOf(note);
      return changed(note, switchMode(data, data.mode === 'stopwatch' ? 'countdown' : 'stopwatch'));
    }
    if (target.closest('.countdown-restart-btn')) return changed(note, reset(recordOf(note)));
    return undefined;
  }

  function onTargetChange(note, input) {
    const at = input.value ? new Date(input.value).getTime() : NaN;
    if (Number.isNaN(at)) return;
    changed(note, { ...recordOf(note), target: new Date(at).toISOString(), startedAt: nowText() });
  }

  function onLabelInput(note, field) {
    let typed = field.textContent;
    if (typed.length > MAX_LABEL) {
      typed = typed.slice(0, MAX_LABEL);
      field.textContent = typed;
      window.setCaretIndex(field, MAX_LABEL);
    }
    kit.writeRecord(containerOf(note), RECORD_KEY, { ...recordOf(note), label: typed });
    kit.editAfterPause(note);
  }

  // --- the registry's members ---------------------------------------------------------------

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'countdown-container',
    clean: sanitizeRecord,
    defaultRecord,
    given: hasContent,
    overDefault: true,
    accepts: hasContent,
    render: show,
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    watchRemovals();
    show(note, recordOf(note));
    kit.wireOnce(note, container, () => {
      container.addEventListener('click', (event) => onClick(note, event));
      container.addEventListener('change', (event) => {
        if (event.target.matches('.countdown-target-input')) onTargetChange(note, event.target);
      });
      container.addEventListener('input', (event) => {
        if (event.target.matches('.countdown-label')) onLabelInput(note, event.target);
      });
      container.addEventListener('focusout', (event) => {
        if (event.target.matches('.countdown-label')) kit.commitEdit(note);
      });
    });
  }

  function getModalControls(note) {
    const data = recordOf(note);
    const esc = kit.escape;
    const mode = (value, label) => `<option value="${value}"${data.mode === value ? ' selected' : ''}>${label}</option>`;
    const caption = (key, label) => kit.dialogRow(label,
      `<input type="text" data-key="${key}" maxlength="${MAX_CAPTION}" value="${esc(data.labels[CAPTION_KEYS[key]])}">`);
    return kit.dialogGroup('Mode', kit.dialogRow('Mode', `<select data-key="mode">${mode('countdown', 'Countdown')}${mode('stopwatch', 'Stopwatch')}</select>`))
      + kit.dialogGroup('Custom Labels',
        caption('labelDays', 'Days') + caption('labelHours', 'Hours') + caption('labelMinutes', 'Minutes') + caption('labelSeconds', 'Seconds'));
  }

  function applyModalChanges(note, settings) {
    const given = settings || {};
    let data = recordOf(note);
    if (given.mode !== undefined) data = switchMode(data, String(given.mode));
    for (const [key, unit] of Object.entries(CAPTION_KEYS)) {
      const value = typeof given[key] === 'string' ? given[key].slice(0, MAX_CAPTION) : '';
      if (value) data.labels[unit] = value;
    }
    show(note, data);
  }

  window.NoteTypeRegistry.register({
    name: 'countdown',
    label: 'Countdown',
    icon: ICON,
    category: 'productivity',
    description: 'Live countdown or stopwatch with progress ring',
    borderCapable: false,
    builtin: false,
    defaultWidth: '380px',
    defaultHeight: '260px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onDestroy: (note) => clearCountdownTimer(note?.id),
    onResize: (note) => updateDisplay(note),
    getModalControls,
    applyModalChanges,
    formatCountdown,
    updateDisplay,
    renderCountdown,
    startCountdownTimer,
    clearCountdownTimer,
    // Which countdowns are running and whether the shared tick is.
    runningTimers: () => [...running.keys()],
    isTicking: () => tickTimer !== 0,
  });
  console.log('[NoteType] Countdown v2 registered');
})();
