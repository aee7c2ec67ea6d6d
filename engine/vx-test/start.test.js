'use strict';
const test = require('node:test');
const assert = require('node:assert');
const net = require('net');
const { startEngine, get, tempDir } = require('./helpers');

test('prints the ready marker once it answers, and says it runs in personal mode', async () => {
  const engine = await startEngine({ VX_DATA_DIR: tempDir() });
  try {
    assert.match(engine.marker, /^VELMORA_ENGINE_READY/);
    const health = await get(`${engine.base}/api/health`);
    assert.strictEqual(health.status, 200);
    assert.strictEqual(health.body.personal, true);
    assert.strictEqual(engine.output().stdout.split('\n').filter(Boolean).length, 1, 'stdout carries only the marker');
  } finally {
    await engine.stop();
  }
});

test('is not personal unless VX_PERSONAL is 1', async () => {
  const engine = await startEngine({ VX_PERSONAL: '', VX_DATA_DIR: tempDir() });
  try {
    const health = await get(`${engine.base}/api/health`);
    assert.strictEqual(health.body.personal, false);
  } finally {
    await engine.stop();
  }
});

test('reports a taken port with its marker and ends', async () => {
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
  try {
    const engine = await startEngine({ PORT: String(holder.address().port) });
    assert.match(engine.marker, /^VELMORA_ENGINE_PORT_BUSY/);
    assert.strictEqual(await engine.exited, 1);
  } finally {
    holder.close();
  }
});

test('answers unknown paths with 404 and other methods with 405', async () => {
  const engine = await startEngine({ VX_DATA_DIR: tempDir() });
  try {
    assert.strictEqual((await get(`${engine.base}/api/nothing`)).status, 404);
    const { request } = require('./helpers');
    assert.strictEqual((await request(`${engine.base}/api/health`, 'POST')).status, 405);
  } finally {
    await engine.stop();
  }
});

test('ends by itself when the program\'s end of its standard input closes', async () => {
  const engine = await startEngine({ VX_DATA_DIR: tempDir(), VX_END_WITH_INPUT: '1' });
  try {
    engine.child.stdin.end();
    assert.strictEqual(await engine.exited, 0);
  } finally {
    await engine.stop();
  }
});
