// Text and errors at the edge of the Windows API. The program's texts are UTF-8; Windows
// speaks UTF-16. Paths convert by themselves (see utf8_narrow.cpp).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace vc::win {

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view text);

// The length of the UTF-8 sequence that the byte `lead` begins: 1 to 4, or 0 for a byte that
// begins none (a continuation byte, C0, C1, F5 to FF).
std::size_t utf8Length(unsigned char lead);

// The name of the path for the file system's calls. An absolute path too long for the
// classic limit (260 characters, 248 for a folder) takes the \\?\ form (\\?\UNC\ on a
// network share), which those calls take at any length whatever the system's long-path
// setting. That form is taken literally, so it is made of the whole normalized path.
// Shorter and relative paths stay as they are. Not for command lines or working folders.
std::wstring widePath(const fs::path& path);

// The status of a file from what the system's find, attribute and handle calls tell of it:
// its attributes, size and last write time. isLink is the caller's to set: whether a reparse
// point counts as a link depends on how the entry was reached.
FileStatus fileStatus(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, FILETIME written);

// Writes all of `bytes` to the file; false with the system's error set when a write fails.
bool writeAll(HANDLE file, std::string_view bytes);

// One argument quoted for the command-line parser of the C runtime (CommandLineToArgvW).
std::wstring quoteArgument(const std::wstring& argument);

// The system's message for an error code, without the final period and line end.
std::string systemMessage(DWORD error);
inline std::string lastError() {
  return systemMessage(::GetLastError());
}

// Closes a handle on every way out.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }
  void reset(HANDLE handle = nullptr) {
    if (valid()) ::CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace vc::win
