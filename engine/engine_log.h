// engine.log: the engine's standard error and a copy of its standard output. It never
// grows without bound: past the limit it becomes engine.old.log (replacing the one before)
// and a new engine.log is started.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/fs.h"

namespace vc {

inline constexpr std::uint64_t kEngineLogLimit = 10 * 1024 * 1024;

class EngineLog {
 public:
  // Opens the file for appending; when that fails the log stays closed and drops what it gets.
  explicit EngineLog(fs::path path, std::uint64_t limit = kEngineLogLimit);
  ~EngineLog();

  bool isOpen() const;
  // Safe from several threads; write failures are ignored.
  void append(std::string_view text);

  static fs::path previousPath(const fs::path& path);

 private:
  void open();
  void startNewFile();

  fs::path path_;
  std::uint64_t limit_;
  mutable std::mutex mutex_;
  std::optional<FileWriter> file_;
  std::uint64_t size_ = 0;
};

}  // namespace vc
