/*
 * Prints how far a download has come. Both kinds of output build their text in `line`; a terminal
 * then gets it through `rewrite`, over the previous line, while plain output prints it or holds it
 * in `pendingPlain_` until the interval has passed. `finish` has to come last, as it writes the
 * held line or ends the open one.
 */
#include "download/progress.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "time/clock.h"

namespace vc {

// `began_` calls `clock_`, so `clock_` has to stay declared before it in the class.
Progress::Progress(std::ostream& out, Output output, std::int64_t start, std::int64_t end, Paging paging,
                   std::function<SteadyClock::time_point()> clock)
    : out_(out),
      output_(output),
      start_(start),
      end_(end),
      paging_(paging),
      clock_(std::move(clock)),
      began_(clock_()) {}

std::string Progress::timeLeft(double done, SteadyClock::duration elapsed) {
  if (done <= 0.001 || done >= 1) return {};
  // Assumes a steady pace: a fifth done in 120 s gives 120 × 0.8 / 0.2 = 480 s, "about 8 min
  // left".
  double seconds = std::chrono::duration<double>(elapsed).count() * (1 - done) / done;
  if (seconds < 60) return "less than a minute left";
  long minutes = std::lround(seconds / 60);
  if (minutes < 60) return fmt::format("about {} min left", minutes);
  if (minutes % 60 == 0) return fmt::format("about {} h left", minutes / 60);
  return fmt::format("about {} h {} min left", minutes / 60, minutes % 60);
}

std::string Progress::line(std::size_t bars, std::int64_t reached, TimeLeft timeLeft) const {
  std::string text = fmt::format("  {} bars, up to {}", bars, utcMinute(reached));
  if (output_ != Output::Terminal || timeLeft == TimeLeft::LeftOut) return text;
  // At least 1, so an empty range doesn't divide by zero.
  double span = static_cast<double>(std::max<std::int64_t>(1, end_ - start_));
  double covered = paging_ == Paging::Forward ? reached - start_ : end_ - reached;
  std::string left = Progress::timeLeft(std::clamp(covered / span, 0.0, 1.0), clock_() - began_);
  if (!left.empty()) text += ", " + left;
  return text;
}

void Progress::rewrite(const std::string& text) {
  // Letters and marks take one column each ("…").
  std::size_t columns = codePoints(text);
  widest_ = std::max(widest_, columns);
  out_ << '\r' << text << std::string(widest_ - columns, ' ') << std::flush;
  open_ = true;
}

void Progress::progress(std::size_t bars, std::int64_t reached) {
  shown_ = true;
  lastBars_ = bars;
  lastReached_ = reached;
  if (output_ == Output::Terminal) return rewrite(line(bars, reached, TimeLeft::Shown));
  auto now = clock_();
  pendingPlain_ = line(bars, reached, TimeLeft::Shown);
  // A zero `lastPlain_` means nothing was printed yet, so the first line goes out at once. A held
  // line is replaced by the next one.
  if (lastPlain_ != SteadyClock::time_point{} && now - lastPlain_ < kPlainProgressInterval) return;
  out_ << pendingPlain_ << '\n' << std::flush;
  pendingPlain_.clear();
  lastPlain_ = now;
}

void Progress::waiting(std::string_view sentence) {
  std::string text = "  " + std::string(sentence);
  if (output_ == Output::Terminal) return rewrite(text);
  out_ << text << '\n' << std::flush;
}

void Progress::finish() {
  if (output_ == Output::Terminal) {
    // After a wait with no page there are no figures to show, so its text stays.
    if (open_ && shown_) rewrite(line(lastBars_, lastReached_, TimeLeft::LeftOut));
    out_ << '\n' << std::flush;
    open_ = false;
    widest_ = 0;
    return;
  }
  // The last state, when the interval held it back.
  if (!pendingPlain_.empty()) out_ << pendingPlain_ << '\n' << std::flush;
  pendingPlain_.clear();
}

}  // namespace vc
