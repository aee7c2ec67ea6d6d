'use strict';
// Candles from Yahoo's public chart data (stocks, indices, funds, currencies).
const { getJson, UpstreamError } = require('./fetch');

const INTERVALS = { '1m': '1m', '5m': '5m', '15m': '15m', '30m': '30m', '1h': '60m', '4h': '60m', '1D': '1d', '1W': '1wk' };
const DAY = 86400;
// Yahoo answers at most a few days of 1-minute candles per request, more for longer ones.
const CHUNK = { '1m': DAY, '5m': 7 * DAY, '15m': 7 * DAY, '30m': 7 * DAY, '1h': 60 * DAY, '4h': 60 * DAY, '1D': 1000 * DAY, '1W': 5000 * DAY };

function chunkSeconds(timeframe) {
  return CHUNK[timeframe];
}

function parseChart(body) {
  const chart = body && body.chart;
  if (!chart) throw new UpstreamError('Yahoo sent candles in an unknown form');
  if (chart.error) throw new UpstreamError(`Yahoo: ${chart.error.description || chart.error.code}`, 404);
  const result = chart.result && chart.result[0];
  if (!result || !Array.isArray(result.timestamp)) return [];
  const quote = (result.indicators && result.indicators.quote && result.indicators.quote[0]) || {};
  const candles = [];
  result.timestamp.forEach((time, i) => {
    const values = ['open', 'high', 'low', 'close'].map((key) => (quote[key] || [])[i]);
    if (values.some((value) => typeof value !== 'number')) return;
    const volume = (quote.volume || [])[i];
    candles.push([time, ...values, typeof volume === 'number' ? volume : 0]);
  });
  return candles;
}

// Hourly candles folded into 4-hour ones that start at 00:00, 04:00, … UTC.
function foldFourHours(candles) {
  const out = [];
  for (const [time, open, high, low, close, volume] of candles) {
    const start = time - (time % 14400);
    const last = out[out.length - 1];
    if (last && last[0] === start) {
      last[2] = Math.max(last[2], high);
      last[3] = Math.min(last[3], low);
      last[4] = close;
      last[5] += volume;
    } else {
      out.push([start, open, high, low, close, volume]);
    }
  }
  return out;
}

async function fetchChunk(config, symbol, timeframe, start, end) {
  const query = new URLSearchParams({
    period1: String(start),
    period2: String(end),
    interval: INTERVALS[timeframe],
    includePrePost: 'false',
    events: '',
  });
  const answer = await getJson(`${config.yahooUrl}/v8/finance/chart/${encodeURIComponent(symbol)}?${query}`, { proxy: config.proxy });
  if (answer.status !== 200) {
    const error = answer.body && answer.body.chart && answer.body.chart.error;
    const reason = error ? error.description || error.code : `HTTP ${answer.status}`;
    throw new UpstreamError(`Yahoo: ${reason}`, answer.status);
  }
  const candles = parseChart(answer.body).filter(([time]) => time >= start && time < end);
  return timeframe === '4h' ? foldFourHours(candles) : candles;
}

module.exports = { name: 'yahoo', title: 'Yahoo', chunkSeconds, fetchChunk, parseChart, foldFourHours };
