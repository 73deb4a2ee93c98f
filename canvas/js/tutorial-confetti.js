// The tutorial's closing confetti: falling coloured paper over the whole window for a few seconds.
(function () {
  'use strict';

  const PIECE_COUNT = 150;
  const COLOURS = ['#FFD700', '#FF6B9D', '#6366F1', '#10B981', '#F59E0B', '#EC4899', '#8B5CF6', '#06B6D4'];
  const DURATION_MS = 3500;
  const FADE_MS = 800;
  const REMOVE_DELAY_MS = 400;

  const between = (low, high) => low + Math.random() * (high - low);

  function makePiece(width, height) {
    return {
      x: Math.random() * width,
      y: between(-0.5 * height, 0),
      w: between(4, 10),
      h: between(8, 16),
      vx: between(-1.5, 1.5),
      vy: between(2, 6),
      angle: Math.random() * Math.PI * 2,
      spin: between(-0.075, 0.075),
      gravity: between(0.08, 0.12),
      colour: COLOURS[Math.floor(Math.random() * COLOURS.length)],
    };
  }

  function launchTutorialConfetti() {
    if (window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
    document.getElementById('tutorial-confetti')?.remove();
    const canvas = document.createElement('canvas');
    canvas.id = 'tutorial-confetti';
    canvas.className = 'tutorial-confetti';
    canvas.width = window.innerWidth;
    canvas.height = window.innerHeight;
    document.body.append(canvas);
    const context = canvas.getContext('2d');
    const pieces = Array.from({ length: PIECE_COUNT }, () => makePiece(canvas.width, canvas.height));
    const started = performance.now();

    function frame(now) {
      const elapsed = now - started;
      if (elapsed >= DURATION_MS || !canvas.isConnected) {
        canvas.style.opacity = '0';
        setTimeout(() => canvas.remove(), REMOVE_DELAY_MS);
        return;
      }
      canvas.style.opacity = String(Math.min(1, (DURATION_MS - elapsed) / FADE_MS));
      context.clearRect(0, 0, canvas.width, canvas.height);
      for (const p of pieces) {
        p.vy += p.gravity;
        p.x += p.vx;
        p.y += p.vy;
        p.angle += p.spin;
        p.vx += between(-0.05, 0.05);
        context.save();
        context.translate(p.x, p.y);
        context.rotate(p.angle);
        context.fillStyle = p.colour;
        context.fillRect(-p.w / 2, -p.h / 2, p.w, p.h);
        context.restore();
      }
      requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
  }

  window.launchTutorialConfetti = launchTutorialConfetti;
})();
