// Undo and redo: a stack of commands the editing code has already applied, a redo stack, batches
// that make several changes one step, saving both stacks with the project, and telling
// collaborators of every edit and of the effect of every undo and redo.
(function () {
  'use strict';

  const DEFAULT_MAX_SIZE = 50;
  // Fewer than ten steps makes undo useless, more than five hundred keeps whole sessions in memory.
  const MIN_MAX_SIZE = 10;
  const MAX_MAX_SIZE = 500;
  const DEFAULT_BATCH_LABEL = 'Bulk Action';
  const DEFAULT_BATCH_ICON = 'move';
  const NOTE_TRANSFORM_FIELDS = ['x', 'y', 'w', 'h', 'rotation'];
  const PATH_BATCH_OPTIONS = { flushNow: true, timeoutMs: 1500 };

  const commands = () => window.HistoryCommands;
  const changeListeners = [];

  const HistoryManager = {
    undoStack: [],
    redoStack: [],
    maxSize: DEFAULT_MAX_SIZE,
    batchContext: null,
    createCommand,
    onChange: (listener) => changeListeners.push(listener),
  };

  function createCommand(type, data, label, icon) {
    const Command = commands().classes[type];
    if (Command) return new Command(data, label, icon);
    return new (commands().InertCommand)(type, data, label, icon);
  }

  function stacksChanged() {
    for (const listener of changeListeners) listener();
    window.markFileSizeDirty?.();
  }

  function markDirty() {
    window.markProjectDirty();
  }

  function historyPush(command) {
    if (!commands().isCommand(command)) return;
    if (HistoryManager.batchContext) {
      HistoryManager.batchContext.commands.push(command);
      markDirty();
      return;
    }
    HistoryManager.undoStack.push(command);
    HistoryManager.redoStack = [];
    if (HistoryManager.undoStack.length > HistoryManager.maxSize) HistoryManager.undoStack.shift();
    stacksChanged();
    markDirty();
  }

  function step(from, to, action) {
    const command = from.pop();
    if (!command) return false;
    if (action === 'undo') command.undo();
    else command.execute();
    to.push(command);
    stacksChanged();
    markDirty();
    broadcastCommandEffect(command, action);
    return true;
  }

  const historyUndo = () => step(HistoryManager.undoStack, HistoryManager.redoStack, 'undo');
  const historyRedo = () => step(HistoryManager.redoStack, HistoryManager.undoStack, 'redo');

  function historyClear() {
    HistoryManager.undoStack = [];
    HistoryManager.redoStack = [];
    HistoryManager.batchContext = null;
    stacksChanged();
  }

  // Undo until the entry at `index` is the newest step.
  function historyRevertTo(index) {
    while (HistoryManager.undoStack.length > index + 1) {
      if (!historyUndo()) break;
    }
  }

  // The stacks as they are, for putting back exactly (a board replaced and then restored).
  function historyStacks() {
    const { undoStack, redoStack, maxSize, batchContext } = HistoryManager;
    return { undoStack, redoStack, maxSize, batchContext };
  }

  function historyPutStacks(stacks) {
    Object.assign(HistoryManager, {
      undoStack: stacks.undoStack, redoStack: stacks.redoStack, maxSize: stacks.maxSize, batchContext: stacks.batchContext,
    });
    stacksChanged();
  }

  // The undo depth within its range; null for a value that is no number.
  function clampMaxSize(size) {
    const value = Math.round(Number(size));
    if (size === null || size === '' || !Number.isFinite(value)) return null;
    return Math.min(MAX_MAX_SIZE, Math.max(MIN_MAX_SIZE, value));
  }

  function trimStacks() {
    const max = HistoryManager.maxSize;
    if (HistoryManager.undoStack.length > max) HistoryManager.undoStack = HistoryManager.undoStack.slice(-max);
    if (HistoryManager.redoStack.length > max) HistoryManager.redoStack = HistoryManager.redoStack.slice(-max);
  }

  // Returns the depth now in force.
  function historySetMaxSize(size) {
    const value = clampMaxSize(size);
    if (value === null) return HistoryManager.maxSize;
    HistoryManager.maxSize = value;
    if (HistoryManager.undoStack.length > value || HistoryManager.redoStack.length > value) {
      trimStacks();
      stacksChanged();
    }
    return value;
  }

  // ---- batches ----

  function nonBlank(value, fallback) {
    return typeof value === 'string' && value.trim() ? value : fallback;
  }

  function historyBeginBatch(meta = {}) {
    if (HistoryManager.batchContext) return false;
    HistoryManager.batchContext = {
      label: nonBlank(meta?.label, DEFAULT_BATCH_LABEL),
      icon: nonBlank(meta?.icon, DEFAULT_BATCH_ICON),
      commands: [],
    };
    return true;
  }

  // Several commands as one step; a lone command is its own step (with its own label).
  function oneStep(list, label, icon) {
    if (list.length === 0) return null;
    return list.length === 1 ? list[0] : new (commands().classes.BATCH)(list, label, icon);
  }

  function historyCommitBatch() {
    const batch = HistoryManager.batchContext;
    HistoryManager.batchContext = null;
    const step = batch && oneStep(batch.commands, batch.label, batch.icon);
    if (!step) return false;
    historyPush(step);
    return true;
  }

  function historyCancelBatch() {
    const open = Boolean(HistoryManager.batchContext);
    HistoryManager.batchContext = null;
    return open;
  }

  // Runs fn as one step; an asynchronous fn keeps the batch open until its promise settles.
  function historyRunBatch(meta, fn) {
    if (HistoryManager.batchContext) return fn();
    historyBeginBatch(meta);
    let result;
    try {
      result = fn();
    } catch (error) {
      historyCancelBatch();
      throw error;
    }
    if (result && typeof result.then === 'function') {
      return result.then((value) => {
        historyCommitBatch();
        return value;
      }, (error) => {
        historyCancelBatch();
        throw error;
      });
    }
    historyCommitBatch();
    return result;
  }

  // ---- saving with the project ----

  function historySerialize() {
    const serialize = commands().serializeCommand;
    return {
      undoStack: HistoryManager.undoStack.map(serialize).filter(Boolean),
      redoStack: HistoryManager.redoStack.map(serialize).filter(Boolean),
      maxSize: HistoryManager.maxSize,
    };
  }

  function rebuildEntries(entries) {
    if (!Array.isArray(entries)) return [];
    return entries
      .filter((entry) => entry && typeof entry === 'object' && typeof entry.type === 'string' && entry.type)
      .map((entry) => createCommand(entry.type, entry.data, entry.label, entry.icon));
  }

  function historyDeserialize(record) {
    const source = record && typeof record === 'object' ? record : {};
    const size = Math.floor(Number(source.maxSize));
    HistoryManager.maxSize = Number.isFinite(size) && size > 0 ? size : DEFAULT_MAX_SIZE;
    HistoryManager.batchContext = null;
    // No deeper than the undo depth, as while editing.
    HistoryManager.undoStack = rebuildEntries(source.undoStack).slice(-HistoryManager.maxSize);
    HistoryManager.redoStack = rebuildEntries(source.redoStack).slice(-HistoryManager.maxSize);
    stacksChanged();
  }

  // ---- re-sending to collaborators ----

  const NOTE_PROPERTY_FIELDS = {
    color: 'bg',
    content: 'content',
    'sticky-content': 'content',
    'checklist-content': 'content',
    title: 'title',
    'text-color': 'textColor',
    'title-color': 'titleColor',
    'sticky-shape': 'shape',
    'border-color': 'borderColor',
    'border-style': 'borderStyle',
  };

  function isNoteTarget(id) {
    return String(id).startsWith('note-') || Boolean(document.getElementById(id)?.classList.contains('note'));
  }

  function notePropertyUpdate(change, value) {
    const { property } = change;
    if (NOTE_PROPERTY_FIELDS[property]) return { [NOTE_PROPERTY_FIELDS[property]]: value };
    if (property === 'title-html') {
      const titleHtml = window.NoteSecurity.sanitizeTitleHtml(value, { allowBlank: true });
      return { titleHtml, title: window.NoteSecurity.sanitizeTitleText(titleHtml, { allowBlank: true }) };
    }
    if (property === 'border-width') return { borderWidth: Number.isFinite(Number(value)) ? Number(value) : 0 };
    if (property === 'note-color') {
      const colors = value && typeof value === 'object' ? value : {};
      const update = { bg: String(colors.bg ?? ''), bodyBg: String(colors.bodyBg ?? '') };
      return typeof colors.clean === 'boolean' ? { ...update, clean: colors.clean } : update;
    }
    if (property === 'class-toggle' && change.className === 'clean-mode') return { clean: value };
    if (property === 'dataset' && change.key === 'lang') return { lang: value };
    return {};
  }

  function pathPropertyUpdate(change, value) {
    if (change.property === 'stroke') return { stroke: value };
    if (change.property === 'fill') return { fill: value };
    if (change.property === 'stroke-width') return { width: value };
    if (change.property === 'stroke-dasharray') return { dash: Boolean(value) };
    return {};
  }

  function sendTransformItems(hooks, items, fields) {
    const paths = [];
    for (const item of Array.isArray(items) ? items : []) {
      if (item.isNote) {
        hooks.noteUpdate(item.id, Object.fromEntries(fields.map((field) => [field, item[field]])));
      } else {
        paths.push({ id: item.id, changes: { rotation: item.rotation, scale: item.scale, translate: item.translate } });
      }
    }
    if (paths.length === 0) return;
    if (hooks.pathUpdateBatch) hooks.pathUpdateBatch(paths, PATH_BATCH_OPTIONS);
    else for (const { id, changes } of paths) hooks.pathUpdate(id, changes);
  }

  // A new item travels as the board now holds it (its collaboration record) when the edit has
  // just been made; undo and redo send the snapshot the step carries. Null: the item is gone.
  function createdRecord(hooks, data, serialize, live) {
    if (!live) return data;
    const element = document.getElementById(data.id);
    return element ? hooks[serialize](element) : null;
  }

  // options: live (the edit was just made), fields (what a transform's notes send).
  function sendEffect(hooks, command, action, options = {}) {
    const data = command.data || {};
    const redo = action === 'redo';
    switch (command.type) {
      case 'CREATE_NOTE':
      case 'DELETE_NOTE':
        if (redo === (command.type === 'CREATE_NOTE')) {
          const record = createdRecord(hooks, data, 'serializeNote', options.live);
          if (record) hooks.noteCreate(data.id, record);
        } else {
          hooks.noteDelete(data.id);
        }
        break;
      case 'CREATE_DRAWING':
      case 'DELETE_DRAWING':
        if (redo === (command.type === 'CREATE_DRAWING')) {
          const record = createdRecord(hooks, data, 'serializePath', options.live);
          if (record) hooks.pathCreate(data.id, record);
        } else {
          hooks.pathDelete(data.id);
        }
        break;
      case 'TRANSFORM':
        sendTransformItems(hooks, redo ? data.after?.items : data.before?.items, options.fields || NOTE_TRANSFORM_FIELDS);
        break;
      case 'LINE_VERTEX_EDIT': {
        const snapshot = redo ? data.after : data.before;
        if (snapshot) hooks.pathUpdate(data.id, { d: snapshot.d, pointsVersion: snapshot.pointsVersion, points: snapshot.points });
        break;
      }
      case 'MODIFY_PROPERTY': {
        const value = redo ? data.after : data.before;
        if (isNoteTarget(data.id)) {
          const update = notePropertyUpdate(data, value);
          if (Object.keys(update).length) hooks.noteUpdate(data.id, update);
        } else {
          const update = pathPropertyUpdate(data, value);
          if (Object.keys(update).length) hooks.pathUpdate(data.id, update);
        }
        break;
      }
      case 'BATCH':
        sendBatch(hooks, command, action, options);
        break;
      case 'PAGE_LAYOUT':
        window.syncSharedBackgroundIfNeeded?.();
        break;
      default:
        break;
    }
  }

  // Drawings re-created by one batch step travel together.
  function sendBatch(hooks, batch, action, options) {
    const members = action === 'redo' ? batch.commands : [...batch.commands].reverse();
    const recreating = action === 'redo' ? 'CREATE_DRAWING' : 'DELETE_DRAWING';
    let pending = [];
    const flush = () => {
      if (pending.length > 1 && hooks.pathCreateBatch) hooks.pathCreateBatch(pending);
      else for (const item of pending) hooks.pathCreate(item.id, item.data);
      pending = [];
    };
    for (const member of members) {
      if (member.type === recreating && member.data) {
        const data = createdRecord(hooks, member.data, 'serializePath', options.live);
        if (data) pending.push({ id: member.data.id, data });
        continue;
      }
      flush();
      sendEffect(hooks, member, action, options);
    }
    flush();
  }

  // The session's hooks, or null while no collaboration session is active.
  function activeHooks() {
    return window.Collaboration?.isActive?.() && window.CollabHooks ? window.CollabHooks : null;
  }

  function broadcastCommandEffect(command, action) {
    const hooks = activeHooks();
    if (!hooks) return;
    console.log('[History] Broadcasting', action, command.type);
    try {
      sendEffect(hooks, command, action);
    } catch (error) {
      console.warn('[History] Broadcast failed:', error);
    }
  }

  // ---- the one road for an edit ----

  function announceEdit(command, fields) {
    const hooks = activeHooks();
    if (!hooks) return;
    try {
      sendEffect(hooks, command, 'redo', { live: true, fields });
    } catch (error) {
      console.warn('[History] Announcing an edit failed:', error);
    }
  }

  // Every edit, once the caller has made it, comes here: its undo step is recorded and the
  // collaborators hear of it (nothing while no session is active). A list of commands is one
  // step, labelled by `label` and `icon` when there are several.
  // options: fields, the note fields a transform sends (a drag sends only x and y);
  // afterFrames, how many frames the announcement waits (a note that fills in its content
  // asynchronously); record false, an announcement without an undo step of its own; announce
  // false, a step whose caller tells collaborators itself (the note colour's throttle).
  function recordEdit(edit, { label, icon, fields = null, afterFrames = 0, record = true, announce = true } = {}) {
    const command = Array.isArray(edit)
      ? oneStep(edit, nonBlank(label, DEFAULT_BATCH_LABEL), nonBlank(icon, DEFAULT_BATCH_ICON)) : edit;
    if (!command) return;
    if (record) historyPush(command);
    if (!announce) return;
    if (afterFrames > 0) {
      let left = afterFrames;
      const wait = () => (--left > 0 ? requestAnimationFrame(wait) : announceEdit(command, fields));
      requestAnimationFrame(wait);
    } else {
      announceEdit(command, fields);
    }
  }

  // A note change that is no undo step (a video taking its natural size) is still shared.
  function announceNoteChange(id, changes) {
    activeHooks()?.noteUpdate(id, changes);
  }

  function announcePathChange(id, changes) {
    activeHooks()?.pathUpdate(id, changes);
  }

  Object.assign(window, {
    HistoryManager,
    historyPush,
    historyUndo,
    historyRedo,
    historyClear,
    historyRevertTo,
    historySerialize,
    historyDeserialize,
    historyStacks,
    historyPutStacks,
    historySetMaxSize,
    historyBeginBatch,
    historyCommitBatch,
    historyCancelBatch,
    historyRunBatch,
    recordEdit,
    announceNoteChange,
    announcePathChange,
  });
})();
