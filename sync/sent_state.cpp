#include "sync/sent_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "cmd/text.h"

namespace vc {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Member names are matched without regard to case, as older writers capitalised them.
const json* member(const json& object, std::string_view name) {
  for (auto item = object.begin(); item != object.end(); ++item)
    if (toLower(item.key()) == name) return &item.value();
  return nullptr;
}

std::string textOf(const json& object, std::string_view name) {
  const json* value = member(object, name);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::int64_t integerOf(const json& object, std::string_view name) {
  const json* value = member(object, name);
  return value && value->is_number_integer() ? value->get<std::int64_t>() : 0;
}

sentFile decodeEntry(const json& entry) {
  sentFile file;
  file.size = integerOf(entry, "size");
  file.modTime = integerOf(entry, "mod");
  if (const json* opts = member(entry, "opts"); opts && opts->is_object())
    file.opts = {textOf(*opts, "name"), textOf(*opts, "zone"), textOf(*opts, "session"),
                 textOf(*opts, "shift")};
  return file;
}

}  // namespace

bool operator==(const sentFile& a, const sentFile& b) {
  return a.size == b.size && a.modTime == b.modTime && a.opts.name == b.opts.name &&
         a.opts.zone == b.opts.zone && a.opts.session == b.opts.session && a.opts.shift == b.opts.shift;
}

std::mutex& sentLock() {
  static std::mutex lock;
  return lock;
}

std::string encodeState(const sentState& state) {
  std::vector<const sentState::value_type*> sorted;
  for (const auto& entry : state) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  ordered_json root = ordered_json::object();
  for (const auto* item : sorted) {
    const auto& [path, file] = *item;
    ordered_json opts;
    opts["Name"] = file.opts.name;
    opts["Zone"] = file.opts.zone;
    opts["Session"] = file.opts.session;
    opts["Shift"] = file.opts.shift;
    ordered_json entry;
    entry["size"] = file.size;
    entry["mod"] = file.modTime;
    entry["opts"] = std::move(opts);
    root[path] = std::move(entry);
  }
  return root.dump(1, ' ', false, json::error_handler_t::replace);
}

sentState decodeState(std::string_view text) {
  sentState state;
  json root = json::parse(text, nullptr, false);
  if (!root.is_object()) return state;
  for (auto item = root.begin(); item != root.end(); ++item)
    if (item.value().is_object()) state[item.key()] = decodeEntry(item.value());
  return state;
}

sentState loadState(const Env& env) {
  auto text = readFile(env.stateFile());
  if (!text) return {};
  return decodeState(*text);
}

void saveState(const Env& env, const sentState& state) {
  (void)writeFileAtomic(env.stateFile(), encodeState(state), Access::OwnerOnly, ".tmp");
}

void remember(const Env& env, const fs::path& path, const UploadOpts& opts) {
  std::lock_guard hold(sentLock());
  FileStatus status = statPath(path);
  if (!status.exists) return;
  sentState state = loadState(env);
  state[path.string()] = {static_cast<std::int64_t>(status.size), status.mtimeNs, opts};
  saveState(env, state);
}

}  // namespace vc
