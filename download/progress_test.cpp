/*
 * Feeds `Progress` pages and waits, with a clock set by hand in the timed cases, and compares the
 * whole output byte by byte. The expected strings therefore contain each carriage return and
 * padding blank. Terminal cases check rewriting and the time left, the plain case checks which
 * lines the interval holds back, and the last test calls the estimate directly.
 */
#include "download/progress.h"

#include <gtest/gtest.h>

#include <sstream>

#include "time/clock.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

// Starts an hour after the zero time point, because `Progress` takes zero to mean that no plain
// line was printed yet.
struct FakeClock {
  SteadyClock::time_point now = SteadyClock::time_point{} + 1h;
  std::function<SteadyClock::time_point()> clock() {
    // Captures `this`, so a change to `now` is seen at the next call, and the clock has to outlive
    // the `Progress` that uses it.
    return [this] { return now; };
  }
};

constexpr std::int64_t kDay = 86400, kJan1st2024 = 1704067200;

TEST(Progress, TerminalLineIsRewrittenWithTheTimeLeft) {
  std::ostringstream out;
  FakeClock time;
  Progress progress(out, Output::Terminal, kJan1st2024, kJan1st2024 + 10 * kDay, Paging::Forward,
                    time.clock());
  time.now += 2min;
  progress.progress(1000, kJan1st2024 + 2 * kDay + 3600 + 120);  // a fifth of the way in 2 minutes
  // Writes the line again without ", about 8 min left"; those 18 columns are filled with blanks.
  progress.finish();
  EXPECT_EQ(out.str(),
            "\r  1000 bars, up to 2024-01-03 01:02, about 8 min left"
            "\r  1000 bars, up to 2024-01-03 01:02" +
                std::string(18, ' ') + "\n");
}

TEST(Progress, AShorterLineBlanksWhatTheLongestLeftBehind) {
  std::ostringstream out;
  FakeClock time;
  Progress progress(out, Output::Terminal, kJan1st2024, kJan1st2024 + 10 * kDay, Paging::Forward,
                    time.clock());
  time.now += 2min;
  progress.progress(1000, kJan1st2024 + 2 * kDay);
  time.now += 10s;
  // Nine tenths in 130 s leave about 14 s.
  progress.progress(1500, kJan1st2024 + 9 * kDay);
  time.now += 10s;
  progress.progress(2000, kJan1st2024 + 10 * kDay);  // done: no time left
  progress.finish();
  const std::string first = "  1000 bars, up to 2024-01-03 00:00, about 8 min left";
  const std::string second = "  1500 bars, up to 2024-01-10 00:00, less than a minute left";
  const std::string last = "  2000 bars, up to 2024-01-11 00:00";
  // no
  EXPECT_EQ(out.str(), "\r" + first + "\r" + second + "\r" + last +
                           std::string(second.size() - last.size(), ' ') + "\r" + last +
                           std::string(second.size() - last.size(), ' ') + "\n");
}

TEST(Progress, BackwardPagingCountsFromTheEnd) {
  std::ostringstream out;
  FakeClock time;
  Progress progress(out, Output::Terminal, kJan1st2024, kJan1st2024 + 10 * kDay, Paging::Backward,
                    time.clock());
  time.now += 30s;
  // Half of the range is covered in 30 s, so another 30 s are expected.
  progress.progress(5000, kJan1st2024 + 5 * kDay);
  EXPECT_EQ(out.str(), "\r  5000 bars, up to 2024-01-06 00:00, less than a minute left");
}

TEST(Progress, PlainLinesAtMostEveryFewSeconds) {
  std::ostringstream out;
  FakeClock time;
  Progress progress(out, Output::Plain, kJan1st2024, kJan1st2024 + kDay, Paging::Forward, time.clock());
  progress.progress(1000, kJan1st2024);
  time.now += 1s;
  progress.progress(2000, kJan1st2024 + 60);  // held back
  time.now += 5s;
  // Six seconds after the first line, so this one is printed. The held line with 2000 bars was
  // replaced and never appears.
  progress.progress(3000, kJan1st2024 + 120);
  time.now += 1s;
  progress.progress(4000, kJan1st2024 + 180);  // held back, shown at the end
  progress.finish();
  EXPECT_EQ(out.str(),
            "  1000 bars, up to 2024-01-01 00:00\n  3000 bars, up to 2024-01-01 00:02\n"
            "  4000 bars, up to 2024-01-01 00:03\n");
}

TEST(Progress, AWaitTakesTheLinesPlaceUntilTheNextPage) {
  std::ostringstream out;
  FakeClock time;
  // A range so long that no time left is shown yet.
  Progress progress(out, Output::Terminal, kJan1st2024, kJan1st2024 + 10000 * kDay, Paging::Forward,
                    time.clock());
  // An hour of 10000 days is far below the thousandth from which an estimate is given.
  progress.progress(1000, kJan1st2024 + 3600);
  progress.waiting("Binance asked to slow down: waiting 30 s…");
  progress.progress(2000, kJan1st2024 + 7200);
  progress.finish();
  const std::string wait = "  Binance asked to slow down: waiting 30 s…";  // 43 columns, 45 bytes
  const std::string last = "  2000 bars, up to 2024-01-01 02:00";
  // The wait is the widest line with 43 columns, so the 35 columns of the last line get 8 blanks,
  // both for the page and for the finish. Counting bytes would give 10, as "…" takes three.
  EXPECT_EQ(out.str(), "\r  1000 bars, up to 2024-01-01 01:00\r" + wait + "\r" + last +
                           std::string(43 - 35, ' ') + "\r" + last + std::string(43 - 35, ' ') + "\n");
}

TEST(Progress, AWaitBeforeAnyPageIsLeftAsItIs) {
  std::ostringstream out;
  Progress progress(out, Output::Terminal, kJan1st2024, kJan1st2024 + kDay, Paging::Forward);
  progress.waiting("OANDA asked to slow down: waiting 2 s…");
  // No page was shown, so only the line feed is added.
  progress.finish();
  EXPECT_EQ(out.str(), "\r  OANDA asked to slow down: waiting 2 s…\n");
}

TEST(Progress, TimeLeft) {
  EXPECT_EQ(Progress::timeLeft(0, 10s), "");
  EXPECT_EQ(Progress::timeLeft(0.5, 20s), "less than a minute left");
  // A quarter in 20 min leaves 60 min, which is written without minutes; a tenth in 10 min leaves
  // 90.
  EXPECT_EQ(Progress::timeLeft(0.25, 20min), "about 1 h left");
  EXPECT_EQ(Progress::timeLeft(0.1, 10min), "about 1 h 30 min left");
}

}  // namespace
}  // namespace vc
