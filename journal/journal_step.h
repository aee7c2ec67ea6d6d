// The journal step of the sync loop: sends each journal file of the link folder once it has
// changed and settled, and pauses itself when the service refuses the journal.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "journal/sent_journal.h"
#include "sync/pass.h"

namespace vc {

// How long a refused journal waits, and how long a file must rest before it is read.
inline constexpr std::chrono::minutes kJournalPause{10};
inline constexpr std::chrono::seconds kJournalSettle{2};

// What the step remembers from pass to pass.
struct JournalStepMemory {
  std::map<std::string, std::int64_t> journalMod;  // journal path → modification time at its last send
  WallClock::time_point journalPause{};            // the step is skipped until then
};

// One pass of the step on the loop's clock and console. `sent` keeps journal-sent.json.
void journalStep(PassContext& pass, JournalStepMemory& memory, JournalKeeper& sent);

// The step as the loop runs it, with journal-sent.json as loaded when the loop starts. The
// Binance step shares the same keeper.
passStep journalPassStep(std::shared_ptr<JournalKeeper> sent);

}  // namespace vc
