'use strict';
// Candles of a symbol over a range, put together from fixed chunks of time: finished chunks
// are kept on disk and served from there; the chunk still running is fetched every time.
const cache = require('./cache');
const log = require('./log');
const { SECONDS } = require('./timeframes');

const SOURCES = { binance: require('./binance'), yahoo: require('./yahoo') };
const LARGEST_RANGE = 100000;  // candles per request
const SETTLE = 600;            // seconds after a chunk's end before it counts as final

const inFlight = new Map();

// The starts of the chunks that cover [from, to).
function chunkStarts(from, to, span) {
  const starts = [];
  for (let start = from - (((from % span) + span) % span); start < to; start += span) starts.push(start);
  return starts;
}

function isFinal(start, span, timeframe, nowSeconds) {
  return start + span + SECONDS[timeframe] + SETTLE <= nowSeconds;
}

async function loadChunk(config, source, symbol, timeframe, start) {
  const span = source.chunkSeconds(timeframe);
  const file = cache.chunkFile(config.dataDir, source.name, symbol, timeframe, start);
  const final = isFinal(start, span, timeframe, Math.floor(config.now() / 1000));
  if (final) {
    const kept = await cache.readChunk(file);
    if (kept) return kept;
  }
  const candles = await source.fetchChunk(config, symbol, timeframe, start, start + span);
  if (final) {
    try {
      await cache.writeChunk(file, candles, config.cacheLimit);
    } catch (error) {
      log.error(`couldn't keep ${file}: ${error.message}`);
    }
  }
  return candles;
}

// One fetch per chunk at a time, however many requests ask for it.
function sharedLoad(config, source, symbol, timeframe, start) {
  const key = [config.dataDir, source.name, symbol, timeframe, start].join('|');
  if (!inFlight.has(key)) {
    const loading = loadChunk(config, source, symbol, timeframe, start).finally(() => inFlight.delete(key));
    inFlight.set(key, loading);
  }
  return inFlight.get(key);
}

async function candlesFor(config, { source: sourceName, symbol, timeframe, from, to }) {
  const source = SOURCES[sourceName];
  const span = source.chunkSeconds(timeframe);
  const rows = [];
  for (const start of chunkStarts(from, to, span)) {
    const chunk = await sharedLoad(config, source, symbol, timeframe, start);
    for (const row of chunk) if (row[0] >= from && row[0] < to) rows.push(row);
  }
  rows.sort((a, b) => a[0] - b[0]);
  return rows.filter((row, i) => i === 0 || row[0] !== rows[i - 1][0]);
}

module.exports = { SOURCES, LARGEST_RANGE, candlesFor, chunkStarts, isFinal };
