/*
 * Carries one sync from the saved key to the journal: it reads the account with the cached fills,
 * saves the cache, then sends the accounts one by one. It leaves saving `journalSent` to the
 * caller.
 */
#include "binance/binance_sync.h"

#include "binance/account.h"
#include "binance/cache.h"
#include "binance/client.h"
#include "binance/saved_keys.h"
#include "store/signin.h"

namespace vc {

bnClient clientFor(const Env& env, std::string key, std::string secret) {
  bnClient client{env.http, std::move(key), std::move(secret), env.endpoints.binanceSpot,
                  env.endpoints.binanceFutures};
  // Captures the console by value, so the client's clock doesn't depend on `env` living on.
  client.clock = [console = env.console] { return console->now(); };
  return client;
}

JournalSendResult syncBinance(const Env& env, journalState& journalSent) {
  Saved saved = loadSaved(env);
  const std::string& key = saved.keys[binancekey::kKey];
  const std::string& secret = saved.keys[binancekey::kSecret];
  if (key.empty() || secret.empty()) return {};

  bnClient client = clientFor(env, key, secret);
  client.syncClock();
  bnCache cache = loadBinanceCache(env);
  auto read = client.read(cache, unixMillis(env.now()));
  if (!read) return {0, fail(read.error())};
  saveBinanceCache(env, cache);

  JournalSendResult total;
  for (std::size_t i = 0; i < read->accounts.size(); ++i) {
    JournalSendResult sent = sendAccount(env, read->trades[i], journalSent, read->accounts[i]);
    total.sent += sent.sent;
    // Stops at the first failure but still reports the trades sent before it.
    if (!sent.status) return {total.sent, sent.status};
  }
  return total;
}

}  // namespace vc
