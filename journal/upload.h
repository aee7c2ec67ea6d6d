// The journal upload: an account summary with the trades that are new or changed since they
// were last sent, in batches. Serves MetaTrader journals and Binance accounts alike.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/env.h"
#include "journal/account.h"
#include "journal/journal_file.h"
#include "journal/sent_journal.h"
#include "journal/trade.h"

namespace vc {

inline constexpr std::size_t kJournalBatch = 200;
inline constexpr std::string_view kJournalPath = "/api/journal/account";

// How many trades went out, and how the last request ended.
struct JournalSendResult {
  std::size_t sent = 0;
  Status status;
};

// Posts one upload body; the service's request layer, or a stand-in in tests.
using journalPoster = std::function<Status(const std::string& body)>;

// Sends the summary with the trades whose hash differs from `state`'s, at most 200 a request
// and always at least one request. Records each batch that succeeds in `state` (in memory;
// the caller saves it).
JournalSendResult sendAccount(const Env& env, const std::vector<journalTrade>& trades, journalState& state,
                              const journalAccount& account);
JournalSendResult sendAccount(const journalPoster& post, const std::vector<journalTrade>& trades,
                              journalState& state, const journalAccount& account);

// Sends a MetaTrader journal's summary and changed trades.
JournalSendResult sendJournal(const Env& env, const mtJournal& journal, journalState& state);

}  // namespace vc
