#include "binance/binance_step.h"

#include <fmt/format.h>

#include <ostream>

#include "binance/binance_sync.h"
#include "cmd/clock.h"
#include "cmd/text.h"
#include "store/signin.h"

namespace vc {

void binanceWith(syncer& loop, const std::function<std::optional<journalSendResult>()>& syncOnce) {
  SyncClock::time_point now = loop.now();
  if (now < loop.binanceNext) return;
  // Moved first, so that a failing or empty step waits its five minutes too.
  loop.binanceNext = now + kBinanceEvery;
  std::optional<journalSendResult> sent = syncOnce();
  if (!sent) return;
  std::string clock = localClock(unixSeconds(now));
  if (!sent->status) {
    if (loop.said.contains("binance")) return;
    *loop.out << fmt::format("{}  ✗ Binance: {}\n", clock, sent->status.error().message) << std::flush;
    loop.said["binance"] = true;
    return;
  }
  loop.said.erase("binance");
  if (sent->sent > 0)
    *loop.out << fmt::format("{}  ✓ journal: {} Binance trade{}\n", clock, sent->sent,
                             sent->sent == 1 ? "" : "s")
              << std::flush;
}

void binance(syncer& loop, journalState& journalSent) {
  binanceWith(loop, [&]() -> std::optional<journalSendResult> {
    if (loadSaved(loop.env).keys["binance_key"].empty()) return std::nullopt;
    journalSendResult sent = syncBinance(loop.env, journalSent);
    saveJournalState(loop.env, journalSent);
    return sent;
  });
}

passStep binancePassStep(std::shared_ptr<journalState> journalSent) {
  return [journalSent](syncer& loop) { binance(loop, *journalSent); };
}

}  // namespace vc
