// What the program reads of the add-on's history and live files: the header line and the
// time of the newest bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fs.h"

namespace vc {

struct Mt5Header {
  std::string symbol;
  std::string timeframe;
  std::string server;
  std::int64_t offset = 0;  // broker clock minus UTC, seconds
  bool ok = false;          // the line is our header and names a symbol and a timeframe
};

Mt5Header parseMT5Header(std::string_view line);
// The header of the file's first line; ok is false when the file can't be read.
Mt5Header readMT5Header(const fs::path& path);

// Unix seconds of the newest bar, read from the last 4096 bytes of the file; `fallback` when
// no bar line is there.
std::int64_t lastBarUTC(const fs::path& path, std::int64_t offset, std::int64_t fallback);

// The upload name of a MetaTrader file: MT5_<SYMBOL>_<TF>.
std::string mt5FileName(std::string_view symbol, std::string_view timeframe);

}  // namespace vc
