/*
 * Loads each document from its file on first use and serves it from memory from then on, so a
 * change made through the reference from doc reaches the disk only when save is called with the
 * same name.
 */
#include "devservice/state.h"

#include <iostream>

namespace vc::dev {

nlohmann::json& State::doc(const std::string& name, const nlohmann::json& empty) {
  auto found = docs_.find(name);
  if (found != docs_.end()) return found->second;
  nlohmann::json loaded = empty;
  if (auto text = readFile(dir_ / (name + ".json"))) {
    auto parsed = nlohmann::json::parse(*text, nullptr, false);
    // The type must match as well, since callers index or iterate the document without checking.
    if (!parsed.is_discarded() && parsed.type() == empty.type()) loaded = std::move(parsed);
  }
  // A std::map doesn't move its entries, so references handed out earlier survive the loading of
  // further documents.
  return docs_.emplace(name, std::move(loaded)).first->second;
}

void State::save(const std::string& name) {
  auto found = docs_.find(name);
  if (found == docs_.end()) return;
  std::string text = found->second.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto written = writeFileAtomic(dir_ / (name + ".json"), text + "\n", Access::OwnerOnly, ".tmp");
      !written)
    std::cerr << "couldn't save " << name << ".json: " << written.error().message << "\n";
}

}  // namespace vc::dev
