// The candidate list of a pass and the options each file is sent with.
#include <algorithm>

#include "cmd/text.h"
#include "sync/folder_settings.h"
#include "sync/history_file.h"
#include "sync/link_files.h"
#include "sync/syncer.h"
#include "sync/zones.h"

namespace vc {

namespace {

enum class Folder { Data, Downloads };

std::string joined(const fs::path& folder, const std::string& name) {
  std::string path = folder.string();
  path.reserve(path.size() + 1 + name.size());
  if (!path.empty() && path.back() != fs::path::preferred_separator) path += fs::path::preferred_separator;
  return path += name;
}

void addCsvFiles(const fs::path& folder, Folder kind, const UploadOpts& folderOptions, const sentState& sent,
                 std::vector<candidate>& list) {
  auto entries = listDir(folder);
  if (!entries) return;
  for (DirEntry& entry : *entries) {
    if (entry.status.isDir || !isCSV(entry.name)) continue;
    candidate file{joined(folder, entry.name), folderOptions, false, {}, entry.status};
    if (auto known = sent.find(file.path); known != sent.end()) {
      if (kind == Folder::Downloads) {
        file.opts.zone = known->second.opts.zone;
        file.opts.session = known->second.opts.session;
        file.opts.shift = known->second.opts.shift;
      }
      file.opts.name = known->second.opts.name;
    }
    list.push_back(std::move(file));
  }
}

void addLinkFiles(const fs::path& folder, std::vector<candidate>& list) {
  auto entries = listDir(folder);
  if (!entries) return;
  for (DirEntry& entry : *entries) {
    std::string lower = toLower(entry.name);
    if (entry.status.isDir || !lower.ends_with(link::kHistorySuffix)) continue;
    std::string path = joined(folder, entry.name);
    mt5Header header = readMT5Header(path);
    if (!header.ok) continue;
    std::int64_t newest = lastBarUTC(path, header.offset, unixNow());
    std::string zone = zoneFromOffset(header.offset, newest);
    list.push_back({path,
                    {mt5FileName(header.symbol, header.timeframe), zone, "ny", "0"},
                    lower.ends_with(link::kLiveSuffix),
                    zone,
                    entry.status});
  }
}

}  // namespace

bool isCSV(std::string_view name) {
  std::string lower = toLower(name);
  return (lower.ends_with(".csv") || lower.ends_with(".txt")) && lower != "settings.txt";
}

std::vector<candidate> syncer::candidates() const {
  UploadOpts options = folderOpts(env);
  std::vector<candidate> list;
  addCsvFiles(env.dataDir, Folder::Data, options, sent, list);
  addCsvFiles(env.downloadsDir(), Folder::Downloads, options, sent, list);
  if (!env.mt5Dir.empty()) addLinkFiles(env.mt5Dir, list);
  std::stable_partition(list.begin(), list.end(), [](const candidate& file) { return !file.live; });
  return list;
}

}  // namespace vc
