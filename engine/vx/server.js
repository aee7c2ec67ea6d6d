'use strict';
// The data engine: a web server on this PC that fetches free market data for the web app.
// Run by Velmora Charts as "node server.js"; everything it needs comes from its environment.
const { loadConfig } = require('./lib/config');
const { createApp } = require('./lib/app');
const log = require('./lib/log');

const config = loadConfig(process.env);
const server = createApp(config);

// Standard output carries only the start markers; the launcher waits for one of them.
function announce(line, then) {
  process.stdout.write(line + '\n', then);
}

server.on('error', (error) => {
  if (error.code === 'EADDRINUSE') {
    log.error(`port ${config.port} on ${config.host} is taken`);
    announce(`VELMORA_ENGINE_PORT_BUSY port=${config.port}`, () => process.exit(1));
    return;
  }
  log.error(`can't listen on ${config.host}:${config.port}: ${error.message}`);
  process.exit(1);
});

server.listen(config.port, config.host, () => {
  const { port } = server.address();
  config.listeningPort = port;
  log.info(`listening on ${config.host}:${port}, data in ${config.dataDir}`);
  announce(`VELMORA_ENGINE_READY port=${port}`);
});

// Velmora Charts holds the other end of standard input: its end means the program is gone,
// however it ended (killed, crashed), and so the engine goes too, even when something
// between them (a runtime manager's shim) kept it from being ended with the program.
if (config.endWithInput) {
  const leave = () => {
    log.info('Velmora Charts has ended, so the data engine ends too');
    process.exit(0);
  };
  process.stdin.on('end', leave);
  process.stdin.on('close', leave);
  process.stdin.on('error', leave);
  process.stdin.resume();
}

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    server.close();
    process.exit(0);
  });
}
