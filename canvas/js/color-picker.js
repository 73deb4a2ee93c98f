// Colour picker: one popover for every colour input of the desktop layout. The native inputs stay
// in the page (hidden behind a swatch button), and the picker writes the chosen colour back into
// them with the usual "input" and "change" events, so whatever listens on an input works as before.
(function () {
  'use strict';

  const PRESETS = ['#ef4444', '#f97316', '#eab308', '#22c55e', '#06b6d4', '#3b82f6', '#6366f1', '#8b5cf6', '#ec4899', '#f5f5f5'];
  const POPOVER_WIDTH_PX = 280;
  const WINDOW_MARGIN_PX = 8;
  const TRIGGER_GAP_PX = 6;
  // Below this much room under the trigger the popover opens upwards, when there is more above.
  const DROP_UP_BELOW_PX = 300;
  const HEX_FIELD_MAX_LENGTH = 7;
  // The hex field takes #rgb and #rrggbb ("#" optional); the picker has no alpha, so #rgba and
  // #rrggbbaa are refused like any other text.
  const HEX_FIELD_FORM = /^#(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
  const NATIVE_VALUE = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value');
  const SCROLL_CLOSERS = '.settings-page-body, .note-composer-left, .cloud-modal-body, .modal-body, #context-menu';

  const picker = {
    popover: null,
    parts: {},
    input: null,
    trigger: null,
    h: 0,
    s: 0,
    l: 0,
    drag: null,
    open: false,
    typing: false,
  };

  // ---- colour arithmetic --------------------------------------------------------------------

  // HSL's saturation and lightness as the square's HSV saturation and value, and back.
  function toSquare(s, l) {
    const value = l + s * Math.min(l, 1 - l);
    return { sat: value === 0 ? 0 : 2 * (1 - l / value), value };
  }

  function fromSquare(sat, value) {
    const l = value * (1 - sat / 2);
    const s = l === 0 || l === 1 ? 0 : (value - l) / Math.min(l, 1 - l);
    return { s, l };
  }

  // Any colour an input may hold (hex with or without "#", rgb(), hsl(), a colour name), as HSL;
  // null when it is no colour.
  function parseToHsl(value) {
    const text = String(value ?? '').trim();
    if (!text) return null;
    const hsl = /^hsla?\(\s*([-\d.]+)(?:deg)?\s*,\s*([\d.]+)%\s*,\s*([\d.]+)%\s*(?:,\s*[\d.]+%?\s*)?\)$/i.exec(text);
    if (hsl) {
      const h = ((Number(hsl[1]) % 360) + 360) % 360;
      const clampUnit = (n) => Math.min(1, Math.max(0, Number(n) / 100));
      return { h, s: clampUnit(hsl[2]), l: clampUnit(hsl[3]) };
    }
    const bareHex = /^(?:[0-9a-f]{3}|[0-9a-f]{6})$/i.test(text) ? `#${text}` : text;
    const hex = window.noteColorToHex(bareHex);
    return hex ? colorToHsl(hex) : null;
  }

  function currentHex() {
    return window.hslToHex(picker.h, picker.s, picker.l);
  }

  // ---- the popover ----------------------------------------------------------------------------

  function element(tag, className, attributes = {}) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    for (const [name, value] of Object.entries(attributes)) el.setAttribute(name, value);
    return el;
  }

  function build() {
    if (picker.popover) return picker.popover;
    const popover = element('div', 'cp-popover', { role: 'dialog', 'aria-label': 'Color picker' });
    const square = element('div', 'cp-square');
    const squareThumb = element('div', 'cp-square-thumb');
    square.append(element('div', 'cp-square-white'), element('div', 'cp-square-black'), squareThumb);
    const hueBar = element('div', 'cp-hue');
    const hueThumb = element('div', 'cp-hue-thumb');
    hueBar.appendChild(hueThumb);
    const presets = element('div', 'cp-presets');
    for (const colour of PRESETS) {
      const swatch = element('button', 'cp-preset', { type: 'button', title: colour, 'data-color': colour });
      swatch.style.background = colour;
      presets.appendChild(swatch);
    }
    const footer = element('div', 'cp-footer');
    const preview = element('div', 'cp-preview');
    const hexField = element('input', 'cp-hex', {
      type: 'text', maxlength: String(HEX_FIELD_MAX_LENGTH), placeholder: '#000000', spellcheck: 'false',
      autocomplete: 'off', 'aria-label': 'Hex color',
    });
    footer.append(preview, hexField);
    popover.append(square, hueBar, presets, footer);
    document.body.appendChild(popover);

    picker.popover = popover;
    picker.parts = { square, squareThumb, hueBar, hueThumb, presets, preview, hexField };
    wirePopover();
    return popover;
  }

  function wirePopover() {
    const { square, hueBar, presets, hexField } = picker.parts;
    // Presses on the square, the bar and the swatches never take the focus: a note whose text is
    // being coloured keeps its selection.
    for (const area of [square, hueBar, presets]) area.addEventListener('mousedown', (event) => event.preventDefault());
    square.addEventListener('pointerdown', (event) => startDrag(event, 'sl'));
    hueBar.addEventListener('pointerdown', (event) => startDrag(event, 'hue'));
    for (const area of [square, hueBar]) {
      area.addEventListener('pointermove', moveDrag);
      area.addEventListener('pointerup', endDrag);
      area.addEventListener('pointercancel', endDrag);
    }
    presets.addEventListener('click', (event) => {
      const swatch = event.target.closest('.cp-preset');
      if (!swatch) return;
      takeColor(swatch.dataset.color);
      draw();
      emit(true);
    });
    hexField.addEventListener('focus', () => { picker.typing = true; });
    hexField.addEventListener('blur', () => {
      picker.typing = false;
      hexField.classList.remove('cp-hex-invalid');
      draw();
    });
    hexField.addEventListener('input', () => {
      const hex = hexFieldColor();
      hexField.classList.remove('cp-hex-invalid');
      if (!hex) return;
      takeColor(hex);
      draw();
      emit(false);
    });
    hexField.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        const hex = hexFieldColor();
        if (!hex) {
          hexField.classList.add('cp-hex-invalid');
          return;
        }
        takeColor(hex);
        emit(true);
        close();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        close();
      }
    });
  }

  function hexFieldColor() {
    const text = picker.parts.hexField.value.trim();
    const hex = text.startsWith('#') ? text : `#${text}`;
    return HEX_FIELD_FORM.test(hex) ? hex : '';
  }

  function takeColor(value) {
    const hsl = parseToHsl(value);
    if (!hsl) return false;
    Object.assign(picker, hsl);
    return true;
  }

  function draw() {
    if (!picker.popover) return;
    const { square, squareThumb, hueThumb, presets, preview, hexField } = picker.parts;
    const hex = currentHex();
    const pureHue = `hsl(${picker.h}, 100%, 50%)`;
    const { sat, value } = toSquare(picker.s, picker.l);
    square.style.background = pureHue;
    squareThumb.style.left = `${sat * 100}%`;
    squareThumb.style.top = `${(1 - value) * 100}%`;
    squareThumb.style.background = hex;
    hueThumb.style.left = `${(picker.h / 360) * 100}%`;
    hueThumb.style.background = pureHue;
    preview.style.background = hex;
    if (!picker.typing) hexField.value = hex;
    if (picker.trigger) picker.trigger.style.background = hex;
    for (const swatch of presets.children) swatch.classList.toggle('cp-active', swatch.dataset.color === hex);
  }

  function emit(final) {
    const input = picker.input;
    if (!input) return;
    input.value = currentHex();
    input.dispatchEvent(new Event('input', { bubbles: true }));
    if (final) input.dispatchEvent(new Event('change', { bubbles: true }));
  }

  // ---- dragging on the square and the hue bar -------------------------------------------------

  function pointerFraction(event, area) {
    const rect = window.getChromeScreenRect(area);
    const clamp = (n) => Math.min(1, Math.max(0, n));
    return {
      x: rect.width > 0 ? clamp((event.clientX - rect.left) / rect.width) : 0,
      y: rect.height > 0 ? clamp((event.clientY - rect.top) / rect.height) : 0,
    };
  }

  function dragTo(event) {
    if (picker.drag === 'sl') {
      const { x, y } = pointerFraction(event, picker.parts.square);
      Object.assign(picker, fromSquare(x, 1 - y));
    } else if (picker.drag === 'hue') {
      picker.h = pointerFraction(event, picker.parts.hueBar).x * 360;
    }
    draw();
  }

  function startDrag(event, target) {
    if (event.button !== 0) return;
    picker.drag = target;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    dragTo(event);
    emit(false);
  }

  function moveDrag(event) {
    if (!picker.drag) return;
    dragTo(event);
    emit(false);
  }

  function endDrag(event) {
    if (!picker.drag) return;
    dragTo(event);
    picker.drag = null;
    event.currentTarget.releasePointerCapture?.(event.pointerId);
    emit(true);
  }

  // ---- opening, placing, closing ------------------------------------------------------------

  function place(trigger) {
    const popover = picker.popover;
    const anchor = window.getChromeScreenRect(trigger);
    const width = Math.min(POPOVER_WIDTH_PX, window.innerWidth - 20);
    popover.style.width = `${window.toChromeStyleLength(width, popover)}px`;
    const height = window.getChromeScreenRect(popover).height;
    const below = window.innerHeight - anchor.bottom;
    const up = below < DROP_UP_BELOW_PX && anchor.top > below;
    popover.classList.toggle('cp-dropup', up);
    let top = up ? anchor.top - TRIGGER_GAP_PX - height : anchor.bottom + TRIGGER_GAP_PX;
    top = Math.max(WINDOW_MARGIN_PX, Math.min(top, window.innerHeight - height - WINDOW_MARGIN_PX));
    const left = Math.max(WINDOW_MARGIN_PX, Math.min(anchor.left, window.innerWidth - width - WINDOW_MARGIN_PX));
    popover.style.left = `${window.toChromeStyleLength(left, popover)}px`;
    popover.style.top = `${window.toChromeStyleLength(top, popover)}px`;
  }

  function open(trigger, input) {
    if (!trigger || !input) return;
    if (picker.open && picker.input === input) {
      close();
      return;
    }
    build();
    picker.input = input;
    picker.trigger = trigger;
    picker.typing = false;
    picker.drag = null;
    picker.parts.hexField.classList.remove('cp-hex-invalid');
    takeColor(input.value);
    picker.popover.style.display = 'block';
    place(trigger);
    picker.open = true;
    draw();
    requestAnimationFrame(() => {
      if (picker.open) picker.popover.classList.add('cp-visible');
    });
  }

  function close() {
    if (!picker.popover) return;
    const wasFocused = picker.popover.contains(document.activeElement);
    picker.open = false;
    picker.drag = null;
    picker.input = null;
    picker.trigger = null;
    picker.popover.classList.remove('cp-visible', 'cp-dropup');
    picker.popover.style.display = 'none';
    if (wasFocused) document.activeElement.blur();
  }

  // Escape anywhere, a press outside the popover and its trigger, or a scroll of the dialog it
  // was opened from closes it.
  document.addEventListener('keydown', (event) => {
    if (picker.open && event.key === 'Escape') close();
  }, true);
  document.addEventListener('pointerdown', (event) => {
    if (!picker.open) return;
    const target = event.target instanceof Element ? event.target : null;
    if (target && (picker.popover.contains(target) || picker.trigger?.contains(target))) return;
    close();
  }, true);
  document.addEventListener('scroll', (event) => {
    if (picker.open && event.target instanceof Element && event.target.matches(SCROLL_CLOSERS)) close();
  }, true);

  // ---- swatch buttons -------------------------------------------------------------------------

  function paintSwatch(swatch, input) {
    swatch.style.background = window.noteColorToHex(input.value) || '#000000';
  }

  function attach(input) {
    if (!(input instanceof HTMLInputElement) || input.classList.contains('cp-attached')) return;
    input.classList.add('cp-attached');
    const swatch = element('div', 'cp-swatch-trigger', { title: 'Choose color', role: 'button', tabindex: '0' });
    input.insertAdjacentElement('afterend', swatch);
    paintSwatch(swatch, input);
    swatch.addEventListener('mousedown', (event) => event.preventDefault());
    swatch.addEventListener('click', (event) => {
      event.preventDefault();
      event.stopPropagation();
      open(swatch, input);
    });
    swatch.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      open(swatch, input);
    });
    new MutationObserver(() => paintSwatch(swatch, input)).observe(input, { attributes: true, attributeFilter: ['value'] });
    input.addEventListener('change', () => paintSwatch(swatch, input));
    // Code that sets the value property (the settings record, the composer's reset) fires no
    // event; the swatch follows it all the same.
    Object.defineProperty(input, 'value', {
      configurable: true,
      get: () => NATIVE_VALUE.get.call(input),
      set: (value) => {
        NATIVE_VALUE.set.call(input, value);
        paintSwatch(swatch, input);
      },
    });
  }

  function initAll() {
    for (const input of document.querySelectorAll('input[type="color"]')) {
      if (!input.classList.contains('cp-attached') && !input.classList.contains('mobile-color')) attach(input);
    }
  }

  window.ColorPicker = { attach, initAll, open, close };
})();
