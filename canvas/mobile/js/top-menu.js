// Touch top menu: the hamburger menu with the File, Edit, History, View and Help tabs. Each row
// runs the desktop operation its desktop menu entry runs.
(function () {
  'use strict';

  const UNDO = ['historyUndo', 'HistoryManager.undo'];
  const REDO = ['historyRedo', 'HistoryManager.redo'];

  // Rows: label, icon, ops (global names, later ones only when the earlier are missing), args.
  // Each inner list is a group; the menu draws a divider between groups.
  const TAB_CONTENT = {
    file: [
      [
        // The project flow asks to save and may end without a new project; the bare clear is
        // only for a page without it, and then only after the user confirms.
        { label: 'New Canvas', icon: 'newPage', ops: ['createNewCanvas', 'confirmClearCanvas', 'clearCanvas'] },
        { label: 'Open...', icon: 'openFile', ops: ['openProjectIOModal'], args: ['open'] },
        { label: 'Save', icon: 'save', ops: ['openProjectIOModal'], args: ['save'] },
      ],
      [
        { label: 'My Cloud Projects', icon: 'cloud', ops: ['openProjectIOModal'], args: ['open', { preferredSource: 'cloud' }], fallback: ['showCloudProjectsModal'] },
        { label: 'Export Board', icon: 'exportBoard', ops: ['exportBoardWithOptions'] },
      ],
    ],
    edit: [
      [
        { label: 'Undo', icon: 'undo', ops: UNDO },
        { label: 'Redo', icon: 'redo', ops: REDO },
      ],
      [
        { label: 'Copy', icon: 'copy', ops: ['copySelectedItems'] },
        { label: 'Cut', icon: 'cut', ops: ['cutSelectedItems'] },
        { label: 'Paste', icon: 'paste', ops: ['pasteFromClipboard'] },
        { label: 'Duplicate', icon: 'duplicate', ops: ['copySelectedItems'] },
      ],
      [
        { label: 'Select All', icon: 'boxSelect', run: () => runOps(['selectAllItems']) },
        { label: 'Delete Selection', icon: 'trash', ops: ['deleteTarget'], destructive: true },
      ],
      [
        { label: 'Background', icon: 'background', ops: ['openPageLayout'] },
        { label: 'Project Fonts', icon: 'fonts', ops: ['openProjectFontsModal'] },
      ],
      [
        { label: 'Clear Canvas', icon: 'trash', ops: ['confirmClearCanvas', 'clearCanvas'], destructive: true },
      ],
    ],
    history: null,
    view: [
      [
        { label: 'Center View', icon: 'centerView', ops: ['centerCanvasView'] },
        { label: 'Reset Zoom', icon: 'resetZoom', ops: ['resetCanvasView'] },
      ],
      [
        { label: 'Layers Panel', icon: 'layers', ops: ['MobileLayers.open'] },
        { label: 'Performance Stats', icon: 'zoom', run: togglePerfStats },
      ],
    ],
    help: [
      [
        { label: 'Interactive Tutorial', icon: 'info', ops: ['startCanvasTutorial'] },
        { label: 'Keyboard Shortcuts', icon: 'keyboard', ops: ['openHotkeyEditor'] },
      ],
      [
        { label: 'Support', icon: 'help', ops: ['openSupportHub'] },
        { label: 'Legal', icon: 'document', ops: ['openLegalPage'], args: ['agreements'] },
      ],
    ],
  };
  const TABS = [
    { key: 'file', label: 'File', icon: 'file' },
    { key: 'edit', label: 'Edit', icon: 'edit' },
    { key: 'history', label: 'History', icon: 'rotate' },
    { key: 'view', label: 'View', icon: 'eye' },
    { key: 'help', label: 'Help', icon: 'help' },
  ];

  const ROW_ICON_PX = 22;
  const TAB_ICON_PX = 20;
  const HAMBURGER_RETRY_MS = 100;

  let panel = null;
  let backdrop = null;
  let activeTab = 'file';
  let openState = false;
  let hamburgerRetry = null;

  const byId = (id) => document.getElementById(id);

  const runOps = (ops, args = []) => window.MobileDom.runOperation(ops, ...args);
  const hasOperation = (ops) => window.MobileDom.hasOperation(ops);

  // The desktop's panel switch also starts and stops its counters; without it only the element shows.
  function togglePerfStats() {
    const stats = byId('perf-stats');
    if (!stats) return;
    const show = stats.style.display === 'none' || stats.style.display === '';
    if (typeof window.togglePerfStats === 'function') runOps(['togglePerfStats'], [show]);
    else stats.style.display = show ? 'block' : 'none';
  }

  function iconMarkup(key, size) {
    const icons = window.MobileIcons;
    return icons && typeof icons.html === 'function' ? icons.html(key, { size }) : '';
  }

  function makeRow({ label, icon, sublabel, destructive, disabled }, onTap) {
    const row = document.createElement('button');
    row.type = 'button';
    row.className = 'm-top-menu-row m-tap';
    row.setAttribute('role', 'menuitem');
    if (destructive) row.classList.add('is-destructive');
    if (disabled) {
      row.classList.add('is-disabled');
      row.setAttribute('aria-disabled', 'true');
    }
    const iconSpan = document.createElement('span');
    iconSpan.className = 'm-top-menu-row-icon';
    iconSpan.innerHTML = iconMarkup(icon, ROW_ICON_PX);
    const text = document.createElement('span');
    text.className = 'm-top-menu-row-label';
    text.textContent = label;
    row.append(iconSpan, text);
    if (sublabel) {
      const sub = document.createElement('span');
      sub.className = 'm-top-menu-row-sublabel';
      sub.textContent = sublabel;
      row.append(sub);
    }
    row.addEventListener('click', (event) => {
      event.stopPropagation();
      if (disabled) return;
      try {
        onTap();
      } catch (error) {
        console.warn('[TopMenu] row action failed:', error);
      }
      close();
    });
    return row;
  }

  function runRow(row) {
    if (row.run) {
      row.run();
      return;
    }
    if (row.fallback && !hasOperation(row.ops)) runOps(row.fallback);
    else runOps(row.ops, row.args);
  }

  function repeat(ops, times) {
    for (let i = 0; i < times; i += 1) runOps(ops);
  }

  // Undo rows newest first: the k-th undoes k steps. Redo rows from the bottom of the redo list:
  // a row redoes every entry from the top of the list down to and including its own.
  function historyGroups() {
    const history = window.HistoryManager;
    const undoStack = Array.isArray(history?.undoStack) ? history.undoStack : [];
    const redoStack = Array.isArray(history?.redoStack) ? history.redoStack : [];
    if (!undoStack.length && !redoStack.length) {
      return [[makeRow({ label: 'No history yet', icon: 'info', disabled: true }, () => {})]];
    }
    const undoRows = undoStack.slice().reverse().map((command, index) =>
      makeRow({ label: command?.label || 'Action', icon: 'undo', sublabel: 'Undo' }, () => repeat(UNDO, index + 1)));
    const redoRows = redoStack.map((command, index) =>
      makeRow({ label: command?.label || 'Action', icon: 'redo', sublabel: 'Redo' },
        () => repeat(REDO, redoStack.length - index)));
    return [undoRows, redoRows].filter((group) => group.length);
  }

  function tabGroups(key) {
    if (key === 'history') return historyGroups();
    return (TAB_CONTENT[key] || []).map((group) => group.map((row) => makeRow(row, () => runRow(row))));
  }

  function selectTab(key) {
    if (!TABS.some((tab) => tab.key === key)) return;
    activeTab = key;
    if (!panel) return;
    for (const button of panel.querySelectorAll('.m-top-menu-tab')) {
      const active = button.dataset.tab === key;
      button.classList.toggle('is-active', active);
      button.setAttribute('aria-selected', String(active));
    }
    const body = panel.querySelector('.m-top-menu-body');
    const children = [];
    tabGroups(key).forEach((group, index) => {
      if (index > 0) {
        const divider = document.createElement('hr');
        divider.className = 'm-top-menu-divider';
        children.push(divider);
      }
      children.push(...group);
    });
    body.replaceChildren(...children);
  }

  function build() {
    if (panel) return;
    backdrop = document.createElement('div');
    backdrop.id = 'm-top-menu-backdrop';
    backdrop.className = 'm-top-menu-backdrop';
    backdrop.addEventListener('click', close);
    panel = document.createElement('div');
    panel.id = 'm-top-menu-panel';
    panel.className = 'm-top-menu-panel';
    panel.setAttribute('role', 'menu');
    panel.setAttribute('aria-label', 'Menu');
    const tabs = document.createElement('div');
    tabs.className = 'm-top-menu-tabs';
    tabs.setAttribute('role', 'tablist');
    for (const tab of TABS) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'm-top-menu-tab m-tap';
      button.setAttribute('role', 'tab');
      button.dataset.tab = tab.key;
      button.innerHTML = iconMarkup(tab.icon, TAB_ICON_PX);
      const label = document.createElement('span');
      label.className = 'm-top-menu-tab-label';
      label.textContent = tab.label;
      button.append(label);
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        selectTab(tab.key);
      });
      tabs.append(button);
    }
    const body = document.createElement('div');
    body.className = 'm-top-menu-body';
    panel.append(tabs, body);
    document.body.append(backdrop, panel);
  }

  function open() {
    if (openState) return;
    build();
    openState = true;
    document.body.classList.add('m-top-menu-open');
    if (window.MobileDock?.isExpanded?.()) runOps(['MobileDock.collapse']);
    selectTab(activeTab);
    requestAnimationFrame(() => requestAnimationFrame(() => {
      if (!openState) return;
      panel.classList.add('is-open');
      backdrop.classList.add('is-open');
    }));
  }

  function close() {
    if (!openState) return;
    openState = false;
    document.body.classList.remove('m-top-menu-open');
    panel?.classList.remove('is-open');
    backdrop?.classList.remove('is-open');
  }

  function toggle() {
    if (openState) close();
    else open();
  }

  // A copy of the scaffold's button carries no handler another module may have attached.
  function attachHamburger() {
    const original = byId('m-hamburger-btn');
    if (original?.dataset.topMenu) return;
    if (!original) {
      if (!hamburgerRetry) hamburgerRetry = setTimeout(() => { hamburgerRetry = null; attachHamburger(); }, HAMBURGER_RETRY_MS);
      return;
    }
    const button = original.cloneNode(true);
    button.dataset.topMenu = '1';
    button.setAttribute('aria-haspopup', 'menu');
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      toggle();
    });
    original.replaceWith(button);
  }

  // Window capture runs before every key handler of the page; an open sheet handles its own Escape.
  function onKeydown(event) {
    if (!openState || event.key !== 'Escape') return;
    if (window.MobileSheets?.getTop?.()) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    close();
  }

  function install() {
    window.addEventListener('keydown', onKeydown, true);
    window.addEventListener('quorvane-mobile-ready', attachHamburger);
    attachHamburger();
  }

  window.MobileTopMenu = { open, close, toggle, isOpen: () => openState, selectTab };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install);
  else install();
})();
