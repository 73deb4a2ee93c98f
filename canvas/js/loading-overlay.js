// The full-window loading overlay: a card with a spinner and a message, shown while long work runs
// (opening a project, a large paste, cloud work). It takes every press while it shows.
(function () {
  'use strict';

  const OVERLAY_ID = 'loading-overlay';
  const OVERLAY_CLASS = 'cloud-loading-overlay';
  const DEFAULT_MESSAGE = 'Loading...';

  function buildOverlay() {
    for (const stale of document.querySelectorAll(`#${OVERLAY_ID}, .${OVERLAY_CLASS}`)) stale.remove();
    const overlay = document.createElement('div');
    overlay.id = OVERLAY_ID;
    overlay.className = OVERLAY_CLASS;
    overlay.setAttribute('role', 'status');
    overlay.setAttribute('aria-live', 'polite');
    const card = document.createElement('div');
    card.className = 'cloud-loading-card';
    const spinner = document.createElement('div');
    spinner.className = 'cloud-loading-spinner';
    spinner.setAttribute('aria-hidden', 'true');
    const message = document.createElement('div');
    message.className = 'cloud-loading-message';
    card.append(spinner, message);
    overlay.appendChild(card);
    document.body.appendChild(overlay);
    return overlay;
  }

  function showLoadingOverlay(message) {
    let overlay = document.getElementById(OVERLAY_ID);
    if (!overlay || !overlay.classList.contains(OVERLAY_CLASS)) overlay = buildOverlay();
    const text = typeof message === 'string' && message ? message : DEFAULT_MESSAGE;
    const line = overlay.querySelector('.cloud-loading-message');
    if (line.textContent !== text) line.textContent = text;
    overlay.style.display = 'flex';
  }

  function hideLoadingOverlay() {
    const overlay = document.getElementById(OVERLAY_ID);
    if (overlay) overlay.style.display = 'none';
  }

  Object.assign(window, { showLoadingOverlay, hideLoadingOverlay });
})();
