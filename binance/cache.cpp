/*
 * Turns the fills cache into one JSON text and back, and carries that text to and from disk.
 * Saving encodes the whole cache and replaces the file atomically. Loading reads up to a size
 * limit, then decodes member by member, so one bad member doesn't cost the others.
 */
#include "binance/cache.h"

#include <nlohmann/json.hpp>

#include "platform/opened_folder.h"

namespace vc {

namespace {

using nlohmann::json;

json fillsToJson(const std::map<std::string, std::vector<bnFill>>& bySymbol) {
  json out = json::object();
  for (const auto& [symbol, fills] : bySymbol) {
    json list = json::array();
    for (const auto& fill : fills) list.push_back(fillToJson(fill));
    out[symbol] = std::move(list);
  }
  return out;
}

std::map<std::string, std::vector<bnFill>> fillsFromJson(const json& object) {
  std::map<std::string, std::vector<bnFill>> out;
  if (!object.is_object()) return out;
  for (const auto& [symbol, list] : object.items()) {
    if (!list.is_array()) continue;
    // The entry is made before its fills are read, so a symbol with an empty list survives a round
    // trip.
    auto& fills = out[symbol];
    for (const auto& entry : list)
      if (auto fill = fillFromJson(entry)) fills.push_back(*fill);
  }
  return out;
}

}  // namespace

std::string encodeBinanceCache(const bnCache& cache) {
  // The ordered type keeps the order of insertion; plain json would sort the names and put
  // "futures" before "uid".
  nlohmann::ordered_json out;
  out["uid"] = cache.uid;
  out["futures"] = fillsToJson(cache.futures);
  out["spot"] = fillsToJson(cache.spot);
  out["since"] = cache.since;
  // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw and
  // the save would be lost.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bnCache decodeBinanceCache(std::string_view text) {
  bnCache cache;
  // With exceptions off, a syntax error gives a discarded value, which isn't an object, so a cut
  // text ends at the next line.
  json decoded = json::parse(text, nullptr, false);
  if (!decoded.is_object()) return cache;
  if (auto uid = decoded.find("uid"); uid != decoded.end() && uid->is_string())
    cache.uid = uid->get<std::string>();
  if (auto futures = decoded.find("futures"); futures != decoded.end())
    cache.futures = fillsFromJson(*futures);
  if (auto spot = decoded.find("spot"); spot != decoded.end()) cache.spot = fillsFromJson(*spot);
  if (auto since = decoded.find("since"); since != decoded.end() && since->is_object())
    for (const auto& [symbol, millis] : since->items())
      if (millis.is_number_integer()) cache.since[symbol] = millis.get<std::int64_t>();
  return cache;
}

bnCache loadBinanceCache(const Env& env) {
  BoundedRead bytes = readWhole(env.binanceCacheFile(), kBinanceCacheLimit);
  if (bytes.outcome == BoundedRead::Outcome::TooLarge)
    env.console->line("✗ " + notReadForItsSize("binance-fills.json", kBinanceCacheLimit,
                                               "the Binance fills are read again"));
  return bytes.read() ? decodeBinanceCache(bytes.bytes) : bnCache{};
}

void saveBinanceCache(const Env& env, const bnCache& cache) {
  (void)writeFileAtomic(env.binanceCacheFile(), encodeBinanceCache(cache), Access::OwnerOnly, ".tmp");
}

}  // namespace vc
