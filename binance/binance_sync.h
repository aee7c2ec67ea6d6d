// One Binance sync: the account read through the saved read-only key, the fills cache
// brought up to date, and the trades sent to the journal.
#pragma once

#include "core/env.h"
#include "journal/sent_journal.h"
#include "journal/upload.h"

namespace vc {

// The saved key's client for this Env's Binance addresses, its clock not yet measured.
struct bnClient;
bnClient clientFor(const Env& env, std::string key, std::string secret);

// Sends the trades of every account summary that changed since `journalSent` recorded
// them; nothing at all when no key is saved. The cache is saved only after a good read.
JournalSendResult syncBinance(const Env& env, journalState& journalSent);

}  // namespace vc
