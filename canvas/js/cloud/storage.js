// The one caller of the backend's edge functions, and the project objects (media, cover picture,
// fonts) that travel only through them.
(function () {
  'use strict';

  const MAX_OBJECT_BYTES = 10485760;
  // A token with less left than this is renewed before a call; a fresher one is used as it is.
  const REFRESH_MARGIN_SECONDS = 300;
  const SIGN_IN_MESSAGE = 'Please sign in to continue';
  const UNAUTHORIZED_MESSAGE = 'Unauthorized: session expired or invalid. Please sign in again.';
  const DIRECT_RESPONSE_TYPES = ['blob', 'arraybuffer', 'text'];
  const OBJECT_KINDS = ['asset', 'thumbnail', 'font'];

  function callError(message, { status, code, details, payload } = {}) {
    const error = new Error(message);
    if (status !== undefined) error.status = status;
    if (code !== undefined) error.code = code;
    if (details !== undefined) error.details = details;
    if (payload !== undefined) error.payload = payload;
    return error;
  }

  function isUnauthorized(error) {
    if (error?.status === 401) return true;
    const text = String(error?.message || '').toLowerCase();
    return text.includes('401') || text.includes('unauthorized') || text.includes('invalid jwt');
  }

  async function refreshedToken(auth) {
    try {
      const { data } = await auth.refreshSession();
      return data?.session?.access_token || null;
    } catch {
      return null;
    }
  }

  // The stored token while it has time left; a renewed one when it is about to run out.
  async function currentToken(auth) {
    const { data } = await auth.getSession();
    const session = data?.session;
    const secondsLeft = Number(session?.expires_at) - Math.floor(Date.now() / 1000);
    if (session?.access_token && secondsLeft > REFRESH_MARGIN_SECONDS) return session.access_token;
    return (await refreshedToken(auth)) || session?.access_token || null;
  }

  function parseJson(text) {
    try {
      return JSON.parse(text);
    } catch {
      return null;
    }
  }

  // ---- through the client ----

  async function readErrorBody(response) {
    if (!response || typeof response.text !== 'function') return null;
    try {
      const text = await response.clone().text();
      return parseJson(text) ?? (text ? { body: text } : null);
    } catch {
      return null;
    }
  }

  async function invokeThroughClient(client, name, options, token) {
    const { data, error } = await client.functions.invoke(name, {
      ...options,
      headers: { ...(options.headers || {}), Authorization: `Bearer ${token}` },
    });
    if (!error) return data;
    const response = error.context;
    const payload = await readErrorBody(response);
    if (payload) console.warn(`[Cloud] ${name} answered:`, payload);
    const body = payload && typeof payload === 'object' ? payload : {};
    const message = body.error || body.message || error.message || `Request failed while invoking ${name}`;
    throw callError(message, {
      status: error.status ?? response?.status,
      code: body.code ?? error.code,
      details: body.details,
      payload: payload ?? undefined,
    });
  }

  // ---- by a request of its own ----

  const SENT_AS_IS = [FormData, Blob, ArrayBuffer, URLSearchParams];

  function hasHeader(headers, name) {
    return Object.keys(headers).some((key) => key.toLowerCase() === name);
  }

  function requestBody(body, headers) {
    if (body === undefined || body === null) return undefined;
    if (SENT_AS_IS.some((type) => body instanceof type) || ArrayBuffer.isView(body)) return body;
    if (typeof body !== 'object') return body;
    if (!hasHeader(headers, 'content-type')) headers['Content-Type'] = 'application/json';
    return JSON.stringify(body);
  }

  async function failedAnswer(name, response) {
    const text = await response.text().catch(() => '');
    const isJson = (response.headers.get('content-type') || '').includes('application/json');
    const json = isJson ? parseJson(text) : null;
    const payload = json ?? { body: text };
    const message = (json && (json.error || json.message)) || text || `Edge Function ${name} failed with status ${response.status}`;
    return callError(message, { status: response.status, code: json?.code, details: json?.details, payload });
  }

  async function invokeDirectly(name, options, token, responseType) {
    const base = window.CLOUD_CONFIG?.SUPABASE_URL;
    if (!base) throw callError('Cloud configuration is missing SUPABASE_URL');
    const headers = { ...(options.headers || {}), Authorization: `Bearer ${token}` };
    if (!('apikey' in headers) && !('Apikey' in headers)) headers.apikey = window.CLOUD_CONFIG.SUPABASE_ANON_KEY;
    const body = requestBody(options.body, headers);
    const response = await fetch(`${String(base).replace(/\/+$/, '')}/functions/v1/${name}`, {
      method: String(options.method || 'POST').toUpperCase(),
      headers,
      body,
    });
    if (!response.ok) throw await failedAnswer(name, response);
    if (responseType === 'blob') return response.blob();
    if (responseType === 'arraybuffer') return response.arrayBuffer();
    return response.text();
  }

  // ---- the caller ----

  async function invokeSecureFunction(name, options = {}) {
    try {
      const client = window.getSupabase?.();
      if (!client || !window.getUser?.()) throw callError(SIGN_IN_MESSAGE);
      const responseType = String(options.responseType || '').toLowerCase();
      const call = DIRECT_RESPONSE_TYPES.includes(responseType)
        ? (token) => invokeDirectly(name, options, token, responseType)
        : (token) => invokeThroughClient(client, name, options, token);

      const token = await currentToken(client.auth);
      if (!token) throw callError(SIGN_IN_MESSAGE);
      const checked = await client.auth.getUser(token).catch(() => null);
      if (!checked || checked.error || !checked.data?.user) throw callError(UNAUTHORIZED_MESSAGE, { status: 401 });

      try {
        return await call(token);
      } catch (error) {
        if (!isUnauthorized(error)) throw error;
        const renewed = await refreshedToken(client.auth);
        if (!renewed) throw callError(UNAUTHORIZED_MESSAGE, { status: 401 });
        try {
          return await call(renewed);
        } catch (repeatError) {
          if (isUnauthorized(repeatError)) throw callError(UNAUTHORIZED_MESSAGE, { status: 401 });
          throw repeatError;
        }
      }
    } catch (error) {
      console.error(`[Cloud] Edge function ${name} failed:`, error?.message || error);
      throw error;
    }
  }

  // ---- project objects ----

  const objectKind = (options) => (OBJECT_KINDS.includes(options?.kind) ? options.kind : 'asset');

  function storagePath(projectId, resourceId, kind) {
    if (kind === 'thumbnail') return `${projectId}/thumbnail.jpg`;
    return `${projectId}/${kind === 'font' ? 'fonts' : 'assets'}/${resourceId}`;
  }

  async function uploadProjectAsset(projectId, resourceId, blob, options = {}) {
    if (!projectId || !resourceId || !blob) return undefined;
    if (blob.size > MAX_OBJECT_BYTES) {
      const message = `File too large (${(blob.size / 1048576).toFixed(2)}MB). Maximum allowed is 10MB for collaborative uploads.`;
      console.warn(`[Cloud] ${message}`);
      window.notifyError(message);
      return { error: message, code: 'FILE_TOO_LARGE' };
    }
    const kind = objectKind(options);
    const form = new FormData();
    form.append('projectId', String(projectId));
    form.append('resourceId', String(resourceId));
    form.append('kind', kind);
    form.append('file', blob, String(resourceId));
    try {
      const answer = await window.invokeSecureFunction('upload-project-asset', { body: form });
      return {
        success: true,
        path: answer?.path || storagePath(projectId, resourceId, kind),
        sizeBytes: answer?.sizeBytes ?? blob.size,
      };
    } catch (error) {
      return { error: error?.message, code: error?.code };
    }
  }

  // A media resource's bytes never change under its id, so one that is already in the project's
  // storage (uploaded or downloaded from there in this page) is not sent again.
  const storedAssets = new Map();
  const sendingAssets = new Map();
  const assetKey = (projectId, resourceId) => `${projectId}/${resourceId}`;

  async function uploadProjectAssetOnce(projectId, resourceId, blob) {
    if (!projectId || !resourceId || !blob) return undefined;
    const key = assetKey(projectId, resourceId);
    if (storedAssets.get(key) === blob.size) return { success: true, path: storagePath(projectId, resourceId, 'asset'), sizeBytes: blob.size, skipped: true };
    // A change made while the bytes are on their way waits for that upload instead of a second one.
    if (sendingAssets.has(key)) return sendingAssets.get(key);
    const sending = uploadProjectAsset(projectId, resourceId, blob, { kind: 'asset' }).then((result) => {
      if (result?.success) storedAssets.set(key, blob.size);
      return result;
    }).finally(() => sendingAssets.delete(key));
    sendingAssets.set(key, sending);
    return sending;
  }

  function resourceTypeOf(mimeType) {
    if (mimeType.startsWith('video')) return 'video';
    if (mimeType.includes('gif')) return 'gif';
    if (mimeType.includes('pdf')) return 'pdf';
    return 'image';
  }

  function answerAsBlob(answer) {
    if (answer instanceof Blob) return answer;
    if (answer instanceof ArrayBuffer || ArrayBuffer.isView(answer)) return new Blob([answer], { type: 'application/octet-stream' });
    throw callError(`Secure asset download returned no data (payload type: ${Object.prototype.toString.call(answer)})`);
  }

  async function downloadProjectAsset(projectId, resourceId, options = {}) {
    if (!projectId || !resourceId) return undefined;
    const kind = objectKind(options);
    try {
      const answer = await window.invokeSecureFunction('download-project-asset', {
        body: { projectId: String(projectId), resourceId: String(resourceId), kind },
        responseType: 'blob',
      });
      const blob = answerAsBlob(answer);
      if (kind === 'asset') {
        window.ResourceManager.registerDownloadedResource(resourceId, blob, resourceTypeOf(blob.type || ''));
        storedAssets.set(assetKey(projectId, resourceId), blob.size);
      }
      return { success: true, blob };
    } catch (error) {
      console.warn(`[Cloud] Download of ${kind} ${resourceId} failed:`, error?.message || error);
      return { error: error?.message || 'Unknown error', statusCode: error?.status };
    }
  }

  Object.assign(window, { invokeSecureFunction, uploadProjectAsset, uploadProjectAssetOnce, downloadProjectAsset, cloudMediaType: resourceTypeOf });
})();
