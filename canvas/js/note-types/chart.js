// The chart note: bar, line and pie charts drawn as SVG from the note's own small table of labels
// and series, with a legend that hides series and a comma-separated data editor.
(function () {
  'use strict';

  if (!window.NoteTypeRegistry) return;
  const kit = window.NoteKindKit;

  const RECORD_KEY = 'chartData';
  const TYPES = ['bar', 'line', 'pie'];
  const MAX_TITLE = 200;
  const MAX_LABELS = 50;
  const MAX_TEXT = 100;
  const MAX_SERIES = 5;
  const FALLBACK_PALETTE = ['#6366f1', '#ec4899', '#f59e0b', '#22c55e', '#3b82f6', '#8b5cf6', '#ef4444', '#14b8a6', '#f97316', '#06b6d4'];
  const SWITCHES = ['showGridlines', 'showLabels', 'showPercentages'];
  const CAPTIONS = ['xAxisLabel', 'yAxisLabel'];
  const PLOT = { left: 40, width: 250, height: 140 };
  const MIN_BAR_WIDTH = 1;

  const ICON = '<svg viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"><path d="M6 20V12M12 20V5M18 20v-9"/></svg>';

  const esc = (text) => kit.escape(text);
  const text = (value, limit) => String(value ?? '').slice(0, limit);
  const number = (value) => {
    const n = typeof value === 'number' ? value : parseFloat(value);
    return Number.isFinite(n) ? n : 0;
  };

  function defaultRecord() {
    return {
      chartType: 'bar',
      title: '',
      labels: ['A', 'B', 'C', 'D'],
      datasets: [{ label: 'Series 1', values: [12, 19, 8, 15], hidden: false }],
      options: { showGridlines: true, showLabels: true, showPercentages: true, xAxisLabel: '', yAxisLabel: '' },
    };
  }

  // Completes a record: missing options, switches, captions, title, series and labels.
  function ensureOptions(data) {
    const options = data.options && typeof data.options === 'object' ? data.options : {};
    for (const key of SWITCHES) options[key] = options[key] !== false;
    for (const key of CAPTIONS) if (typeof options[key] !== 'string') options[key] = '';
    data.options = options;
    if (typeof data.title !== 'string') data.title = '';
    if (!Array.isArray(data.labels)) data.labels = [];
    if (!Array.isArray(data.datasets)) data.datasets = [];
    for (const series of data.datasets) {
      if (!Array.isArray(series.values)) series.values = [];
      series.hidden = series.hidden === true;
    }
    return data;
  }

  function sanitizeRecord(parsed) {
    const options = parsed.options && typeof parsed.options === 'object' ? parsed.options : {};
    return {
      chartType: TYPES.includes(parsed.chartType) ? parsed.chartType : 'bar',
      title: text(parsed.title, MAX_TITLE),
      labels: (Array.isArray(parsed.labels) ? parsed.labels : []).slice(0, MAX_LABELS).map((label) => text(label, MAX_TEXT)),
      datasets: (Array.isArray(parsed.datasets) ? parsed.datasets : []).slice(0, MAX_SERIES)
        .filter((series) => series && typeof series === 'object')
        .map((series) => ({
          label: text(series.label, MAX_TEXT),
          values: (Array.isArray(series.values) ? series.values : []).slice(0, MAX_LABELS).map(number),
          hidden: series.hidden === true,
        })),
      options: {
        showGridlines: options.showGridlines !== false,
        showLabels: options.showLabels !== false,
        showPercentages: options.showPercentages !== false,
        xAxisLabel: text(options.xAxisLabel, MAX_TEXT),
        yAxisLabel: text(options.yAxisLabel, MAX_TEXT),
      },
    };
  }

  const containerOf = (note) => note.querySelector('.chart-container');
  const recordOf = (note) => ensureOptions(kit.readRecord(containerOf(note), RECORD_KEY) || defaultRecord());
  const seriesName = (series, i) => series.label || `Series ${i + 1}`;

  // --- colours --------------------------------------------------------------------------

  // Hue in degrees, saturation and lightness in percent, as the palette works in them.
  function percentHsl(color) {
    const hsl = window.colorToHsl(color);
    return hsl ? { h: hsl.h, s: hsl.s * 100, l: hsl.l * 100 } : null;
  }

  const hslToHex = (h, s, l) => window.hslToHex(h, s / 100, l / 100);

  const clamp = (value, min, max) => Math.min(max, Math.max(min, value));

  function generatePalette(note, count) {
    const accent = getComputedStyle(note).getPropertyValue('--accent-color').trim() || '#6366f1';
    const base = percentHsl(accent);
    if (!base) return Array.from({ length: count }, (_, i) => FALLBACK_PALETTE[i % FALLBACK_PALETTE.length]);
    const surface = percentHsl(getComputedStyle(document.documentElement).getPropertyValue('--surface-0').trim());
    const dark = Boolean(surface) && surface.l < 50;
    return Array.from({ length: count }, (_, i) => hslToHex(
      (base.h + (i * 360) / count) % 360,
      clamp(i % 2 === 0 ? base.s : base.s - 10, 40, 90),
      dark ? clamp(base.l + 10, 45, 70) : clamp(base.l, 35, 60)));
  }

  // --- drawing --------------------------------------------------------------------------

  const round = (value) => Math.round(value * 100) / 100;

  function svg(width, height, body) {
    return `<svg viewBox="0 0 ${width} ${height}" preserveAspectRatio="xMidYMid meet" fill="currentColor">${body}</svg>`;
  }

  function titleText(data, width) {
    return data.title ? `<text x="${width / 2}" y="14" text-anchor="middle" font-size="11" font-weight="600">${esc(data.title)}</text>` : '';
  }

  function emptyChart(width, height, data) {
    return svg(width, height, `${titleText(data, width)}<text x="${width / 2}" y="${height / 2}" text-anchor="middle" font-size="12" opacity="0.3">No data</text>`);
  }

  function tooltip(series, k, label, value) {
    return `<title>${esc(seriesName(series, k))}: ${esc(label)} = ${esc(value)}</title>`;
  }

  // Frame shared by bar and line charts: gridlines, axes, category labels and captions.
  function frame(data, top, max, xOf) {
    const bottom = top + PLOT.height;
    let out = '';
    if (data.options.showGridlines) {
      for (let i = 0; i <= 4; i += 1) {
        const y = top + 35 * i;
        out += `<line x1="${PLOT.left}" y1="${y}" x2="${PLOT.left + PLOT.width}" y2="${y}" stroke="currentColor" stroke-dasharray="4 3" opacity="0.08"/>`;
        out += `<text x="36" y="${y + 2.5}" text-anchor="end" font-size="7" opacity="0.4">${Math.round(max - (max / 4) * i)}</text>`;
      }
    }
    out += `<line x1="${PLOT.left}" y1="${top}" x2="${PLOT.left}" y2="${bottom}" stroke="currentColor" opacity="0.15"/>`;
    out += `<line x1="${PLOT.left}" y1="${bottom}" x2="${PLOT.left + PLOT.width}" y2="${bottom}" stroke="currentColor" opacity="0.15"/>`;
    data.labels.forEach((label, i) => {
      out += `<text class="chart-category" x="${round(xOf(i))}" y="${bottom + 12}" text-anchor="middle" font-size="7.5" opacity="0.55">${esc(label)}</text>`;
    });
    const { xAxisLabel, yAxisLabel } = data.options;
    if (xAxisLabel) out += `<text x="${PLOT.left + PLOT.width / 2}" y="${bottom + 28}" text-anchor="middle" font-size="8" font-style="italic" opacity="0.5">${esc(xAxisLabel)}</text>`;
    if (yAxisLabel) {
      const mid = top + PLOT.height / 2;
      out += `<text x="8" y="${mid}" transform="rotate(-90 8 ${mid})" text-anchor="middle" font-size="8" font-style="italic" opacity="0.5">${esc(yAxisLabel)}</text>`;
    }
    // Room below the plot for the category labels, and for the caption when there is one.
    return { out, bottom, height: bottom + (xAxisLabel ? 28 + 10 : 18) };
  }

  function shownSeries(data) {
    return data.datasets.map((series, index) => ({ series, index })).filter(({ series }) => !series.hidden);
  }

  function largest(data, shown) {
    return Math.max(1, ...shown.flatMap(({ series }) => series.values.slice(0, data.labels.length).map(number)));
  }

  function renderBarChart(note, data) {
    const shown = shownSeries(data);
    if (!data.labels.length || !shown.length) return emptyChart(300, 220, data);
    const top = data.title ? 30 : 16;
    const max = largest(data, shown);
    const colors = generatePalette(note, data.datasets.length);
    const group = PLOT.width / data.labels.length;
    // Many labels leave a group narrower than its padding; a bar is still drawn, 1 px wide.
    const barWidth = Math.max(MIN_BAR_WIDTH, Math.min(30, (group - 6) / shown.length));
    const { out, bottom, height } = frame(data, top, max, (i) => PLOT.left + i * group + group / 2);
    let bars = '';
    shown.forEach(({ series, index }, k) => {
      data.labels.forEach((label, i) => {
        const value = number(series.values[i]);
        const barHeight = Math.max(0, (value / max) * PLOT.height);
        const x = PLOT.left + i * group + (group - shown.length * barWidth) / 2 + k * barWidth;
        const y = bottom - barHeight;
        bars += `<rect class="chart-bar" x="${round(x)}" y="${round(y)}" width="${round(barWidth)}" height="${round(barHeight)}" rx="1.5" fill="${colors[index]}" opacity="0.85">${tooltip(series, index, label, value)}</rect>`;
        if (data.options.showLabels) bars += `<text x="${round(x + barWidth / 2)}" y="${round(y - 3)}" text-anchor="middle" font-size="7" opacity="0.65">${esc(value)}</text>`;
      });
    });
    return svg(300, height, titleText(data, 300) + out + bars);
  }

  function renderLineChart(note, data) {
    const shown = shownSeries(data);
    if (!data.labels.length || !shown.length) return emptyChart(300, 220, data);
    const top = data.title ? 30 : 16;
    const max = largest(data, shown);
    const colors = generatePalette(note, data.datasets.length);
    const step = PLOT.width / Math.max(data.labels.length - 1, 1);
    const xOf = (i) => PLOT.left + i * step;
    const { out, bottom, height } = frame(data, top, max, xOf);
    const background = getComputedStyle(note.querySelector('.note-body') || note).backgroundColor;
    let lines = '';
    for (const { series, index } of shown) {
      const points = data.labels.map((label, i) => [xOf(i), bottom - (number(series.values[i]) / max) * PLOT.height]);
      const path = points.map(([x, y], i) => `${i ? 'L' : 'M'}${round(x)} ${round(y)}`).join(' ');
      if (shown.length === 1) {
        lines += `<path d="M${PLOT.left} ${bottom} ${path.replace(/^M/, 'L')} L${round(points[points.length - 1][0])} ${bottom} Z" fill="${colors[index]}" opacity="0.06"/>`;
      }
      lines += `<path class="chart-line" d="${path}" fill="none" stroke="${colors[index]}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>`;
      points.forEach(([x, y], i) => {
        const value = number(series.values[i]);
        lines += `<circle cx="${round(x)}" cy="${round(y)}" r="3" fill="${colors[index]}" stroke="${esc(background)}" stroke-width="1.5">${tooltip(series, index, data.labels[i], value)}</circle>`;
        if (data.options.showLabels) lines += `<text x="${round(x)}" y="${round(y - 6)}" text-anchor="middle" font-size="7" opacity="0.65">${esc(value)}</text>`;
      });
    }
    return svg(300, height, titleText(data, 300) + out + lines);
  }

  function renderPieChart(note, data) {
    const first = shownSeries(data)[0]?.series;
    const values = first ? first.values.map(number) : [];
    const total = values.reduce((sum, value, i) => sum + (i < data.labels.length ? Math.max(value, 0) : 0), 0);
    if (!values.length || total <= 0) return emptyChart(220, 220, data);
    const colors = generatePalette(note, Math.max(data.labels.length, values.length));
    const cx = 110;
    const cy = 95 + (data.title ? 18 : 0);
    const r = 70;
    const background = getComputedStyle(note.querySelector('.note-body') || note).backgroundColor;
    const at = (angle, radius) => [cx + radius * Math.sin(angle), cy - radius * Math.cos(angle)];
    let angle = 0;
    let wedges = '';
    data.labels.forEach((label, i) => {
      if (i >= values.length) return;
      const value = values[i];
      const share = Math.max(value, 0) / total;
      const start = angle;
      angle += share * 2 * Math.PI;
      if (share < 0.001) return;
      const tip = `<title>${esc(label)}: ${esc(value)} (${(share * 100).toFixed(1)}%)</title>`;
      const look = `fill="${colors[i]}" opacity="0.85" stroke="${esc(background)}" stroke-width="1.5"`;
      if (share >= 0.9999) {
        wedges += `<circle class="chart-wedge" cx="${cx}" cy="${cy}" r="${r}" ${look}>${tip}</circle>`;
      } else {
        const [x1, y1] = at(start, r);
        const [x2, y2] = at(angle, r);
        wedges += `<path class="chart-wedge" d="M${cx} ${cy} L${round(x1)} ${round(y1)} A${r} ${r} 0 ${share > 0.5 ? 1 : 0} 1 ${round(x2)} ${round(y2)} Z" ${look}>${tip}</path>`;
      }
      if (data.options.showPercentages && share >= 0.04) {
        const [tx, ty] = at((start + angle) / 2, r * 0.65);
        wedges += `<text class="chart-percent" x="${round(tx)}" y="${round(ty + 3)}" text-anchor="middle" font-size="8" font-weight="600" fill="#ffffff" style="text-shadow:0 1px 2px rgba(0,0,0,0.6)">${Math.round(share * 100)}%</text>`;
      }
    });
    return svg(220, cy + r + 14, titleText(data, 220) + wedges);
  }

  function renderLegend(note, data) {
    if (data.chartType === 'pie') {
      const first = shownSeries(data)[0]?.series;
      const values = first ? first.values : [];
      const colors = generatePalette(note, Math.max(data.labels.length, values.length));
      return data.labels.map((label, i) => `<div class="chart-legend-item"><span class="chart-legend-dot" style="background:${colors[i]}"></span>${esc(label)}${i < values.length ? ` (${esc(number(values[i]))})` : ''}</div>`).join('');
    }
    const colors = generatePalette(note, data.datasets.length);
    return data.datasets.map((series, i) => `<div class="chart-legend-item${series.hidden ? ' is-hidden' : ''}" data-series="${i}" title="Click to toggle"><span class="chart-legend-dot" style="background:${colors[i]}"></span>${esc(seriesName(series, i))}</div>`).join('');
  }

  function renderChart(note, data) {
    const container = containerOf(note);
    if (!container) return;
    ensureOptions(data);
    kit.writeRecord(container, RECORD_KEY, data);
    const drawing = { bar: renderBarChart, line: renderLineChart, pie: renderPieChart }[data.chartType] || renderBarChart;
    const types = TYPES.map((type) => {
      const label = type[0].toUpperCase() + type.slice(1);
      return `<button type="button" class="chart-type-btn${type === data.chartType ? ' active' : ''}" data-chart-type="${type}" title="${label} Chart">${label}</button>`;
    }).join('');
    container.innerHTML = `<div class="note-type-toolbar">${types}<span class="note-type-toolbar-sep"></span>`
      + '<button type="button" class="chart-edit-btn" title="Edit Data">Edit</button></div>'
      + `<div class="chart-svg">${drawing(note, data)}</div><div class="chart-legend">${renderLegend(note, data)}</div>`;
  }

  // --- data editor ----------------------------------------------------------------------

  function editorText(data) {
    const header = ['Label', ...data.datasets.map((series) => series.label || 'Series')].join(',');
    const rows = data.labels.map((label, i) => [label, ...data.datasets.map((series) => (series.values[i] === undefined ? 0 : series.values[i]))].join(','));
    return [header, ...rows].join('\n');
  }

  function toggleDataEditor(note) {
    const container = containerOf(note);
    const open = container.querySelector('.chart-data-editor');
    if (open) {
      open.remove();
      return;
    }
    const editor = document.createElement('div');
    editor.className = 'chart-data-editor';
    editor.innerHTML = '<div class="chart-data-help">Label,Series1,Series2,... (first row = header)</div>'
      + '<textarea class="chart-data-input" spellcheck="false"></textarea><button type="button" class="chart-data-apply">Apply</button>';
    editor.querySelector('textarea').value = editorText(recordOf(note));
    container.querySelector('.chart-svg').before(editor);
  }

  function parseEditorText(input, data) {
    const lines = input.trim().split('\n').map((line) => line.trim()).filter(Boolean);
    if (!lines.length) return null;
    const fields = (line) => line.split(',').map((field) => field.trim());
    const second = fields(lines[0])[1];
    const hasHeader = second === undefined || !Number.isFinite(parseFloat(second));
    const names = hasHeader ? fields(lines[0]).slice(1) : [];
    const rows = (hasHeader ? lines.slice(1) : lines).slice(0, MAX_LABELS).map(fields);
    const count = Math.min(Math.max(...rows.map((row) => row.length - 1), names.length, 1), MAX_SERIES);
    return {
      ...data,
      labels: rows.map((row) => text(row[0], MAX_TEXT)),
      datasets: Array.from({ length: count }, (_, s) => ({
        label: text(names[s] || data.datasets[s]?.label || `Series ${s + 1}`, MAX_TEXT),
        values: rows.map((row) => number(row[s + 1])),
        hidden: false,
      })),
    };
  }

  // --- behaviour ------------------------------------------------------------------------

  function changed(note, data) {
    renderChart(note, data);
    kit.commitEdit(note);
  }

  function onClick(note, event) {
    const target = event.target;
    const typeButton = target.closest('.chart-type-btn');
    if (typeButton) return changed(note, { ...recordOf(note), chartType: typeButton.dataset.chartType });
    if (target.closest('.chart-edit-btn')) return toggleDataEditor(note);
    if (target.closest('.chart-data-apply')) {
      const next = parseEditorText(containerOf(note).querySelector('.chart-data-input').value, recordOf(note));
      if (next) changed(note, next);
      return undefined;
    }
    const item = target.closest('.chart-legend-item[data-series]');
    if (item) {
      const data = recordOf(note);
      const series = data.datasets[Number(item.dataset.series)];
      if (series) {
        series.hidden = !series.hidden;
        changed(note, data);
      }
    }
    return undefined;
  }

  // --- the registry's members -----------------------------------------------------------

  const hasType = (parsed) => parsed.chartType !== undefined;

  const members = kit.recordMembers({
    recordKey: RECORD_KEY,
    containerClass: 'chart-container',
    clean: sanitizeRecord,
    defaultRecord,
    given: hasType,
    accepts: hasType,
    render: renderChart,
  });

  function initAfterMount(note) {
    const container = containerOf(note);
    if (!container) return;
    renderChart(note, recordOf(note));
    kit.wireOnce(note, container, () => container.addEventListener('click', (event) => onClick(note, event)));
  }

  function getModalControls(note) {
    const data = recordOf(note);
    const { dialogRow: row, dialogToggle: toggle } = kit;
    const field = (key, value, placeholder) => `<input type="text" data-key="${key}" value="${esc(value)}" placeholder="${esc(placeholder)}">`;
    const options = TYPES.map((type) => `<option value="${type}"${type === data.chartType ? ' selected' : ''}>${type[0].toUpperCase()}${type.slice(1)}</option>`).join('');
    return kit.dialogGroup('', row('Chart Type', `<select data-key="chartType">${options}</select>`)
      + row('Chart Title', field('title', data.title, 'Untitled chart'))
      + row('Show Gridlines', toggle('showGridlines', data.options.showGridlines))
      + row('Show Data Labels', toggle('showLabels', data.options.showLabels))
      + row('Pie Percentages', toggle('showPercentages', data.options.showPercentages))
      + row('X Axis Label', field('xAxisLabel', data.options.xAxisLabel, 'e.g. Month'))
      + row('Y Axis Label', field('yAxisLabel', data.options.yAxisLabel, 'e.g. Revenue ($)')));
  }

  function applyModalChanges(note, changes) {
    const data = recordOf(note);
    for (const [key, value] of Object.entries(changes || {})) {
      if (key === 'chartType' || key === 'title') data[key] = value;
      else if (SWITCHES.includes(key) || CAPTIONS.includes(key)) data.options[key] = value;
    }
    renderChart(note, sanitizeRecord(data));
  }

  window.NoteTypeRegistry.register({
    name: 'chart',
    label: 'Chart',
    icon: ICON,
    category: 'advanced',
    description: 'Bar, line, and pie charts from data',
    borderCapable: true,
    builtin: false,
    defaultWidth: '420px',
    defaultHeight: '340px',
    contentFormat: 'json',
    ...members,
    initAfterMount,
    onResize: (note) => renderChart(note, recordOf(note)),
    getModalControls,
    applyModalChanges,
    renderChart,
    generatePalette,
  });
  console.log('[NoteType] Chart v2.0 registered');
})();
