// The journal step of the sync loop: sends each journal file of the link folder once it has
// changed and settled, and pauses itself when the service refuses the journal.
#pragma once

#include <chrono>
#include <memory>

#include "journal/sent_journal.h"
#include "sync/syncer.h"

namespace vc {

// How long a refused journal waits, and how long a file must rest before it is read.
inline constexpr std::chrono::minutes kJournalPause{10};
inline constexpr std::chrono::seconds kJournalSettle{2};

// One pass of the step on the loop's record: its clock, console, failure lines, the
// journals' modification times and the pause. `sent` is journal-sent.json in memory.
void journalStep(syncer& loop, journalState& sent);

// The step as the loop runs it, with journal-sent.json as loaded when the loop starts. The
// Binance step shares the same state.
passStep journalPassStep(std::shared_ptr<journalState> sent);

}  // namespace vc
