// Long board work (opening or recovering a project, a large paste) runs in short slices, so the
// page keeps painting and answering between them. While such work runs, the loading overlay shows
// its progress and input is held back: nobody edits a board that is half built, and the autosave
// waits until the board is whole again. The board is not drawn meanwhile: every frame would lay
// out and paint all of it again, which made a slice's frame grow with the board.
(function () {
  'use strict';

  const SLICE_MS = 12;
  // Everything that could change the board or start other work; the overlay takes the presses.
  // Releases pass, so a key or button held when the work began is not left down.
  const HELD_EVENTS = [
    'keydown', 'keypress', 'beforeinput', 'paste', 'cut', 'copy', 'dragenter', 'dragover', 'drop',
    'wheel', 'pointerdown', 'mousedown', 'click', 'dblclick', 'auxclick', 'contextmenu', 'touchstart',
  ];
  const LISTENER = { capture: true, passive: false };
  const BUSY_CLASS = 'board-busy';

  let depth = 0;
  let label = '';
  let shownPercent = null;

  function hold(event) {
    if (event.cancelable) event.preventDefault();
    event.stopImmediatePropagation();
  }

  function begin(message) {
    depth += 1;
    label = message;
    shownPercent = null;
    if (depth === 1) {
      // A note being edited would otherwise keep its caret in text that is about to go.
      if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur?.();
      for (const type of HELD_EVENTS) window.addEventListener(type, hold, LISTENER);
      document.body.classList.add(BUSY_CLASS);
    }
    window.showLoadingOverlay(message);
  }

  function end() {
    depth -= 1;
    if (depth > 0) return;
    for (const type of HELD_EVENTS) window.removeEventListener(type, hold, LISTENER);
    document.body.classList.remove(BUSY_CLASS);
    window.hideLoadingOverlay();
  }

  // Shows how far the current work is, 0 to 1.
  function progress(fraction) {
    if (!depth || !Number.isFinite(fraction)) return;
    const percent = Math.max(0, Math.min(100, Math.floor(fraction * 100)));
    if (percent === shownPercent) return;
    shownPercent = percent;
    window.showLoadingOverlay(`${label} ${percent}%`);
  }

  // Runs `task` with input held and the overlay showing `message`; returns what the task returns.
  async function run(message, task) {
    begin(message);
    try {
      return await task();
    } finally {
      end();
    }
  }

  // A task boundary that no timer clamp delays.
  function nextTask() {
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        channel.port1.close();
        resolve();
      };
      channel.port2.postMessage(null);
    });
  }

  // Drains `steps`, a generator that yields between small pieces of work (a yielded number says
  // how many units the piece did, a yielded promise is waited for, else one unit), in slices of
  // about SLICE_MS; `onSlice(units)` hears the units done so far after each slice. Returns the
  // generator's result.
  async function drain(steps, { onSlice = null } = {}) {
    let units = 0;
    let sliceStart = performance.now();
    for (;;) {
      const step = steps.next();
      if (step.done) return step.value;
      if (step.value && typeof step.value.then === 'function') {
        await step.value;
        sliceStart = performance.now();
        continue;
      }
      units += typeof step.value === 'number' ? step.value : 1;
      if (performance.now() - sliceStart >= SLICE_MS) {
        onSlice?.(units);
        await nextTask();
        sliceStart = performance.now();
      }
    }
  }

  // Runs `steps` at once for up to one slice; returns {done: true, value} when that finished
  // them, else {done: false, units} with the generator paused, for the caller to drain later.
  function firstSlice(steps) {
    let units = 0;
    const sliceStart = performance.now();
    for (;;) {
      const step = steps.next();
      if (step.done) return { done: true, value: step.value };
      units += typeof step.value === 'number' ? step.value : 1;
      if (performance.now() - sliceStart >= SLICE_MS) return { done: false, units };
    }
  }

  window.BoardBusy = {
    run,
    progress,
    drain,
    firstSlice,
    nextTask,
    isBusy: () => depth > 0,
  };
})();
