// One candle as every download source returns it.
#pragma once

#include <cstdint>
#include <vector>

namespace vc {

struct bar {
  std::int64_t T = 0;  // opening time, Unix seconds (UTC)
  double O = 0;
  double H = 0;
  double L = 0;
  double C = 0;
  double V = 0;  // 0 where the source gives no volume

  bool operator==(const bar&) const = default;
};

using Bars = std::vector<bar>;

}  // namespace vc
