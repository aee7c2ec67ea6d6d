/*
 * Writes whole lines to two streams under one shared lock, flushing each.
 */
#include "core/console_output.h"

#include <iostream>

namespace vc {

Console::Console(std::ostream& out, std::ostream& err,
                 std::function<std::chrono::system_clock::time_point()> clock)
    : out_(out), err_(err), clock_(std::move(clock)) {}

std::shared_ptr<Console> Console::standard() {
  // Built on the first call and shared afterwards, so all its users take the same lock.
  static auto standardOutput = std::make_shared<Console>(std::cout, std::cerr);
  return standardOutput;
}

void Console::line(std::string_view text) const {
  std::lock_guard hold(lock_);
  out_ << text << '\n' << std::flush;
}

void Console::errorLine(std::string_view text) const {
  std::lock_guard hold(lock_);
  err_ << text << '\n' << std::flush;
}

}  // namespace vc
