// settings.txt of the data folder: how the CSV files saved there are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/env.h"
#include "service/uploads.h"

namespace vc {

// The text written when the folder has no settings.txt (line feeds; written with CR LF).
extern const std::string_view kSettingsTemplate;

// The largest settings.txt that is read: a few hundred bytes as written.
inline constexpr std::uint64_t kSettingsFileLimit = 64 * 1024;

struct FolderSettings {
  UploadOpts opts;
  std::string problem;  // why settings.txt wasn't read, when that is worth a line
};

// The folder's zone, session and shift with an empty name. Writes the template when the
// folder has no settings.txt; one too large to read counts as unreadable, with a problem.
FolderSettings readFolderSettings(const Env& env);
UploadOpts folderOpts(const Env& env);

// The options of a settings text, over the defaults UTC, ny and 0.
UploadOpts parseFolderSettings(std::string_view text);

}  // namespace vc
