#include "metatrader/relay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>

#include "core/numbers.h"
#include "core/program_name.h"
#include "core/text.h"
#include "link/file_limits.h"
#include "link/order_files.h"
#include "metatrader/link_key.h"
#include "metatrader/link_signature.h"
#include "platform/opened_folder.h"
#include "service/json_read.h"
#include "service/request.h"
#include "sync/kv_file.h"
#include "sync/upload_retry.h"
#include "time/clock.h"

namespace vc {

namespace {

constexpr std::int64_t kFreshSeconds = 30;
// The add-on writes `at` from this PC's clock: a time further ahead than this is a forgery,
// and is passed over so that it can't hide the real file.
constexpr std::int64_t kFutureSeconds = 60;
constexpr std::int64_t kStaleOrderSeconds = 120;
// The sign-in record is read again for the link key at most this often while no account
// file carries a signature of the key known.
constexpr auto kKeyLookEvery = std::chrono::seconds(30);
constexpr const char* kUpdateAddonKey = "relay-update-addon";
constexpr const char* kUnsignedResultKey = "relay-unsigned-result";

std::int64_t toInteger(std::string_view text) {
  return parseInteger(text).value_or(0);
}

// A finite number, or 0: JSON carries no infinity.
double toNumber(std::string_view text) {
  return parseDecimal(text).value_or(0);
}

std::string valueOf(const std::map<std::string, std::string>& values, std::string_view key) {
  auto found = values.find(std::string(key));
  return found == values.end() ? std::string() : found->second;
}

std::string modeLabel(const std::string& mode) {
  if (mode == link::kModeDemo) return "demo";
  if (mode == link::kModeContest) return "contest";
  return "REAL MONEY";
}

bool writtenAt(std::int64_t at, std::int64_t now) {
  return at >= now - kFreshSeconds && at <= now + kFutureSeconds;
}

std::string decimal(std::optional<double> value) {
  return value ? plainDecimal(*value) : std::string();
}

// The value of one line of an order file.
std::string orderValue(const mt5Order& order, std::string_view key) {
  namespace k = link::orderKey;
  if (key == k::kId) return order.id;
  if (key == k::kTicket) return std::to_string(order.ticket);
  if (key == k::kLogin) return std::to_string(order.login);
  if (key == k::kSymbol) return order.symbol;
  if (key == k::kSide) return order.side;
  if (key == k::kType) return order.type;
  if (key == k::kVolume) return plainDecimal(order.volume);
  if (key == k::kPrice) return decimal(order.price);
  if (key == k::kSl) return decimal(order.sl);
  if (key == k::kTp) return decimal(order.tp);
  if (key == k::kCreated) return std::to_string(order.created);
  return {};
}

// Reads the members of one order of the service's answer; any member present in a form that
// isn't exactly understood marks the whole order.
struct strictMembers {
  const nlohmann::json& object;
  bool understood = true;

