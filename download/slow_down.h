// A peer's "too many requests": how long to wait, said on the progress line, and when to
// give up instead (a long ban, or a peer that keeps refusing).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "download/source.h"
#include "platform/error.h"

namespace vc {

// The wait a peer asks for in Retry-After, in whole seconds; none when the header is absent
// or not a number of seconds.
std::optional<std::chrono::seconds> retryAfterSeconds(std::string_view header);

// A wait as words: "45 min", "2 h", "26 h 5 min" (rounded up to the minute).
std::string waitWords(std::chrono::seconds wait);

// One peer's words and limits.
struct SlowDownRules {
  std::string peer;                       // "Binance", "OANDA"
  std::chrono::seconds usualWait;         // when the peer doesn't say
  std::chrono::seconds longestWait{120};  // past it the download ends at once
  int mostWaitsInARow = 10;
  // The wait as the progress line says it; "<peer> asked to slow down: waiting 30 s…" when
  // not given.
  std::function<std::string(std::chrono::seconds)> sayWait = {};
};

// Counts the waits of one download; a page that arrives starts the count again.
class SlowDown {
 public:
  explicit SlowDown(SlowDownRules rules) : rules_(std::move(rules)) {}

  // After an answer that asks to slow down: says the wait on the progress line and waits,
  // or ends the download with the sentence for a long ban or for too many waits in a row.
  // `asked` is the peer's own wait, when it gave one.
  [[nodiscard]] Status wait(const Source& source, std::optional<std::chrono::seconds> asked);
  void pageArrived() { inARow_ = 0; }

  // The sentence that ends a download when the peer keeps refusing.
  std::string keptAsking() const;

 private:
  SlowDownRules rules_;
  int inARow_ = 0;
};

}  // namespace vc
