// A handle of the system (a POSIX file descriptor or a Windows HANDLE) that closes itself.
#pragma once

#include <cstdint>
#include <utility>

namespace vc {

class OwnedHandle {
 public:
  static constexpr std::intptr_t kNone = -1;  // no descriptor, and INVALID_HANDLE_VALUE

  OwnedHandle() = default;
  explicit OwnedHandle(std::intptr_t value) : value_(value) {}
  OwnedHandle(OwnedHandle&& other) noexcept : value_(std::exchange(other.value_, kNone)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      closeIfOpen();
      value_ = std::exchange(other.value_, kNone);
    }
    return *this;
  }
  ~OwnedHandle() { closeIfOpen(); }

  bool open() const { return value_ != kNone; }
  std::intptr_t get() const { return value_; }
  // Gives the handle up: the caller closes it.
  std::intptr_t release() { return std::exchange(value_, kNone); }

 private:
  void closeIfOpen() {
    if (open()) closeSystemHandle(value_);
  }
  static void closeSystemHandle(std::intptr_t value);

  std::intptr_t value_ = kNone;
};

}  // namespace vc
