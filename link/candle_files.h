// The names, markers and layouts of the candle files that the MetaTrader add-on writes into
// the link folder and the program reads. The add-on's sources must use the same texts.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace vc::link {

// The add-on's folder under MetaTrader's shared files area.
inline constexpr std::string_view kFolder = "VelmoraCharts";

// History file <SYMBOL>_<TF>.csv and live file <SYMBOL>_<TF>.live.csv.
inline constexpr std::string_view kHistorySuffix = ".csv";
inline constexpr std::string_view kLiveSuffix = ".live.csv";
// The timeframes of the names, as MetaTrader names its periods (PERIOD_M1 …).
inline constexpr std::array<std::string_view, 21> kTimeframeNames = {
    "M1", "M2", "M3", "M4", "M5", "M6", "M10", "M12", "M15", "M20", "M30",
    "H1", "H2", "H3", "H4", "H6", "H8", "H12", "D1",  "W1",  "MN1"};

// A history or live file's name: a symbol, "_", a timeframe of kTimeframeNames, then
// kHistorySuffix or kLiveSuffix (either in any case, as Windows names are).
inline bool isCandleFileName(std::string_view name) {
  auto endsWithAnyCase = [&](std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
      char c = name[name.size() - suffix.size() + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != suffix[i]) return false;
    }
    return true;
  };
  std::string_view stem = name;
  if (endsWithAnyCase(kLiveSuffix))
    stem.remove_suffix(kLiveSuffix.size());
  else if (endsWithAnyCase(kHistorySuffix))
    stem.remove_suffix(kHistorySuffix.size());
  else
    return false;
  std::size_t cut = stem.rfind('_');
  if (cut == std::string_view::npos || cut == 0) return false;
  std::string_view timeframe = stem.substr(cut + 1);
  return std::find(kTimeframeNames.begin(), kTimeframeNames.end(), timeframe) != kTimeframeNames.end();
}

// Every file is written under its name plus this and then moved over the name.
inline constexpr std::string_view kTempSuffix = ".tmp";

// The first line of a candle file: kHeaderMarker, the format version, then key=value fields.
inline constexpr std::string_view kHeaderMarker = "# VelmoraChartsLink";
inline constexpr std::string_view kFormatVersion = "1";
inline constexpr std::string_view kSymbolKey = "symbol";
inline constexpr std::string_view kTimeframeKey = "timeframe";
inline constexpr std::string_view kServerKey = "server";
inline constexpr std::string_view kOffsetKey = "offset";

// The second line; the rows follow it, oldest first, time on the broker's clock.
inline constexpr std::string_view kColumnLine = "time,open,high,low,close,tickvol,vol,spread";
// Lines that are not bars begin with one of these.
inline constexpr std::string_view kCommentStart = "#";
inline constexpr std::string_view kColumnStart = "time";

// Upload names of MetaTrader files: MT5_<symbol>_<TF>.
inline constexpr std::string_view kUploadPrefix = "MT5_";

}  // namespace vc::link
