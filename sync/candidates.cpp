// The candidate list of a pass and the options each file is sent with.
#include <algorithm>

#include "core/text.h"
#include "link/candle_files.h"
#include "sync/file_version.h"
#include "sync/folder_settings.h"
#include "sync/history_file.h"
#include "sync/syncer.h"
#include "time/clock.h"
#include "time/zones.h"

namespace vc {

namespace {

// Case-blind ASCII suffix test. No other character lower-cases to an ASCII one, so this
// equals testing the lower-cased name, without building it for every file of every pass.
bool endsWithLower(std::string_view name, std::string_view lowerSuffix) {
  if (name.size() < lowerSuffix.size()) return false;
  std::string_view tail = name.substr(name.size() - lowerSuffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerSuffix[i]) return false;
  }
  return true;
}

// The paths of one folder's files, built in one buffer that keeps the folder's part: a look
// at every file of a large folder allocates nothing per file.
class FolderPaths {
 public:
  explicit FolderPaths(const fs::path& folder) : path_(folder.string()) {
    constexpr char separator = static_cast<char>(fs::path::preferred_separator);
    if (!path_.empty() && path_.back() != separator) path_ += separator;
    folderLength_ = path_.size();
  }
  const std::string& of(std::string_view name) {
    path_.resize(folderLength_);
    path_ += name;
    return path_;
  }

 private:
  std::string path_;
  std::size_t folderLength_ = 0;
};

// A file in Downloads keeps the zone, session and shift sent.json holds for it (`get` chose
// them); any file keeps the name it holds.
UploadOpts csvOptions(SyncFolder folder, const UploadOpts& folderOptions, const sentFile* known) {
  UploadOpts options = folderOptions;
  if (!known) return options;
  if (folder == SyncFolder::Downloads) {
    options.zone = known->opts.zone;
    options.session = known->opts.session;
    options.shift = known->opts.shift;
  }
  options.name = known->opts.name;
  return options;
}

// Compared in place, without building the file's options.
bool unchangedCsv(SyncFolder folder, const UploadOpts& folderOptions, const sentFile& known,
                  const FileStatus& status) {
  const UploadOpts& options = folder == SyncFolder::Downloads ? known.opts : folderOptions;
  return sameVersion(known, static_cast<std::int64_t>(status.size), status.mtimeNs, options);
}

bool byPath(const candidate& a, const candidate& b) {
  return a.path < b.path;
}

bool sameFolderOptions(const UploadOpts& a, const UploadOpts& b) {
  return a.zone == b.zone && a.session == b.session && a.shift == b.shift;
}

}  // namespace

bool isCSV(std::string_view name) {
  return (endsWithLower(name, ".csv") || endsWithLower(name, ".txt")) &&
         !(name.size() == 12 && endsWithLower(name, "settings.txt"));
}

std::uint64_t syncer::recordsVersion() {
  FileStatus disk = statPath(env.stateFile());
  bool sameDisk = disk.exists == stateFileSeen_.exists && disk.size == stateFileSeen_.size &&
                  disk.mtimeNs == stateFileSeen_.mtimeNs;
  // Another process's records come in only through sent.json, whose write changes its status.
  if (!sameDisk || sent.size() != recordsSize_) ++recordsChanged_;
  stateFileSeen_ = disk;
  recordsSize_ = sent.size();
  return recordsChanged_;
}

