#include "metatrader/signin_form_server.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/socket_wait.h"

namespace vc {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::seconds kWriteTime{10};

// A connection's stream whose reads all end at one deadline, so that a client trickling its
// request byte by byte can't keep it open longer than an idle one.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, SteadyClock::time_point deadline, std::size_t readLimit)
      : sock_(sock), deadline_(deadline), readLeft_(readLimit) {}

  bool is_readable() const override {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
    return left.count() > 0 && waitForSocket(static_cast<std::intptr_t>(sock_), SocketReady::Read, left);
  }
  bool is_writable() const override {
    return waitForSocket(static_cast<std::intptr_t>(sock_), SocketReady::Write, kWriteTime);
  }
  ssize_t read(char* ptr, size_t size) override {
    if (readLeft_ == 0 || !is_readable()) return -1;
    auto n = httplib::detail::read_socket(sock_, ptr, std::min(size, readLeft_), 0);
    if (n > 0) readLeft_ -= static_cast<std::size_t>(n);
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return httplib::detail::send_socket(sock_, ptr, size, 0);
  }
  // Only 127.0.0.1 can connect; the form doesn't ask.
  void get_remote_ip_and_port(std::string&, int&) const override {}
  void get_local_ip_and_port(std::string&, int&) const override {}
  socket_t socket() const override { return sock_; }

 private:
  socket_t sock_;
  SteadyClock::time_point deadline_;
  std::size_t readLeft_;
};

// A thread for each connection, up to a limit; the listener waits while all are busy.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> serve) override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ < limit_; });
    ++running_;
    try {
      std::thread([this, serve] {
        serve();
        std::lock_guard done(mutex_);
        --running_;
        idle_.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: serve it on the listener's own.
      --running_;
      lock.unlock();
      serve();
    }
  }

  // The server's end: waits for the connections still being served.
  void shutdown() override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  std::size_t limit_;
  std::size_t running_ = 0;
  std::mutex mutex_;
  std::condition_variable idle_;
};

}  // namespace

FormServer::FormServer(FormServerLimits limits) : limits_(limits) {
  new_task_queue = [connections = limits.connections] { return new ConnectionThreads(connections); };
}

bool FormServer::process_and_close_socket(socket_t sock) {
  DeadlineStream stream(sock, SteadyClock::now() + limits_.requestTime, limits_.readBytes);
  bool closed = false;
  bool answered = process_request(stream, /*close_connection=*/true, closed, nullptr);
  httplib::detail::close_socket(sock);
  return answered;
}

}  // namespace vc
