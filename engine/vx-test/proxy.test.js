'use strict';
const test = require('node:test');
const assert = require('node:assert');
const net = require('net');
const { startEngine, fakeService, json, get, tempDir } = require('./helpers');
const { bypassed, openTunnel, proxyFor } = require('../vx/lib/proxy');

// A proxy that answers plain requests itself, as if it had fetched them.
function fakeProxy() {
  return fakeService((request, response) => json(response, 200, []));
}

const KLINES = '/api/v3/klines';
const ADDRESS = '/api/candles?source=binance&symbol=BTCUSDT&tf=1h&from=2024-01-01&to=2024-01-02';

test('with NODE_USE_ENV_PROXY=1 upstream calls go through the environment\'s proxy', async () => {
  const proxy = await fakeProxy();
  const engine = await startEngine({
    VX_BINANCE_URL: 'http://binance.invalid:8080',
    HTTP_PROXY: proxy.url,
    NODE_USE_ENV_PROXY: '1',
    VX_DATA_DIR: tempDir(),
  });
  try {
    const answer = await get(`${engine.base}${ADDRESS}`);
    assert.strictEqual(answer.status, 200, JSON.stringify(answer.body));
    assert.ok(proxy.requests.length >= 1);
    assert.ok(proxy.requests[0].url.startsWith(`http://binance.invalid:8080${KLINES}?`), proxy.requests[0].url);
    assert.strictEqual(proxy.requests[0].headers.host, 'binance.invalid:8080');
  } finally {
    await engine.stop();
    await proxy.close();
  }
});

test('no_proxy and a missing NODE_USE_ENV_PROXY mean direct calls', async () => {
  const proxy = await fakeProxy();
  const upstream = await fakeService((request, response) => json(response, 200, []));
  for (const env of [{ NODE_USE_ENV_PROXY: '1', NO_PROXY: 'localhost,127.0.0.1' }, {}]) {
    const engine = await startEngine({ VX_BINANCE_URL: upstream.url, HTTP_PROXY: proxy.url, VX_DATA_DIR: tempDir(), ...env });
    try {
      assert.strictEqual((await get(`${engine.base}${ADDRESS}`)).status, 200);
    } finally {
      await engine.stop();
    }
  }
  assert.strictEqual(proxy.requests.length, 0);
  assert.ok(upstream.requests.length >= 2);
  await proxy.close();
  await upstream.close();
});

test('secure calls open a CONNECT tunnel through the proxy', async () => {
  const echo = net.createServer((socket) => socket.pipe(socket));
  await new Promise((resolve) => echo.listen(0, '127.0.0.1', resolve));
  const connects = [];
  const proxy = await fakeService((request, response) => json(response, 405, {}));
  proxy.server.on('connect', (request, client) => {
    connects.push({ target: request.url, auth: request.headers['proxy-authorization'] });
    const [host, port] = request.url.split(':');
    const upstream = net.connect(Number(port), host, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.pipe(client);
      client.pipe(upstream);
    });
  });
  try {
    const socket = await new Promise((resolve, reject) =>
      openTunnel(new URL(`http://user:p%40ss@127.0.0.1:${proxy.port}`), '127.0.0.1', echo.address().port, (e, s) => (e ? reject(e) : resolve(s))));
    const echoed = await new Promise((resolve) => {
      socket.once('data', (piece) => resolve(piece.toString()));
      socket.write('hello');
    });
    socket.destroy();
    assert.strictEqual(echoed, 'hello');
    assert.strictEqual(connects[0].target, `127.0.0.1:${echo.address().port}`);
    assert.strictEqual(connects[0].auth, `Basic ${Buffer.from('user:p@ss').toString('base64')}`);
  } finally {
    echo.close();
    await proxy.close();
  }
});

test('no_proxy entries match hosts, their subdomains and ports', () => {
  const cases = [
    ['https://api.binance.com/x', 'binance.com', true],
    ['https://api.binance.com/x', '.binance.com', true],
    ['https://api.binance.com/x', '*.binance.com', true],
    ['https://notbinance.com/x', 'binance.com', false],
    ['https://query1.finance.yahoo.com/x', 'yahoo.com:443', true],
    ['https://query1.finance.yahoo.com/x', 'yahoo.com:8443', false],
    ['http://127.0.0.1:9/x', '127.0.0.1', true],
    ['http://example.com/x', '*', true],
    ['http://example.com/x', '', false],
  ];
  for (const [address, noProxy, expected] of cases) assert.strictEqual(bypassed(new URL(address), noProxy), expected, `${address} / ${noProxy}`);
  const proxy = { enabled: true, http: 'proxy.local:3128', https: '', noProxy: '' };
  assert.strictEqual(proxyFor(new URL('https://api.binance.com/'), proxy).href, 'http://proxy.local:3128/');
  assert.strictEqual(proxyFor(new URL('https://api.binance.com/'), { ...proxy, enabled: false }), null);
});
