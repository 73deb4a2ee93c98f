// The optional one-line status panel in the board's upper left corner: frame rate, item counts,
// the project's estimated saved size, zoom, pointer position and the cloud sync state. Nothing
// runs while it is off.
(function () {
  'use strict';

  const REFRESH_MS = 250;
  const RATE_WINDOW_MS = 1000;
  // Serialising a large board is expensive: at most once per this span, and only after a change.
  const SIZE_ESTIMATE_MIN_MS = 2000;
  const KB = 1024;
  const MB = 1024 * 1024;
  const HOST_GAP_PX = 8;
  const HOST_MIN_TOP_PX = 8;
  const BROWSER_GAP_PX = 3;
  const BROWSER_MIN_TOP_PX = 4;
  const LEFT_PX = 6;

  // Sync state -> the chip's class suffix and text.
  const SYNC_CHIPS = {
    syncing: { kind: 'syncing', text: () => 'Syncing' },
    queued: { kind: 'queued', text: (count) => `Queued ${count}` },
    offline: { kind: 'offline', text: (count) => (count > 0 ? `Offline (${count})` : 'Offline') },
    error: { kind: 'error', text: (count) => (count > 0 ? `Sync Error (${count})` : 'Sync Error') },
    synced: { kind: 'synced', text: () => 'Synced' },
  };
  const LOCAL_CHIP = { kind: 'local', text: () => 'Local' };

  const frames = { count: 0, since: 0, rate: 0, request: 0 };
  const size = { text: '0 KB', at: -Infinity };
  let refreshTimer = null;

  window.fileSizeDirty = false;

  const panel = () => window.boardElement('perfStats');

  function formatBytes(bytes) {
    if (bytes < KB) return `${bytes} B`;
    if (bytes < MB) return `${(bytes / KB).toFixed(1)} KB`;
    return `${(bytes / MB).toFixed(2)} MB`;
  }

  function projectBytes() {
    const text = JSON.stringify(window.serializeProjectData());
    let bytes = new TextEncoder().encode(text).length;
    for (const blob of window.ResourceManager.runtimeBlobs.values()) bytes += Number(blob?.size) || 0;
    return bytes;
  }

  function refreshSizeEstimate(now) {
    if (!window.fileSizeDirty || now - size.at <= SIZE_ESTIMATE_MIN_MS) return;
    window.fileSizeDirty = false;
    size.at = now;
    try {
      size.text = formatBytes(projectBytes());
    } catch (error) {
      console.warn('[PerfStats] Size estimate failed:', error);
      size.text = '? KB';
    }
  }

  function countFrame(now) {
    if (!state.showStats) {
      frames.request = 0;
      return;
    }
    frames.count += 1;
    const elapsed = now - frames.since;
    if (elapsed >= RATE_WINDOW_MS) {
      frames.rate = Math.round((frames.count * 1000) / elapsed);
      frames.count = 0;
      frames.since = now;
    }
    frames.request = requestAnimationFrame(countFrame);
  }

  function currentSyncStatus() {
    const project = typeof window.getCurrentCloudProject === 'function' ? window.getCurrentCloudProject() : null;
    if (!project?.id) return null;
    return window.CollabSync?.getStatus?.() || null;
  }

  function syncChip(status) {
    const chip = SYNC_CHIPS[status.state] || LOCAL_CHIP;
    const el = document.createElement('span');
    el.className = `perf-sync-chip perf-sync-${chip.kind}`;
    el.textContent = chip.text(Number(status.queueCount) || 0);
    return el;
  }

  function refreshText() {
    const el = panel();
    if (!el) return;
    refreshSizeEstimate(performance.now());
    const notes = document.querySelectorAll('.note').length;
    const lines = document.querySelectorAll('.drawn-line').length;
    const images = document.querySelectorAll('.note[data-type="image"]').length;
    const parts = [`FPS: ${frames.rate}`];
    if (notes - images > 0) parts.push(`Notes: ${notes - images}`);
    if (lines > 0) parts.push(`Lines: ${lines}`);
    if (images > 0) parts.push(`Images: ${images}`);
    parts.push(`Size: ${size.text}`, `Scale: ${Number(state.scale).toFixed(2)}`);
    const pos = state.cursorPos || { x: 0, y: 0 };
    parts.push(`Pos: ${Math.round(pos.x)}, ${Math.round(pos.y)}`);
    const status = currentSyncStatus();
    if (!status) {
      el.textContent = parts.join(' | ');
      return;
    }
    parts.push('Sync: ');
    el.replaceChildren(parts.join(' | '), syncChip(status));
  }

  function markFileSizeDirty() {
    window.fileSizeDirty = true;
  }

  function stopLoops() {
    clearInterval(refreshTimer);
    refreshTimer = null;
    if (frames.request) cancelAnimationFrame(frames.request);
    frames.request = 0;
  }

  function startLoops() {
    stopLoops();
    frames.count = 0;
    frames.rate = 0;
    frames.since = performance.now();
    frames.request = requestAnimationFrame(countFrame);
    window.fileSizeDirty = true;
    window.markFileSizeDirty = markFileSizeDirty;
    refreshText();
    refreshTimer = setInterval(refreshText, REFRESH_MS);
  }

  // The panel is zoomed with the UI scale, so screen pixels are divided by it.
  function updatePerfStatsPosition() {
    const el = panel();
    if (!el) return;
    const zoom = Number(state.uiScale) || 1;
    let top;
    if (document.body.classList.contains('host-app')) {
      top = Math.max(HOST_MIN_TOP_PX, Math.round(window.getTopChromeMetrics().chromeBottom + HOST_GAP_PX));
    } else {
      const { headerBottom, optionsBottom } = window.getTopChromeMetrics();
      top = Math.max(BROWSER_MIN_TOP_PX, Math.round(Math.max(headerBottom, optionsBottom, 0) + BROWSER_GAP_PX));
    }
    el.style.top = `${top / zoom}px`;
    el.style.left = `${LEFT_PX / zoom}px`;
  }

  function togglePerfStats(show) {
    state.showStats = Boolean(show);
    const el = panel();
    if (el) el.style.display = state.showStats ? 'block' : 'none';
    if (state.showStats) {
      updatePerfStatsPosition();
      startLoops();
    } else {
      stopLoops();
    }
    window.saveLocalState();
  }

  Object.assign(window, { togglePerfStats, updatePerfStatsPosition });
})();
