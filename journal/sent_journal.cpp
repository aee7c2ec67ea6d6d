#include "journal/sent_journal.h"

#include <nlohmann/json.hpp>

#include "platform/folder.h"

namespace vc {

std::string accountKey(const journalAccount& account) {
  return account.Platform + ":" + account.Login + "@" + account.Server;
}

std::string encodeJournalState(const journalState& state) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [account, hashes] : state) out[account] = hashes;
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

journalState decodeJournalState(std::string_view text) {
  nlohmann::json in = nlohmann::json::parse(text, nullptr, false);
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

}  // namespace vc
