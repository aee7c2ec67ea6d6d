'use strict';
// Running the engine as the launcher does, and fake upstream services for it.
const { spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

const SERVER = path.join(__dirname, '..', 'vx', 'server.js');

function tempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'vx-test-'));
}

// A fake HTTP service; `handler(request, response)` answers, every request is recorded.
async function fakeService(handler) {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push({ method: request.method, url: request.url, headers: request.headers });
    handler(request, response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    port: server.address().port,
    requests,
    server,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

function json(response, status, body) {
  response.writeHead(status, { 'Content-Type': 'application/json' });
  response.end(JSON.stringify(body));
}

// Starts server.js with a clean environment plus `env`; resolves once a marker is printed.
// Its standard input is a pipe held open here, as the program holds it.
function startEngine(env = {}) {
  const child = spawn(process.execPath, [SERVER], {
    cwd: path.dirname(SERVER),
    env: { PATH: process.env.PATH, HOST: '127.0.0.1', PORT: '0', VX_PERSONAL: '1', ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stderr.on('data', (piece) => (stderr += piece));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no marker; stderr: ${stderr}`)), 10000);
    child.stdout.on('data', (piece) => {
      stdout += piece;
      const line = stdout.split('\n').find((l) => l.startsWith('VELMORA_ENGINE_'));
      if (!line) return;
      clearTimeout(timer);
      const port = Number((/port=(\d+)/.exec(line) || [])[1]);
      resolve({
        child,
        port,
        marker: line,
        output: () => ({ stdout, stderr }),
        base: `http://127.0.0.1:${port}`,
        exited: new Promise((done) => (child.exitCode !== null ? done(child.exitCode) : child.on('exit', done))),
        stop: () => new Promise((done) => {
          if (child.exitCode !== null) return done();
          child.on('exit', () => done());
          child.kill('SIGKILL');
        }),
      });
    });
  });
}

// The header every call of the program and the web app carries; a header given as
// undefined is left out.
function withCallHeader(headers) {
  const all = { 'X-Velmora-Engine': '1', ...headers };
  return Object.fromEntries(Object.entries(all).filter(([, value]) => value !== undefined));
}

// GET with chosen headers; resolves with status, headers and the parsed body.
function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const request = http.get(url, { headers: withCallHeader(headers), agent: false }, (response) => {
      let text = '';
      response.on('data', (piece) => (text += piece));
      response.on('end', () => {
        let body = null;
        try {
          body = JSON.parse(text);
        } catch {
          body = text;
        }
        resolve({ status: response.statusCode, headers: response.headers, body });
      });
    });
    request.on('error', reject);
  });
}

function request(url, method, headers = {}) {
  return new Promise((resolve, reject) => {
    const sent = http.request(url, { method, headers, agent: false }, (response) => {
      response.resume();
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers }));
    });
    sent.on('error', reject);
    sent.end();
  });
}

module.exports = { tempDir, fakeService, json, startEngine, get, request };
