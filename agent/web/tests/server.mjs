// Runs quorbit-server for the browser tests: a fresh folder from --init (its self-signed
// certificate is the test's authority), on a port of its own choosing on loopback.
// Environment: QUORBIT_SERVER (the server binary), set by CTest.
import { spawn, execFileSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export async function startServer() {
  const binary = process.env.QUORBIT_SERVER;
  if (!binary) throw new Error('QUORBIT_SERVER is not set');
  const dir = mkdtempSync(join(tmpdir(), 'quorbit-web-server-'));
  // Cheap password hashing: the tests sign in, they do not measure it.
  execFileSync(binary, ['--init', dir, '--listen', '127.0.0.1:0', '--argon2_ops', '1', '--argon2_mem_kib', '8192']);
  const child = spawn(binary, ['--config', join(dir, 'server.conf')], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  for (const stream of [child.stdout, child.stderr]) {
    stream.setEncoding('utf8');
    stream.on('data', (d) => (log += d));
  }
  const end = Date.now() + 15000;
  let port;
  while (!(port = log.match(/listening on https:\/\/[^ ]*:(\d+)/)?.[1])) {
    if (Date.now() > end || child.exitCode !== null) throw new Error(`quorbit-server did not start:\n${log}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  const certFile = join(dir, 'cert.pem');
  const cert = readFileSync(certFile);
  const origin = `https://127.0.0.1:${port}`;
  return {
    origin,
    certFile,
    log: () => log,
    // Chromium's way to trust this one key without a system store: its SPKI hash.
    spki: createHash('sha256').update(new X509Certificate(cert).publicKey.export({ type: 'spki', format: 'der' })).digest('base64'),
    // One HTTPS call trusting the server's certificate; resolves with the status and the parsed body.
    call(method, path, body, headers = {}) {
      return new Promise((resolve, reject) => {
        const req = request(`${origin}${path}`, { method, ca: cert, headers: { 'Content-Type': 'application/json', ...headers }, timeout: 15000 }, (res) => {
          let text = '';
          res.setEncoding('utf8');
          res.on('data', (d) => (text += d));
          res.on('end', () => resolve({ status: res.statusCode, body: text ? JSON.parse(text) : null }));
        });
        req.on('error', reject);
        req.on('timeout', () => req.destroy(new Error(`${path}: no answer`)));
        req.end(body === undefined ? undefined : JSON.stringify(body));
      });
    },
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
        child.once('exit', () => {
          clearTimeout(timer);
          resolve();
        });
      });
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
