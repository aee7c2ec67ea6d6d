#include "sync/folder_settings.h"

#include "core/text.h"
#include "platform/opened_folder.h"
#include "sync/lines.h"

namespace vc {

const std::string_view kSettingsTemplate =
    "# Velmora Charts for Windows: how CSV files saved in this folder are read.\n"
    "# Change a value and save this file: every file of this folder is sent again with it.\n"
    "\n"
    "# zone: the time zone the times in your files are written in.\n"
    "#   UTC            exports that write UTC times, and any Unix-number times\n"
    "#                  (Dukascopy \"Gmt time\", TradingView, Alpaca, Binance)\n"
    "#   NY+7           MetaTrader broker time, as at FOREX.com and most forex brokers\n"
    "#   UTC+02:00      a fixed offset, hours and minutes east of UTC (UTC-05:00 west)\n"
    "#   Europe/London  a named zone, such as Europe/London or Asia/Kolkata\n"
    "zone=UTC\n"
    "\n"
    "# session: where days (and 4-hour candles) begin.\n"
    "#   ny   at 17:00 New York, like FOREX.com\n"
    "#   utc  at midnight UTC\n"
    "session=ny\n"
    "\n"
    "# shift: a price added to every open, high, low and close, such as 0.00008, or 0.\n"
    "shift=0\n";

namespace {

// Longer lines end the reading, as an overlong line is no setting of ours.
constexpr std::size_t kLongestLine = 64 * 1024;

std::string withCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

UploadOpts parseFolderSettings(std::string_view text) {
  UploadOpts options{"", "UTC", "ny", "0"};
  for (const std::string& raw : textLines(text)) {
    if (raw.size() > kLongestLine) break;
    std::string line = trim(raw);
    if (line.empty() || line.starts_with('#')) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = toLower(trim(std::string_view(line).substr(0, equals)));
    std::string value = trim(std::string_view(line).substr(equals + 1));
    if (key == "zone")
      options.zone = value;
    else if (key == "session")
      options.session = toLower(value);
    else if (key == "shift")
      options.shift = value;
  }
  return options;
}

FolderSettings readFolderSettings(const Env& env) {
  fs::path path = env.dataDir / "settings.txt";
  BoundedRead text = readWhole(path, kSettingsFileLimit);
  if (text.read()) return {parseFolderSettings(text.bytes), {}};
  FolderSettings settings{parseFolderSettings(kSettingsTemplate), {}};
  // An oversized file is no settings file of the user's, and is left as it is, unread.
  if (text.outcome == BoundedRead::Outcome::TooLarge) {
    settings.problem = notReadForItsSize("settings.txt", kSettingsFileLimit,
                                         "files are sent as zone UTC, session ny, shift 0");
    return settings;
  }
  // Only a missing file is replaced: one we merely failed to read (locked by an editor,
  // say) keeps the user's values for the next pass.
  if (!statPath(path).exists) (void)writeFileAtomic(path, withCrLf(kSettingsTemplate));
  return settings;
}

UploadOpts folderOpts(const Env& env) {
  return readFolderSettings(env).opts;
}

}  // namespace vc
