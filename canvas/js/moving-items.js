// Items a gesture moves or turns are shown so by a transform while their own place (a note's left
// and top, a drawing's transform attribute) stays put until the gesture ends: writing those in
// every frame places every note on the board again. The gesture writes the place once, at its end,
// and then lets go of the items here.
(function () {
  'use strict';

  // The translate and rotate properties leave an item's own transform alone. The desktop
  // program's engine predates them: there the shown move is put in front of the item's own
  // transform, which is given back at the end.
  const SEPARATE_PROPERTIES = typeof CSS !== 'undefined' && typeof CSS.supports === 'function'
    && CSS.supports('translate', '1px 1px') && CSS.supports('rotate', '1deg');
  const ownTransforms = new WeakMap();

  // A drawing's transform attribute as one matrix; a note's transform as the page computes it.
  function baseTransform(element) {
    if (typeof SVGGraphicsElement !== 'undefined' && element instanceof SVGGraphicsElement) {
      const list = element.transform.baseVal;
      if (!list.numberOfItems) return '';
      let matrix = new DOMMatrix();
      for (let i = 0; i < list.numberOfItems; i += 1) matrix = matrix.multiply(list.getItem(i).matrix);
      return `matrix(${matrix.a}, ${matrix.b}, ${matrix.c}, ${matrix.d}, ${matrix.e}, ${matrix.f})`;
    }
    const computed = getComputedStyle(element).transform;
    return computed && computed !== 'none' ? computed : '';
  }

  // Moved by (dx, dy) board pixels after being turned by `deg` about the element's transform
  // origin (a note's centre, the board's origin for a drawing).
  function show(element, dx, dy, deg = 0) {
    if (SEPARATE_PROPERTIES) {
      element.style.translate = `${dx}px ${dy}px`;
      element.style.rotate = deg ? `${deg}deg` : '';
      return;
    }
    let own = ownTransforms.get(element);
    if (!own) {
      own = { inline: element.style.transform, base: baseTransform(element), written: '' };
      ownTransforms.set(element, own);
    }
    element.style.transform = `translate(${dx}px, ${dy}px)${deg ? ` rotate(${deg}deg)` : ''}${own.base ? ` ${own.base}` : ''}`;
    own.written = element.style.transform; // as the page spells it back
  }

  // The shift that makes a turn by `deg` about the board's origin a turn about `pivot`.
  function turnShift(pivot, deg) {
    const rad = (deg * Math.PI) / 180;
    const cos = Math.cos(rad);
    const sin = Math.sin(rad);
    return { x: pivot.x - (pivot.x * cos - pivot.y * sin), y: pivot.y - (pivot.x * sin + pivot.y * cos) };
  }

  function end(elements) {
    for (const element of elements) {
      if (SEPARATE_PROPERTIES) {
        element.style.translate = '';
        element.style.rotate = '';
        continue;
      }
      const own = ownTransforms.get(element);
      if (!own) continue;
      ownTransforms.delete(element);
      // A turn's end has already written the note's new rotation: that one stays.
      if (element.style.transform === own.written) element.style.transform = own.inline;
    }
  }

  window.MovingItems = { show, turnShift, end };
})();
