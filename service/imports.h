// The user's imports as the service lists them, with the plan's limits, and the `files` command.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/env.h"
#include "platform/error.h"

namespace vc {

// One import as the service describes it.
struct FileInfo {
  std::string name;
  std::string symbol;  // the name it shows under on the charts
  std::int64_t bars = 0;
  std::string tf;
  std::int64_t from = 0;  // first candle, Unix seconds
  std::int64_t to = 0;    // last candle, Unix seconds
  std::string format;
  std::string session;
  double shift = 0;
  std::string error;  // why it is unusable; empty when fine
};

struct ImportInfo {
  std::vector<FileInfo> files;
  std::optional<std::int64_t> limitFiles;  // absent = no limit
  std::int64_t limitMB = 0;                // MB of 1,000,000 bytes; 0 = not stated
};

// How `files` and `status` say that the list came in too large to read (request's answer limit).
inline constexpr std::string_view kListTooLong = "too long to read here (over 8 MB)";

// GET "/api/imports/info".
[[nodiscard]] Result<ImportInfo> info(const Env& env);

// The `files` and `list` commands.
[[nodiscard]] Status listFiles(const Env& env);

// The UTC calendar day of Unix seconds, YYYY-MM-DD.
std::string day(std::int64_t unixSeconds);

// The plan's "limits" → "mb" of an answer of GET "/api/imports/info", read without building
// the list of imports before it; 0 when it names none or isn't that answer.
std::int64_t limitMBOf(std::string_view answer);

// Lenient readers of the service's answers: missing or mistyped members read as empty.
FileInfo decodeFileInfo(const nlohmann::json& value);
ImportInfo decodeImportInfo(const nlohmann::json& value);

// "2 1h bars": the count and the timeframe, which is left out when the service names none.
std::string barCount(const FileInfo& file);

// One line of the file list, with its line end.
std::string fileLine(const FileInfo& file);

}  // namespace vc
