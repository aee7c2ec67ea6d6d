'use strict';
// Reaching the internet through the proxy named in the environment (http_proxy, https_proxy,
// no_proxy), as NODE_USE_ENV_PROXY=1 asks for. The Node.js release the program downloads
// (v22.12.0) and the older ones installed on many PCs don't do this by themselves, so the
// engine does it with the standard library: plain requests go to the proxy with the whole
// address, secure ones through a CONNECT tunnel. Its own agents also keep a newer Node.js
// from sending the same request through the proxy twice.
const http = require('http');
const https = require('https');
const tls = require('tls');

// The proxy address for a target, or null for a direct connection.
function proxyFor(target, proxy) {
  if (!proxy.enabled) return null;
  const chosen = target.protocol === 'https:' ? proxy.https || proxy.http : proxy.http;
  if (!chosen || bypassed(target, proxy.noProxy)) return null;
  try {
    return new URL(chosen.includes('://') ? chosen : `http://${chosen}`);
  } catch {
    return null;
  }
}

function bypassed(target, noProxy) {
  const host = target.hostname.replace(/^\[|\]$/g, '').toLowerCase();
  const port = target.port || (target.protocol === 'https:' ? '443' : '80');
  for (let entry of noProxy.split(/[\s,]+/).filter(Boolean)) {
    entry = entry.toLowerCase();
    if (entry === '*') return true;
    let entryPort = '';
    const colon = entry.lastIndexOf(':');
    if (colon > 0 && !entry.includes(']') && /^\d+$/.test(entry.slice(colon + 1))) {
      entryPort = entry.slice(colon + 1);
      entry = entry.slice(0, colon);
    }
    entry = entry.replace(/^\*?\./, '');
    if (entryPort && entryPort !== port) continue;
    if (host === entry || host.endsWith(`.${entry}`)) return true;
  }
  return false;
}

function proxyAuthorization(proxyUrl) {
  if (!proxyUrl.username) return {};
  const user = decodeURIComponent(proxyUrl.username);
  const password = decodeURIComponent(proxyUrl.password);
  return { 'Proxy-Authorization': `Basic ${Buffer.from(`${user}:${password}`).toString('base64')}` };
}

// Opens a tunnel to host:port through the proxy; calls back with the raw socket.
function openTunnel(proxyUrl, host, port, callback) {
  const request = http.request({
    host: proxyUrl.hostname,
    port: proxyUrl.port || 80,
    method: 'CONNECT',
    path: `${host}:${port}`,
    headers: { Host: `${host}:${port}`, ...proxyAuthorization(proxyUrl) },
  });
  request.once('connect', (answer, socket) => {
    if (answer.statusCode !== 200) {
      socket.destroy();
      callback(new Error(`the proxy ${proxyUrl.host} refused the connection (HTTP ${answer.statusCode})`));
      return;
    }
    callback(null, socket);
  });
  request.once('error', (error) => callback(new Error(`the proxy ${proxyUrl.host} can't be reached: ${error.message}`)));
  request.end();
}

class TunnelAgent extends https.Agent {
  constructor(proxyUrl) {
    super({ keepAlive: true });
    this.proxyUrl = proxyUrl;
  }

  createConnection(options, callback) {
    openTunnel(this.proxyUrl, options.host, options.port, (error, socket) => {
      if (error) {
        callback(error);
        return;
      }
      callback(null, tls.connect({ socket, servername: options.servername || options.host }));
    });
    return undefined;
  }
}

const tunnelAgents = new Map();
const directAgents = { 'http:': new http.Agent({ keepAlive: true }), 'https:': new https.Agent({ keepAlive: true }) };

// The options that send a request for `target` the right way, proxy or not.
function requestOptions(target, proxy) {
  const proxyUrl = proxyFor(target, proxy);
  const module = target.protocol === 'https:' ? https : http;
  if (!proxyUrl) {
    return { module, options: { agent: directAgents[target.protocol], host: target.hostname, port: target.port, path: target.pathname + target.search } };
  }
  if (target.protocol === 'https:') {
    if (!tunnelAgents.has(proxyUrl.href)) tunnelAgents.set(proxyUrl.href, new TunnelAgent(proxyUrl));
    return { module, options: { agent: tunnelAgents.get(proxyUrl.href), host: target.hostname, port: target.port, path: target.pathname + target.search } };
  }
  return {
    module: http,
    options: {
      agent: directAgents['http:'],
      host: proxyUrl.hostname,
      port: proxyUrl.port || 80,
      path: target.href,
      headers: { Host: target.host, ...proxyAuthorization(proxyUrl) },
    },
  };
}

module.exports = { proxyFor, bypassed, openTunnel, requestOptions };
