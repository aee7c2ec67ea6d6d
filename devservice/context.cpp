/*
 * Answers, checks and small conversions that the route handlers build on. The checks signedIn,
 * jsonBody, pageTokenOk and devCallOk share one contract: on failure they have already filled in
 * the response, so the handler just returns. Sessions are looked up by the hash of the token, so
 * the code that stores one must use secretHash() as well.
 */
#include "devservice/context.h"

#include <fmt/format.h>

#include <chrono>

#include "platform/crypto.h"

namespace vc::dev {

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  // Bytes that aren't valid UTF-8 become replacement characters; by default dump() would throw on
  // them.
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  nlohmann::json body = {{"error", code}};
  if (!message.empty()) body["message"] = message;
  sendJson(res, status, body);
}

std::optional<nlohmann::json> signedIn(Context& context, const httplib::Request& req,
                                       httplib::Response& res) {
  std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (header.starts_with(kBearer)) {
    auto& sessions = context.state.doc("sessions");
    auto found = sessions.find(secretHash(header.substr(kBearer.size())));
    // A session without "expires" counts as run out. The caller gets a copy, so changing it
    // doesn't change the state.
    if (found != sessions.end() && found->value("expires", std::int64_t{0}) > nowSeconds()) return *found;
  }
  sendError(res, 401, "unauthorized", "sign in first");
  return std::nullopt;
}

std::optional<nlohmann::json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  // The last argument turns exceptions off, so broken JSON comes back as a discarded value. Arrays
  // and bare values are refused too, because the handlers read fields by name.
  auto body = nlohmann::json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    sendError(res, 400, "bad_request", "the body isn't a JSON object");
    return std::nullopt;
  }
  return body;
}

bool pageTokenOk(Context& context, const httplib::Request& req, httplib::Response& res) {
  // A missing field reads as an empty string, so without the first test an empty page token would
  // match any form.
  if (!context.pageToken.empty() && req.get_param_value("page_token") == context.pageToken) return true;
  res.status = 403;
  res.set_content("This form has run out. Reload the page and try again.", "text/plain; charset=utf-8");
  return false;
}

bool devCallOk(const httplib::Request& req, httplib::Response& res) {
  // Compares only the start, which lets "application/json; charset=utf-8" through.
  if (req.get_header_value("Content-Type").starts_with("application/json")) return true;
  sendError(res, 415, "unsupported_media_type", "send JSON");
  return false;
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string rfc3339(std::int64_t unixSeconds) {
  using namespace std::chrono;
  sys_seconds at{seconds(unixSeconds)};
  // Rounds down, not towards zero, so times before 1970 come out right: -1 gives
  // 1969-12-31T23:59:59Z.
  auto midnight = floor<days>(at);
  year_month_day date{midnight};
  hh_mm_ss clock{at - midnight};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

std::string randomHex(std::size_t count) {
  auto bytes = randomBytes(count);
  // Two digits for each byte, or an empty string when no random bytes could be had.
  return bytes ? toHex(*bytes) : std::string();
}

std::string secretHash(const std::string& secret) {
  return toHex(sha256(secret));
}

}  // namespace vc::dev
