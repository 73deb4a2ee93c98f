// Rich note settings dialog: the kind's own controls on the left, a copy of the note on the right;
// Apply hands the collected settings to the kind. A right press held on such a note opens it.
(function () {
  'use strict';

  const ACCEPTED_KINDS = ['table', 'kanban', 'chart', 'timeline', 'poll', 'diff', 'countdown', 'markdown', 'math', 'planner'];
  const LONG_PRESS_MS = 650;
  const LONG_PRESS_SLOP_PX = 5;
  const FIRED_MARK_CLEAR_MS = 50;
  const PREVIEW_MAX_HEIGHT_PX = 400;

  let currentNote = null;
  let currentDefinition = null;
  let pendingSettings = {};

  const byId = (id) => document.getElementById(id);

  function kindOf(note) {
    return String(note?.dataset?.type || '').trim().toLowerCase();
  }

  function isAdvancedType(type) {
    return ACCEPTED_KINDS.includes(String(type ?? '').trim().toLowerCase());
  }

  function definitionFor(note) {
    const kind = kindOf(note);
    if (!isAdvancedType(kind)) return null;
    const definition = window.NoteTypeRegistry.get(kind);
    return typeof definition?.getModalControls === 'function' ? definition : null;
  }

  // A control's key is its data-key, else its name; a control with neither is ignored.
  function controlKey(control) {
    return control.dataset.key || control.getAttribute('name') || '';
  }

  function controlValue(control) {
    if (control.type === 'checkbox') return control.checked;
    if (control.type === 'number') {
      const number = parseFloat(control.value);
      return Number.isFinite(number) ? number : 0;
    }
    return control.value;
  }

  function onControlChange(event) {
    const control = event.target;
    if (!(control instanceof Element) || !control.matches('input, select, textarea')) return;
    const key = controlKey(control);
    if (!key || !currentNote) return;
    pendingSettings[key] = controlValue(control);
    drawPreview();
  }

  function drawPreview() {
    const area = byId('nts-preview');
    if (!area || !currentNote) return;
    const copy = currentNote.cloneNode(true);
    copy.removeAttribute('id');
    for (const element of copy.querySelectorAll('[id]')) element.removeAttribute('id');
    copy.classList.remove('selected', 'dragging');
    Object.assign(copy.style, {
      position: 'relative', left: 'auto', top: 'auto', width: '100%', maxHeight: `${PREVIEW_MAX_HEIGHT_PX}px`,
      transform: 'none', boxShadow: 'var(--shadow-xl)',
    });
    area.replaceChildren(copy);
  }

  function open(noteElement) {
    const definition = definitionFor(noteElement);
    if (!definition) return;
    const modal = byId('modal-note-type-settings');
    const controls = byId('nts-controls');
    if (!modal || !controls) return;
    window.closeModals();
    currentNote = noteElement;
    currentDefinition = definition;
    pendingSettings = {};
    const label = definition.label || definition.name;
    byId('nts-title').textContent = `${label} Settings`;
    byId('nts-type-badge').textContent = label;
    // The kind builds its own controls and escapes what it shows, as with its note body.
    controls.innerHTML = definition.getModalControls(noteElement);
    drawPreview();
    window.showTransientSurface(modal, { display: 'flex', openClass: 'is-open' });
    window.applyModalAutoScale(modal);
  }

  function close() {
    currentNote = null;
    currentDefinition = null;
    pendingSettings = {};
    const modal = byId('modal-note-type-settings');
    if (!modal) return;
    window.hideTransientSurface(modal, { display: 'none', openClass: 'is-open' });
  }

  function apply() {
    if (!currentNote || !currentDefinition) return;
    const note = currentNote;
    const definition = currentDefinition;
    const settings = { ...pendingSettings };
    // The settings become one undo step, told to collaborators once, by the road every edit takes.
    window.NoteKindKit.commitChange(note, () => definition.applyModalChanges?.(note, settings));
    window.markProjectDirty();
    close();
  }

  // ---- the long right press ----

  let pressTimer = 0;
  let pressStart = null;
  let clearFiredTimer = 0;

  function cancelPress() {
    clearTimeout(pressTimer);
    pressTimer = 0;
    pressStart = null;
  }

  function onPress(event) {
    if (event.button !== 2) return;
    cancelPress();
    const hit = document.elementFromPoint(event.clientX, event.clientY);
    const note = hit?.closest?.('.note');
    // Only a note whose dialog would open starts the timer, so no press swallows a menu for nothing.
    if (!note || !definitionFor(note)) return;
    pressStart = { x: event.clientX, y: event.clientY };
    pressTimer = setTimeout(() => {
      pressTimer = 0;
      pressStart = null;
      // The context-menu router reads the mark and leaves this click's menu shut.
      state.longPressFired = true;
      window.NoteTypeModal.open(note);
    }, LONG_PRESS_MS);
  }

  function onMove(event) {
    if (!pressTimer || !pressStart) return;
    if (Math.abs(event.clientX - pressStart.x) > LONG_PRESS_SLOP_PX || Math.abs(event.clientY - pressStart.y) > LONG_PRESS_SLOP_PX) {
      cancelPress();
    }
  }

  function onRelease(event) {
    if (event.button !== 2) return;
    cancelPress();
    clearTimeout(clearFiredTimer);
    clearFiredTimer = setTimeout(() => { state.longPressFired = false; }, FIRED_MARK_CLEAR_MS);
  }

  function wire() {
    const modal = byId('modal-note-type-settings');
    if (modal) {
      byId('nts-controls')?.addEventListener('input', onControlChange);
      byId('nts-controls')?.addEventListener('change', onControlChange);
      byId('nts-apply')?.addEventListener('click', () => window.NoteTypeModal.apply());
      for (const id of ['nts-cancel', 'nts-close']) byId(id)?.addEventListener('click', () => window.NoteTypeModal.close());
      modal.addEventListener('mousedown', (event) => {
        if (event.target === modal) window.NoteTypeModal.close();
      });
      window.addEventListener('keydown', (event) => {
        if (event.key === 'Escape' && currentNote) window.NoteTypeModal.close();
      }, true);
    }
    const board = window.boardElement('viewport');
    // Captured: a note's own press handling must not hide the press from the timer.
    board?.addEventListener('mousedown', onPress, true);
    window.addEventListener('mousemove', onMove, true);
    window.addEventListener('mouseup', onRelease, true);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();

  window.NoteTypeModal = {
    open,
    close,
    apply,
    isAdvancedType,
    // The context menu stays shut for the right click whose long press opened this dialog, and
    // waits while a long press may still fire (the engine may report the menu on the press).
    longPressFired: () => state.longPressFired === true,
    longPressPending: () => pressTimer !== 0,
  };
})();
