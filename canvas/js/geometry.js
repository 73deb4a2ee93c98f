// Geometry and hit testing: a drawing's path data as a list of board points (curves and arcs
// sampled, the drawing's own transform applied), tested against a rectangle or a polygon.
(function () {
  'use strict';

  const CURVE_SAMPLES = 5;
  const ARC_SAMPLES = 8;
  const DEFAULT_STROKE_WIDTH = 2;

  // Full SVG number syntax: signs, leading dots, exponents; "10-5" and "1.5.5" are two numbers.
  const NUMBER_PATTERN = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/y;
  const COMMAND_LETTERS = 'MmLlHhVvCcSsQqTtAaZz';
  const SEPARATORS = ' \t\n\r\f,';

  const pointCache = new WeakMap();
  const boundsCache = new WeakMap();
  // Check bounds carried from a drawing's box, kept while its path data and transform stay: a
  // selection on a large board tests thousands of drawings, nearly all of them far away.
  const roughCache = new WeakMap();

  // Splits path data into commands with their numbers. Unknown letters become commands that are
  // skipped later; an unreadable character ends the path, as it ends what the browser draws.
  function tokenizePath(d) {
    const commands = [];
    let current = null;
    let i = 0;
    while (i < d.length) {
      const ch = d[i];
      if (SEPARATORS.includes(ch)) { i += 1; continue; }
      if (/[A-Za-z]/.test(ch) && ch !== 'e' && ch !== 'E') {
        current = { letter: ch, args: [] };
        commands.push(current);
        i += 1;
        continue;
      }
      if (!current) break;
      // Arc flags are single digits and may be written without separators ("a5 5 0 0110 10").
      const slot = current.args.length % 7;
      if ((current.letter === 'A' || current.letter === 'a') && (slot === 3 || slot === 4)) {
        if (ch !== '0' && ch !== '1') break;
        current.args.push(ch === '1' ? 1 : 0);
        i += 1;
        continue;
      }
      NUMBER_PATTERN.lastIndex = i;
      const match = NUMBER_PATTERN.exec(d);
      if (!match) break;
      const value = Number(match[0]);
      if (!Number.isFinite(value)) break;
      current.args.push(value);
      i = NUMBER_PATTERN.lastIndex;
    }
    return commands;
  }

  function sampleQuadratic(out, p0, c, p1) {
    for (let k = 1; k <= CURVE_SAMPLES; k += 1) {
      const t = k / CURVE_SAMPLES;
      const u = 1 - t;
      out.push({
        x: u * u * p0.x + 2 * u * t * c.x + t * t * p1.x,
        y: u * u * p0.y + 2 * u * t * c.y + t * t * p1.y,
      });
    }
  }

  function sampleCubic(out, p0, c1, c2, p1) {
    for (let k = 1; k <= CURVE_SAMPLES; k += 1) {
      const t = k / CURVE_SAMPLES;
      const u = 1 - t;
      const a = u * u * u;
      const b = 3 * u * u * t;
      const c = 3 * u * t * t;
      const e = t * t * t;
      out.push({
        x: a * p0.x + b * c1.x + c * c2.x + e * p1.x,
        y: a * p0.y + b * c1.y + c * c2.y + e * p1.y,
      });
    }
  }

  function vectorAngle(ux, uy, vx, vy) {
    return Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  }

  // Samples an elliptical arc on the real ellipse (endpoint to centre parameterisation, with the
  // radii scaled up when they cannot reach the end point).
  function sampleArc(out, from, rxIn, ryIn, rotationDeg, largeArc, sweep, to) {
    if (from.x === to.x && from.y === to.y) return;
    let rx = Math.abs(rxIn);
    let ry = Math.abs(ryIn);
    if (rx === 0 || ry === 0) {
      for (let k = 1; k <= ARC_SAMPLES; k += 1) {
        const t = k / ARC_SAMPLES;
        out.push({ x: from.x + (to.x - from.x) * t, y: from.y + (to.y - from.y) * t });
      }
      return;
    }
    const phi = (rotationDeg * Math.PI) / 180;
    const cos = Math.cos(phi);
    const sin = Math.sin(phi);
    const hx = (from.x - to.x) / 2;
    const hy = (from.y - to.y) / 2;
    const x1 = cos * hx + sin * hy;
    const y1 = -sin * hx + cos * hy;
    const lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
      const grow = Math.sqrt(lambda);
      rx *= grow;
      ry *= grow;
    }
    const rx2 = rx * rx;
    const ry2 = ry * ry;
    const denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    const numerator = rx2 * ry2 - denominator;
    let coefficient = denominator === 0 ? 0 : Math.sqrt(Math.max(0, numerator / denominator));
    if (Boolean(largeArc) === Boolean(sweep)) coefficient = -coefficient;
    const cxPrime = (coefficient * rx * y1) / ry;
    const cyPrime = (-coefficient * ry * x1) / rx;
    const cx = cos * cxPrime - sin * cyPrime + (from.x + to.x) / 2;
    const cy = sin * cxPrime + cos * cyPrime + (from.y + to.y) / 2;
    const ux = (x1 - cxPrime) / rx;
    const uy = (y1 - cyPrime) / ry;
    const vx = (-x1 - cxPrime) / rx;
    const vy = (-y1 - cyPrime) / ry;
    const startAngle = vectorAngle(1, 0, ux, uy);
    let sweepAngle = vectorAngle(ux, uy, vx, vy);
    if (!sweep && sweepAngle > 0) sweepAngle -= 2 * Math.PI;
    if (sweep && sweepAngle < 0) sweepAngle += 2 * Math.PI;
    for (let k = 1; k < ARC_SAMPLES; k += 1) {
      const angle = startAngle + (sweepAngle * k) / ARC_SAMPLES;
      const ex = rx * Math.cos(angle);
      const ey = ry * Math.sin(angle);
      out.push({ x: cx + ex * cos - ey * sin, y: cy + ex * sin + ey * cos });
    }
    out.push({ x: to.x, y: to.y });
  }

  // Path data to board points. Extra argument groups repeat their command (after a move they
  // draw lines), as the browser draws them.
  function parsePath(d) {
    const points = [];
    if (typeof d !== 'string' || !d) return points;
    let cur = { x: 0, y: 0 };
    let start = { x: 0, y: 0 };
    let lastCubicControl = null;
    let lastQuadControl = null;
    for (const { letter, args } of tokenizePath(d)) {
      const upper = letter.toUpperCase();
      const relative = letter !== upper;
      const base = () => (relative ? cur : { x: 0, y: 0 });
      let cubicControl = null;
      let quadControl = null;
      switch (upper) {
        case 'M':
          for (let i = 0; i + 1 < args.length; i += 2) {
            const p = { x: base().x + args[i], y: base().y + args[i + 1] };
            if (i === 0) start = p;
            points.push(p);
            cur = p;
          }
          break;
        case 'L':
          for (let i = 0; i + 1 < args.length; i += 2) {
            cur = { x: base().x + args[i], y: base().y + args[i + 1] };
            points.push(cur);
          }
          break;
        case 'H':
          for (const value of args) {
            cur = { x: (relative ? cur.x : 0) + value, y: cur.y };
            points.push(cur);
          }
          break;
        case 'V':
          for (const value of args) {
            cur = { x: cur.x, y: (relative ? cur.y : 0) + value };
            points.push(cur);
          }
          break;
        case 'Q':
        case 'T': {
          const size = upper === 'Q' ? 4 : 2;
          for (let i = 0; i + size - 1 < args.length; i += size) {
            const o = base();
            let control;
            if (upper === 'Q') {
              control = { x: o.x + args[i], y: o.y + args[i + 1] };
            } else {
              const previous = quadControl || lastQuadControl;
              control = previous ? { x: 2 * cur.x - previous.x, y: 2 * cur.y - previous.y } : cur;
            }
            const end = { x: o.x + args[i + size - 2], y: o.y + args[i + size - 1] };
            sampleQuadratic(points, cur, control, end);
            quadControl = control;
            cur = end;
          }
          break;
        }
        case 'C':
        case 'S': {
          const size = upper === 'C' ? 6 : 4;
          for (let i = 0; i + size - 1 < args.length; i += size) {
            const o = base();
            let first;
            if (upper === 'C') {
              first = { x: o.x + args[i], y: o.y + args[i + 1] };
            } else {
              const previous = cubicControl || lastCubicControl;
              first = previous ? { x: 2 * cur.x - previous.x, y: 2 * cur.y - previous.y } : cur;
            }
            const second = { x: o.x + args[i + size - 4], y: o.y + args[i + size - 3] };
            const end = { x: o.x + args[i + size - 2], y: o.y + args[i + size - 1] };
            sampleCubic(points, cur, first, second, end);
            cubicControl = second;
            cur = end;
          }
          break;
        }
        case 'A':
          for (let i = 0; i + 6 < args.length; i += 7) {
            const o = base();
            const end = { x: o.x + args[i + 5], y: o.y + args[i + 6] };
            sampleArc(points, cur, args[i], args[i + 1], args[i + 2], args[i + 3], args[i + 4], end);
            cur = end;
          }
          break;
        case 'Z':
          if (cur.x !== start.x || cur.y !== start.y) points.push({ x: start.x, y: start.y });
          cur = start;
          break;
        default:
          break;
      }
      lastCubicControl = cubicControl;
      lastQuadControl = quadControl;
    }
    return points;
  }

  // Only the transform fields shape the cached geometry (path data changes invalidate the cache);
  // stringifying the whole state cost more than the lookup saved.
  function stateKey(lineState) {
    if (!lineState) return '';
    const scale = lineState.scale || {};
    const translate = lineState.translate || {};
    return `${lineState.rotation}|${scale.x}|${scale.y}|${translate.x}|${translate.y}`;
  }

  // A number read from state or markup, else the fallback (null and '' count as missing, as they
  // are what a NaN or an empty field becomes in a saved file).
  function finiteOr(value, fallback) {
    if (value === null || value === '') return fallback;
    const number = Number(value);
    return Number.isFinite(number) ? number : fallback;
  }

  // The smallest box around a list of points, as its extreme coordinates.
  function getPointExtent(points) {
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (const p of points) {
      if (p.x < minX) minX = p.x;
      if (p.x > maxX) maxX = p.x;
      if (p.y < minY) minY = p.y;
      if (p.y > maxY) maxY = p.y;
    }
    return { minX, minY, maxX, maxY };
  }

  function localCentre(lineElement, lineState) {
    const bounds = window.getLineLocalBounds(lineElement, lineState);
    return { x: bounds.centerX, y: bounds.centerY };
  }

  // The drawing's own transform (scale and rotation about its local centre, then the shift) as a
  // function of a point.
  function lineTransform(lineElement, lineState) {
    const c = localCentre(lineElement, lineState);
    const sx = finiteOr(lineState.scale && lineState.scale.x, 1);
    const sy = finiteOr(lineState.scale && lineState.scale.y, 1);
    const tx = finiteOr(lineState.translate && lineState.translate.x, 0);
    const ty = finiteOr(lineState.translate && lineState.translate.y, 0);
    const theta = (finiteOr(lineState.rotation, 0) * Math.PI) / 180;
    const cos = Math.cos(theta);
    const sin = Math.sin(theta);
    return (p) => {
      const dx = (p.x - c.x) * sx;
      const dy = (p.y - c.y) * sy;
      return { x: dx * cos - dy * sin + c.x + tx, y: dx * sin + dy * cos + c.y + ty };
    };
  }

  function getTransformedPathPoints(lineElement, lineState) {
    if (!lineElement) return [];
    const key = stateKey(lineState);
    const cached = pointCache.get(lineElement);
    if (cached && cached.key === key) return cached.points;
    const parsed = parsePath(lineElement.getAttribute('d'));
    if (!lineState || parsed.length === 0) return parsed;
    const points = parsed.map(lineTransform(lineElement, lineState));
    pointCache.set(lineElement, { key, points });
    return points;
  }

  function getTransformedLineBounds(lineElement, lineState) {
    if (!lineElement) return null;
    const key = stateKey(lineState);
    const cached = boundsCache.get(lineElement);
    if (cached && cached.key === key) return cached.bounds;
    const points = getTransformedPathPoints(lineElement, lineState);
    if (points.length === 0) return null;
    const { minX, minY, maxX, maxY } = getPointExtent(points);
    const width = finiteOr(parseFloat(lineElement.getAttribute('stroke-width')), DEFAULT_STROKE_WIDTH);
    const bounds = { x: minX - width / 2, y: minY - width / 2, width: maxX - minX + width, height: maxY - minY + width };
    boundsCache.set(lineElement, { key, bounds });
    return bounds;
  }

  // Bounds that hold every point of the drawing, for ruling drawings out: the exact ones once its
  // points are known, before that its measured box carried through its transform, so the first
  // selection on a freshly opened board parses only the drawings near it.
  function getLineCheckBounds(lineElement, lineState) {
    if (!lineElement) return null;
    const cached = boundsCache.get(lineElement);
    const key = stateKey(lineState);
    if (cached && cached.key === key) return cached.bounds;
    const points = pointCache.get(lineElement);
    if (points && points.key === key) return getTransformedLineBounds(lineElement, lineState);
    const d = lineElement.getAttribute('d');
    const rough = roughCache.get(lineElement);
    if (rough && rough.key === key && rough.d === d) return rough.bounds;
    const outer = window.getLineOuterBounds(lineElement, lineState);
    if (!outer) return getTransformedLineBounds(lineElement, lineState);
    const corners = [
      { x: outer.x, y: outer.y },
      { x: outer.x + outer.width, y: outer.y },
      { x: outer.x, y: outer.y + outer.height },
      { x: outer.x + outer.width, y: outer.y + outer.height },
    ];
    const { minX, minY, maxX, maxY } = getPointExtent(lineState ? corners.map(lineTransform(lineElement, lineState)) : corners);
    const bounds = { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
    roughCache.set(lineElement, { key, d, bounds });
    return bounds;
  }

  function invalidateGeometryCache(lineElement) {
    if (!lineElement) return;
    pointCache.delete(lineElement);
    boundsCache.delete(lineElement);
    roughCache.delete(lineElement);
  }

  function pointInRect(x, y, rx, ry, rw, rh) {
    return x >= rx && x <= rx + rw && y >= ry && y <= ry + rh;
  }

  function ccw(ax, ay, bx, by, cx, cy) {
    return (cy - ay) * (bx - ax) > (by - ay) * (cx - ax);
  }

  function segmentsIntersect(ax, ay, bx, by, cx, cy, dx, dy) {
    return ccw(ax, ay, cx, cy, dx, dy) !== ccw(bx, by, cx, cy, dx, dy)
      && ccw(ax, ay, bx, by, cx, cy) !== ccw(ax, ay, bx, by, dx, dy);
  }

  function pathIntersectsRect(points, rx, ry, rw, rh) {
    if (!points || points.length === 0) return false;
    for (const p of points) {
      if (pointInRect(p.x, p.y, rx, ry, rw, rh)) return true;
    }
    const right = rx + rw;
    const bottom = ry + rh;
    for (let i = 1; i < points.length; i += 1) {
      const a = points[i - 1];
      const b = points[i];
      if (segmentsIntersect(a.x, a.y, b.x, b.y, rx, ry, right, ry)
        || segmentsIntersect(a.x, a.y, b.x, b.y, rx, bottom, right, bottom)
        || segmentsIntersect(a.x, a.y, b.x, b.y, rx, ry, rx, bottom)
        || segmentsIntersect(a.x, a.y, b.x, b.y, right, ry, right, bottom)) return true;
    }
    return false;
  }

  function pointInPolygonCheck(x, y, polygon) {
    let inside = false;
    for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i, i += 1) {
      const xi = polygon[i].x;
      const yi = polygon[i].y;
      const xj = polygon[j].x;
      const yj = polygon[j].y;
      if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  }

  function segmentIntersectsPolygonEdge(ax, ay, bx, by, polygon) {
    const n = polygon.length;
    for (let i = 0; i < n; i += 1) {
      const c = polygon[i];
      const d = polygon[(i + 1) % n];
      if (segmentsIntersect(ax, ay, bx, by, c.x, c.y, d.x, d.y)) return true;
    }
    return false;
  }

  // A lasso is tested against thousands of drawings; its extent is worked out once per outline
  // (the lasso grows by appending points while it is drawn).
  const polygonExtents = new WeakMap();
  function polygonExtent(polygon) {
    const cached = polygonExtents.get(polygon);
    if (cached && cached.length === polygon.length) return cached.extent;
    const extent = getPointExtent(polygon);
    polygonExtents.set(polygon, { length: polygon.length, extent });
    return extent;
  }

  // The points form one chain: when no segment crosses the outline, the chain lies wholly inside
  // or wholly outside, so its first point decides. Segments beside the outline's box are skipped.
  function pathIntersectsPolygon(points, polygon) {
    if (!points || points.length === 0 || !polygon || polygon.length < 3) return false;
    if (pointInPolygonCheck(points[0].x, points[0].y, polygon)) return true;
    const { minX, minY, maxX, maxY } = polygonExtent(polygon);
    for (let i = 1; i < points.length; i += 1) {
      const a = points[i - 1];
      const b = points[i];
      if (Math.max(a.x, b.x) < minX || Math.min(a.x, b.x) > maxX
        || Math.max(a.y, b.y) < minY || Math.min(a.y, b.y) > maxY) continue;
      if (segmentIntersectsPolygonEdge(a.x, a.y, b.x, b.y, polygon)) return true;
    }
    return false;
  }

  function boundsApart(bounds, x, y, w, h) {
    return bounds.x > x + w || bounds.x + bounds.width < x || bounds.y > y + h || bounds.y + bounds.height < y;
  }

  function lineIntersectsRect(lineElement, lineState, selX, selY, selW, selH) {
    const bounds = getLineCheckBounds(lineElement, lineState);
    if (!bounds || boundsApart(bounds, selX, selY, selW, selH)) return false;
    return pathIntersectsRect(getTransformedPathPoints(lineElement, lineState), selX, selY, selW, selH);
  }

  function lineIntersectsPolygon(lineElement, lineState, polygon) {
    if (!polygon || polygon.length < 3) return false;
    const bounds = getLineCheckBounds(lineElement, lineState);
    if (!bounds) return false;
    const { minX, minY, maxX, maxY } = polygonExtent(polygon);
    if (boundsApart(bounds, minX, minY, maxX - minX, maxY - minY)) return false;
    return pathIntersectsPolygon(getTransformedPathPoints(lineElement, lineState), polygon);
  }

  Object.assign(window, {
    finiteOr,
    getPointExtent,
    parsePath,
    getTransformedPathPoints,
    getTransformedLineBounds,
    invalidateGeometryCache,
    pointInRect,
    segmentsIntersect,
    pathIntersectsRect,
    pointInPolygonCheck,
    segmentIntersectsPolygonEdge,
    pathIntersectsPolygon,
    lineIntersectsRect,
    lineIntersectsPolygon,
  });
})();
