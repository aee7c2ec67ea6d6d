#include "engine/health.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace vc {

std::string engineAddress(int port) {
  return fmt::format("http://127.0.0.1:{}", port);
}

bool engineRunning(HttpClient& http, int port) {
  HttpRequest request;
  request.url = engineAddress(port) + "/api/health";
  request.timeout = std::chrono::milliseconds(1500);
  request.maxAnswerBytes = 64 * 1024;
  request.noProxy = true;
  // The engine answers only calls that a web page can't make behind the user's back.
  request.headers = {{"X-Velmora-Engine", "1"}};
  auto answer = http.send(request);
  if (!answer || answer->status != 200) return false;
  try {
    auto body = nlohmann::json::parse(answer->body);
    return body.is_object() && body.value("personal", false) == true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace vc
