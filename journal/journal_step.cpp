#include "journal/journal_step.h"

#include <fmt/format.h>

#include "journal/journal_file.h"
#include "journal/upload.h"
#include "link/file_limits.h"
#include "link/journal_format.h"
#include "platform/opened_folder.h"
#include "time/clock.h"

namespace vc {

namespace {

bool pausesJournal(const Error& error) {
  return error.httpStatus == 402 || error.httpStatus == 403 || error.httpStatus == 404;
}

}  // namespace

void journalStep(PassContext& pass, JournalStepMemory& memory, JournalKeeper& sent) {
  auto now = pass.now();
  if (now < memory.journalPause) return;
  // The loop's one listing of the link folder, by name.
  for (const DirEntry& entry : pass.linkFiles()) {
    if (!link::journal::isJournalFileName(entry.name) || !entry.status.isRegular) continue;
    fs::path file = pass.env.mt5Dir / entry.name;
    std::string path = file.string();
    FileStatus status = statPath(file);
    if (!status.exists) continue;
    auto last = memory.journalMod.find(path);
    if (last != memory.journalMod.end() && last->second == status.mtimeNs) continue;
    // The add-on may still be moving it into place; a later pass takes it.
    if (unixNanos(now) - status.mtimeNs < std::chrono::nanoseconds(kJournalSettle).count()) continue;
    // A journal this large isn't the add-on's: it isn't read, and said once for each version.
    if (status.size > link::kJournalFileLimit) {
      std::string version = fmt::format("journal-size|{}|{}|{}", path, status.size, status.mtimeNs);
      pass.sayOnce(version, fmt::format("✗ journal {}: {}\n", file.filename().string(),
                                        tooLargeText(link::kJournalFileLimit)));
      continue;
    }

    JournalSendResult result;
    if (auto journal = readJournal(file)) {
      // What a `journal` run in another window sent meanwhile isn't sent again.
      sent.takeInOthers(pass.env);
      result = sendJournal(pass.env, *journal, sent.sent);
      sent.save(pass.env);
    } else {
      // Nothing was sent: journal-sent.json stays as it is on disk.
      result.status = fail(journal.error());
    }
    std::string key = "journal|" + path;
    if (!result.status) {
      const Error& error = result.status.error();
      if (pausesJournal(error)) memory.journalPause = now + kJournalPause;
      pass.sayOnce(key, fmt::format("✗ journal {}: {}\n", file.filename().string(), error.message));
      if (error.httpStatus == 401) return;
      continue;
    }
    pass.forget(key);
    memory.journalMod[path] = status.mtimeNs;
    if (result.sent > 0)
      pass.say(fmt::format("✓ journal: {} trade{} from {}\n", result.sent, result.sent == 1 ? "" : "s",
                           file.stem().string()));
  }
}

passStep journalPassStep(std::shared_ptr<JournalKeeper> sent) {
  auto memory = std::make_shared<JournalStepMemory>();
  return [sent, memory](PassContext& pass) { journalStep(pass, *memory, *sent); };
}

}  // namespace vc
