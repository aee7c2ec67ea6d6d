#include "download/slow_down.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/numbers.h"
#include "time/clock.h"

namespace vc {

namespace {

using namespace std::chrono_literals;

// Waits shorter than this are rounded up to it: a peer asking for none would otherwise be
// asked again at once.
constexpr std::chrono::seconds kShortestWait{1};
// The longest wait that is taken as said; any longer one is as good as a year.
constexpr std::int64_t kLongestSaid = 366 * 86400;

}  // namespace

std::optional<std::chrono::seconds> retryAfterSeconds(std::string_view header) {
  while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) header.remove_prefix(1);
  while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
  // A date form, a sign or a fraction is not the delay in seconds that the peers send.
  if (header.empty() || header.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // Digits that don't read as a number are more than fit: a wait longer than any limit.
  auto seconds = parseInteger(header);
  return std::chrono::seconds(seconds ? std::min(*seconds, kLongestSaid) : kLongestSaid);
}

std::string waitWords(std::chrono::seconds wait) {
  std::int64_t minutes = std::chrono::ceil<std::chrono::minutes>(wait).count();
  if (minutes < 60) return fmt::format("{} min", std::max<std::int64_t>(minutes, 1));
  if (minutes % 60 == 0) return fmt::format("{} h", minutes / 60);
  return fmt::format("{} h {} min", minutes / 60, minutes % 60);
}

std::string SlowDown::keptAsking() const {
  return rules_.peer + " kept asking to slow down. Try again in a few minutes.";
}

Status SlowDown::wait(const Source& source, std::optional<std::chrono::seconds> asked) {
  std::chrono::seconds wait = std::max(asked.value_or(rules_.usualWait), kShortestWait);
  if (wait > rules_.longestWait) {
    // Asking again during a ban only lengthens it.
    std::int64_t until = source.unixNow() + wait.count();
    return fail(fmt::format("{} has paused this connection for {} (too many requests). Try again after {}.",
                            rules_.peer, waitWords(wait), localClock(until + 59)));
  }
  if (++inARow_ > rules_.mostWaitsInARow) return fail(keptAsking());
  source.progress.waiting(
      rules_.sayWait ? rules_.sayWait(wait)
                     : fmt::format("{} asked to slow down: waiting {} s…", rules_.peer, wait.count()));
  if (source.pause(wait)) return fail(kStoppedMessage);
  return {};
}

}  // namespace vc
