// The spreadsheet note: lettered columns and numbered rows with a formula bar, range selection,
// sorting, bold and italic marks, column widths, a fill handle, copying and pasting ranges and CSV
// import. What a cell shows comes from the formulas module; the note keeps only what was typed.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;
  const formulas = window.TableFormulas;
  const csv = window.TableCsv;

  const RECORD_KEY = 'tableData';
  const MAX_COLUMNS = 26;
  const MAX_ROWS = 500;
  const MAX_CELL = 1000;
  const MAX_HEADER = 200;
  const COLUMN_WIDTH = 90;
  const MIN_COLUMN_WIDTH = 40;
  const ROW_NUMBER_WIDTH = 32;
  const BODY_FRAME_PX = 36;  // row numbers and borders
  const MIN_SPREAD_PX = 80;
  const FILL_ROW_PX = 26;
  const FILL_GRAB_PX = 8;
  const HEX_COLOR = /^#[0-9a-f]{6}$/i;
  const MINUS = '\u2212';

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="3" width="18" height="18" rx="2"/><path d="M3 9h18M3 15h18M9 3v18M15 3v18"/></svg>';

  const esc = (text) => kit.escape(text);
  const text = (value, limit) => (value === null || value === undefined ? '' : String(value)).slice(0, limit);
  const letters = (count) => Array.from({ length: count }, (_, i) => formulas.colLetter(i));
  const emptyRow = (count) => Array(count).fill('');
  const zoom = () => (Number.isFinite(state.scale) && state.scale > 0 ? state.scale : 1);

  function defaultRecord() {
    return { headers: letters(4), rows: Array.from({ length: 4 }, () => emptyRow(4)) };
  }

  function accentOf(value) {
    const color = typeof value === 'string' ? value.trim() : '';
    return HEX_COLOR.test(color) ? color.toLowerCase() : '';
  }

  function sanitizeRecord(parsed) {
    const record = {
      headers: (Array.isArray(parsed.headers) ? parsed.headers : []).slice(0, MAX_COLUMNS).map((header) => text(header, MAX_HEADER)),
      rows: (Array.isArray(parsed.rows) ? parsed.rows : []).slice(0, MAX_ROWS)
        .map((row) => (Array.isArray(row) ? row.slice(0, MAX_COLUMNS).map((cell) => text(cell, MAX_CELL)) : [])),
    };
    const accent = accentOf(parsed.accentColor);
    if (accent) record.accentColor = accent;
    return record;
  }

  // --- record and view state ------------------------------------------------------------

  const containerOf = (note) => note?.querySelector('.table-container') || null;

  function getTableData(note) {
    const record = kit.readRecord(containerOf(note), RECORD_KEY);
    return record ? sanitizeRecord(record) : defaultRecord();
  }

  function setTableData(note, data) {
    kit.writeRecord(containerOf(note), RECORD_KEY, data);
  }

  // Per note element, for the page's life: never saved nor sent.
  const views = new WeakMap();
  const rendering = new WeakSet();

  function viewOf(note) {
    if (!views.has(note)) {
      views.set(note, {
        selectedCell: null, rangeStart: null, rangeEnd: null, sortCol: -1, sortDir: 'none',
        freezeHeader: true, colWidths: [], formatting: new Map(),
      });
    }
    return views.get(note);
  }

  function rangeBox(view) {
    if (!view.rangeStart || !view.rangeEnd) return null;
    return {
      top: Math.min(view.rangeStart.row, view.rangeEnd.row), bottom: Math.max(view.rangeStart.row, view.rangeEnd.row),
      left: Math.min(view.rangeStart.col, view.rangeEnd.col), right: Math.max(view.rangeStart.col, view.rangeEnd.col),
    };
  }

  // Fallbacks for missing parts, at least one column, every row as wide as the headers.
  function completeRecord(data) {
    if (!Array.isArray(data.headers)) data.headers = letters(3);
    if (!data.headers.length) data.headers = letters(1);
    if (!Array.isArray(data.rows)) data.rows = [emptyRow(3)];
    data.rows = data.rows.map((row) => (Array.isArray(row) ? row : []));
    for (const row of data.rows) while (row.length < data.headers.length) row.push('');
    return data;
  }

  // --- drawing --------------------------------------------------------------------------

  function applyAccent(container, data) {
    const accent = accentOf(data.accentColor);
    if (accent) {
      container.style.setProperty('--ss-accent', accent);
      container.style.setProperty('--ss-border', `${accent}40`);
    } else {
      container.style.removeProperty('--ss-accent');
      container.style.removeProperty('--ss-border');
    }
  }

  function toolbarMarkup() {
    const button = (className, title, label) => `<button type="button" class="${className}" title="${title}">${label}</button>`;
    const separator = '<span class="toolbar-separator note-type-toolbar-sep"></span>';
    return '<div class="note-type-toolbar spreadsheet-toolbar">'
      + button('ss-bold', 'Bold (Ctrl+B)', '<b>B</b>') + button('ss-italic', 'Italic (Ctrl+I)', '<i>I</i>') + separator
      + button('table-add-row', 'Add Row', '+ Row') + button('table-add-col', 'Add Column', '+ Col') + separator
      + button('table-del-row', 'Delete Last Row', `${MINUS}Row`) + button('table-del-col', 'Delete Last Column', `${MINUS}Col`)
      + '</div>';
  }

  function headerMarkup(view, count) {
    const cells = letters(count).map((letter, col) => {
      const marker = view.sortCol === col && view.sortDir !== 'none' ? ` ${view.sortDir === 'asc' ? '\u25B2' : '\u25BC'}` : '';
      return `<th class="spreadsheet-col-header" data-col="${col}"><span class="spreadsheet-col-label">${letter}${marker}</span>`
        + `<div class="spreadsheet-col-resize" data-col="${col}"></div></th>`;
    }).join('');
    return `<tr class="spreadsheet-header-row${view.freezeHeader ? ' spreadsheet-frozen' : ''}"><th class="spreadsheet-corner"></th>${cells}</tr>`;
  }

  function cellStyle(view, row, col) {
    const marks = view.formatting.get(`${row},${col}`);
    if (!marks) return '';
    const rules = `${marks.bold ? 'font-weight:700;' : ''}${marks.italic ? 'font-style:italic;' : ''}`;
    return rules ? ` style="${rules}"` : '';
  }

  function bodyMarkup(view, data) {
    const shown = formulas.shownValues(data);
    const count = data.headers.length;
    return data.rows.map((_, row) => {
      let cells = '';
      for (let col = 0; col < count; col += 1) {
        cells += `<td class="spreadsheet-cell" data-row="${row}" data-col="${col}" contenteditable="plaintext-only" spellcheck="false"${cellStyle(view, row, col)}>`
          + `${esc(shown[row][col])}</td>`;
      }
      return `<tr><td class="spreadsheet-row-header" data-row="${row}">${row + 1}</td>${cells}</tr>`;
    }).join('');
  }

  function renderTable(note, data) {
    const container = containerOf(note);
    if (!container) return;
    completeRecord(data);
    applyAccent(container, data);
    setTableData(note, data);
    const view = viewOf(note);
    const count = data.headers.length;
    if (view.colWidths.length !== count) view.colWidths = Array(count).fill(COLUMN_WIDTH);
    const columns = view.colWidths.map((width) => `<col style="width:${width}px">`).join('');
    // A cell losing focus because it is being replaced must not store its old text over the new.
    rendering.add(container);
    container.innerHTML = '<div class="spreadsheet-formula-bar"><span class="spreadsheet-cell-ref">A1</span><span class="spreadsheet-fx">fx</span>'
      + '<input type="text" class="spreadsheet-formula-input" spellcheck="false" placeholder="Select a cell"></div>'
      + toolbarMarkup()
      + `<div class="spreadsheet-scroll"><table class="spreadsheet-table"><colgroup><col class="spreadsheet-row-header-col" style="width:${ROW_NUMBER_WIDTH}px">${columns}</colgroup>`
      + `<thead>${headerMarkup(view, count)}</thead><tbody>${bodyMarkup(view, data)}</tbody></table></div>`;
    rendering.delete(container);
    sizeTable(container, view);
    refreshSelection(note);
  }

  function sizeTable(container, view) {
    const table = container.querySelector('.spreadsheet-table');
    if (!table) return;
    const cols = table.querySelectorAll('colgroup col:not(.spreadsheet-row-header-col)');
    view.colWidths.forEach((width, i) => { if (cols[i]) cols[i].style.width = `${width}px`; });
    table.style.width = `${ROW_NUMBER_WIDTH + view.colWidths.reduce((sum, width) => sum + width, 0)}px`;
  }

  const cellAt = (note, row, col) => containerOf(note)?.querySelector(`td.spreadsheet-cell[data-row="${row}"][data-col="${col}"]`) || null;
  const positionOf = (cell) => ({ row: Number(cell.dataset.row), col: Number(cell.dataset.col) });
  const address = (cell) => `${formulas.colLetter(cell.col)}${cell.row + 1}`;

  function refreshSelection(note) {
    const container = containerOf(note);
    if (!container) return;
    const view = viewOf(note);
    const box = rangeBox(view);
    const selected = view.selectedCell;
    const inRows = (row) => box && row >= box.top && row <= box.bottom;
    const inCols = (col) => box && col >= box.left && col <= box.right;
    for (const cell of container.querySelectorAll('td.spreadsheet-cell')) {
      const { row, col } = positionOf(cell);
      cell.classList.toggle('spreadsheet-cell-active', Boolean(selected) && selected.row === row && selected.col === col);
      cell.classList.toggle('spreadsheet-cell-range', Boolean(inRows(row) && inCols(col)));
    }
    for (const header of container.querySelectorAll('td.spreadsheet-row-header')) header.classList.toggle('spreadsheet-row-selected', Boolean(inRows(Number(header.dataset.row))));
    for (const header of container.querySelectorAll('th.spreadsheet-col-header')) header.classList.toggle('spreadsheet-col-selected', Boolean(inCols(Number(header.dataset.col))));
    const reference = container.querySelector('.spreadsheet-cell-ref');
    const input = container.querySelector('.spreadsheet-formula-input');
    if (reference) reference.textContent = selected ? address(selected) : 'A1';
    if (input && document.activeElement !== input) input.value = selected ? storedText(getTableData(note), selected) : '';
  }

  const storedText = (data, { row, col }) => text(data.rows[row]?.[col], MAX_CELL);

  // Every cell but the one being typed into shows its value again, so that cells that refer to a
  // changed one do not go on showing what it used to give.
  function refreshValues(note) {
    const container = containerOf(note);
    if (!container) return;
    const shown = formulas.shownValues(getTableData(note));
    for (const cell of container.querySelectorAll('td.spreadsheet-cell')) {
      if (cell === document.activeElement) continue;
      const value = shown[Number(cell.dataset.row)]?.[Number(cell.dataset.col)] ?? '';
      if (cell.textContent !== value) cell.textContent = value;
    }
  }

  // --- selecting and editing ------------------------------------------------------------

  function select(note, cell, rangeStart = cell, rangeEnd = cell) {
    Object.assign(viewOf(note), { selectedCell: cell, rangeStart, rangeEnd });
    refreshSelection(note);
  }

  function placeCaret(cell, wholeText) {
    const range = document.createRange();
    range.selectNodeContents(cell);
    if (!wholeText) range.collapse(false);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  function focusCell(note, position, wholeText) {
    const cell = cellAt(note, position.row, position.col);
    if (!cell) return;
    cell.focus();
    placeCaret(cell, wholeText);
  }

  function storeCell(note, cell) {
    const data = getTableData(note);
    const { row, col } = positionOf(cell);
    if (!data.rows[row]) return;
    while (data.rows[row].length <= col) data.rows[row].push('');
    data.rows[row][col] = cell.textContent;
    setTableData(note, data);
  }

  function onCellInput(note, cell) {
    if (cell.textContent.length > MAX_CELL) {
      cell.textContent = cell.textContent.slice(0, MAX_CELL);
      placeCaret(cell, false);
    }
    storeCell(note, cell);
    const input = containerOf(note).querySelector('.spreadsheet-formula-input');
    if (input) input.value = cell.textContent;
    kit.editAfterPause(note);
  }

  function onCellFocus(note, cell) {
    const position = positionOf(cell);
    const view = viewOf(note);
    const same = view.selectedCell && view.selectedCell.row === position.row && view.selectedCell.col === position.col;
    if (same) refreshSelection(note);
    else select(note, position);
    cell.textContent = storedText(getTableData(note), position);
  }

  function onCellBlur(note, cell) {
    if (!cell.isConnected || rendering.has(containerOf(note))) return;
    storeCell(note, cell);
    cell.textContent = formulas.displayValue(storedText(getTableData(note), positionOf(cell)), getTableData(note));
    refreshValues(note);
    kit.commitEdit(note);
  }

  function onCellKey(note, cell, event) {
    const { row, col } = positionOf(cell);
    const count = getTableData(note).headers.length;
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      const below = cellAt(note, row + 1, col);
      if (below) focusCell(note, { row: row + 1, col }, false);
      else cell.blur();
    } else if (event.key === 'Tab') {
      event.preventDefault();
      let next = null;
      if (event.shiftKey) next = col > 0 ? { row, col: col - 1 } : null;
      else if (col < count - 1) next = { row, col: col + 1 };
      else if (cellAt(note, row + 1, 0)) next = { row: row + 1, col: 0 };
      if (next) focusCell(note, next, true);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      cell.blur();
    }
  }

  function onFormulaKey(note, input, event) {
    const view = viewOf(note);
    if (event.key !== 'Enter' || !view.selectedCell) return;
    event.preventDefault();
    const data = getTableData(note);
    const { row, col } = view.selectedCell;
    if (!data.rows[row] || col >= data.headers.length) return;
    data.rows[row][col] = text(input.value, MAX_CELL);
    changed(note, data);
  }

  function changed(note, data) {
    renderTable(note, data);
    kit.commitEdit(note);
  }

  // --- presses ----------------------------------------------------------------------------

  function onPress(note, event) {
    if (event.button !== 0) return;
    const target = event.target;
    const resize = target.closest('.spreadsheet-col-resize');
    if (resize) return startResize(note, Number(resize.dataset.col), event);
    const column = target.closest('th.spreadsheet-col-header');
    if (column) {
      event.preventDefault();
      const col = Number(column.dataset.col);
      if (event.shiftKey) return select(note, { row: 0, col }, { row: 0, col }, { row: Math.max(0, getTableData(note).rows.length - 1), col });
      return cycleSort(note, col);
    }
    const rowHeader = target.closest('td.spreadsheet-row-header');
    if (rowHeader) {
      event.preventDefault();
      const row = Number(rowHeader.dataset.row);
      return select(note, { row, col: 0 }, { row, col: 0 }, { row, col: getTableData(note).headers.length - 1 });
    }
    const cell = target.closest('td.spreadsheet-cell');
    if (!cell) return undefined;
    const position = positionOf(cell);
    const view = viewOf(note);
    if (cell.classList.contains('spreadsheet-cell-active') && nearFillCorner(cell, event)) {
      event.preventDefault();
      return startAutoFill(note, position, event);
    }
    if (event.shiftKey && view.selectedCell) {
      event.preventDefault();
      return select(note, view.selectedCell, view.selectedCell, position);
    }
    return select(note, position);
  }

  function nearFillCorner(cell, event) {
    const box = cell.getBoundingClientRect();
    return Math.abs(box.right - event.clientX) <= FILL_GRAB_PX && Math.abs(box.bottom - event.clientY) <= FILL_GRAB_PX;
  }

  // Follows the pointer until release; movements are screen pixels, the table's are board pixels.
  function followPointer(onMove, onRelease) {
    const move = (event) => onMove(event);
    const release = (event) => {
      window.removeEventListener('mousemove', move, true);
      window.removeEventListener('mouseup', release, true);
      onRelease(event);
    };
    window.addEventListener('mousemove', move, true);
    window.addEventListener('mouseup', release, true);
  }

  function startResize(note, col, event) {
    event.preventDefault();
    const view = viewOf(note);
    const startX = event.clientX;
    const startWidth = view.colWidths[col] ?? COLUMN_WIDTH;
    followPointer((move) => {
      view.colWidths[col] = Math.max(MIN_COLUMN_WIDTH, Math.round(startWidth + (move.clientX - startX) / zoom()));
      sizeTable(containerOf(note), view);
    }, () => {});
  }

  function startAutoFill(note, from, event) {
    const startY = event.clientY;
    followPointer(() => {}, (release) => {
      const count = Math.round((release.clientY - startY) / zoom() / FILL_ROW_PX);
      if (count > 0) fillDown(note, from, count);
    });
  }

  function fillDown(note, { row, col }, count) {
    const data = getTableData(note);
    const start = storedText(data, { row, col });
    const startValue = formulas.numberValue(start);
    const above = row > 0 ? formulas.numberValue(storedText(data, { row: row - 1, col })) : NaN;
    const step = Number.isNaN(above) ? 1 : startValue - above;
    for (let i = 1; i <= count && row + i < MAX_ROWS; i += 1) {
      while (data.rows.length <= row + i) data.rows.push(emptyRow(data.headers.length));
      data.rows[row + i][col] = Number.isNaN(startValue) ? start : String(startValue + step * i);
    }
    changed(note, data);
  }

  // --- sorting and marks ------------------------------------------------------------------

  function compareCells(a, b) {
    const x = formulas.numberValue(a);
    const y = formulas.numberValue(b);
    if (!Number.isNaN(x) && !Number.isNaN(y)) return x - y;
    const p = a.toLowerCase();
    const q = b.toLowerCase();
    return p < q ? -1 : p > q ? 1 : 0;
  }

  function sortData(data, col, dir) {
    const sign = dir === 'desc' ? -1 : 1;
    data.rows.sort((a, b) => sign * compareCells(text(a[col], MAX_CELL), text(b[col], MAX_CELL)));
    return data;
  }

  function cycleSort(note, col) {
    const view = viewOf(note);
    const next = view.sortCol !== col ? 'asc' : { none: 'asc', asc: 'desc', desc: 'none' }[view.sortDir];
    view.sortCol = next === 'none' ? -1 : col;
    view.sortDir = next;
    const data = getTableData(note);
    if (next !== 'none') sortData(data, col, next);
    changed(note, data);
  }

  function toggleFormat(note, mark) {
    const view = viewOf(note);
    const box = rangeBox(view);
    if (!box) return;
    const current = view.formatting.get(`${box.top},${box.left}`)?.[mark] === true;
    for (let row = box.top; row <= box.bottom; row += 1) {
      for (let col = box.left; col <= box.right; col += 1) {
        const key = `${row},${col}`;
        view.formatting.set(key, { bold: false, italic: false, ...view.formatting.get(key), [mark]: !current });
      }
    }
    renderTable(note, getTableData(note));
  }

  // --- toolbar ----------------------------------------------------------------------------

  const TOOLBAR = {
    'ss-bold': (note) => toggleFormat(note, 'bold'),
    'ss-italic': (note) => toggleFormat(note, 'italic'),
    'table-add-row': (note, data) => {
      if (data.rows.length >= MAX_ROWS) return false;
      data.rows.push(emptyRow(data.headers.length));
      return true;
    },
    'table-add-col': (note, data) => {
      if (data.headers.length >= MAX_COLUMNS) return false;
      data.headers.push(formulas.colLetter(data.headers.length));
      for (const row of data.rows) row.push('');
      return true;
    },
    'table-del-row': (note, data) => {
      if (data.rows.length <= 1) return false;
      data.rows.pop();
      return true;
    },
    'table-del-col': (note, data) => {
      if (data.headers.length <= 1) return false;
      data.headers.pop();
      for (const row of data.rows) row.splice(data.headers.length, 1);
      return true;
    },
  };

  function onClick(note, event) {
    const button = event.target.closest('.spreadsheet-toolbar button');
    const action = button && Object.keys(TOOLBAR).find((name) => button.classList.contains(name));
    if (!action) return;
    const data = getTableData(note);
    if (TOOLBAR[action](note, data) === true) changed(note, data);
  }

  function onKey(note, event) {
    const target = event.target;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (mod && (key === 'b' || (key === 'i' && !event.shiftKey)) && viewOf(note).selectedCell) {
      event.preventDefault();
      toggleFormat(note, key === 'b' ? 'bold' : 'italic');
      return;
    }
    const cell = target.closest?.('td.spreadsheet-cell');
    if (cell) onCellKey(note, cell, event);
    else if (target.matches?.('.spreadsheet-formula-input')) onFormulaKey(note, target, event);
  }

  // --- clipboard and CSV --------------------------------------------------------------------

  function handleCopy(note, event) {
    const box = rangeBox(viewOf(note));
    if (!box || event.target.matches?.('.spreadsheet-formula-input')) return;
    // Part of one cell's text selected while typing is copied as it is.
    const single = box.top === box.bottom && box.left === box.right;
    if (single && !window.getSelection().isCollapsed) return;
    const data = getTableData(note);
    const lines = [];
    for (let row = box.top; row <= box.bottom; row += 1) {
      const cells = [];
      for (let col = box.left; col <= box.right; col += 1) cells.push(storedText(data, { row, col }));
      lines.push(cells.join('\t'));
    }
    event.clipboardData.setData('text/plain', lines.join('\n'));
    event.preventDefault();
  }

  function handlePaste(note, event) {
    if (event.target.matches?.('.spreadsheet-formula-input')) return;
    const pasted = event.clipboardData?.getData('text/plain') || '';
    if (!pasted.includes('\t') && !(pasted.includes('\n') && csv.isCSV(pasted))) return;
    event.preventDefault();
    const values = csv.parseCSV(pasted, csv.detectDelimiter(pasted)).filter((line) => line.length > 1 || line[0] !== '');
    const data = getTableData(note);
    const start = viewOf(note).selectedCell || { row: 0, col: 0 };
    values.forEach((line, i) => {
      const row = start.row + i;
      if (row >= MAX_ROWS) return;
      while (data.rows.length <= row) data.rows.push(emptyRow(data.headers.length));
      line.forEach((value, j) => {
        const col = start.col + j;
        if (col < data.headers.length) data.rows[row][col] = text(value, MAX_CELL);
      });
    });
    changed(note, data);
  }

  function importCSV(note, input, autoDetectHeaders) {
    const rows = csv.parseCSV(input, csv.detectDelimiter(input));
    if (!rows.length) return;
    const first = rows[0];
    const named = autoDetectHeaders && rows.length > 1
      && first.every((field) => field !== '' && Number.isNaN(formulas.numberValue(field)));
    const body = (named ? rows.slice(1) : rows).slice(0, MAX_ROWS);
    const headers = (named ? first.map((field) => text(field, MAX_HEADER)) : letters(Math.min(first.length, MAX_COLUMNS))).slice(0, MAX_COLUMNS);
    changed(note, { headers, rows: body.map((row) => row.slice(0, MAX_COLUMNS).map((cell) => text(cell, MAX_CELL))) });
  }

  // --- the registry's members -----------------------------------------------------------

  const hasHeaders = (parsed) => parsed.headers !== undefined;
  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'table-container',
    clean: (parsed) => completeRecord(sanitizeRecord(parsed)),
    defaultRecord,
    given: hasHeaders,
    accepts: hasHeaders,
    render: (note, record) => renderTable(note, record),
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderTable(note, getTableData(note));
    kit.wireOnce(note, container, () => {
      const inCell = (event) => event.target.closest?.('td.spreadsheet-cell');
      container.addEventListener('mousedown', (event) => onPress(note, event));
      container.addEventListener('click', (event) => onClick(note, event));
      container.addEventListener('keydown', (event) => onKey(note, event));
      container.addEventListener('input', (event) => { if (inCell(event)) onCellInput(note, inCell(event)); });
      container.addEventListener('focusin', (event) => { if (inCell(event)) onCellFocus(note, inCell(event)); });
      container.addEventListener('focusout', (event) => { if (inCell(event)) onCellBlur(note, inCell(event)); });
      container.addEventListener('copy', (event) => handleCopy(note, event));
      container.addEventListener('paste', (event) => handlePaste(note, event));
    });
  }

  function onResize(note, width) {
    const view = viewOf(note);
    const available = width - BODY_FRAME_PX;
    const total = view.colWidths.reduce((sum, w) => sum + w, 0);
    if (available < MIN_SPREAD_PX || !view.colWidths.length || total <= 0) return;
    view.colWidths = view.colWidths.map((w) => Math.max(MIN_COLUMN_WIDTH, Math.round((w * available) / total)));
    sizeTable(containerOf(note), view);
  }

  function getModalControls(note) {
    const view = viewOf(note);
    const data = getTableData(note);
    const row = (label, control) => `<div class="nts-row"><label>${label}</label>${control}</div>`;
    const option = (value, label, chosen) => `<option value="${esc(value)}"${chosen ? ' selected' : ''}>${esc(label)}</option>`;
    const columns = [option(-1, 'None', view.sortCol === -1)]
      .concat(data.headers.map((header, col) => option(col, `${formulas.colLetter(col)} - ${header}`, view.sortCol === col))).join('');
    const directions = [['none', 'None'], ['asc', 'Ascending'], ['desc', 'Descending']]
      .map(([value, label]) => option(value, label, view.sortDir === value)).join('');
    return '<div class="nts-group"><div class="nts-group-content">'
      + row('Freeze top header row (sticky on scroll)', `<label class="nts-toggle"><input type="checkbox" data-key="freezeHeader"${view.freezeHeader ? ' checked' : ''}><span class="nts-toggle-slider"></span></label>`)
      + row('Sort Column', `<select data-key="sortCol">${columns}</select>`)
      + row('Sort Direction', `<select data-key="sortDir">${directions}</select>`)
      + row('Import CSV', '<textarea data-key="csvImport" class="nts-csv-input" rows="5" spellcheck="false" placeholder="Paste CSV data here..."></textarea>')
      + '</div></div>';
  }

  function applyModalChanges(note, settings) {
    const view = viewOf(note);
    if ('freezeHeader' in settings) view.freezeHeader = settings.freezeHeader === true;
    if ('sortCol' in settings) {
      const col = parseInt(settings.sortCol, 10);
      view.sortCol = Number.isInteger(col) ? col : -1;
    }
    if ('sortDir' in settings) view.sortDir = ['asc', 'desc'].includes(settings.sortDir) ? settings.sortDir : 'none';
    const data = getTableData(note);
    if (view.sortCol >= 0 && view.sortDir !== 'none') sortData(data, view.sortCol, view.sortDir);
    if (typeof settings.csvImport === 'string' && settings.csvImport.trim()) {
      importCSV(note, settings.csvImport, true);
      return;
    }
    changed(note, data);
  }

  window.NoteTypeRegistry.register({
    name: 'table',
    label: 'Spreadsheet',
    icon: ICON,
    category: 'productivity',
    description: 'Full spreadsheet with formulas, sorting, formatting and CSV import',
    borderCapable: true,
    builtin: false,
    defaultWidth: '500px',
    defaultHeight: '350px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onResize,
    getModalControls,
    applyModalChanges,
    renderTable,
    sortData,
    importCSV,
  });
  console.log('[NoteType] Spreadsheet registered');
})();
