'use strict';
// Candles kept on disk in the data folder, one file per finished chunk of time:
// DATA/candles/SOURCE/SYMBOL/TIMEFRAME/START.json
// The kept files together stay within a size limit: when a write goes over it, the files
// used longest ago (a read counts as a use) go until a tenth of the limit is free again.
const fs = require('fs');
const path = require('path');

let writes = 0;
const budgets = new Map();  // candles folder → { total, busy }

function chunkFile(dataDir, source, symbol, timeframe, start) {
  return path.join(dataDir, 'candles', source, encodeURIComponent(symbol), timeframe, `${start}.json`);
}

function candlesDir(file) {
  // DATA/candles/SOURCE/SYMBOL/TIMEFRAME/START.json
  return path.resolve(file, '..', '..', '..', '..');
}

// The candles of a chunk, or null when it isn't kept (or the file is damaged).
async function readChunk(file) {
  try {
    const saved = JSON.parse(await fs.promises.readFile(file, 'utf8'));
    if (!Array.isArray(saved.candles)) return null;
    const now = new Date();
    fs.promises.utimes(file, now, now).catch(() => {});
    return saved.candles;
  } catch {
    return null;
  }
}

// Every kept file below the folder with its size and time of last use.
async function keptFiles(dir) {
  const found = [];
  async function walk(folder) {
    let entries;
    try {
      entries = await fs.promises.readdir(folder, { withFileTypes: true });
    } catch {
      return;
    }
    for (const entry of entries) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) await walk(full);
      else if (entry.isFile() && entry.name.endsWith('.json')) {
        try {
          const stat = await fs.promises.stat(full);
          found.push({ file: full, size: stat.size, used: stat.mtimeMs });
        } catch {
          // gone meanwhile
        }
      }
    }
  }
  await walk(dir);
  return found;
}

async function trim(dir, budget, limit) {
  const files = await keptFiles(dir);
  files.sort((a, b) => a.used - b.used);
  let total = files.reduce((sum, f) => sum + f.size, 0);
  for (const { file, size } of files) {
    if (total <= limit * 0.9) break;
    try {
      await fs.promises.rm(file, { force: true });
      total -= size;
    } catch {
      // still counted
    }
  }
  budget.total = total;
}

// Counts the written bytes against the limit and trims the cache when it is over; one count
// or trim at a time for each folder.
function account(file, size, limit) {
  const dir = candlesDir(file);
  let budget = budgets.get(dir);
  if (!budget) {
    budget = { total: null, busy: Promise.resolve() };
    budgets.set(dir, budget);
  }
  budget.busy = budget.busy.then(async () => {
    // The first count, taken from the disk, already holds the file just written.
    if (budget.total === null) budget.total = (await keptFiles(dir)).reduce((sum, f) => sum + f.size, 0);
    else budget.total += size;
    if (budget.total > limit) await trim(dir, budget, limit);
  });
  return budget.busy;
}

// Written whole under a temporary name and moved into place, so readers never see a part.
async function writeChunk(file, candles, limit = Infinity) {
  await fs.promises.mkdir(path.dirname(file), { recursive: true });
  const temporary = `${file}.${process.pid}.${++writes}.tmp`;
  const text = JSON.stringify({ candles });
  await fs.promises.writeFile(temporary, text);
  try {
    await fs.promises.rename(temporary, file);
  } catch (error) {
    await fs.promises.rm(temporary, { force: true });
    throw error;
  }
  await account(file, Buffer.byteLength(text), limit);
}

module.exports = { chunkFile, readChunk, writeChunk };
