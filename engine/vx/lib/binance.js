'use strict';
// Candles from Binance's public klines (no key needed).
const { getJson, UpstreamError } = require('./fetch');
const { SECONDS } = require('./timeframes');

const INTERVALS = { '1m': '1m', '5m': '5m', '15m': '15m', '30m': '30m', '1h': '1h', '4h': '4h', '1D': '1d', '1W': '1w' };
const LIMIT = 1000;

function chunkSeconds(timeframe) {
  return SECONDS[timeframe] * LIMIT;
}

// Klines to [time, open, high, low, close, volume] with the time in Unix seconds.
function parseKlines(rows) {
  if (!Array.isArray(rows)) throw new UpstreamError('Binance sent candles in an unknown form');
  return rows
    .filter((row) => Array.isArray(row) && row.length >= 6)
    .map((row) => [Math.floor(Number(row[0]) / 1000), Number(row[1]), Number(row[2]), Number(row[3]), Number(row[4]), Number(row[5])]);
}

async function fetchChunk(config, symbol, timeframe, start, end) {
  const query = new URLSearchParams({
    symbol,
    interval: INTERVALS[timeframe],
    startTime: String(start * 1000),
    endTime: String(end * 1000 - 1),
    limit: String(LIMIT),
  });
  const answer = await getJson(`${config.binanceUrl}/api/v3/klines?${query}`, { proxy: config.proxy });
  if (answer.status !== 200) {
    const reason = answer.body && answer.body.msg ? answer.body.msg : `HTTP ${answer.status}`;
    throw new UpstreamError(`Binance: ${reason}`, answer.status);
  }
  return parseKlines(answer.body);
}

module.exports = { name: 'binance', title: 'Binance', chunkSeconds, fetchChunk, parseKlines };