  const nlohmann::json* present(const char* key) {
    const auto& value = member(object, key);
    return value.is_null() ? nullptr : &value;
  }
  std::string text(const char* key) {
    auto value = present(key);
    if (!value) return {};
    if (!value->is_string()) understood = false;
    return value->is_string() ? value->get<std::string>() : std::string();
  }
  std::optional<double> number(const char* key) {
    auto value = present(key);
    if (!value) return std::nullopt;
    if (!value->is_number() || !std::isfinite(value->get<double>())) {
      understood = false;
      return std::nullopt;
    }
    return value->get<double>();
  }
  std::int64_t whole(const char* key) {
    auto value = present(key);
    if (!value) return 0;
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned() &&
        value->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(value->get<std::uint64_t>());
    // 5.0 is 5; 5.5, 1e300 and text are no whole number.
    auto number = value->is_number_float() ? wholeOf(value->get<double>()) : std::nullopt;
    if (!number || static_cast<double>(*number) != value->get<double>()) {
      understood = false;
      return 0;
    }
    return *number;
  }
  std::string word(const char* key, std::initializer_list<std::string_view> known) {
    std::string value = text(key);
    if (present(key) && std::find(known.begin(), known.end(), value) == known.end()) understood = false;
    return value;
  }
};

bool isFileEnding(const DirEntry& entry, std::string_view ending) {
  return !entry.status.isDir && !entry.status.isLink && entry.name.size() > ending.size() &&
         entry.name.ends_with(ending);
}

// The regular files (never links) of a folder with the given ending, by name.
std::vector<DirEntry> filesEnding(const Folder& folder, std::string_view ending) {
  std::vector<DirEntry> found;
  auto entries = folder.list();
  if (!entries) return found;
  for (auto& entry : *entries)
    if (isFileEnding(entry, ending)) found.push_back(std::move(entry));
  return found;
}

// The orders or results folder, opened without following a link. A link there (to a
// folder anywhere else) is not used; that is said once, until it is a folder again.
std::optional<Folder> exchangeFolder(PassContext& pass, std::string_view name, std::string_view without,
                                     bool* isLink) {
  bool linked = false;
  auto folder = Folder::open(pass.env.mt5Dir / name, &linked);
  if (isLink) *isLink = !folder && linked;
  std::string key = "relay-link|" + std::string(name);
  if (folder) {
    pass.forget(key);
    return std::move(*folder);
  }
  if (linked)
    pass.sayOnce(key,
                 fmt::format("✗ {} is a link to another place, not a folder of its own: {} until it is an "
                             "ordinary folder again\n",
                             (pass.env.mt5Dir / name).string(), without));
  return std::nullopt;
}

// Tells the service that an order was not placed, and why. When the service can't be reached,
// the order is answered when it hands the order out again.
void answerNotPlaced(PassContext& pass, RelayMemory& memory, const std::string& id, std::string_view why,
                     std::int64_t now) {
  nlohmann::ordered_json body;
  body["id"] = id;
  body["message"] = why;
  body["ok"] = false;
  body["price"] = 0.0;
  body["ticket"] = 0;
  if (mt5Post(pass.env, "/api/mt5/result", body.dump(), nullptr).error) return;
  memory.written[id] = now;
  pass.say(fmt::format("✗ {}\n", why));
}

// The orders of the heartbeat's answer for this account, signed into the orders folder; each
// is answered as not placed instead when it isn't exactly understood, or when the orders
// folder is a link (`folder` none, `linked` true).
void writeOrders(PassContext& pass, RelayMemory& memory, const Folder* folder, bool linked,
                 const mt5Account& account, const nlohmann::json& answer, std::int64_t now) {
  const auto& orders = member(answer, "orders");
  if (!orders.is_array()) return;
  for (const auto& item : orders) {
    if (!item.is_object()) continue;
    // An order without a valid id can't be named, nor answered.
    std::string id = textOf(item, "id");
    if (!validOrderId(id)) continue;
    // The service may hand an order out again until the add-on's result reaches it.
    if (memory.written.contains(id)) continue;
    auto order = mt5Order::fromJson(item);
    if (order && order->login != account.login) continue;
    if (!order || !orderFieldsFit(*order)) {
      answerNotPlaced(pass, memory, id, kNotUnderstood, now);
      continue;
    }
    if (!folder) {
      if (linked) answerNotPlaced(pass, memory, id, kOrdersFolderLinked, now);
      continue;
    }
    if (!folder->writeAtomic(link::orderFileName(order->id), withSignature(memory.key, orderText(*order))))
      continue;
    memory.written[order->id] = now;
    pass.say(fmt::format("→ {} {} {} ({}) sent to MetaTrader\n", order->side, shortestDecimal(order->volume),
                         order->symbol, order->type));
  }
}

// The order id a result file's name gives.
std::string resultId(std::string_view name) {
  return std::string(name.substr(0, name.size() - link::kResultExtension.size()));
}

// The result files that may be posted this pass, each group in name order: results of orders
// this relay wrote, then other results never tried, then those whose wait after a refusal is
// over.
std::vector<DirEntry> resultsDue(RelayMemory& memory, std::vector<DirEntry> files,
                                 WallClock::time_point now) {
  std::set<std::string_view> listed;
  for (const auto& file : files) listed.insert(file.name);
  std::erase_if(memory.refused, [&](const auto& item) { return !listed.contains(item.first); });
  // 0: the result of an order this relay wrote, never tried; 1: another never tried; 2: a retry.
  auto groupOf = [&](const DirEntry& file) {
    if (memory.refused.contains(file.name)) return 2;
    return memory.written.contains(resultId(file.name)) ? 0 : 1;
  };
  std::vector<DirEntry> due;
  for (int group : {0, 1, 2})
    for (const auto& file : files)
      if (groupOf(file) == group && (group < 2 || memory.refused[file.name].next <= now)) due.push_back(file);
  return due;
}

// A result the service refused: tried again after a growing wait, given up after a day.
void refusedResult(PassContext& pass, RelayMemory& memory, const Folder& folder, const DirEntry& file,
                   std::string_view message, bool ours, WallClock::time_point now) {
  std::int64_t nowSeconds = unixSeconds(now);
  auto last = memory.refused.find(file.name);
  std::int64_t first = last == memory.refused.end() ? nowSeconds : last->second.firstRefused;
  std::int64_t oldest = std::min(first, file.status.mtimeNs / 1'000'000'000);
  if (nowSeconds - oldest >= RelayMemory::kGiveUpSeconds) {
    (void)folder.remove(file.name);
    memory.refused.erase(file.name);
    pass.say(fmt::format(
        "✗ Velmora Charts refused the result of an order for a day, so it is no longer sent: {}\n", message));
    return;
  }
  auto previous = last == memory.refused.end() ? std::chrono::seconds(0) : last->second.wait;
  auto wait = retryWait(RetryCause::Refused, previous, 0);
  memory.refused[file.name] = {wait, now + wait, first, ours};
}

// Reports the result files that are due, at most kResultsPerPass; false when the service
// couldn't be reached.
bool reportResults(PassContext& pass, RelayMemory& memory, const Folder& folder) {
  auto now = pass.now();
  int posts = 0;
  for (const auto& entry : resultsDue(memory, filesEnding(folder, link::kResultExtension), now)) {
    if (posts == RelayMemory::kResultsPerPass) break;
    BoundedRead file = folder.read(entry.name, link::kResultFileLimit);
    if (!file.read()) continue;
    // Any program of the terminal can write a file here: only the add-on's are believed.
    if (!signedWith(memory.key, file.bytes)) {
      (void)folder.remove(entry.name);
      pass.sayOnce(kUnsignedResultKey,
                   "✗ A result file that this PC's add-on didn't sign was deleted, not reported\n");
      continue;
    }
    auto values = kvParse(file.bytes);
    std::string message = valueOf(values, link::resultKey::kMessage);
    auto refused = memory.refused.find(entry.name);
    std::string id = valueOf(values, link::resultKey::kId);
    bool ours = refused != memory.refused.end() ? refused->second.ours
                                                : id == resultId(entry.name) && memory.written.contains(id);
    ++posts;
    Mt5Posted posted = mt5Post(pass.env, "/api/mt5/result", resultBody(file.bytes), nullptr);
    if (posted.error) return false;
    if (posted.status != 200 && posted.status != 404) {
      refusedResult(pass, memory, folder, entry, message, ours, now);
      continue;
    }
    (void)folder.remove(entry.name);
    memory.refused.erase(entry.name);
    // Only the service's own order, placed through this relay, is shown as done or not.
    if (posted.status != 200 || !ours) continue;
    bool ok = valueOf(values, link::resultKey::kOk).starts_with("1");
    std::string said = firstNonEmpty({message, ok ? "done" : "not done"});
    pass.say(fmt::format("{} {}\n", ok ? "✓" : "✗", said));
  }
  return true;
}

void clearStaleOrders(const Folder& folder, std::int64_t now) {
  for (const auto& entry : filesEnding(folder, link::kOrderExtension)) {
    std::int64_t modified = entry.status.mtimeNs / 1'000'000'000;
    if (now - modified > kStaleOrderSeconds) (void)folder.remove(entry.name);
  }
}

void forgetOldIds(RelayMemory& memory, std::int64_t now) {
  std::erase_if(memory.written,
                [&](const auto& item) { return now - item.second > RelayMemory::kKeepSeconds; });
}

}  // namespace

nlohmann::ordered_json mt5Account::toJson() const {
  nlohmann::ordered_json out;
  out["login"] = login;
  out["server"] = server;
  out["company"] = company;
  out["name"] = name;
  out["currency"] = currency;
  out["mode"] = mode;
  out["leverage"] = leverage;
  out["balance"] = balance;
  out["equity"] = equity;
  out["trading"] = trading;
  return out;
}

Result<mt5Order> mt5Order::fromJson(const nlohmann::json& value) {
  namespace l = link;
  strictMembers in{value};
  mt5Order order;
  order.id = in.text("id");
  order.symbol = in.text("symbol");
  order.side = in.word("side", {l::kSideBuy, l::kSideSell});
  order.type = in.word(
      "type", {l::kTypeMarket, l::kTypeLimit, l::kTypeStop, l::kTypeClose, l::kTypeModify, l::kTypeCancel});
  order.ticket = in.whole("ticket");
  order.login = in.whole("login");
  order.created = in.whole("created");
  order.volume = in.number("volume").value_or(0);
  order.price = in.number("price");
  order.sl = in.number("sl");
  order.tp = in.number("tp");
  if (!in.understood) return fail("the order arrived in a form this PC doesn't understand");
  return order;
}

std::vector<std::string> accountFiles(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& [name, status] : entries)
    if (link::isAccountFileName(name) && !status.isDir && !status.isLink) names.push_back(name);
  return names;
}

accountLook currentAccount(const fs::path& linkDir, const std::vector<std::string>& files, std::int64_t now,
                           std::string_view key) {
  namespace k = link::accountKey;
  accountLook look;
  std::map<std::string, std::string> newest;
  std::int64_t newestAt = 0;
  for (const std::string& name : files) {
    BoundedRead file = readBounded(linkDir / name, link::kAccountFileLimit);
    if (!file.read()) continue;
    auto values = kvParse(file.bytes);
    std::int64_t at = toInteger(valueOf(values, k::kAt));
    if (at > now + kFutureSeconds) continue;
    // A file another program wrote could name any account, and hide the real one.
    if (!signedWith(key, file.bytes)) {
      if (writtenAt(at, now)) look.unsignedFresh = true;
      continue;
    }
    if (at > 0 && at > newestAt) {
      newestAt = at;
      newest = std::move(values);
    }
  }
  if (newestAt == 0 || !writtenAt(newestAt, now)) return look;
  mt5Account account;
  account.login = toInteger(valueOf(newest, k::kLogin));
  if (account.login < 1) return look;
  account.server = valueOf(newest, k::kServer);
  account.company = valueOf(newest, k::kCompany);
  account.name = valueOf(newest, k::kName);
  account.currency = valueOf(newest, k::kCurrency);
  account.mode = valueOf(newest, k::kMode);
  account.leverage = toNumber(valueOf(newest, k::kLeverage));
  account.balance = toNumber(valueOf(newest, k::kBalance));
  account.equity = toNumber(valueOf(newest, k::kEquity));
  account.trading = valueOf(newest, k::kTrading).starts_with("1");
  look.account = std::move(account);
  return look;
}

std::optional<std::string> bookForHeartbeat(std::string_view bytes, std::int64_t login, std::int64_t now) {
  // An add-on not yet writing UTF-8 writes names in the terminal's code page: those bytes
  // are replaced rather than losing the whole book.
  std::string text = replaceBadUtf8(withoutByteOrderMark(bytes));
  auto book = nlohmann::json::parse(text, nullptr, false);
  if (book.is_discarded() || !book.is_object()) return std::nullopt;
  const auto& bookLogin = member(book, link::bookKey::kLogin.data());
  const auto& at = member(book, link::bookKey::kAt.data());
  if (!bookLogin.is_number_integer() || bookLogin.get<std::int64_t>() != login) return std::nullopt;
  if (!at.is_number_integer() || !writtenAt(at.get<std::int64_t>(), now)) return std::nullopt;
  return text;
}

std::optional<std::string> readBook(const fs::path& linkDir, std::int64_t login, std::int64_t now) {
  BoundedRead file = readBounded(linkDir / link::bookFileName(login), link::kBookFileLimit);
  if (!file.read()) return std::nullopt;
  return bookForHeartbeat(file.bytes, login, now);
}

bool validOrderId(std::string_view id) {
  if (id.size() < 8 || id.size() > 64) return false;
  for (char c : id) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

bool orderFieldsFit(const mt5Order& order) {
  // A line break or "=" in a field would add or override a line of the order file.
  auto plain = [](const std::string& text) {
    for (unsigned char c : text)
      if (c < 0x20 || c == 0x7f || c == '=') return false;
    return true;
  };
  // "inf" or "nan" in an order file would reach MetaTrader as a number of lots or a price.
  auto finite = [](std::optional<double> number) { return !number || std::isfinite(*number); };
  return validOrderId(order.id) && plain(order.symbol) && plain(order.side) && plain(order.type) &&
         finite(order.volume) && finite(order.price) && finite(order.sl) && finite(order.tp);
}

std::string resultBody(std::string_view resultText) {
  namespace k = link::resultKey;
  auto values = kvParse(resultText);
  nlohmann::ordered_json body;
  body["id"] = valueOf(values, k::kId);
  body["message"] = valueOf(values, k::kMessage);
  body["ok"] = valueOf(values, k::kOk).starts_with("1");
  body["price"] = toNumber(valueOf(values, k::kPrice));
  body["ticket"] = toInteger(valueOf(values, k::kTicket));
  // MetaTrader's messages may come in the terminal's own code page.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string orderText(const mt5Order& order) {
  std::string text;
  for (std::string_view key : link::kOrderKeys) text += fmt::format("{}={}\n", key, orderValue(order, key));
  return text;
}

Mt5Posted mt5Post(const Env& env, std::string_view path, const std::string& body, nlohmann::json* answer) {
  auto sent = request(env, "POST", path, RequestBody::data(body, "application/json"), answer);
  if (sent) return {200, std::nullopt};
  const Error& error = sent.error();
  if (error.isApiError() && error.httpStatus != 401) return {error.httpStatus, std::nullopt};
  return {0, error};
}

namespace {

// The link key from the sign-in record: at the first pass, and again now and then while the
// account files carry no signature of the key known (`mt5 setup` made or remade it).
void lookForKey(const Env& env, RelayMemory& memory, WallClock::time_point now) {
  if (now < memory.keyLookNext) return;
  memory.keyLookNext = now + kKeyLookEvery;
  memory.key = savedLinkKey(env).value_or("");
}

// The account of the newest account file that this PC's add-on signed. Fresh account files
// without that signature come from an add-on installed before the key: that is said once.
std::optional<mt5Account> liveAccount(PassContext& pass, RelayMemory& memory, WallClock::time_point now) {
  std::int64_t nowSeconds = unixSeconds(now);
  if (memory.key.empty()) lookForKey(pass.env, memory, now);
  std::vector<std::string> files = accountFiles(pass.linkFiles());
  auto look = currentAccount(pass.env.mt5Dir, files, nowSeconds, memory.key);
  if (!look.account && look.unsignedFresh) {
    lookForKey(pass.env, memory, now);
    look = currentAccount(pass.env.mt5Dir, files, nowSeconds, memory.key);
  }
  if (look.account)
    pass.forget(kUpdateAddonKey);
  else if (look.unsignedFresh)
    pass.sayOnce(kUpdateAddonKey,
                 "✗ update the add-on: run " VC_PROGRAM " mt5 setup, then compile it in MetaEditor\n");
  return look.account;
}

}  // namespace

void mt5Relay(PassContext& pass, RelayMemory& memory) {
  const Env& env = pass.env;
  if (env.mt5Dir.empty()) return;
  auto now = pass.now();
  if (now < memory.relayNext) return;
  memory.relayNext = now + std::chrono::seconds(1);
  std::int64_t nowSeconds = unixSeconds(now);

  auto live = liveAccount(pass, memory, now);
  if (!live) return;
  const mt5Account& account = *live;
  // The add-on writes text in the terminal's ANSI code page: bytes that aren't UTF-8 are
  // replaced rather than stopping the heartbeat.
  std::string body = "{\"account\":" +
                     account.toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto book = readBook(env.mt5Dir, account.login, nowSeconds)) body += ",\"book\":" + *book;
  body += "}";
  nlohmann::json answer;
  Mt5Posted heartbeat = mt5Post(env, "/api/mt5/heartbeat", body, &answer);
  if (heartbeat.error) return;

  if (account.login != memory.relayLogin) {
    memory.relayLogin = account.login;
    pass.say(fmt::format("● MetaTrader account {} ({}, {}) linked to Velmora Charts\n", account.login,
                         account.server, modeLabel(account.mode)));
  }
  std::error_code ignored;
  fs::create_directories(env.mt5Dir / link::kOrdersFolder, ignored);
  fs::create_directories(env.mt5Dir / link::kResultsFolder, ignored);
  bool ordersLinked = false;
  auto orders = exchangeFolder(pass, link::kOrdersFolder, "no order goes to MetaTrader", &ordersLinked);
  auto results = exchangeFolder(pass, link::kResultsFolder, "no result comes back from MetaTrader", nullptr);

  forgetOldIds(memory, nowSeconds);
  if (heartbeat.status == 200 && answer.is_object())
    writeOrders(pass, memory, orders ? &*orders : nullptr, ordersLinked, account, answer, nowSeconds);
  if (results && !reportResults(pass, memory, *results)) return;
  if (orders) clearStaleOrders(*orders, nowSeconds);
}

passStep relayStep() {
  auto memory = std::make_shared<RelayMemory>();
  return [memory](PassContext& pass) { mt5Relay(pass, *memory); };
}

}  // namespace vc
