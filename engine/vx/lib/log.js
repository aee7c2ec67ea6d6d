'use strict';
// Diagnostics go to standard error, which the launcher keeps in engine.log.
function write(level, text) {
  process.stderr.write(`${new Date().toISOString()} ${level} ${text}\n`);
}

module.exports = {
  info: (text) => write('info', text),
  error: (text) => write('error', text),
};
