/*
 * Keeps the record of sent trades in step between memory and a JSON file that several processes
 * may write. JournalKeeper holds two copies: `sent`, which the sender changes, and `base_`, the
 * file as last known. What differs between them is this sender's own work, and mergeJournalState
 * lays just that over the file's current entries. load comes first, takeInOthers before sending
 * and save after it.
 */
#include "journal/sent_journal.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/file_lock.h"
#include "platform/opened_folder.h"
#include "sync/sent_state.h"

namespace vc {

std::string accountKey(const journalAccount& account) {
  return account.Platform + ":" + account.Login + "@" + account.Server;
}

std::string encodeJournalState(const journalState& state) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [account, hashes] : state) out[account] = hashes;
  // `replace` swaps invalid UTF-8 in a name or id for the replacement character; the default
  // handler would throw.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

journalState decodeJournalState(std::string_view text) {
  nlohmann::json in = nlohmann::json::parse(text, nullptr, false);
  // With exceptions off, text that doesn't parse gives a discarded value, which isn't an object
  // either. One entry of the wrong type further down also empties the whole result.
  if (!in.is_object()) return {};
  journalState state;
  for (const auto& [account, hashes] : in.items()) {
    if (!hashes.is_object()) return {};
    auto& map = state[account];
    for (const auto& [id, hash] : hashes.items()) {
      if (!hash.is_string()) return {};
      map[id] = hash.get<std::string>();
    }
  }
  return state;
}

journalState loadJournalState(const Env& env) {
  BoundedRead text = readWhole(env.journalStateFile(), kJournalStateLimit);
  if (text.outcome == BoundedRead::Outcome::TooLarge)
    env.console->line("✗ " + notReadForItsSize("journal-sent.json", kJournalStateLimit,
                                               "the journal's trades are sent again"));
  if (!text.read()) return {};
  return decodeJournalState(text.bytes);
}

void saveJournalState(const Env& env, const journalState& state) {
  (void)writeFileAtomic(env.journalStateFile(), encodeJournalState(state), Access::OwnerOnly, ".tmp");
}

journalState mergeJournalState(journalState disk, const journalState& mine, const journalState& base) {
  for (const auto& [account, hashes] : mine) {
    auto known = base.find(account);
    for (const auto& [id, hash] : hashes) {
      if (known != base.end()) {
        auto was = known->second.find(id);
        if (was != known->second.end() && was->second == hash) continue;  // not changed here
      }
      disk[account][id] = hash;
    }
  }
  return disk;
}

namespace {

bool sameStatus(const FileStatus& a, const FileStatus& b) {
  return a.exists == b.exists && a.size == b.size && a.mtimeNs == b.mtimeNs;
}

}  // namespace

journalState& JournalKeeper::load(const Env& env) {
  std::lock_guard hold(sentLock());
  auto locked = FileLock::take(lockFileFor(env.journalStateFile()));
  // The status is taken before the file is read: a write landing in between then shows as a change
  // at the next look instead of going unnoticed.
  seen_ = statPath(env.journalStateFile());
  sent = loadJournalState(env);
  base_ = sent;
  return sent;
}

void JournalKeeper::takeInOthers(const Env& env) {
  if (sameStatus(statPath(env.journalStateFile()), seen_)) return;
  std::lock_guard hold(sentLock());
  auto locked = FileLock::take(lockFileFor(env.journalStateFile()));
  if (!locked) return;  // the next look tries again
  seen_ = statPath(env.journalStateFile());
  journalState disk = loadJournalState(env);
  sent = mergeJournalState(disk, sent, base_);
  // The base becomes the file's own content, not the merged state: otherwise changes not saved yet
  // would look as if they were on disk, and the next save would leave them out.
  base_ = std::move(disk);
}

void JournalKeeper::save(const Env& env) {
  std::lock_guard hold(sentLock());
  auto locked = FileLock::take(lockFileFor(env.journalStateFile()));
  if (!locked) return;  // the changes stay changes against base_, for the next save
  journalState disk = loadJournalState(env);
  journalState merged = mergeJournalState(disk, sent, base_);
  if (!writeFileAtomic(env.journalStateFile(), encodeJournalState(merged), Access::OwnerOnly, ".tmp")) {
    // Nothing reached the disk, so the base is what the file held. This sender's changes still
    // differ from it and go out with the next save.
    sent = std::move(merged);
    base_ = std::move(disk);
    return;
  }
  seen_ = statPath(env.journalStateFile());
  sent = merged;
  base_ = std::move(merged);
}

}  // namespace vc
