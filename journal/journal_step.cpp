#include "journal/journal_step.h"

#include <ostream>

#include <fmt/format.h>

#include "cmd/text.h"
#include "journal/journal_file.h"
#include "journal/upload.h"

namespace vc {

namespace {

bool pausesJournal(const Error& error) {
  return error.httpStatus == 402 || error.httpStatus == 403 || error.httpStatus == 404;
}

std::int64_t nanoseconds(journalClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

void journalStep(const Env& env, std::map<std::string, bool>& said, journalLoopState& state,
                 journalClock::time_point now, std::ostream& out) {
  if (now < state.journalPause) return;
  std::string clock = localClock(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
  for (const fs::path& file : journalFiles(env.mt5Dir)) {
    std::string path = file.string();
    FileStatus status = statPath(file);
    if (!status.exists) continue;
    auto last = state.journalMod.find(path);
    if (last != state.journalMod.end() && last->second == status.mtimeNs) continue;
    // The add-on may still be moving it into place; a later pass takes it.
    if (nanoseconds(now) - status.mtimeNs < std::chrono::nanoseconds(kJournalSettle).count()) continue;

    journalSendResult sent = sendJournal(env, file, state.journalSent);
    saveJournalState(env, state.journalSent);
    std::string key = "journal|" + path;
    if (!sent.status) {
      const Error& error = sent.status.error();
      if (pausesJournal(error)) state.journalPause = now + kJournalPause;
      if (!said.contains(key)) {
        out << fmt::format("{}  ✗ journal {}: {}\n", clock, file.filename().string(), error.message) << std::flush;
        said[key] = true;
      }
      if (error.httpStatus == 401) return;
      continue;
    }
    said.erase(key);
    state.journalMod[path] = status.mtimeNs;
    if (sent.sent > 0)
      out << fmt::format("{}  ✓ journal: {} trade{} from {}\n", clock, sent.sent, sent.sent == 1 ? "" : "s",
                         file.stem().string())
          << std::flush;
  }
}

}  // namespace vc
