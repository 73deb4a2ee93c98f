// Snapshots of notes and drawings: what the create and delete undo steps rebuild an item from.
// The clipboard and the collaboration conversion read the same form.
(function () {
  'use strict';

  const records = () => window.ItemRecords;

  function captureNoteData(note) {
    if (!note) return null;
    const read = records();
    const id = note.id;
    const type = note.dataset.type || '';
    const editor = note.querySelector('.text-editor');
    const { title, titleHtml } = read.noteTitle(note);
    const content = read.noteContent(note);
    // Only the text-editor kinds carry a font of their own.
    const reads = !note.querySelector('.code-editor') && editor && !window.NoteTypeRegistry?.isCustomType(type)
      && !['checklist', 'sticky', 'voice', 'video', 'gif', 'image', 'pdf'].includes(type);
    const layerOffset = read.finiteNumber(note.dataset.layerOffset);
    return {
      id,
      x: read.finiteNumber(parseFloat(note.style.left)) ?? 0,
      y: read.finiteNumber(parseFloat(note.style.top)) ?? 0,
      w: read.noteLength(note, 'width'),
      h: read.noteLength(note, 'height'),
      layer: note.dataset.layer || '',
      layerOffset,
      noteType: type,
      lang: note.dataset.lang || '',
      bg: read.noteHeaderColor(note),
      bodyBg: read.noteBodyColor(note),
      title,
      titleHtml,
      content,
      rotation: read.noteRotation(id),
      fontFamily: reads ? editor.style.fontFamily : null,
      fontSize: reads ? editor.style.fontSize : null,
      textColor: window.getNotePrimaryTextColor?.(note) || null,
      titleColor: window.getNoteTitleColor?.(note) || null,
      interactive: note.classList.contains('interactive-mode'),
      shape: note.dataset.shape || '',
      align: read.noteAlign(note),
      ...read.noteBorder(note),
      clean: note.classList.contains('clean-mode'),
      // Kept so that undoing a deletion or pasting gives the note back whole.
      minimized: note.classList.contains('minimized'),
      pinned: note.classList.contains('pinned'),
      secondaryColor: note.dataset.secondaryColor || '',
    };
  }

  function captureDrawingData(path) {
    if (!path) return null;
    const fields = records().pathFields(path);
    const snapshot = {
      id: fields.id,
      d: fields.d,
      stroke: fields.stroke,
      fill: fields.fill,
      width: fields.width,
      layer: fields.layer,
      layerOrder: fields.layerOrder,
      opacity: fields.opacity,
      fillOpacity: fields.fillOpacity,
      dash: fields.dash,
      arrow: fields.arrow,
      dynamicInk: false,
      transform: fields.transform,
      rotation: fields.rotation,
      scale: fields.scale,
      translate: fields.translate,
    };
    if (fields.editable) Object.assign(snapshot, fields.editable);
    return snapshot;
  }

  function selectAfterRebuild(id) {
    requestAnimationFrame(() => {
      if (!document.getElementById(id)) return;
      window.deselectNote?.();
      window.selectNote?.(id, false);
    });
  }

  // Rebuilds a note from its snapshot; nothing when an element with its id exists. Accepts the
  // collaboration form too (`type` instead of `noteType`).
  function rebuildNoteFromSnapshot(snapshot) {
    if (!snapshot || typeof snapshot !== 'object' || document.getElementById(snapshot.id)) return null;
    const layer = typeof snapshot.layer === 'string' ? snapshot.layer.trim() : '';
    const options = {
      content: snapshot.content ?? '',
      lang: snapshot.lang,
      w: snapshot.w,
      h: snapshot.h,
      bg: snapshot.bg,
      bodyBg: snapshot.bodyBg,
      layer,
      allowBlankTitle: typeof snapshot.title === 'string',
      fontFamily: snapshot.fontFamily || undefined,
      fontSize: snapshot.fontSize || undefined,
      textColor: snapshot.textColor || undefined,
      titleColor: snapshot.titleColor || undefined,
      titleHtml: snapshot.titleHtml,
      shape: snapshot.shape,
      align: snapshot.align,
      borderColor: snapshot.borderColor,
      borderStyle: snapshot.borderStyle,
      borderWidth: snapshot.borderWidth,
      secondaryColor: snapshot.secondaryColor || undefined,
    };
    const type = snapshot.noteType || snapshot.type;
    const id = window.createNote(Number(snapshot.x) || 0, Number(snapshot.y) || 0, snapshot.title ?? '', type, options, snapshot.id);
    const note = document.getElementById(id);
    if (!note) return null;
    const rotation = Number(snapshot.rotation);
    if (Number.isFinite(rotation) && rotation !== 0) {
      note.style.transform = `rotate(${rotation}deg)`;
      if (state.notes[id]) state.notes[id].rotation = rotation;
    }
    const offset = snapshot.layerOffset === null || snapshot.layerOffset === '' ? NaN : Number(snapshot.layerOffset);
    if (Number.isFinite(offset)) note.dataset.layerOffset = String(Math.min(99, Math.max(0, Math.round(offset))));
    if (layer) window.LayerPanel?.assignToLayer(id, layer, { preserveNoteOffset: true, markDirty: false });
    if (snapshot.clean) note.classList.add('clean-mode');
    if (snapshot.minimized) note.classList.add('minimized');
    if (snapshot.pinned) note.classList.add('pinned');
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
  window.rebuildNoteFromSnapshot = rebuildNoteFromSnapshot;
  window.rebuildDrawingFromSnapshot = rebuildDrawingFromSnapshot;
})();
