/*
 * Takes what a sync needs from the two ends of a history file without reading the rest.
 * readMT5Header hands the first line to parseMT5Header, while lastBarUTC searches the tail
 * backwards and turns the bar's wall time into UTC with the offset its caller passes. Unreadable
 * input gives a header that is not ok, or the caller's fallback.
 */
#include "sync/history_file.h"

#include "core/numbers.h"
#include "core/text.h"
#include "link/candle_files.h"
#include "sync/lines.h"
#include "time/zones.h"

namespace vc {

namespace {

// The header is one short line; a longer first line is not one of ours.
constexpr std::uint64_t kHeaderLimit = 4096;
constexpr std::uint64_t kTailBytes = 4096;

}  // namespace

// Keys may come in any order and a repeated one takes its last value. An unreadable offset becomes
// 0 and leaves ok untouched.
Mt5Header parseMT5Header(std::string_view raw) {
  std::string line = trim(raw);
  Mt5Header header;
  if (!line.starts_with(link::kHeaderMarker)) return header;
  for (const std::string& piece : splitBlanks(line)) {
    std::size_t equals = piece.find('=');
    if (equals == std::string::npos) continue;
    std::string_view key = std::string_view(piece).substr(0, equals);
    std::string_view value = std::string_view(piece).substr(equals + 1);
    if (key == link::kSymbolKey)
      header.symbol = value;
    else if (key == link::kTimeframeKey)
      header.timeframe = value;
    else if (key == link::kServerKey)
      header.server = value;
    else if (key == link::kOffsetKey)
      header.offset = parseInteger(value).value_or(0);
  }
  header.ok = !header.symbol.empty() && !header.timeframe.empty();
  return header;
}

Mt5Header readMT5Header(const fs::path& path) {
  auto head = readFileRange(path, 0, kHeaderLimit);
  if (!head) return {};
  std::string_view text = withoutByteOrderMark(*head);
  // Without a line feed, find returns npos and the whole block is parsed.
  return parseMT5Header(text.substr(0, text.find('\n')));
}

std::int64_t lastBarUTC(const fs::path& path, std::int64_t offset, std::int64_t fallback) {
  FileStatus status = statPath(path);
  if (!status.exists || status.isDir || status.size == 0) return fallback;
  // The test keeps the unsigned subtraction from wrapping: 10000 bytes start at 5904, 300 bytes at
  // 0.
  std::uint64_t start = status.size > kTailBytes ? status.size - kTailBytes : 0;
  auto tail = readFileRange(path, start, kTailBytes);
  if (!tail || tail->empty()) return fallback;
  auto lines = textLines(*tail);
  // A read that starts mid-line leaves a fragment in front, which this order reaches last.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    std::string text = trim(*line);
    if (auto wall = parseBarClock(std::string_view(text).substr(0, text.find(',')))) return *wall - offset;
  }
  return fallback;
}

std::string mt5FileName(std::string_view symbol, std::string_view timeframe) {
  std::string kept;
  for (char c : toUpperAscii(symbol))
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) kept.push_back(c);
  // Cut before the timeframe is added, so the timeframe stays whole.
  if (kept.size() > 20) kept.resize(20);
  return std::string(link::kUploadPrefix) + kept + "_" + toUpperAscii(timeframe);
}

}  // namespace vc
