// Canvas tutorial: coach marks that dim the window around one target, wait for the user to do
// the task, and end with a message and confetti. Runs once, after a finished onboarding.
(function () {
  'use strict';

  const TUTORIAL_KEY = 'quorvane.tutorial.v2';
  const SPOTLIGHT_PADDING = 10;
  const TOOLTIP_GAP = 14;
  const TOOLTIP_OFFSET = 24;
  const TOOLTIP_WIDTH = 280;
  const TOOLTIP_FALLBACK_HEIGHT = 120;
  const EDGE_MARGIN = 12;
  const POLL_MS = 150;
  const STEP_CHANGE_MS = 250;
  const FIRST_STEP_DELAY_MS = 150;
  const CONTEXT_DIALOG_LIMIT_MS = 30000;
  const CLOSING_MESSAGE_MS = 4000;

  let active = false;
  let stepIndex = -1;
  let leavingStep = false;
  let cleanup = null;
  let createdNoteId = null;
  let stepOffset = 0;
  let autoAdvanceTimer = null;
  let overlay = null;
  let spotlight = null;
  let tooltip = null;
  let messageCard = null;

  const byId = (id) => document.getElementById(id);

  function isCompleted() {
    try {
      return JSON.parse(localStorage.getItem(TUTORIAL_KEY))?.completed === true;
    } catch {
      return false;
    }
  }

  function storeCompleted() {
    try {
      localStorage.setItem(TUTORIAL_KEY, JSON.stringify({ completed: true, version: 2, completedAt: new Date().toISOString() }));
    } catch (error) {
      console.warn('[Tutorial] Could not store completion:', error);
    }
  }

  // Practice notes on a board other people receive would land on their boards too: a board
  // opened from a share link, or any cloud project, keeps the tutorial for a later start.
  function isSharedBoard() {
    if (new URLSearchParams(window.location.search).has('project')) return true;
    return Boolean(window.getCurrentProjectTitleState?.().projectId);
  }

  // ---- targets ----

  function isShown(el) {
    if (!el || !el.isConnected) return false;
    const rect = el.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0 && getComputedStyle(el).visibility !== 'hidden';
  }

  function firstShown(...selectors) {
    for (const selector of selectors) {
      const el = document.querySelector(selector);
      if (isShown(el)) return el;
    }
    return null;
  }

  function middleBox() {
    const viewport = window.boardElement('viewport');
    if (!viewport) return null;
    const r = viewport.getBoundingClientRect();
    const width = Math.min(260, r.width * 0.3);
    const height = Math.min(180, r.height * 0.25);
    const left = r.left + (r.width - width) / 2;
    const top = r.top + (r.height - height) / 2;
    return { left, top, width, height, right: left + width, bottom: top + height };
  }

  function createdNote() {
    return createdNoteId ? byId(createdNoteId) : null;
  }

  // The header's menus sit in the title bar inside the desktop program and in the page header in a
  // browser; the account button, which opens Settings, is in either once the account menu exists.
  function settingsEntryTarget() {
    return firstShown('#cloud-account-btn', '#host-titlebar', '#app-header');
  }

  function settingsStepBody() {
    const combo = window.state?.hotkeys?.['action-settings'];
    const shortcut = combo ? ` or with ${window.displayHotkeyCombo(combo)}` : '';
    return `Themes, hotkeys, layout - it's all in Settings. Open it any time from the account menu${shortcut}.`;
  }

  // ---- step triggers ----

  function pollUntil(check, advance) {
    const timer = setInterval(() => {
      if (check()) {
        clearInterval(timer);
        advance();
      }
    }, POLL_MS);
    return () => clearInterval(timer);
  }

  function whenTool(tool) {
    return (advance) => pollUntil(() => window.state.tool === tool, advance);
  }

  function afterDelay(ms, advance) {
    const timer = setTimeout(advance, ms);
    return () => clearTimeout(timer);
  }

  function isEditable(el) {
    return Boolean(el && (el.isContentEditable || el.matches?.('input, textarea')));
  }

  const STEPS = [
    {
      title: 'Select the Note tool',
      body: 'Click the Note tool in the dock to start creating.',
      target: () => byId('tool-note'),
      setup: whenTool('note'),
    },
    {
      title: 'Create a note',
      // A left click with the note tool creates nothing; the board's right click opens the creator.
      body: 'Right-click on the canvas to open the note creator, then hit Create.',
      target: middleBox,
      setup(advance) {
        const content = window.boardElement('content');
        if (!content) return null;
        let pending = null;
        const observer = new MutationObserver((records) => {
          for (const record of records) {
            const note = [...record.addedNodes].find((node) => node.nodeType === 1 && node.classList.contains('note') && node.id);
            if (!note) continue;
            createdNoteId = note.id;
            observer.disconnect();
            pending = setTimeout(advance, 200);
            return;
          }
        });
        observer.observe(content, { childList: true });
        return () => {
          observer.disconnect();
          clearTimeout(pending);
        };
      },
    },
    {
      title: 'Edit the title',
      body: 'Double-click the note header to rename it.',
      target: () => createdNote()?.querySelector('.note-header') || createdNote(),
      setup(advance) {
        const note = createdNote();
        if (!note) return null;
        if (note.contains(document.activeElement) && isEditable(document.activeElement)) return afterDelay(50, advance);
        const onFocus = (event) => {
          if (isEditable(event.target)) advance();
        };
        note.addEventListener('focusin', onFocus);
        return () => note.removeEventListener('focusin', onFocus);
      },
    },
    {
      title: 'Finish editing',
      body: 'Type something, then click outside the note to finish.',
      target: createdNote,
      setup(advance) {
        const title = createdNote()?.querySelector('.note-title');
        if (!title || !title.isContentEditable) return afterDelay(50, advance);
        let pending = null;
        const onBlur = () => {
          pending = setTimeout(advance, 300);
        };
        title.addEventListener('blur', onBlur, { once: true });
        return () => {
          title.removeEventListener('blur', onBlur);
          clearTimeout(pending);
        };
      },
    },
    {
      title: 'Switch to Move tool',
      body: 'Click the Move tool to drag notes and pan the canvas.',
      target: () => byId('tool-move'),
      setup: whenTool('move'),
    },
    {
      title: 'Drag your note',
      body: 'Click and drag the note to reposition it on the canvas.',
      target: createdNote,
      setup(advance) {
        const note = createdNote();
        if (!note) return null;
        const start = { left: note.style.left, top: note.style.top };
        let pending = null;
        let check = null;
        // A drag writes the note's place as it ends, after this listener: look once it has.
        const onRelease = () => {
          clearTimeout(check);
          check = setTimeout(() => {
            if (pending || (note.style.left === start.left && note.style.top === start.top)) return;
            pending = setTimeout(advance, 200);
          }, 0);
        };
        window.addEventListener('mouseup', onRelease, true);
        return () => {
          window.removeEventListener('mouseup', onRelease, true);
          clearTimeout(check);
          clearTimeout(pending);
        };
      },
    },
    {
      title: 'Right-click to create',
      body: 'Right-click anywhere on the canvas to quickly create a note!',
      target: middleBox,
      setup(advance) {
        const viewport = window.boardElement('viewport');
        if (!viewport) return null;
        const timers = [];
        let stopPolling = null;
        const onContextMenu = () => {
          viewport.removeEventListener('contextmenu', onContextMenu);
          const dialog = byId('modal-create');
          if (!dialog) {
            timers.push(setTimeout(advance, 300));
            return;
          }
          // The dialog opens on the click's own turn or just after; wait for it to close again.
          let seenOpen = false;
          stopPolling = pollUntil(() => {
            const open = getComputedStyle(dialog).display !== 'none';
            seenOpen = seenOpen || open;
            return seenOpen && !open;
          }, () => timers.push(setTimeout(advance, 300)));
          timers.push(setTimeout(advance, CONTEXT_DIALOG_LIMIT_MS));
        };
        viewport.addEventListener('contextmenu', onContextMenu);
        return () => {
          viewport.removeEventListener('contextmenu', onContextMenu);
          stopPolling?.();
          timers.forEach(clearTimeout);
        };
      },
    },
    {
      title: 'Try the Annotate tool',
      body: 'Great for drawing and annotations on your canvas.',
      target: () => byId('tool-pen'),
      setup: whenTool('pen'),
    },
    {
      title: 'Layers panel',
      body: 'Organise and manage your content with layers.',
      target: () => byId('layer-panel'),
      setup: () => null,
      nextButton: 'Next',
      autoAdvanceMs: 3000,
    },
    {
      title: 'Customise everything',
      get body() { return settingsStepBody(); },
      target: settingsEntryTarget,
      setup: () => null,
      nextButton: 'Next',
    },
    { title: null },
  ];

  // ---- drawing ----

  function targetRect(step) {
    const target = step.target?.();
    if (!target) return null;
    // Chrome is zoomed by the interface scale; where the engine leaves that out of its rectangles,
    // this gives the rectangle as drawn.
    if (target instanceof Element) return isShown(target) ? window.getChromeScreenRect(target) : null;
    return target;
  }

  function placeSpotlight(r) {
    spotlight.style.display = 'block';
    spotlight.style.left = `${r.left - SPOTLIGHT_PADDING}px`;
    spotlight.style.top = `${r.top - SPOTLIGHT_PADDING}px`;
    spotlight.style.width = `${r.width + 2 * SPOTLIGHT_PADDING}px`;
    spotlight.style.height = `${r.height + 2 * SPOTLIGHT_PADDING}px`;
  }

  function placeTooltip(r) {
    const h = tooltip.offsetHeight || TOOLTIP_FALLBACK_HEIGHT;
    const W = window.innerWidth;
    const H = window.innerHeight;
    let x;
    let y;
    let side;
    if (r.bottom + TOOLTIP_GAP + h < H) {
      side = 'bottom';
      x = r.left + r.width / 2 - TOOLTIP_WIDTH / 2;
      y = r.bottom + TOOLTIP_OFFSET;
    } else if (r.top - TOOLTIP_GAP - h - 10 > 0) {
      side = 'top';
      x = r.left + r.width / 2 - TOOLTIP_WIDTH / 2;
      y = r.top - TOOLTIP_OFFSET - h;
    } else if (r.right + TOOLTIP_GAP + TOOLTIP_WIDTH + 10 < W) {
      side = 'right';
      x = r.right + TOOLTIP_OFFSET;
      y = r.top + r.height / 2 - h / 2;
    } else {
      side = 'left';
      x = r.left - TOOLTIP_WIDTH - TOOLTIP_OFFSET;
      y = r.top + r.height / 2 - h / 2;
    }
    x = Math.max(EDGE_MARGIN, Math.min(x, W - TOOLTIP_WIDTH - EDGE_MARGIN));
    y = Math.max(EDGE_MARGIN, Math.min(y, H - h - EDGE_MARGIN));
    tooltip.style.left = `${x}px`;
    tooltip.style.top = `${y}px`;
    tooltip.dataset.position = side;
    requestAnimationFrame(() => tooltip?.classList.add('visible'));
  }

  function titledStepCount() {
    return STEPS.slice(stepOffset).filter((step) => step.title).length;
  }

  function fillTooltip(step) {
    const title = document.createElement('div');
    title.className = 'tutorial-tooltip-title';
    title.textContent = step.title;
    const body = document.createElement('div');
    body.className = 'tutorial-tooltip-body';
    body.textContent = step.body;
    const footer = document.createElement('div');
    footer.className = 'tutorial-tooltip-footer';
    const counter = document.createElement('span');
    counter.className = 'tutorial-step-counter';
    counter.textContent = `Step ${stepIndex - stepOffset + 1} of ${titledStepCount()}`;
    const buttons = document.createElement('div');
    buttons.className = 'tutorial-tooltip-buttons';
    const skip = document.createElement('button');
    skip.type = 'button';
    skip.className = 'tutorial-skip-btn';
    skip.textContent = 'Skip tutorial';
    skip.addEventListener('click', skipCanvasTutorial);
    buttons.append(skip);
    if (step.nextButton) {
      const next = document.createElement('button');
      next.type = 'button';
      next.className = 'tutorial-next-btn';
      next.textContent = step.nextButton;
      next.addEventListener('click', () => moveOn(stepIndex));
      buttons.append(next);
    }
    footer.append(counter, buttons);
    tooltip.replaceChildren(title, body, footer);
  }

  function placeStep() {
    const step = STEPS[stepIndex];
    if (!active || !step?.title) return false;
    const r = targetRect(step);
    if (!r) {
      spotlight.style.display = 'none';
      tooltip.classList.remove('visible');
      tooltip.style.display = 'none';
      return false;
    }
    tooltip.style.display = 'block';
    placeSpotlight(r);
    placeTooltip(r);
    return true;
  }

  // ---- stepping ----

  function clearStep() {
    try {
      cleanup?.();
    } catch (error) {
      console.warn('[Tutorial] Step clean-up failed:', error);
    }
    cleanup = null;
    clearTimeout(autoAdvanceTimer);
    autoAdvanceTimer = null;
  }

  // Each step moves on once: a late trigger of a step already left does nothing.
  function moveOn(fromIndex) {
    if (!active || leavingStep || fromIndex !== stepIndex) return;
    leavingStep = true;
    clearStep();
    tooltip?.classList.remove('visible');
    setTimeout(() => showStep(fromIndex + 1), STEP_CHANGE_MS);
  }

  function showStep(index) {
    if (!active) return;
    clearStep();
    stepIndex = index;
    leavingStep = false;
    if (index >= STEPS.length) {
      finish();
      return;
    }
    const step = STEPS[index];
    if (!step.title) {
      showClosingMessage();
      return;
    }
    fillTooltip(step);
    const placed = placeStep();
    cleanup = step.setup(() => moveOn(index)) || null;
    if (placed && step.autoAdvanceMs) autoAdvanceTimer = setTimeout(() => moveOn(index), step.autoAdvanceMs);
  }

  function showClosingMessage() {
    spotlight.style.display = 'none';
    tooltip.style.display = 'none';
    messageCard = document.createElement('div');
    messageCard.className = 'tutorial-canvas-message';
    // Pressing its button must not also draw with the tool still chosen.
    messageCard.dataset.uiOverlay = '';
    const title = document.createElement('div');
    title.className = 'tutorial-canvas-message-title';
    title.textContent = 'The canvas is all yours';
    const text = document.createElement('div');
    text.className = 'tutorial-canvas-message-text';
    text.textContent = 'Make it as big as you want!';
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn btn-primary tutorial-got-it-btn';
    button.textContent = 'Got it!';
    messageCard.append(title, text, button);
    document.body.append(messageCard);
    requestAnimationFrame(() => messageCard?.classList.add('visible'));
    window.launchTutorialConfetti?.();
    const timer = setTimeout(finish, CLOSING_MESSAGE_MS);
    cleanup = () => clearTimeout(timer);
    button.addEventListener('click', finish);
  }

  function onResize() {
    placeStep();
  }

  function onKeydown(event) {
    if (event.key === 'Escape') skipCanvasTutorial();
  }

  function finish() {
    if (!active) return;
    storeCompleted();
    clearStep();
    window.closeAllWindows();
    overlay?.remove();
    messageCard?.remove();
    overlay = spotlight = tooltip = messageCard = null;
    window.removeEventListener('resize', onResize);
    window.removeEventListener('keydown', onKeydown, true);
    active = false;
  }

  function skipCanvasTutorial() {
    if (!active) {
      storeCompleted();
      return;
    }
    finish();
  }

  function startCanvasTutorial() {
    if (active || isCompleted() || isSharedBoard()) return;
    active = true;
    createdNoteId = null;
    overlay = document.createElement('div');
    overlay.id = 'tutorial-overlay';
    overlay.className = 'tutorial-overlay';
    spotlight = document.createElement('div');
    spotlight.className = 'tutorial-spotlight';
    tooltip = document.createElement('div');
    tooltip.className = 'tutorial-tooltip';
    tooltip.setAttribute('role', 'dialog');
    overlay.append(spotlight, tooltip);
    document.body.append(overlay);
    stepOffset = window.state.tool === 'note' ? 1 : 0;
    window.addEventListener('resize', onResize);
    window.addEventListener('keydown', onKeydown, true);
    setTimeout(() => showStep(stepOffset), FIRST_STEP_DELAY_MS);
  }

  window.startCanvasTutorial = startCanvasTutorial;
  window.skipCanvasTutorial = skipCanvasTutorial;
})();
