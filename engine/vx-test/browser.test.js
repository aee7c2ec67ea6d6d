'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { startEngine, get, request, tempDir, fakeService, json } = require('./helpers');

const ALLOWED = 'https://velmoracharts.com https://app.velmoracharts.com';

test('browser calls: allowed origins get CORS headers, others are refused', async () => {
  const engine = await startEngine({ VX_ALLOW_ORIGINS: ALLOWED, VX_DATA_DIR: tempDir() });
  try {
    const cases = [
      { origin: 'https://app.velmoracharts.com', status: 200, allow: 'https://app.velmoracharts.com' },
      { origin: 'https://velmoracharts.com', status: 200, allow: 'https://velmoracharts.com' },
      { origin: 'https://evil.example', status: 403, allow: undefined },
      { origin: 'https://velmoracharts.com.evil.example', status: 403, allow: undefined },
      { origin: 'null', status: 403, allow: undefined },
      { origin: undefined, status: 200, allow: undefined },  // not a browser page: curl, the launcher
    ];
    for (const { origin, status, allow } of cases) {
      const answer = await get(`${engine.base}/api/health`, origin ? { Origin: origin } : {});
      assert.strictEqual(answer.status, status, `status for ${origin}`);
      assert.strictEqual(answer.headers['access-control-allow-origin'], allow, `allow header for ${origin}`);
    }
  } finally {
    await engine.stop();
  }
});

test('a call without the engine header is refused unless the browser says no page made it', async () => {
  const binance = await fakeService((request, response) => json(response, 200, []));
  const dataDir = tempDir();
  const engine = await startEngine({ VX_ALLOW_ORIGINS: ALLOWED, VX_DATA_DIR: dataDir, VX_BINANCE_URL: binance.url });
  try {
    const candles = `${engine.base}/api/candles?source=binance&symbol=BTCUSDT&tf=1h&from=2024-01-01&to=2024-03-01`;
    const cases = [
      { headers: { 'X-Velmora-Engine': undefined }, status: 403 },  // an <img> of any page, curl
      { headers: { 'X-Velmora-Engine': undefined, 'Sec-Fetch-Site': 'cross-site' }, status: 403 },
      { headers: { 'X-Velmora-Engine': undefined, 'Sec-Fetch-Site': 'same-site' }, status: 403 },
      { headers: { 'X-Velmora-Engine': undefined, 'Sec-Fetch-Site': 'none' }, status: 200 },
      { headers: { 'X-Velmora-Engine': undefined, 'Sec-Fetch-Site': 'same-origin' }, status: 200 },
      { headers: { 'X-Velmora-Engine': '1', 'Sec-Fetch-Site': 'cross-site', Origin: 'https://velmoracharts.com' }, status: 200 },
    ];
    for (const { headers, status } of cases) {
      assert.strictEqual((await get(`${engine.base}/api/health`, headers)).status, status, JSON.stringify(headers));
      if (status === 403) {
        assert.strictEqual((await get(candles, headers)).status, 403, JSON.stringify(headers));
        assert.strictEqual(binance.requests.length, 0, 'nothing fetched for a refused call');
        assert.ok(!fs.existsSync(path.join(dataDir, 'candles')), 'nothing kept for a refused call');
      }
    }
  } finally {
    await engine.stop();
    await binance.close();
  }
});

test('the preflight lets allowed pages send the engine header', async () => {
  const engine = await startEngine({ VX_ALLOW_ORIGINS: ALLOWED, VX_DATA_DIR: tempDir() });
  try {
    const answer = await request(`${engine.base}/api/candles`, 'OPTIONS', {
      Origin: 'https://velmoracharts.com',
      'Access-Control-Request-Method': 'GET',
      'Access-Control-Request-Headers': 'x-velmora-engine',
    });
    assert.strictEqual(answer.status, 204);
    assert.match(answer.headers['access-control-allow-headers'], /X-Velmora-Engine/);
  } finally {
    await engine.stop();
  }
});

test('answers the preflight of an allowed origin, private network access included', async () => {
  const engine = await startEngine({ VX_ALLOW_ORIGINS: ALLOWED, VX_DATA_DIR: tempDir() });
  try {
    const answer = await request(`${engine.base}/api/candles`, 'OPTIONS', {
      Origin: 'https://velmoracharts.com',
      'Access-Control-Request-Method': 'GET',
      'Access-Control-Request-Private-Network': 'true',
    });
    assert.strictEqual(answer.status, 204);
    assert.strictEqual(answer.headers['access-control-allow-origin'], 'https://velmoracharts.com');
    assert.strictEqual(answer.headers['access-control-allow-private-network'], 'true');
    const refused = await request(`${engine.base}/api/candles`, 'OPTIONS', { Origin: 'https://evil.example' });
    assert.strictEqual(refused.status, 403);
  } finally {
    await engine.stop();
  }
});

test('refuses requests that name another host (a rebound name pointing here)', async () => {
  const engine = await startEngine({ VX_ALLOW_ORIGINS: ALLOWED, VX_DATA_DIR: tempDir() });
  try {
    assert.strictEqual((await get(`${engine.base}/api/health`, { Host: 'evil.example' })).status, 403);
    assert.strictEqual((await get(`${engine.base}/api/health`, { Host: `localhost:${engine.port}` })).status, 200);
  } finally {
    await engine.stop();
  }
});
