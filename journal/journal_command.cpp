/*
 * Sends the trades of each MetaTrader journal file to the service and prints one line per file.
 * Each file is read, turned into trades and a summary, and sent against the shared record of what
 * went before. A file that can't be read or sent doesn't stop the others; its name is kept for the
 * error returned at the end.
 */
#include "journal/journal_command.h"

#include <fmt/format.h>

#include <iostream>

#include "core/program_name.h"
#include "core/text.h"
#include "journal/trades.h"
#include "journal/upload.h"
#include "service/uploads.h"
#include "time/clock.h"

namespace vc {

namespace {

std::string plural(std::size_t count) {
  return count == 1 ? "" : "s";
}

}  // namespace

Status journalNow(const Env& env, std::ostream& out) {
  auto files = journalFiles(env.mt5Dir);
  if (files.empty())
    return fail("no MetaTrader journal yet. Run " VC_PROGRAM
                " mt5 setup, add VelmoraChartsLink to a chart with "
                "SendJournal on, and keep MetaTrader open");
  JournalKeeper state;
  state.load(env);
  std::vector<std::string> notSent;
  for (const fs::path& file : files) {
    auto journal = readJournal(file);
    if (!journal) {
      out << printableLine(fmt::format("✗ {}: {}\n", file.filename().string(), journal.error().message))
          << std::flush;
      notSent.push_back(file.filename().string());
      continue;
    }
    // Sends what was read here, so that the printout and the upload see the same file.
    std::int64_t now = unixSeconds(env.now());
    std::vector<journalTrade> all = trades(*journal, now);
    journalAccount summary = account(*journal, now);
    JournalSendResult sent = sendAccount(env, all, state.sent, summary);
    // Saved after each account, whether or not the upload worked, so a stop during a later file
    // doesn't lose the record of this one.
    state.save(env);
    std::string who =
        fmt::format("{} {} ({})", toUpperAscii(summary.Platform), summary.Login, summary.Server);
    if (!sent.status) {
      out << printableLine(fmt::format("✗ {}: {}\n", who, sent.status.error().message));
      notSent.push_back(file.filename().string());
    } else {
      out << printableLine(fmt::format("✓ {}: {} new or changed trade{} sent, {} in the file\n", who,
                                       sent.sent, plural(sent.sent), all.size()));
    }
    out << std::flush;
  }
  // One failed file makes the whole command fail, even when the others were sent.
  if (!notSent.empty()) return fail(notSentText(notSent, files.size()));
  return {};
}

Status journalNow(const Env& env) {
  return journalNow(env, env.out());
}

}  // namespace vc
