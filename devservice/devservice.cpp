#include "devservice/devservice.h"

#include <iostream>
#include <thread>

#include "devservice/context.h"

namespace vc::dev {

// Members are destroyed in reverse order, so the servers, whose handlers refer to the context, go
// before it.
struct DevService::Impl {
  explicit Impl(DevServiceOptions options) : context{options, State(options.stateDir), {}, {}} {}
  Context context;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  httplib::Server binance;
  std::thread binanceThread;
  int binancePort = 0;
};

namespace {

// Only requests addressed to this service by its loopback name are answered, so that a
// web page elsewhere can't reach it through a name that it points at 127.0.0.1.
bool hostOk(const httplib::Request& req, int port) {
  // The port is part of the comparison: on port 47300, "localhost:47300" passes and plain
  // "localhost" doesn't.
  std::string host = req.get_header_value("Host");
  std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

}  // namespace

DevService::DevService(DevServiceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

DevService::~DevService() {
  stop();
}

Status DevService::start() {
  Context& context = impl_->context;
  VC_TRY(makeDirs(context.options.stateDir, Access::OwnerOnly));
  context.pageToken = randomHex(16);
  if (context.pageToken.empty()) return fail("the development service has no random source");

  httplib::Server& server = impl_->server;
  server.set_default_headers({{"X-Frame-Options", "DENY"}, {"X-Content-Type-Options", "nosniff"}});
  // This runs before routing, and Unhandled lets the request go on to its route. The port is read
  // per request because it isn't known yet here.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (hostOk(req, impl_->port)) return httplib::Server::HandlerResponse::Unhandled;
    sendError(res, 421, "wrong_host", "use http://127.0.0.1:" + std::to_string(impl_->port));
    return httplib::Server::HandlerResponse::Handled;
  });
  addAuthRoutes(server, context);
  addImportRoutes(server, context);
  addJournalRoutes(server, context);
  addMt5Routes(server, context);
  addPlanRoutes(server, context);
  addPage(server, context);

  int port = context.options.port;
  if (port == 0)
    port = server.bind_to_any_port("127.0.0.1");
  else if (!server.bind_to_port("127.0.0.1", port))
    port = -1;
  if (port <= 0)
    return fail("the development service can't listen on 127.0.0.1:" + std::to_string(context.options.port));
  // Set before the thread starts, since the host check and the address depend on it.
  impl_->port = port;
  context.address = address();
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // stop() only stops a server that runs already.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return startBinance();
}

Status DevService::startBinance() {
  int wanted = impl_->context.options.binancePort;
  if (wanted == 0) return {};
  httplib::Server& binance = impl_->binance;
  addBinanceRoutes(binance);
  if (!binance.bind_to_port("127.0.0.1", wanted))
    return fail("the development service can't listen on 127.0.0.1:" + std::to_string(wanted) +
                " for Binance's candles");
  impl_->binancePort = wanted;
  impl_->binanceThread = std::thread([this] { impl_->binance.listen_after_bind(); });
  while (!binance.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

int DevService::binancePort() const {
  return impl_->binancePort;
}

int DevService::port() const {
  return impl_->port;
}

std::string DevService::address() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void DevService::wait() {
  // After a join the thread is no longer joinable, so a second wait or stop passes straight
  // through.
  if (impl_->thread.joinable()) impl_->thread.join();
}

void DevService::stop() {
  impl_->server.stop();
  wait();
  impl_->binance.stop();
  if (impl_->binanceThread.joinable()) impl_->binanceThread.join();
}

}  // namespace vc::dev
