// journal-sent.json in the config folder: for each account, the fingerprint of every trade
// last sent successfully, so that an unchanged trade is never sent twice.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/env.h"
#include "journal/account.h"
#include "platform/fs.h"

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

// journal-sent.json as one sender keeps it: the sync loop for its whole life, or one run of
// the `journal` or `binance` command, which may run in another window at the same time.
// Every look and write holds the locks that guard sent.json's changes (the process's and a
// lock file beside the file), and a save writes over what the file holds by then only the
// entries this sender changed since it last read or wrote the file: what another window
// sent meanwhile stays.
class JournalKeeper {
 public:
  // journal-sent.json as the sender starts with it.
  journalState& load(const Env& env);
  // Takes in what another process wrote since the last look; a look costs one status call.
  void takeInOthers(const Env& env);
  // Writes this sender's changes; a failure is ignored (the changes go with the next save).
  void save(const Env& env);

  journalState sent;  // what is sent from, changed by sendAccount

 private:
  journalState base_;  // the file as this sender last read or wrote it
  FileStatus seen_;    // the file's status then
};

// The file's entries with the entries of `mine` that differ from `base` written over them.
journalState mergeJournalState(journalState disk, const journalState& mine, const journalState& base);

// The file's text and its reader, apart from the file.
std::string encodeJournalState(const journalState& state);
journalState decodeJournalState(std::string_view text);

}  // namespace vc
