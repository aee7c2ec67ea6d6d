'use strict';
// GET requests to the upstream services, answered as text or JSON.
const { requestOptions } = require('./proxy');

const USER_AGENT = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) VelmoraDataEngine/1.0';
const LARGEST_ANSWER = 32 * 1024 * 1024;

class UpstreamError extends Error {
  constructor(message, status) {
    super(message);
    this.status = status || 0;  // the upstream's HTTP status, 0 when it didn't answer
  }
}

function getText(url, { proxy, timeoutMs = 30000, headers = {} }) {
  return new Promise((resolve, reject) => {
    const target = new URL(url);
    const { module, options } = requestOptions(target, proxy);
    options.method = 'GET';
    options.headers = { 'User-Agent': USER_AGENT, Accept: 'application/json', ...headers, ...(options.headers || {}) };
    const request = module.request(options, (answer) => {
      const pieces = [];
      let size = 0;
      answer.on('data', (piece) => {
        size += piece.length;
        if (size > LARGEST_ANSWER) {
          request.destroy(new UpstreamError(`${target.host} sent too large an answer`));
          return;
        }
        pieces.push(piece);
      });
      answer.on('end', () => resolve({ status: answer.statusCode, text: Buffer.concat(pieces).toString('utf8') }));
      answer.on('error', (error) => reject(new UpstreamError(`${target.host}: ${error.message}`)));
    });
    request.setTimeout(timeoutMs, () => request.destroy(new UpstreamError(`${target.host} didn't answer in time`)));
    request.on('error', (error) =>
      reject(error instanceof UpstreamError ? error : new UpstreamError(`couldn't reach ${target.host}: ${error.message}`)));
    request.end();
  });
}

async function getJson(url, options) {
  const answer = await getText(url, options);
  let body = null;
  try {
    body = JSON.parse(answer.text);
  } catch {
    body = null;
  }
  return { status: answer.status, body, text: answer.text };
}

module.exports = { getText, getJson, UpstreamError };
