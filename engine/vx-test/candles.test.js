'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { startEngine, fakeService, json, get, tempDir } = require('./helpers');

const HOUR = 3600;
const JAN_1_2024 = 1704067200;

// Binance klines for every hour in [startTime, endTime], at most `limit`.
function fakeBinance() {
  return fakeService((request, response) => {
    const url = new URL(request.url, 'http://x');
    if (url.pathname !== '/api/v3/klines') return json(response, 404, { code: -1, msg: 'no' });
    if (url.searchParams.get('symbol') !== 'BTCUSDT') return json(response, 400, { code: -1121, msg: 'Invalid symbol.' });
    const start = Number(url.searchParams.get('startTime'));
    const end = Number(url.searchParams.get('endTime'));
    const rows = [];
    for (let t = Math.ceil(start / 3600000) * 3600000; t <= end && rows.length < 1000; t += 3600000) {
      const price = t / 3600000;
      rows.push([t, String(price), String(price + 2), String(price - 1), String(price + 1), '10.5', t + 3599999, '0', 1, '0', '0', '0']);
    }
    json(response, 200, rows);
  });
}

// Yahoo chart data for every hour in [period1, period2); 01:00 on 2024-01-01 has no prices.
function fakeYahoo() {
  return fakeService((request, response) => {
    const url = new URL(request.url, 'http://x');
    const symbol = decodeURIComponent(url.pathname.replace('/v8/finance/chart/', ''));
    if (symbol !== '^GSPC')
      return json(response, 404, { chart: { result: null, error: { code: 'Not Found', description: 'No data found, symbol may be delisted' } } });
    const start = Number(url.searchParams.get('period1'));
    const end = Number(url.searchParams.get('period2'));
    const timestamp = [];
    for (let t = Math.ceil(start / HOUR) * HOUR; t < end; t += HOUR) timestamp.push(t);
    const gap = (t) => t === JAN_1_2024 + HOUR;
    json(response, 200, {
      chart: {
        result: [{
          meta: { symbol },
          timestamp,
          indicators: { quote: [{
            open: timestamp.map((t) => (gap(t) ? null : t / HOUR)),
            high: timestamp.map((t) => (gap(t) ? null : t / HOUR + 2)),
            low: timestamp.map((t) => (gap(t) ? null : t / HOUR - 1)),
            close: timestamp.map((t) => (gap(t) ? null : t / HOUR + 1)),
            volume: timestamp.map(() => 100),
          }] },
        }],
        error: null,
      },
    });
  });
}

test('Binance candles of a finished range are fetched once and then served from the data folder', async () => {
  const binance = await fakeBinance();
  const dataDir = tempDir();
  const engine = await startEngine({ VX_BINANCE_URL: binance.url, VX_DATA_DIR: dataDir });
  try {
    const address = `${engine.base}/api/candles?source=binance&symbol=btcusdt&tf=1h&from=2024-01-01&to=2024-01-02`;
    const first = await get(address);
    assert.strictEqual(first.status, 200, JSON.stringify(first.body));
    assert.strictEqual(first.body.candles.length, 48);
    assert.deepStrictEqual(first.body.candles[0], [JAN_1_2024, JAN_1_2024 / HOUR, JAN_1_2024 / HOUR + 2, JAN_1_2024 / HOUR - 1, JAN_1_2024 / HOUR + 1, 10.5]);
    assert.strictEqual(first.body.candles[47][0], JAN_1_2024 + 47 * HOUR);
    const fetched = binance.requests.length;
    assert.ok(fetched >= 1);

    const second = await get(address);
    assert.deepStrictEqual(second.body.candles, first.body.candles);
    assert.strictEqual(binance.requests.length, fetched, 'the second request is served locally');
    const kept = path.join(dataDir, 'candles', 'binance', 'BTCUSDT', '1h');
    assert.ok(fs.readdirSync(kept).some((name) => name.endsWith('.json')));
    assert.ok(!fs.readdirSync(kept).some((name) => name.endsWith('.tmp')));
  } finally {
    await engine.stop();
    await binance.close();
  }
});

test('the kept candles stay within their size limit, the ones used longest ago going first', async () => {
  const binance = await fakeBinance();
  const dataDir = tempDir();
  const limit = 200000;
  const engine = await startEngine({ VX_BINANCE_URL: binance.url, VX_DATA_DIR: dataDir, VX_CACHE_LIMIT: String(limit) });
  const kept = path.join(dataDir, 'candles', 'binance', 'BTCUSDT', '1h');
  const keptBytes = () => fs.readdirSync(kept).reduce((sum, name) => sum + fs.statSync(path.join(kept, name)).size, 0);
  try {
    // Each request of 1000 hours fills one chunk of about 90 kB.
    const chunk = 1000 * HOUR;
    const first = Math.ceil(JAN_1_2024 / chunk) * chunk;
    for (let i = 0; i < 8; i++) {
      const from = first + i * chunk;
      const answer = await get(`${engine.base}/api/candles?source=binance&symbol=BTCUSDT&tf=1h&from=${from}&to=${from + chunk - HOUR}`);
      assert.strictEqual(answer.status, 200, JSON.stringify(answer.body));
      assert.ok(keptBytes() <= limit, `${keptBytes()} bytes kept after ${i + 1} chunks`);
    }
    assert.ok(fs.existsSync(path.join(kept, `${first + 7 * chunk}.json`)), 'the newest chunk is kept');
    assert.ok(!fs.existsSync(path.join(kept, `${first}.json`)), 'the oldest went');
  } finally {
    await engine.stop();
    await binance.close();
  }
});

