/*
 * Turns a loosely typed request into an order with a fixed set of members, and later picks from a
 * stored order the members that go out. makeOrder checks everything before it returns an order, so
 * callers store only complete ones; the state and result that they add afterwards are left behind
 * by orderForHeartbeat. Nothing here touches the stored documents.
 */
#include "devservice/orders.h"

#include <set>

#include "devservice/context.h"

namespace vc::dev {

namespace {

// Groups 32 hex digits as 8-4-4-4-12: "00112233445566778899aabbccddeeff" becomes
// "00112233-4455-6677-8899-aabbccddeeff". Any other length gives an empty id, which makeOrder
// turns into an error.
std::string newOrderId() {
  std::string hex = randomHex(16);
  if (hex.size() != 32) return {};
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace

Result<nlohmann::json> makeOrder(const nlohmann::json& input) {
  static const std::set<std::string> kTypes = {"market", "limit", "stop", "close", "modify", "cancel"};
  // Must come first, because value() throws on anything but an object.
  if (!input.is_object()) return fail("an order is a JSON object");
  auto login = input.value("login", nlohmann::json());
  if (login.is_null()) return fail("the order needs the account's login");
  if (!login.is_number_integer() || login.get<std::int64_t>() < 1)
    return fail("the account's login is a number, for example 51234567");
  std::string symbol =
      input.value("symbol", nlohmann::json()).is_string() ? input["symbol"].get<std::string>() : "";
  if (symbol.empty()) return fail("the order needs a symbol");
  std::string side =
      input.value("side", nlohmann::json()).is_string() ? input["side"].get<std::string>() : "";
  if (side != "buy" && side != "sell") return fail("the side is buy or sell");
  std::string type =
      input.value("type", nlohmann::json()).is_string() ? input["type"].get<std::string>() : "";
  if (!kTypes.count(type)) return fail("the type is market, limit, stop, close, modify or cancel");
  // Required for every type, cancel and modify included; 0 passes, a missing volume is null and
  // fails.
  auto volume = input.value("volume", nlohmann::json());
  if (!volume.is_number() || volume.get<double>() < 0) return fail("the volume is a number of lots");
  // A ticket left out becomes 0, but an explicit null is refused.
  auto ticket = input.value("ticket", nlohmann::json(0));
  if (!ticket.is_number_integer()) return fail("the ticket is a whole number");

  nlohmann::json order = {{"id", newOrderId()}, {"ticket", ticket},       {"login", login},
                          {"symbol", symbol},   {"side", side},           {"type", type},
                          {"volume", volume},   {"price", nullptr},       {"sl", nullptr},
                          {"tp", nullptr},      {"created", nowSeconds()}};
  if (order["id"].get<std::string>().empty()) return fail("no random source for the order id");
  // These three are already there as null, so one left out or sent as null still reaches the
  // heartbeat as a member.
  for (const char* key : {"price", "sl", "tp"}) {
    auto value = input.value(key, nlohmann::json());
    if (value.is_null()) continue;
    if (!value.is_number()) return fail(std::string("the ") + key + " is a number");
    order[key] = value;
  }
  return order;
}

nlohmann::json orderForHeartbeat(const nlohmann::json& order) {
  nlohmann::json out;
  for (const char* key :
       {"id", "ticket", "login", "symbol", "side", "type", "volume", "price", "sl", "tp", "created"})
    out[key] = order.value(key, nlohmann::json());
  return out;
}

}  // namespace vc::dev
