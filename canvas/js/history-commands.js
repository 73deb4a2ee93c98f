// The undo command kinds: each applies or reverts one change that editing code has already made.
(function () {
  'use strict';

  const CLASS_NAME = /^[A-Za-z_][A-Za-z0-9_-]{0,80}$/;
  const DATASET_KEY = /^[a-z][A-Za-z0-9]{0,80}$/;

  const security = () => window.NoteSecurity;

  // ---- items ----

  function removeNote(id) {
    const note = document.getElementById(id);
    if (note) {
      note._noteResizeObserver?.disconnect?.();
      note.remove();
    }
    delete state.notes[id];
    window.Connections.removeForNote(id);
    window.BoardSelection.clear();
  }

  function removeDrawing(id) {
    document.getElementById(id)?.remove();
    delete state.lines[id];
    window.BoardSelection.clear();
  }

  function applyTransformState(items) {
    for (const item of Array.isArray(items) ? items : []) {
      const element = item && document.getElementById(item.id);
      if (!element) continue;
      const rotation = Number(item.rotation);
      const hasRotation = item.rotation !== undefined && item.rotation !== null && Number.isFinite(rotation);
      if (element.classList.contains('note')) {
        element.style.left = `${Number(item.x) || 0}px`;
        element.style.top = `${Number(item.y) || 0}px`;
        if (hasRotation) {
          element.style.transform = `rotate(${rotation}deg)`;
          if (state.notes[item.id]) state.notes[item.id].rotation = rotation;
        }
        if (item.w !== undefined && item.w !== null) element.style.width = String(item.w);
        if (item.h !== undefined && item.h !== null) element.style.height = String(item.h);
      } else {
        const line = state.lines[item.id] || (state.lines[item.id] = { rotation: 0, scale: { x: 1, y: 1 }, translate: { x: 0, y: 0 }, transform: '' });
        if (hasRotation) line.rotation = rotation;
        if (item.scale) line.scale = { x: Number(item.scale.x), y: Number(item.scale.y) };
        if (item.translate) line.translate = { x: Number(item.translate.x), y: Number(item.translate.y) };
        window.applyLineTransform(item.id);
      }
    }
    window.updateGizmo();
    window.Connections.updateAll();
  }

  // Collaborators hear of the restored layout through the history's broadcast of the step.
  function applyPageLayout(layout) {
    window.commitPageLayoutChange({ ...(layout || {}) }, { sync: false });
    const dialog = document.getElementById('modal-page-layout');
    if (dialog && dialog.style.display && dialog.style.display !== 'none') window.openPageLayout?.();
  }

  // ---- note and drawing properties ----

  function safeColor(value) {
    return security().sanitizeBorderColor(value);
  }

  function applyContent(note, value) {
    const ns = security();
    const type = note.dataset.type || '';
    const registry = window.NoteTypeRegistry;
    if (registry?.isCustomType(type)) {
      registry.get(type)?.applyContent?.(note, value);
      return;
    }
    const editor = note.querySelector('.text-editor, .code-editor, .sticky-content');
    if (!editor) return;
    if (editor.classList.contains('code-editor')) {
      editor.textContent = String(value ?? '');
      window.highlightSyntax(editor, note.dataset.lang || 'javascript');
      window.handleCodeInput(editor);
      return;
    }
    const context = editor.classList.contains('sticky-content') ? 'sticky' : (type || 'default');
    editor.innerHTML = ns.sanitizeRichHtml(value, context);
  }

  function applyTitleHtml(note, id, value) {
    const ns = security();
    const title = note.querySelector('.note-title');
    const html = ns.sanitizeTitleHtml(value, { allowBlank: true });
    const text = ns.sanitizeTitleText(html || value, { allowBlank: true });
    if (title) {
      if (html) title.innerHTML = html;
      else title.textContent = text;
    }
    if (state.notes[id]) Object.assign(state.notes[id], { title: text, titleHtml: html });
  }

  function applyStickyShape(note, id, value) {
    const shape = security().sanitizeStickyShape(String(value ?? '').toLowerCase().trim());
    window.applyStickyShape(note, shape);
    if (state.notes[id]) state.notes[id].shape = shape;
  }

  function applyBorderField(note, id, property, value) {
    const field = { 'border-color': 'borderColor', 'border-style': 'borderStyle', 'border-width': 'borderWidth' }[property];
    const border = { ...window.getNoteBorderStyle(note), [field]: value };
    const applied = window.applyNoteBorderStyle(note, border);
    if (state.notes[id] && applied) Object.assign(state.notes[id], applied);
  }

  function applyStrokeWidth(element, id, value) {
    element.setAttribute('stroke-width', String(value));
    if (!window.lineHasEditablePoints(element)) return;
    window.syncLinePathFromState(element);
    window.applyLineTransform(id, true);
    if (state.selectedNoteId === id) window.updateGizmo();
  }

  const PROPERTY_APPLIERS = {
    color(element, id, value) {
      const header = element.querySelector('.note-header');
      if (header) header.style.background = safeColor(value);
      if (element.dataset.type === 'voice') window.setVoiceNoteColor?.(id, value);
    },
    content: (element, id, value) => applyContent(element, value),
    'sticky-content'(element, id, value) {
      const sticky = element.querySelector('.sticky-content');
      if (sticky) sticky.innerHTML = security().sanitizeRichHtml(value, 'sticky');
    },
    'checklist-content'(element, id, value) {
      const container = element.querySelector('.checklist-container');
      if (!container) return;
      container.innerHTML = security().normalizeChecklistHtml(value);
      security().bindChecklistInteractions(element);
    },
    title(element, id, value) {
      const text = security().sanitizeTitleText(value, { allowBlank: true });
      const title = element.querySelector('.note-title');
      if (title) title.textContent = text;
      if (state.notes[id]) state.notes[id].title = text;
    },
    'title-html': (element, id, value) => applyTitleHtml(element, id, value),
    'text-color'(element, id, value) {
      window.applyNoteTextColor(element, safeColor(value), { includeTitle: false });
      if (state.notes[id]) state.notes[id].textColor = value;
    },
    'title-color'(element, id, value) {
      const title = element.querySelector('.note-title');
      if (title) title.style.color = safeColor(value);
      if (state.notes[id]) state.notes[id].titleColor = value;
    },
    // The note colour command's record: header, body and clean mode, restored together.
    'note-color': (element, id, value) => window.applyNoteColors(element, value),
    stroke: (element, id, value) => element.setAttribute('stroke', safeColor(value) || 'none'),
    fill: (element, id, value) => element.setAttribute('fill', safeColor(value) || 'none'),
    'stroke-width': (element, id, value) => applyStrokeWidth(element, id, value),
    'stroke-dasharray'(element, id, value) {
      if (value) element.setAttribute('stroke-dasharray', String(value));
      else element.removeAttribute('stroke-dasharray');
    },
    'class-toggle'(element, id, value, change) {
      if (!CLASS_NAME.test(String(change.className || ''))) return;
      element.classList.toggle(change.className, value === true);
    },
    dataset(element, id, value, change) {
      if (!DATASET_KEY.test(String(change.key || ''))) return;
      element.dataset[change.key] = value ?? '';
      if (change.key !== 'lang') return;
      const label = element.querySelector('.note-lang-label');
      if (label) label.textContent = String(value ?? '');
      const editor = element.querySelector('.code-editor');
      if (editor) window.handleCodeInput(editor);
    },
    'sticky-shape': (element, id, value) => applyStickyShape(element, id, value),
    'border-color': (element, id, value) => applyBorderField(element, id, 'border-color', value),
    'border-style': (element, id, value) => applyBorderField(element, id, 'border-style', value),
    'border-width': (element, id, value) => applyBorderField(element, id, 'border-width', value),
  };

  function applyPropertyValue(change, value) {
    const element = change && document.getElementById(change.id);
    const apply = element && Object.prototype.hasOwnProperty.call(PROPERTY_APPLIERS, change.property)
      && PROPERTY_APPLIERS[change.property];
    if (apply) apply(element, change.id, value, change);
  }

  // ---- command classes ----

  class CreateNoteCommand {
    constructor(data, label, icon) {
      Object.assign(this, { type: 'CREATE_NOTE', data, label: label || 'Create Note', icon: icon || 'note' });
    }
    execute() { window.rebuildNoteFromSnapshot(this.data); }
    undo() { removeNote(this.data?.id); }
  }

  class DeleteNoteCommand {
    constructor(data, label, icon) {
      Object.assign(this, { type: 'DELETE_NOTE', data, label: label || 'Delete Note', icon: icon || 'delete' });
    }
    execute() { removeNote(this.data?.id); }
    undo() { window.rebuildNoteFromSnapshot(this.data); }
  }

  class CreateDrawingCommand {
    constructor(data, label, icon) {
      Object.assign(this, { type: 'CREATE_DRAWING', data, label: label || 'Draw', icon: icon || 'annotate' });
    }
    execute() { window.rebuildDrawingFromSnapshot(this.data); }
    undo() { removeDrawing(this.data?.id); }
  }

  class DeleteDrawingCommand {
    constructor(data, label, icon) {
      Object.assign(this, { type: 'DELETE_DRAWING', data, label: label || 'Delete Drawing', icon: icon || 'delete' });
    }
    execute() { removeDrawing(this.data?.id); }
    undo() { window.rebuildDrawingFromSnapshot(this.data); }
  }

  class TransformCommand {
    constructor(data, label, icon) {
      Object.assign(this, { type: 'TRANSFORM', data, label: label || 'Transform', icon: icon || 'move' });
    }
    execute() { applyTransformState(this.data?.after?.items); }
    undo() { applyTransformState(this.data?.before?.items); }
  }

  class LineVertexEditCommand {
    constructor(data, label, icon) {
      Object.assign(this, { type: 'LINE_VERTEX_EDIT', data, label: label || 'Edit Vertices', icon: icon || 'move' });
    }
    execute() { window.applyLineVertexSnapshot(this.data?.after); }
    undo() { window.applyLineVertexSnapshot(this.data?.before); }
  }

  class ModifyPropertyCommand {
    constructor(data, label, icon) {
      Object.assign(this, { type: 'MODIFY_PROPERTY', data, label: label || 'Edit', icon: icon || 'write' });
    }
    execute() { applyPropertyValue(this.data, this.data?.after); }
    undo() { applyPropertyValue(this.data, this.data?.before); }
  }

  class PageLayoutCommand {
    constructor(data, label, icon) {
      Object.assign(this, { type: 'PAGE_LAYOUT', data, label: label || 'Layout Change', icon: icon || 'settings' });
    }
    execute() { applyPageLayout(this.data?.after); }
    undo() { applyPageLayout(this.data?.before); }
  }

  // Members may be commands or their saved entries; the data keeps the saved form.
  class BatchCommand {
    constructor(data, label, icon) {
      const members = Array.isArray(data) ? data : (Array.isArray(data?.commands) ? data.commands : []);
      this.commands = members
        .map((member) => (isCommand(member) ? member : (member && member.type
          ? window.HistoryManager.createCommand(member.type, member.data, member.label, member.icon) : null)))
        .filter(Boolean);
      Object.assign(this, { type: 'BATCH', label: label || 'Bulk Action', icon: icon || 'move' });
    }
    get data() { return { commands: this.commands.map(serializeCommand).filter(Boolean) }; }
    execute() { for (const command of this.commands) command.execute(); }
    undo() { for (let i = this.commands.length - 1; i >= 0; i--) this.commands[i].undo(); }
  }

  // A saved step of a kind this page does not know: keeps its place and label, changes nothing.
  class InertCommand {
    constructor(type, data, label, icon) {
      Object.assign(this, { type, data, label: label || 'Action', icon: icon || '' });
    }
    execute() {}
    undo() {}
  }

  function isCommand(value) {
    return Boolean(value) && typeof value.execute === 'function' && typeof value.undo === 'function';
  }

  function serializeCommand(command) {
    if (!command || !command.type) return null;
    return { type: command.type, data: command.data, label: command.label, icon: command.icon };
  }

  window.HistoryCommands = {
    classes: {
      CREATE_NOTE: CreateNoteCommand,
      DELETE_NOTE: DeleteNoteCommand,
      CREATE_DRAWING: CreateDrawingCommand,
      DELETE_DRAWING: DeleteDrawingCommand,
      TRANSFORM: TransformCommand,
      LINE_VERTEX_EDIT: LineVertexEditCommand,
      MODIFY_PROPERTY: ModifyPropertyCommand,
      BATCH: BatchCommand,
      PAGE_LAYOUT: PageLayoutCommand,
    },
    InertCommand,
    isCommand,
    serializeCommand,
  };
  Object.assign(window, {
    CreateNoteCommand, DeleteNoteCommand, CreateDrawingCommand, DeleteDrawingCommand, TransformCommand,
    LineVertexEditCommand, ModifyPropertyCommand, BatchCommand, PageLayoutCommand,
  });
})();
