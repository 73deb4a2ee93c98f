// The kanban note: columns of cards with colours and priorities, moved between columns by
// dragging, collapsible columns with work-in-progress limits (shown, not enforced), and a short
// chance to take back a removed column or card.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'kanbanData';
  const MAX_COLUMNS = 8;
  const MAX_CARDS_PER_COL = 100;
  const CARD_CHAR_LIMIT = 200;
  const TITLE_LIMIT = 100;
  const DELETE_UNDO_MS = 3000;
  const PRESET_COLORS = ['#e74c3c', '#f1c40f', '#2ecc71', '#3498db', '#9b59b6'];
  const PRIORITY_LEVELS = {
    none: { color: 'transparent', label: 'None' },
    low: { color: '#2ecc71', label: 'Low' },
    medium: { color: '#f1c40f', label: 'Medium' },
    high: { color: '#e74c3c', label: 'High' },
  };
  const PRIORITY_ORDER = Object.keys(PRIORITY_LEVELS);
  const WARNING_COLOR = '#e74c3c';
  // Card text sits on its colour at this hex alpha.
  const TINT_ALPHA = '18';
  const HEX_COLOR = /^#(?:[0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><rect x="3" y="4" width="5" height="16" rx="1.5"/><rect x="10" y="4" width="5" height="11" rx="1.5"/><rect x="17" y="4" width="4" height="7" rx="1.5"/></svg>';

  // --- the record -----------------------------------------------------------------------

  const newCard = () => ({ text: 'New task', color: '', priority: 'none' });
  const newColumn = (title, cards = []) => ({ title, collapsed: false, wipLimit: 0, cards });

  function defaultBoard() {
    return { columns: [newColumn('To Do', [newCard()]), newColumn('In Progress'), newColumn('Done')] };
  }

  // A card colour is kept as six-digit hex, so the tint built from it is a colour too.
  function cardColor(value) {
    return typeof value === 'string' && HEX_COLOR.test(value.trim()) ? window.rgbToHex(value.trim()) : '';
  }

  function wholeLimit(value) {
    const number = typeof value === 'number' ? Math.trunc(value) : parseInt(value, 10);
    return Number.isFinite(number) && number > 0 ? number : 0;
  }

  function normalizeCard(card) {
    const source = card && typeof card === 'object' ? card : {};
    return {
      text: typeof source.text === 'string' ? source.text.slice(0, CARD_CHAR_LIMIT) : '',
      color: cardColor(source.color),
      priority: Object.hasOwn(PRIORITY_LEVELS, source.priority) ? source.priority : 'none',
    };
  }

  function normalizeColumn(column) {
    const source = column && typeof column === 'object' ? column : {};
    const title = typeof source.title === 'string' ? source.title.slice(0, TITLE_LIMIT) : '';
    return {
      title: title || 'Column',
      collapsed: source.collapsed === true,
      wipLimit: wholeLimit(source.wipLimit),
      cards: (Array.isArray(source.cards) ? source.cards : []).slice(0, MAX_CARDS_PER_COL).map(normalizeCard),
    };
  }

  function normalizeData(raw) {
    if (!raw || typeof raw !== 'object' || !Array.isArray(raw.columns)) return defaultBoard();
    return { columns: raw.columns.slice(0, MAX_COLUMNS).map(normalizeColumn) };
  }

  const containerOf = (note) => note.querySelector('.kanban-container');
  const recordOf = (note) => normalizeData(kit.readRecord(containerOf(note), RECORD_KEY));
  const isExceeded = (column) => column.wipLimit > 0 && column.cards.length > column.wipLimit;

  // --- drawing --------------------------------------------------------------------------

  function cardMarkup(card, col, index) {
    const level = PRIORITY_LEVELS[card.priority] || PRIORITY_LEVELS.none;
    const tint = card.color ? ` style="background:${card.color}${TINT_ALPHA}"` : '';
    const dot = card.color ? ` style="background:${card.color}"` : '';
    return `<div class="kanban-card" data-col-index="${col}" data-card-index="${index}">`
      + `<div class="kanban-priority-dot" style="background:${level.color}" title="Priority: ${level.label} (click to cycle)"></div>`
      + '<div class="kanban-drag-handle" title="Drag to move" draggable="true">\u2807</div>'
      + `<div class="kanban-card-text" contenteditable="plaintext-only" spellcheck="false"${tint}>${kit.escape(card.text)}</div>`
      + '<div class="kanban-char-count" hidden></div>'
      + `<div class="kanban-card-actions"><div class="kanban-color-dot${card.color ? '' : ' is-empty'}"${dot} title="Click to cycle color"></div>`
      + '<button type="button" class="kanban-card-delete" title="Delete card">×</button></div></div>';
  }

  function columnMarkup(column, col, removable) {
    const exceeded = isExceeded(column);
    const classes = `kanban-column${column.collapsed ? ' kanban-column-collapsed' : ''}${exceeded ? ' kanban-wip-exceeded' : ''}`;
    const count = column.wipLimit > 0 ? `${column.cards.length}/${column.wipLimit}` : String(column.cards.length);
    const chevron = column.collapsed
      ? '<span class="kanban-collapse-chevron" title="Expand column">\u25B6</span>'
      : '<span class="kanban-collapse-chevron" title="Collapse column">\u25BC</span>';
    let markup = `<div class="${classes}" data-col-index="${col}"><div class="kanban-column-header">${chevron}`
      + `<span class="kanban-column-title" contenteditable="plaintext-only" spellcheck="false">${kit.escape(column.title)}</span>`
      + `<span class="kanban-count"${exceeded ? ` style="color:${WARNING_COLOR}"` : ''}>${count}</span>`
      + (removable ? '<span class="kanban-col-remove" title="Remove column">×</span>' : '')
      + '</div>';
    if (!column.collapsed) {
      markup += `<div class="kanban-cards" data-col-index="${col}">${column.cards.map((card, index) => cardMarkup(card, col, index)).join('')}</div>`;
      if (column.cards.length < MAX_CARDS_PER_COL) markup += '<button type="button" class="note-type-add-btn kanban-add-card-btn">+ Card</button>';
      if (exceeded) markup += `<div class="kanban-wip-warning" style="color:${WARNING_COLOR}">WIP limit exceeded</div>`;
    }
    return `${markup}</div>`;
  }

  function renderKanban(note, data) {
    const container = containerOf(note);
    if (!container) return;
    kit.writeRecord(container, RECORD_KEY, data);
    // The undo toast outlives the rebuild it sits in.
    const toast = container.querySelector(':scope > .kanban-undo-toast');
    const removable = data.columns.length > 1;
    container.innerHTML = `<div class="kanban-board">${data.columns.map((column, col) => columnMarkup(column, col, removable)).join('')}`
      + (data.columns.length < MAX_COLUMNS ? '<button type="button" class="note-type-add-btn kanban-add-col-btn" title="Add column">+</button>' : '')
      + '</div>';
    if (toast) container.appendChild(toast);
  }

  function changed(note, data) {
    renderKanban(note, data);
    kit.commitEdit(note);
  }

  // --- the undo toast -------------------------------------------------------------------

  // One toast per board: a new one replaces the last, whose undo is then lost.
  const toastUndo = new WeakMap();

  function hideUndoToast(note) {
    kit.cancelPause(note, 'undo-toast');
    toastUndo.delete(note);
    containerOf(note)?.querySelector(':scope > .kanban-undo-toast')?.remove();
  }

  function showUndoToast(note, message, undoFn) {
    const container = containerOf(note);
    if (!container) return;
    hideUndoToast(note);
    const toast = document.createElement('div');
    toast.className = 'kanban-undo-toast';
    const text = document.createElement('span');
    text.textContent = message;
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'kanban-undo-btn';
    button.textContent = 'Undo';
    toast.append(text, button);
    container.appendChild(toast);
    toastUndo.set(note, undoFn);
    kit.afterPause(note, 'undo-toast', DELETE_UNDO_MS, () => hideUndoToast(note));
  }

  function runToastUndo(note) {
    const undo = toastUndo.get(note);
    hideUndoToast(note);
    undo?.();
  }

  // --- behaviour ------------------------------------------------------------------------

  function removeColumn(note, col) {
    const data = recordOf(note);
    const column = data.columns[col];
    if (!column || data.columns.length <= 1) return;
    data.columns.splice(col, 1);
    changed(note, data);
    if (!column.cards.length) return;
    showUndoToast(note, `Removed "${column.title}" (${column.cards.length} cards)`, () => {
      const current = recordOf(note);
      // Columns added since may have filled the board.
      if (current.columns.length >= MAX_COLUMNS) return;
      current.columns.splice(Math.min(col, current.columns.length), 0, column);
      changed(note, current);
    });
  }

  function deleteCard(note, col, index) {
    const data = recordOf(note);
    const card = data.columns[col]?.cards[index];
    if (!card) return;
    data.columns[col].cards.splice(index, 1);
    changed(note, data);
    showUndoToast(note, 'Card deleted', () => {
      const current = recordOf(note);
      const column = current.columns[col];
      // Cards added since may have filled the column.
      if (!column || column.cards.length >= MAX_CARDS_PER_COL) return;
      column.cards.splice(Math.min(index, column.cards.length), 0, card);
      changed(note, current);
    });
  }

  function addColumn(note) {
    const data = recordOf(note);
    if (data.columns.length >= MAX_COLUMNS) return;
    data.columns.push(newColumn('New Column'));
    changed(note, data);
  }

  function addCard(note, col) {
    const data = recordOf(note);
    const column = data.columns[col];
    if (!column || column.cards.length >= MAX_CARDS_PER_COL) return;
    column.cards.push(newCard());
    changed(note, data);
  }

  const nextOf = (list, value, fallback) => (list.includes(value) ? list[(list.indexOf(value) + 1) % list.length] : fallback);

  function changeCard(note, col, index, change) {
    const data = recordOf(note);
    const card = data.columns[col]?.cards[index];
    if (!card) return;
    change(card);
    changed(note, data);
  }

  const cyclePriority = (card) => { card.priority = nextOf(PRIORITY_ORDER, card.priority, 'low'); };
  // None, then each preset, then none again; a colour from elsewhere starts the presets over.
  const cycleColor = (card) => { card.color = card.color ? nextOf([...PRESET_COLORS, ''], card.color, PRESET_COLORS[0]) : PRESET_COLORS[0]; };

  // Moves a card to the end of a column (its own included). Indices that name nothing, or a
  // full column, change nothing.
  function moveCard(note, data, fromCol, fromCard, toCol) {
    const indices = [fromCol, fromCard, toCol];
    if (!indices.every(Number.isInteger)) return false;
    const source = data.columns[fromCol];
    const target = data.columns[toCol];
    if (!source || !target || !source.cards[fromCard] || target.cards.length >= MAX_CARDS_PER_COL) return false;
    const [card] = source.cards.splice(fromCard, 1);
    target.cards.push(card);
    changed(note, data);
    return true;
  }

  // --- typing ---------------------------------------------------------------------------

  const positionOf = (element) => {
    const card = element.closest('.kanban-card');
    const column = element.closest('.kanban-column');
    return { col: Number(column?.dataset.colIndex), index: card ? Number(card.dataset.cardIndex) : -1 };
  };

  function showCounter(textEl) {
    const counter = textEl.parentElement.querySelector('.kanban-char-count');
    if (!counter) return;
    const length = textEl.textContent.length;
    counter.textContent = `${length}/${CARD_CHAR_LIMIT}`;
    counter.style.color = length >= CARD_CHAR_LIMIT ? WARNING_COLOR : '';
    counter.hidden = false;
  }

  function onCardInput(note, textEl) {
    let text = textEl.textContent;
    if (text.length > CARD_CHAR_LIMIT) {
      text = text.slice(0, CARD_CHAR_LIMIT);
      textEl.textContent = text;
      window.setCaretIndex(textEl, text.length);
    }
    showCounter(textEl);
    const { col, index } = positionOf(textEl);
    const data = recordOf(note);
    const card = data.columns[col]?.cards[index];
    if (!card) return;
    card.text = text;
    kit.writeRecord(containerOf(note), RECORD_KEY, data);
    kit.editAfterPause(note);
  }

  function onTitleInput(note, titleEl) {
    const { col } = positionOf(titleEl);
    const data = recordOf(note);
    if (!data.columns[col]) return;
    // An emptied title is stored as "Column" but shown empty until the board is drawn again.
    data.columns[col].title = titleEl.textContent.slice(0, TITLE_LIMIT);
    kit.writeRecord(containerOf(note), RECORD_KEY, data);
    kit.editAfterPause(note);
  }

  // --- dragging cards -------------------------------------------------------------------

  // What is dragged names its note, so a drop on another kanban board is refused.
  function wireCardDrag(note, container) {
    const areaOf = (event) => event.target.closest?.('.kanban-cards');
    const carriesCard = (event) => Boolean(event.dataTransfer?.types.includes(kit.ENTRY_MIME));
    container.addEventListener('dragstart', (event) => {
      const handle = event.target.closest?.('.kanban-drag-handle');
      if (!handle) return;
      event.stopPropagation();
      const { col, index } = positionOf(handle);
      event.dataTransfer.effectAllowed = 'move';
      event.dataTransfer.setData(kit.ENTRY_MIME, JSON.stringify({ note: note.id, column: col, index }));
      handle.closest('.kanban-card').classList.add('dragging');
    });
    container.addEventListener('dragend', () => {
      container.querySelectorAll('.kanban-card.dragging').forEach((card) => card.classList.remove('dragging'));
    });
    container.addEventListener('dragover', (event) => {
      const area = areaOf(event);
      if (!area || !carriesCard(event)) return;
      event.preventDefault();
      event.stopPropagation();
      event.dataTransfer.dropEffect = 'move';
      area.classList.add('drag-over');
    });
    container.addEventListener('dragleave', (event) => {
      const area = areaOf(event);
      if (area && !area.contains(event.relatedTarget)) area.classList.remove('drag-over');
    });
    container.addEventListener('drop', (event) => {
      const area = areaOf(event);
      container.querySelectorAll('.kanban-cards.drag-over').forEach((el) => el.classList.remove('drag-over'));
      if (!area || !carriesCard(event)) return;
      event.preventDefault();
      event.stopPropagation();
      const source = kit.parseRecord(event.dataTransfer.getData(kit.ENTRY_MIME));
      if (!source || source.note !== note.id) return;
      moveCard(note, recordOf(note), source.column, source.index, Number(area.dataset.colIndex));
    });
  }

  // --- wiring ---------------------------------------------------------------------------

  const CLICKS = [
    ['.kanban-undo-btn', (note) => runToastUndo(note)],
    ['.kanban-collapse-chevron', (note, { col }) => {
      const data = recordOf(note);
      if (!data.columns[col]) return;
      data.columns[col].collapsed = !data.columns[col].collapsed;
      changed(note, data);
    }],
    ['.kanban-col-remove', (note, { col }) => removeColumn(note, col)],
    ['.kanban-add-col-btn', (note) => addColumn(note)],
    ['.kanban-add-card-btn', (note, { col }) => addCard(note, col)],
    ['.kanban-priority-dot', (note, { col, index }) => changeCard(note, col, index, cyclePriority)],
    ['.kanban-color-dot', (note, { col, index }) => changeCard(note, col, index, cycleColor)],
    ['.kanban-card-delete', (note, { col, index }) => deleteCard(note, col, index)],
  ];

  function wire(note, container) {
    container.addEventListener('click', (event) => {
      for (const [selector, action] of CLICKS) {
        const target = event.target.closest(selector);
        if (target) return action(note, positionOf(target));
      }
      return undefined;
    });
    container.addEventListener('input', (event) => {
      if (event.target.matches('.kanban-card-text')) onCardInput(note, event.target);
      else if (event.target.matches('.kanban-column-title')) onTitleInput(note, event.target);
    });
    container.addEventListener('focusin', (event) => {
      if (event.target.matches('.kanban-card-text')) showCounter(event.target);
    });
    container.addEventListener('focusout', (event) => {
      if (!event.target.matches('.kanban-card-text, .kanban-column-title')) return;
      const counter = event.target.parentElement.querySelector('.kanban-char-count');
      if (counter && event.target.matches('.kanban-card-text')) counter.hidden = true;
      kit.commitEdit(note);
    });
    wireCardDrag(note, container);
  }

  // --- the registry's members -----------------------------------------------------------

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'kanban-container',
    clean: normalizeData,
    defaultRecord: defaultBoard,
    render: renderKanban,
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderKanban(note, recordOf(note));
    kit.wireOnce(note, container, () => wire(note, container));
  }

  const WIP_KEY = /^wip-(\d+)$/;

  function getModalControls(note) {
    const data = recordOf(note);
    const limits = data.columns.map((column, col) => kit.dialogRow(kit.escape(column.title),
      `<input type="number" data-key="wip-${col}" min="0" max="${MAX_CARDS_PER_COL}" value="${column.wipLimit}">`)).join('');
    const swatches = PRESET_COLORS.map((color) => `<span class="kanban-swatch" style="background:${color}" title="${color}"></span>`).join('')
      + '<span class="kanban-swatch is-empty" title="No color"></span>';
    const levels = PRIORITY_ORDER.map((key) => {
      const level = PRIORITY_LEVELS[key];
      return `<span class="kanban-level"><span class="kanban-level-dot${key === 'none' ? ' is-none' : ''}" style="background:${level.color}"></span>${level.label}</span>`;
    }).join('');
    const group = kit.dialogGroup;
    return group('WIP Limits', '<div class="kanban-settings-hint">Set max cards per column (0 = no limit). Edit column WIP in the data below.</div>' + limits)
      + group('Card Colors', `<div class="kanban-swatches">${swatches}</div><div class="kanban-settings-hint">Click the dot on a card to cycle colors</div>`)
      + group('Priority Levels', `<div class="kanban-levels">${levels}</div><div class="kanban-settings-hint">Click the left edge of a card to cycle priority</div>`);
  }

  function applyModalChanges(note, settings) {
    const data = recordOf(note);
    for (const [key, value] of Object.entries(settings || {})) {
      const match = WIP_KEY.exec(key);
      const column = match ? data.columns[Number(match[1])] : null;
      if (column) column.wipLimit = wholeLimit(value);
    }
    renderKanban(note, data);
  }

  window.NoteTypeRegistry.register({
    name: 'kanban',
    label: 'Kanban Board',
    icon: ICON,
    category: 'productivity',
    description: 'Mini project board with columns, WIP limits, priority, and card colors',
    borderCapable: true,
    builtin: false,
    defaultWidth: '620px',
    defaultHeight: '420px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onResize: (note) => renderKanban(note, recordOf(note)),
    getModalControls,
    applyModalChanges,
    renderKanban,
    moveCard,
    showUndoToast,
    normalizeData,
  });
  console.log('[NoteType] Kanban registered (v2)');
})();
