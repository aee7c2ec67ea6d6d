// The candidate list of a pass and the options each file is sent with.
#include <algorithm>

#include "cmd/clock.h"
#include "cmd/text.h"
#include "sync/folder_settings.h"
#include "sync/history_file.h"
#include "link/candle_files.h"
#include "sync/syncer.h"
#include "sync/zones.h"

namespace vc {

namespace {

enum class Folder { Data, Downloads };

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

std::string joined(const fs::path& folder, const std::string& name) {
  std::string path = folder.string();
  path.reserve(path.size() + 1 + name.size());
  constexpr char separator = static_cast<char>(fs::path::preferred_separator);
  if (!path.empty() && path.back() != separator) path += separator;
  return path += name;
}

void addCsvFiles(const fs::path& folder, Folder kind, const UploadOpts& folderOptions, const sentState& sent,
                 std::vector<candidate>& list) {
  auto entries = listDir(folder);
  if (!entries) return;
  list.reserve(list.size() + entries->size());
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
      file.known = &known->second;
    }
    list.push_back(std::move(file));
  }
}

void addLinkFiles(const fs::path& folder, std::vector<candidate>& list) {
  auto entries = listDir(folder);
  if (!entries) return;
  for (DirEntry& entry : *entries) {
    if (entry.status.isDir || !endsWithLower(entry.name, link::kHistorySuffix)) continue;
    std::string path = joined(folder, entry.name);
    mt5Header header = readMT5Header(path);
    if (!header.ok) continue;
    std::int64_t newest = lastBarUTC(path, header.offset, unixNow());
    std::string zone = zoneFromOffset(header.offset, newest);
    list.push_back({path,
                    {mt5FileName(header.symbol, header.timeframe), zone, "ny", "0"},
                    endsWithLower(entry.name, link::kLiveSuffix),
                    zone,
                    entry.status});
  }
}

}  // namespace

bool isCSV(std::string_view name) {
  return (endsWithLower(name, ".csv") || endsWithLower(name, ".txt")) &&
         !(name.size() == 12 && endsWithLower(name, "settings.txt"));
}

std::vector<candidate> syncer::candidates() const {
  UploadOpts options = folderOpts(env);
  std::vector<candidate> list;
  addCsvFiles(env.dataDir, Folder::Data, options, sent, list);
  addCsvFiles(env.downloadsDir(), Folder::Downloads, options, sent, list);
  // Only link-folder files can be live, so only they need ordering.
  std::size_t linkStart = list.size();
  if (!env.mt5Dir.empty()) addLinkFiles(env.mt5Dir, list);
  std::stable_partition(list.begin() + static_cast<std::ptrdiff_t>(linkStart), list.end(),
                        [](const candidate& file) { return !file.live; });
  return list;
}

}  // namespace vc
