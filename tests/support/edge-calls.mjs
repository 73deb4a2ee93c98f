// Edge-function calls as the page's function caller makes them on its direct path: POST with the
// user's token and the public key, JSON or a form, the answer read as bytes.

// person: a signedInClient() result, or null for a signed-out caller.
export async function callFunction(backend, person, name, body) {
  const headers = {
    apikey: backend.anonKey,
    Authorization: `Bearer ${person ? person.session.access_token : backend.anonKey}`,
  };
  let payload = body;
  if (body !== undefined && !(body instanceof FormData)) {
    headers['Content-Type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  const response = await fetch(`${backend.url}/functions/v1/${name}`, { method: 'POST', headers, body: payload });
  const bytes = Buffer.from(await response.arrayBuffer());
  const type = response.headers.get('content-type') || '';
  const json = type.includes('application/json') ? JSON.parse(bytes.toString()) : null;
  return { status: response.status, type, bytes, json };
}

// The asset upload form, fields in the page's order.
export function assetForm(projectId, resourceId, bytes, { kind = 'asset', type = 'application/octet-stream' } = {}) {
  const form = new FormData();
  form.append('projectId', projectId);
  form.append('resourceId', resourceId);
  form.append('kind', kind);
  form.append('file', new Blob([bytes], { type }), resourceId);
  return form;
}

export function archiveForm(bytes, fileName = 'Board.quorvane') {
  const form = new FormData();
  form.append('file', new Blob([bytes], { type: 'application/zip' }), fileName);
  form.append('fileName', fileName);
  return form;
}

// Bytes that differ at every position, so a shifted or cut copy never compares equal.
export function patternBytes(size, seed = 1) {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 1) bytes[i] = (i * 31 + seed * 7 + (i >> 8)) & 0xff;
  return bytes;
}
