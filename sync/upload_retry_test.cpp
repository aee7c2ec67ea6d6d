/*
 * Feeds nextRetry its own results, as a loop of failing uploads would, on a clock that moves only
 * by the waits. The first test runs a series of failures for each kind of error. The second
 * changes the version or the cause after one refusal, and expects a first wait again, or a doubled
 * one when the change doesn't count.
 */
#include "sync/upload_retry.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

using namespace std::chrono_literals;

Error answered(int status, int retryAfter = 0) {
  Error error = apiError(status, "refused");
  error.retryAfterSeconds = retryAfter;
  return error;
}

// Only the flag sets this apart from the "no connection" case: it turns a first wait of 5 seconds
// into 1 minute.
Error planSize() {
  Error error = fail("too big for the plan").error();
  error.refusedHere = true;
  return error;
}

TEST(UploadRetry, WaitsByCauseDoublingUpToTheirLongest) {
  struct Case {
    const char* what;
    Error error;
    std::vector<std::chrono::seconds> waits;  // after the first, second, … failure of one version
  } cases[] = {
      {"a refusal", answered(422), {1min, 2min, 4min, 8min, 16min, 32min, 60min, 60min}},
      {"a 404", answered(404), {1min, 2min}},
      {"the plan's size", planSize(), {1min, 2min, 4min}},
      {"a busy service", answered(503), {5s, 10s, 20s, 40s, 60s, 60s}},
      {"no connection", fail("couldn't reach Velmora Charts").error(), {5s, 10s}},
      {"a rate limit naming its wait", answered(429, 90), {90s, 90s}},
      {"a rate limit naming none", answered(429), {1min, 1min}},
      {"a rate limit naming a day", answered(429, 86400), {60min}},
  };
  auto now = WallClock::time_point(1'800'000'000s);
  sentFile version{100, 5, {"", "UTC", "ny", "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empty for each case, so no wait carries over from the one before. `now` runs on, since the
    // wait doesn't depend on it.
    std::optional<UploadRetry> last;
    for (auto expected : c.waits) {
      UploadRetry next = nextRetry(last ? &*last : nullptr, version, c.error, now);
      EXPECT_EQ(next.wait, expected);
      EXPECT_EQ(next.next, now + expected);
      now = next.next;
      last = next;
    }
  }
}

TEST(UploadRetry, AnotherVersionOrCauseStartsAgain) {
  auto now = WallClock::time_point(1'800'000'000s);
  sentFile version{100, 5, {"", "UTC", "ny", "0"}};
  UploadRetry first = nextRetry(nullptr, version, answered(422), now);
  EXPECT_EQ(nextRetry(&first, version, answered(422), now).wait, 2min);

  sentFile saved = version;
  saved.modTime = 6;
  EXPECT_EQ(nextRetry(&first, saved, answered(422), now).wait, 1min);
  sentFile newZone = version;
  newZone.opts.zone = "NY+7";
  EXPECT_EQ(nextRetry(&first, newZone, answered(422), now).wait, 1min);
  // Carrying the refusal's minute over would give 60 seconds here instead of 5.
  EXPECT_EQ(nextRetry(&first, version, answered(500), now).wait, 5s);
  sentFile renamed = version;
  renamed.opts.name = "Other";  // the name is no part of the version
  EXPECT_EQ(nextRetry(&first, renamed, answered(422), now).wait, 2min);
}

}  // namespace
}  // namespace vc
