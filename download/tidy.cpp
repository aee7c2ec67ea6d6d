#include "download/tidy.h"

#include <algorithm>

namespace vc {

Bars tidy(Bars bars) {
  auto strictlyRising = [](const Bars& list) {
    return std::adjacent_find(list.begin(), list.end(),
                              [](const bar& a, const bar& b) { return a.T >= b.T; }) == list.end();
  };
  if (strictlyRising(bars)) return bars;  // the usual case, with no work
  // A stable sort keeps the copies of one time in the order received; the last of each run
  // is the one kept. With unique times left, the sorted order is the same as if each later
  // copy had taken the earlier one's place before sorting.
  std::stable_sort(bars.begin(), bars.end(), [](const bar& a, const bar& b) { return a.T < b.T; });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    if (i + 1 < bars.size() && bars[i + 1].T == bars[i].T) continue;
    bars[kept++] = bars[i];
  }
  bars.resize(kept);
  return bars;
}

}  // namespace vc
