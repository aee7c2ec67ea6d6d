#include "download/csv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "download/source.h"

namespace vc {

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

// The shortest plain decimal that reads back as the same double: no exponent, no trailing
// zeros, no point for whole numbers.
char* putDecimal(char* at, double value) {
  if (value == 0) value = 0;  // -0 is written as 0
  return std::to_chars(at, at + 400, value, std::chars_format::fixed).ptr;
}

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

fs::path partPath(const fs::path& path) {
  fs::path part = path;
  part += ".part";
  return part;
}

void appendBarLine(std::string& out, const bar& b) {
  char line[6 * 400];
  char* at = std::to_chars(line, line + 24, b.T).ptr;
  for (double value : {b.O, b.H, b.L, b.C, b.V}) {
    *at++ = ',';
    at = putDecimal(at, value);
  }
  *at++ = '\n';
  out.append(line, at);
}

Status writeBars(const fs::path& path, const Bars& bars) {
  if (path.has_parent_path()) VC_TRY(makeDirs(path.parent_path()));
  fs::path part = partPath(path);
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(part.string().c_str(), "wb"));
  if (!file) return fail(systemError("can't write " + part.string()));
  std::string buffer;
  buffer.reserve(kBufferBytes + 2400);
  buffer += kBarHeader;
  auto flush = [&] {
    bool written = std::fwrite(buffer.data(), 1, buffer.size(), file.get()) == buffer.size();
    buffer.clear();
    return written;
  };
  for (const bar& b : bars) {
    appendBarLine(buffer, b);
    if (buffer.size() < kBufferBytes) continue;
    if (!flush()) return fail(systemError("can't write " + part.string()));
    if (downloadStopped()) {
      file.reset();
      std::error_code ignored;
      fs::remove(part, ignored);
      return fail(kStoppedMessage);
    }
  }
  if (!flush() || std::fflush(file.get()) != 0) return fail(systemError("can't write " + part.string()));
  if (std::fclose(file.release()) != 0) return fail(systemError("can't write " + part.string()));
  return renameFile(part, path);
}

}  // namespace vc
