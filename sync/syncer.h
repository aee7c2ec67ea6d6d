// The sync loop's state and its passes: candle files uploaded when new or changed, live
// files streamed, then the steps that other subsystems add (sync/pass.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/env.h"
#include "platform/fs.h"
#include "service/uploads.h"
#include "sync/folder_watch.h"
#include "sync/pass.h"
#include "sync/sent_state.h"
#include "sync/upload_retry.h"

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

// What a loop starts from. The `sync` command's loop starts from sent.json, with the steps
// of the other subsystems and the watch the environment asks for; tests start from less.
struct SyncStart {
  sentState sent;         // sent.json as read by `sentKeeper`
  SentKeeper sentKeeper;  // the keeper of that read
  PassSteps steps;
  SyncTiming timing;
  FolderWatch::Mode watchMode = FolderWatch::Mode::Polled;
};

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

  explicit syncer(const Env& environment, SyncStart start = {});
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
