// What the add-on's tests on the runtime share: a terminal with EURUSD, the link folder in
// its common folder, and readers of the files the add-on writes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/candle_files.h"
#include "platform/fs.h"
#include "testing/mql/addon.h"
#include "testing/mql/terminal.h"
#include "testing/run_program.h"

namespace vc::mqlrt {

inline constexpr std::int64_t kNow = 1768000000;  // 2026-01-09 23:06:40 UTC
inline constexpr std::int64_t kLogin = 5012345;

// The link folder of a terminal whose common folder is `common`.
inline fs::path linkOf(const fs::path& common) {
  return common / "VelmoraCharts";
}

inline std::string read(const fs::path& path) {
  return readFile(path).value_or("<missing>");
}

// The lines of a text the add-on wrote, each of which ends with CR LF.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    out.push_back(text.substr(from, at - from));
  EXPECT_EQ(from, text.size()) << "every line ends with CR LF";
  return out;
}

// EURUSD with twenty minute bars ending three hours ahead of kNow (the broker's clock).
inline Symbol eurusd() {
  Symbol s;
  s.name = "EURUSD";
  s.path = "Forex\\Majors\\EURUSD";
  s.bid = 1.10500;
  s.ask = 1.10520;
  for (int i = 0; i < 20; ++i) {
    std::int64_t t = kNow + 10800 - 60 * (19 - i);
    s.bars.push_back(
        {t - t % 60, 1.1 + i * 0.0001, 1.1002 + i * 0.0001, 1.0999, 1.1001 + i * 0.0001, 40 + i, 0, 3});
  }
  return s;
}

}  // namespace vc::mqlrt
