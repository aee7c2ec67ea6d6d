// The journal step of the sync loop: sends each journal file of the link folder once it has
// changed and settled, and pauses itself when the service refuses the journal.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

#include "cmd/env.h"
#include "journal/sent_journal.h"

namespace vc {

using journalClock = std::chrono::system_clock;

// What the step keeps between passes of the loop.
struct journalLoopState {
  // Per journal path, the modification time (Unix nanoseconds) of the version last sent.
  std::map<std::string, std::int64_t> journalMod;
  // journal-sent.json, loaded when the loop starts; shared with the Binance step.
  journalState journalSent;
  // The step does nothing before then.
  journalClock::time_point journalPause{};
};

// How long a refused journal waits, and how long a file must rest before it is read.
inline constexpr std::chrono::minutes kJournalPause{10};
inline constexpr std::chrono::seconds kJournalSettle{2};

// One pass at time `now`. `said` holds the failure lines already printed ("journal|" + path).
void journalStep(const Env& env, std::map<std::string, bool>& said, journalLoopState& state,
                 journalClock::time_point now, std::ostream& out);

}  // namespace vc
