// sent.json in the config folder: what was last sent of each file, shared by the sync loop
// and the `get` command.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "cmd/env.h"
#include "service/uploads.h"

namespace vc {

// What was last sent for one path.
struct sentFile {
  std::int64_t size = 0;
  std::int64_t modTime = 0;  // modification time, Unix nanoseconds
  UploadOpts opts;
};

bool operator==(const sentFile& a, const sentFile& b);

// Full path to what was last sent of it. Hashed: a pass looks up every file of the folders.
using sentState = std::unordered_map<std::string, sentFile>;

// The process-wide lock around every write of sent.json.
std::mutex& sentLock();

// sent.json decoded; missing or damaged reads as empty (or as much as decoded).
sentState loadState(const Env& env);
// Writes the whole map over sent.json, owner-only; a failure is ignored.
void saveState(const Env& env, const sentState& state);
// Records the file's current size and time with `opts` in sent.json; nothing when the file
// is gone.
void remember(const Env& env, const fs::path& path, const UploadOpts& opts);

// The text of sent.json and its reader, apart from the file.
std::string encodeState(const sentState& state);
sentState decodeState(std::string_view text);

}  // namespace vc
