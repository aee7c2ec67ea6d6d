'use strict';
const path = require('path');

const DEFAULT_PORT = 37077;
const DEFAULT_CACHE_LIMIT = 1024 * 1024 * 1024;  // bytes of kept candles

// Everything the engine is told comes from its environment; upstream addresses default to the
// public services and can be pointed elsewhere (tests point them at fakes).
function loadConfig(env) {
  const port = Number.parseInt(env.PORT || '', 10);
  const cacheLimit = Number.parseInt(env.VX_CACHE_LIMIT || '', 10);
  return {
    host: env.HOST || '127.0.0.1',
    port: Number.isInteger(port) && port >= 0 && port < 65536 ? port : DEFAULT_PORT,
    listeningPort: null,
    personal: env.VX_PERSONAL === '1',
    endWithInput: env.VX_END_WITH_INPUT === '1',
    allowOrigins: (env.VX_ALLOW_ORIGINS || '').split(/\s+/).filter(Boolean),
    dataDir: env.VX_DATA_DIR || path.join(process.cwd(), 'data'),
    cacheLimit: Number.isInteger(cacheLimit) && cacheLimit > 0 ? cacheLimit : DEFAULT_CACHE_LIMIT,
    binanceUrl: trimSlash(env.VX_BINANCE_URL || 'https://data-api.binance.vision'),
    yahooUrl: trimSlash(env.VX_YAHOO_URL || 'https://query1.finance.yahoo.com'),
    proxy: {
      enabled: env.NODE_USE_ENV_PROXY === '1',
      http: env.http_proxy || env.HTTP_PROXY || '',
      https: env.https_proxy || env.HTTPS_PROXY || '',
      noProxy: env.no_proxy || env.NO_PROXY || '',
    },
    now: () => Date.now(),
  };
}

function trimSlash(text) {
  return text.replace(/\/+$/, '');
}

module.exports = { loadConfig, DEFAULT_PORT };
