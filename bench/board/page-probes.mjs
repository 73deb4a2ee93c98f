// Code that runs inside the page (each function is sent whole through evaluate, so none of them
// may use anything from this module). The probes only watch: they time what the page's own
// handlers do with real input and never call into the measured work themselves.

// window.__bench: frame recording, latency from an input event to the frame painted after the
// work it started, call timing of a published function, and helpers to place the view.
export function installProbes() {
  if (window.__bench) return;

  // Resolves after the next frame has been produced: a message posted from a frame callback is
  // handled once that frame's style, layout and paint are done.
  function afterNextPaint() {
    return new Promise((resolve) => requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(0);
    }));
  }

  const bench = { results: Object.create(null), starts: Object.create(null), timings: Object.create(null), frames: null, afterNextPaint };

  bench.startFrames = () => {
    const times = [];
    bench.frames = times;
    const loop = (time) => {
      if (bench.frames !== times) return;
      times.push(time);
      requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
  };

  // Frame-to-frame intervals since startFrames, in ms.
  bench.stopFrames = () => {
    const times = bench.frames || [];
    bench.frames = null;
    return times.slice(1).map((time, index) => time - times[index]);
  };

  // The time from the next `event` (optionally of one key) to the frame after the work it started;
  // with `completes`, the work ends when that published function's promise settles.
  bench.arm = (name, { event, key = null, completes = null }) => {
    delete bench.results[name];
    let start = null;
    const finish = () => afterNextPaint().then((end) => { bench.results[name] = end - start; });
    const onEvent = (e) => {
      if (key && e.key !== key) return;
      window.removeEventListener(event, onEvent, true);
      start = e.timeStamp;
      bench.starts[name] = start;
      if (!completes) finish();
    };
    window.addEventListener(event, onEvent, { capture: true, passive: true });
    if (completes) {
      const original = window[completes];
      window[completes] = function benchCompletion(...args) {
        window[completes] = original;
        if (start === null) start = performance.now();
        bench.starts[name] = start;
        const result = original.apply(this, args);
        Promise.resolve(result).finally(finish);
        return result;
      };
    }
  };

  bench.result = (name) => (name in bench.results ? bench.results[name] : null);

  // Time from the start of an armed measurement until the page keeps its frames: the end of the
  // last frame over `longMs` before `quietMs` without one (timers and background work after the
  // first frame count too).
  bench.settled = (name, longMs = 50, quietMs = 1500) => new Promise((resolve) => {
    const start = bench.starts[name];
    let last = performance.now();
    let lastLong = bench.results[name] + start;
    const loop = (time) => {
      if (time - last > longMs) lastLong = time;
      last = time;
      if (time - lastLong > quietMs || time - start > 120000) resolve(lastLong - start);
      else requestAnimationFrame(loop);
    };
    requestAnimationFrame(loop);
  });

  // Times every call of a published function until untime is called; returns the durations in ms.
  bench.time = (name) => {
    const original = window[name];
    const durations = [];
    bench.timings[name] = { original, durations };
    window[name] = function benchTimed(...args) {
      const started = performance.now();
      try {
        return original.apply(this, args);
      } finally {
        durations.push(performance.now() - started);
      }
    };
  };

  bench.untime = (name) => {
    const entry = bench.timings[name];
    if (!entry) return [];
    window[name] = entry.original;
    delete bench.timings[name];
    return entry.durations;
  };

  const viewport = () => document.getElementById('canvas-viewport');
  const content = () => document.getElementById('canvas-content');

  // Zoom to `scale` with the board point (x, y) in the middle of the view.
  bench.viewAt = (x, y, scale) => {
    window.applyCanvasZoom(scale);
    const view = viewport();
    view.scrollLeft = x * state.scale - view.clientWidth / 2;
    view.scrollTop = y * state.scale - view.clientHeight / 2;
    return afterNextPaint();
  };

  bench.viewRect = () => {
    const rect = viewport().getBoundingClientRect();
    return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
  };

  // A client point inside the view where a press lands on the bare board (no note, no drawing, no
  // panel), searched from the given fractions of the view outwards.
  bench.emptyPoint = (fx, fy) => {
    const rect = viewport().getBoundingClientRect();
    const bare = (element) => element && (element === content() || element === viewport()
      || element.id === 'drawing-layer' || element.id === 'connection-layer' || element.id === 'hover-layer');
    for (let radius = 0; radius < 400; radius += 6) {
      for (let step = 0; step < 16; step += 1) {
        const angle = (step / 16) * 2 * Math.PI;
        const x = rect.left + rect.width * fx + Math.cos(angle) * radius;
        const y = rect.top + rect.height * fy + Math.sin(angle) * radius;
        if (x < rect.left + 4 || y < rect.top + 4 || x > rect.right - 4 || y > rect.bottom - 4) continue;
        if (bare(document.elementFromPoint(x, y))) return { x, y };
        if (radius === 0) break;
      }
    }
    return null;
  };

  function itemCentre(element) {
    if (element.classList.contains('note')) {
      return { x: (parseFloat(element.style.left) || 0) + element.offsetWidth / 2, y: (parseFloat(element.style.top) || 0) + element.offsetHeight / 2 };
    }
    const bounds = window.getTransformedLineBounds(element, state.lines[element.id]);
    return bounds ? { x: bounds.x + bounds.width / 2, y: bounds.y + bounds.height / 2 } : { x: 0, y: 0 };
  }

  function viewCentre() {
    const area = window.getVisibleViewport();
    return { x: area.x + area.width / 2, y: area.y + area.height / 2 };
  }

  // The ids of the `count` items (notes and drawings, half of each where there are enough) nearest
  // the middle of the view.
  bench.nearestItems = (count) => {
    const centre = viewCentre();
    const byDistance = (elements) => Array.from(elements, (element) => {
      const c = itemCentre(element);
      return { id: element.id, d: Math.hypot(c.x - centre.x, c.y - centre.y) };
    }).sort((a, b) => a.d - b.d);
    const notes = byDistance(document.querySelectorAll('#canvas-content > .note'));
    const drawings = byDistance(document.querySelectorAll('#drawing-layer > .drawn-line'));
    const half = Math.floor(count / 2);
    return [...notes.slice(0, count - half), ...drawings.slice(0, half)].map((entry) => entry.id);
  };

  bench.select = (ids) => {
    window.deselectNote();
    ids.forEach((id, index) => window.selectNote(id, index > 0));
    return state.selectedIds.length;
  };

  // The middle of a note's header where nothing covers it, for the note nearest the middle of the
  // view (among `ids` when given).
  bench.headerGrip = (ids = null) => {
    const centre = viewCentre();
    const pool = ids ? ids.map((id) => document.getElementById(id)).filter(Boolean)
      : Array.from(document.querySelectorAll('#canvas-content > .note'));
    const rect = viewport().getBoundingClientRect();
    const candidates = pool.filter((element) => element.classList.contains('note') && element.querySelector('.note-header'))
      .map((element) => ({ element, d: Math.hypot(itemCentre(element).x - centre.x, itemCentre(element).y - centre.y) }))
      .sort((a, b) => a.d - b.d);
    for (const { element } of candidates) {
      const header = element.querySelector('.note-header').getBoundingClientRect();
      const x = header.left + Math.min(30, header.width / 4);
      const y = header.top + header.height / 2;
      if (x < rect.left + 150 || y < rect.top + 150 || x > rect.right - 150 || y > rect.bottom - 150) continue;
      const hit = document.elementFromPoint(x, y);
      // Over a group the selection frame takes the press and drags the whole group.
      if (hit && (hit.id === 'selection-gizmo' || (hit.closest('.note-header') && hit.closest('.note') === element))) {
        return { id: element.id, x, y };
      }
    }
    return null;
  };

  // Zooms so the selection's frame fits the view with room around it; returns the rotate handle.
  bench.frameSelection = async () => {
    const bounds = window.getMultiSelectBounds?.() || null;
    const gizmo = document.getElementById('selection-gizmo');
    let box = bounds;
    if (!box) {
      box = { x: parseFloat(gizmo.style.left), y: parseFloat(gizmo.style.top), width: parseFloat(gizmo.style.width), height: parseFloat(gizmo.style.height) };
    }
    const view = viewport();
    const scale = Math.min(1, (view.clientWidth * 0.5) / box.width, (view.clientHeight * 0.5) / box.height);
    await bench.viewAt(box.x + box.width / 2, box.y + box.height / 2, scale);
    window.updateGizmo();
    await afterNextPaint();
    const handle = gizmo.querySelector('.gizmo-handle[data-handle="rot"]').getBoundingClientRect();
    const frame = gizmo.getBoundingClientRect();
    return {
      handle: { x: handle.left + handle.width / 2, y: handle.top + handle.height / 2 },
      centre: { x: frame.left + frame.width / 2, y: frame.top + frame.height / 2 },
    };
  };

  bench.counts = () => ({
    notes: document.querySelectorAll('#canvas-content > .note').length,
    images: document.querySelectorAll('#canvas-content > .note[data-type="image"]').length,
    drawings: document.querySelectorAll('#drawing-layer > .drawn-line').length,
    connections: window.Connections?.getConnections?.().size ?? 0,
    layers: window.LayerPanel?.getLayers?.().length ?? 0,
  });

  window.__bench = bench;
}