void syncer::addFolderFiles(SyncFolder folder, const UploadOpts& folderOptions, SyncLook look,
                            std::vector<candidate>& list) {
  fs::path dir = folder == SyncFolder::Data ? env.dataDir : env.downloadsDir();
  std::size_t first = list.size();
  FolderPaths paths(dir);
  bool polled = look == SyncLook::Changed;
  FolderMemo& memo = memo_[folder == SyncFolder::Data ? 0 : 1];
  std::uint64_t version = polled ? recordsVersion() : 0;
  bool trusted = polled && memo.recordsVersion == version && sameFolderOptions(memo.options, folderOptions);
  std::size_t place = 0;
  (void)forEachEntry(dir, [&](std::string_view name, const FileStatus& status) {
    if (!status.isRegular || !isCSV(name)) return;
    // The time is compared whole; the name and size by a hash of both (16 bytes a file).
    std::uint64_t nameAndSize = std::hash<std::string_view>{}(name) + status.size * 0x9E3779B97F4A7C15ull;
    bool unchanged = false;
    // The memo is rewritten in place as the folder is read: its entry at this place is the
    // last look's until now.
    if (trusted && place < memo.files.size()) {
      const ListedFile& before = memo.files[place];
      unchanged = before.modTime == status.mtimeNs && before.nameAndSize == nameAndSize;
    }
    if (!unchanged) {
      const std::string& path = paths.of(name);
      auto found = sent.find(path);
      const sentFile* known = found == sent.end() ? nullptr : &found->second;
      unchanged = polled && known && unchangedCsv(folder, folderOptions, *known, status);
      if (!unchanged)
        list.push_back({path, csvOptions(folder, folderOptions, known), false, {}, status, known});
    }
    if (!polled) return;
    ListedFile listed{nameAndSize, unchanged ? status.mtimeNs : kNotUnchanged};
    if (place < memo.files.size())
      memo.files[place] = listed;
    else
      memo.files.push_back(listed);
    ++place;
  });
  if (polled) {
    memo.files.resize(place);
    memo.options = folderOptions;
    memo.recordsVersion = version;
  }
  // One folder's paths share their start, so this is the order of the names.
  std::sort(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(), byPath);
}

void syncer::addLinkFiles(const std::vector<DirEntry>& files, std::vector<candidate>& list) const {
  if (env.mt5Dir.empty()) return;
  std::size_t first = list.size();
  FolderPaths paths(env.mt5Dir);
  for (const auto& [name, status] : files) {
    // Any program may write in the link folder: a link there, to a file anywhere, is not read.
    if (!link::isCandleFileName(name) || !status.isRegular || status.isLink) continue;
    const std::string& path = paths.of(name);
    Mt5Header header = readMT5Header(path);
    if (!header.ok) continue;
    std::int64_t newest = lastBarUTC(path, header.offset, unixSeconds(now()));
    std::string zone = zoneFromOffset(header.offset, newest);
    list.push_back({path,
                    {mt5FileName(header.symbol, header.timeframe), zone, "ny", "0"},
                    endsWithLower(name, link::kLiveSuffix),
                    zone,
                    status});
  }
  auto start = list.begin() + static_cast<std::ptrdiff_t>(first);
  std::sort(start, list.end(), byPath);
  // History files before live ones, each group by name.
  std::stable_partition(start, list.end(), [](const candidate& file) { return !file.live; });
}

std::vector<candidate> syncer::candidates(SyncLook look) {
  bool lookAtData = watch.looksAt(env.dataDir);
  bool lookAtDownloads = watch.looksAt(env.downloadsDir());
  std::vector<candidate> list;
  if (lookAtData || lookAtDownloads) {
    // settings.txt is in the data folder: a change of it is a change of that folder.
    FolderSettings settings = readFolderSettings(env);
    if (settings.problem.empty())
      forget("settings.txt");
    else
      sayOnce("settings.txt", "✗ " + settings.problem + "\n");
    const UploadOpts& options = settings.opts;
    // Downloads files that sent.json doesn't know take the folder's options as well.
    if (lookAtData && lastFolderOpts_ && !sameFolderOptions(*lastFolderOpts_, options))
      watch.lookAgain(env.downloadsDir(), now());
    lastFolderOpts_ = options;
    if (lookAtData) addFolderFiles(SyncFolder::Data, options, look, list);
    if (lookAtDownloads) addFolderFiles(SyncFolder::Downloads, options, look, list);
  }
  if (watch.looksAt(env.mt5Dir)) addLinkFiles(listLinkFiles(), list);
  return list;
}

}  // namespace vc
