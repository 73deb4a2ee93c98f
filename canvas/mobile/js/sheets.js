// Sheets: the one engine for every touch panel that is not permanent chrome. A sheet slides in from
// the bottom, fills the screen above the dock or slides in from the right over a dimmed backdrop;
// sheets stack, and an existing desktop dialog can be shown inside one by moving its element there.
(function () {
  'use strict';

  const TYPES = Object.freeze({ BOTTOM: 'bottom', FULL: 'full', SIDE_RIGHT: 'side-right' });
  const CLOSE_MS = 340;
  const DISMISS_DRAG_PX = 90;
  const ADAPTER_PREFIX = 'm-adapter-';
  const WRAPPED_DISPLAY = 'block';

  const stack = [];
  // Per record: what runs the moment the sheet starts to close (a wrapped desktop dialog's own close).
  const closingHooks = new WeakMap();
  // Per desktop element still inside a closing sheet: puts it back at once when it is wrapped again.
  const pendingRestores = new WeakMap();

  function container() {
    let root = document.getElementById('m-sheet-root');
    if (root) return root;
    if (typeof window.MobileDom?.build === 'function') {
      try {
        window.MobileDom.build();
      } catch (error) {
        console.warn('[MobileSheets] scaffold build failed:', error);
      }
      root = document.getElementById('m-sheet-root');
      if (root) return root;
    }
    root = document.createElement('div');
    root.id = 'm-sheet-root';
    document.body.appendChild(root);
    return root;
  }

  function iconMarkup(key, fallback) {
    if (typeof window.MobileIcons?.html === 'function') return window.MobileIcons.html(key, { size: 22 });
    return fallback;
  }

  function headerButton(className, label, iconKey, fallback, onTap) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = className;
    button.setAttribute('aria-label', label);
    button.innerHTML = iconMarkup(iconKey, fallback);
    button.addEventListener('click', onTap);
    return button;
  }

  function buildHeader(record, opts) {
    const header = document.createElement('div');
    header.className = 'm-sheet-header';
    if (opts.back) {
      const onBack = typeof opts.onBack === 'function' ? opts.onBack : () => closeRecord(record, { chain: true });
      header.appendChild(headerButton('m-sheet-back', 'Back', 'back', '\u2039', () => onBack(record)));
    }
    const title = document.createElement('div');
    title.className = 'm-sheet-title';
    title.textContent = opts.title == null ? '' : String(opts.title);
    header.appendChild(title);
    header.appendChild(headerButton('m-sheet-close', 'Close', 'close', '\u00d7', () => closeRecord(record, { chain: true })));
    return header;
  }

  function buildFooter(record, actions) {
    const footer = document.createElement('div');
    footer.className = 'm-sheet-footer';
    for (const action of actions) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'm-btn';
      if (['primary', 'danger', 'ghost'].includes(action.variant)) button.classList.add(`m-btn-${action.variant}`);
      if (action.block) button.classList.add('m-btn-block');
      button.textContent = action.label == null ? '' : String(action.label);
      button.addEventListener('click', () => {
        let outcome;
        try {
          outcome = typeof action.onTap === 'function' ? action.onTap() : undefined;
        } catch (error) {
          console.warn('[MobileSheets] action failed:', error);
        }
        if (outcome !== false && action.close !== false) closeRecord(record, { chain: true });
      });
      footer.appendChild(button);
    }
    return footer;
  }

  // Drag to dismiss: the panel follows the finger (or mouse) down; past the limit the sheet closes.
  function attachHandleDrag(record, handle) {
    let startY = null;
    let offset = 0;
    const move = (y, event) => {
      if (startY === null) return;
      offset = Math.max(0, y - startY);
      record.panel.style.transform = `translateY(${offset}px)`;
      if (event.cancelable) event.preventDefault();
    };
    const release = () => {
      if (startY === null) return;
      startY = null;
      document.removeEventListener('mousemove', onMouseMove);
      document.removeEventListener('mouseup', release);
      record.panel.classList.remove('is-dragging');
      record.panel.style.transform = '';
      if (offset > DISMISS_DRAG_PX) closeRecord(record, { chain: true });
      offset = 0;
    };
    const press = (y) => {
      startY = y;
      offset = 0;
      record.panel.classList.add('is-dragging');
    };
    const onMouseMove = (event) => move(event.clientY, event);
    handle.addEventListener('touchstart', (event) => {
      if (event.touches.length === 1) press(event.touches[0].clientY);
    }, { passive: true });
    handle.addEventListener('touchmove', (event) => {
      if (event.touches.length === 1) move(event.touches[0].clientY, event);
    }, { passive: false });
    handle.addEventListener('touchend', release);
    handle.addEventListener('touchcancel', release);
    handle.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      press(event.clientY);
      document.addEventListener('mousemove', onMouseMove);
      document.addEventListener('mouseup', release);
    });
  }

  function applyStack() {
    stack.forEach((record, index) => {
      const top = index === stack.length - 1;
      record.panel.classList.toggle('is-stacked-under', !top);
      record.backdrop.classList.toggle('is-visible', top);
    });
    document.body.classList.toggle('m-sheet-open', stack.length > 0);
  }

  function afterFrames(count, run) {
    if (count <= 0) run();
    else requestAnimationFrame(() => afterFrames(count - 1, run));
  }

  function find(id) {
    for (let index = stack.length - 1; index >= 0; index -= 1) {
      if (stack[index].id === id) return stack[index];
    }
    return null;
  }

  function open(id, options = {}) {
    const existing = find(id);
    if (existing) return existing;
    const opts = options || {};
    const type = Object.values(TYPES).includes(opts.type) ? opts.type : TYPES.BOTTOM;

    const backdrop = document.createElement('div');
    backdrop.className = 'm-sheet-backdrop';
    const panel = document.createElement('div');
    panel.className = `m-sheet m-sheet-${type}`;
    panel.dataset.sheetId = id;
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-modal', 'true');
    const body = document.createElement('div');
    body.className = 'm-sheet-body';
    const record = { id, type, panel, backdrop, body, opts, dismissOnBackdropTap: opts.dismissOnBackdropTap !== false };

    if (type === TYPES.BOTTOM) {
      const handle = document.createElement('div');
      handle.className = 'm-sheet-handle';
      panel.appendChild(handle);
      attachHandleDrag(record, handle);
    }
    const noHeader = opts.title === null || (opts.title === undefined && opts.showHeader === false);
    if (!noHeader) panel.appendChild(buildHeader(record, opts));
    if (typeof opts.title === 'string' && opts.title) panel.setAttribute('aria-label', opts.title);

    const actions = Array.isArray(opts.actions) ? opts.actions : [];
    const footer = opts.footer instanceof Element ? opts.footer : (actions.length ? buildFooter(record, actions) : null);
    if (opts.noPadding) body.classList.add('m-no-padding');
    if (footer) body.classList.add('m-with-footer');
    if (opts.content instanceof Node) body.appendChild(opts.content);
    else if (typeof opts.content === 'string') body.innerHTML = opts.content;
    panel.appendChild(body);
    if (footer) panel.appendChild(footer);

    backdrop.addEventListener('click', () => {
      if (record.dismissOnBackdropTap) closeRecord(record, { chain: true });
    });

    const root = container();
    root.appendChild(backdrop);
    root.appendChild(panel);
    stack.push(record);
    document.body.classList.add('m-sheet-open');
    afterFrames(2, () => {
      if (!stack.includes(record)) return;
      panel.classList.add('is-open');
      applyStack();
    });
    if (typeof opts.onOpen === 'function') {
      requestAnimationFrame(() => {
        try {
          opts.onOpen(record);
        } catch (error) {
          console.warn('[MobileSheets] onOpen error:', error);
        }
      });
    }
    return record;
  }

  // `chain`: an adapter sheet takes the other adapter sheets with it, so that dialogs opened on the
  // way do not reappear one after another. `byOwner`: the desktop already closed what it holds.
  function closeRecord(record, { chain = false, byOwner = false } = {}) {
    const index = stack.indexOf(record);
    if (index < 0) return false;
    stack.splice(index, 1);
    record.panel.classList.remove('is-open', 'is-dragging');
    record.panel.style.transform = '';
    record.backdrop.classList.remove('is-visible');
    const hook = closingHooks.get(record);
    if (hook) {
      try {
        hook({ byOwner });
      } catch (error) {
        console.warn('[MobileSheets] closing hook failed:', error);
      }
    }
    setTimeout(() => {
      record.backdrop.remove();
      record.panel.remove();
      if (typeof record.opts.onClose !== 'function') return;
      try {
        record.opts.onClose();
      } catch (error) {
        console.error('[MobileSheets] onClose error:', error);
      }
    }, CLOSE_MS);
    if (chain && String(record.id).startsWith(ADAPTER_PREFIX)) {
      for (const other of stack.slice().reverse()) {
        if (String(other.id).startsWith(ADAPTER_PREFIX)) closeRecord(other, { chain: false });
      }
    }
    applyStack();
    return true;
  }

  function close(id) {
    const record = find(id);
    return record ? closeRecord(record, { chain: true }) : false;
  }

  function closeAll() {
    if (!stack.length) return false;
    while (stack.length) closeRecord(stack[stack.length - 1], { chain: false });
    return true;
  }

  function closeTop() {
    const top = stack[stack.length - 1];
    return top ? closeRecord(top, { chain: true }) : false;
  }

  const get = (id) => find(id);
  const isOpen = (id) => Boolean(find(id));
  const getTop = () => stack[stack.length - 1] || null;

  // ---- desktop dialogs inside sheets ----

  function findElement(target) {
    if (target instanceof Element) return target;
    if (typeof target !== 'string') return null;
    try {
      return document.querySelector(target);
    } catch {
      return null;
    }
  }

  const isShown = (element) => !element.hidden && element.style.display !== 'none';

  function wrapDesktopModal(target, options = {}) {
    const element = findElement(target);
    if (!element) {
      console.warn('[MobileSheets] wrapDesktopModal: no element for', target);
      return null;
    }
    const opts = options || {};
    const id = opts.id || `desktop-modal-${element.id || Math.random().toString(36).slice(2, 8)}`;
    const existing = find(id);
    if (existing) return existing;
    pendingRestores.get(element)?.();

    const parent = element.parentNode;
    const nextSibling = element.nextSibling;
    const before = {
      display: element.style.display,
      position: element.style.position,
      transform: element.style.transform,
      visibility: element.style.visibility,
    };
    Object.assign(element.style, { display: WRAPPED_DISPLAY, position: 'relative', transform: 'none', visibility: 'visible' });
    const holder = document.createElement('div');
    holder.className = 'm-desktop-modal-holder';
    holder.appendChild(element);

    let record = null;
    // The desktop closing its own dialog (its Cancel, a finished sign-in) closes the sheet with it.
    const observer = new MutationObserver(() => {
      if (record && !isShown(element)) closeRecord(record, { byOwner: true });
    });

    let restored = false;
    const restore = () => {
      if (restored) return;
      restored = true;
      observer.disconnect();
      pendingRestores.delete(element);
      if (element.parentNode !== holder) return; // taken away or rebuilt by its owner meanwhile
      // A display the desktop wrote while the dialog sat in the sheet (its close) is kept.
      const display = element.style.display === WRAPPED_DISPLAY ? before.display : element.style.display;
      Object.assign(element.style, { ...before, display });
      if (parent) {
        if (nextSibling && nextSibling.parentNode === parent) parent.insertBefore(element, nextSibling);
        else parent.appendChild(element);
      } else {
        element.remove();
      }
    };

    record = open(id, {
      type: opts.type || TYPES.FULL,
      title: opts.title === undefined ? (opts.showHeader === false ? undefined : '') : opts.title,
      showHeader: opts.showHeader,
      content: holder,
      noPadding: opts.noPadding !== false,
      back: opts.back,
      onBack: opts.onBack,
      onOpen: opts.onOpen,
      onClose: () => {
        restore();
        if (typeof opts.onClose === 'function') opts.onClose();
      },
    });
    closingHooks.set(record, ({ byOwner }) => {
      pendingRestores.set(element, restore);
      // Closed by the user: the desktop closes its dialog too, so it neither counts as open nor
      // comes back as an overlay when the element returns to its place.
      if (byOwner || !isShown(element)) return;
      if (typeof window.MobileModalAdapter?.closeDesktopDialog === 'function') {
        window.MobileModalAdapter.closeDesktopDialog(element);
      }
    });
    observer.observe(element, { attributes: true, attributeFilter: ['style', 'hidden'] });
    return record;
  }

  // ---- Escape ----

  function onKeydown(event) {
    if (event.key !== 'Escape' || !stack.length) return;
    event.stopPropagation();
    closeTop();
  }

  function install() {
    document.addEventListener('keydown', onKeydown, true);
  }

  window.MobileSheets = { TYPES, open, close, closeAll, closeTop, get, isOpen, getTop, wrapDesktopModal };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install, { once: true });
  else install();
})();
