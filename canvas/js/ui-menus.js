// The header's menus: the logo menu, File and Edit. At most one header menu is open at a time;
// a click anywhere outside the open one closes it.
(function () {
  'use strict';

  const MENU_GAP_PX = 4;
  const NAV_MENU_GAP_PX = 8;

  // menu id -> the document listener that closes it on an outside click.
  const outsideClickListeners = new Map();
  // menu id -> the element it was opened from, marked expanded while the menu is open.
  const openedFrom = new Map();

  const byId = (id) => document.getElementById(id);

  function isMenuOpen(menu) {
    return !!menu && menu.classList.contains('visible') && !menu.classList.contains('hiding');
  }

  function hideMenu(id) {
    const menu = byId(id);
    if (!menu) return;
    const listener = outsideClickListeners.get(id);
    if (listener) {
      document.removeEventListener('click', listener);
      outsideClickListeners.delete(id);
    }
    openedFrom.get(id)?.setAttribute('aria-expanded', 'false');
    openedFrom.delete(id);
    window.hideTransientSurface(menu, { openClass: 'visible' });
  }

  const hideFileMenu = () => hideMenu('file-menu');
  const hideEditMenu = () => hideMenu('edit-menu');
  const hideNavMenu = () => hideMenu('nav-menu');

  function closeOtherHeaderMenus(exceptId) {
    if (exceptId !== 'file-menu') window.hideFileMenu();
    if (exceptId !== 'edit-menu') window.hideEditMenu();
    if (exceptId !== 'nav-menu') window.hideNavMenu();
    window.hideHistoryMenu();
  }

  // Places the menu under the pressed element. Positions are measured in screen pixels and
  // written in the menu's own (UI-zoomed) pixels.
  function placeMenu(menu, anchor, gap) {
    if (!anchor) return;
    const rect = window.getChromeScreenRect(anchor);
    const zoom = window.getChromeZoom(menu);
    menu.style.left = `${rect.left / zoom}px`;
    menu.style.top = `${(rect.bottom + gap) / zoom}px`;
  }

  function toggleMenu(id, event, gap) {
    event?.stopPropagation?.();
    const menu = byId(id);
    if (!menu) return;
    if (isMenuOpen(menu)) {
      hideMenu(id);
      return;
    }
    closeOtherHeaderMenus(id);
    const anchor = event?.currentTarget instanceof Element ? event.currentTarget : event?.target;
    placeMenu(menu, anchor, gap);
    window.showTransientSurface(menu, { openClass: 'visible' });
    if (anchor instanceof Element) {
      anchor.setAttribute('aria-expanded', 'true');
      openedFrom.set(id, anchor);
    }
    setTimeout(() => {
      if (!isMenuOpen(menu) || outsideClickListeners.has(id)) return;
      const listener = (click) => {
        if (!menu.contains(click.target)) hideMenu(id);
      };
      outsideClickListeners.set(id, listener);
      document.addEventListener('click', listener);
    }, 0);
  }

  const toggleFileMenu = (event) => toggleMenu('file-menu', event, MENU_GAP_PX);
  const toggleEditMenu = (event) => toggleMenu('edit-menu', event, MENU_GAP_PX);
  const toggleNavMenu = (event) => toggleMenu('nav-menu', event, NAV_MENU_GAP_PX);

  const NAV_TARGETS = { home: '../', app: './' };

  // Both addresses load a page anew, so unsaved work is asked about first.
  async function navigateTo(page) {
    const target = NAV_TARGETS[page];
    if (!target) return false;
    if (!(await window.ensureCanDiscardChanges())) return false;
    window.location.href = target;
    return true;
  }

  const FILE_ACTIONS = {
    save: () => window.openProjectIOModal('save'),
    open: () => window.openProjectIOModal('open'),
    cloud: () => window.openProjectIOModal('open', { preferredSource: 'cloud' }),
    export: () => window.exportBoardWithOptions(),
  };

  const EDIT_ACTIONS = {
    undo: () => window.historyUndo(),
    redo: () => window.historyRedo(),
    copy: () => window.copySelectedItems(),
    paste: () => window.pasteFromClipboard(),
    background: () => window.openProjectSettings?.(),
    fonts: () => window.openProjectFontsModal?.(),
    'clear-canvas': () => window.confirmClearCanvas(),
  };

  const NAV_ACTIONS = {
    home: () => window.navigateTo('home'),
    app: () => window.navigateTo('app'),
  };

  function runMenuAction(actions, key, hide) {
    hide();
    const action = actions[key];
    if (!action) return;
    try {
      const result = action();
      if (result && typeof result.catch === 'function') result.catch((error) => console.error('[Menu]', key, error));
    } catch (error) {
      console.error('[Menu]', key, error);
    }
  }

  function bindMenus() {
    byId('btn-file-menu')?.addEventListener('click', (event) => window.toggleFileMenu(event));
    byId('btn-edit-menu')?.addEventListener('click', (event) => window.toggleEditMenu(event));
    byId('btn-history')?.addEventListener('click', (event) => {
      event.stopPropagation();
      closeOtherHeaderMenus('history-menu');
      window.toggleHistoryMenu(event);
    });
    byId('header-logo')?.addEventListener('click', (event) => {
      if (event.currentTarget.dataset.inert === 'true') return;
      window.toggleNavMenu(event);
    });

    byId('file-menu')?.addEventListener('click', (event) => {
      const item = event.target.closest?.('.dropdown-item[data-file-action]');
      if (item) runMenuAction(FILE_ACTIONS, item.dataset.fileAction, () => window.hideFileMenu());
    });
    byId('edit-menu')?.addEventListener('click', (event) => {
      const item = event.target.closest?.('.dropdown-item[data-edit-action]');
      if (item) runMenuAction(EDIT_ACTIONS, item.dataset.editAction, () => window.hideEditMenu());
    });
    byId('nav-menu')?.addEventListener('click', (event) => {
      const item = event.target.closest?.('.dropdown-item[data-nav]');
      if (item) runMenuAction(NAV_ACTIONS, item.dataset.nav, () => window.hideNavMenu());
    });
  }
  bindMenus();

  Object.assign(window, {
    toggleFileMenu, hideFileMenu, toggleEditMenu, hideEditMenu, toggleNavMenu, hideNavMenu, navigateTo,
  });
})();
