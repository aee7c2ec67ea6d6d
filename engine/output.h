// Reading the engine's standard output: lines and the markers it prints while starting.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vc {

inline constexpr std::size_t kLongestOutputLine = 64 * 1024;

enum class EngineMarker { None, Ready, PortBusy };

// The marker a line of output begins with.
EngineMarker markerOf(std::string_view line);

// Splits output pieces into lines without their line ends. A line longer than the limit is
// cut at the limit and the rest of it is dropped, so reading never stalls on it.
class LineSplitter {
 public:
  using OnLine = std::function<void(std::string_view)>;
  explicit LineSplitter(std::size_t limit = kLongestOutputLine) : limit_(limit) {}
  void feed(std::string_view piece, const OnLine& onLine);
  // Gives the last line when the output ended without a line end.
  void finish(const OnLine& onLine);

 private:
  std::size_t limit_;
  std::string pending_;
  bool dropping_ = false;
};

}  // namespace vc
