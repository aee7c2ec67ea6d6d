/*
 * Cleans a broker's symbol name and sorts it into an asset class by plain substring and prefix
 * tests. assetClass tries the symbol's path first; only a path that matches nothing leaves the
 * choice to the symbol itself, where "other" is the last resort. SymbolClasses remembers each
 * result under the broker's own spelling.
 */
#include "journal/symbols.h"

#include <array>

#include "core/text.h"

namespace vc {

namespace {

bool keptInSymbol(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '!' || c == '/' || c == '-';
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts)
    if (text.find(part) != std::string_view::npos) return true;
  return false;
}

bool startsWithAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts)
    if (text.starts_with(part)) return true;
  return false;
}

// Expects lower case. The order decides when a path fits several classes: "energy futures" gives
// commodities and "index futures" gives indices, as "future" is tried last.
std::string_view classOfPath(std::string_view path) {
  if (containsAny(path, {"crypto"})) return "crypto";
  if (containsAny(path, {"forex", "fx\\", "currenc"})) return "forex";
  if (containsAny(path, {"metal", "commod", "energ", "oil"})) return "commodities";
  if (containsAny(path, {"indic", "index", "cash"})) return "indices";
  if (containsAny(path, {"stock", "share", "equit"})) return "stocks";
  if (containsAny(path, {"future"})) return "futures";
  return {};
}

constexpr std::array<std::string_view, 20> kCurrencies = {"EUR", "GBP", "USD", "AUD", "NZD", "CAD", "CHF",
                                                          "JPY", "SGD", "HKD", "NOK", "SEK", "DKK", "ZAR",
                                                          "MXN", "TRY", "CNH", "PLN", "HUF", "CZK"};

bool isCurrency(std::string_view code) {
  for (std::string_view currency : kCurrencies)
    if (code == currency) return true;
  return false;
}

std::string_view classOfSymbol(std::string_view upper) {
  if (startsWithAny(upper, {"XAU", "XAG", "GOLD", "SILVER", "XPT", "XPD"}) || containsAny(upper, {"OIL"}))
    return "commodities";
  if (startsWithAny(upper, {"BTC", "ETH", "SOL", "XRP", "LTC", "DOGE", "ADA", "BNB", "DOT"})) return "crypto";
  // The length test comes first because substr(3, 3) throws on a symbol shorter than three
  // characters. Anything after the sixth is ignored, so "EURUSD.M" is forex too.
  if (upper.size() >= 6 && isCurrency(upper.substr(0, 3)) && isCurrency(upper.substr(3, 3))) return "forex";
  if (startsWithAny(upper,
                    {"US30", "US100", "US500", "NAS",   "SPX", "SP500", "DJ",     "DOW",   "GER",  "DE40",
                     "DAX",  "UK100", "FTSE",  "JP225", "NIK", "HK50",  "AUS200", "FRA40", "EU50", "USTEC"}))
    return "indices";
  return "other";
}

}  // namespace

std::string cleanSymbol(std::string_view symbol) {
  std::string out;
  for (char c : trim(symbol))
    if (keptInSymbol(c)) out.push_back(c);
  // Cut after the filter, so removed characters don't count towards the 40.
  if (out.size() > 40) out.resize(40);
  return out;
}

std::string assetClass(std::string_view symbol, std::string_view path, std::int64_t, double) {
  // toLower's temporary string is gone after this line; the result stays valid because classOfPath
  // returns literals, not pieces of the path.
  std::string_view byPath = classOfPath(toLower(path));
  if (!byPath.empty()) return std::string(byPath);
  return std::string(classOfSymbol(toUpperAscii(symbol)));
}

const SymbolClasses::entry& SymbolClasses::of(const std::string& broker) {
  auto found = known_.find(broker);
  if (found != known_.end()) return found->second;
  auto listed = symbols_.find(broker);
  // A symbol the journal doesn't list gets an empty path, so its name alone decides the class.
  mtSymbol info = listed != symbols_.end() ? listed->second : mtSymbol{};
  entry e{cleanSymbol(broker), assetClass(broker, info.Path, info.Digits, info.Contract)};
  // References into an unordered_map survive later insertions, so a caller may keep this one while
  // other symbols are added.
  return known_.emplace(broker, std::move(e)).first->second;
}

}  // namespace vc
