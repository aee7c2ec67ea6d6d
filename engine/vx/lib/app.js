'use strict';
// The engine's web interface:
//   GET /api/health                      {"personal": true, "ok": true, …}
//   GET /api/sources                     the sources and their timeframes
//   GET /api/candles?source=binance&symbol=BTCUSDT&tf=1h&from=2026-01-01[&to=2026-01-31]
//       {"candles": [[time, open, high, low, close, volume], …]}, times in Unix seconds;
//       from and to are Unix seconds or UTC days (to names the last day, inclusive).
// Browsers may call it only from the allowed origins; calls naming another host are refused,
// so that a web page can't reach the engine through a name of its own that points here.
// Every call carries the header X-Velmora-Engine (any value): a page can't send it without a
// preflight, which only the allowed origins pass, while an <img> or a link of any page
// carries no Origin at all. A browser's own navigation to the engine (Sec-Fetch-Site
// "none") and the engine's own pages ("same-origin") need no header.
const http = require('http');
const { candlesFor, SOURCES, LARGEST_RANGE } = require('./candles');
const { SECONDS, TIMEFRAMES, normalTimeframe } = require('./timeframes');
const log = require('./log');

const VERSION = '1.0.0';
const CALL_HEADER = 'x-velmora-engine';
const SYMBOL = /^[A-Za-z0-9.^=_-]{1,32}$/;

class RequestError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

function send(response, status, body) {
  const text = JSON.stringify(body);
  response.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' });
  response.end(text);
}

// A call the program or an allowed page made, not one any page can make the browser send.
function callAllowed(headers) {
  if (typeof headers[CALL_HEADER] === 'string' && headers[CALL_HEADER] !== '') return true;
  const site = headers['sec-fetch-site'];
  return site === 'same-origin' || site === 'none';
}

function hostAllowed(config, host) {
  const port = config.listeningPort || config.port;
  const names = new Set([`127.0.0.1:${port}`, `localhost:${port}`, `[::1]:${port}`, `${config.host}:${port}`]);
  return typeof host === 'string' && names.has(host.toLowerCase());
}

// Seconds of a Unix time or of a UTC day's start; `dayEnd` gives the end of the day instead.
function parseTime(text, name, dayEnd) {
  if (/^\d{1,12}$/.test(text)) return Number(text);
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (day) {
    const start = Date.UTC(Number(day[1]), Number(day[2]) - 1, Number(day[3])) / 1000;
    if (Number.isFinite(start)) return dayEnd ? start + 86400 : start;
  }
  throw new RequestError(400, `${name} must be a date like 2026-01-31 or Unix seconds`);
}

function candleQuery(config, query) {
  const source = (query.get('source') || '').toLowerCase();
  if (!SOURCES[source]) throw new RequestError(400, `source must be one of ${Object.keys(SOURCES).join(', ')}`);
  const symbol = (query.get('symbol') || '').toUpperCase();
  if (!SYMBOL.test(symbol) || /^\.+$/.test(symbol)) throw new RequestError(400, 'symbol is missing or has characters a symbol never has');
  const timeframe = normalTimeframe(query.get('tf') || query.get('timeframe') || '');
  if (!timeframe) throw new RequestError(400, `tf must be one of ${TIMEFRAMES.join(' ')}`);
  if (!query.get('from')) throw new RequestError(400, 'from is missing');
  const from = parseTime(query.get('from'), 'from', false);
  const nowSeconds = Math.floor(config.now() / 1000);
  const to = Math.min(query.get('to') ? parseTime(query.get('to'), 'to', true) : nowSeconds, nowSeconds + SECONDS[timeframe]);
  if (to <= from) throw new RequestError(400, 'to must come after from');
  if ((to - from) / SECONDS[timeframe] > LARGEST_RANGE)
    throw new RequestError(400, `that range has more than ${LARGEST_RANGE} ${timeframe} candles; ask for a shorter one`);
  return { source, symbol, timeframe, from, to };
}

async function route(config, request, response, url) {
  if (url.pathname === '/api/health') {
    send(response, 200, { personal: config.personal, ok: true, name: 'velmora-data-engine', version: VERSION, sources: Object.keys(SOURCES) });
    return;
  }
  if (url.pathname === '/api/sources') {
    send(response, 200, { sources: Object.values(SOURCES).map((s) => ({ name: s.name, title: s.title, timeframes: TIMEFRAMES })) });
    return;
  }
  if (url.pathname === '/api/candles') {
    const wanted = candleQuery(config, url.searchParams);
    const candles = await candlesFor(config, wanted);
    send(response, 200, { ...wanted, tf: wanted.timeframe, candles });
    return;
  }
  throw new RequestError(404, `there is nothing at ${url.pathname}`);
}

function createApp(config) {
  return http.createServer((request, response) => {
    const origin = request.headers.origin;
    if (!hostAllowed(config, request.headers.host)) {
      send(response, 403, { error: 'this address is not the data engine\'s' });
      return;
    }
    if (origin !== undefined) {
      if (!config.allowOrigins.includes(origin)) {
        send(response, 403, { error: `the data engine doesn't answer pages of ${origin}` });
        return;
      }
      response.setHeader('Access-Control-Allow-Origin', origin);
      response.setHeader('Vary', 'Origin');
    }
    if (request.method === 'OPTIONS') {
      response.setHeader('Access-Control-Allow-Methods', 'GET, OPTIONS');
      response.setHeader('Access-Control-Allow-Headers', 'Content-Type, X-Velmora-Engine');
      response.setHeader('Access-Control-Max-Age', '600');
      if (request.headers['access-control-request-private-network'] === 'true')
        response.setHeader('Access-Control-Allow-Private-Network', 'true');
      response.writeHead(204);
      response.end();
      return;
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      send(response, 405, { error: 'the data engine only answers GET requests' });
      return;
    }
    if (!callAllowed(request.headers)) {
      send(response, 403, { error: 'the data engine answers only calls that carry the X-Velmora-Engine header' });
      return;
    }
    const url = new URL(request.url, 'http://engine.invalid');
    route(config, request, response, url).catch((error) => {
      if (error instanceof RequestError) {
        send(response, error.status, { error: error.message });
        return;
      }
      log.error(`${url.pathname}${url.search}: ${error.message}`);
      const status = error.status === 400 || error.status === 404 ? 404 : 502;
      send(response, status, { error: error.message });
    });
  });
}

module.exports = { createApp, hostAllowed, callAllowed, parseTime, candleQuery };
