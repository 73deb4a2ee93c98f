// Defines __HOST__ for the local page before its first script runs. Calls made before the web
// channel connects are queued and sent once it is up. Every operation returns a promise; a
// refusal or failure rejects it with the host's error text.
(function () {
  'use strict';

  if (location.protocol !== 'host:' || location.hostname !== 'host.localhost' || window.top !== window) return;

  /*__QWEBCHANNEL__*/

  const OPENER_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];
  const NULL_BODY_STATUSES = [101, 103, 204, 205, 304];
  const BASE64_CHUNK = 0x8000;

  const pendingCalls = new Map();
  const waitingForChannel = [];
  const listeners = new Map();  // event name -> Map(listener id -> callback)
  let nextCallId = 1;
  let nextListenerId = 1;
  let nextRequestId = 1;
  let bridge = null;

  function send(command, args) {
    return new Promise((resolve, reject) => {
      const callId = nextCallId++;
      pendingCalls.set(callId, { resolve, reject });
      const call = () => bridge.invoke(callId, command, JSON.stringify(args === undefined ? null : args));
      if (bridge) call();
      else waitingForChannel.push(call);
    });
  }

  function onSettled(callId, ok, valueJson) {
    const pending = pendingCalls.get(callId);
    if (!pending) return;
    pendingCalls.delete(callId);
    const value = JSON.parse(valueJson);
    if (ok) pending.resolve(value);
    else pending.reject(String(value));
  }

  function onHostEvent(name, payloadJson) {
    const forEvent = listeners.get(name);
    if (!forEvent) return;
    const payload = JSON.parse(payloadJson);
    for (const [id, callback] of Array.from(forEvent)) {
      try {
        callback({ event: name, id, payload });
      } catch (error) {
        // Reported like any page error, without keeping the other listeners from the event.
        setTimeout(() => { throw error; });
      }
    }
  }

  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      setTimeout(connect, 0);
      return;
    }
    const channel = new QWebChannel(qt.webChannelTransport, () => {
      bridge = channel.objects.host;
      bridge.settled.connect(onSettled);
      bridge.hostEvent.connect(onHostEvent);
      bridge.documentStarted();
      waitingForChannel.splice(0).forEach((call) => call());
    });
    // The transport outlives a reload: replies to the previous document's channel messages can
    // still arrive here, with numbers this document never used.
    const handleResponse = channel.handleResponse;
    channel.handleResponse = (message) => {
      if (typeof channel.execCallbacks[message.id] === 'function') handleResponse(message);
    };
  }

  // Resolves to the unsubscribe function once the host has the listener; events that arrive
  // before that already reach the callback.
  function listen(event, callback) {
    if (typeof callback !== 'function') return Promise.reject('listen: the handler is not a function');
    const name = String(event);
    const id = nextListenerId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, callback);
    let listening = true;
    const forget = () => {
      if (!listening) return false;
      listening = false;
      listeners.get(name).delete(id);
      return true;
    };
    const unlisten = () => {
      if (forget()) send('plugin:event|unlisten', { event: name, eventId: id }).catch(() => {});
    };
    return send('plugin:event|listen', { event: name, handler: id }).then(() => unlisten, (error) => {
      forget();
      throw error;
    });
  }

  function bytesToBase64(bytes) {
    let binary = '';
    for (let at = 0; at < bytes.length; at += BASE64_CHUNK) {
      binary += String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_CHUNK));
    }
    return btoa(binary);
  }

  function base64ToBytes(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let at = 0; at < binary.length; at++) bytes[at] = binary.charCodeAt(at);
    return bytes;
  }

  async function toBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    if (data instanceof Blob) return new Uint8Array(await data.arrayBuffer());
    if (Array.isArray(data)) return Uint8Array.from(data);
    if (typeof data === 'string') return new TextEncoder().encode(data);
    throw new TypeError('expected bytes');
  }

  function responseHeaders(pairs) {
    const headers = new Headers();
    for (const [name, value] of pairs) {
      try { headers.append(name, value); } catch { /* a header the browser cannot represent */ }
    }
    return headers;
  }

  // Requests through the host's HTTP client (the product web site only; cookies kept by the host).
  async function hostFetch(input, init = {}) {
    const request = input instanceof Request ? input : null;
    const url = request ? request.url : String(input instanceof URL ? input.href : input);
    const method = String(init.method || (request ? request.method : 'GET')).toUpperCase();
    const headers = new Headers(init.headers || (request ? request.headers : undefined));
    let body = init.body;
    if (body instanceof URLSearchParams) {
      if (!headers.has('content-type')) headers.set('content-type', 'application/x-www-form-urlencoded;charset=UTF-8');
      body = body.toString();
    } else if (typeof body === 'string' && !headers.has('content-type')) {
      headers.set('content-type', 'text/plain;charset=UTF-8');
    }
    const bytes = body === undefined || body === null ? null : await toBytes(body);
    const signal = init.signal || (request ? request.signal : null);
    const aborted = () => new DOMException('The operation was aborted.', 'AbortError');
    if (signal && signal.aborted) throw aborted();

    const requestId = nextRequestId++;
    const cancel = () => { send('plugin:http|fetch_cancel', { requestId }).catch(() => {}); };
    if (signal) signal.addEventListener('abort', cancel, { once: true });
    let answer;
    try {
      answer = await send('plugin:http|fetch', {
        url, method, headers: Array.from(headers), body: bytes && bytesToBase64(bytes), requestId,
      });
    } catch (error) {
      if (signal && signal.aborted) throw aborted();
      throw error;
    } finally {
      if (signal) signal.removeEventListener('abort', cancel);
    }
    const noBody = NULL_BODY_STATUSES.includes(answer.status) || method === 'HEAD';
    const response = new Response(noBody ? null : base64ToBytes(answer.body), {
      status: answer.status, statusText: answer.statusText, headers: responseHeaders(answer.headers),
    });
    Object.defineProperty(response, 'url', { value: answer.url });
    return response;
  }

  const windowCommand = (command) => () => send(`plugin:window|${command}`, { label: 'main' }).then(() => undefined);
  const currentWindow = Object.freeze({
    label: 'main',
    minimize: windowCommand('minimize'),
    maximize: windowCommand('maximize'),
    unmaximize: windowCommand('unmaximize'),
    close: windowCommand('close'),
    // Called from a press on the page's title bar: the system moves the window with the pointer.
    startDragging: windowCommand('start_dragging'),
    isMaximized: () => send('plugin:window|is_maximized', { label: 'main' }).then(Boolean),
  });

  const host = {
    core: {
      invoke: (command, args) => send(String(command), args),
    },
    window: {
      getCurrentWindow: () => currentWindow,
    },
    dialog: {
      open: (options) => send('plugin:dialog|open', options || {}),
      save: (options) => send('plugin:dialog|save', options || {}),
    },
    fs: {
      readFile: (path) => send('plugin:fs|read_file', { path: String(path) }).then(base64ToBytes),
      writeFile: async (path, data) => {
        const bytes = await toBytes(data);
        await send('plugin:fs|write_file', { path: String(path), data: bytesToBase64(bytes) });
      },
      mkdir: (path, options) => send('plugin:fs|mkdir', {
        path: String(path), recursive: Boolean(options && options.recursive),
      }).then(() => undefined),
    },
    path: {
      appDataDir: () => send('plugin:path|resolve_directory', { directory: 'AppData' }),
    },
    opener: {
      openUrl: (url) => send('plugin:opener|open_url', { url: String(url) }).then(() => undefined),
      openPath: (path) => send('plugin:opener|open_path', { path: String(path) }).then(() => undefined),
    },
    http: {
      fetch: hostFetch,
      // Saves a file of the product web site at `path` (inside the file scope) only when its
      // SHA-256 digest is `options.sha256`; resolves to {path, size, sha256}. The bytes never
      // pass through the page, so the file may be larger than an answer fetch() gets.
      download: (url, path, options) => send('plugin:http|fetch', {
        url: String(url), method: 'GET', saveTo: String(path), sha256: String((options && options.sha256) || ''),
      }),
    },
    event: {
      listen,
    },
    deepLink: {
      getCurrent: () => send('plugin:deep-link|get_current'),
      onOpenUrl: (callback) => listen('deep-link://new-url', (event) => callback(event.payload)),
    },
  };

  // Same-origin fetch of the host scheme fails in this engine while XMLHttpRequest works.
  const nativeFetch = window.fetch.bind(window);
  function fetchThroughXhr(request) {
    return new Promise((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open(request.method, request.url);
      xhr.responseType = 'arraybuffer';
      xhr.onload = () => {
        const headers = new Headers();
        const type = xhr.getResponseHeader('Content-Type');
        if (type) headers.set('Content-Type', type);
        resolve(new Response(xhr.response, { status: xhr.status || 200, headers }));
      };
      xhr.onerror = () => reject(new TypeError('Failed to fetch'));
      xhr.send();
    });
  }
  window.fetch = function fetch(input, init) {
    const request = new Request(input, init);
    if (new URL(request.url).origin === location.origin && request.method === 'GET') return fetchThroughXhr(request);
    return nativeFetch(input, init);
  };

  // Links that ask for a new window (target "_blank", ctrl or shift held) open in the system's
  // handler; the page's own handlers run first and may take the click themselves.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof Element
      && node.localName === 'a' && node.hasAttribute('href'));
    if (!anchor) return;
    const target = anchor.getAttribute('target');
    if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(anchor.href instanceof SVGAnimatedString ? anchor.href.baseVal : anchor.href, document.baseURI);
    } catch {
      return;
    }
    if (!OPENER_PROTOCOLS.includes(url.protocol)) return;
    event.preventDefault();
    send('plugin:opener|open_url', { url: url.href }).catch(() => {});
  });

  // The web view's own zoom stays off (the page zooms its board itself): ctrl+wheel is marked
  // handled before anything else sees it, so the engine does not zoom, while the page's
  // listeners still receive the event.
  window.addEventListener('wheel', (event) => {
    if (event.ctrlKey) event.preventDefault();
  }, { capture: true, passive: false });

  const deepFreeze = (object) => {
    Object.values(object).forEach((value) => {
      if (value && typeof value === 'object') deepFreeze(value);
    });
    return Object.freeze(object);
  };
  Object.defineProperty(window, '__HOST__', { value: deepFreeze(host), enumerable: false });

  connect();
})();
