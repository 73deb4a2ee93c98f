// Items a gesture moves or turns are shown so by a transform (the translate and rotate
// properties) while their own place (a note's left and top, a drawing's transform attribute) stays
// put until the gesture ends: writing those in every frame places every note on the board again.
// The gesture writes the place once, at its end, and then lets go of the items here.
(function () {
  'use strict';

  // Moved by (dx, dy) board pixels after being turned by `deg` about the element's transform
  // origin (a note's centre, the board's origin for a drawing).
  function show(element, dx, dy, deg = 0) {
    element.style.translate = `${dx}px ${dy}px`;
    element.style.rotate = deg ? `${deg}deg` : '';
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
      element.style.translate = '';
      element.style.rotate = '';
    }
  }

  window.MovingItems = { show, turnShift, end };
})();
