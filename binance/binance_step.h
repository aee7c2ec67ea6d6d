// The sync loop's Binance step: the saved account synced every five minutes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "journal/sent_journal.h"
#include "journal/upload.h"
#include "sync/pass.h"

namespace vc {

inline constexpr std::chrono::minutes kBinanceEvery{5};

// One pass of the step, sharing journal-sent state with the journal step. `binanceNext`
// is the step's own gate: it is skipped until then.
void binance(PassContext& pass, WallClock::time_point& binanceNext, JournalKeeper& journalSent);

// The step as the loop runs it, sharing journal-sent.json with the journal step.
passStep binancePassStep(std::shared_ptr<JournalKeeper> journalSent);

// The step's rules around one sync, which gives nothing when no key is saved.
void binanceWith(PassContext& pass, WallClock::time_point& binanceNext,
                 const std::function<std::optional<JournalSendResult>()>& syncOnce);

}  // namespace vc
