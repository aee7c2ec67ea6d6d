// How long a file whose upload failed waits before the loop tries the same version again.
// A refusal would only be refused again, and a busy or unreachable service needs a moment:
// neither is worth sending a large file every second.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/error.h"
#include "sync/sent_state.h"
#include "time/clock.h"

namespace vc {

// Why the last try failed, as far as the wait goes.
enum class RetryCause { Refused, RateLimited, Passing };

// The wait after a failure. `previous` is the wait that ran out before this try when the
// same version failed before for the same cause (zero otherwise): refusals double from
// 1 minute up to 1 hour, passing trouble from 5 seconds up to 1 minute, and a rate limit
// takes the Retry-After the service named (1 minute when it named none).
std::chrono::seconds retryWait(RetryCause cause, std::chrono::seconds previous, int retryAfterSeconds);

// The cause of an upload's failure: a 4xx answer (but 429) or the plan's size limit is a
// refusal; 429 a rate limit; anything else (5xx, no connection, an unreadable file) passes.
RetryCause retryCauseOf(const Error& error);

// One failed version of a file and when it may be tried again. Another version (the file
// changed, or settings.txt changed its options) is tried at once.
struct UploadRetry {
  sentFile version;  // size, modification time and options of the version that failed
  RetryCause cause = RetryCause::Passing;
  std::chrono::seconds wait{0};
  WallClock::time_point next{};
};

// The retry after `failure` of `version` at `now`, following `last` (nullptr when the path
// hadn't failed before).
UploadRetry nextRetry(const UploadRetry* last, const sentFile& version, const Error& failure,
                      WallClock::time_point now);

}  // namespace vc
