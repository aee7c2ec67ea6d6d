/*
 * Converts one fill between its struct and JSON. The reader takes both Binance's answers and the
 * cache's own entries, so the names written by fillToJson have to stay the ones fillFromJson looks
 * up.
 */
#include "binance/fill.h"

#include <cmath>

#include "core/numbers.h"
#include "core/text.h"

namespace vc {

namespace {

// The type of the fallback picks the check, and a value of another JSON type gives the fallback
// instead of throwing. An id sent as the text "5" therefore reads as 0.
template <class T>
T member(const nlohmann::json& object, const char* name, T fallback) {
  auto found = object.find(name);
  if (found == object.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return found->is_boolean() ? found->template get<bool>() : fallback;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return found->is_string() ? found->template get<std::string>() : fallback;
  } else {
    return found->is_number_integer() ? found->template get<T>() : fallback;
  }
}

}  // namespace

double jsonAmount(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return 0;
  // A text that isn't a decimal counts as 0, the same as a missing amount.
  return parseDecimal(value.get_ref<const std::string&>()).value_or(0);
}

// Any object gives a fill, even an empty one with id 0 and no symbol; callers can't take a result
// as proof of a complete fill.
std::optional<bnFill> fillFromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  bnFill fill;
  fill.id = member<std::int64_t>(value, "id", 0);
  fill.symbol = member<std::string>(value, "symbol", "");
  fill.side = member<std::string>(value, "side", "");
  fill.isBuyer = member<bool>(value, "isBuyer", false);
  auto amount = [&](const char* name) { return value.contains(name) ? jsonAmount(value.at(name)) : 0.0; };
  fill.price = amount("price");
  fill.qty = amount("qty");
  fill.pnl = amount("realizedPnl");
  fill.fee = amount("commission");
  fill.feeAsset = member<std::string>(value, "commissionAsset", "");
  fill.time = member<std::int64_t>(value, "time", 0);
  fill.positionSide = member<std::string>(value, "positionSide", "");
  return fill;
}

nlohmann::json fillToJson(const bnFill& fill) {
  nlohmann::ordered_json out;
  out["id"] = fill.id;
  out["symbol"] = fill.symbol;
  out["side"] = fill.side;
  out["isBuyer"] = fill.isBuyer;
  // The shortest decimal keeps 100.5 as "100.5", and jsonAmount reads it back to the same double.
  out["price"] = shortestDecimal(fill.price);
  out["qty"] = shortestDecimal(fill.qty);
  out["realizedPnl"] = shortestDecimal(fill.pnl);
  out["commission"] = shortestDecimal(fill.fee);
  out["commissionAsset"] = fill.feeAsset;
  out["time"] = fill.time;
  out["positionSide"] = fill.positionSide;
  return out;
}

}  // namespace vc
