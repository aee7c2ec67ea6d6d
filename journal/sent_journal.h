// journal-sent.json in the config folder: for each account, the fingerprint of every trade
// last sent successfully, so that an unchanged trade is never sent twice.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "cmd/env.h"
#include "journal/account.h"

namespace vc {

// Account key ("platform:login@server") to trade id to trade hash.
using journalState = std::map<std::string, std::map<std::string, std::string>>;

// "platform:login@server" of the summary.
std::string accountKey(const journalAccount& account);

// journal-sent.json decoded; missing, unreadable or damaged reads as empty.
journalState loadJournalState(const Env& env);
// Writes the whole state over journal-sent.json, owner-only; a failure is ignored.
void saveJournalState(const Env& env, const journalState& state);

// The file's text and its reader, apart from the file.
std::string encodeJournalState(const journalState& state);
journalState decodeJournalState(std::string_view text);

}  // namespace vc
