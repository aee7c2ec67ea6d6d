/*
 * Builds, signs and sends one GET at a time and sorts what comes back into decoded JSON or an
 * error. Signed queries carry the PC's time plus clockOffset, so on a PC whose clock is wrong
 * syncClock has to run before the first signed request. That request is itself unsigned and goes
 * through the same get.
 */
#include "binance/client.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "binance/permissions.h"
#include "core/endpoints.h"
#include "core/text.h"
#include "platform/crypto.h"
#include "service/request.h"

namespace vc {

namespace {

// The reason phrases of the statuses Binance is known to answer with, for error answers
// that come without a message.
std::string statusLine(int status) {
  static const std::map<int, std::string> reasons = {
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {413, "Request Entity Too Large"},
      {415, "Unsupported Media Type"},
      {418, "I'm a teapot"},
      {429, "Too Many Requests"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  auto found = reasons.find(status);
  // A status outside the table gives its bare number, such as "599".
  return found == reasons.end() ? std::to_string(status) : fmt::format("{} {}", status, found->second);
}

}  // namespace

std::int64_t unixMillis(WallClock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// The parameters are taken by value because signing adds to them. Those two entries overwrite a
// caller's own "timestamp" or "recvWindow".
std::string bnQuery(bnParams params, Signing signing, std::int64_t timestampMs, std::string_view secret) {
  if (signing == Signing::Signed) {
    params["timestamp"] = {std::to_string(timestampMs)};
    params["recvWindow"] = {std::string(kRecvWindow)};
  }
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [name, values] : params)
    for (const auto& value : values) pairs.emplace_back(name, value);
  std::string query = encodeQuery(std::move(pairs));
  // The signature covers the escaped text exactly as it is sent, so nothing may be reordered or
  // escaped again after this step.
  if (signing == Signing::Signed) query += "&signature=" + toHex(hmacSha256(secret, query));
  return query;
}

Error bnError(int status, std::string_view body) {
  int code = 0;
  std::string message;
  // A body that isn't JSON, such as a proxy's HTML page, leaves the code at 0 and the message
  // empty.
  auto decoded = nlohmann::json::parse(body, nullptr, false);
  if (decoded.is_object()) {
    auto c = decoded.find("code");
    if (c != decoded.end() && c->is_number_integer()) code = c->get<int>();
    auto m = decoded.find("msg");
    if (m != decoded.end() && m->is_string()) message = m->get<std::string>();
  }
  // Binance's own message wins. For these two statuses the fixed sentence comes before the reason
  // phrase, so an empty 403 never reads "403 Forbidden".
  if (status == 451 || status == 403)
    message = firstNonEmpty({message, "Binance isn't available from this connection"});
  message = firstNonEmpty({message, statusLine(status)});
  return Error{fmt::format("Binance: {} (code {})", message, code), 0, code};
}

Result<nlohmann::json> bnClient::get(std::string_view base, std::string_view path, const bnParams& params,
                                     Signing signing) const {
  HttpRequest request;
  request.url =
      fmt::format("{}{}?{}", base, path, bnQuery(params, signing, unixMillis(clock()) + clockOffset, secret));
  request.headers = {{"X-MBX-APIKEY", key}, {"User-Agent", userAgent()}};
  request.maxAnswerBytes = kBinanceAnswerCap;
  request.stayOnHost = true;  // the key header and the signed query are for Binance alone
  auto answer = http->send(request);
  if (!answer) return fail(fmt::format("couldn't reach Binance ({})", shortNetErr(answer.error())));
  // This comes before the status check, which would word the redirect as an ordinary Binance
  // error.
  if (!answer->refusedRedirect.empty()) return fail(refusedRedirectText("Binance", *answer));
  if (answer->status >= 300) return fail(bnError(answer->status, answer->body));
  auto decoded = nlohmann::json::parse(answer->body, nullptr, false);
  // Only a syntax error is caught here. Any valid JSON passes, even null or a list, so callers
  // check the shape themselves.
  if (decoded.is_discarded()) return fail(fmt::format("Binance sent an answer that isn't JSON ({})", path));
  return decoded;
}

void bnClient::syncClock() {
  auto answer = get(spotBase, "/api/v3/time", {}, Signing::Unsigned);
  if (!answer || !answer->is_object()) return;
  auto serverTime = answer->find("serverTime");
  if (serverTime == answer->end() || !serverTime->is_number_integer()) return;
  auto millis = serverTime->get<std::int64_t>();
  // A server time of 1030000 against 1000000 on the PC gives 30000, which get then adds to each
  // timestamp. The PC's clock is read after the answer arrives, so the offset comes out lower by
  // the time the answer travelled.
  if (millis > 0) clockOffset = millis - unixMillis(clock());
}

Status bnClient::checkReadOnly() const {
  VC_TRY_ASSIGN(auto restrictions, get(spotBase, "/sapi/v1/account/apiRestrictions", {}, Signing::Signed));
  return readOnlyVerdict(restrictions);
}

}  // namespace vc
