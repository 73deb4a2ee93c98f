// Media resource registry: notes hold "ref:<id>"; the bytes live here as Blobs behind cached
// object URLs, and still images get two small previews for the zoomed-out board.
(function () {
  'use strict';

  const LOD_MEDIUM_WIDTH = 500;
  const LOD_LOW_WIDTH = 100;
  const LOD_JPEG_QUALITY = 0.7;
  const LOD_QUEUE_DELAY_MS = 10;
  const REF_PREFIX = 'ref:';

  const hasOwn = (map, key) => Object.prototype.hasOwnProperty.call(map, key);

  function stripRef(id) {
    const text = typeof id === 'string' ? id : '';
    return text.startsWith(REF_PREFIX) ? text.slice(REF_PREFIX.length) : text;
  }

  const ResourceManager = {
    // Keyed by ids from files and peers: Map, so no id can reach an object prototype.
    runtimeBlobs: new Map(),
    objectUrls: null,
    lodQueue: [],
    isProcessingQueue: false,

    init() {
      if (!state.resources || typeof state.resources !== 'object') state.resources = Object.create(null);
      // A table installed from a file may be a plain object; ids like "__proto__" must stay plain keys.
      if (Object.getPrototypeOf(state.resources) !== null) {
        state.resources = Object.assign(Object.create(null), state.resources);
      }
      if (!this.objectUrls) this.objectUrls = new Map();
    },

    record(id) {
      const resources = state.resources;
      return id && hasOwn(resources, id) ? resources[id] : null;
    },

    makeId(blob) {
      const mime = String(blob.type || '').replace(/\W/g, '');
      let created = Date.now();
      // Two equal blobs in one millisecond would share an id; step the time until it is free.
      while (hasOwn(state.resources, `res_blob_${blob.size}_${mime}_${created}`)) created += 1;
      return { id: `res_blob_${blob.size}_${mime}_${created}`, created };
    },

    registerResource(content, type = 'image') {
      this.init();
      let blob = content;
      if (typeof content === 'string') {
        if (content.startsWith(REF_PREFIX)) {
          const id = stripRef(content);
          const existing = this.record(id);
          if (existing) {
            existing.refs = (Number(existing.refs) || 0) + 1;
            return id;
          }
          console.warn(`[ResourceManager] Registering invalid ref: ${id}`);
          return null;
        }
        if (!content.startsWith('data:')) return null;
        blob = this.dataURLToBlob(content);
      }
      if (!(blob instanceof Blob)) return null;
      const { id, created } = this.makeId(blob);
      state.resources[id] = { id, type, refs: 1, created, mimeType: blob.type };
      this.runtimeBlobs.set(id, blob);
      this.objectUrls.set(id, URL.createObjectURL(blob));
      if (type === 'image') this.queueLODGeneration(id);
      return id;
    },

    getResource(id) {
      this.init();
      return this.record(stripRef(id));
    },

    resolveContent(content) {
      if (!content) return '';
      if (typeof content === 'string' && content.startsWith(REF_PREFIX)) {
        return this.getOrCreateObjectURL(stripRef(content)) || '';
      }
      return content;
    },

    getLOD(id, quality) {
      this.init();
      const key = stripRef(id);
      const record = this.record(key);
      if (!record) return null;
      if ((quality === 'medium' || quality === 'low') && record.lods && record.lods[quality]) return record.lods[quality];
      return this.getOrCreateObjectURL(key);
    },

    setRuntimeBlob(id, blob) {
      this.runtimeBlobs.set(id, blob);
    },

    getRuntimeBlob(id) {
      return this.runtimeBlobs.get(id);
    },

    registerDownloadedResource(id, blob, type = 'image') {
      this.init();
      if (!id || !(blob instanceof Blob)) return false;
      this.runtimeBlobs.set(id, blob);
      const previous = this.objectUrls.get(id);
      if (previous) URL.revokeObjectURL(previous);
      this.objectUrls.set(id, URL.createObjectURL(blob));
      if (!this.record(id)) {
        state.resources[id] = {
          id, type, refs: 1, created: Date.now(), mimeType: blob.type || 'application/octet-stream', fromCloud: true,
        };
      }
      console.log(`[ResourceManager] Registered downloaded resource: ${id}`);
      return true;
    },

    getOrCreateObjectURL(id) {
      this.init();
      const cached = this.objectUrls.get(id);
      if (cached) return cached;
      let blob = this.runtimeBlobs.get(id);
      const record = this.record(id);
      if (!blob && record && typeof record.data === 'string') {
        blob = this.dataURLToBlob(record.data);
        this.runtimeBlobs.set(id, blob);
        delete record.data;
      }
      if (!blob) return null;
      const url = URL.createObjectURL(blob);
      this.objectUrls.set(id, url);
      return url;
    },

    dataURLToBlob(dataURL) {
      const comma = dataURL.indexOf(',');
      const header = dataURL.slice(0, comma);
      if (comma < 0 || !/;base64$/i.test(header)) throw new Error('Not a base64 data URL');
      const mime = header.slice(header.indexOf(':') + 1, header.indexOf(';'));
      const binary = atob(dataURL.slice(comma + 1));
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
      return new Blob([bytes], { type: mime });
    },

    // Forgets a medium that never reached the board (a discarded recording), so that no archive,
    // autosave or cloud save can carry it.
    removeResource(id) {
      this.init();
      const key = stripRef(id);
      if (!this.record(key)) return false;
      delete state.resources[key];
      this.runtimeBlobs.delete(key);
      const url = this.objectUrls.get(key);
      if (url) URL.revokeObjectURL(url);
      this.objectUrls.delete(key);
      return true;
    },

    incrementRef(id) {
      const record = this.getResource(id);
      if (record) record.refs = (Number(record.refs) || 0) + 1;
    },

    decrementRef(id) {
      const record = this.getResource(id);
      if (record) record.refs = (Number(record.refs) || 0) - 1;
    },

    queueLODGeneration(id) {
      const record = this.getResource(id);
      if (!record || record.type !== 'image' || record.lods) return;
      if (!this.lodQueue.includes(record.id)) this.lodQueue.push(record.id);
      if (!this.isProcessingQueue) this.processLODQueue();
    },

    async processLODQueue() {
      this.isProcessingQueue = true;
      while (this.lodQueue.length) {
        const id = this.lodQueue.shift();
        await this.generateLODs(id);
        if (this.lodQueue.length) await new Promise((resolve) => setTimeout(resolve, LOD_QUEUE_DELAY_MS));
      }
      this.isProcessingQueue = false;
    },

    async generateLODs(id) {
      const record = this.record(id);
      const blob = this.runtimeBlobs.get(id);
      if (!record || record.type !== 'image' || !blob || record.lods) return;
      const url = URL.createObjectURL(blob);
      try {
        const image = new Image();
        image.src = url;
        await image.decode();
        const keepAlpha = /png|webp|gif/i.test(record.mimeType || blob.type || '');
        const encode = (width) => {
          const canvas = document.createElement('canvas');
          canvas.width = width;
          canvas.height = Math.max(1, Math.round((width * image.naturalHeight) / image.naturalWidth));
          const context = canvas.getContext('2d');
          context.imageSmoothingQuality = 'medium';
          context.drawImage(image, 0, 0, canvas.width, canvas.height);
          return keepAlpha ? canvas.toDataURL('image/png') : canvas.toDataURL('image/jpeg', LOD_JPEG_QUALITY);
        };
        record.lods = { medium: encode(LOD_MEDIUM_WIDTH), low: encode(LOD_LOW_WIDTH) };
        window.visibilityManager.onResourceLODReady(id);
      } catch (error) {
        console.warn('LOD Gen failed for', id, error);
      } finally {
        URL.revokeObjectURL(url);
      }
    },
  };

  window.ResourceManager = ResourceManager;
})();
