// The candle CSV file that `get` writes and the service reads.
#pragma once

#include <string>

#include "download/bar.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace vc {

inline constexpr char kBarHeader[] = "time,open,high,low,close,volume\n";

// One line of the file, with its line feed.
void appendBarLine(std::string& out, const bar& b);

// Writes the bars to path + ".part" and moves that over `path`; a failed or stopped write
// removes the ".part" and never leaves a partial file under `path`.
[[nodiscard]] Status writeBars(const fs::path& path, const Bars& bars);

// path + ".part", where a download is written before it takes its name.
fs::path partPath(const fs::path& path);

}  // namespace vc
