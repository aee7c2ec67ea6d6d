#include "sync/upload_retry.h"

#include <algorithm>

#include "sync/file_version.h"

namespace vc {

namespace {

using std::chrono::seconds;

struct waitRule {
  seconds first, longest;
};

waitRule ruleOf(retryCause cause) {
  switch (cause) {
    case retryCause::Refused:
      return {seconds(60), seconds(3600)};
    case retryCause::RateLimited:
      return {seconds(60), seconds(3600)};
    case retryCause::Passing:
      break;
  }
  return {seconds(5), seconds(60)};
}

}  // namespace

seconds retryWait(retryCause cause, seconds previous, int retryAfterSeconds) {
  waitRule rule = ruleOf(cause);
  if (cause == retryCause::RateLimited)
    // A service that names an absurd wait is taken at its word only up to the longest wait.
    return retryAfterSeconds > 0 ? std::min(seconds(retryAfterSeconds), rule.longest) : rule.first;
  if (previous <= seconds(0)) return rule.first;
  return std::min(previous * 2, rule.longest);
}

retryCause retryCauseOf(const Error& error) {
  if (error.httpStatus == 429) return retryCause::RateLimited;
  if (error.refusedHere || (error.httpStatus >= 400 && error.httpStatus < 500)) return retryCause::Refused;
  return retryCause::Passing;
}

uploadRetry nextRetry(const uploadRetry* last, const sentFile& version, const Error& failure,
                      WallClock::time_point now) {
  retryCause cause = retryCauseOf(failure);
  bool again =
      last && last->cause == cause && sameVersion(last->version, version.size, version.modTime, version.opts);
  seconds wait = retryWait(cause, again ? last->wait : seconds(0), failure.retryAfterSeconds);
  return {version, cause, wait, now + wait};
}

}  // namespace vc
