// The drawn path element's geometry: point lists, their smoothed path data (quadratic through
// midpoints, or Catmull-Rom as cubics for editable lines), arrowheads, bounds and the editable
// vertices kept in a drawing's line state.
(function () {
  'use strict';

  const DEFAULT_STROKE_WIDTH = 2;
  const ARROW_MIN_LENGTH = 10;
  const ARROW_LENGTH_PER_WIDTH = 4;
  const SPLINE_SAMPLES = 12;

  // Path element -> {d, box}: the browser's box of the path data last measured. Measuring lays
  // out the whole drawing layer when anything in it changed, so one measurement per path data.
  const measuredBoxes = new WeakMap();
  // Path element -> {d, box}: a box around every point and control point of the path data last
  // written from the line's points, so ruling a drawing out needs neither a parse nor a layout.
  const writtenBoxes = new WeakMap();
  // Line state -> the local bounds last worked out from its points, with the inputs they came
  // from; re-sampling the spline of every stroke on each call made Select All slow.
  const localBoundsCache = new WeakMap();
  const NOT_A_POINT = Symbol('not a point');

  // Shortest text that reads back to the same number ("-0" reads as 0 and is written so).
  function formatNumber(value) {
    return Object.is(value, -0) ? '0' : String(value);
  }

  function formatPoint(p) {
    return `${formatNumber(p.x)} ${formatNumber(p.y)}`;
  }

  const { finiteOr } = window;

  function cloneLinePoints(points) {
    if (!Array.isArray(points)) return [];
    return points.map((p) => ({ x: Number(p && p.x), y: Number(p && p.y) }));
  }

  function cloneLineScale(scale) {
    return { x: finiteOr(scale && scale.x, 1), y: finiteOr(scale && scale.y, 1) };
  }

  function cloneLineTranslate(translate) {
    return { x: finiteOr(translate && translate.x, 0), y: finiteOr(translate && translate.y, 0) };
  }

  function normalizeLinePoints(points) {
    if (!Array.isArray(points)) return null;
    const valid = [];
    for (const p of points) {
      if (!p || typeof p !== 'object') continue;
      const x = window.ItemRecords.finiteNumber(p.x);
      const y = window.ItemRecords.finiteNumber(p.y);
      if (x !== null && y !== null) valid.push({ x, y });
    }
    return valid.length >= 2 ? valid : null;
  }

  // normalizeLinePoints(points) !== null, without building the list.
  function hasTwoValidPoints(points) {
    if (!Array.isArray(points)) return false;
    let count = 0;
    for (const p of points) {
      if (!p || typeof p !== 'object') continue;
      if (window.ItemRecords.finiteNumber(p.x) === null || window.ItemRecords.finiteNumber(p.y) === null) continue;
      count += 1;
      if (count === 2) return true;
    }
    return false;
  }

  function readVersion(version) {
    return Number(version) === 1 ? 1 : 2;
  }

  function midpoint(a, b) {
    return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
  }

  // The piece of a quadratic path that ends at the midpoint between point i - 1 and point i.
  function quadraticSegment(points, i) {
    const previous = points[i - 1];
    const m = midpoint(previous, points[i]);
    return i === 1 ? ` L ${formatPoint(m)}` : ` Q ${formatPoint(previous)} ${formatPoint(m)}`;
  }

  function closeQuadraticPath(points, body) {
    if (points.length === 2) return `M ${formatPoint(points[0])} L ${formatPoint(points[1])}`;
    return `${body} L ${formatPoint(points[points.length - 1])}`;
  }

  function quadraticPathData(points) {
    let body = `M ${formatPoint(points[0])}`;
    for (let i = 1; i < points.length; i += 1) body += quadraticSegment(points, i);
    return closeQuadraticPath(points, body);
  }

  // Control points of the uniform Catmull-Rom segment from point i to point i + 1.
  function splineSegment(points, i) {
    const p0 = points[i - 1] || points[i];
    const p1 = points[i];
    const p2 = points[i + 1];
    const p3 = points[i + 2] || p2;
    return {
      from: p1,
      c1: { x: p1.x + (p2.x - p0.x) / 6, y: p1.y + (p2.y - p0.y) / 6 },
      c2: { x: p2.x - (p3.x - p1.x) / 6, y: p2.y - (p3.y - p1.y) / 6 },
      to: p2,
    };
  }

  function splinePathData(points) {
    if (points.length === 2) return `M ${formatPoint(points[0])} L ${formatPoint(points[1])}`;
    let d = `M ${formatPoint(points[0])}`;
    for (let i = 0; i < points.length - 1; i += 1) {
      const { c1, c2, to } = splineSegment(points, i);
      d += ` C ${formatPoint(c1)} ${formatPoint(c2)} ${formatPoint(to)}`;
    }
    return d;
  }

  function arrowLength(strokeWidth) {
    const width = Number(strokeWidth);
    if (!Number.isFinite(width)) return ARROW_MIN_LENGTH;
    return Math.max(ARROW_MIN_LENGTH, width * ARROW_LENGTH_PER_WIDTH);
  }

  function arrowWings(points, strokeWidth) {
    const tip = points[points.length - 1];
    const previous = points[points.length - 2];
    const angle = Math.atan2(tip.y - previous.y, tip.x - previous.x);
    const length = arrowLength(strokeWidth === undefined ? DEFAULT_STROKE_WIDTH : strokeWidth);
    return {
      tip,
      a: { x: tip.x - length * Math.cos(angle - Math.PI / 6), y: tip.y - length * Math.sin(angle - Math.PI / 6) },
      b: { x: tip.x - length * Math.cos(angle + Math.PI / 6), y: tip.y - length * Math.sin(angle + Math.PI / 6) },
    };
  }

  function arrowPathData(points, strokeWidth) {
    const { tip, a, b } = arrowWings(points, strokeWidth);
    return ` M ${formatPoint(tip)} L ${formatPoint(a)} M ${formatPoint(tip)} L ${formatPoint(b)}`;
  }

  // options: {pointsVersion, arrow, strokeWidth}; '' for fewer than two valid points.
  function buildLinePathDFromPoints(points, options = {}) {
    const valid = normalizeLinePoints(points);
    if (!valid) return '';
    const body = readVersion(options.pointsVersion) === 1 ? quadraticPathData(valid) : splinePathData(valid);
    return options.arrow ? body + arrowPathData(valid, options.strokeWidth) : body;
  }

  // A growing pen stroke is drawn in pieces: a piece that holds PIECE_SEGMENTS segments is
  // finished and never rewritten, and only the short last piece changes with each new point, so a
  // pointer move costs the same however long the stroke already is.
  const PIECE_SEGMENTS = 64;

  function createStrokePathBuilder(pieceSegments = PIECE_SEGMENTS) {
    let used = 0;
    let tailStart = 1;
    let tailBody = '';
    const reset = () => {
      used = 0;
      tailStart = 1;
      tailBody = '';
    };
    return {
      reset,
      // Returns the path data of the pieces finished by these points and of the last piece.
      update(points) {
        const pieces = [];
        if (points.length < used) reset();
        if (points.length < 2) return { pieces, tail: '' };
        if (used === 0) {
          used = 1;
          tailBody = `M ${formatPoint(points[0])}`;
        }
        for (; used < points.length; used += 1) {
          tailBody += quadraticSegment(points, used);
          if (used - tailStart + 1 >= pieceSegments) {
            pieces.push(tailBody);
            tailStart = used + 1;
            tailBody = `M ${formatPoint(midpoint(points[used - 1], points[used]))}`;
          }
        }
        return { pieces, tail: `${tailBody} L ${formatPoint(points[points.length - 1])}` };
      },
    };
  }

  function renderPoints(points, options = {}) {
    const valid = normalizeLinePoints(points);
    if (!valid) return [];
    let result = valid;
    if (readVersion(options.pointsVersion) === 2 && valid.length >= 3) {
      result = [valid[0]];
      for (let i = 0; i < valid.length - 1; i += 1) {
        const { from, c1, c2, to } = splineSegment(valid, i);
        for (let k = 1; k <= SPLINE_SAMPLES; k += 1) {
          const t = k / SPLINE_SAMPLES;
          const u = 1 - t;
          result.push({
            x: u * u * u * from.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * to.x,
            y: u * u * u * from.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * to.y,
          });
        }
      }
    }
    if (options.arrow) {
      const { tip, a, b } = arrowWings(valid, options.strokeWidth);
      result = result.concat([tip, a, b]);
    }
    return result;
  }

  function boxAround(minX, minY, maxX, maxY, strokeWidth) {
    const width = finiteOr(strokeWidth, DEFAULT_STROKE_WIDTH);
    let x = minX;
    let y = minY;
    let w = maxX - minX;
    let h = maxY - minY;
    if (w < width) { x -= (width - w) / 2; w = width; }
    if (h < width) { y -= (width - h) / 2; h = width; }
    return { x, y, width: w, height: h, centerX: x + w / 2, centerY: y + h / 2 };
  }

  function getLinePointBounds(points, options = {}) {
    const rendered = renderPoints(points, options);
    if (rendered.length === 0) return { x: 0, y: 0, width: 0, height: 0, centerX: 0, centerY: 0 };
    const { minX, minY, maxX, maxY } = window.getPointExtent(rendered);
    return boxAround(minX, minY, maxX, maxY, options.strokeWidth);
  }

  function resolveLine(lineLike) {
    if (!lineLike) return { element: null, id: null };
    if (typeof lineLike === 'string') return { element: document.getElementById(lineLike), id: lineLike };
    return { element: lineLike, id: lineLike.id || null };
  }

  function lineStateOf(id) {
    return id && state.lines ? state.lines[id] || null : null;
  }

  function strokeWidthOf(element) {
    return finiteOr(element && parseFloat(element.getAttribute('stroke-width')), DEFAULT_STROKE_WIDTH);
  }

  function hasArrow(element) {
    return Boolean(element && element.getAttribute && element.getAttribute('data-arrow') === 'true');
  }

  function getEditableLinePoints(lineLike) {
    const { id } = resolveLine(lineLike);
    const lineState = lineStateOf(id);
    const points = lineState && normalizeLinePoints(lineState.points);
    return points ? cloneLinePoints(points) : null;
  }

  function lineHasEditablePoints(lineLike) {
    return getEditableLinePoints(lineLike) !== null;
  }

  function getEditableLinePointsVersion(lineLike) {
    const { id } = resolveLine(lineLike);
    const lineState = lineStateOf(id);
    return readVersion(lineState && lineState.pointsVersion);
  }

  // The raw coordinates as stored (points may be edited in place), for an exact comparison.
  function pointValues(points) {
    const values = new Array(points.length * 2);
    for (let i = 0; i < points.length; i += 1) {
      const p = points[i];
      const real = p && typeof p === 'object';
      values[2 * i] = real ? p.x : NOT_A_POINT;
      values[2 * i + 1] = real ? p.y : NOT_A_POINT;
    }
    return values;
  }

  function sameValues(points, values) {
    if (points.length * 2 !== values.length) return false;
    for (let i = 0; i < points.length; i += 1) {
      const p = points[i];
      const real = p && typeof p === 'object';
      if (!Object.is(real ? p.x : NOT_A_POINT, values[2 * i])) return false;
      if (!Object.is(real ? p.y : NOT_A_POINT, values[2 * i + 1])) return false;
    }
    return true;
  }

  function cachedLocalBounds(record, options) {
    const points = record.points;
    if (!Array.isArray(points)) return null;
    const cached = localBoundsCache.get(record);
    if (cached && cached.pointsVersion === options.pointsVersion && cached.arrow === options.arrow
      && Object.is(cached.strokeWidth, options.strokeWidth) && sameValues(points, cached.values)) {
      return cached.bounds;
    }
    const editable = normalizeLinePoints(points);
    if (!editable) return null;
    const bounds = getLinePointBounds(editable, options);
    localBoundsCache.set(record, { ...options, values: pointValues(points), bounds });
    return bounds;
  }

  function getLineLocalBounds(lineLike, lineState) {
    const { element, id } = resolveLine(lineLike);
    const record = lineState || lineStateOf(id);
    const cached = record && cachedLocalBounds(record, {
      pointsVersion: readVersion(record.pointsVersion),
      arrow: hasArrow(element),
      strokeWidth: strokeWidthOf(element),
    });
    if (cached) return { ...cached };
    const box = element && measuredBox(element);
    if (!box) return { x: 0, y: 0, width: 0, height: 0, centerX: 0, centerY: 0 };
    return boxAround(box.x, box.y, box.x + box.width, box.y + box.height, strokeWidthOf(element));
  }

  // The browser's box of the path data, or null when the path is not rendered (hidden layer, not
  // yet in the page: it measures all zero) or cannot be measured.
  function measuredBox(element) {
    const d = element.getAttribute('d');
    const measured = measuredBoxes.get(element);
    if (measured && measured.d === d) return measured.box;
    try {
      const { x, y, width, height } = element.getBBox();
      if (!(x || y || width || height)) return null;
      const box = { x, y, width, height };
      measuredBoxes.set(element, { d, box });
      return box;
    } catch (error) {
      return null;
    }
  }

  // The extent of the points and control points path data built from these points holds: each
  // curve lies within its control points.
  function pathDataExtent(points, options) {
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    const add = (p) => {
      if (p.x < minX) minX = p.x;
      if (p.x > maxX) maxX = p.x;
      if (p.y < minY) minY = p.y;
      if (p.y > maxY) maxY = p.y;
    };
    points.forEach(add);
    if (readVersion(options.pointsVersion) === 2 && points.length > 2) {
      for (let i = 0; i < points.length - 1; i += 1) {
        const { c1, c2 } = splineSegment(points, i);
        add(c1);
        add(c2);
      }
    }
    if (options.arrow) {
      const { a, b } = arrowWings(points, options.strokeWidth);
      add(a);
      add(b);
    }
    return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
  }

  // The box around the path data written from the points, while the path still holds that data.
  function writtenBox(element) {
    const written = writtenBoxes.get(element);
    return written && written.d === element.getAttribute('d') ? written.box : null;
  }

  // A box sure to hold every point of a drawing, before its transform: the box of the path data
  // written from its points, else (no editable points) the measured box, widened for rounding and
  // the browser's single precision. Null when there is none to trust.
  function getLineOuterBounds(lineLike, lineState) {
    const { element, id } = resolveLine(lineLike);
    const record = lineState || lineStateOf(id);
    if (!element) return null;
    const editable = Boolean(record && hasTwoValidPoints(record.points));
    const box = editable ? writtenBox(element) : measuredBox(element);
    if (!box) return null;
    const slack = 1 + 1e-6 * (Math.abs(box.x) + Math.abs(box.y) + box.width + box.height);
    return { x: box.x - slack, y: box.y - slack, width: box.width + 2 * slack, height: box.height + 2 * slack };
  }

  function syncLinePathFromState(lineLike) {
    const { element, id } = resolveLine(lineLike);
    const lineState = lineStateOf(id);
    if (!element || !lineState) return false;
    const points = normalizeLinePoints(lineState.points);
    if (!points) return false;
    const options = {
      pointsVersion: lineState.pointsVersion,
      arrow: hasArrow(element),
      strokeWidth: strokeWidthOf(element),
    };
    const d = buildLinePathDFromPoints(points, options);
    element.setAttribute('d', d);
    // The value read back, not the built one: that is a rope of pieces, slow to compare later.
    writtenBoxes.set(element, { d: element.getAttribute('d'), box: pathDataExtent(points, options) });
    window.invalidateGeometryCache(element);
    return true;
  }

  function setLineEditablePoints(lineLike, points, options = {}) {
    const { id } = resolveLine(lineLike);
    const lineState = lineStateOf(id);
    if (!lineState) return null;
    const valid = normalizeLinePoints(points);
    if (!valid) {
      delete lineState.points;
      delete lineState.pointsVersion;
      return null;
    }
    lineState.points = cloneLinePoints(valid);
    lineState.pointsVersion = 2;
    if (options.sync !== false) syncLinePathFromState(lineLike);
    return lineState.points;
  }

  // Writes path data for the points; with fewer than two valid points the path keeps its data.
  function renderSmoothLine(pathEl, points, options = {}) {
    if (!pathEl) return;
    const d = buildLinePathDFromPoints(points, options);
    if (!d) return;
    pathEl.setAttribute('d', d);
    window.invalidateGeometryCache(pathEl);
  }

  Object.assign(window, {
    cloneLinePoints,
    cloneLineScale,
    cloneLineTranslate,
    normalizeLinePoints,
    getLinePointBounds,
    buildLinePathDFromPoints,
    getLineLocalBounds,
    getLineOuterBounds,
    lineHasEditablePoints,
    getEditableLinePoints,
    getEditableLinePointsVersion,
    syncLinePathFromState,
    setLineEditablePoints,
    renderSmoothLine,
    createStrokePathBuilder,
  });
})();
