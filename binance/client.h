// The signed client of a user's Binance account: builds and signs each query, sends it
// with the key header, and turns Binance's error answers into error values that carry
// Binance's own code.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/http.h"
#include "time/clock.h"

namespace vc {

// Query parameters: a name and its values, sent as one pair per value.
using bnParams = std::map<std::string, std::vector<std::string>>;

enum class Signing { Unsigned, Signed };

// Milliseconds a signed request stays valid on Binance's side.
inline constexpr std::string_view kRecvWindow = "10000";
// Answers are read up to this size; a longer one is cut and then fails to decode.
inline constexpr std::uint64_t kBinanceAnswerCap = 16 * 1024 * 1024;

// The query of one request: names sorted, form-escaped; a signed one gets "timestamp" and
// "recvWindow" first and "&signature=" with the HMAC-SHA256 of everything before it last.
std::string bnQuery(bnParams params, Signing signing, std::int64_t timestampMs, std::string_view secret);

// The error of a Binance answer with status 300 or above: "Binance: %s (code %d)".
Error bnError(int status, std::string_view body);

// Unix time in milliseconds.
std::int64_t unixMillis(WallClock::time_point at);

struct bnCache;
struct bnResult;

struct bnClient {
  std::shared_ptr<HttpClient> http;
  std::string key;
  std::string secret;  // only ever the signing key
  std::string spotBase;
  std::string futuresBase;
  std::int64_t clockOffset = 0;  // Binance's clock minus the PC's, once measured
  std::function<WallClock::time_point()> clock = WallClock::now;  // the run's (Env::now) in the program

  // One GET of base + path; the decoded JSON of a successful answer.
  [[nodiscard]] Result<nlohmann::json> get(std::string_view base, std::string_view path,
                                           const bnParams& params, Signing signing) const;

  // Measures clockOffset from Binance's time; a failure leaves it as it was.
  void syncClock();

  // Succeeds when the key can read the account and do nothing else.
  [[nodiscard]] Status checkReadOnly() const;

  // Reads the account at the sync time (Unix milliseconds): balances, futures account and
  // positions, and the fills not yet in the cache, which it adds to. The trades of every
  // cached fill come back with up to two account summaries, futures first.
  [[nodiscard]] Result<bnResult> read(bnCache& cache, std::int64_t nowMs) const;
};

}  // namespace vc
