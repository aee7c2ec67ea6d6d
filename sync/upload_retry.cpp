/*
 * Turns a failed upload into the time of its next try. nextRetry takes the cause from the error,
 * decides whether this failure continues the last one, and has retryWait work out the wait.
 * Nothing is kept here between calls, so a wait grows only when the caller passes the previous
 * UploadRetry back in.
 */
#include "sync/upload_retry.h"

#include <algorithm>

#include "sync/file_version.h"

namespace vc {

namespace {

using std::chrono::seconds;

struct WaitRule {
  seconds first, longest;
};

WaitRule ruleOf(RetryCause cause) {
  switch (cause) {
    case RetryCause::Refused:
      return {seconds(60), seconds(3600)};
    case RetryCause::RateLimited:
      return {seconds(60), seconds(3600)};
    case RetryCause::Passing:
      break;
  }
  return {seconds(5), seconds(60)};
}

}  // namespace

seconds retryWait(RetryCause cause, seconds previous, int retryAfterSeconds) {
  WaitRule rule = ruleOf(cause);
  if (cause == RetryCause::RateLimited)
    // A service that names an absurd wait is taken at its word only up to the longest wait.
    return retryAfterSeconds > 0 ? std::min(seconds(retryAfterSeconds), rule.longest) : rule.first;
  if (previous <= seconds(0)) return rule.first;
  // Passing trouble waits 5, 10, 20, 40, then 60 seconds, as 80 is cut to the longest.
  return std::min(previous * 2, rule.longest);
}

RetryCause retryCauseOf(const Error& error) {
  // Tested before the 4xx range below, which would make a 429 a refusal.
  if (error.httpStatus == 429) return RetryCause::RateLimited;
  if (error.refusedHere || (error.httpStatus >= 400 && error.httpStatus < 500)) return RetryCause::Refused;
  return RetryCause::Passing;
}

UploadRetry nextRetry(const UploadRetry* last, const sentFile& version, const Error& failure,
                      WallClock::time_point now) {
  RetryCause cause = retryCauseOf(failure);
  bool again =
      last && last->cause == cause && sameVersion(last->version, version.size, version.modTime, version.opts);
  seconds wait = retryWait(cause, again ? last->wait : seconds(0), failure.retryAfterSeconds);
  return {version, cause, wait, now + wait};
}

}  // namespace vc
