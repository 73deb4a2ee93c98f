// The autosave's copy on disk inside the desktop program: one file in the application data
// folder, replaced in one step by the host's file writer. The web engine writes local storage to
// disk only seconds later, so a killed program would lose what it holds; this file is on disk
// once its write has answered. Absent in a plain browser. Never throws to its callers.
(function () {
  'use strict';

  const FILE_NAME = 'autosave.json';

  const host = window.__HOST__;
  const available = typeof host?.fs?.writeFile === 'function' && typeof host.fs.readFile === 'function'
    && typeof host.path?.appDataDir === 'function';

  let folder = null;
  // Writes, clears and reads reach the host one after another in call order, so a clear is never
  // overtaken by a write begun before it.
  let queue = Promise.resolve();

  function isAvailable() {
    return available;
  }

  function dataFolder() {
    folder ??= host.path.appDataDir().then((path) => String(path).replace(/[\\/]+$/, ''), (error) => {
      folder = null;
      throw error;
    });
    return folder;
  }

  function inTurn(operation) {
    const turn = queue.then(operation);
    queue = turn.catch(() => {});
    return turn;
  }

  // True once the text is on disk.
  function writeText(text, failure) {
    if (!available) return Promise.resolve(false);
    return inTurn(async () => {
      const path = await dataFolder();
      // The folder is made by the first write of a new user; an existing one is no error.
      await host.fs.mkdir(path, { recursive: true }).catch(() => {});
      await host.fs.writeFile(`${path}/${FILE_NAME}`, text);
      return true;
    }).catch((error) => {
      console.warn(failure, error);
      return false;
    });
  }

  const writeSnapshot = (text) => writeText(String(text), '[AutosaveFileStore] Write failed:');

  // An empty file stands for no snapshot: the host's file commands replace files, none deletes.
  const clearSnapshot = () => writeText('', '[AutosaveFileStore] Clear failed:');

  // The stored snapshot parsed, or null: no file (the usual case), an empty or unreadable one.
  function readSnapshot() {
    if (!available) return Promise.resolve(null);
    return inTurn(async () => {
      const bytes = await host.fs.readFile(`${await dataFolder()}/${FILE_NAME}`);
      return bytes.length > 0 ? JSON.parse(new TextDecoder().decode(bytes)) : null;
    }).catch(() => null);
  }

  window.AutosaveFileStore = { isAvailable, writeSnapshot, readSnapshot, clearSnapshot };
})();
