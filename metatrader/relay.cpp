#include "metatrader/relay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/numbers.h"
#include "core/text.h"
#include "link/file_limits.h"
#include "link/order_files.h"
#include "platform/opened_folder.h"
#include "service/json_read.h"
#include "service/request.h"
#include "sync/kv_file.h"
#include "time/clock.h"

namespace vc {

namespace {

constexpr std::int64_t kFreshSeconds = 30;
// The add-on writes `at` from this PC's clock: a time further ahead than this is a forgery,
// and is passed over so that it can't hide the real file.
constexpr std::int64_t kFutureSeconds = 60;
constexpr std::int64_t kStaleOrderSeconds = 120;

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
std::optional<Folder> exchangeFolder(PassContext& pass, std::string_view name, std::string_view without) {
  bool linked = false;
  auto folder = Folder::open(pass.env.mt5Dir / name, &linked);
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

void writeOrders(PassContext& pass, RelayMemory& memory, const Folder& folder, const mt5Account& account,
                 const nlohmann::json& answer, std::int64_t now) {
  const auto& orders = member(answer, "orders");
  if (!orders.is_array()) return;
  for (const auto& item : orders) {
    if (!item.is_object()) continue;
    mt5Order order = mt5Order::fromJson(item);
    if (!orderFieldsFit(order) || order.login != account.login) continue;
    // The service may hand an order out again until the add-on's result reaches it.
    if (memory.written.contains(order.id)) continue;
    if (!folder.writeAtomic(link::orderFileName(order.id), orderText(order))) continue;
    memory.written[order.id] = now;
    pass.say(fmt::format("→ {} {} {} ({}) sent to MetaTrader\n", order.side, shortestDecimal(order.volume),
                         order.symbol, order.type));
  }
}

// Reports every result file in name order; false when the service couldn't be reached.
bool reportResults(PassContext& pass, const Folder& folder) {
  for (const auto& entry : filesEnding(folder, link::kResultExtension)) {
    BoundedRead file = folder.read(entry.name, link::kResultFileLimit);
    if (!file.read()) continue;
    auto values = kvParse(file.bytes);
    Mt5Posted posted = mt5Post(pass.env, "/api/mt5/result", resultBody(file.bytes), nullptr);
    if (posted.error) return false;
    if (posted.status != 200 && posted.status != 404) continue;
    (void)folder.remove(entry.name);
    bool ok = valueOf(values, link::resultKey::kOk).starts_with("1");
    std::string said = firstNonEmpty({valueOf(values, link::resultKey::kMessage), ok ? "done" : "not done"});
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

mt5Order mt5Order::fromJson(const nlohmann::json& value) {
  mt5Order order;
  order.id = textOf(value, "id");
  order.symbol = textOf(value, "symbol");
  order.side = textOf(value, "side");
  order.type = textOf(value, "type");
  order.ticket = intOf(value, "ticket");
  order.login = intOf(value, "login");
  order.created = intOf(value, "created");
  order.volume = numberOf(value, "volume");
  order.price = optionalNumberOf(value, "price");
  order.sl = optionalNumberOf(value, "sl");
  order.tp = optionalNumberOf(value, "tp");
  return order;
}

std::vector<std::string> accountFiles(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& [name, status] : entries)
    if (link::isAccountFileName(name) && !status.isDir && !status.isLink) names.push_back(name);
  return names;
}

Result<mt5Account> currentAccount(const fs::path& linkDir, const std::vector<std::string>& files,
                                  std::int64_t now) {
  namespace k = link::accountKey;
  std::map<std::string, std::string> newest;
  std::int64_t newestAt = 0;
  for (const std::string& name : files) {
    BoundedRead file = readBounded(linkDir / name, link::kAccountFileLimit);
    if (!file.read()) continue;
    auto values = kvParse(file.bytes);
    std::int64_t at = toInteger(valueOf(values, k::kAt));
    if (at > now + kFutureSeconds) continue;
    if (at > 0 && at > newestAt) {
      newestAt = at;
      newest = std::move(values);
    }
  }
  if (newestAt == 0 || !writtenAt(newestAt, now)) return fail("no MetaTrader 5 account is live");
  mt5Account account;
  account.login = toInteger(valueOf(newest, k::kLogin));
  if (account.login < 1) return fail("no MetaTrader 5 account is live");
  account.server = valueOf(newest, k::kServer);
  account.company = valueOf(newest, k::kCompany);
  account.name = valueOf(newest, k::kName);
  account.currency = valueOf(newest, k::kCurrency);
  account.mode = valueOf(newest, k::kMode);
  account.leverage = toNumber(valueOf(newest, k::kLeverage));
  account.balance = toNumber(valueOf(newest, k::kBalance));
  account.equity = toNumber(valueOf(newest, k::kEquity));
  account.trading = valueOf(newest, k::kTrading).starts_with("1");
  return account;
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

void mt5Relay(PassContext& pass, RelayMemory& memory) {
  const Env& env = pass.env;
  if (env.mt5Dir.empty()) return;
  auto now = pass.now();
  if (now < memory.relayNext) return;
  memory.relayNext = now + std::chrono::seconds(1);
  std::int64_t nowSeconds = unixSeconds(now);

  auto account = currentAccount(env.mt5Dir, accountFiles(pass.linkFiles()), nowSeconds);
  if (!account) return;
  // The add-on writes text in the terminal's ANSI code page: bytes that aren't UTF-8 are
  // replaced rather than stopping the heartbeat.
  std::string body = "{\"account\":" +
                     account->toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto book = readBook(env.mt5Dir, account->login, nowSeconds)) body += ",\"book\":" + *book;
  body += "}";
  nlohmann::json answer;
  Mt5Posted heartbeat = mt5Post(env, "/api/mt5/heartbeat", body, &answer);
  if (heartbeat.error) return;

  if (account->login != memory.relayLogin) {
    memory.relayLogin = account->login;
    pass.say(fmt::format("● MetaTrader account {} ({}, {}) linked to Velmora Charts\n", account->login,
                         account->server, modeLabel(account->mode)));
  }
  std::error_code ignored;
  fs::create_directories(env.mt5Dir / link::kOrdersFolder, ignored);
  fs::create_directories(env.mt5Dir / link::kResultsFolder, ignored);
  auto orders = exchangeFolder(pass, link::kOrdersFolder, "no order goes to MetaTrader");
  auto results = exchangeFolder(pass, link::kResultsFolder, "no result comes back from MetaTrader");

  forgetOldIds(memory, nowSeconds);
  if (orders && heartbeat.status == 200 && answer.is_object())
    writeOrders(pass, memory, *orders, *account, answer, nowSeconds);
  if (results && !reportResults(pass, *results)) return;
  if (orders) clearStaleOrders(*orders, nowSeconds);
}

passStep relayStep() {
  auto memory = std::make_shared<RelayMemory>();
  return [memory](PassContext& pass) { mt5Relay(pass, *memory); };
}

}  // namespace vc
