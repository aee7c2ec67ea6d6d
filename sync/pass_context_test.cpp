// The lines of a pass, printed beside another thread's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include "sync/syncer.h"
#include "time/clock.h"

namespace vc {
namespace {

// A console stream that takes every write apart and gives the other thread a chance in
// between, as a real console does when it is slow.
class SlowBuffer : public std::streambuf {
 public:
  std::string text() {
    std::lock_guard hold(lock_);
    return text_;
  }

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) put(bytes[i]);
    return count;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) put(static_cast<char>(c));
    return traits_type::not_eof(c);
  }

 private:
  void put(char c) {
    {
      std::lock_guard hold(lock_);
      text_ += c;
    }
    std::this_thread::yield();
  }
  std::mutex lock_;
  std::string text_;
};

TEST(PassLines, AreWholeBesideAnotherThreadsLines) {
  SlowBuffer buffer;
  std::ostream stream(&buffer);
  Env env;
  env.console =
      std::make_shared<Console>(stream, stream, [] { return WallClock::time_point(std::chrono::hours(10)); });
  PassContext pass(env);

  constexpr int kLines = 300;
  std::thread engine([&] {
    for (int i = 0; i < kLines; ++i) env.console->line("  data engine: a line of its own");
  });
  for (int i = 0; i < kLines; ++i) pass.say("✓ EURUSD_H1.csv → CSV:EURUSD_H1: 2 1h bars\n");
  engine.join();

  std::istringstream lines(buffer.text());
  std::string mine = localClock(36000) + "  ✓ EURUSD_H1.csv → CSV:EURUSD_H1: 2 1h bars";
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count)
    ASSERT_THAT(line, ::testing::AnyOf(mine, "  data engine: a line of its own")) << "line " << count;
  EXPECT_EQ(count, 2 * kLines);
}

}  // namespace
}  // namespace vc
