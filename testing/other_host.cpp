#include "testing/other_host.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vc::testing {

OtherHost::OtherHost() : server_(std::make_unique<httplib::Server>()) {
  auto note = [this](const httplib::Request& request, httplib::Response& response) {
    Arrival arrival{request.method, request.target, {}};
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      arrival.headers[lower] = value;
    }
    {
      std::lock_guard lock(mutex_);
      arrivals_.push_back(std::move(arrival));
    }
    response.set_content("{}", "application/json");
  };
  server_->Get(".*", note);
  server_->Post(".*", note);
  server_->set_keep_alive_max_count(1);  // nothing lingers when it stops
  port_ = server_->bind_to_any_port("127.0.0.2");
  if (port_ <= 0) throw std::runtime_error("127.0.0.2 can't be bound");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

OtherHost::~OtherHost() {
  server_->stop();
  thread_.join();
}

std::string OtherHost::url() const {
  return "http://" + host();
}

std::string OtherHost::host() const {
  return "127.0.0.2:" + std::to_string(port_);
}

std::vector<Arrival> OtherHost::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

}  // namespace vc::testing