test('the chunk that is still running is fetched again, not kept', async () => {
  const binance = await fakeBinance();
  const dataDir = tempDir();
  const engine = await startEngine({ VX_BINANCE_URL: binance.url, VX_DATA_DIR: dataDir });
  try {
    const from = Math.floor(Date.now() / 1000) - 5 * HOUR;
    const address = `${engine.base}/api/candles?source=binance&symbol=BTCUSDT&tf=1h&from=${from}`;
    assert.strictEqual((await get(address)).status, 200);
    const fetched = binance.requests.length;
    assert.strictEqual((await get(address)).status, 200);
    assert.ok(binance.requests.length > fetched);
    assert.ok(!fs.existsSync(path.join(dataDir, 'candles')));
  } finally {
    await engine.stop();
    await binance.close();
  }
});

test('Yahoo candles skip hours without prices and are kept like Binance ones', async () => {
  const yahoo = await fakeYahoo();
  const dataDir = tempDir();
  const engine = await startEngine({ VX_YAHOO_URL: yahoo.url, VX_DATA_DIR: dataDir });
  try {
    const address = `${engine.base}/api/candles?source=yahoo&symbol=%5EGSPC&tf=1h&from=${JAN_1_2024}&to=${JAN_1_2024 + 6 * HOUR}`;
    const first = await get(address);
    assert.strictEqual(first.status, 200, JSON.stringify(first.body));
    assert.deepStrictEqual(first.body.candles.map((c) => c[0]), [0, 2, 3, 4, 5].map((i) => JAN_1_2024 + i * HOUR));
    assert.strictEqual(first.body.candles[0][5], 100);
    const fetched = yahoo.requests.length;
    assert.deepStrictEqual((await get(address)).body.candles, first.body.candles);
    assert.strictEqual(yahoo.requests.length, fetched);
    assert.ok(yahoo.requests[0].headers['user-agent'], 'Yahoo wants a user agent');
    assert.ok(fs.existsSync(path.join(dataDir, 'candles', 'yahoo', '%5EGSPC', '1h')));
  } finally {
    await engine.stop();
    await yahoo.close();
  }
});

test('Yahoo hours fold into 4-hour candles starting at 00:00 UTC', async () => {
  const yahoo = await fakeYahoo();
  const engine = await startEngine({ VX_YAHOO_URL: yahoo.url, VX_DATA_DIR: tempDir() });
  try {
    const answer = await get(`${engine.base}/api/candles?source=yahoo&symbol=^GSPC&tf=4h&from=${JAN_1_2024}&to=${JAN_1_2024 + 8 * HOUR}`);
    assert.strictEqual(answer.status, 200, JSON.stringify(answer.body));
    const h = JAN_1_2024 / HOUR;
    assert.deepStrictEqual(answer.body.candles, [
      [JAN_1_2024, h, h + 3 + 2, h - 1, h + 3 + 1, 300],
      [JAN_1_2024 + 4 * HOUR, h + 4, h + 7 + 2, h + 4 - 1, h + 7 + 1, 400],
    ]);
  } finally {
    await engine.stop();
    await yahoo.close();
  }
});

test('upstream refusals and bad requests are answered with a sentence', async () => {
  const binance = await fakeBinance();
  const yahoo = await fakeYahoo();
  const engine = await startEngine({ VX_BINANCE_URL: binance.url, VX_YAHOO_URL: yahoo.url, VX_DATA_DIR: tempDir() });
  try {
    const cases = [
      ['source=binance&symbol=NOPE&tf=1h&from=2024-01-01&to=2024-01-02', 404, /Binance: Invalid symbol/],
      ['source=yahoo&symbol=NOPE&tf=1h&from=2024-01-01&to=2024-01-02', 404, /Yahoo: No data found/],
      ['source=nasdaq&symbol=AAPL&tf=1h&from=2024-01-01', 400, /source must be one of/],
      ['source=binance&symbol=../../etc&tf=1h&from=2024-01-01', 400, /symbol/],
      ['source=binance&symbol=BTCUSDT&tf=2h&from=2024-01-01', 400, /tf must be one of/],
      ['source=binance&symbol=BTCUSDT&tf=1h', 400, /from is missing/],
      ['source=binance&symbol=BTCUSDT&tf=1h&from=yesterday', 400, /from must be a date/],
      ['source=binance&symbol=BTCUSDT&tf=1h&from=2024-01-02&to=2024-01-01', 400, /to must come after from/],
      ['source=binance&symbol=BTCUSDT&tf=1m&from=2000-01-01', 400, /ask for a shorter one/],
    ];
    for (const [query, status, message] of cases) {
      const answer = await get(`${engine.base}/api/candles?${query}`);
      assert.strictEqual(answer.status, status, query);
      assert.match(answer.body.error, message, query);
    }
  } finally {
    await engine.stop();
    await binance.close();
    await yahoo.close();
  }
});

test('an unreachable upstream gives 502 and a line on standard error', async () => {
  const engine = await startEngine({ VX_BINANCE_URL: 'http://127.0.0.1:1', VX_DATA_DIR: tempDir() });
  try {
    const answer = await get(`${engine.base}/api/candles?source=binance&symbol=BTCUSDT&tf=1h&from=2024-01-01&to=2024-01-02`);
    assert.strictEqual(answer.status, 502);
    assert.match(answer.body.error, /couldn't reach 127.0.0.1:1/);
    assert.match(engine.output().stderr, /couldn't reach/);
  } finally {
    await engine.stop();
  }
});
