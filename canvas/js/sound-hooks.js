// Plays the interface sounds for the user's own actions (and for collaborators joining, leaving
// and, when enabled, editing) by wrapping a few published operations and listening to a few page
// events and input patterns. The rest of the page knows nothing about sound.
(function () {
  'use strict';

  const INSTALL_DELAY_MS = 100;
  const CLICK_CONTAINERS = '.modal, .cloud-modal, .modal-overlay, #context-menu, #app-header, #floating-dock, #bottom-toolbar';
  const STROKE_SOUNDS = {
    pen: 'pen-stroke',
    eraser: 'eraser',
    line: 'shape-commit',
    square: 'shape-commit',
    circle: 'shape-commit',
    triangle: 'shape-commit',
  };
  const EVENT_SOUNDS = {
    'collab-presence-join': 'user-join',
    'collab-presence-leave': 'user-leave',
    'collab-item-create': 'collab-action',
    'collab-item-update': 'collab-action',
    'collab-item-delete': 'collab-action',
  };
  const HOOKED = Symbol('soundHooked');

  const play = (id) => window.SoundEngine.play(id);

  // Replaces window[name] with a wrapper that keeps its arguments, this-value and result.
  function wrap(name, { before, after } = {}) {
    const original = window[name];
    if (typeof original !== 'function' || original[HOOKED]) return;
    const wrapper = function (...args) {
      const context = before ? before(args) : undefined;
      const result = original.apply(this, args);
      if (after) after(args, result, context);
      return result;
    };
    wrapper[HOOKED] = true;
    window[name] = wrapper;
  }

  // The sixth argument of createNote is the existing id that undo and restore pass.
  const isRebuild = (args) => args.length > 5 && args[5] !== undefined && args[5] !== null && args[5] !== '';

  function wrapOperations() {
    wrap('createNote', { after: (args) => { if (!isRebuild(args)) play('note-create'); } });
    wrap('deleteTarget', { before: () => play('note-delete') });
    wrap('pasteFromClipboard', {
      after: (args, result) => {
        Promise.resolve(result).then(() => play('note-paste'), () => {});
      },
    });
    wrap('setTool', {
      before: () => state.tool,
      after: (args, result, previous) => { if (state.tool !== previous) play('tool-switch'); },
    });
    wrap('showStandardModalById', { after: () => play('modal-open') });
    wrap('showCloudModalById', { after: () => play('modal-open') });
    wrap('closeModals', { before: () => play('modal-close') });
    wrap('showCloudError', { before: () => play('error-tone') });
    wrap('showCloudSuccess', { before: () => play('success-tone') });
  }

  function listenToEvents() {
    for (const [type, sound] of Object.entries(EVENT_SOUNDS)) window.addEventListener(type, () => play(sound));
  }

  // A release after the mouse moved over a note with a button held is the end of a drag.
  function listenToNoteDrags() {
    let dragged = false;
    const onNote = (event) => event.target instanceof Element && Boolean(event.target.closest('.note'));
    document.addEventListener('mousedown', (event) => { if (onNote(event)) dragged = false; }, true);
    document.addEventListener('mousemove', (event) => { if (event.buttons !== 0 && onNote(event)) dragged = true; }, true);
    document.addEventListener('mouseup', () => {
      if (!dragged) return;
      dragged = false;
      play('note-move');
    }, true);
  }

  // The drawing tools share one flag; the tool that drew decides the sound when it drops.
  function watchStrokes() {
    let drawingTool = null;
    const step = () => {
      if (state.isDrawing) {
        drawingTool = state.tool;
      } else if (drawingTool !== null) {
        const sound = STROKE_SOUNDS[drawingTool];
        drawingTool = null;
        if (sound) play(sound);
      }
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }

  function listenToButtonClicks() {
    document.addEventListener('click', (event) => {
      const button = event.target instanceof Element ? event.target.closest('button') : null;
      if (!button || button.classList.contains('sound-preview-btn') || !button.closest(CLICK_CONTAINERS)) return;
      play('button-click');
    });
  }

  function install() {
    if (!window.SoundEngine) return;
    wrapOperations();
    listenToEvents();
    listenToNoteDrags();
    watchStrokes();
    listenToButtonClicks();
    console.log('[SoundHooks] Initialized');
  }

  const scheduleInstall = () => setTimeout(install, INSTALL_DELAY_MS);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', scheduleInstall, { once: true });
  else scheduleInstall();
})();
