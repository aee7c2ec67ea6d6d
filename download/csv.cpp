#include "download/csv.h"

#include <charconv>
#include <cmath>

#include "download/source.h"

namespace vc {

namespace {

constexpr std::size_t kBufferBytes = 1 << 20;

// Prices and volumes mostly have at most 8 decimals. Below 1e7 two such decimals are never
// the same double, so when n / 1e8 gives back the value exactly (both exact, the division
// correctly rounded), n's digits are its shortest form.
char* putEightDecimals(char* at, double value, bool& done) {
  done = false;
  if (!(std::fabs(value) < 1e7)) return at;
  double scaled = std::nearbyint(value * 1e8);
  if (scaled / 1e8 != value) return at;
  auto n = static_cast<std::int64_t>(scaled);
  if (n < 0) *at++ = '-', n = -n;
  at = std::to_chars(at, at + 24, n / 100000000).ptr;
  auto fraction = static_cast<int>(n % 100000000);
  if (fraction != 0) {
    *at++ = '.';
    for (int unit = 10000000; fraction != 0; unit /= 10) {
      *at++ = static_cast<char>('0' + fraction / unit);
      fraction %= unit;
    }
  }
  done = true;
  return at;
}

// The shortest plain decimal that reads back as the same double: no exponent, no trailing
// zeros, no point for whole numbers.
char* putDecimal(char* at, double value) {
  if (value == 0) value = 0;  // -0 is written as 0
  bool done;
  char* end = putEightDecimals(at, value, done);
  if (done) return end;
  return std::to_chars(at, at + 400, value, std::chars_format::fixed).ptr;
}

// "can't write <file>: " and the system's reason, the last part of the file layer's message.
Error cantWrite(const fs::path& file, const Error& error) {
  std::size_t reason = error.message.rfind(": ");
  Error written;
  written.message = "can't write " + file.string() +
                    (reason == std::string::npos ? std::string() : error.message.substr(reason));
  return written;
}

}  // namespace

bool isPartOf(const fs::path& path, std::string_view name) {
  return name == path.filename().string() + std::string(kPartSuffix) ||
         uniqueTempWriter(path, name, kPartSuffix).has_value();
}

std::vector<fs::path> partFilesOf(const fs::path& path) {
  std::vector<fs::path> parts;
  (void)forEachEntry(path.parent_path(), [&](std::string_view name, const FileStatus&) {
    if (isPartOf(path, name)) parts.push_back(path.parent_path() / name);
  });
  return parts;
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

namespace {

// Removes the ".part" file on every way out but the one that gave it its final name: a
// full disk, a failed write or rename and a stop leave nothing behind.
class PartFile {
 public:
  explicit PartFile(fs::path path) : path_(std::move(path)) {}
  ~PartFile() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  const fs::path& path() const { return path_; }
  void keep() { path_.clear(); }
  Status moveTo(const fs::path& target) {
    VC_TRY(renameFile(path_, target));
    keep();
    return {};
  }

 private:
  fs::path path_;
};

// A ".part" of this name whose writer has ended was left by a killed `get`; one whose writer
// still runs is another download of the same name, in its own file. Only plain files go:
// a link in Downloads is not ours.
void removeLeftovers(const fs::path& path) {
  (void)forEachEntry(path.parent_path(), [&](std::string_view name, const FileStatus& status) {
    if (!isPartOf(path, name) || status.isLink || !status.isRegular) return;
    auto writer = uniqueTempWriter(path, name, kPartSuffix);
    if (writer && (*writer == thisProcessId() || processAlive(*writer))) return;
    std::error_code ignored;
    fs::remove(path.parent_path() / name, ignored);
  });
}

}  // namespace

Status writeBars(const fs::path& path, const Bars& bars) {
  if (path.has_parent_path()) VC_TRY(makeDirs(path.parent_path()));
  removeLeftovers(path);
  // A name of its own, created new: two downloads of one name never write into one file,
  // and a link planted under the name is never written through.
  PartFile part(uniqueTempName(path, kPartSuffix));
  auto file = FileWriter::createNew(part.path());
  if (!file) {
    part.keep();  // not ours: whatever holds the name stays
    return fail(cantWrite(part.path(), file.error()));
  }
  std::string buffer;
  buffer.reserve(kBufferBytes + 2400);
  buffer += kBarHeader;
  for (const bar& b : bars) {
    appendBarLine(buffer, b);
    if (buffer.size() < kBufferBytes) continue;
    if (auto written = file->write(buffer); !written) return fail(cantWrite(part.path(), written.error()));
    buffer.clear();
    if (downloadStopped()) return fail(kStoppedMessage);
  }
  // On disk before it takes the name: a power cut leaves the old file, not an empty new one.
  Status written = file->write(buffer);
  if (written) written = file->close();
  if (!written) return fail(cantWrite(part.path(), written.error()));
  if (downloadStopped()) return fail(kStoppedMessage);
  return part.moveTo(path);
}

}  // namespace vc
