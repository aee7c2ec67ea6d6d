#include "service/request.h"

#include <fmt/format.h>

#include <limits>

#include "core/endpoints.h"
#include "core/numbers.h"
#include "core/program_name.h"
#include "core/text.h"
#include "service/json_read.h"
#include "store/signin.h"

namespace vc {

namespace {

using nlohmann::json;

// Retry-After in seconds; its date form, and anything else, names no wait.
int retryAfterSeconds(const HttpAnswer& answer) {
  auto seconds = parseInteger(trim(answer.header("retry-after")));
  return seconds && *seconds > 0 && *seconds <= std::numeric_limits<int>::max() ? static_cast<int>(*seconds)
                                                                                : 0;
}

Error networkError(const Error& cause) {
  Error error{
      fmt::format("couldn't reach Velmora Charts ({}). Check your internet connection", shortNetErr(cause)),
      0, std::nullopt};
  error.unreachable = shortNetErr(cause);
  return error;
}

}  // namespace

RequestBody RequestBody::json(const nlohmann::json& value) {
  return data(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

std::string shortNetErr(const Error& error) {
  const std::string& text = error.message;
  auto last = text.rfind(": ");
  if (last == std::string::npos) return text;
  return text.substr(last + 2);
}

bool isAnswerTooLarge(const Error& error) {
  return error.httpStatus == 0 && error.message == kAnswerTooLarge;
}

Error answerError(int status, std::string_view body) {
  json decoded = json::parse(body, nullptr, false);
  std::string code = textOf(decoded, "error");
  std::string message = firstNonEmpty(
      {textOf(decoded, "message"), code, fmt::format("Velmora Charts answered HTTP {}", status)});
  if (status == 401)
    message = "this PC's sign-in isn't valid any more. Run " VC_PROGRAM " login";
  else if (status == 413 && trim(code).empty())
    message = "that file is bigger than your plan uploads";
  return apiError(status, message);
}

Status request(const Env& env, std::string_view method, std::string_view path, const RequestBody& body,
               nlohmann::json* answer) {
  VC_TRY_ASSIGN(auto text, requestText(env, method, path, body));
  if (!answer) return {};
  *answer = json::parse(text, nullptr, false);
  if (answer->is_discarded()) {
    *answer = json();
    return fail(text.empty() ? "Velmora Charts sent an empty answer"
                             : "Velmora Charts sent an answer that isn't JSON");
  }
  return {};
}

Result<std::string> requestText(const Env& env, std::string_view method, std::string_view path,
                                const RequestBody& body) {
  VC_TRY_ASSIGN(auto bearer, token(env));

  HttpRequest call;
  call.method = std::string(method);
  call.url = env.server + std::string(path);
  call.maxAnswerBytes = kRequestAnswerLimit;
  call.headers = {{"Authorization", "Bearer " + bearer}, {"x-vx", "1"}, {"User-Agent", userAgent()}};
  // An empty value keeps the client from adding a content type of its own to a bodiless POST.
  call.headers.emplace_back("Content-Type", body.contentType);
  if (body.kind == RequestBody::Kind::Bytes) call.body = body.bytes;
  if (body.kind == RequestBody::Kind::File) {
    call.bodyOpened = body.opened;
    if (!body.opened) call.bodyFile = body.file.string();
  }

  auto sent = env.http->send(call);
  if (!sent) return fail(networkError(sent.error()));
  // The status keeps its meaning whatever the size of the body: a 401 with a huge page
  // still means signing in again. The cut body then reads as no message at all.
  if (sent->status >= 300) {
    Error refused = answerError(sent->status, sent->cut ? std::string() : sent->body);
    if (sent->status == 429) refused.retryAfterSeconds = retryAfterSeconds(*sent);
    return fail(std::move(refused));
  }
  // A cut success answer can't be whole JSON; reading it would only cost time and memory.
  if (sent->cut) return fail(std::string(kAnswerTooLarge));
  return std::move(sent->body);
}

Result<int> post(const Env& env, std::string_view path, const nlohmann::json& body, nlohmann::json* answer) {
  HttpRequest call;
  call.method = "POST";
  call.url = env.server + std::string(path);
  call.maxAnswerBytes = kPostAnswerLimit;
  call.headers = {{"User-Agent", userAgent()}, {"Content-Type", "application/json"}};
  const json& value = body.is_null() ? json::object() : body;  // nothing to say is "{}"
  call.body = value.dump(-1, ' ', false, json::error_handler_t::replace);

  auto sent = env.http->send(call);
  if (!sent) return fail(networkError(sent.error()));
  if (answer) {
    *answer = sent->cut ? json() : json::parse(sent->body, nullptr, false);
    if (answer->is_discarded()) *answer = json();
  }
  return sent->status;
}

}  // namespace vc
