#include "journal/journal_step.h"

#include <fmt/format.h>

#include <ostream>

#include "cmd/clock.h"
#include "cmd/text.h"
#include "journal/journal_file.h"
#include "journal/upload.h"

namespace vc {

namespace {

bool pausesJournal(const Error& error) {
  return error.httpStatus == 402 || error.httpStatus == 403 || error.httpStatus == 404;
}

std::int64_t nanoseconds(SyncClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

void journalStep(syncer& loop, journalState& sent) {
  auto now = loop.now();
  if (now < loop.journalPause) return;
  std::string clock = localClock(unixSeconds(now));
  for (const fs::path& file : journalFiles(loop.env.mt5Dir)) {
    std::string path = file.string();
    FileStatus status = statPath(file);
    if (!status.exists) continue;
    auto last = loop.journalMod.find(path);
    if (last != loop.journalMod.end() && last->second == status.mtimeNs) continue;
    // The add-on may still be moving it into place; a later pass takes it.
    if (nanoseconds(now) - status.mtimeNs < std::chrono::nanoseconds(kJournalSettle).count()) continue;

    journalSendResult result;
    if (auto journal = readJournal(file)) {
      result = sendJournal(loop.env, *journal, sent);
      saveJournalState(loop.env, sent);
    } else {
      // Nothing was sent: journal-sent.json stays as it is on disk.
      result.status = fail(journal.error());
    }
    std::string key = "journal|" + path;
    if (!result.status) {
      const Error& error = result.status.error();
      if (pausesJournal(error)) loop.journalPause = now + kJournalPause;
      if (!loop.said.contains(key)) {
        *loop.out << fmt::format("{}  ✗ journal {}: {}\n", clock, file.filename().string(), error.message)
                  << std::flush;
        loop.said[key] = true;
      }
      if (error.httpStatus == 401) return;
      continue;
    }
    loop.said.erase(key);
    loop.journalMod[path] = status.mtimeNs;
    if (result.sent > 0)
      *loop.out << fmt::format("{}  ✓ journal: {} trade{} from {}\n", clock, result.sent,
                               result.sent == 1 ? "" : "s", file.stem().string())
                << std::flush;
  }
}

passStep journalPassStep(std::shared_ptr<journalState> sent) {
  return [sent](syncer& loop) { journalStep(loop, *sent); };
}

}  // namespace vc
