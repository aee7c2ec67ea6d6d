/*
 * Runs an HTTP server on its own thread and answers three routes from state that the test sets and
 * reads through the other methods. Handlers run on the server's threads while the test runs on its
 * own, so the answers and records they share are guarded by one mutex. The constructor returns
 * once the server is running, and the destructor stops it and joins its thread before that state
 * goes away.
 */
#include "testing/sync_fake_service.h"

#include <httplib.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace vc::testing {

struct SyncFakeService::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex lock;
  // A status of 0 stands for success; another value is sent together with the message.
  int uploadStatus = 0, liveStatus = 0;
  std::string uploadMessage, liveMessage;
  std::vector<Call> uploads, live;
  std::function<void(const Call&)> whileUploading;
  std::string infoBody = R"({"files": [], "limits": {"files": null, "mb": 0}})";
  int infoCalls = 0;
};

namespace {

std::string queryOf(const httplib::Request& request) {
  std::string query;
  // The values arrive decoded and are joined without encoding them again, so a test compares plain
  // text such as a=1&b=2.
  for (const auto& [key, value] : request.params) query += (query.empty() ? "" : "&") + key + "=" + value;
  return query;
}

void refuse(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content(nlohmann::json{{"message", message}}.dump(), "application/json");
}

}  // namespace

SyncFakeService::SyncFakeService() : impl_(std::make_unique<Impl>()) {
  auto& server = impl_->server;
  server.Get("/api/imports/info", [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard hold(impl_->lock);
    ++impl_->infoCalls;
    // With the charset named the server sends it uncompressed: its brotli would cost seconds
    // for a list of 40,000 imports, a cost of this fake and not of the program.
    response.set_content(impl_->infoBody, "application/json; charset=utf-8");
  });
  server.Post("/api/import/bars", [this](const httplib::Request& request, httplib::Response& response) {
    Call call{request.get_param_value("name"), queryOf(request), request.body};
    std::function<void(const Call&)> action;
    {
      std::lock_guard hold(impl_->lock);
      // Copied under the lock but run after its release: the mutex isn't recursive, so an action
      // that calls refuseUploads() or uploads() would otherwise deadlock. The status is read after
      // the action returns, so the action can still decide how this very upload is answered.
      action = impl_->whileUploading;
    }
    if (action) action(call);
    std::lock_guard hold(impl_->lock);
    std::string name = call.name;
    // Recorded before the status is checked, so uploads() holds refused ones too. The name was
    // copied first because call is moved from here.
    impl_->uploads.push_back(std::move(call));
    if (impl_->uploadStatus) return refuse(response, impl_->uploadStatus, impl_->uploadMessage);
    nlohmann::json info = {{"name", name}, {"symbol", "CSV:" + name}, {"bars", 2},
                           {"tf", "1h"},   {"from", 1704067200},      {"to", 1704153600}};
    response.set_content(info.dump(), "application/json");
  });
  server.Post("/api/import/live", [this](const httplib::Request& request, httplib::Response& response) {
    std::lock_guard hold(impl_->lock);
    impl_->live.push_back({request.get_param_value("name"), queryOf(request), request.body});
    if (impl_->liveStatus) return refuse(response, impl_->liveStatus, impl_->liveMessage);
    response.set_content("{}", "application/json");
  });
  // Without it each answer's body waits out the client's delayed acknowledgement (40 ms).
  server.set_tcp_nodelay(true);
  // Binding before the thread starts makes the port known at once, so address() needs no wait.
  impl_->port = server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() only ends a server that already runs.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SyncFakeService::~SyncFakeService() {
  impl_->server.stop();
  // Destroying a std::thread that is still joinable ends the process, and the handlers use impl_,
  // so the join has to come first.
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string SyncFakeService::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void SyncFakeService::refuseUploads(int status, const std::string& message) {
  std::lock_guard hold(impl_->lock);
  impl_->uploadStatus = status;
  impl_->uploadMessage = message;
}

void SyncFakeService::refuseLive(int status, const std::string& message) {
  std::lock_guard hold(impl_->lock);
  impl_->liveStatus = status;
  impl_->liveMessage = message;
}

void SyncFakeService::listImports(int count, int mb) {
  nlohmann::json files = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    std::string name = "IMPORT" + std::to_string(i) + "_M1";
    // One year of one-minute bars: 365 x 1440 = 525600, from the first to the last minute of 2023
    // in UTC.
    files.push_back({{"name", name},
                     {"symbol", "CSV:" + name},
                     {"bars", 525600},
                     {"tf", "1m"},
                     {"from", 1672531200},
                     {"to", 1704067140},
                     {"format", "unix"},
                     {"session", "utc"},
                     {"shift", 0},
                     {"error", ""}});
  }
  nlohmann::json body = {{"files", std::move(files)}, {"limits", {{"files", nullptr}, {"mb", mb}}}};
  std::lock_guard hold(impl_->lock);
  impl_->infoBody = body.dump();
}

int SyncFakeService::infoCalls() const {
  std::lock_guard hold(impl_->lock);
  return impl_->infoCalls;
}

void SyncFakeService::whileUploading(std::function<void(const Call&)> action) {
  std::lock_guard hold(impl_->lock);
  impl_->whileUploading = std::move(action);
}

std::vector<SyncFakeService::Call> SyncFakeService::uploads() const {
  std::lock_guard hold(impl_->lock);
  // The copy is made under the lock, so the test can walk through it while handlers go on
  // appending.
  return impl_->uploads;
}

std::vector<SyncFakeService::Call> SyncFakeService::livePosts() const {
  std::lock_guard hold(impl_->lock);
  return impl_->live;
}

}  // namespace vc::testing
