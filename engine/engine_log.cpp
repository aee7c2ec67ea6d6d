/*
 * Keeps a log file below a size limit by renaming it aside and opening a fresh one. The size is
 * read from disk when the file is opened and then counted in memory. append holds the lock through
 * a changeover, so the private helpers must not take it.
 */
#include "engine/engine_log.h"

namespace vc {

EngineLog::EngineLog(fs::path path, std::uint64_t limit) : path_(std::move(path)), limit_(limit) {
  if (statPath(path_).size >= limit_)
    startNewFile();
  else
    open();
}

EngineLog::~EngineLog() {
  if (file_) (void)file_->close();
}

fs::path EngineLog::previousPath(const fs::path& path) {
  return path.parent_path() / (path.stem().string() + ".old" + path.extension().string());
}

bool EngineLog::isOpen() const {
  std::lock_guard lock(mutex_);
  return file_.has_value();
}

void EngineLog::open() {
  auto file = FileWriter::open(path_, FileWriter::Mode::Append);
  if (!file) return;
  file_.emplace(std::move(*file));
  size_ = statPath(path_).size;
}

void EngineLog::startNewFile() {
  if (file_) {
    (void)file_->close();
    // Without a file here, a failed reopening makes append drop its text.
    file_.reset();
  }
  (void)renameFile(path_, previousPath(path_));
  open();
}

void EngineLog::append(std::string_view text) {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  if (file_->write(text)) size_ += text.size();
  if (size_ >= limit_) startNewFile();
}

}  // namespace vc
