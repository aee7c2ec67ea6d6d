#include "devservice/devservice.h"

#include <httplib.h>

#include <thread>

namespace vc::dev {

struct DevService::Impl {
  DevServiceOptions options;
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

DevService::DevService(DevServiceOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

DevService::~DevService() { stop(); }

Status DevService::start() {
  int port = impl_->options.port;
  if (port == 0) port = impl_->server.bind_to_any_port("127.0.0.1");
  else if (!impl_->server.bind_to_port("127.0.0.1", port)) port = -1;
  if (port < 0) return fail("the development service can't listen on 127.0.0.1");
  impl_->port = port;
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  return {};
}

int DevService::port() const { return impl_->port; }

std::string DevService::address() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void DevService::wait() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

void DevService::stop() {
  impl_->server.stop();
  wait();
}

}  // namespace vc::dev
