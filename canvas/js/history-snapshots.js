// Snapshots of notes and drawings: what the create and delete undo steps rebuild an item from
// (the clipboard and the collaboration conversion read the same form), and the transform record
// a transform step puts back.
(function () {
  'use strict';

  const records = () => window.ItemRecords;

  function captureNoteData(note) {
    if (!note) return null;
    const type = note.dataset.type || '';
    const editor = note.querySelector('.text-editor');
    // Only the text-editor kinds carry a font of their own.
    const reads = !note.querySelector('.code-editor') && editor && !window.NoteTypeRegistry?.isCustomType(type)
      && !['checklist', 'sticky', 'voice', 'video', 'gif', 'image', 'pdf'].includes(type);
    return {
      ...records().noteFields(note),
      noteType: type,
      lang: note.dataset.lang || '',
      fontFamily: reads ? editor.style.fontFamily : null,
      fontSize: reads ? editor.style.fontSize : null,
      textColor: window.getNotePrimaryTextColor(note) || null,
      titleColor: window.getNoteTitleColor(note) || null,
      interactive: note.classList.contains('interactive-mode'),
    };
  }

  function captureDrawingData(path) {
    return path ? records().drawingRecord(path) : null;
  }

  // Where a note or drawing stands, as a transform step records it. A note's size is its inline
  // text: an automatic height stays automatic when the step is undone, not frozen at its pixels.
  function captureTransformItem(element) {
    if (element.classList.contains('drawn-line')) {
      const line = state.lines[element.id];
      return {
        id: element.id,
        isNote: false,
        transform: element.getAttribute('transform') || '',
        translate: { x: window.finiteOr(line?.translate?.x, 0), y: window.finiteOr(line?.translate?.y, 0) },
        scale: { x: window.finiteOr(line?.scale?.x, 1), y: window.finiteOr(line?.scale?.y, 1) },
        rotation: window.finiteOr(line?.rotation, 0),
      };
    }
    return {
      id: element.id,
      isNote: true,
      x: window.finiteOr(parseFloat(element.style.left), 0),
      y: window.finiteOr(parseFloat(element.style.top), 0),
      w: element.style.width,
      h: element.style.height,
      rotation: state.notes[element.id]?.rotation || 0,
    };
  }

  function selectAfterRebuild(id) {
    requestAnimationFrame(() => {
      if (!document.getElementById(id)) return;
      // The rebuilt item alone, or nothing when its layer keeps it from being selected.
      window.BoardSelection.clear();
      window.BoardSelection.select(id);
    });
  }

  // Rebuilds a note from its snapshot; nothing when an element with its id exists. Accepts the
  // collaboration form too (`type` instead of `noteType`).
  function rebuildNoteFromSnapshot(snapshot) {
    if (!snapshot || typeof snapshot !== 'object' || document.getElementById(snapshot.id)) return null;
    const id = records().buildNote(snapshot, snapshot.id);
    if (!document.getElementById(id)) return null;
    selectAfterRebuild(id);
    return id;
  }

  // Rebuilds a drawing from its snapshot; nothing when an element with its id exists.
  function rebuildDrawingFromSnapshot(snapshot) {
    if (!snapshot || !records().isSafeId(snapshot.id) || document.getElementById(snapshot.id)) return null;
    const checked = records().sanitizeDrawingRecord(snapshot);
    if (!checked) return null;
    records().buildDrawing(checked.record, snapshot.id);
    selectAfterRebuild(snapshot.id);
    return snapshot.id;
  }

  window.captureNoteData = captureNoteData;
  window.captureDrawingData = captureDrawingData;
  window.captureTransformItem = captureTransformItem;
  window.rebuildNoteFromSnapshot = rebuildNoteFromSnapshot;
  window.rebuildDrawingFromSnapshot = rebuildDrawingFromSnapshot;
})();
