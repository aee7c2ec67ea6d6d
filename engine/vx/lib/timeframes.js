'use strict';
// The timeframes the engine serves, with their length in seconds.
const SECONDS = { '1m': 60, '5m': 300, '15m': 900, '30m': 1800, '1h': 3600, '4h': 14400, '1D': 86400, '1W': 604800 };
const ALIASES = { '1H': '1h', '4H': '4h', '1d': '1D', '1w': '1W' };

// The timeframe's own name ("1d" names "1D"); null for an unknown one.
function normalTimeframe(text) {
  if (typeof text !== 'string') return null;
  if (SECONDS[text]) return text;
  return ALIASES[text] || null;
}

module.exports = { SECONDS, normalTimeframe, TIMEFRAMES: Object.keys(SECONDS) };
