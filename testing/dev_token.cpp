/*
 * Signs a test in to the development service with two posts: one starts a device sign-in, the
 * other trades its device_code for the token. The token is asked for once, without polling, so the
 * sign-in must be approved by then. A failed connection or a status other than 200 gives an empty
 * token.
 */
#include "testing/dev_token.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "testing/run_program.h"

namespace vc::testing {

std::string devServiceToken(int port) {
  using nlohmann::json;
  httplib::Client client("127.0.0.1", port);
  auto started = client.Post("/auth/device/start", "{}", "application/json");
  if (!started || started->status != 200) return {};
  // With exceptions off, bad JSON becomes a discarded value, which is_object() turns down.
  json start = json::parse(started->body, nullptr, false);
  if (!start.is_object() || !start.contains("device_code")) return {};
  auto issued = client.Post("/auth/device/token", json{{"device_code", start["device_code"]}}.dump(),
                            "application/json");
  if (!issued || issued->status != 200) return {};
  json answer = json::parse(issued->body, nullptr, false);
  return answer.is_object() ? answer.value("token", "") : "";
}

std::map<std::string, std::string> signedInEnv(const std::string& home, int port) {
  auto env = isolatedEnv(home);
  env["VELMORA_CHARTS_TOKEN"] = devServiceToken(port);
  env["VELMORA_CHARTS_URL"] = "http://127.0.0.1:" + std::to_string(port);
  return env;
}

}  // namespace vc::testing
