// A project's cover picture: a 1920x1080 JPEG of the board as the user sees it, stored as the
// project's "thumbnail.jpg" object and named by its row.
(function () {
  'use strict';

  const COVER_WIDTH = 1920;
  const COVER_HEIGHT = 1080;
  const MAX_RENDER_SCALE = 3;
  const JPEG_QUALITY = 0.85;
  const DEFAULT_BACKGROUND = '#f4f4f5';
  const COVER_FILE = 'thumbnail.jpg';
  const LEFT_OUT_IDS = ['selection-gizmo', 'interaction-layer', 'selection-box'];
  const LEFT_OUT_CLASSES = ['ghost-cursors-container', 'toolbar', 'context-menu'];

  function leftOut(element) {
    if (LEFT_OUT_IDS.includes(element.id)) return true;
    return LEFT_OUT_CLASSES.some((name) => element.classList?.contains(name));
  }

  function isTransparent(color) {
    return !color || color === 'transparent' || /rgba\([^)]*,\s*0\)$/.test(color);
  }

  async function generateCoverPhoto(projectId) {
    const viewport = document.getElementById('canvas-viewport');
    if (!viewport || typeof window.html2canvas !== 'function') {
      console.warn('[Cover] The board cannot be pictured here');
      return null;
    }
    try {
      const box = viewport.getBoundingClientRect();
      if (box.width <= 0 || box.height <= 0) return null;
      const scale = Math.min(Math.max(COVER_WIDTH / box.width, COVER_HEIGHT / box.height), MAX_RENDER_SCALE);
      const rendering = await window.html2canvas(viewport, {
        width: box.width,
        height: box.height,
        scale,
        useCORS: true,
        backgroundColor: null,
        logging: false,
        ignoreElements: leftOut,
        onclone: (copy) => {
          const content = copy.getElementById('canvas-content');
          if (content) content.style.backgroundImage = 'none';
        },
      });
      const canvas = document.createElement('canvas');
      canvas.width = COVER_WIDTH;
      canvas.height = COVER_HEIGHT;
      const context = canvas.getContext('2d');
      const background = getComputedStyle(viewport).backgroundColor;
      context.fillStyle = isTransparent(background) ? DEFAULT_BACKGROUND : background;
      context.fillRect(0, 0, COVER_WIDTH, COVER_HEIGHT);
      // Cover fit: fill the frame, crop what overflows, keep the middle.
      const fit = Math.max(COVER_WIDTH / rendering.width, COVER_HEIGHT / rendering.height);
      const width = rendering.width * fit;
      const height = rendering.height * fit;
      context.drawImage(rendering, (COVER_WIDTH - width) / 2, (COVER_HEIGHT - height) / 2, width, height);
      return await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', JPEG_QUALITY));
    } catch (error) {
      console.warn(`[Cover] The picture of project ${projectId} failed:`, error?.message || error);
      return null;
    }
  }

  async function uploadCoverPhoto(projectId, blob) {
    const client = window.getSupabase?.();
    if (!projectId || !blob || !client) return;
    const uploaded = await window.uploadProjectAsset(projectId, COVER_FILE, blob, { kind: 'thumbnail' });
    if (!uploaded?.success) {
      console.warn('[Cover] Upload failed:', uploaded?.error || 'no answer');
      return;
    }
    try {
      const { error } = await client.from('projects')
        .update({ cover_url: `${projectId}/${COVER_FILE}`, thumbnail_updated_at: new Date().toISOString() })
        .eq('id', projectId);
      if (error) throw error;
    } catch (error) {
      console.warn('[Cover] The project row could not name its cover:', error?.message || error);
    }
  }

  Object.assign(window, { generateCoverPhoto, uploadCoverPhoto });
})();
