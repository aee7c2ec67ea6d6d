// The sync loop's state and its passes: candle files uploaded when new or changed, live
// files streamed, then the steps that other subsystems add.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/env.h"
#include "platform/fs.h"
#include "service/uploads.h"
#include "sync/folder_watch.h"
#include "sync/sent_state.h"
#include "sync/upload_retry.h"
#include "time/clock.h"

namespace vc {

// One file a pass may send.
struct candidate {
  std::string path;
  UploadOpts opts;
  bool live = false;  // a live file (".live.csv"), streamed instead of uploaded
  std::string zone;   // the broker clock's zone of a MetaTrader file; empty for CSV files
  FileStatus status;  // size and time from the folder listing
  // What sent.json holds for the path, if anything; points into the syncer's `sent`.
  const sentFile* known = nullptr;
};

// What the loop lends every step of a pass: the environment, the loop's clock, and console
// lines stamped with that clock. A step keeps its own state (gates, what it sent) itself.
struct PassContext {
  explicit PassContext(const Env& environment);

  const Env& env;
  // Where the console lines go: the run's console, whose lock the other threads' lines take
  // too (the data engine's supervisor), so that no line cuts into another.
  std::shared_ptr<Console> console;
  std::function<WallClock::time_point()> now;  // the clock of quiet times, gates and line times

  // Prints "hh:mm  " and the line (which carries its own line end) as one whole line, hh:mm
  // read from `now`.
  void say(std::string_view line) const;
  // Says the line unless a line was said under `key` already: a failure that repeats on every
  // pass is printed once.
  void sayOnce(const std::string& key, std::string_view line);
  // The next sayOnce under `key` prints again (the failure is over).
  void forget(const std::string& key);
  bool hasSaid(const std::string& key) const;

  // Whether what a step found in `folder` at the look counted in `seen` may be out of date:
  // true when this pass looks at the folder anew (something in it changed, the safety look,
  // a folder without notifications) and then `seen` takes this look; always true outside a
  // loop, or for a folder the loop doesn't watch. A step keeps its `seen`, starting at 0.
  bool looksAnew(const fs::path& folder, std::uint64_t& seen) const;

  // The loop's watch of its folders; none outside a loop.
  const FolderWatch* folders = nullptr;

  // The link folder's files of the add-on's names (history, live, account and journal
  // files), each with its status from the listing, by name; no other name is looked at.
  // Listed once for each look of the loop at the folder and kept in between, so that the
  // steps share one listing and a quiet folder costs nothing; outside a loop, on every call.
  const std::vector<DirEntry>& linkFiles();
  // Lists them now (the loop's own look at the folder, which the steps then share).
  const std::vector<DirEntry>& listLinkFiles();

 private:
  // Failure lines already printed, by key: "path|size|mtime" for uploads, "live|" + name,
  // "journal|" + path, "binance".
  std::set<std::string, std::less<>> said_;
  std::vector<DirEntry> linkFiles_;
  std::uint64_t linkFilesLook_ = 0;  // the loop's look at the link folder they are of
};

// A step that runs after the candle files on every pass.
using passStep = std::function<void(PassContext&)>;

// The steps of other subsystems, run in this order when set.
struct PassSteps {
  passStep journal;   // changed MetaTrader journals to the service's journal
  passStep binance;   // the Binance account, every five minutes
  passStep mt5Relay;  // orders between the web app and MetaTrader 5; only with a link folder
};

// The loop's waits. Tests shorten them.
struct SyncTiming {
  std::chrono::milliseconds quiet{2000};         // a changed file rests this long before it is sent
  std::chrono::milliseconds rest{1000};          // between passes
  std::chrono::milliseconds reportEvery{60000};  // the minute report
  std::chrono::milliseconds liveWindow{120000};  // the report names live files sent this recently
};

// The folders of CSV files a pass looks at.
enum class SyncFolder { Data, Downloads };

// Which files a look lists: all of them, or only those that differ from their sent.json
// record (a polling pass, which compares them in place as it reads the folder).
enum class SyncLook { All, Changed };

struct syncer : PassContext {
  sentState sent;                                       // sent.json in memory
  SentKeeper sentKeeper;                                // when `sent` goes to sent.json
  std::map<std::string, std::int64_t> liveMod;          // live path → modification time at its last send
  std::map<std::string, WallClock::time_point> liveAt;  // live name → its last successful send
  // Files whose last try failed, by path, and when they may go again; memory only.
  std::unordered_map<std::string, UploadRetry> retries;

