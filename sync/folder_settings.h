// settings.txt of the data folder: how the CSV files saved there are read.
#pragma once

#include <string_view>

#include "cmd/env.h"
#include "service/uploads.h"

namespace vc {

// The text written when the folder has no settings.txt (line feeds; written with CR LF).
extern const std::string_view kSettingsTemplate;

// The folder's zone, session and shift with an empty name. Writes the template when the
// folder has no settings.txt.
UploadOpts folderOpts(const Env& env);

// The options of a settings text, over the defaults UTC, ny and 0.
UploadOpts parseFolderSettings(std::string_view text);

}  // namespace vc
