// The add-on's sources write the candle files the way the loop reads them: the same
// folder, names, header fields and column line as link/candle_files.h.
#include <gtest/gtest.h>

#include <string>

#include "metatrader/addon_sources.h"
#include "link/candle_files.h"

namespace vc {
namespace {

// `text` as an MQL string literal, quotes included.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"";
}

TEST(AddOnCandleFiles, BothSourcesSpellWhatTheLoopReads) {
  const std::string key = std::string(link::kHeaderMarker) + " " + std::string(link::kFormatVersion) + " ";
  const std::string expected[] = {
      literal(link::kFolder),
      literal(key + std::string(link::kSymbolKey) + "="),
      literal(" " + std::string(link::kTimeframeKey) + "="),
      literal(" " + std::string(link::kServerKey) + "="),
      literal(" " + std::string(link::kOffsetKey) + "="),
      literal(std::string(link::kColumnLine) + "\r\n"),
      literal(link::kHistorySuffix),
      literal(link::kLiveSuffix),
      literal(link::kTempSuffix),
  };
  AddonSources sources = carriedAddon();
  for (auto [variant, text] : {std::pair{"mq5", sources.mq5}, std::pair{"mq4", sources.mq4}}) {
    for (const std::string& piece : expected) {
      SCOPED_TRACE(std::string(variant) + " " + piece);
      EXPECT_NE(text.find(piece), std::string_view::npos);
    }
  }
}

}  // namespace
}  // namespace vc
