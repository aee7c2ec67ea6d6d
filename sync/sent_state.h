// sent.json in the config folder: what was last sent of each file, shared by the sync loop
// and the `get` command, which may run in two processes at once (the app's window and a
// second window). Every read-change-write of the file holds a lock across processes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "core/env.h"
#include "service/uploads.h"
#include "time/clock.h"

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

// The process-wide lock around every write of sent.json (the lock file guards it against
// other processes).
std::mutex& sentLock();

// sent.json decoded; missing or damaged reads as empty, and so does one too large to be
// ours, which `problem` (when given) then says.
sentState loadState(const Env& env, std::string* problem = nullptr);
// Writes the whole map over sent.json, owner-only.
Status saveState(const Env& env, const sentState& state);
// Records the file's current size and time with `opts` in sent.json, keeping every other
// entry; nothing when the file is gone. While another process holds the lock it says on
// env.out() what it waits for, and waits. Fails with the sentence of notSaved().
[[nodiscard]] Status remember(const Env& env, const fs::path& path, const UploadOpts& opts);

// "couldn't save sent.json: <reason>", the sentence for a sent.json that can't be written.
std::string notSaved(const Error& cause);

// The text of sent.json and its reader, apart from the file. The text is written as a
// stream of the entries sorted by path; the reader hands each whole entry to `take` as it
// comes, holding no parse tree, and returns false for a text that isn't sent.json.
std::string encodeState(const sentState& state);
sentState decodeState(std::string_view text);
bool readEntries(std::string_view text, const std::function<void(std::string&& path, sentFile&& file)>& take);

// The sync loop's side of sent.json. What the loop uploads is written at most about once a
// second while uploads go on and whenever the loop asks (the end of a pass, the way out),
// so a kill loses at most the last second's records. Before each write, and when asked,
// entries that another process wrote since the last look are taken in: for a path the loop
// uploaded after that write the loop's entry stays, any other comes from the file.
class SentKeeper {
 public:
  // sent.json as the loop starts with it (`problem` as for loadState).
  sentState load(const Env& env, std::string* problem = nullptr);
  // Notes that the loop set `state[path]` at `at`.
  void recorded(const std::string& path, WallClock::time_point at);
  // Takes in what another process wrote since the last look; a look costs one status call.
  void takeInOthers(const Env& env, sentState& state);
  // Writes the map when something was recorded since the last write, and a second has passed
  // since the last try (at once with Due::Now). It never waits for the lock: while another
  // process holds it, the records wait for the next save. A failing cause gives its
  // sentence (notSaved) once, until a write works again; the records wait as well.
  enum class Due { InASecond, Now };
  std::optional<std::string> save(const Env& env, sentState& state, Due due, WallClock::time_point now);

 private:
  // Both under the lock across processes; write() is false, having written nothing, while
  // another process holds the lock.
  void mergeFromDisk(const Env& env, sentState& state);
  Result<bool> write(const Env& env, sentState& state);

  std::unordered_map<std::string, WallClock::time_point> unsaved_;  // path → when the loop set it
  FileStatus seen_;                                                 // sent.json at the last look
  WallClock::time_point lastTry_{};
  std::set<std::string> said_;  // causes of failed writes already printed
};

}  // namespace vc
