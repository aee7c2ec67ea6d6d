'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { startEngine, get, request, tempDir } = require('./helpers');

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
