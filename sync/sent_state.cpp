#include "sync/sent_state.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

#include "core/text.h"
#include "platform/file_lock.h"
#include "platform/opened_folder.h"
#include "time/clock.h"

namespace vc {

namespace {

using nlohmann::json;

// sent.json of a million files is about 170 MB; anything larger isn't ours.
constexpr std::uint64_t kMaxStateBytes = 512ull << 20;

// Builds each entry from the parser's events as it goes, so that no parse tree of the whole
// file is ever held. Member names of an entry are matched without regard to case, as older
// writers capitalised them; containers and values where none belong are passed over.
class EntryReader : public nlohmann::json_sax<json> {
 public:
  explicit EntryReader(const std::function<void(std::string&&, sentFile&&)>& take) : take_(take) {}

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t value) override { return integer(value); }
  bool number_unsigned(number_unsigned_t value) override { return integer(static_cast<std::int64_t>(value)); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t& value) override {
    if (skipping_ == 0 && level_ == Level::Opts)
      if (std::string* field = optsField()) *field = std::move(value);
    return scalar();
  }
  bool binary(binary_t&) override { return scalar(); }

  bool start_object(std::size_t) override {
    if (skipping_ > 0 || level_ == Level::Opts) return ++skipping_, true;
    switch (level_) {
      case Level::Outside:
        level_ = Level::Root;
        break;
      case Level::Root:
        level_ = Level::Entry;
        path_ = std::move(key_);
        entry_ = {};
        break;
      case Level::Entry:
        if (key_ != "opts") return ++skipping_, true;
        level_ = Level::Opts;
        entry_.opts = {};
        break;
      default:
        break;
    }
    return true;
  }
  bool end_object() override {
    if (skipping_ > 0) return --skipping_, true;
    switch (level_) {
      case Level::Opts:
        level_ = Level::Entry;
        break;
      case Level::Entry:
        level_ = Level::Root;
        take_(std::move(path_), std::move(entry_));
        break;
      case Level::Root:
        level_ = Level::Done;
        break;
      default:
        break;
    }
    return true;
  }
  bool start_array(std::size_t) override {
    if (level_ == Level::Outside) return false;  // sent.json is one object
    ++skipping_;
    return true;
  }
  bool end_array() override { return --skipping_, true; }
  bool key(string_t& name) override {
    if (skipping_ > 0) return true;
    if (level_ == Level::Root)
      key_ = std::move(name);
    else
      key_ = toLower(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool complete() const { return level_ == Level::Done; }

 private:
  enum class Level { Outside, Root, Entry, Opts, Done };

  bool scalar() { return level_ != Level::Outside; }
  bool integer(std::int64_t value) {
    if (skipping_ == 0 && level_ == Level::Entry) {
      if (key_ == "size") entry_.size = value;
      if (key_ == "mod") entry_.modTime = value;
    }
    return scalar();
  }
  std::string* optsField() {
    if (key_ == "name") return &entry_.opts.name;
    if (key_ == "zone") return &entry_.opts.zone;
    if (key_ == "session") return &entry_.opts.session;
    if (key_ == "shift") return &entry_.opts.shift;
    return nullptr;
  }

  const std::function<void(std::string&&, sentFile&&)>& take_;
  Level level_ = Level::Outside;
  int skipping_ = 0;  // depth inside a container that is passed over
  std::string key_;
  std::string path_;
  sentFile entry_;
};

// A JSON string as the file has always had it: UTF-8 as it is, the short escapes, \u00XX
// for other control characters, and bytes that aren't UTF-8 replaced. Plain text (the
// common case) is copied; anything else goes through the JSON library's own writer.
void appendQuoted(std::string& out, std::string_view text) {
  bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  });
  if (!plain) {
    out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void appendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void appendEntry(std::string& out, const std::string& path, const sentFile& file) {
  out += " ";
  appendQuoted(out, path);
  out += ": {\n  \"size\": ";
  appendNumber(out, file.size);
  out += ",\n  \"mod\": ";
  appendNumber(out, file.modTime);
  out += ",\n  \"opts\": {\n   \"Name\": ";
  appendQuoted(out, file.opts.name);
  out += ",\n   \"Zone\": ";
  appendQuoted(out, file.opts.zone);
  out += ",\n   \"Session\": ";
  appendQuoted(out, file.opts.session);
  out += ",\n   \"Shift\": ";
  appendQuoted(out, file.opts.shift);
  out += "\n  }\n }";
}

bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.exists == b.exists && a.size == b.size && a.mtimeNs == b.mtimeNs;
}

// The reason alone, without the operation and the path before it.
std::string reasonOf(const Error& cause) {
  std::size_t cut = cause.message.rfind(": ");
  return cut == std::string::npos ? cause.message : cause.message.substr(cut + 2);
}

// The loop never waits for the lock on its own thread: while another holds it, its
// records wait for a later pass.
Result<std::optional<FileLock>> trySentLock(const Env& env) {
  return FileLock::tryTake(lockFileFor(env.stateFile()));
}

// A command may wait for the lock, and says so: the loop of another window holds it for a
// moment only, anything else for longer.
Result<FileLock> waitForSentLock(const Env& env) {
  fs::path lockFile = lockFileFor(env.stateFile());
  VC_TRY_ASSIGN(auto taken, FileLock::tryTake(lockFile));
  if (taken) return std::move(*taken);
  env.out() << "Waiting for another copy of the program to finish with sent.json…\n" << std::flush;
  return FileLock::take(lockFile);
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

std::string notSaved(const Error& cause) {
  return "couldn't save sent.json: " + reasonOf(cause);
}

std::string encodeState(const sentState& state) {
  if (state.empty()) return "{}";
  std::vector<const sentState::value_type*> sorted;
  sorted.reserve(state.size());
  for (const auto& entry : state) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
  std::string out = "{\n";
  out.reserve(sorted.size() * (sorted.front()->first.size() + 140));
  for (const auto* item : sorted) {
    if (item != sorted.front()) out += ",\n";
    appendEntry(out, item->first, item->second);
  }
  out += "\n}";
  return out;
}

bool readEntries(std::string_view text, const std::function<void(std::string&&, sentFile&&)>& take) {
  EntryReader reader(take);
  return json::sax_parse(text, &reader) && reader.complete();
}

sentState decodeState(std::string_view text) {
  sentState state;
  bool whole = readEntries(text, [&](std::string&& path, sentFile&& file) {
    state.insert_or_assign(std::move(path), std::move(file));
  });
  if (!whole) return {};
  return state;
}

sentState loadState(const Env& env, std::string* problem) {
  BoundedRead text = readWhole(env.stateFile(), kMaxStateBytes);
  if (text.outcome == BoundedRead::Outcome::TooLarge && problem)
    *problem = notReadForItsSize("sent.json", kMaxStateBytes, "the files it names are sent again");
  if (!text.read()) return {};
  return decodeState(text.bytes);
}

Status saveState(const Env& env, const sentState& state) {
  return writeFileAtomic(env.stateFile(), encodeState(state), Access::OwnerOnly, ".tmp");
}

Status remember(const Env& env, const fs::path& path, const UploadOpts& opts) {
  FileStatus status = statPath(path);
  if (!status.exists) return {};
  std::lock_guard hold(sentLock());
  auto locked = waitForSentLock(env);
  if (!locked) return fail(notSaved(locked.error()));
  std::string problem;
  sentState state = loadState(env, &problem);
  if (!problem.empty()) env.out() << "✗ " << problem << "\n" << std::flush;
  state[path.string()] = {static_cast<std::int64_t>(status.size), status.mtimeNs, opts};
  if (auto saved = saveState(env, state); !saved) return fail(notSaved(saved.error()));
  return {};
}

// sent.json is only ever replaced whole, so it reads whole without the lock.
sentState SentKeeper::load(const Env& env, std::string* problem) {
  std::lock_guard hold(sentLock());
  seen_ = statPath(env.stateFile());
  return loadState(env, problem);
}

void SentKeeper::recorded(const std::string& path, WallClock::time_point at) {
  unsaved_[path] = at;
}

void SentKeeper::takeInOthers(const Env& env, sentState& state) {
  if (sameFile(statPath(env.stateFile()), seen_)) return;
  std::lock_guard hold(sentLock());
  auto locked = trySentLock(env);
  if (!locked || !*locked) return;  // the next look tries again
  mergeFromDisk(env, state);
}

// Under the lock: nobody writes the file meanwhile.
void SentKeeper::mergeFromDisk(const Env& env, sentState& state) {
  FileStatus disk = statPath(env.stateFile());
  if (sameFile(disk, seen_)) return;
  BoundedRead text = readWhole(env.stateFile(), kMaxStateBytes);
  if (text.read())
    readEntries(text.bytes, [&](std::string&& path, sentFile&& file) {
      auto mine = unsaved_.find(path);
      if (mine != unsaved_.end() && unixNanos(mine->second) > disk.mtimeNs) return;
      state.insert_or_assign(std::move(path), std::move(file));
    });
  seen_ = disk;
}

std::optional<std::string> SentKeeper::save(const Env& env, sentState& state, Due due,
                                            WallClock::time_point now) {
  if (unsaved_.empty()) return std::nullopt;
  if (due == Due::InASecond && now - lastTry_ < std::chrono::seconds(1)) return std::nullopt;
  lastTry_ = now;
  auto saved = write(env, state);
  if (saved && !*saved) return std::nullopt;  // the lock is held: a later pass saves
  if (saved) {
    unsaved_.clear();
    said_.clear();
    return std::nullopt;
  }
  if (!said_.insert(reasonOf(saved.error())).second) return std::nullopt;
  return notSaved(saved.error());
}

Result<bool> SentKeeper::write(const Env& env, sentState& state) {
  std::lock_guard hold(sentLock());
  VC_TRY_ASSIGN(auto locked, trySentLock(env));
  if (!locked) return false;
  mergeFromDisk(env, state);
  VC_TRY(saveState(env, state));
  seen_ = statPath(env.stateFile());
  return true;
}

}  // namespace vc
