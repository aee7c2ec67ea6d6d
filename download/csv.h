// The candle CSV file that `get` writes and the service reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "download/bar.h"
#include "platform/error.h"
#include "platform/fs.h"

namespace vc {

inline constexpr char kBarHeader[] = "time,open,high,low,close,volume\n";

// One line of the file, with its line feed.
void appendBarLine(std::string& out, const bar& b);

// The ending of the file a download is written in before it takes its name.
inline constexpr std::string_view kPartSuffix = ".part";

// Writes the bars to a ".part" file of its own beside `path` and moves that over `path`; a
// failed or stopped write removes it and never leaves a partial file under `path`. The
// ".part" files of `path` that killed downloads left behind go first.
[[nodiscard]] Status writeBars(const fs::path& path, const Bars& bars);

// Whether `name` is a ".part" file of `path`: path + ".part", or one of a writer of its own.
bool isPartOf(const fs::path& path, std::string_view name);
// The ".part" files of `path` in its folder now, left behind or being written.
std::vector<fs::path> partFilesOf(const fs::path& path);

}  // namespace vc