// Builds a reference board through the page's own operations (layers, note factory, pen tool,
// connections), then returns its project archive, base64-encoded.
export async function buildReferenceBoard(spec) {
  let seed = spec.seed;
  const random = () => {
    seed = (seed * 1664525 + 1013904223) >>> 0;
    return seed / 4294967296;
  };
  const centreX = state.canvasSize.width / 2;
  const centreY = state.canvasSize.height / 2;
  const left = centreX - spec.area.width / 2;
  const top = centreY - spec.area.height / 2;
  const pause = () => new Promise((resolve) => setTimeout(resolve, 0));

  // Layers: the board starts with one.
  if (!window.LayerPanel.getLayers().length) window.LayerPanel.init?.();
  while (window.LayerPanel.getLayers().length < spec.layers) window.LayerPanel.addLayer();
  const layerIds = window.LayerPanel.getLayers().map((layer) => layer.id);

  // Pictures: distinct JPEG photos-to-be of 480 x 360, drawn in a canvas.
  const canvas = document.createElement('canvas');
  canvas.width = 480;
  canvas.height = 360;
  const paint = canvas.getContext('2d');
  function picture(index) {
    const gradient = paint.createLinearGradient(0, 0, 480, 360);
    gradient.addColorStop(0, `hsl(${(index * 37) % 360}, 60%, 55%)`);
    gradient.addColorStop(1, `hsl(${(index * 37 + 120) % 360}, 50%, 35%)`);
    paint.fillStyle = gradient;
    paint.fillRect(0, 0, 480, 360);
    for (let i = 0; i < 40; i += 1) {
      paint.fillStyle = `hsla(${Math.floor(random() * 360)}, 70%, 60%, 0.5)`;
      paint.beginPath();
      paint.arc(random() * 480, random() * 360, 10 + random() * 50, 0, 2 * Math.PI);
      paint.fill();
    }
    paint.fillStyle = '#ffffff';
    paint.font = '48px sans-serif';
    paint.fillText(`#${index}`, 20, 60);
    return canvas.toDataURL('image/jpeg', 0.85);
  }

  const KINDS = ['regular', 'regular', 'regular', 'sticky', 'checklist', 'code', 'plaintext'];
  const WORDS = ['plan', 'review', 'idea', 'sketch', 'meeting', 'draft', 'budget', 'launch', 'notes', 'todo', 'research', 'design'];
  const text = (count) => Array.from({ length: count }, () => WORDS[Math.floor(random() * WORDS.length)]).join(' ');
  function noteContent(kind) {
    if (kind === 'code') return `function ${WORDS[Math.floor(random() * WORDS.length)]}() {\n  return ${Math.floor(random() * 100)};\n}`;
    if (kind === 'plaintext' || kind === 'sticky' || kind === 'checklist') return text(6);
    return `<p>${text(12)}</p><p>${text(8)}</p>`;
  }

  const columns = Math.ceil(Math.sqrt((spec.notes * spec.area.width) / spec.area.height));
  const rows = Math.ceil(spec.notes / columns);
  const cellW = spec.area.width / columns;
  const cellH = spec.area.height / rows;
  const imageEvery = Math.floor(spec.notes / spec.images);
  const noteIds = [];
  let images = 0;
  for (let i = 0; i < spec.notes; i += 1) {
    const x = left + (i % columns) * cellW + random() * (cellW * 0.2);
    const y = top + Math.floor(i / columns) * cellH + random() * (cellH * 0.2);
    const layer = layerIds[Math.floor((i / spec.notes) * layerIds.length) % layerIds.length];
    let id;
    if (i % imageEvery === 0 && images < spec.images) {
      images += 1;
      id = window.createNote(x, y, `Picture ${images}`, 'image', { content: picture(images), w: '240px', h: '180px', layer });
    } else {
      const kind = KINDS[i % KINDS.length];
      id = window.createNote(x, y, text(2), kind, { content: noteContent(kind), layer, lang: kind === 'code' ? 'javascript' : undefined });
    }
    noteIds.push(id);
    if (i % 200 === 199) await pause();
  }

  // Pen strokes of about `points` points each, wandering from a random start.
  const COLORS = ['#333333', '#e53935', '#1e88e5', '#43a047', '#8e24aa', '#fb8c00'];
  window.setTool('pen');
  const perLayer = Math.ceil(spec.strokes / layerIds.length);
  for (let i = 0; i < spec.strokes; i += 1) {
    if (i % perLayer === 0) window.LayerPanel.selectLayer(layerIds[Math.floor(i / perLayer)]);
    state.strokeColor = COLORS[i % COLORS.length];
    state.strokeWidth = 2 + (i % 4);
    state.strokeOpacity = 1;
    state.isDashed = false;
    state.hasArrow = false;
    let x = left + random() * spec.area.width;
    let y = top + random() * spec.area.height;
    let heading = random() * 2 * Math.PI;
    const count = spec.points - 10 + Math.floor(random() * 21);
    window.startDrawing(x, y);
    for (let p = 1; p < count; p += 1) {
      heading += (random() - 0.5) * 0.6;
      x += Math.cos(heading) * 4;
      y += Math.sin(heading) * 4;
      window.updateDrawing(Math.round(x * 10) / 10, Math.round(y * 10) / 10, false);
    }
    window.finishDrawing();
    if (i % 100 === 99) await pause();
  }
  window.setTool('move');
  window.LayerPanel.selectLayer(window.LayerPanel.ALL_LAYER_ID);

  // Connections between neighbouring notes.
  for (let i = 0; i < spec.connections; i += 1) {
    const a = Math.floor(random() * (noteIds.length - columns - 1));
    const b = a + (random() < 0.5 ? 1 : columns);
    window.Connections.connect([noteIds[a], noteIds[b]]);
  }
  window.centerCanvasView();

  const bytes = await window.buildProjectArchiveBytes();
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return { archive: btoa(binary), counts: window.__bench.counts() };
}
