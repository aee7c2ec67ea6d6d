// The progress line of a download. On a terminal it is rewritten in place, padded with
// blanks to the longest line so far (no escape sequences: Windows consoles and logs would
// show them), and shows the time left; otherwise it is a plain line at most every few seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "time/clock.h"

namespace vc {

enum class Paging { Forward, Backward };
enum class Output { Terminal, Plain };

class Progress {
 public:
  Progress(std::ostream& out, Output output, std::int64_t start, std::int64_t end, Paging paging,
           std::function<SteadyClock::time_point()> clock = SteadyClock::now);

  // After every page: the bars so far and the time the download has reached.
  void progress(std::size_t bars, std::int64_t reached);
  // A wait, such as one on a rate limit: on a terminal it takes the progress line's place
  // until the next page, otherwise it is a line of its own.
  void waiting(std::string_view sentence);
  // Closes the line at the end of a download, on a terminal written once more without
  // the time left.
  void finish();

  // The estimate of the time left, "about 3 min left"; empty before there is one.
  static std::string timeLeft(double fractionDone, SteadyClock::duration elapsed);

 private:
  enum class TimeLeft { Shown, LeftOut };
  std::string line(std::size_t bars, std::int64_t reached, TimeLeft timeLeft) const;
  void rewrite(const std::string& text);

  std::ostream& out_;
  Output output_;
  std::int64_t start_, end_;
  Paging paging_;
  std::function<SteadyClock::time_point()> clock_;
  SteadyClock::time_point began_;
  SteadyClock::time_point lastPlain_{};
  bool open_ = false;       // a terminal line without its line feed yet
  bool shown_ = false;      // progress was shown at least once
  std::size_t widest_ = 0;  // of the open terminal line so far
  std::size_t lastBars_ = 0;
  std::int64_t lastReached_ = 0;
  std::string pendingPlain_;  // a plain line held back by the interval
};

// The interval between plain progress lines.
inline constexpr std::chrono::seconds kPlainProgressInterval{5};

}  // namespace vc
