/*
 * Connects the download sources to the real clock and to Ctrl+C, and spaces their requests.
 */
#include "download/source.h"

#include "platform/signals.h"
#include "time/clock.h"

namespace vc {

std::int64_t Source::systemUnixNow() {
  return vc::unixNow();
}

bool pauseSince(const Source& source, SteadyClock::time_point requestBegan,
                std::chrono::milliseconds spacing) {
  // Rounded up, so the pause never falls short: 8 s less 3 s spent leaves 5000 ms.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(spacing - (source.clock() - requestBegan));
  if (left.count() <= 0) return downloadStopped();
  return source.pause(left);
}

bool downloadStopped() {
  return stopRequested();
}

}  // namespace vc
