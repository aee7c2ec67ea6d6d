/*
 * Gathers a sync pass's steps; only mt5Relay is set here.
 */
#include "cmd/steps.h"

#include "metatrader/relay.h"

namespace vc {

passSteps syncSteps(const Env&) {
  passSteps steps;
  steps.mt5Relay = relayStep();
  return steps;
}

}  // namespace vc
