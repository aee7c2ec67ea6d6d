/*
 * Runs the Binance sync inside the sync loop, at most once every five minutes, and reports the
 * outcome. The gate and the messages are kept apart from the sync itself, which comes in as a
 * function, so the rules can be run with any result.
 */
#include "binance/binance_step.h"

#include <fmt/format.h>

#include "binance/binance_sync.h"
#include "binance/saved_keys.h"
#include "store/signin.h"

namespace vc {

void binanceWith(PassContext& pass, WallClock::time_point& binanceNext,
                 const std::function<std::optional<JournalSendResult>()>& syncOnce) {
  WallClock::time_point now = pass.now();
  if (now < binanceNext) return;
  // Moved first, so that a failing or empty step waits its five minutes too.
  binanceNext = now + kBinanceEvery;
  std::optional<JournalSendResult> sent = syncOnce();
  if (!sent) return;
  if (!sent->status) {
    pass.sayOnce("binance", fmt::format("✗ Binance: {}\n", sent->status.error().message));
    return;
  }
  pass.forget("binance");
  if (sent->sent > 0)
    pass.say(fmt::format("✓ journal: {} Binance trade{}\n", sent->sent, sent->sent == 1 ? "" : "s"));
}

void binance(PassContext& pass, WallClock::time_point& binanceNext, JournalKeeper& journalSent) {
  binanceWith(pass, binanceNext, [&]() -> std::optional<JournalSendResult> {
    // Read anew each time, so a key linked or removed while the loop runs takes effect at the next
    // due step.
    if (loadSaved(pass.env).keys[binancekey::kKey].empty()) return std::nullopt;
    journalSent.takeInOthers(pass.env);
    JournalSendResult sent = syncBinance(pass.env, journalSent.sent);
    journalSent.save(pass.env);
    return sent;
  });
}

passStep binancePassStep(std::shared_ptr<JournalKeeper> journalSent) {
  // Starts at the epoch, so the first pass is due at once.
  auto binanceNext = std::make_shared<WallClock::time_point>();
  return [journalSent, binanceNext](PassContext& pass) { binance(pass, *binanceNext, *journalSent); };
}

}  // namespace vc
