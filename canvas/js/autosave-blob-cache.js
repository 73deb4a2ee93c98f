// The autosave's media store: the blobs of an unsaved board, kept in the page database beside the
// snapshot in local storage (which holds no bytes). A snapshot too large for local storage is kept
// here too, as one record. Never throws to its callers.
(function () {
  'use strict';

  const DB_NAME = 'quorvane-autosave-blobs-v1';
  const DB_VERSION = 2;
  const STORE = 'blobs';
  // Version 2 adds the snapshot store; the blobs of version 1 stay.
  const SNAPSHOT_STORE = 'snapshots';
  const SNAPSHOT_KEY = 'current';

  let unavailable = false;

  function upgrade(db) {
    if (!db.objectStoreNames.contains(STORE)) db.createObjectStore(STORE, { keyPath: 'resourceId' });
    if (!db.objectStoreNames.contains(SNAPSHOT_STORE)) db.createObjectStore(SNAPSHOT_STORE);
  }

  async function openDatabase() {
    const db = await window.openPageDatabase(DB_NAME, DB_VERSION, upgrade, 'AutosaveBlobCache');
    unavailable = !db;
    return db;
  }

  function isAvailable() {
    return typeof indexedDB !== 'undefined' && !unavailable;
  }

  function transactionDone(transaction) {
    return new Promise((resolve, reject) => {
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error || new Error('transaction aborted'));
    });
  }

  async function writeBlobs(entries) {
    const list = (Array.isArray(entries) ? entries : []).filter((entry) => entry && entry.id && entry.blob instanceof Blob);
    if (list.length === 0) return true;
    const db = await openDatabase();
    if (!db) return false;
    try {
      const transaction = db.transaction(STORE, 'readwrite');
      const store = transaction.objectStore(STORE);
      const savedAt = Date.now();
      for (const entry of list) {
        store.put({ resourceId: entry.id, blob: entry.blob, mimeType: entry.mimeType || entry.blob.type || '', savedAt });
      }
      await transactionDone(transaction);
      return true;
    } catch (error) {
      console.warn('[AutosaveBlobCache] Write failed:', error);
      return false;
    }
  }

  async function readAllBlobs() {
    const db = await openDatabase();
    if (!db) return [];
    try {
      const transaction = db.transaction(STORE, 'readonly');
      const request = transaction.objectStore(STORE).getAll();
      await transactionDone(transaction);
      return (request.result || []).filter((record) => record && record.resourceId && record.blob instanceof Blob);
    } catch (error) {
      console.warn('[AutosaveBlobCache] Read failed:', error);
      return [];
    }
  }

  async function clearAll() {
    const db = await openDatabase();
    if (!db) return false;
    try {
      const transaction = db.transaction(STORE, 'readwrite');
      transaction.objectStore(STORE).clear();
      await transactionDone(transaction);
      return true;
    } catch (error) {
      console.warn('[AutosaveBlobCache] Clear failed:', error);
      return false;
    }
  }

  // `snapshot` is best given as its JSON text: one string is copied into the database far faster
  // than a large board's object graph.
  async function writeSnapshot(snapshot) {
    const db = await openDatabase();
    if (!db) return false;
    try {
      const transaction = db.transaction(SNAPSHOT_STORE, 'readwrite');
      transaction.objectStore(SNAPSHOT_STORE).put(snapshot, SNAPSHOT_KEY);
      // Commit now rather than after the put's answer: written while the page goes, a transaction
      // still waiting for that answer is dropped with the page.
      transaction.commit?.();
      await transactionDone(transaction);
      return true;
    } catch (error) {
      console.warn('[AutosaveBlobCache] Snapshot write failed:', error);
      return false;
    }
  }

  async function readSnapshot() {
    const db = await openDatabase();
    if (!db) return null;
    try {
      const transaction = db.transaction(SNAPSHOT_STORE, 'readonly');
      const request = transaction.objectStore(SNAPSHOT_STORE).get(SNAPSHOT_KEY);
      await transactionDone(transaction);
      // Kept as its JSON text; copies written before that are the object itself.
      const kept = request.result ?? null;
      return typeof kept === 'string' ? JSON.parse(kept) : kept;
    } catch (error) {
      console.warn('[AutosaveBlobCache] Snapshot read failed:', error);
      return null;
    }
  }

  async function clearSnapshot() {
    const db = await openDatabase();
    if (!db) return false;
    try {
      const transaction = db.transaction(SNAPSHOT_STORE, 'readwrite');
      transaction.objectStore(SNAPSHOT_STORE).delete(SNAPSHOT_KEY);
      await transactionDone(transaction);
      return true;
    } catch (error) {
      console.warn('[AutosaveBlobCache] Snapshot clear failed:', error);
      return false;
    }
  }

  window.AutosaveBlobCache = { isAvailable, writeBlobs, readAllBlobs, clearAll, writeSnapshot, readSnapshot, clearSnapshot };
})();
