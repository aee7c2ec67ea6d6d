#include "app/steps.h"

#include <memory>

#include "binance/binance_step.h"
#include "journal/journal_step.h"
#include "metatrader/relay.h"

namespace vc {

PassSteps syncSteps(const Env& env) {
  PassSteps steps;
  // journal-sent.json as the loop starts, kept in memory for the loop's life.
  auto journalSent = std::make_shared<JournalKeeper>();
  journalSent->load(env);
  steps.journal = journalPassStep(journalSent);
  steps.binance = binancePassStep(journalSent);
  steps.mt5Relay = relayStep();
  return steps;
}

}  // namespace vc
