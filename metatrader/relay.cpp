#include "metatrader/relay.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <ostream>

#include "cmd/clock.h"
#include "cmd/text.h"
#include "link/order_files.h"
#include "service/json_read.h"
#include "service/request.h"
#include "sync/kv_file.h"

namespace vc {

namespace {

constexpr std::uint64_t kBookLimit = 524288;
constexpr std::int64_t kFreshSeconds = 30;
constexpr std::int64_t kStaleOrderSeconds = 120;

std::int64_t toInteger(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

double toNumber(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() ? value : 0;
}

std::string valueOf(const std::map<std::string, std::string>& values, const char* key) {
  auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

std::int64_t jsonInteger(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number()) return wholeOf(value.get<double>()).value_or(0);
  if (value.is_string()) return toInteger(value.get<std::string>());
  return 0;
}

std::optional<double> jsonNumber(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::string jsonText(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string modeLabel(const std::string& mode) {
  if (mode == "demo") return "demo";
  if (mode == "contest") return "contest";
  return "REAL MONEY";
}

std::string decimal(std::optional<double> value) {
  return value ? plainDecimal(*value) : std::string();
}

// The files of a folder with the given ending, by name.
std::vector<DirEntry> filesEnding(const fs::path& dir, std::string_view ending) {
  std::vector<DirEntry> found;
  auto entries = listDir(dir);
  if (!entries) return found;
  for (auto& entry : *entries)
    if (!entry.status.isDir && entry.name.size() > ending.size() && entry.name.ends_with(ending))
      found.push_back(std::move(entry));
  return found;
}

void writeOrders(syncer& loop, relayMemory& memory, const mt5Account& account, const nlohmann::json& answer,
                 std::int64_t now) {
  auto orders = answer.find("orders");
  if (orders == answer.end() || !orders->is_array()) return;
  fs::path folder = loop.env.mt5Dir / link::kOrdersFolder;
  for (const auto& item : *orders) {
    if (!item.is_object()) continue;
    mt5Order order = mt5Order::fromJson(item);
    if (!orderFieldsFit(order) || order.login != account.login) continue;
    // The service may hand an order out again until the add-on's result reaches it.
    if (memory.written.contains(order.id)) continue;
    fs::path file = folder / (order.id + std::string(link::kOrderExtension));
    if (!writeAtomic(file, orderText(order))) continue;
    memory.written[order.id] = now;
    *loop.out << fmt::format("{}  → {} {} {} ({}) sent to MetaTrader\n", localClock(unixSeconds(loop.now())),
                             order.side, shortestDecimal(order.volume), order.symbol, order.type)
              << std::flush;
  }
}

// Reports every result file in name order; false when the service couldn't be reached.
bool reportResults(syncer& loop) {
  fs::path folder = loop.env.mt5Dir / link::kResultsFolder;
  for (const auto& entry : filesEnding(folder, link::kResultExtension)) {
    fs::path file = folder / entry.name;
    auto text = readFile(file);
    if (!text) continue;
    auto values = kvParse(*text);
    mt5Posted posted = mt5Post(loop.env, "/api/mt5/result", resultBody(*text), nullptr);
    if (posted.error) return false;
    if (posted.status != 200 && posted.status != 404) continue;
    std::error_code ignored;
    fs::remove(file, ignored);
    bool ok = valueOf(values, "ok").starts_with("1");
    *loop.out << fmt::format("{}  {} {}\n", localClock(unixSeconds(loop.now())), ok ? "✓" : "✗",
                             valueOf(values, "message"))
              << std::flush;
  }
  return true;
}

void clearStaleOrders(const fs::path& linkDir, std::int64_t now) {
  fs::path folder = linkDir / link::kOrdersFolder;
  for (const auto& entry : filesEnding(folder, link::kOrderExtension)) {
    std::int64_t modified = entry.status.mtimeNs / 1'000'000'000;
    if (now - modified > kStaleOrderSeconds) {
      std::error_code ignored;
      fs::remove(folder / entry.name, ignored);
    }
  }
}

void forgetOldIds(relayMemory& memory, std::int64_t now) {
  std::erase_if(memory.written,
                [&](const auto& item) { return now - item.second > relayMemory::kKeepSeconds; });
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
  order.id = jsonText(value, "id");
  order.symbol = jsonText(value, "symbol");
  order.side = jsonText(value, "side");
  order.type = jsonText(value, "type");
  auto field = [&](const char* key) { return value.contains(key) ? value.at(key) : nlohmann::json(); };
  order.ticket = jsonInteger(field("ticket"));
  order.login = jsonInteger(field("login"));
  order.created = jsonInteger(field("created"));
  order.volume = jsonNumber(field("volume")).value_or(0);
  order.price = jsonNumber(field("price"));
  order.sl = jsonNumber(field("sl"));
  order.tp = jsonNumber(field("tp"));
  return order;
}

Result<mt5Account> currentAccount(const fs::path& linkDir, std::int64_t now) {
  std::map<std::string, std::string> newest;
  std::int64_t newestAt = 0;
  for (const auto& entry : filesEnding(linkDir, ".txt")) {
    if (!entry.name.starts_with("account_")) continue;
    auto text = readFile(linkDir / entry.name);
    if (!text) continue;
    auto values = kvParse(*text);
    std::int64_t at = toInteger(valueOf(values, "at"));
    if (at > 0 && at > newestAt) {
      newestAt = at;
      newest = std::move(values);
    }
  }
  if (newestAt == 0 || newestAt < now - kFreshSeconds) return fail("no MetaTrader 5 account is live");
  mt5Account account;
  account.login = toInteger(valueOf(newest, "login"));
  if (account.login < 1) return fail("no MetaTrader 5 account is live");
  account.server = valueOf(newest, "server");
  account.company = valueOf(newest, "company");
  account.name = valueOf(newest, "name");
  account.currency = valueOf(newest, "currency");
  account.mode = valueOf(newest, "mode");
  account.leverage = toNumber(valueOf(newest, "leverage"));
  account.balance = toNumber(valueOf(newest, "balance"));
  account.equity = toNumber(valueOf(newest, "equity"));
  account.trading = valueOf(newest, "trading").starts_with("1");
  return account;
}

std::optional<std::string> readBook(const fs::path& linkDir, std::int64_t login, std::int64_t now) {
  fs::path file = linkDir / ("book_" + std::to_string(login) + ".json");
  auto bytes = readFileRange(file, 0, kBookLimit + 1);
  if (!bytes || bytes->size() > kBookLimit) return std::nullopt;
  auto book = nlohmann::json::parse(*bytes, nullptr, false);
  if (book.is_discarded() || !book.is_object()) return std::nullopt;
  auto bookLogin = book.find("login");
  auto at = book.find("at");
  if (bookLogin == book.end() || !bookLogin->is_number_integer() || bookLogin->get<std::int64_t>() != login)
    return std::nullopt;
  if (at == book.end() || !at->is_number_integer() || at->get<std::int64_t>() < now - kFreshSeconds)
    return std::nullopt;
  return *bytes;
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
  return validOrderId(order.id) && plain(order.symbol) && plain(order.side) && plain(order.type);
}

std::string resultBody(std::string_view resultText) {
  auto values = kvParse(resultText);
  nlohmann::ordered_json body;
  body["id"] = valueOf(values, "id");
  body["message"] = valueOf(values, "message");
  body["ok"] = valueOf(values, "ok").starts_with("1");
  body["price"] = toNumber(valueOf(values, "price"));
  body["ticket"] = toInteger(valueOf(values, "ticket"));
  // MetaTrader's messages may come in the terminal's own code page.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string orderText(const mt5Order& order) {
  return fmt::format(
      "id={}\nticket={}\nlogin={}\nsymbol={}\nside={}\ntype={}\nvolume={}\nprice={}\nsl={}\ntp={}\ncreated={}"
      "\n",
      order.id, order.ticket, order.login, order.symbol, order.side, order.type, plainDecimal(order.volume),
      decimal(order.price), decimal(order.sl), decimal(order.tp), order.created);
}

Status writeAtomic(const fs::path& path, const std::string& text) {
  return writeFileAtomic(path, text, Access::Default, link::kTempSuffix);
}

mt5Posted mt5Post(const Env& env, std::string_view path, const std::string& body, nlohmann::json* answer) {
  auto sent = request(env, "POST", path, RequestBody::data(body, "application/json"), answer);
  if (sent) return {200, std::nullopt};
  const Error& error = sent.error();
  if (error.isApiError() && error.httpStatus != 401) return {error.httpStatus, std::nullopt};
  return {0, error};
}

void mt5Relay(syncer& loop, relayMemory& memory) {
  const Env& env = loop.env;
  if (env.mt5Dir.empty()) return;
  auto now = loop.now();
  if (now < loop.relayNext) return;
  loop.relayNext = now + std::chrono::seconds(1);
  std::int64_t nowSeconds = unixSeconds(now);

  auto account = currentAccount(env.mt5Dir, nowSeconds);
  if (!account) return;
  // The add-on writes text in the terminal's ANSI code page: bytes that aren't UTF-8 are
  // replaced rather than stopping the heartbeat.
  std::string body = "{\"account\":" +
                     account->toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto book = readBook(env.mt5Dir, account->login, nowSeconds)) body += ",\"book\":" + *book;
  body += "}";
  nlohmann::json answer;
  mt5Posted heartbeat = mt5Post(env, "/api/mt5/heartbeat", body, &answer);
  if (heartbeat.error) return;

  if (account->login != loop.relayLogin) {
    loop.relayLogin = account->login;
    *loop.out << fmt::format("{}  ● MetaTrader account {} ({}, {}) linked to Velmora Charts\n",
                             localClock(unixSeconds(loop.now())), account->login, account->server,
                             modeLabel(account->mode))
              << std::flush;
  }
  std::error_code ignored;
  fs::create_directories(env.mt5Dir / link::kOrdersFolder, ignored);
  fs::create_directories(env.mt5Dir / link::kResultsFolder, ignored);

  forgetOldIds(memory, nowSeconds);
  if (heartbeat.status == 200 && answer.is_object()) writeOrders(loop, memory, *account, answer, nowSeconds);
  if (!reportResults(loop)) return;
  clearStaleOrders(env.mt5Dir, nowSeconds);
}

passStep relayStep() {
  auto memory = std::make_shared<relayMemory>();
  return [memory](syncer& loop) { mt5Relay(loop, *memory); };
}

}  // namespace vc
