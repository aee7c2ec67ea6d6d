// The names, markers and layouts of the candle files that the MetaTrader add-on writes into
// the link folder and the program reads. The add-on's sources must use the same texts.
#pragma once

#include <string_view>

namespace vc::link {

// The add-on's folder under MetaTrader's shared files area.
inline constexpr std::string_view kFolder = "VelmoraCharts";

// History file <SYMBOL>_<TF>.csv and live file <SYMBOL>_<TF>.live.csv.
inline constexpr std::string_view kHistorySuffix = ".csv";
inline constexpr std::string_view kLiveSuffix = ".live.csv";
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
