#include "journal/trade.h"

#include <cmath>

namespace vc {

std::optional<double> price(double x) {
  if (x == 0 || !std::isfinite(x)) return std::nullopt;
  return amount(x);
}

// Times the power of ten, half away from zero to a whole number, divided back: the service's
// rounding rule for journal numbers.
double money(double x) {
  return std::round(x * 100) / 100;
}

double amount(double x) {
  return std::round(x * 1e8) / 1e8;
}

}  // namespace vc
