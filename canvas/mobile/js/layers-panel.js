// The layers sheet: the desktop layers panel, live, in a sheet at the right edge (so every layer
// operation runs the desktop's own code), or a plain list of the layers when there is no panel.
// A swipe in from the right edge of the screen opens it.
(function () {
  'use strict';

  const SHEET_ID = 'm-layers-panel';
  const TITLE = 'Layers';
  const EDGE_ZONE_PX = 22;
  const OPEN_DISTANCE_PX = 60;
  const MAX_DRIFT_PX = 80;

  const sheets = () => window.MobileSheets;

  function icon(key, size) {
    return typeof window.MobileIcons?.html === 'function' ? window.MobileIcons.html(key, { size }) : '';
  }

  function layerRow(layer) {
    const row = document.createElement('button');
    row.type = 'button';
    row.className = 'm-sheet-row';
    row.dataset.layerId = String(layer.id);
    if (layer.id === window.state?.activeLayerId) row.classList.add('is-active');

    const rowIcon = document.createElement('span');
    rowIcon.className = 'm-sheet-row-icon';
    rowIcon.innerHTML = icon('layers', 22);
    const text = document.createElement('span');
    text.className = 'm-sheet-row-text';
    const label = document.createElement('span');
    label.className = 'm-sheet-row-label';
    label.textContent = layer.name ? String(layer.name) : `Layer ${layer.id}`;
    text.appendChild(label);
    row.append(rowIcon, text);

    if (Array.isArray(layer.notes)) {
      const sublabel = document.createElement('span');
      sublabel.className = 'm-sheet-row-sublabel';
      sublabel.textContent = `${layer.notes.length} items`;
      text.appendChild(sublabel);
      const hidden = layer.visible === false;
      const accessory = document.createElement('span');
      accessory.className = `m-sheet-row-accessory ${hidden ? 'm-layer-hidden' : 'm-layer-visible'}`;
      accessory.textContent = hidden ? 'hidden' : 'visible';
      row.appendChild(accessory);
    }

    row.addEventListener('click', () => {
      if (typeof window.LayerPanel?.selectLayer === 'function') {
        try {
          window.LayerPanel.selectLayer(layer.id);
        } catch (error) {
          console.warn('[MobileLayers] selecting the layer failed:', error);
        }
      }
      close();
    });
    return row;
  }

  function fallbackList() {
    const list = document.createElement('div');
    list.className = 'm-layers-list';
    const layers = Array.isArray(window.state?.layers) ? window.state.layers : [];
    if (!layers.length) {
      const empty = document.createElement('div');
      empty.className = 'm-layers-empty';
      empty.textContent = 'No layers yet.';
      list.appendChild(empty);
    }
    for (const layer of layers) list.appendChild(layerRow(layer));
    return list;
  }

  function open() {
    const engine = sheets();
    if (!engine) return null;
    if (engine.isOpen(SHEET_ID)) return engine.get(SHEET_ID);
    const panel = document.getElementById('layer-panel');
    const options = { id: SHEET_ID, type: engine.TYPES.SIDE_RIGHT, title: TITLE };
    if (panel && panel.children.length) return engine.wrapDesktopModal(panel, options);
    return engine.open(SHEET_ID, { ...options, noPadding: true, content: fallbackList() });
  }

  function close() {
    return sheets()?.close(SHEET_ID) || false;
  }

  // ---- swipe in from the right edge ----

  let swipeStart = null;

  function onTouchStart(event) {
    swipeStart = null;
    if (event.touches.length !== 1) return;
    const touch = event.touches[0];
    if (window.innerWidth - touch.clientX <= EDGE_ZONE_PX) swipeStart = { x: touch.clientX, y: touch.clientY };
  }

  function onTouchMove(event) {
    if (!swipeStart) return;
    if (event.touches.length !== 1) {
      swipeStart = null;
      return;
    }
    const touch = event.touches[0];
    if (Math.abs(touch.clientY - swipeStart.y) >= MAX_DRIFT_PX) {
      swipeStart = null;
      return;
    }
    if (swipeStart.x - touch.clientX > OPEN_DISTANCE_PX) {
      swipeStart = null;
      open();
    }
  }

  const disarm = () => { swipeStart = null; };

  function install() {
    document.addEventListener('touchstart', onTouchStart, { passive: true });
    document.addEventListener('touchmove', onTouchMove, { passive: true });
    document.addEventListener('touchend', disarm, { passive: true });
    document.addEventListener('touchcancel', disarm, { passive: true });
  }

  window.MobileLayers = { open, close };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install, { once: true });
  else install();
})();
