// The in-page dialog service (AppDialogs) and the shared open/close operations of the chrome's
// windows, menus and transient surfaces. The page never uses blocking alert/confirm/prompt.
(function () {
  'use strict';

  const TRANSIENT_SURFACE_CLOSE_MS = 200;
  const DEFAULT_REF_WIDTH = 1843;
  const DEFAULT_REF_HEIGHT = 994;
  const DEFAULT_REF_MARGIN = 16;
  const DEFAULT_MAX_SCALE = 1.15;
  const MIN_MODAL_SCALE = 0.3;
  const CANCELLED = Object.freeze({ confirmed: false, values: null, action: 'cancel' });

  let pendingResolve = null;
  let escapeHandler = null;

  const byId = (id) => document.getElementById(id);

  // ---- Dialog ----

  function settle(result) {
    const resolve = pendingResolve;
    pendingResolve = null;
    const overlay = byId('app-dialog-overlay');
    if (overlay) {
      overlay.style.display = 'none';
      overlay.classList.remove('is-open');
    }
    if (escapeHandler) {
      window.removeEventListener('keydown', escapeHandler, true);
      escapeHandler = null;
    }
    if (resolve) resolve(result);
  }

  function closeAppDialog() {
    if (pendingResolve) settle({ ...CANCELLED });
  }

  function buildField(field) {
    const row = document.createElement('div');
    row.className = 'app-dialog-field';
    const control = document.createElement(field.multiline ? 'textarea' : 'input');
    control.className = 'form-control';
    control.id = `app-dialog-field-${field.id}`;
    control.dataset.fieldId = field.id;
    if (!field.multiline) control.type = field.type || 'text';
    if (field.placeholder) control.placeholder = field.placeholder;
    if (Number.isFinite(field.maxLength) && field.maxLength > 0) control.maxLength = field.maxLength;
    if (field.value !== undefined && field.value !== null) control.value = String(field.value);
    if (field.required) control.required = true;
    if (field.label) {
      const label = document.createElement('label');
      label.className = 'app-dialog-field-label';
      label.textContent = field.label;
      label.htmlFor = control.id;
      row.appendChild(label);
    }
    row.appendChild(control);
    return row;
  }

  function collectValues(body) {
    const values = {};
    for (const control of body.querySelectorAll('[data-field-id]')) values[control.dataset.fieldId] = control.value;
    return values;
  }

  async function pressButton(button, config, body, errorLine) {
    if (!button.confirm) {
      settle({ confirmed: false, values: null, action: button.action || 'cancel' });
      return;
    }
    const values = collectValues(body);
    if (typeof config.validate === 'function') {
      let message;
      try {
        message = await config.validate(values);
      } catch (error) {
        message = error?.message || String(error);
      }
      const text = typeof message === 'string' ? message.trim() : '';
      if (text) {
        errorLine.textContent = text;
        return;
      }
    }
    settle({ confirmed: true, values, action: button.action || 'confirm' });
  }

  // Opens the dialog; resolves with {confirmed, values, action}. A new dialog replaces an open one,
  // whose caller receives the cancel result.
  function openDialog(config) {
    if (pendingResolve) settle({ ...CANCELLED });
    const overlay = byId('app-dialog-overlay');
    const title = byId('app-dialog-title');
    const message = byId('app-dialog-message');
    const body = byId('app-dialog-body');
    const errorLine = byId('app-dialog-error');
    const actions = byId('app-dialog-actions');
    if (!overlay || !title || !message || !body || !errorLine || !actions) return Promise.resolve({ ...CANCELLED });

    title.textContent = config.title || '';
    message.textContent = config.message || '';
    message.hidden = !config.message;
    body.replaceChildren();
    actions.replaceChildren();
    errorLine.textContent = '';

    for (const field of config.fields || []) body.appendChild(buildField(field));

    const buttons = config.buttons && config.buttons.length ? config.buttons : [{ label: 'OK', confirm: true }];
    for (const spec of buttons) {
      const button = document.createElement('button');
      button.type = 'button';
      const variant = spec.variant === 'danger' || spec.variant === 'secondary' ? spec.variant : 'primary';
      button.className = `btn btn-${variant}`;
      button.textContent = spec.label || 'OK';
      button.addEventListener('click', () => pressButton(spec, config, body, errorLine));
      actions.appendChild(button);
    }
    const firstConfirm = buttons.find((spec) => spec.confirm);
    if (firstConfirm) {
      for (const input of body.querySelectorAll('input')) {
        input.addEventListener('keydown', (event) => {
          if (event.key !== 'Enter' || event.isComposing) return;
          event.preventDefault();
          pressButton(firstConfirm, config, body, errorLine);
        });
      }
    }

    const promise = new Promise((resolve) => { pendingResolve = resolve; });
    escapeHandler = (event) => {
      if (event.key !== 'Escape' || overlay.style.display === 'none') return;
      event.preventDefault();
      event.stopPropagation();
      closeAppDialog();
    };
    window.addEventListener('keydown', escapeHandler, true);

    overlay.style.display = 'flex';
    overlay.classList.add('is-open');
    setTimeout(() => {
      const first = body.querySelector('input, textarea');
      if (first && overlay.style.display !== 'none') {
        first.focus();
        if (typeof first.select === 'function') first.select();
      } else if (overlay.style.display !== 'none') {
        actions.querySelector('.btn-primary, .btn-danger')?.focus();
      }
    }, 0);
    return promise;
  }

  const confirmVariant = (danger) => (danger ? 'danger' : 'primary');

  // A failure the user must hear about: the error toast when the cloud toasts are loaded, else
  // the in-page alert.
  function notifyError(message, title = 'Error') {
    if (typeof window.showCloudError === 'function') window.showCloudError(message);
    else AppDialogs.alert({ title, message });
  }

  const AppDialogs = {
    async alert({ title = 'Notice', message = '', confirmText = 'OK', danger = false } = {}) {
      await openDialog({ title, message, buttons: [{ label: confirmText, confirm: true, variant: confirmVariant(danger) }] });
      return true;
    },

    async confirm({ title = 'Confirm', message = '', cancelText = 'Cancel', confirmText = 'Confirm', danger = false } = {}) {
      const result = await openDialog({
        title,
        message,
        buttons: [
          { label: cancelText, variant: 'secondary', action: 'cancel' },
          { label: confirmText, confirm: true, variant: confirmVariant(danger), action: 'confirm' },
        ],
      });
      return result.confirmed === true;
    },

    async prompt({
      title = 'Input', message = '', fieldId = 'value', label, placeholder, initialValue = '', maxLength = 240,
      required, type = 'text', validate, cancelText = 'Cancel', confirmText = 'Save', danger = false,
    } = {}) {
      const result = await openDialog({
        title,
        message,
        fields: [{ id: fieldId, label, placeholder, maxLength, value: initialValue, required, type }],
        validate: typeof validate === 'function' ? (values) => validate(values[fieldId], values) : undefined,
        buttons: [
          { label: cancelText, variant: 'secondary', action: 'cancel' },
          { label: confirmText, confirm: true, variant: confirmVariant(danger), action: 'confirm' },
        ],
      });
      return result.confirmed ? result.values[fieldId] : null;
    },

    async form({
      title = 'Form', message = '', fields = [], validate, cancelText = 'Cancel', confirmText = 'Submit', danger = false,
    } = {}) {
      const result = await openDialog({
        title,
        message,
        fields,
        validate,
        buttons: [
          { label: cancelText, variant: 'secondary', action: 'cancel' },
          { label: confirmText, confirm: true, variant: confirmVariant(danger), action: 'confirm' },
        ],
      });
      return result.confirmed ? result.values : null;
    },

    async choose({ title = 'Choose', message = '', actions = [] } = {}) {
      if (!Array.isArray(actions) || actions.length === 0) return { action: null };
      const buttons = actions.map((entry, index) => {
        const id = entry.action || `action-${index}`;
        const isCancel = !!entry.cancel || id === 'cancel';
        return {
          label: entry.label || id,
          action: id,
          confirm: !isCancel,
          variant: entry.variant || (isCancel ? 'secondary' : 'primary'),
        };
      });
      const result = await openDialog({ title, message, buttons });
      return { action: result.action || 'cancel' };
    },
  };

  // ---- Transient surfaces ----

  function animationsOff() {
    return document.body.classList.contains('animations-disabled');
  }

  function showTransientSurface(el, { display, openClass, deferOpenClass = false } = {}) {
    if (!el) return;
    clearTimeout(el._transientHideTimer);
    el._transientHideTimer = null;
    el.classList.remove('hiding');
    if (display) el.style.display = display;
    if (!openClass) return;
    if (deferOpenClass && !animationsOff()) {
      el.classList.remove(openClass);
      void el.offsetWidth;
      requestAnimationFrame(() => {
        if (getComputedStyle(el).display !== 'none') el.classList.add(openClass);
      });
    } else {
      el.classList.add(openClass);
    }
  }

  function hideTransientSurface(el, { display, openClass, duration = TRANSIENT_SURFACE_CLOSE_MS, onHidden } = {}) {
    if (!el) return;
    clearTimeout(el._transientHideTimer);
    el._transientHideTimer = null;
    const finish = () => {
      el._transientHideTimer = null;
      if (openClass) el.classList.remove(openClass);
      el.classList.remove('hiding');
      if (display) el.style.display = display;
      if (typeof onHidden === 'function') onHidden();
    };
    const displayNone = () => getComputedStyle(el).display === 'none';
    const alreadyHidden = openClass
      ? !el.classList.contains(openClass) && (!display || displayNone())
      : displayNone();
    if (alreadyHidden || animationsOff()) {
      finish();
      return;
    }
    el.classList.add('hiding');
    el._transientHideTimer = setTimeout(finish, duration);
  }

  // ---- Modal windows ----

  function isDisplayed(el) {
    return !!el && !el.hidden && getComputedStyle(el).display !== 'none';
  }

  function applyModalAutoScale(modal) {
    if (!modal || modal.dataset.autoScale !== 'true' || !isDisplayed(modal)) return;
    const sized = [...modal.children].find((child) =>
      child.classList.contains('modal') || child.classList.contains('cloud-modal-content') ||
      child.classList.contains('note-composer-modal')) || modal;
    const attr = (name) => sized.getAttribute(name) ?? modal.getAttribute(name);
    const number = (name, fallback) => {
      const value = parseFloat(attr(name));
      return Number.isFinite(value) && value > 0 ? value : fallback;
    };
    const refWidth = number('data-ref-w', DEFAULT_REF_WIDTH);
    const refHeight = number('data-ref-h', DEFAULT_REF_HEIGHT);
    const margin = number('data-ref-margin', DEFAULT_REF_MARGIN);
    const maxScale = number('data-max-scale', DEFAULT_MAX_SCALE);

    sized.style.zoom = '1';
    sized.style.width = `${refWidth}px`;
    sized.style.maxWidth = 'none';
    if (attr('data-fixed-height') === 'true') {
      sized.style.height = `${refHeight}px`;
      sized.style.maxHeight = 'none';
    }
    const measured = sized.getBoundingClientRect().height || refHeight;
    const height = Math.max(measured, refHeight);
    const zoom = Math.max(MIN_MODAL_SCALE,
      Math.min((window.innerWidth - margin) / refWidth, (window.innerHeight - margin) / height, maxScale));
    sized.style.zoom = zoom.toFixed(4);
  }

  let autoScaleFrame = 0;
  window.addEventListener('resize', () => {
    if (autoScaleFrame) return;
    autoScaleFrame = requestAnimationFrame(() => {
      autoScaleFrame = 0;
      for (const modal of document.querySelectorAll('[data-auto-scale="true"]')) {
        if (isDisplayed(modal)) window.applyModalAutoScale(modal);
      }
    });
  });

  function showStandardModalById(id) {
    const modal = byId(id);
    if (!modal) return null;
    showTransientSurface(modal, { display: 'flex' });
    window.applyModalAutoScale(modal);
    return modal;
  }

  function closeStandardModalById(id, { onHidden } = {}) {
    const modal = byId(id);
    if (modal) hideTransientSurface(modal, { display: 'none', onHidden });
    return modal;
  }

  function showContextMenuSurface(menu) {
    showTransientSurface(menu, { display: 'block', openClass: 'is-open', deferOpenClass: true });
  }

  function closeContextMenu() {
    try {
      window.ColorPicker?.close?.();
    } catch (error) {
      console.warn('[UI] Colour picker did not close:', error);
    }
    const menu = window.boardElement('contextMenu');
    if (menu) hideTransientSurface(menu, { display: 'none', openClass: 'is-open' });
  }

  function isProjectIOOpen() {
    return isDisplayed(byId('project-io-modal'));
  }

  // One window at a time: every opener of a modal window calls this first.
  function closeAllWindows() {
    const guard = (what, run) => {
      try {
        run();
      } catch (error) {
        console.warn(`[UI] Could not close ${what}:`, error);
      }
    };
    guard('the dialog', closeAppDialog);
    if (isProjectIOOpen() && !window.ProjectIODialog?.state?.working) {
      guard('the Save/Open dialog', () => window.closeProjectIOModal({ cancelled: true }));
    }
    for (const overlay of document.querySelectorAll('.modal-overlay')) {
      if (overlay.id === 'app-dialog-overlay' || overlay.id === 'project-io-modal') continue;
      if (overlay.classList.contains('update-modal-overlay')) {
        overlay.remove();
        continue;
      }
      if (isDisplayed(overlay)) hideTransientSurface(overlay, { display: 'none' });
    }
    // Surfaces of modules that may be absent: the cloud's dialogs and menu, the text toolbar.
    for (const name of ['closeAuthModal', 'closeCloudProjectsModal', 'closeShareModal', 'closeProjectFontsModal',
      'closeAvatarCropModal', 'closeProjectChatPanel', 'closeAccountMenu', 'hideTextFormatToolbar']) {
      guard(name, () => window[name]?.());
    }
    const settings = byId('modal-settings');
    if (settings) settings.style.display = 'none';
    guard('the context menu', () => window.closeContextMenu());
    guard('the File menu', () => window.hideFileMenu());
    guard('the Edit menu', () => window.hideEditMenu());
    guard('the History menu', () => window.hideHistoryMenu());
    guard('the navigation menu', () => window.hideNavMenu());
    guard('the voice recorder', () => window.resetVoiceRecorder?.());
  }

  // Pressing a window's backdrop (the overlay itself, not its card) closes it.
  function setupModalCloseOnClickOutside() {
    document.addEventListener('mousedown', (event) => {
      const target = event.target;
      if (!(target instanceof Element)) return;
      if (target.classList.contains('cloud-modal')) {
        const closers = { 'modal-settings': null, 'cloud-auth-modal': 'closeAuthModal',
          'cloud-projects-modal': 'closeCloudProjectsModal', 'share-project-modal': 'closeShareModal',
          'project-fonts-modal': 'closeProjectFontsModal', 'avatar-crop-modal': 'closeAvatarCropModal' };
        const closer = closers[target.id];
        if (closer && typeof window[closer] === 'function') window[closer]();
        else target.style.display = 'none';
        return;
      }
      if (!target.classList.contains('modal-overlay')) return;
      if (target.id === 'project-io-modal') window.closeProjectIOModal({ cancelled: true });
      else if (target.id === 'app-dialog-overlay') closeAppDialog();
      else hideTransientSurface(target, { display: 'none' });
    });
  }
  setupModalCloseOnClickOutside();

  Object.assign(window, {
    AppDialogs,
    notifyError,
    closeAppDialog,
    closeAllWindows,
    closeModals: closeAllWindows,
    showTransientSurface,
    hideTransientSurface,
    showStandardModalById,
    closeStandardModalById,
    showContextMenuSurface,
    closeContextMenu,
    applyModalAutoScale,
    setupModalCloseOnClickOutside,
  });
})();