  PassSteps steps;
  SyncTiming timing;
  // Which folders a pass looks at; polled unless the loop asks for notifications.
  FolderWatch watch;

  explicit syncer(const Env& environment, sentState state = {});
  // `folders` points at its own `watch`.
  syncer(const syncer&) = delete;
  syncer& operator=(const syncer&) = delete;

  // The files to look at this pass: data folder, Downloads, link folder (those of them that
  // `watch` looks at); live files last.
  std::vector<candidate> candidates(SyncLook look = SyncLook::All);
  // Adds the CSV files of one folder, in name order, sent with `folderOptions` unless
  // sent.json says otherwise.
  void addFolderFiles(SyncFolder folder, const UploadOpts& folderOptions, SyncLook look,
                      std::vector<candidate>& list);
  // Adds the link folder's history files, then its live files, each group in name order,
  // of the folder's `files` (listLinkFiles). Their options come from header and newest bar.
  void addLinkFiles(const std::vector<DirEntry>& files, std::vector<candidate>& list) const;

  // One pass: every changed file sent, then the steps.
  void once();
  enum class PassGoesOn { Yes, No };
  // Sends the listed files that changed, in their order; No when the pass must end (the
  // sign-in was refused).
  PassGoesOn sendChanged(const std::vector<candidate>& files);
  // The steps of the other subsystems, in their order.
  void runSteps();
  // The minute line naming the live files sent lately.
  void report();
  // Streams the bars of a live file whose modification time (Unix ns) changed.
  void sendLive(std::int64_t modTime, const candidate& file);
  // Writes what was sent to sent.json when due (Now: the end of a pass, the way out).
  void saveSent(SentKeeper::Due due);

 private:
  // What the last polling look at a CSV folder found, file by file in the listing's order: a
  // file listed at the same place with the same name, size and time is unchanged again, without
  // a look into sent.json's records, as long as the verdicts' grounds stay (the folder's
  // options, the records: changed by an upload here or by another process's write of sent.json).
  struct ListedFile {
    std::uint64_t nameAndSize = 0;  // a hash of the name, with the size added in
    std::int64_t modTime = kNotUnchanged;
  };
  static constexpr std::int64_t kNotUnchanged = std::numeric_limits<std::int64_t>::min();
  struct FolderMemo {
    std::vector<ListedFile> files;
    UploadOpts options;
    std::uint64_t recordsVersion = 0;
  };
  // The version of `sent` the memos rest on; a new one drops them.
  std::uint64_t recordsVersion();

  PassGoesOn uploadChanged(const candidate& file);
  FolderMemo memo_[2];                // by SyncFolder
  std::uint64_t recordsChanged_ = 1;  // counts the records' changes that the loop knows of
  std::size_t recordsSize_ = 0;       // `sent`'s size, and sent.json's status, at the last look
  FileStatus stateFileSeen_;
  std::optional<UploadOpts> lastFolderOpts_;  // settings.txt at its last reading
  std::optional<std::int64_t> passLimitMB_;   // the plan's file size limit, once asked this pass
};

// A status's size as sent.json keeps it.
inline std::int64_t fileSize(const FileStatus& status) {
  return static_cast<std::int64_t>(status.size);
}

// A data-folder name that is a candle file: ".csv" or ".txt", but not settings.txt.
bool isCSV(std::string_view name);

// The loop of the `sync` command: runs passes until a stop request, or one pass with
// VELMORA_CHARTS_SYNC_ONCE set. Fails only when the PC is not signed in.
[[nodiscard]] Status syncForever(const Env& env, PassSteps steps = {}, SyncTiming timing = {});

}  // namespace vc
