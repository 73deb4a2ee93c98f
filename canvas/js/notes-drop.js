// Files dropped on the board become notes: pictures, GIFs, videos, the first page of a PDF,
// and text or code files. A project file dropped here is opened as a project.
(function () {
  'use strict';

  const DROP_STAGGER_MS = 50;
  const DROP_OFFSET_PX = 30;
  const PDF_RENDER_SCALE = 2.0;
  const CODE_EXTENSIONS = ['.txt', '.js', '.html', '.css', '.py', '.sql', '.c', '.cpp', '.java', '.sh', '.md', '.json'];
  const PROJECT_EXTENSION = '.quorvane';
  const PDF_WORKER_SRC = 'vendor/pdf.worker.min.js';

  function kindOfFile(file) {
    const mime = String(file.type || '').toLowerCase();
    const name = String(file.name || '').toLowerCase();
    if (name.endsWith(PROJECT_EXTENSION)) return 'project';
    if (mime.startsWith('video/')) return 'video';
    if (mime === 'image/gif') return 'gif';
    if (mime.startsWith('image/')) return 'image';
    if (mime === 'application/pdf' || name.endsWith('.pdf')) return 'pdf';
    if (mime.startsWith('text/') || CODE_EXTENSIONS.some((ext) => name.endsWith(ext))) return 'code';
    return null;
  }

  function readFile(file, as) {
    if (as === 'text') return file.text();
    if (as === 'buffer') return file.arrayBuffer();
    return window.readFileAsDataUrl(file);
  }

  async function renderPdfFirstPage(file) {
    const pdfjs = window.pdfjsLib;
    if (!pdfjs) throw new Error('PDF library unavailable');
    if (pdfjs.GlobalWorkerOptions && !pdfjs.GlobalWorkerOptions.workerSrc) pdfjs.GlobalWorkerOptions.workerSrc = PDF_WORKER_SRC;
    const data = new Uint8Array(await readFile(file, 'buffer'));
    const documentProxy = await pdfjs.getDocument({ data, isEvalSupported: false }).promise;
    try {
      const page = await documentProxy.getPage(1);
      const viewport = page.getViewport({ scale: PDF_RENDER_SCALE });
      const canvas = document.createElement('canvas');
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      const context = canvas.getContext('2d');
      context.fillStyle = '#ffffff';
      context.fillRect(0, 0, canvas.width, canvas.height);
      await page.render({ canvasContext: context, viewport }).promise;
      return canvas.toDataURL('image/png');
    } finally {
      documentProxy.destroy?.();
    }
  }

  // Videos go to the registry as the file itself: reading them into data URLs would hold
  // several copies of a large file in memory.
  async function readForKind(file, kind) {
    if (kind === 'pdf') return renderPdfFirstPage(file);
    if (kind === 'video') return file;
    if (kind === 'code') return readFile(file, 'text');
    return readFile(file, 'dataURL');
  }

  const dropPoint = (event) => window.clientToBoard(event.clientX, event.clientY);

  async function intakeFile(file, index, origin) {
    const kind = kindOfFile(file);
    if (!kind) {
      window.notifyError(`Unsupported file: ${file.name}`, 'Unsupported File');
      return;
    }
    if (kind === 'project') {
      await window.handleFileImport({ files: [file] });
      return;
    }
    let content;
    try {
      content = await readForKind(file, kind);
    } catch (error) {
      if (kind === 'pdf') {
        console.error('PDF Rendering Error:', error);
        window.notifyError('Failed to render PDF as image.');
      } else {
        console.error('[Drop] Could not read', file.name, error);
      }
      return;
    }
    await new Promise((resolve) => setTimeout(resolve, index * DROP_STAGGER_MS));
    createNote(origin.x + DROP_OFFSET_PX * index, origin.y + DROP_OFFSET_PX * index, file.name, kind, { content });
  }

  async function handleDrop(event) {
    const files = Array.from(event.dataTransfer?.files || []);
    if (!files.length) return;
    event.preventDefault();
    const origin = dropPoint(event);
    window.BoardSelection.clear();
    // A project file replaces the board, so it is opened alone and nothing else is added.
    const project = files.find((file) => kindOfFile(file) === 'project');
    if (project) {
      await intakeFile(project, 0, origin);
      return;
    }
    await Promise.all(files.map((file, index) => intakeFile(file, index, origin)));
  }

  window.handleDrop = handleDrop;
})();
