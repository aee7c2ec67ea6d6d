/*
 * Tests when the Binance step runs and what it says. Most tests pass a made-up sync result through
 * `binanceWith` under a clock they set by hand; the last runs the real step without a saved key.
 */
#include "binance/binance_step.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/text.h"
#include "testing/fake_binance.h"
#include "testing/run_program.h"
#include "time/clock.h"

namespace vc {
namespace {

using namespace std::chrono_literals;

class BinanceStep : public ::testing::Test {
 protected:
  // `loop` is built on `env` before the body fills it in. The console reads `clock` at each call,
  // so setting that field moves the step's time.
  BinanceStep() : loop(env) {
    env.configDir = home.path();
    env.endpoints.binanceSpot = fake.spotUrl();
    env.endpoints.binanceFutures = fake.futuresUrl();
    env.http = newHttpClient(std::chrono::seconds(10));
    env.console = std::make_shared<Console>(out, out, [this] { return clock; });
  }

  // Runs the step at `at` with a sync that gives `result`; counts the syncs.
  void runAt(WallClock::time_point at, JournalSendResult result) {
    clock = at;
    binanceWith(loop, binanceNext, [&]() -> std::optional<JournalSendResult> {
      ++syncs;
      return result;
    });
  }

  std::string hhmm(WallClock::time_point at) {
    return localClock(std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count());
  }

  testing::TempDir home;
  testing::FakeBinance fake;
  Env env;
  PassContext loop;
  WallClock::time_point binanceNext{};
  std::ostringstream out;
  WallClock::time_point clock;
  int syncs = 0;
};

TEST_F(BinanceStep, RunsAtOnceThenEveryFiveMinutes) {
  auto ten = WallClock::from_time_t(1767261600);
  // The first run moves the gate to 10:05, so minutes 1 and 4 are skipped. Minute 5 is exactly on
  // the gate and runs, which moves it to 10:10.
  for (auto offset : {0min, 1min, 4min, 5min, 6min, 9min, 10min}) runAt(ten + offset, {});
  EXPECT_EQ(syncs, 3);  // 10:00, 10:05, 10:10
  EXPECT_EQ(out.str(), "");
}

TEST_F(BinanceStep, SaysEachFailureOnceUntilASuccess) {
  auto at = WallClock::from_time_t(1767261600);
  JournalSendResult failed{0, fail("Binance: Too many requests. (code -1003)")};
  runAt(at, failed);
  // The same failure a second time stays silent. The success at ten minutes clears it, so the
  // failure at twenty is said again.
  runAt(at + 5min, failed);
  runAt(at + 10min, {1, {}});
  runAt(at + 15min, {0, {}});
  runAt(at + 20min, failed);
  runAt(at + 25min, {3, {}});
  EXPECT_EQ(out.str(), hhmm(at) + "  ✗ Binance: Binance: Too many requests. (code -1003)\n" +  //
                           hhmm(at + 10min) + "  ✓ journal: 1 Binance trade\n" +               //
                           hhmm(at + 20min) + "  ✗ Binance: Binance: Too many requests. (code -1003)\n" +
                           hhmm(at + 25min) + "  ✓ journal: 3 Binance trades\n");
}

TEST_F(BinanceStep, WithoutASavedKeyBinanceIsNeverAsked) {
  JournalKeeper journalSent;
  clock = WallClock::now();
  binance(loop, binanceNext, journalSent);
  // The gate moves even though nothing was synced.
  EXPECT_EQ(binanceNext, clock + 5min);
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace vc
