// The add-on's files: candles, journal, account and book, and its timer.
#include "testing/terminal_sim.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "cmd/clock.h"
#include "cmd/text.h"
#include "link/journal_format.h"
#include "link/order_files.h"
#include "platform/crypto.h"
#include "platform/fs.h"

namespace vc::testing {

namespace fs = std::filesystem;

// Rounds to the nearest quarter of an hour, halves away from zero: 7199 gives 7649 / 900 = 8, so
// 7200. Negative values are rounded by their size, because integer division cuts towards zero: the
// first formula would turn -7199 into -6300 instead of -7200.
std::int64_t roundTo900(std::int64_t seconds) {
  if (seconds >= 0) return ((seconds + 450) / 900) * 900;
  return -(((-seconds) + 450) / 900) * 900;
}

std::string jsonText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\r' || c == '\n' || c == '\t')
      out += ' ';
    else
      out += c;
  }
  return out + "\"";
}

std::string fixed(double value, int digits) {
  return fmt::format("{:.{}f}", value, digits);
}

// Takes seconds already moved to broker time and formats them as if they were UTC, so no time zone
// may be applied here. 1704067140 gives 2023.12.31 23:59; left-over seconds are dropped.
std::string brokerMinute(std::int64_t wallSeconds) {
  using namespace std::chrono;
  sys_seconds at{seconds{wallSeconds}};
  auto day = floor<days>(at);
  year_month_day date{day};
  auto minutes = duration_cast<std::chrono::minutes>(at - day).count();
  return fmt::format("{:04}.{:02}.{:02} {:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), minutes / 60,
                     minutes % 60);
}

