// Opening one of the page's IndexedDB databases. Every caller of a database awaits one promise, so
// their transactions start in call order; a page without IndexedDB, or whose open fails or is
// blocked, gets null and works without the store.
(function () {
  'use strict';

  // name -> the promise of its open database (or null)
  const opening = new Map();

  // `upgrade(db, transaction)` creates or changes the stores when the version is new; `label`
  // names the store in warnings.
  function openPageDatabase(name, version, upgrade, label) {
    if (opening.has(name)) return opening.get(name);
    const open = new Promise((resolve) => {
      let request;
      try {
        request = indexedDB.open(name, version);
      } catch (error) {
        console.warn(`[${label}] IndexedDB unavailable:`, error?.message || error);
        resolve(null);
        return;
      }
      request.onupgradeneeded = () => upgrade(request.result, request.transaction);
      request.onsuccess = () => {
        const db = request.result;
        // Another page upgrading the database must not wait on this one; a later call opens it anew.
        db.onversionchange = () => {
          db.close();
          opening.delete(name);
        };
        resolve(db);
      };
      request.onerror = () => {
        console.warn(`[${label}] IndexedDB open failed:`, request.error?.message || request.error);
        resolve(null);
      };
      request.onblocked = () => {
        console.warn(`[${label}] IndexedDB open blocked`);
        resolve(null);
      };
    });
    opening.set(name, open);
    return open;
  }

  window.openPageDatabase = openPageDatabase;
})();
