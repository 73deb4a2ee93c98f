// Touch dock: an always-visible strip of the most used tools and a drawer that slides open for the
// remaining tools and the common edit and view actions. Every entry calls the desktop operation.
(function () {
  'use strict';

  const TOOLS = [
    { id: 'move', label: 'Move', icon: 'toolMove' },
    { id: 'pen', label: 'Pen', icon: 'toolPen' },
    { id: 'line', label: 'Line', icon: 'toolLine' },
    { id: 'square', label: 'Square', icon: 'toolSquare' },
    { id: 'circle', label: 'Circle', icon: 'toolCircle' },
    { id: 'triangle', label: 'Triangle', icon: 'toolTriangle' },
    { id: 'note', label: 'Note', icon: 'toolNote' },
    { id: 'eraser', label: 'Eraser', icon: 'toolEraser' },
    { id: 'select', label: 'Select', icon: 'toolSelect' },
  ];
  const PEEK_PRIORITY = ['move', 'pen', 'note', 'select', 'eraser', 'line', 'square', 'circle', 'triangle'];
  // Each operation lists global names, the later ones used only when the earlier are missing.
  const ACTION_SECTIONS = [
    {
      title: 'Edit',
      actions: [
        { id: 'undo', label: 'Undo', icon: 'undo', ops: ['historyUndo', 'HistoryManager.undo'] },
        { id: 'redo', label: 'Redo', icon: 'redo', ops: ['historyRedo', 'HistoryManager.redo'] },
        { id: 'copy', label: 'Copy', icon: 'copy', ops: ['copySelectedItems'] },
        { id: 'cut', label: 'Cut', icon: 'cut', ops: ['cutSelectedItems'] },
        { id: 'paste', label: 'Paste', icon: 'paste', ops: ['pasteFromClipboard'] },
        { id: 'delete', label: 'Delete', icon: 'trash', ops: ['deleteTarget'], danger: true },
      ],
    },
    {
      title: 'View',
      actions: [
        { id: 'center', label: 'Center', icon: 'centerView', ops: ['centerCanvasView'] },
        { id: 'resetZoom', label: 'Reset Zoom', icon: 'resetZoom', ops: ['resetCanvasView'] },
        { id: 'layers', label: 'Layers', icon: 'layers', ops: ['MobileLayers.open'] },
        { id: 'background', label: 'Background', icon: 'background', ops: ['openPageLayout'] },
      ],
    },
  ];

  const TILE_PX = 64;
  const GUTTER_PX = 4;
  const MIN_INLINE = 5;
  const MAX_INLINE = TOOLS.length;
  // Smaller size changes (a scrollbar, a rounding step) keep the current strip.
  const RELAYOUT_SLACK_PX = 4;
  const SWIPE_EXPAND_PX = 40;
  const SWIPE_COLLAPSE_PX = 60;
  const ACTIVE_SYNC_MS = 700;
  const RESIZE_DELAY_MS = 100;
  const SCAFFOLD_RETRY_MS = 100;
  const PEEK_ICON_PX = 26;
  const TILE_ICON_PX = 24;

  let installed = false;
  let lastSize = null;
  let resizeTimer = null;
  let swipe = null;

  const byId = (id) => document.getElementById(id);
  const peekBar = () => byId('m-dock-peek-bar');
  const dockBody = () => byId('m-dock-body');

  const runOperation = (paths, ...args) => window.MobileDom.runOperation(paths, ...args);

  const isVerticalStrip = () => {
    const body = document.body.classList;
    return body.contains('is-landscape') && (body.contains('is-phone') || body.contains('is-tablet'));
  };

  function availableSize(bar) {
    const box = bar.getBoundingClientRect();
    return Math.round(isVerticalStrip() ? box.height : box.width);
  }

  function inlineCount(size) {
    if (!size) return MIN_INLINE;
    const fits = Math.floor((size + GUTTER_PX) / (TILE_PX + GUTTER_PX));
    return Math.min(MAX_INLINE, Math.max(MIN_INLINE, fits));
  }

  function icon(key, size) {
    const span = document.createElement('span');
    span.className = 'm-dock-ico';
    const icons = window.MobileIcons;
    if (icons && typeof icons.html === 'function') span.innerHTML = icons.html(key, { size });
    return span;
  }

  function entryButton(className, entry, iconSize) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = `${className} m-tap`;
    button.setAttribute('aria-label', entry.label);
    const label = document.createElement('span');
    label.className = 'm-dock-label';
    label.textContent = entry.label;
    button.append(icon(entry.icon, iconSize), label);
    return button;
  }

  function toolButton(className, tool, iconSize, fromDrawer) {
    const button = entryButton(className, tool, iconSize);
    button.dataset.tool = tool.id;
    button.addEventListener('click', () => {
      chooseTool(tool.id);
      if (fromDrawer) collapse();
    });
    return button;
  }

  function actionTile(action) {
    const button = entryButton('m-dock-tile', action, TILE_ICON_PX);
    button.dataset.actionId = action.id;
    if (action.danger) button.classList.add('is-danger');
    button.addEventListener('click', () => {
      runOperation(action.ops);
      collapse();
    });
    return button;
  }

  function section(title, tiles) {
    const wrap = document.createElement('div');
    wrap.className = 'm-dock-section';
    const heading = document.createElement('div');
    heading.className = 'm-dock-section-title';
    heading.textContent = title;
    const grid = document.createElement('div');
    grid.className = 'm-dock-tile-grid';
    grid.append(...tiles);
    wrap.append(heading, grid);
    return wrap;
  }

  function render(count) {
    const bar = peekBar();
    const body = dockBody();
    if (!bar || !body) return;
    const inline = PEEK_PRIORITY.slice(0, count);
    const drawerTools = TOOLS.filter((tool) => !inline.includes(tool.id));
    bar.replaceChildren(...inline.map((id) =>
      toolButton('m-dock-peek-item', TOOLS.find((tool) => tool.id === id), PEEK_ICON_PX, false)));
    const sections = [];
    if (drawerTools.length) {
      sections.push(section('More tools', drawerTools.map((tool) => toolButton('m-dock-tile', tool, TILE_ICON_PX, true))));
    }
    for (const group of ACTION_SECTIONS) sections.push(section(group.title, group.actions.map(actionTile)));
    body.replaceChildren(...sections);
    syncActiveTool();
  }

  function relayout(force = false) {
    const bar = peekBar();
    if (!bar) return;
    const size = availableSize(bar);
    if (!force && lastSize !== null && Math.abs(size - lastSize) < RELAYOUT_SLACK_PX) return;
    lastSize = size;
    render(inlineCount(size));
  }

  function currentTool() {
    return (window.state && window.state.tool) || 'move';
  }

  function syncActiveTool() {
    const tool = currentTool();
    const dock = byId('m-dock');
    if (!dock) return;
    for (const button of dock.querySelectorAll('[data-tool]')) {
      button.classList.toggle('is-active', button.dataset.tool === tool);
    }
  }

  function chooseTool(id) {
    if (id === 'note') {
      runOperation(['MobileNotePicker.open']);
      return;
    }
    if (typeof window.setTool === 'function') runOperation(['setTool'], id);
    else if (window.state) window.state.tool = id;
    syncActiveTool();
  }

  const isExpanded = () => document.body.classList.contains('m-dock-expanded');

  function expand() {
    document.body.classList.add('m-dock-expanded');
  }

  function collapse() {
    document.body.classList.remove('m-dock-expanded');
  }

  function toggle() {
    if (isExpanded()) collapse();
    else expand();
  }

  // The drawer opens away from the edge the dock sits on: upwards from the bottom, leftwards from
  // the right edge (landscape phones), rightwards from the left edge (landscape tablets).
  function openingTravel(start, point) {
    const body = document.body.classList;
    if (body.contains('is-landscape') && body.contains('is-phone')) return start.x - point.x;
    if (body.contains('is-landscape') && body.contains('is-tablet')) return point.x - start.x;
    return start.y - point.y;
  }

  function pressStart(point) {
    swipe = { start: point, done: false };
  }

  function pressMove(point) {
    if (!swipe || swipe.done) return;
    const travel = openingTravel(swipe.start, point);
    if (!isExpanded() && travel > SWIPE_EXPAND_PX) {
      swipe.done = true;
      expand();
    } else if (isExpanded() && -travel > SWIPE_COLLAPSE_PX) {
      swipe.done = true;
      collapse();
    }
  }

  function pressEnd() {
    swipe = null;
  }

  const touchPoint = (event) => {
    const touch = event.touches[0] || event.changedTouches[0];
    return touch ? { x: touch.clientX, y: touch.clientY } : null;
  };

  function bindSwipe(element) {
    if (!element || element.dataset.dockSwipe) return;
    element.dataset.dockSwipe = '1';
    element.addEventListener('touchstart', (event) => {
      if (event.touches.length === 1) pressStart(touchPoint(event));
    }, { passive: true });
    element.addEventListener('touchmove', (event) => {
      const point = touchPoint(event);
      if (point) pressMove(point);
    }, { passive: true });
    element.addEventListener('touchend', pressEnd);
    element.addEventListener('touchcancel', pressEnd);
    element.addEventListener('mousedown', (event) => {
      pressStart({ x: event.clientX, y: event.clientY });
      const move = (moveEvent) => pressMove({ x: moveEvent.clientX, y: moveEvent.clientY });
      const up = () => {
        pressEnd();
        document.removeEventListener('mousemove', move);
        document.removeEventListener('mouseup', up);
      };
      document.addEventListener('mousemove', move);
      document.addEventListener('mouseup', up);
    });
  }

  function observeSize(bar) {
    if (typeof ResizeObserver === 'function') {
      new ResizeObserver(() => relayout()).observe(bar);
      return;
    }
    window.addEventListener('resize', () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => relayout(), RESIZE_DELAY_MS);
    });
  }

  // The scaffold is built by the touch boot after every module has loaded.
  function install() {
    if (installed) return;
    const bar = peekBar();
    if (!bar || !dockBody()) {
      setTimeout(install, SCAFFOLD_RETRY_MS);
      return;
    }
    installed = true;
    bindSwipe(byId('m-dock-handle'));
    bindSwipe(bar);
    byId('m-dock-backdrop')?.addEventListener('click', collapse);
    window.addEventListener('quorvane-orientation-change', () => relayout(true));
    observeSize(bar);
    relayout(true);
    setInterval(syncActiveTool, ACTIVE_SYNC_MS);
  }

  window.MobileDock = {
    expand,
    collapse,
    toggle,
    isExpanded,
    setTool: chooseTool,
    syncActiveTool,
    relayout: () => relayout(true),
  };

  window.addEventListener('quorvane-mobile-ready', install);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install);
  else install();
})();
