/*
 * Sends an account's summary together with the trades whose hash differs from the one last
 * accepted for that account. sendJournal turns a MetaTrader journal into trades and an account,
 * the Env overload wraps the service request as a poster, and the poster overload does the
 * batching and the bookkeeping in the caller's state.
 */
#include "journal/upload.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "journal/journal_json.h"
#include "journal/trades.h"
#include "service/request.h"
#include "time/clock.h"

namespace vc {

JournalSendResult sendAccount(const journalPoster& post, const std::vector<journalTrade>& trades,
                              journalState& state, const journalAccount& account) {
  // Creates the account's entry when it is new, so the key exists in `state` even if the first
  // request fails.
  auto& sent = state[accountKey(account)];
  std::vector<const journalTrade*> changed;
  std::vector<std::string> hashes;
  for (const journalTrade& trade : trades) {
    std::string hash = tradeHash(trade);
    auto known = sent.find(trade.ID);
    if (known != sent.end() && known->second == hash) continue;
    // Points into `trades`, which must stay unchanged until the last batch is posted; hashes[i]
    // belongs to changed[i].
    changed.push_back(&trade);
    hashes.push_back(std::move(hash));
  }

  JournalSendResult result;
  // The first request goes out even with no trade, so the service always gets the summary.
  for (std::size_t start = 0; start == 0 || start < changed.size(); start += kJournalBatch) {
    std::size_t end = std::min(changed.size(), start + kJournalBatch);
    std::vector<const journalTrade*> batch(changed.begin() + start, changed.begin() + end);
    result.status = post(uploadBody(account, batch));
    // Earlier batches stay recorded and counted, so the next call sends only the rest.
    if (!result.status) return result;
    for (std::size_t i = start; i < end; ++i) sent[changed[i]->ID] = hashes[i];
    result.sent += end - start;
  }
  return result;
}

JournalSendResult sendAccount(const Env& env, const std::vector<journalTrade>& trades, journalState& state,
                              const journalAccount& account) {
  auto post = [&env](const std::string& body) {
    nlohmann::json reply;  // "saved", "account", "journal_url": not used further
    return request(env, "POST", kJournalPath, RequestBody::data(body, "application/json"), &reply);
  };
  return sendAccount(post, trades, state, account);
}

JournalSendResult sendJournal(const Env& env, const mtJournal& journal, journalState& state) {
  // Read once, so the trades and the account are worked out for the same moment.
  std::int64_t now = unixSeconds(env.now());
  return sendAccount(env, trades(journal, now), state, account(journal, now));
}

}  // namespace vc
