// The History drop-down: one entry per undo step, oldest first; choosing one reverts to it.
(function () {
  'use strict';

  const MENU_GAP_PX = 4;
  // 24-unit line drawings, by the command's icon name.
  const ICON_PATHS = {
    note: ['M6 3h9l3 3v15H6z', 'M9 11h6', 'M9 15h6'],
    delete: ['M4 7h16', 'M9 7V4h6v3', 'M6 7l1 13h10l1-13', 'M10 11v6', 'M14 11v6'],
    paste: ['M9 4h6v3H9z', 'M9 5H6v16h12V5h-3', 'M9 12h6', 'M9 16h4'],
    annotate: ['M12 3l5 8-5 10-5-10z', 'M12 11v4', 'M7 11h10'],
    move: ['M12 3v18', 'M3 12h18', 'M9 6l3-3 3 3', 'M9 18l3 3 3-3', 'M6 9l-3 3 3 3', 'M18 9l3 3-3 3'],
    pencil: ['M4 20l4-1 11-11-3-3L5 16z', 'M14 7l3 3'],
  };

  let outsideHandler = null;

  const menuElement = () => document.getElementById('history-menu');
  const buttonElement = () => document.getElementById('btn-history');

  function isOpen() {
    const menu = menuElement();
    return Boolean(menu && menu.classList.contains('visible'));
  }

  function iconFor(name) {
    const svg = window.createSvgElement('svg', {
      viewBox: '0 0 24 24', width: 16, height: 16, fill: 'none', stroke: 'currentColor', 'stroke-width': 2,
      'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true',
    });
    for (const d of ICON_PATHS[name] || ICON_PATHS.pencil) svg.appendChild(window.createSvgElement('path', { d }));
    return svg;
  }

  function renderHistoryMenu() {
    const menu = menuElement();
    if (!menu) return;
    menu.replaceChildren();
    const steps = window.HistoryManager.undoStack;
    if (steps.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'dropdown-item history-dropdown-empty';
      empty.textContent = 'No actions yet';
      menu.appendChild(empty);
      return;
    }
    steps.forEach((command, index) => {
      const item = document.createElement('div');
      item.className = 'dropdown-item history-dropdown-item';
      item.dataset.historyIndex = String(index);
      const label = document.createElement('span');
      label.textContent = command.label || 'Action';
      item.append(iconFor(command.icon), label);
      item.addEventListener('click', (event) => {
        event.stopPropagation();
        window.historyRevertTo(index);
        hideHistoryMenu();
      });
      menu.appendChild(item);
    });
  }

  function removeOutsideHandler() {
    if (!outsideHandler) return;
    document.removeEventListener('click', outsideHandler, true);
    outsideHandler = null;
  }

  function hideHistoryMenu() {
    removeOutsideHandler();
    const menu = menuElement();
    if (!menu) return;
    window.hideTransientSurface(menu, { openClass: 'visible' });
  }

  function toggleHistoryMenu(event) {
    event?.stopPropagation?.();
    const menu = menuElement();
    if (!menu) return;
    if (isOpen()) {
      hideHistoryMenu();
      return;
    }
    window.hideFileMenu();
    window.hideEditMenu();
    window.hideNavMenu();
    const button = buttonElement();
    if (button) {
      // Measured in screen pixels, written in the menu's own (UI-zoomed) pixels.
      const rect = window.getChromeScreenRect(button);
      const zoom = window.getChromeZoom(menu);
      menu.style.left = `${rect.left / zoom}px`;
      menu.style.top = `${(rect.bottom + MENU_GAP_PX) / zoom}px`;
    }
    renderHistoryMenu();
    window.showTransientSurface(menu, { openClass: 'visible' });
    setTimeout(() => {
      removeOutsideHandler();
      outsideHandler = (click) => {
        if (menu.contains(click.target) || buttonElement()?.contains(click.target)) return;
        hideHistoryMenu();
      };
      document.addEventListener('click', outsideHandler, true);
    }, 0);
  }

  window.HistoryManager.onChange(() => {
    if (isOpen()) renderHistoryMenu();
  });

  Object.assign(window, { toggleHistoryMenu, hideHistoryMenu, toggleHistoryPanel: toggleHistoryMenu });
})();
