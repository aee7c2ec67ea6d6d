#include "journal/trade.h"

#include <cmath>

#include "cmd/text.h"

namespace vc {

std::optional<double> price(double x) {
  if (x == 0 || !std::isfinite(x)) return std::nullopt;
  return amount(x);
}

double money(double x) { return roundHalfAway(x, 2); }

double amount(double x) { return roundHalfAway(x, 8); }

}  // namespace vc
