// Desktop dialogs on the touch layout: wraps the desktop's dialog openers so that their dialogs open
// inside sheets, and sends the note composer, the settings dialog and the context menu to their
// touch surfaces. The desktop keeps owning every dialog; the sheet only presents it.
(function () {
  'use strict';

  const ADAPTER_PREFIX = 'm-adapter-';
  const WRAPPED = Symbol('mobileAdapterWrapped');

  // `close`: the dialog's own close operation, run when its sheet is closed by the user.
  const ADAPTERS = Object.freeze([
    { opener: 'openHotkeyEditor', selector: '#modal-hotkeys', type: 'full', title: 'Keyboard Shortcuts',
      close: () => window.closeStandardModalById('modal-hotkeys') },
    { opener: 'openPageLayout', selector: '#modal-page-layout', type: 'full', title: 'Background',
      close: () => window.closeStandardModalById('modal-page-layout') },
    { opener: 'openProjectIOModal', selector: '#project-io-modal', type: 'full', title: 'Project',
      close: () => window.closeProjectIOModal({ cancelled: true }) },
    { opener: 'showAuthModal', selector: '#cloud-auth-modal', type: 'full', title: 'Sign In',
      close: () => window.closeAuthModal() },
    { opener: 'showCloudProjectsModal', selector: '#cloud-projects-modal', type: 'full', title: 'Cloud Projects',
      close: () => window.closeCloudProjectsModal() },
    { opener: 'openShareModal', selector: '#share-project-modal', type: 'bottom', title: 'Share',
      close: () => window.closeShareModal() },
    { opener: 'openProjectFontsModal', selector: '#project-fonts-modal', type: 'full', title: 'Project fonts',
      close: () => window.closeProjectFontsModal() },
  ].map((entry) => Object.freeze(entry)));

  // The dialog's own inline placement from before a sheet first took it.
  const placements = new WeakMap();

  const sheets = () => window.MobileSheets;
  const sheetIdOf = (entry) => ADAPTER_PREFIX + entry.selector.replace(/[^a-z0-9]/gi, '');
  const isDisplayed = (element) => !element.hidden && getComputedStyle(element).display !== 'none';

  // The standard close of a desktop dialog that a sheet held; nothing for panels that are no dialog.
  function closeDesktopDialog(element) {
    const entry = ADAPTERS.find((candidate) => element.matches(candidate.selector));
    try {
      if (entry) entry.close();
      else if (element.id && element.matches('.modal-overlay, .cloud-modal')) window.closeStandardModalById(element.id);
    } catch (error) {
      console.warn('[ModalAdapter] desktop close failed for', element.id || element, error);
    }
  }

  function present(entry, sheetId, openerFailed) {
    const element = document.querySelector(entry.selector);
    if (!element) return;
    // An opener that showed something else instead (a sign-in before the cloud projects) has
    // nothing of its own to present.
    if (!openerFailed && !isDisplayed(element)) return;
    if (!placements.has(element)) {
      const { position, top, right, bottom, left } = element.style;
      placements.set(element, { position, top, right, bottom, left });
    }
    // A sheet that closes after a newer one took the dialog leaves the placement to that one.
    const putBack = () => {
      if (element.closest('.m-sheet') || !placements.has(element)) return;
      Object.assign(element.style, placements.get(element));
      placements.delete(element);
    };
    element.style.position = 'relative';
    element.style.inset = 'auto';
    try {
      const record = sheets().wrapDesktopModal(element, { id: sheetId, type: entry.type, title: entry.title, onClose: putBack });
      if (!record) putBack();
    } catch (error) {
      putBack();
      console.warn('[ModalAdapter] wrap failed for', entry.selector, error);
    }
  }

  function wrapOpener(entry) {
    const desktop = window[entry.opener];
    if (typeof desktop !== 'function' || desktop[WRAPPED]) return;
    const sheetId = sheetIdOf(entry);
    const wrapper = function (...args) {
      if (sheets()?.isOpen(sheetId)) return undefined;
      let result;
      let failed = false;
      try {
        result = desktop.apply(this, args);
      } catch (error) {
        failed = true;
        console.warn(`[ModalAdapter] ${entry.opener} failed:`, error);
      }
      present(entry, sheetId, failed);
      return result;
    };
    wrapper[WRAPPED] = true;
    window[entry.opener] = wrapper;
  }

  function genericWrap(id) {
    const sheetId = ADAPTER_PREFIX + id;
    if (ADAPTERS.some((entry) => entry.selector === `#${id}`) || sheets()?.isOpen(sheetId)) return;
    const element = document.getElementById(id);
    if (!element) return;
    try {
      sheets().wrapDesktopModal(element, { id: sheetId, type: sheets().TYPES.FULL, title: '' });
    } catch (error) {
      console.warn('[ModalAdapter] generic wrap failed:', error);
    }
  }

  function patchStandardModal() {
    const desktop = window.showStandardModalById;
    if (typeof desktop !== 'function' || desktop[WRAPPED]) return;
    window.__desktopShowStandardModalById = desktop;
    const patched = function (id, ...rest) {
      const picker = window.MobileNotePicker;
      if (id === 'modal-create' && window.__mobileBypassCreateRedirect !== true && typeof picker?.open === 'function') {
        try {
          picker.open();
        } catch (error) {
          console.warn('[ModalAdapter] note picker failed:', error);
        }
        return null;
      }
      const result = desktop.call(this, id, ...rest);
      genericWrap(id);
      return result;
    };
    patched[WRAPPED] = true;
    window.showStandardModalById = patched;
  }

  // Replaces a desktop entry point by a touch surface whenever that surface is there.
  function intercept(name, route) {
    const desktop = window[name];
    if (typeof desktop !== 'function' || desktop[WRAPPED]) return;
    const wrapper = function (...args) {
      if (!route.available()) return desktop.apply(this, args);
      try {
        route.run(...args);
      } catch (error) {
        console.warn(`[ModalAdapter] ${name} route failed:`, error);
      }
      return undefined;
    };
    wrapper[WRAPPED] = true;
    window[name] = wrapper;
  }

  let installed = false;

  function install() {
    if (installed) return;
    installed = true;
    for (const entry of ADAPTERS) wrapOpener(entry);
    patchStandardModal();
    intercept('openSettings', {
      available: () => typeof window.MobileSettings?.open === 'function',
      run: () => window.MobileSettings.open(),
    });
    intercept('showCtxMenu', {
      available: () => typeof window.MobileContextMenu?.openForTarget === 'function',
      run: (x, y) => window.MobileContextMenu.openForTarget(document.elementFromPoint(x, y), { x, y }),
    });
  }

  window.MobileModalAdapter = { ADAPTERS, closeDesktopDialog };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install, { once: true });
  else install();
})();
