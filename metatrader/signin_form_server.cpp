#include "metatrader/signin_form_server.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/socket_wait.h"
#include "time/clock.h"

namespace vc {

namespace {

constexpr std::chrono::seconds kWriteTime{10};

// A connection's stream whose reads all end at one deadline, so that a client trickling its
// request byte by byte can't keep it open longer than an idle one. It reads the socket in
// pieces and hands out at most `headLimit` bytes before the blank line that ends the head.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(socket_t sock, SteadyClock::time_point deadline, std::size_t readLimit,
                 std::size_t headLimit)
      : sock_(sock), deadline_(deadline), readLeft_(readLimit), headLeft_(headLimit) {}

  bool is_readable() const override {
    if (start_ < end_) return true;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
    return left.count() > 0 && waitForSocket(static_cast<std::intptr_t>(sock_), SocketReady::Read, left);
  }
  bool is_writable() const override {
    return waitForSocket(static_cast<std::intptr_t>(sock_), SocketReady::Write, kWriteTime);
  }
  ssize_t read(char* ptr, size_t size) override {
    if (start_ == end_ && !fill()) return -1;
    std::size_t n = std::min(size, end_ - start_);
    if (!headDone_) {
      if (headLeft_ == 0) return -1;
      n = std::min(n, headLeft_);
      for (std::size_t i = 0; i < n && !headDone_; ++i) {
        // Counts through "\r\n\r\n" (or a bare "\n\n"); anything else starts over.
        char c = buffer_[start_ + i];
        blankLine_ = c == '\n' ? blankLine_ + 1 : c == '\r' ? blankLine_ : 0;
        headDone_ = blankLine_ == 2;
        --headLeft_;
        if (headDone_) n = i + 1;
      }
    }
    std::copy_n(buffer_ + start_, n, ptr);
    start_ += n;
    return static_cast<ssize_t>(n);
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
  bool fill() {
    if (readLeft_ == 0 || !is_readable()) return false;
    auto n = httplib::detail::read_socket(sock_, buffer_, std::min(sizeof buffer_, readLeft_), 0);
    if (n <= 0) return false;
    readLeft_ -= static_cast<std::size_t>(n);
    start_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
  }

  socket_t sock_;
  SteadyClock::time_point deadline_;
  std::size_t readLeft_;
  std::size_t headLeft_;
  bool headDone_ = false;
  int blankLine_ = 0;  // line ends in a row, carriage returns aside
  char buffer_[4096];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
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
  // The listening socket passes here before it is bound; its queue is made longer once it
  // listens.
  set_socket_options([this](socket_t sock) { listening_ = sock; });
}

int FormServer::bindToAnyLoopbackPort() {
  int port = bind_to_any_port("127.0.0.1");
  if (port > 0) widenListenQueue(static_cast<std::intptr_t>(listening_), kFormListenQueue);
  return port;
}

bool FormServer::process_and_close_socket(socket_t sock) {
  DeadlineStream stream(sock, SteadyClock::now() + limits_.requestTime, limits_.readBytes, limits_.headBytes);
  bool closed = false;
  bool answered = process_request(stream, /*close_connection=*/true, closed, nullptr);
  httplib::detail::close_socket(sock);
  return answered;
}

}  // namespace vc
