// journal-sent.json in the config folder: for each account, the fingerprint of every trade
// last sent successfully, so that an unchanged trade is never sent twice.
#pragma once

#include <cstdint>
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

// The largest journal-sent.json that is read: about a million trades. It is read whole into
// a parse tree several times its size.
inline constexpr std::uint64_t kJournalStateLimit = 128ull << 20;

// journal-sent.json decoded; missing, unreadable or damaged reads as empty, and so does one
// over kJournalStateLimit, after a ✗ line on the console.
journalState loadJournalState(const Env& env);
// Writes the whole state over journal-sent.json, owner-only; a failure is ignored.
void saveJournalState(const Env& env, const journalState& state);

// The file's text and its reader, apart from the file.
std::string encodeJournalState(const journalState& state);
journalState decodeJournalState(std::string_view text);

}  // namespace vc
