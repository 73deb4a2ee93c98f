// First-run welcome: six slides (welcome, features, local and cloud, theme, sign-in, ready).
// Finishing names the board, fits the zoom to the screen and starts the canvas tutorial.
(function () {
  'use strict';

  const ONBOARDING_KEY = 'quorvane.onboarding.v1';
  const TOTAL_SLIDES = 6;
  const CAROUSEL_INTERVAL_MS = 3000;
  const DISMISS_ANIMATION_MS = 600;
  const CAROUSEL_SLIDE = 1;
  const SIGNIN_SLIDE = 4;
  const READY_SLIDE = TOTAL_SLIDES - 1;
  const FIRST_PROJECT_NAME = 'My First Project';
  const PRODUCT_WEB_ADDRESS = 'quorvane.app';
  const HOST_USER_AGENT_TOKEN = 'Host';
  const THEME_SWATCHES = [
    ['light', 'Light', ['#f4f4f5', '#e4e4e7', '#6366f1', '#18181b']],
    ['dark', 'Dark', ['#121212', '#1e1e1e', '#4da6ff', '#e0e0e0']],
    ['midnight', 'Midnight', ['#0f172a', '#1e293b', '#38bdf8', '#f8fafc']],
    ['amoled', 'AMOLED', ['#000000', '#111111', '#ffffff', '#e0e0e0']],
    ['high-contrast', 'Contrast', ['#000000', '#1a1a2e', '#00ffff', '#ffffff']],
    ['sepia', 'Sepia', ['#f4ecd8', '#e8dcc6', '#d37a42', '#433422']],
    ['neon', 'Neon', ['#0b0014', '#1a0033', '#ff00ff', '#00ffde']],
    ['blush', 'Blush', ['#EEABC4', '#C799A6', '#E15A97', '#861388']],
    ['mint', 'Mint', ['#DEF4C6', '#73E2A7', '#1C7C54', '#1B512D']],
  ];
  const OTHER_THEMES = ['dark', 'midnight', 'amoled', 'high-contrast', 'sepia', 'neon', 'blush', 'mint'];

  let currentSlide = 0;
  let carouselTimer = null;
  let carouselIndex = 0;
  let overlay = null;
  let track = null;
  let authWatcher = null;

  const byId = (id) => document.getElementById(id);

  function isCompleted() {
    try {
      return JSON.parse(localStorage.getItem(ONBOARDING_KEY))?.completed === true;
    } catch {
      return false;
    }
  }

  function storeCompleted() {
    try {
      localStorage.setItem(ONBOARDING_KEY, JSON.stringify({ completed: true, version: 1, completedAt: new Date().toISOString() }));
    } catch (error) {
      console.warn('[Onboarding] Could not store completion:', error);
    }
  }

  function currentTheme() {
    const root = document.documentElement;
    const body = document.body;
    return OTHER_THEMES.find((theme) => root.classList.contains(`${theme}-mode`) || body.classList.contains(`${theme}-mode`)) || 'light';
  }

  function runsInHost() {
    return Boolean(window.__HOST__) || navigator.userAgent.includes(HOST_USER_AGENT_TOKEN);
  }

  // ---- building ----

  function buildDots() {
    const dots = byId('onboarding-dots');
    if (!dots) return;
    dots.replaceChildren();
    for (let i = 0; i < TOTAL_SLIDES; i++) {
      const dot = document.createElement('button');
      dot.type = 'button';
      dot.className = i === 0 ? 'onboarding-dot active' : 'onboarding-dot';
      dot.setAttribute('aria-label', `Slide ${i + 1}`);
      dot.addEventListener('click', () => goToSlide(i));
      dots.append(dot);
    }
  }

  function buildThemeGrid() {
    const grid = byId('onboarding-theme-grid');
    if (!grid || grid.childElementCount) return;
    for (const [theme, label, colours] of THEME_SWATCHES) {
      const swatch = document.createElement('button');
      swatch.type = 'button';
      swatch.className = 'onboarding-theme-swatch';
      swatch.dataset.theme = theme;
      const preview = document.createElement('span');
      preview.className = 'onboarding-theme-preview';
      for (const colour of colours) {
        const chip = document.createElement('span');
        chip.style.background = colour;
        preview.append(chip);
      }
      const name = document.createElement('span');
      name.className = 'onboarding-theme-label';
      name.textContent = label;
      swatch.append(preview, name);
      swatch.addEventListener('click', () => pickTheme(theme));
      grid.append(swatch);
    }
  }

  function markTheme(theme) {
    for (const swatch of document.querySelectorAll('.onboarding-theme-swatch')) {
      swatch.classList.toggle('selected', swatch.dataset.theme === theme);
    }
  }

  function fillPlatformNote() {
    const note = byId('onboarding-platform-note');
    if (!note) return;
    note.textContent = runsInHost()
      ? `Quorvane is also available in your browser at ${PRODUCT_WEB_ADDRESS}.`
      : `Get the Quorvane desktop program at ${PRODUCT_WEB_ADDRESS}.`;
  }

  // ---- slides ----

  function restartAnimations(el) {
    for (const animated of el.querySelectorAll('.art-draw, .art-handwriting, .art-cursor, .art-note, .art-tile')) {
      for (const animation of animated.getAnimations?.() || []) {
        animation.cancel();
        animation.play();
      }
    }
  }

  function showCarouselItem(index) {
    const items = document.querySelectorAll('#onboarding-carousel-track .onboarding-feature');
    if (!items.length) return;
    carouselIndex = index % items.length;
    items.forEach((item, i) => item.classList.toggle('active', i === carouselIndex));
    restartAnimations(items[carouselIndex]);
  }

  function startCarousel() {
    if (carouselTimer) return;
    showCarouselItem(carouselIndex);
    carouselTimer = setInterval(() => showCarouselItem(carouselIndex + 1), CAROUSEL_INTERVAL_MS);
  }

  function stopCarousel() {
    clearInterval(carouselTimer);
    carouselTimer = null;
  }

  function updateNavigation() {
    const back = byId('onboarding-back');
    const next = byId('onboarding-next');
    const skip = byId('onboarding-skip');
    const ownButton = currentSlide === 0 || currentSlide === READY_SLIDE;
    if (back) back.style.visibility = currentSlide === 0 ? 'hidden' : 'visible';
    if (next) {
      next.style.visibility = ownButton ? 'hidden' : 'visible';
      next.disabled = ownButton;
    }
    if (skip) skip.style.display = ownButton ? 'none' : '';
  }

  function goToSlide(index) {
    if (!Number.isInteger(index) || index < 0 || index >= TOTAL_SLIDES || !track) return;
    currentSlide = index;
    track.style.transform = `translateX(${-100 * index}%)`;
    document.querySelectorAll('#onboarding-dots .onboarding-dot').forEach((dot, i) => dot.classList.toggle('active', i === index));
    if (index === CAROUSEL_SLIDE) startCarousel();
    else stopCarousel();
    if (index === READY_SLIDE) {
      const graphic = byId('onboarding-ready-graphic');
      if (graphic) {
        graphic.classList.remove('animate');
        void graphic.getBoundingClientRect();
        graphic.classList.add('animate');
      }
    }
    updateNavigation();
  }

  function nextSlide() {
    if (currentSlide === READY_SLIDE) dismissOnboarding('complete');
    else goToSlide(currentSlide + 1);
  }

  // ---- actions ----

  function pickTheme(theme) {
    window.applyTheme(theme);
    window.saveLocalState();
    markTheme(theme);
  }

  function stopAuthWatch() {
    authWatcher?.disconnect();
    authWatcher = null;
  }

  function startSignIn() {
    if (typeof window.showAuthModal !== 'function') return;
    overlay.classList.add('auth-active');
    window.showAuthModal('signin');
    const modal = byId('cloud-auth-modal');
    if (!modal) return;
    stopAuthWatch();
    authWatcher = new MutationObserver(() => {
      const display = modal.style.display;
      if (display && display !== 'none') return;
      stopAuthWatch();
      overlay?.classList.remove('auth-active');
      if (window.isLoggedIn?.()) goToSlide(READY_SLIDE);
    });
    authWatcher.observe(modal, { attributes: true, attributeFilter: ['style'] });
  }

  function onKeydown(event) {
    if (event.key === 'Escape') {
      if (currentSlide > 0) dismissOnboarding('skip');
    } else if (event.key === 'ArrowRight' || event.key === 'Enter') {
      if (event.key === 'Enter' && event.target.closest?.('button')) return;
      nextSlide();
    } else if (event.key === 'ArrowLeft') {
      goToSlide(currentSlide - 1);
    } else {
      return;
    }
    event.preventDefault();
    event.stopPropagation();
  }

  function bindButtons() {
    const on = (id, handler) => byId(id)?.addEventListener('click', handler);
    on('onboarding-get-started', () => goToSlide(1));
    on('onboarding-next', () => goToSlide(currentSlide + 1));
    on('onboarding-back', () => goToSlide(currentSlide - 1));
    on('onboarding-skip', () => dismissOnboarding('skip'));
    on('onboarding-signin-btn', startSignIn);
    on('onboarding-skip-signin', () => goToSlide(READY_SLIDE));
    on('onboarding-launch-btn', () => dismissOnboarding('complete'));
    overlay.addEventListener('keydown', onKeydown);
  }

  function initOnboarding() {
    if (isCompleted()) return;
    overlay = byId('onboarding-overlay');
    track = byId('onboarding-slides-track');
    if (!overlay || !track) return;
    overlay.hidden = false;
    overlay.style.display = 'flex';
    document.body.classList.add('onboarding-active');
    buildDots();
    fillPlatformNote();
    buildThemeGrid();
    markTheme(currentTheme());
    bindButtons();
    goToSlide(0);
    byId('onboarding-get-started')?.focus({ preventScroll: true });
  }

  function fitZoomToScreen() {
    window.applyCanvasZoom(window.calculateResolutionCanvasZoom());
    setTimeout(() => window.centerCanvasView(), 50);
  }

  function removeOverlay() {
    overlay?.remove();
    overlay = null;
    track = null;
    document.body.classList.remove('onboarding-active');
  }

  function dismissOnboarding(reason) {
    if (!overlay || overlay.classList.contains('dismissing')) return;
    storeCompleted();
    stopCarousel();
    stopAuthWatch();
    const complete = reason === 'complete';
    if (complete) {
      window.setLocalProjectSessionMeta({ name: FIRST_PROJECT_NAME, saved: false });
      window.updateProjectTitleChip();
    }
    fitZoomToScreen();
    const startTutorial = () => window.startCanvasTutorial?.();
    if (document.body.classList.contains('animations-disabled')) {
      removeOverlay();
      if (complete) setTimeout(startTutorial, 300);
      return;
    }
    overlay.classList.add('dismissing');
    setTimeout(() => {
      removeOverlay();
      if (complete) setTimeout(startTutorial, 200);
    }, DISMISS_ANIMATION_MS);
  }

  window.initOnboarding = initOnboarding;
  window.dismissOnboarding = dismissOnboarding;
})();
