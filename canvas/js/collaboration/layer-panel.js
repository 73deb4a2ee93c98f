// The layers panel in the board's bottom-left corner: one row per layer (top layer first) with
// visibility, order, opacity and delete controls, renaming in place and drag reordering.
(function () {
  'use strict';

  const EYE_OPEN = 'M1 12s4-7 11-7 11 7 11 7-4 7-11 7S1 12 1 12z M12 9a3 3 0 1 0 0 6a3 3 0 1 0 0-6z';
  const EYE_CLOSED = 'M3 3l18 18 M10.6 5.1A10.9 10.9 0 0 1 12 5c7 0 11 7 11 7a17.6 17.6 0 0 1-3.2 4 M6.6 6.6C3 8.7 1 12 1 12s4 7 11 7a10.6 10.6 0 0 0 5.4-1.6';

  const model = window.LayerPanel;
  const { ALL_LAYER_ID } = model;

  let panel = null;
  let listElement = null;
  let countElement = null;
  let isOpen = false;
  let draggedId = null;

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function button(className, title, text, onClick) {
    const node = element('button', className, text);
    node.type = 'button';
    node.title = title;
    node.setAttribute('aria-label', title);
    node.addEventListener('click', (event) => {
      event.stopPropagation();
      onClick(event);
    });
    return node;
  }

  function eyeIcon(visible) {
    const svg = window.createSvgElement('svg', { viewBox: '0 0 24 24', width: 14, height: 14, 'aria-hidden': 'true' });
    svg.appendChild(window.createSvgElement('path', {
      d: visible ? EYE_OPEN : EYE_CLOSED, fill: 'none', stroke: 'currentColor', 'stroke-width': 2,
      'stroke-linecap': 'round', 'stroke-linejoin': 'round',
    }));
    return svg;
  }

  function buildHeader() {
    const header = element('div', 'layer-panel-header');
    const title = element('span', 'layer-panel-title', 'Layers');
    countElement = element('span', 'layer-panel-count');
    for (const part of [title, countElement]) part.addEventListener('click', toggle);
    const actions = element('div', 'layer-panel-actions');
    actions.append(
      button('layer-panel-btn layer-add-btn', 'New Layer', '+', () => model.addLayer()),
      button('layer-panel-btn layer-remove-btn', 'Delete Layer', '\u2212', () => model.deleteActiveLayer()),
      button('layer-panel-btn layer-toggle-btn', 'Toggle Layers', '\u25BE', toggle),
    );
    header.append(title, countElement, actions);
    return header;
  }

  // `store` as for the model's load; the page-load call passes its event, which has none.
  function init({ store = true } = {}) {
    model.load(window.state.layers, window.state.activeLayerId, { store });
    model.recalculateAllZIndexes();
    const viewport = window.boardElement('viewport');
    if (!viewport) return;
    document.getElementById('layer-panel')?.remove();
    panel = element('div', 'layer-panel');
    panel.id = 'layer-panel';
    listElement = element('div', 'layer-list');
    panel.append(buildHeader(), listElement);
    panel.classList.toggle('collapsed', !isOpen);
    viewport.appendChild(panel);
    render();
  }

  function toggle() {
    isOpen = !isOpen;
    panel?.classList.toggle('collapsed', !isOpen);
  }

  function allLayersRow() {
    const row = element('div', 'layer-row layer-row-all');
    row.dataset.layerId = ALL_LAYER_ID;
    row.classList.toggle('active', model.isAllLayerActive());
    row.append(element('span', 'layer-name', 'All Layers'));
    row.addEventListener('click', () => model.selectLayer(ALL_LAYER_ID));
    return row;
  }

  function opacityControl(layer) {
    const group = element('div', 'layer-opacity');
    const input = element('input', 'layer-opacity-input');
    input.type = 'number';
    input.min = '0';
    input.max = '100';
    input.value = String(layer.opacity);
    input.title = 'Opacity';
    input.setAttribute('aria-label', 'Opacity');
    input.addEventListener('click', (event) => event.stopPropagation());
    input.addEventListener('keydown', (event) => event.stopPropagation());
    input.addEventListener('change', () => model.setOpacity(layer.id, input.value));
    const arrows = element('div', 'layer-opacity-arrows');
    arrows.append(
      button('layer-opacity-step', 'Increase Opacity', '\u25B4', () => model.stepOpacity(layer.id, 1)),
      button('layer-opacity-step', 'Decrease Opacity', '\u25BE', () => model.stepOpacity(layer.id, -1)),
    );
    group.append(input, arrows);
    return group;
  }

  function layerRow(layer, index, count) {
    const row = element('div', 'layer-row');
    row.dataset.layerId = layer.id;
    row.draggable = true;
    row.classList.toggle('active', !model.isAllLayerActive() && model.getActiveLayerId() === layer.id);
    row.classList.toggle('hidden-layer', !layer.visible);

    const visibility = button('layer-visibility-btn', layer.visible ? 'Hide' : 'Show', undefined,
      (event) => model.toggleVisibility(layer.id, event));
    visibility.appendChild(eyeIcon(layer.visible));
    const name = element('span', 'layer-name', layer.name);
    name.title = layer.name;
    name.addEventListener('dblclick', (event) => {
      event.stopPropagation();
      startRename(layer.id);
    });
    row.append(visibility, name);

    if (count > 1) {
      const up = button('layer-move-btn', 'Move Up', '\u25B2', () => model.moveLayerUp(layer.id));
      const down = button('layer-move-btn', 'Move Down', '\u25BC', () => model.moveLayerDown(layer.id));
      up.disabled = index === 0;
      down.disabled = index === count - 1;
      row.append(up, down);
    }
    row.append(opacityControl(layer));
    if (count > 1) {
      row.append(button('layer-delete-btn', 'Delete Layer', '\u00D7', () => model.deleteLayer(layer.id)));
    }

    row.addEventListener('click', () => model.selectLayer(layer.id));
    row.addEventListener('dragstart', (event) => handleDragStart(event, layer.id));
    row.addEventListener('dragover', handleDragOver);
    row.addEventListener('drop', (event) => handleDrop(event, layer.id));
    row.addEventListener('dragend', () => {
      draggedId = null;
      row.classList.remove('dragging');
    });
    return row;
  }

  function render() {
    if (!listElement) return;
    const sorted = model.getLayersSorted(true);
    countElement.textContent = `(${sorted.length})`;
    listElement.replaceChildren(allLayersRow(), ...sorted.map((layer, index) => layerRow(layer, index, sorted.length)));
  }

  function rowOf(id) {
    return listElement && Array.from(listElement.children).find((row) => row.dataset.layerId === id);
  }

  function startRename(id) {
    const row = rowOf(id);
    const name = row?.querySelector('.layer-name');
    const layer = model.getLayers().find((entry) => entry.id === id);
    if (!name || !layer) return;
    const input = element('input', 'layer-name-input');
    input.type = 'text';
    input.value = layer.name;
    input.setAttribute('aria-label', 'Layer name');
    let done = false;
    const finish = (store) => {
      if (done) return;
      done = true;
      if (!(store && model.renameLayer(id, input.value))) render();
    };
    input.addEventListener('keydown', (event) => {
      // Typing a name must not switch tools or run commands.
      event.stopPropagation();
      if (event.key === 'Enter') finish(true);
      else if (event.key === 'Escape') finish(false);
    });
    input.addEventListener('blur', () => finish(true));
    input.addEventListener('click', (event) => event.stopPropagation());
    input.addEventListener('dblclick', (event) => event.stopPropagation());
    row.draggable = false;
    name.replaceWith(input);
    input.focus();
    input.select();
  }

  function handleDragStart(event, id) {
    draggedId = id;
    if (event.dataTransfer) {
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData('text/plain', id);
    }
    event.currentTarget?.classList?.add('dragging');
  }

  function handleDragOver(event) {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'move';
  }

  function handleDrop(event, id) {
    event.preventDefault();
    const source = draggedId;
    draggedId = null;
    if (source && source !== id) model.moveLayerOnto(source, id);
  }

  Object.assign(model, { init, toggle, render, startRename, handleDragStart, handleDragOver, handleDrop });
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init);
  else init();
})();
