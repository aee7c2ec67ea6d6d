/*
 * Turns a live file into the JSON body that is posted for the open charts, and derives the names
 * shown for it. readLiveBars produces the bars that liveBody writes out in the same field order.
 * mt5SymbolOf and cleanName work on the upload name alone.
 */
#include "sync/live_bars.h"

#include <cmath>

#include "core/numbers.h"
#include "core/text.h"
#include "link/candle_files.h"
#include "link/file_limits.h"
#include "platform/opened_folder.h"
#include "sync/lines.h"
#include "time/zones.h"

namespace vc {

namespace {

// The views point into the caller's line, which must outlive them. Empty fields are kept: "a,,b"
// gives three.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  while (true) {
    std::size_t comma = line.find(',');
    out.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    line.remove_prefix(comma + 1);
  }
}

// A decimal, or 0 when unreadable; never NaN or infinity, which JSON can't carry.
double decimalOr0(std::string_view raw) {
  return parseDecimal(trim(raw)).value_or(0);
}

}  // namespace

Result<std::vector<liveBar>> readLiveBars(const fs::path& path, std::string_view zone) {
  BoundedRead file = readBounded(path, link::kLiveFileLimit);
  if (!file.read()) return fail(file.problem);
  std::vector<liveBar> bars;
  for (const std::string& line : textLines(withoutByteOrderMark(file.bytes))) {
    if (line.empty() || line.starts_with(link::kCommentStart) || line.starts_with(link::kColumnStart))
      continue;
    auto parts = fields(line);
    // A time and four prices are required; a missing volume counts as 0.
    if (parts.size() < 5) continue;
    auto wall = parseClock(parts[0]);
    if (!wall) continue;
    auto time = toUTC(*wall, zone);
    // A bad zone would spoil every bar, so it fails the whole read instead of skipping a line.
    if (!time) return fail(time.error());
    bars.push_back({static_cast<double>(*time), decimalOr0(parts[1]), decimalOr0(parts[2]),
                    decimalOr0(parts[3]), decimalOr0(parts[4]), parts.size() > 5 ? decimalOr0(parts[5]) : 0});
  }
  // As an error, this makes syncer::sendLive return without recording the file, so a later pass
  // reads it again.
  if (bars.empty()) return fail("no bars in it");
  return bars;
}

std::string liveBody(const std::vector<liveBar>& bars) {
  std::string body = "{\"bars\":[";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    if (i) body += ',';
    body += '[';
    for (std::size_t k = 0; k < bars[i].size(); ++k) {
      if (k) body += ',';
      body += shortestDecimal(bars[i][k]);
    }
    body += ']';
  }
  return body += "]}";
}

std::optional<std::string> mt5SymbolOf(std::string_view name) {
  if (!name.starts_with(link::kUploadPrefix)) return std::nullopt;
  std::string_view rest = name.substr(link::kUploadPrefix.size());
  std::size_t last = rest.rfind('_');
  // "MT5__H1" leaves "_H1", where the last "_" is at 0 and the symbol would be empty.
  if (last == std::string_view::npos || last < 1) return std::nullopt;
  return std::string(rest.substr(0, last));
}

std::string cleanName(std::string_view name) {
  // Order matters: "a.txt.csv" loses both endings, "a.csv.txt" only the last. The match is on
  // lower case, before the name is raised.
  if (name.ends_with(".csv")) name.remove_suffix(4);
  if (name.ends_with(".txt")) name.remove_suffix(4);
  std::string label;
  for (char c : toUpperAscii(name)) {
    bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (kept)
      label.push_back(c);
    else if (label.empty() || label.back() != '_')
      label.push_back('_');
  }
  std::size_t first = label.find_first_not_of('_');
  // Nothing but separators was left, or the name was empty.
  if (first == std::string::npos) return "";
  label = label.substr(first, label.find_last_not_of('_') - first + 1);
  if (label.size() > 30) label.resize(30);
  return label;
}

}  // namespace vc
