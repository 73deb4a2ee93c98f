// Export Board: renders the visible part of the board, cropped to the items in view, and saves it
// as a JPEG image or a PDF document (through the host's save dialog, or as a download).
(function () {
  'use strict';

  const CROP_MARGIN_PX = 24;
  const MIN_CROP_PX = 32;
  const MAX_CAPTURE_SCALE = 2.5;
  const DEFAULT_JPG_QUALITY = '0.92';
  const DRAWN_SELECTOR = '.drawn-line, path[id], line[id], polyline[id], polygon[id], rect[id], circle[id]';
  const LOD_CLASSES = ['lod-low', 'lod-medium'];
  // What an export shows of the board content; the rest of the viewport (the layers panel, the
  // selection frame and box, hover outlines, the lasso, vertex handles) is chrome.
  const BOARD_ITEMS_SELECTOR = '.note, #drawing-layer, #connection-layer';

  function toast(message, type) {
    if (type === 'error') window.showCloudError?.(message);
    else window.showCloudSuccess?.(message);
  }

  function exportBaseName() {
    const title = window.getCurrentProjectTitleState()?.name
      || document.getElementById('project-title-text')?.textContent || 'project';
    const base = String(title).replace(/[^A-Za-z0-9\-_ ]/g, '').trim().replace(/\s+/g, '-').toLowerCase();
    return base || 'project';
  }

  // ---- crop ----

  function visibleItemRects(viewportRect) {
    const content = window.boardElement('content');
    const drawing = window.boardElement('drawingLayer');
    const items = [...(content ? content.querySelectorAll('.note') : []), ...(drawing ? drawing.querySelectorAll(DRAWN_SELECTOR) : [])];
    const rects = [];
    for (const item of items) {
      const rect = item.getBoundingClientRect();
      if (rect.width <= 0 || rect.height <= 0) continue;
      const left = Math.max(rect.left, viewportRect.left);
      const top = Math.max(rect.top, viewportRect.top);
      const right = Math.min(rect.right, viewportRect.right);
      const bottom = Math.min(rect.bottom, viewportRect.bottom);
      if (right > left && bottom > top) rects.push({ left, top, right, bottom });
    }
    return rects;
  }

  // The crop in window coordinates: the items in view and a margin, within the viewport.
  function computeCropRect(viewport) {
    const view = viewport.getBoundingClientRect();
    const rects = visibleItemRects(view);
    if (rects.length === 0) return { left: view.left, top: view.top, width: view.width, height: view.height };
    let left = Math.min(...rects.map((r) => r.left)) - CROP_MARGIN_PX;
    let top = Math.min(...rects.map((r) => r.top)) - CROP_MARGIN_PX;
    let right = Math.max(...rects.map((r) => r.right)) + CROP_MARGIN_PX;
    let bottom = Math.max(...rects.map((r) => r.bottom)) + CROP_MARGIN_PX;
    left = Math.max(left, view.left);
    top = Math.max(top, view.top);
    right = Math.min(right, view.right);
    bottom = Math.min(bottom, view.bottom);
    const width = Math.min(view.width, Math.max(MIN_CROP_PX, right - left));
    const height = Math.min(view.height, Math.max(MIN_CROP_PX, bottom - top));
    return {
      left: Math.min(left, view.right - width),
      top: Math.min(top, view.bottom - height),
      width,
      height,
    };
  }

  // ---- full quality for the capture ----

  function forceFullQuality() {
    const undo = [];
    for (const name of LOD_CLASSES) {
      for (const element of document.querySelectorAll(`.${name}`)) {
        element.classList.remove(name);
        undo.push(() => element.classList.add(name));
      }
    }
    for (const image of document.querySelectorAll('#canvas-content img[data-res-id]')) {
      if (image.dataset.lodQuality === 'full') continue;
      const full = window.ResourceManager.getLOD(image.dataset.resId, 'full');
      if (!full) continue;
      const { src } = image;
      const quality = image.dataset.lodQuality;
      image.src = full;
      image.dataset.lodQuality = 'full';
      undo.push(() => {
        image.src = src;
        if (quality === undefined) delete image.dataset.lodQuality;
        else image.dataset.lodQuality = quality;
      });
    }
    for (const image of document.querySelectorAll('#canvas-content img[data-gif-paused="true"]')) {
      if (!image.dataset.gifOriginalSrc) continue;
      const { src } = image;
      image.src = image.dataset.gifOriginalSrc;
      image.dataset.gifPaused = 'false';
      undo.push(() => {
        image.src = src;
        image.dataset.gifPaused = 'true';
      });
    }
    return () => {
      for (let i = undo.length - 1; i >= 0; i--) undo[i]();
    };
  }

  function whenImagesLoaded() {
    const pending = [...document.querySelectorAll('#canvas-content img')].filter((image) => !image.complete);
    return Promise.all(pending.map((image) => new Promise((resolve) => {
      image.addEventListener('load', resolve, { once: true });
      image.addEventListener('error', resolve, { once: true });
    })));
  }

  // Only the board is copied for rendering: the chrome around and inside the viewport is never
  // loaded again. Elements outside the body (the style sheets) are kept.
  function isBoardContent(element, viewport) {
    if (element.closest?.('body') === null || element.contains(viewport)) return true;
    if (!viewport.contains(element)) return false;
    const content = window.boardElement('content');
    if (element === content) return true;
    return Boolean(content?.contains(element) && element.closest(BOARD_ITEMS_SELECTOR));
  }

  async function captureBoard() {
    const viewport = window.boardElement('viewport');
    if (!viewport || typeof window.html2canvas !== 'function') throw new Error('Board capture is unavailable in this environment');
    const crop = computeCropRect(viewport);
    const view = viewport.getBoundingClientRect();
    const scale = Math.min(MAX_CAPTURE_SCALE, window.devicePixelRatio || 1);
    const background = getComputedStyle(viewport).backgroundColor;
    const restore = forceFullQuality();
    let rendering;
    try {
      await whenImagesLoaded();
      rendering = await window.html2canvas(viewport, {
        width: view.width,
        height: view.height,
        scale,
        useCORS: true,
        logging: false,
        backgroundColor: background && !/rgba\([^)]*,\s*0\)$/.test(background) ? background : '#ffffff',
        ignoreElements: (element) => !isBoardContent(element, viewport),
        onclone: (copy) => {
          const content = copy.getElementById('canvas-content');
          if (content) content.style.backgroundImage = 'none';
        },
      });
    } finally {
      restore();
    }
    const width = Math.max(1, Math.round(crop.width * scale));
    const height = Math.max(1, Math.round(crop.height * scale));
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.getContext('2d').drawImage(rendering,
      Math.round((crop.left - view.left) * scale), Math.round((crop.top - view.top) * scale), width, height,
      0, 0, width, height);
    return canvas;
  }

  // ---- saving ----

  // True when saved; false when the user dismissed the host's save dialog.
  async function saveFile(blob, fileName, extension) {
    if (typeof window.saveBytesThroughHost !== 'function') {
      window.downloadBlob(blob, fileName);
      return true;
    }
    return window.saveBytesThroughHost(new Uint8Array(await blob.arrayBuffer()),
      { defaultPath: fileName, filters: [{ name: `${extension.toUpperCase()} File`, extensions: [extension] }] });
  }

  // ---- formats ----

  async function exportJpeg(canvas) {
    const answer = await window.AppDialogs.prompt({
      title: 'JPG Quality',
      message: 'Choose JPG quality from 0.1 to 1.0',
      label: 'Quality',
      initialValue: DEFAULT_JPG_QUALITY,
      placeholder: DEFAULT_JPG_QUALITY,
      validate: (value) => {
        const number = Number(String(value).trim());
        return String(value).trim() && Number.isFinite(number) && number >= 0.1 && number <= 1 ? '' : 'Enter a number from 0.1 to 1.0';
      },
    });
    if (answer === null || answer === undefined) return;
    const quality = Math.min(1, Math.max(0.1, Number(answer)));
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
    if (!blob) throw new Error('Failed to generate JPG file');
    if (await saveFile(blob, `${exportBaseName()}.jpg`, 'jpg')) toast('Board exported as JPG', 'success');
  }

  async function choosePdfLayout() {
    const mode = await window.AppDialogs.choose({
      title: 'PDF Export Mode',
      message: 'Choose PDF layout mode',
      actions: [
        { label: 'Single Page Fit', action: 'fit', variant: 'primary' },
        { label: 'Paper Paginated', action: 'paginated', variant: 'secondary' },
        { label: 'Cancel', action: 'cancel', cancel: true },
      ],
    });
    if (mode?.action === 'fit') return { mode: 'fit', format: 'a4' };
    if (mode?.action !== 'paginated') return null;
    const paper = await window.AppDialogs.choose({
      title: 'Paper Size',
      message: 'Choose paginated paper size',
      actions: [
        { label: 'A4', action: 'a4', variant: 'primary' },
        { label: 'Letter', action: 'letter', variant: 'secondary' },
        { label: 'Cancel', action: 'cancel', cancel: true },
      ],
    });
    if (paper?.action !== 'a4' && paper?.action !== 'letter') return null;
    return { mode: 'paginated', format: paper.action };
  }

  function slice(canvas, top, height) {
    const part = document.createElement('canvas');
    part.width = canvas.width;
    part.height = height;
    part.getContext('2d').drawImage(canvas, 0, top, canvas.width, height, 0, 0, canvas.width, height);
    return part;
  }

  function buildPdf(canvas, layout) {
    const { jsPDF } = window.jspdf;
    const pdf = new jsPDF({
      unit: 'mm',
      format: layout.format,
      orientation: canvas.width >= canvas.height ? 'landscape' : 'portrait',
    });
    const pageWidth = pdf.internal.pageSize.getWidth();
    const pageHeight = pdf.internal.pageSize.getHeight();
    if (layout.mode === 'fit') {
      const fit = Math.min(pageWidth / canvas.width, pageHeight / canvas.height);
      const width = canvas.width * fit;
      const height = canvas.height * fit;
      pdf.addImage(canvas.toDataURL('image/png'), 'PNG', (pageWidth - width) / 2, (pageHeight - height) / 2, width, height);
      return pdf;
    }
    const scale = pageWidth / canvas.width;
    const scaledHeight = canvas.height * scale;
    if (scaledHeight <= pageHeight) {
      pdf.addImage(canvas.toDataURL('image/png'), 'PNG', 0, 0, pageWidth, scaledHeight);
      return pdf;
    }
    const pages = Math.ceil(scaledHeight / pageHeight);
    const slicePx = Math.max(1, Math.floor((pageHeight / scaledHeight) * canvas.height));
    for (let page = 0; page < pages; page++) {
      const top = page * slicePx;
      const height = Math.min(slicePx, canvas.height - top);
      if (height <= 0) break;
      if (page > 0) pdf.addPage(layout.format, canvas.width >= canvas.height ? 'landscape' : 'portrait');
      pdf.addImage(slice(canvas, top, height).toDataURL('image/png'), 'PNG', 0, 0, pageWidth, height * scale);
    }
    return pdf;
  }

  async function exportPdf(canvas) {
    if (!window.jspdf?.jsPDF) throw new Error('jsPDF is not loaded');
    const layout = await choosePdfLayout();
    if (!layout) return;
    const pdf = buildPdf(canvas, layout);
    const fileName = `${exportBaseName()}.pdf`;
    if (typeof window.saveBytesThroughHost === 'function') {
      if (await saveFile(pdf.output('blob'), fileName, 'pdf')) toast('Board exported as PDF', 'success');
      return;
    }
    pdf.save(fileName);
    toast('Board exported as PDF', 'success');
  }

  async function exportBoardWithOptions() {
    const format = await window.AppDialogs.choose({
      title: 'Export Board',
      message: 'Choose export format',
      actions: [
        { label: 'JPG', action: 'jpg', variant: 'primary' },
        { label: 'PDF', action: 'pdf', variant: 'secondary' },
        { label: 'Cancel', action: 'cancel', cancel: true },
      ],
    });
    if (format?.action !== 'jpg' && format?.action !== 'pdf') return;
    try {
      const canvas = await captureBoard();
      if (format.action === 'jpg') await exportJpeg(canvas);
      else await exportPdf(canvas);
    } catch (error) {
      console.error('[Export] Export failed:', error);
      toast(`Export failed: ${error?.message || 'Unknown error'}`, 'error');
    }
  }

  window.exportBoardWithOptions = exportBoardWithOptions;
})();
