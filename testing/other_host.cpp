/*
 * Answers GET and POST on every path with an empty JSON object, after recording the request's
 * method, target and headers. The handler runs on the server's threads while a test calls
 * arrivals(), so both take the mutex, and the test receives a copy that later requests don't
 * change.
 */
#include "testing/other_host.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vc::testing {

OtherHost::OtherHost() {
  auto note = [this](const httplib::Request& request, httplib::Response& response) {
    Arrival arrival{request.method, request.target, {}};
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      // The map holds one value per name, so a header sent twice keeps the later one.
      arrival.headers[lower] = value;
    }
    {
      std::lock_guard lock(mutex_);
      arrivals_.push_back(std::move(arrival));
    }
    response.set_content("{}", "application/json");
  };
  server_.server().Get(".*", note);
  server_.server().Post(".*", note);
  server_.server().set_keep_alive_max_count(1);  // nothing lingers when it stops
  if (!server_.start()) throw std::runtime_error("127.0.0.2 can't be bound");
}

std::string OtherHost::url() const {
  return server_.address();
}

std::string OtherHost::host() const {
  return "127.0.0.2:" + std::to_string(server_.port());
}

std::vector<Arrival> OtherHost::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

}  // namespace vc::testing
