// Defines __HOST__ for the local page before its first script runs. Calls made before the web
// channel connects are queued and sent once it is up.
(function () {
  'use strict';

  if (location.protocol !== 'host:' || location.hostname !== 'host.localhost' || window.top !== window) return;

  /*__QWEBCHANNEL__*/

  const pendingCalls = new Map();
  const waitingForChannel = [];
  let nextCallId = 1;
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

  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      setTimeout(connect, 0);
      return;
    }
    new QWebChannel(qt.webChannelTransport, (channel) => {
      bridge = channel.objects.host;
      bridge.settled.connect(onSettled);
      waitingForChannel.splice(0).forEach((call) => call());
    });
  }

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

  const host = {
    core: {
      invoke: (command, args) => send(String(command), args),
    },
  };

  const deepFreeze = (object) => {
    Object.values(object).forEach((value) => {
      if (value && typeof value === 'object') deepFreeze(value);
    });
    return Object.freeze(object);
  };
  Object.defineProperty(window, '__HOST__', { value: deepFreeze(host), enumerable: false });

  connect();
})();
