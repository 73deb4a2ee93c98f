// Cover pictures on project cards: kept as object URLs for the page's life and in IndexedDB across
// sessions, both keyed by the project row's revision, so an unchanged picture is fetched once.
(function () {
  'use strict';

  const DB_NAME = 'quorvane-cloud-thumbnail-cache-v1';
  const DB_VERSION = 1;
  const STORE = 'thumbnails';
  const SAVED_AT_INDEX = 'savedAt';
  const MAX_RECORDS = 120;
  const COVER_FILE = 'thumbnail.jpg';
  const DEFAULT_MIME = 'image/jpeg';
  const PARALLEL_DOWNLOADS = 4;

  // project id -> { url, revisionKey }
  const session = new Map();

  // ---- the store ----

  function upgrade(db, transaction) {
    const store = db.objectStoreNames.contains(STORE)
      ? transaction.objectStore(STORE)
      : db.createObjectStore(STORE, { keyPath: 'projectId' });
    if (!store.indexNames.contains(SAVED_AT_INDEX)) store.createIndex(SAVED_AT_INDEX, 'savedAt', { unique: false });
  }

  const openDatabase = () => window.openPageDatabase(DB_NAME, DB_VERSION, upgrade, 'Thumbnails');

  // Runs `work(store)` in one transaction and answers the result of the request it returns, or
  // true once the transaction completed; `fallback` when there is no store or the work fails.
  async function withStore(mode, fallback, work) {
    const db = await openDatabase();
    if (!db) return fallback;
    return new Promise((resolve) => {
      try {
        const tx = db.transaction(STORE, mode);
        const request = work(tx.objectStore(STORE));
        tx.oncomplete = () => resolve(request ? request.result : true);
        tx.onerror = () => resolve(fallback);
        tx.onabort = () => resolve(fallback);
      } catch (error) {
        console.warn('[Thumbnails] Cache access failed:', error?.message || error);
        resolve(fallback);
      }
    });
  }

  function getThumbnail(projectId) {
    if (!projectId) return Promise.resolve(null);
    return withStore('readonly', null, (store) => store.get(String(projectId))).then((record) => record || null);
  }

  async function putThumbnail(projectId, revisionKey, blob, mimeType) {
    if (!projectId || !(blob instanceof Blob)) return false;
    const record = {
      projectId: String(projectId),
      revisionKey: String(revisionKey ?? ''),
      savedAt: Date.now(),
      mimeType: mimeType || blob.type || DEFAULT_MIME,
      blob,
    };
    const stored = await withStore('readwrite', false, (store) => {
      store.put(record);
      return null;
    });
    if (stored) prune();
    return stored;
  }

  function removeThumbnail(projectId) {
    if (!projectId) return Promise.resolve(false);
    return withStore('readwrite', false, (store) => {
      store.delete(String(projectId));
      return null;
    });
  }

  // Drops the records saved longest ago until at most MAX_RECORDS remain.
  function prune() {
    withStore('readwrite', null, (store) => {
      const counted = store.count();
      counted.onsuccess = () => {
        let excess = counted.result - MAX_RECORDS;
        if (excess <= 0) return;
        const cursor = store.index(SAVED_AT_INDEX).openCursor();
        cursor.onsuccess = () => {
          const at = cursor.result;
          if (!at || excess <= 0) return;
          at.delete();
          excess -= 1;
          at.continue();
        };
      };
      return null;
    });
  }

  // ---- session pictures ----

  function forgetSessionThumbnail(projectId) {
    const held = session.get(projectId);
    if (!held) return;
    URL.revokeObjectURL(held.url);
    session.delete(projectId);
  }

  function rememberSessionThumbnail(projectId, url, revisionKey) {
    const held = session.get(projectId);
    if (held && held.url !== url) URL.revokeObjectURL(held.url);
    session.set(projectId, { url, revisionKey });
  }

  // Drops a project's picture from both caches (the project was deleted or unfollowed).
  async function forgetProjectThumbnail(projectId) {
    if (!projectId) return;
    forgetSessionThumbnail(String(projectId));
    await removeThumbnail(projectId);
  }

  // ---- which picture a row names ----

  function canonicalCoverPath(projectId) {
    return `${projectId}/${COVER_FILE}`;
  }

  const pathPart = (text) => text.split(/[?#]/)[0].replace(/^\/+/, '');

  function namesCanonicalCover(project) {
    const cover = typeof project?.cover_url === 'string' ? project.cover_url.trim() : '';
    if (!cover || !project.id) return false;
    const canonical = canonicalCoverPath(project.id);
    if (cover === canonical || pathPart(cover).endsWith(canonical)) return true;
    try {
      return new URL(cover, window.location.href).pathname.endsWith(canonical);
    } catch (error) {
      return false;
    }
  }

  function projectCoverPath(project) {
    return namesCanonicalCover(project) ? canonicalCoverPath(project.id) : '';
  }

  function thumbnailRevisionKey(project) {
    if (project?.thumbnail_updated_at) return `thumbnail:${project.thumbnail_updated_at}`;
    if (project?.last_modified_at) return `modified:${project.last_modified_at}`;
    if (namesCanonicalCover(project)) return `cover:${canonicalCoverPath(project.id)}`;
    return 'none';
  }

  // ---- filling in the covers ----

  function loadsAsImage(url) {
    return new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve(image.naturalWidth > 0);
      image.onerror = () => resolve(false);
      image.src = url;
    });
  }

  function showPicture(cover, url) {
    cover.style.backgroundImage = `url("${url}")`;
    cover.style.backgroundPosition = 'center';
    cover.style.backgroundSize = 'cover';
    cover.style.backgroundRepeat = 'no-repeat';
  }

  function showGradient(cover, gradient) {
    cover.style.background = gradient || '';
  }

  // Stored record -> session picture, when its blob still decodes; a broken record is dropped.
  async function fromStore(projectId) {
    const record = await getThumbnail(projectId);
    if (!record || !(record.blob instanceof Blob)) return null;
    const url = URL.createObjectURL(record.blob);
    if (!(await loadsAsImage(url))) {
      URL.revokeObjectURL(url);
      await removeThumbnail(projectId);
      return null;
    }
    rememberSessionThumbnail(projectId, url, record.revisionKey);
    return session.get(projectId);
  }

  async function download(project, covers, gradient) {
    const id = String(project.id);
    const revisionKey = thumbnailRevisionKey(project);
    const fallBack = () => {
      if (!session.has(id)) covers().forEach((cover) => showGradient(cover, gradient));
    };
    const result = await window.downloadProjectAsset(id, COVER_FILE, { kind: 'thumbnail' });
    if (!result?.success || !(result.blob instanceof Blob)) {
      fallBack();
      return;
    }
    const url = URL.createObjectURL(result.blob);
    if (!(await loadsAsImage(url))) {
      URL.revokeObjectURL(url);
      await removeThumbnail(id);
      fallBack();
      return;
    }
    rememberSessionThumbnail(id, url, revisionKey);
    covers().forEach((cover) => showPicture(cover, url));
    await putThumbnail(id, revisionKey, result.blob, result.blob.type || DEFAULT_MIME);
  }

  async function runQueue(jobs) {
    let next = 0;
    const worker = async () => {
      while (next < jobs.length) {
        const job = jobs[next];
        next += 1;
        try {
          await job();
        } catch (error) {
          console.warn('[Thumbnails] A cover could not be filled in:', error?.message || error);
        }
      }
    };
    await Promise.all(Array.from({ length: Math.min(PARALLEL_DOWNLOADS, jobs.length) }, worker));
  }

  async function hydrateProjectCoverThumbnails(projects, container, getGradient) {
    if (!container) return;
    const byId = new Map();
    for (const project of Array.isArray(projects) ? projects : []) {
      if (project?.id) byId.set(String(project.id), project);
    }
    const gradientOf = (id) => (typeof getGradient === 'function' ? getGradient(id) : '');
    const coversOf = (id) => [...container.querySelectorAll('.project-cover')].filter((cover) => cover.dataset.projectId === id);
    const queued = [];
    const seen = new Set();
    for (const cover of container.querySelectorAll('.project-cover[data-project-id]')) {
      const id = cover.dataset.projectId;
      const project = byId.get(id);
      if (!project || seen.has(id)) continue;
      seen.add(id);
      if (!namesCanonicalCover(project)) {
        forgetSessionThumbnail(id);
        removeThumbnail(id);
        coversOf(id).forEach((each) => showGradient(each, gradientOf(id)));
        continue;
      }
      const revisionKey = thumbnailRevisionKey(project);
      const held = session.get(id) || await fromStore(id);
      if (held) {
        coversOf(id).forEach((each) => showPicture(each, held.url));
        if (held.revisionKey === revisionKey) continue;
      }
      queued.push(() => download(project, () => coversOf(id).filter((each) => each.isConnected), gradientOf(id)));
    }
    await runQueue(queued);
  }

  window.CloudThumbnailCache = { getThumbnail, putThumbnail, removeThumbnail };
  Object.assign(window, {
    hydrateProjectCoverThumbnails,
    forgetProjectThumbnail,
    projectCoverPath,
    thumbnailRevisionKey,
  });
})();
