'use strict';
// Candles kept on disk in the data folder, one file per finished chunk of time:
// DATA/candles/SOURCE/SYMBOL/TIMEFRAME/START.json
const fs = require('fs');
const path = require('path');

let writes = 0;

function chunkFile(dataDir, source, symbol, timeframe, start) {
  return path.join(dataDir, 'candles', source, encodeURIComponent(symbol), timeframe, `${start}.json`);
}

// The candles of a chunk, or null when it isn't kept (or the file is damaged).
async function readChunk(file) {
  try {
    const saved = JSON.parse(await fs.promises.readFile(file, 'utf8'));
    return Array.isArray(saved.candles) ? saved.candles : null;
  } catch {
    return null;
  }
}

// Written whole under a temporary name and moved into place, so readers never see a part.
async function writeChunk(file, candles) {
  await fs.promises.mkdir(path.dirname(file), { recursive: true });
  const temporary = `${file}.${process.pid}.${++writes}.tmp`;
  await fs.promises.writeFile(temporary, JSON.stringify({ candles }));
  try {
    await fs.promises.rename(temporary, file);
  } catch (error) {
    await fs.promises.rm(temporary, { force: true });
    throw error;
  }
}

module.exports = { chunkFile, readChunk, writeChunk };
