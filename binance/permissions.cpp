#include "binance/permissions.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace vc {

namespace {

// What each known power lets a key do, in the words of the refusal.
const std::map<std::string, std::string>& knownPowers() {
  static const std::map<std::string, std::string> table = {
      {"enableWithdrawals", "withdraw"},
      {"enableSpotAndMarginTrading", "trade spot and margin"},
      {"enableFutures", "trade futures"},
      {"enableMargin", "use margin"},
      {"enableInternalTransfer", "move money between accounts"},
      {"permitsUniversalTransfer", "make transfers"},
      {"enableVanillaOptions", "trade options"},
      {"enablePortfolioMarginTrading", "trade with portfolio margin"},
      {"enableFixApiTrade", "trade through FIX"},
      {"enableOptions", "trade options"},
  };
  return table;
}

// Switches that grant nothing beyond reading.
bool onlyReads(const std::string& name) {
  return name == "enableReading" || name == "enableFixReadOnly";
}

// Binance adds new powers from time to time; every switch named like one counts as one,
// so that a key able to do something new is never taken for a read-only key.
bool looksLikePower(const std::string& name) {
  return name.starts_with("enable") || name.starts_with("permits");
}

}  // namespace

Status readOnlyVerdict(const nlohmann::json& restrictions) {
  auto reading = restrictions.is_object() ? restrictions.find("enableReading") : restrictions.end();
  if (!restrictions.is_object() || reading == restrictions.end() || *reading != true)
    return fail("this key can't read your account. On Binance, tick Enable Reading for it");

  std::set<std::string> words, unknown;  // sorted by byte, each once
  for (const auto& [name, value] : restrictions.items()) {
    if (value != true || onlyReads(name)) continue;
    auto known = knownPowers().find(name);
    if (known != knownPowers().end())
      words.insert(known->second);
    else if (looksLikePower(name))
      unknown.insert(name);
  }
  if (words.empty() && unknown.empty()) return {};
  std::string can = words.empty() ? "" : fmt::format("can also {}", fmt::join(words, ", "));
  std::string has = unknown.empty() ? ""
                                    : fmt::format("has permissions Velmora Charts doesn't know ({})",
                                                  fmt::join(unknown, ", "));
  std::string what = can.empty() ? has : has.empty() ? can : can + ", and " + has;
  return fail(
      fmt::format("this key {}. For your safety Velmora only takes a read-only key: on Binance (API "
                  "Management) edit it so only Enable Reading is ticked, or make a new one",
                  what));
}

}  // namespace vc