namespace {

std::string jnum(double value) {
  return fixed(value, 8);
}
std::string jint(std::int64_t value) {
  return std::to_string(value);
}

// Keeps the order of first appearance and ignores empty names and repeats. start() relies on this
// for its list, and journalText() for rows without a symbol.
void addSymbol(std::vector<std::string>& list, const std::string& symbol) {
  if (symbol.empty()) return;
  for (const auto& known : list)
    if (known == symbol) return;
  list.push_back(symbol);
}

// MetaTrader's text mode puts a CR before every LF that has none.
std::string textMode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An existing CR is left alone, so text built with "\r\n" passes unchanged while a bare "\n"
    // gains one.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// UTF-8 text in the Windows code page of western Europe, as an add-on before 1.31 wrote it:
// U+0080 to U+00FF as one byte each (the same bytes there but for 0x80 to 0x9F), the rest "?".
std::string ansiBytes(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x80) {
      out += utf8[i];
    } else if ((byte == 0xC2 || byte == 0xC3) && i + 1 < utf8.size()) {
      // The lead byte gives the top two bits and the next byte the lower six: C3 A9 becomes 3 << 6
      // | 0x29 = E9.
      out += static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else if (byte >= 0xC0) {
      // One "?" stands for the whole character, so its continuation bytes are skipped: the three
      // bytes of the euro sign give a single "?". A stray continuation byte matches no branch and
      // leaves nothing behind.
      out += '?';
      while (i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// The add-on's message when it can't open a ".tmp" file (MetaTrader's error 5004).
std::string cantWrite(const std::string& name) {
  return "Velmora Charts: can't write " + std::string(link::kFolder) + "\\" + name +
         std::string(link::kTempSuffix) + " (error 5004)";
}

// A mode other than demo or contest is reported as real, so an unknown or empty one doesn't pass
// for a practice account.
std::string accountMode(const std::string& mode) {
  if (mode == link::kModeDemo || mode == link::kModeContest) return mode;
  return std::string(link::kModeReal);
}

}  // namespace

// Bars run from oldest to newest, the last opening at lastOpen: with 600, a count of 3 and 60
// seconds they open at 480, 540 and 600. Opens climb one point per bar, and the rounding removes
// the binary noise of adding points. A count of 0 gives an empty list.
std::vector<SimBar> simBars(std::int64_t lastOpen, int count, double price, int digits, int periodSeconds) {
  std::vector<SimBar> bars;
  double point = std::pow(10.0, -digits);
  for (int i = 0; i < count; ++i) {
    double open = roundHalfAway(price + i * point, digits);
    bars.push_back({lastOpen - static_cast<std::int64_t>(count - 1 - i) * periodSeconds, open,
                    roundHalfAway(open + 3 * point, digits), roundHalfAway(open - 2 * point, digits),
                    roundHalfAway(open + point, digits), 20 + i % 50, 0, 2});
  }
  return bars;
}

SimSymbol simSymbol(const std::string& name, std::int64_t brokerNow, int bars, int digits, double price) {
  SimSymbol symbol;
  symbol.name = name;
  symbol.digits = digits;
  symbol.path = "Forex\\" + name;
  symbol.tickSize = std::pow(10.0, -digits);
  symbol.bid = price;
  symbol.ask = roundHalfAway(price + 2 * symbol.tickSize, digits);
  // The newest bar opens at the start of the current broker minute: 125 gives 120. price is both
  // the open of the oldest bar and the bid, so the bid doesn't follow the bars upwards.
  symbol.bars = simBars(brokerNow - brokerNow % 60, bars, price, digits);
  return symbol;
}

TerminalSim::TerminalSim(fs::path linkFolder, SimPlatform platform)
    : platform(platform), utcNow(unixNow()), link_(std::move(linkFolder)) {}

// Names must match exactly, case included. The pointer leads into symbols, so it holds until that
// list changes; null means there is no such symbol.
const SimSymbol* TerminalSim::findSymbol(const std::string& name) const {
  for (const auto& symbol : symbols)
    if (symbol.name == name) return &symbol;
  return nullptr;
}

std::int64_t TerminalSim::offset() const {
  // MT4 keeps the offset taken at the last price, so a later change of serverOffset shows up there
  // when priceArrived() is next called. MT5, and MT4 before its first price, round the current
  // value.
  if (platform == SimPlatform::Mt4 && mt4OffsetKnown_) return mt4Offset_;
  return roundTo900(serverOffset);
}

bool TerminalSim::canTrade() const {
  return inputs.tradeFromCharts && permissions.terminal && permissions.program && permissions.account &&
         permissions.expert;
}

bool TerminalSim::writeText(const fs::path& path, const std::string& text) {
  // The order matters for the byte order mark, which is added last to stay at the very front. The
  // added CRs are plain ASCII and pass through ansiBytes() unchanged.
  std::string bytes = textMode(text);
  if (encoding == SimEncoding::Ansi) bytes = ansiBytes(bytes);
  if (encoding == SimEncoding::Utf8WithMark) bytes = "\xEF\xBB\xBF" + bytes;
  return writeFileAtomic(path, bytes, Access::Default, link::kTempSuffix).has_value();
}

// ---- Events ------------------------------------------------------------------------------

bool TerminalSim::start() {
  std::string list = inputs.symbols.empty() ? chartSymbol : inputs.symbols;
  list_.clear();
  std::size_t from = 0;
  // The <= lets the piece after the last comma through; from then becomes size + 1, which ends the
  // loop. "EURUSD, GBPUSD,,EURUSD" gives two symbols, since blanks are trimmed and addSymbol()
  // drops the empty piece and the repeat.
  while (from <= list.size()) {
    std::size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    addSymbol(list_, trim(std::string_view(list).substr(from, comma - from)));
    from = comma + 1;
  }
  // A list such as "," leaves nothing to send, and returning here comes before any folder or file
  // is made.
  if (list_.empty()) return false;

  (void)makeDirs(link_);
  sent_.assign(list_.size(), false);
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (!findSymbol(list_[i]))
      printed.push_back("Velmora Charts: " + list_[i] +
                        " isn't a symbol on this account (check the spelling in Market Watch)");
    // A symbol the account lacks stays in the list with false, so timer() keeps trying it and
    // picks it up once it appears in symbols with bars.
    sent_[i] = sendHistory(list_[i]);
  }
  // The zeros let the first timer() tick retry and check the journal straight away. The empty
  // signature matches no real one, so writeJournal() below doesn't skip the account as unchanged.
  nextRetry_ = 0;
  lastSignature_.clear();
  lastJournal_ = 0;
  nextJournal_ = 0;
  lastBook_.clear();
  if (inputs.sendJournal) writeJournal();
  if (platform == SimPlatform::Mt5) {
    (void)makeDirs(link_ / link::kOrdersFolder);
    (void)makeDirs(link_ / link::kResultsFolder);
    (void)makeDirs(link_ / link::kHandledFolder);
    writeAccountStatus();
  }
  comment = "Velmora Charts: sending " + list + " " + inputs.timeframe;
  if (inputs.sendJournal) comment += " and this account's trades";
  comment += " (keep VelmoraCharts.exe open)";
  return true;
}

void TerminalSim::timer() {
  // Decided once before the loop, so that the symbols still waiting get their try in the same
  // tick; a try at 1000 puts the next one at 1010. Live bars for a symbol start with the tick
  // after its history went out.
  bool retry = utcNow >= nextRetry_;
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (!sent_[i]) {
      if (retry) sent_[i] = sendHistory(list_[i]);
    } else {
      sendLive(list_[i]);
    }
  }
  if (retry) nextRetry_ = utcNow + 10;
  if (inputs.sendJournal && utcNow >= nextJournal_) {
    // Set before the write, so a failed journal waits out the full interval as well.
    nextJournal_ = utcNow + (platform == SimPlatform::Mt5 ? 30 : 15);
    writeJournal();
  }
  if (platform != SimPlatform::Mt5) return;
  writeAccountStatus();
  // Orders come before the book, so a change made while handling them is in the book of the same
  // tick.
  if (inputs.tradeFromCharts) processOrders();
  writeBook();
}

void TerminalSim::dealAdded() {
  // Nothing is written here; the next timer() tick checks the journal without waiting out the 30
  // seconds.
  if (platform == SimPlatform::Mt5 && inputs.sendJournal) nextJournal_ = 0;
}

void TerminalSim::priceArrived() {
  mt4Offset_ = roundTo900(serverOffset);
  mt4OffsetKnown_ = true;
}

void TerminalSim::stop() {
  comment.clear();
}

// ---- Candle files ------------------------------------------------------------------------

bool TerminalSim::writeRates(const std::string& name, const std::string& symbol,
                             const std::vector<SimBar>& bars) {
  const SimSymbol* info = findSymbol(symbol);
  int digits = info ? info->digits : 0;
  std::string server = account.server;
  // Spaces separate the fields of the header line, so one inside the server name would split it:
  // "Demo Server" becomes "Demo_Server".
  for (char& c : server)
    if (c == ' ') c = '_';
  auto field = [](std::string_view key, const std::string& value) {
    return " " + std::string(key) + "=" + value;
  };
  std::string text = std::string(link::kHeaderMarker) + " " + std::string(link::kFormatVersion) +
                     field(link::kSymbolKey, symbol) + field(link::kTimeframeKey, inputs.timeframe) +
                     field(link::kServerKey, server) + field(link::kOffsetKey, std::to_string(offset())) +
                     "\r\n";
  text += std::string(link::kColumnLine) + "\r\n";
  for (const auto& bar : bars) {
    text += brokerMinute(bar.time) + "," + fixed(bar.open, digits) + "," + fixed(bar.high, digits) + "," +
            fixed(bar.low, digits) + "," + fixed(bar.close, digits) + "," + std::to_string(bar.tickVolume) +
            "," + std::to_string(bar.realVolume) + "," + std::to_string(bar.spread) + "\r\n";
  }
  if (writeText(link_ / name, text)) return true;
  printed.push_back(cantWrite(name));
  return false;
}

static std::vector<SimBar> newest(const std::vector<SimBar>& bars, std::size_t count) {
  // A shorter list is returned whole; without the test the unsigned subtraction would wrap round
  // to a huge index.
  std::size_t first = bars.size() > count ? bars.size() - count : 0;
  return {bars.begin() + static_cast<std::ptrdiff_t>(first), bars.end()};
}

bool TerminalSim::sendHistory(const std::string& symbol) {
  const SimSymbol* info = findSymbol(symbol);
  // An unknown symbol and one without bars end the same way: the false keeps the symbol waiting
  // for the next retry in timer().
  if (!info || info->bars.empty()) {
    printed.push_back("Velmora Charts: " + symbol +
                      " history not ready yet (error 4401), trying again shortly");
    return false;
  }
  // The minimum of 10 is applied before the cast to unsigned, so a negative setting can't turn
  // into a huge count.
  auto bars = newest(info->bars, static_cast<std::size_t>(std::max(inputs.historyBars, 10)));
  if (!writeRates(symbol + "_" + inputs.timeframe + std::string(link::kHistorySuffix), symbol, bars))
    return false;
  printed.push_back("Velmora Charts: sent " + std::to_string(bars.size()) + " " + inputs.timeframe +
                    " bars of " + symbol);
  return true;
}

void TerminalSim::sendLive(const std::string& symbol) {
  const SimSymbol* info = findSymbol(symbol);
  if (!info || info->bars.empty()) return;
  writeRates(symbol + "_" + inputs.timeframe + std::string(link::kLiveSuffix), symbol, newest(info->bars, 3));
}

// ---- Journal -----------------------------------------------------------------------------

namespace {

std::int64_t journalWindowStart(std::int64_t serverNow, int days) {
  // A setting of 0 counts as one day, and one above 3650 as 3650 days.
  return serverNow - static_cast<std::int64_t>(std::clamp(days, 1, 3650)) * 86400;
}

}  // namespace

// Condenses what calls for a new journal: the counts, on MT5 the ticket of the last deal in the
// window, and the size and stops of what is open. Current price and profit are left out, since
// they move with the market and would defeat the check in writeJournal().
std::string TerminalSim::journalSignature() const {
  std::string signature;
  if (platform == SimPlatform::Mt5) {
    std::int64_t from = journalWindowStart(serverTime(), inputs.journalDays), to = serverTime() + 86400;
    std::vector<const SimDeal*> window;
    for (const auto& deal : deals)
      if (deal.time >= from && deal.time <= to) window.push_back(&deal);
    signature = std::to_string(positions.size()) + "|" + std::to_string(window.size());
    if (!window.empty()) signature += "|" + std::to_string(window.back()->ticket);
    for (const auto& p : positions)
      signature +=
          "|" + std::to_string(p.ticket) + ":" + jnum(p.volume) + ":" + jnum(p.sl) + ":" + jnum(p.tp);
    return signature;
  }
  std::size_t open = 0, history = 0;
  for (const auto& order : mt4Orders) (order.history ? history : open)++;
  signature = std::to_string(open) + "|" + std::to_string(history);
  for (const auto& o : mt4Orders)
    if (!o.history)
      signature += "|" + std::to_string(o.ticket) + ":" + jnum(o.lots) + ":" + jnum(o.sl) + ":" + jnum(o.tp);
  return signature;
}

// Builds the JSON by hand and sets rows to the number of deals (MT5) or orders (MT4) written; open
// positions on MT5 aren't counted. Symbols met on the way collect in named, and the table at the
// end describes just those.
std::string TerminalSim::journalText(int& rows) const {
  std::vector<std::string> named;
  std::string lists;
  rows = 0;
  if (platform == SimPlatform::Mt5) {
    std::string positionsJson, dealsJson;
    for (const auto& p : positions) {
      addSymbol(named, p.symbol);
      if (!positionsJson.empty()) positionsJson += ",";
      // id is the position's identifier, while writeBook() sends its ticket; profit and swap stay
      // apart here and are added together there.
      positionsJson += "{\"id\":" + jint(p.identifier) + ",\"symbol\":" + jsonText(p.symbol) +
                       ",\"side\":" + jsonText(p.side) + ",\"time\":" + jint(p.time) +
                       ",\"volume\":" + jnum(p.volume) + ",\"price\":" + jnum(p.price) +
                       ",\"current\":" + jnum(p.current) + ",\"sl\":" + jnum(p.sl) + ",\"tp\":" + jnum(p.tp) +
                       ",\"profit\":" + jnum(p.profit) + ",\"swap\":" + jnum(p.swap) +
                       ",\"magic\":" + jint(p.magic) + ",\"comment\":" + jsonText(p.comment) + "}";
    }
    // The same window as in journalSignature(). If the two drift apart, a deal could enter or
    // leave the text without the signature noticing.
    std::int64_t from = journalWindowStart(serverTime(), inputs.journalDays), to = serverTime() + 86400;
    for (const auto& d : deals) {
      if (d.time < from || d.time > to) continue;
      addSymbol(named, d.symbol);
      if (rows++ > 0) dealsJson += ",";
      dealsJson += "{\"ticket\":" + std::to_string(d.ticket) + ",\"position\":" + jint(d.position) +
                   ",\"symbol\":" + jsonText(d.symbol) + ",\"type\":" + jsonText(d.type) +
                   ",\"entry\":" + jsonText(d.entry) + ",\"reason\":" + jsonText(d.reason) +
                   ",\"time\":" + jint(d.time) + ",\"volume\":" + jnum(d.volume) +
                   ",\"price\":" + jnum(d.price) + ",\"sl\":" + jnum(d.sl) + ",\"tp\":" + jnum(d.tp) +
                   ",\"profit\":" + jnum(d.profit) + ",\"commission\":" + jnum(d.commission) +
                   ",\"swap\":" + jnum(d.swap) + ",\"fee\":" + jnum(d.fee) + ",\"magic\":" + jint(d.magic) +
                   ",\"comment\":" + jsonText(d.comment) + "}";
    }
    lists = ",\"days\":" + std::to_string(inputs.journalDays) + ",\"positions\":[" + positionsJson + "]" +
            ",\"deals\":[" + dealsJson + "]";
  } else {
    std::string ordersJson;
    auto kind = [](int type) -> std::string {
      switch (type) {
        case 0:
          return "buy";
        case 1:
          return "sell";
        case 6:
          return "balance";
        case 7:
          return "credit";
        default:
          return "";
      }
    };
    auto row = [&](const SimMt4Order& o, const std::string& type) {
      // Balance and credit rows get an empty symbol, which addSymbol() ignores, so they add
      // nothing to the symbols table.
      std::string symbol = (type == "buy" || type == "sell") ? o.symbol : "";
      addSymbol(named, symbol);
      if (rows++ > 0) ordersJson += ",";
      ordersJson += "{\"ticket\":" + jint(o.ticket) + ",\"symbol\":" + jsonText(symbol) +
                    ",\"type\":" + jsonText(type) + ",\"open_time\":" + jint(o.openTime) +
                    ",\"close_time\":" + jint(o.closeTime) + ",\"lots\":" + jnum(o.lots) +
                    ",\"open_price\":" + jnum(o.openPrice) + ",\"close_price\":" + jnum(o.closePrice) +
                    ",\"sl\":" + jnum(o.sl) + ",\"tp\":" + jnum(o.tp) + ",\"profit\":" + jnum(o.profit) +
                    ",\"commission\":" + jnum(o.commission) + ",\"swap\":" + jnum(o.swap) +
                    ",\"magic\":" + jint(o.magic) + ",\"comment\":" + jsonText(o.comment) + "}";
    };
    // Open orders come first, then history. Open orders pass as buy or sell alone; from history
    // balance and credit pass too, and types for which kind() is empty are left out.
    for (const auto& o : mt4Orders)
      if (!o.history && (o.type == 0 || o.type == 1)) row(o, kind(o.type));
    for (const auto& o : mt4Orders)
      if (o.history && !kind(o.type).empty()) row(o, kind(o.type));
    lists = ",\"orders\":[" + ordersJson + "]";
  }
  std::string symbolsJson;
  for (const auto& name : named) {
    // A symbol missing from the account still gets an entry, with an empty path and zeros, so a
    // name used in the rows can be looked up.
    const SimSymbol* info = findSymbol(name);
    if (!symbolsJson.empty()) symbolsJson += ",";
    symbolsJson += jsonText(name) + ":{\"path\":" + jsonText(info ? info->path : "") +
                   ",\"digits\":" + jint(info ? info->digits : 0) +
                   ",\"contract\":" + jnum(info ? info->contract : 0) + "}";
  }
  bool mt5 = platform == SimPlatform::Mt5;
  // On MT4 a contest account is reported as real, unlike on MT5. written is broker time, utcNow
  // plus the offset.
  return "{\"velmoraJournal\":1,\"platform\":" + jsonText(mt5 ? "mt5" : "mt4") +
         ",\"login\":" + jint(account.login) + ",\"server\":" + jsonText(account.server) +
         ",\"company\":" + jsonText(account.company) + ",\"currency\":" + jsonText(account.currency) +
         ",\"mode\":" +
         jsonText(mt5 ? accountMode(account.mode) : (account.mode == "demo" ? "demo" : "real")) +
         ",\"leverage\":" + jint(account.leverage) + ",\"balance\":" + jnum(account.balance) +
         ",\"equity\":" + jnum(account.equity) + ",\"offset\":" + jint(offset()) +
         ",\"written\":" + jint(utcNow + offset()) + lists + ",\"symbols\":{" + symbolsJson + "}}";
}

void TerminalSim::writeJournal() {
  if (account.login <= 0) return;
  std::string signature = journalSignature();
  // An unchanged journal is still renewed after 300 seconds, which refreshes the prices and
  // profits the signature ignores: written at 1000, it is skipped at 1270 and written again at
  // 1300.
  if (signature == lastSignature_ && utcNow - lastJournal_ < 300) return;
  int rows = 0;
  std::string text = journalText(rows) + "\r\n";
  std::string name = std::string(journalformat::kFilePrefix) + std::to_string(account.login) +
                     std::string(journalformat::kFileSuffix);
  // Leaving before lastSignature_ is set keeps the change pending, so the next check tries again.
  if (!writeText(link_ / name, text)) {
    printed.push_back(cantWrite(name));
    return;
  }
  if (signature != lastSignature_) {
    if (platform == SimPlatform::Mt5)
      printed.push_back("Velmora Charts: journal updated (" + std::to_string(rows) + " deals, " +
                        std::to_string(positions.size()) + " open positions)");
    else
      printed.push_back("Velmora Charts: journal updated (" + std::to_string(rows) + " trades)");
  }
  lastSignature_ = signature;
  lastJournal_ = utcNow;
}

// ---- Account and book --------------------------------------------------------------------

std::string TerminalSim::signedText(const std::string& text) const {
  if (linkKey.empty()) return text;
  // The signature goes on the last line and is made from the text above it, so nothing may be
  // added afterwards. It is computed before writeText() changes line ends and encoding.
  return text + std::string(link::kAuthKey) + "=" + toHex(hmacSha256(linkKey, link::signedText(text))) + "\n";
}

void TerminalSim::writeAccountStatus() {
  if (account.login <= 0) return;
  namespace k = link::accountKey;
  std::string text;
  auto line = [&](std::string_view key, const std::string& value) {
    text += std::string(key) + "=" + value + "\n";
  };
  line(k::kLogin, std::to_string(account.login));
  line(k::kServer, account.server);
  line(k::kCompany, account.company);
  line(k::kName, account.name);
  line(k::kCurrency, account.currency);
  line(k::kMode, accountMode(account.mode));
  line(k::kLeverage, std::to_string(account.leverage));
  line(k::kBalance, fixed(account.balance, 2));
  line(k::kEquity, fixed(account.equity, 2));
  line(k::kTrading, canTrade() ? "1" : "0");
  // UTC, unlike the broker time in the journal.
  line(k::kAt, std::to_string(utcNow));
  writeText(link_ / link::accountFileName(account.login), signedText(text));
}

void TerminalSim::writeBook() {
  if (account.login <= 0) return;
  std::string positionsJson, ordersJson;
  for (const auto& p : positions) {
    const SimSymbol* info = findSymbol(p.symbol);
    // Prices take the symbol's own digits; for an unknown symbol they are rounded to whole
    // numbers.
    int digits = info ? info->digits : 0;
    if (!positionsJson.empty()) positionsJson += ",";
    positionsJson += "{\"ticket\":" + std::to_string(p.ticket) + ",\"symbol\":" + jsonText(p.symbol) +
                     ",\"side\":" + jsonText(p.side) + ",\"volume\":" + jnum(p.volume) +
                     ",\"price\":" + fixed(p.price, digits) + ",\"sl\":" + fixed(p.sl, digits) +
                     ",\"tp\":" + fixed(p.tp, digits) + ",\"profit\":" + jnum(p.profit + p.swap) +
                     ",\"tick_value\":" + jnum(info ? info->tickValue : 0) +
                     ",\"tick_size\":" + jnum(info ? info->tickSize : 0) + "}";
  }
  for (const auto& o : pending) {
    const SimSymbol* info = findSymbol(o.symbol);
    int digits = info ? info->digits : 0;
    if (!ordersJson.empty()) ordersJson += ",";
    ordersJson += "{\"ticket\":" + std::to_string(o.ticket) + ",\"symbol\":" + jsonText(o.symbol) +
                  ",\"side\":" + jsonText(o.side) + ",\"type\":" + jsonText(o.type) +
                  ",\"volume\":" + jnum(o.volume) + ",\"price\":" + fixed(o.price, digits) +
                  ",\"sl\":" + fixed(o.sl, digits) + ",\"tp\":" + fixed(o.tp, digits) + "}";
  }
  std::string head = "{\"login\":" + std::to_string(account.login) + ",\"positions\":[" + positionsJson +
                     "],\"orders\":[" + ordersJson + "]";
  // head leaves out the time, which would make each book look new; a moved profit does count as a
  // change. An unchanged book is still written in seconds divisible by 5: not at 1003, but at
  // 1005.
  if (head == lastBook_ && utcNow % 5 != 0) return;
  lastBook_ = head;
  writeText(link_ / link::bookFileName(account.login), head + ",\"at\":" + std::to_string(utcNow) + "}");
}

}  // namespace vc::testing
