// One Binance fill (a user trade), as Binance's answers and the fills cache carry it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vc {

struct bnFill {
  std::int64_t id = 0;  // Binance's trade id, rising per symbol
  std::string symbol;
  std::string side;      // futures: "BUY" or "SELL"; empty for spot
  bool isBuyer = false;  // spot: the user bought
  double price = 0;
  double qty = 0;  // base asset
  double pnl = 0;  // futures: profit realized by this fill
  double fee = 0;  // a positive amount of feeAsset
  std::string feeAsset;
  std::int64_t time = 0;     // Unix milliseconds
  std::string positionSide;  // futures: "BOTH", "LONG" or "SHORT"; empty for spot

  bool operator==(const bnFill&) const = default;
};

// Reads a fill leniently: numbers may come as JSON texts (Binance's way) or as numbers;
// missing or unreadable members stay at their defaults. Not an object: nothing.
std::optional<bnFill> fillFromJson(const nlohmann::json& value);

// The cache's form: amounts as JSON texts holding the shortest decimal.
nlohmann::json fillToJson(const bnFill& fill);

// A JSON number, or a JSON text holding one; 0 otherwise.
double jsonAmount(const nlohmann::json& value);

}  // namespace vc
