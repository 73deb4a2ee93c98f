// A local HTTPS server that stands in for the product web site under its real name: its
// certificate comes from a test authority that only this run trusts, and the host reaches it
// through a local proxy (both test-only settings of the host). The proxy notes every connection
// the host attempted and lets through only those to the site.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const SITE = new URL(JSON.parse(readFileSync('manifest/app.json', 'utf8')).settings.productWebOrigin).host;

async function makeCertificates() {
  const dir = mkdtempSync(join(tmpdir(), 'quorvane-tls-'));
  const file = (name) => join(dir, name);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  await run('openssl', ['req', '-x509', ...ec, '-keyout', file('ca.key'), '-out', file('ca.pem'), '-days', '2',
    '-subj', '/CN=Quorvane Test Authority', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  await run('openssl', ['req', ...ec, '-keyout', file('site.key'), '-out', file('site.csr'), '-subj', `/CN=${SITE}`]);
  writeFileSync(file('site.ext'), `subjectAltName=DNS:${SITE}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n`);
  await run('openssl', ['x509', '-req', '-in', file('site.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-out', file('site.pem'), '-days', '2', '-extfile', file('site.ext')]);
  return { ca: file('ca.pem'), key: readFileSync(file('site.key')), cert: readFileSync(file('site.pem')) };
}

// Resolves to {env (for the host), tunnels (every CONNECT target the host asked for), close()}.
export async function startTestSite(handler) {
  const tls = await makeCertificates();
  const site = createHttpsServer({ key: tls.key, cert: tls.cert }, handler);
  await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
  const tunnels = [];
  const proxy = createHttpServer();
  proxy.on('connect', (request, socket) => {
    tunnels.push(request.url);
    if (request.url !== `${SITE}:443`) {
      socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    const upstream = connect(site.address().port, '127.0.0.1', () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on('error', () => socket.destroy());
    socket.on('error', () => upstream.destroy());
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  return {
    env: { QUORVANE_TEST_CA_FILE: tls.ca, QUORVANE_TEST_PROXY: `127.0.0.1:${proxy.address().port}` },
    tunnels,
    close() {
      site.close();
      site.closeAllConnections?.();
      proxy.close();
    },
  };
}
