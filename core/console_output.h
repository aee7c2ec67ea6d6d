// Where a run's lines go and the clock they are read against. Env carries one; tests swap in
// string streams and a fixed clock and compare whole lines in-process.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string_view>

namespace vc {

class Console {
 public:
  // `clock` gives the wall-clock time now (the system clock, or a test's).
  Console(std::ostream& out, std::ostream& err,
          std::function<std::chrono::system_clock::time_point()> clock = std::chrono::system_clock::now);
  // The process's standard output and error and the system clock.
  static std::shared_ptr<Console> standard();

  // The streams of the command's own thread.
  std::ostream& out() const { return out_; }
  std::ostream& err() const { return err_; }
  std::chrono::system_clock::time_point now() const { return clock_(); }

  // One whole line (the line end is added) under the output's lock, flushed: the way for a
  // background thread to print, so that its line never cuts into another.
  void line(std::string_view text) const;
  void errorLine(std::string_view text) const;

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::function<std::chrono::system_clock::time_point()> clock_;
  mutable std::mutex lock_;
};

}  // namespace vc
