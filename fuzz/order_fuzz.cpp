// The order relay: the service's answer with orders, turned into order files, the add-on's
// result files turned into the service's JSON, and its book file put into the heartbeat.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "fuzz/scratch.h"
#include "metatrader/relay.h"
#include "sync/kv_file.h"

namespace {

void orders(std::string_view answerText) {
  auto answer = nlohmann::json::parse(answerText, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return;
  auto list = answer.find("orders");
  if (list == answer.end() || !list->is_array()) return;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    auto decoded = vc::mt5Order::fromJson(item);
    if (!decoded || !vc::orderFieldsFit(*decoded)) continue;
    const vc::mt5Order& order = *decoded;
    // What the add-on reads back must be what was sent, field for field.
    auto lines = vc::kvParse(vc::orderText(order));
    if (lines.size() != 11 || lines["id"] != order.id || lines["symbol"] != order.symbol ||
        lines["side"] != order.side || lines["type"] != order.type)
      std::abort();
    // No "inf" or "nan" reaches MetaTrader as a number.
    for (const char* key : {"volume", "price", "sl", "tp"})
      if (lines[key].find_first_of("in") != std::string::npos) std::abort();
  }
}

// A book file's bytes as the heartbeat carries them: always a JSON object when sent.
void book(std::string_view bytes) {
  auto sent = vc::bookForHeartbeat(bytes, 42, 1'790'000'000);
  if (sent && !nlohmann::json::parse(*sent, nullptr, false).is_object()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = vc::fuzz::asText(data, size);
  orders(text);
  book(text);
  auto body = nlohmann::json::parse(vc::resultBody(text), nullptr, false);
  if (body.is_discarded()) std::abort();
  return 0;
}
