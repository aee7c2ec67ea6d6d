// The add-on's side of the order protocol, on a simulated trade server.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>

#include "cmd/text.h"
#include "link/order_files.h"
#include "platform/fs.h"
#include "testing/terminal_sim.h"

namespace vc::testing {

namespace fs = std::filesystem;
namespace answer = link::answer;

// Takes an order file from claim to answer. processOrders claims each file by renaming it, drops
// or puts back those it must not answer, notes the id and only then lets handleOrder trade.
// handleOrder checks the order and places it, or passes it to closeSymbol or changeOrder. Trades
// go through send, which picks the return code, records the request and sets lastDescription_ for
// the answer; the caller then changes positions, pending and deals itself if the code means
// success. Field values are read by orderValue, which gives an empty string for a missing key, so
// numbers left out of an order become 0.
std::string orderValue(std::string_view text, std::string_view key) {
  std::string prefix = std::string(key) + "=";
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
  }
  return "";
}

// These words are what a refused order's result file carries as its message, and they also end up
// in the printed journal line.
std::string retcodeDescription(unsigned retcode) {
  switch (retcode) {
    case kRetDone:
      return "done";
    case kRetPlaced:
      return "placed";
    case kRetNoChanges:
      return "no changes";
    case kRetNoMoney:
      return "no money";
    case kRetInvalidFill:
      return "invalid fill";
    case 10006:
      return "rejected";
    case 10016:
      return "invalid stops";
    case 10018:
      return "market closed";
    default:
      return "unknown retcode " + std::to_string(retcode);
  }
}

namespace {

// MetaTrader's StringToInteger and StringToDouble: the leading number, else 0.
std::int64_t toInteger(std::string_view text) {
  // from_chars leaves value untouched when it finds no number or one out of range, so both give
  // the 0 set here. "12abc" gives 12.
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// from_chars also accepts "inf" and "nan", which is why handleOrder tests the volume with finite
// before it compares it with anything.
double toDouble(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Builds the unsigned answer, one key=value per line, so the message must not contain a line
// break. Refused new orders pass ticket 0 and price 0. The caller signs the text.
std::string result(const std::string& id, bool done, std::uint64_t ticket, double price,
                   const std::string& message) {
  namespace k = link::resultKey;
  return std::string(k::kId) + "=" + id + "\n" + std::string(k::kOk) + "=" + (done ? "1" : "0") + "\n" +
         std::string(k::kTicket) + "=" + std::to_string(ticket) + "\n" + std::string(k::kPrice) + "=" +
         fixed(price, 8) + "\n" + std::string(k::kMessage) + "=" + message + "\n";
}

// Decides whether the simulated trade happened, so positions, orders and deals change only on
// these codes. "No changes" is left out on purpose: nothing has to be stored then.
bool newOrderDone(unsigned code) {
  return code == kRetDone || code == kRetPlaced || code == 10010;
}
// Decides what a change answers. Setting levels that are already in place counts as success here,
// though newOrderDone is false for it and nothing is written back.
bool changeDone(unsigned code) {
  return newOrderDone(code) || code == kRetNoChanges;
}

// The filling mode the trade class takes from the symbol: fill-or-kill, else
// immediate-or-cancel, else return.
std::string filling(const SimSymbol* symbol) {
  // A symbol that wasn't found counts as 0 and so gives "return". With both flags set (3)
  // fill-or-kill wins, because it is tested first.
  int modes = symbol ? symbol->fillingModes : 0;
  if (modes & 1) return "fok";
  if (modes & 2) return "ioc";
  return "return";
}

// The size must be above 4, so a file named just ".txt" is passed over; its order id would be
// empty.
bool endsWithTxt(const std::string& name) {
  return name.size() > 4 && toLower(name.substr(name.size() - 4)) == ".txt";
}

// Put on every position, pending order and deal made in this file, including the closing deals of
// positions that had another magic number.
constexpr int kMagic = 62062;
constexpr const char* kComment = "Velmora Charts";
// The middle dot of the modify answer, as the add-on writes it: UTF-8.
constexpr const char* kMiddleDot = "\xC2\xB7";

// The add-on's ReadText: nothing of a file that can't be opened or is larger than an order
// file may be.
std::optional<std::string> readSmallText(const fs::path& path) {
  // The size is checked before reading, so an oversized file is never loaded. The error code
  // overload reports a vanished file instead of throwing.
  std::error_code error;
  auto size = fs::file_size(path, error);
  if (error || size > static_cast<std::uintmax_t>(link::kOrderFileMaxBytes)) return std::nullopt;
  auto text = readFile(path);
  if (!text) return std::nullopt;
  return *text;
}

// The add-on's MathIsValidNumber.
bool finite(double value) {
  return std::isfinite(value);
}

}  // namespace

// Takes the next code from retcodes, or the caller's success code when the queue is empty. Refused
// requests are recorded too. Nothing is traded here: the caller must act on the returned code.
unsigned TerminalSim::send(SimRequest request, unsigned success) {
  unsigned code = success;
  if (!retcodes.empty()) {
    code = retcodes.front();
    retcodes.pop_front();
  }
  request.retcode = code;
  requests.push_back(request);
  lastDescription_ = retcodeDescription(code);
  lastPrice_ = 0;
  lastOrder_ = 0;
  return code;
}

// ---- Handled order ids ---------------------------------------------------------------

fs::path TerminalSim::handledFile(const std::string& id) const {
  return link_ / link::kHandledFolder / (id + std::string(link::kHandledExtension));
}

// The file's existence alone is the memory, so it outlives this object: a new simulator on the
// same folder still knows the id.
bool TerminalSim::wasHandled(const std::string& id) const {
  return fs::exists(handledFile(id));
}

// The content is the time of handling, which sweepHandled reads back. False means the id could not
// be noted, and processOrders then refuses to trade.
bool TerminalSim::rememberHandled(const std::string& id) {
  return writeText(handledFile(id), std::to_string(utcNow) + "\n");
}

// Ids handled more than the keep time ago are forgotten, at most once an hour.
void TerminalSim::sweepHandled() {
  if (utcNow < nextSweep_) return;
  // Set before the folder is listed, so a failed listing also waits an hour for the next try.
  // nextSweep_ starts at 0, so the first call sweeps.
  nextSweep_ = utcNow + 3600;
  auto entries = listDir(link_ / link::kHandledFolder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    fs::path file = link_ / link::kHandledFolder / entry.name;
    std::int64_t at = toInteger(trim(readSmallText(file).value_or("")));
    std::error_code ignored;
    // An unreadable or garbled file gives 0 and is kept, since forgetting an id would let the same
    // order be placed again.
    if (at > 0 && at < utcNow - link::kHandledKeepSeconds) fs::remove(file, ignored);
  }
}

// ---- The orders folder ---------------------------------------------------------------

bool TerminalSim::fresh(std::int64_t created) const {
  // The oldest allowed second is excluded and the furthest one ahead is included. processOrders
  // uses this to decide whether an order for another login is still worth leaving in the folder.
  return created > utcNow - link::kOrderMaxAgeSeconds && created <= utcNow + link::kOrderMaxAheadSeconds;
}

void TerminalSim::processOrders() {
  if (platform != SimPlatform::Mt5) return;
  sweepHandled();
  fs::path orders = link_ / link::kOrdersFolder;
  auto entries = listDir(orders);
  if (!entries) return;
  std::string login = std::to_string(account.login);
  for (const auto& entry : *entries) {
    const std::string& name = entry.name;
    // A ".tmp" anywhere in the name marks a file still being written, which is moved to its final
    // name when complete.
    if (entry.status.isDir || !endsWithTxt(name) || name.find(".tmp") != std::string::npos) continue;
    std::string id = name.substr(0, name.size() - 4);
    fs::path order = orders / name, claimed = orders / link::claimedFileName(id);
    // The rename is the claim: if it fails, the file is skipped without an answer, so an order
    // that something else took first isn't handled here as well.
    if (!moveNoReplace(order, claimed)) continue;
    std::error_code ignored;
    auto read = readSmallText(claimed);
    if (!read) {
      fs::remove(claimed, ignored);
      printed.push_back("Velmora Charts: order " + id + " couldn't be read, not placed");
      continue;
    }
    const std::string& text = *read;
    // The signed part is signed again with this link key and must give back the whole text
    // exactly, so a change to the order or to its auth line shows. Such an order gets a journal
    // line but no result file.
    if (!linkKey.empty() && (!link::authOf(text) || signedText(link::signedText(text)) != text)) {
      fs::remove(claimed, ignored);
      printed.push_back("Velmora Charts: order " + id + " isn't signed by this PC's program, not placed");
      continue;
    }
    // A fresh order for another login is put back under its own name, so a terminal logged in to
    // that account can still take it. Once it is no longer fresh it goes on to handleOrder, which
    // answers with a refusal, so it doesn't stay in the folder for good.
    if (orderValue(text, link::orderKey::kLogin) != login &&
        fresh(toInteger(orderValue(text, link::orderKey::kCreated)))) {
      (void)moveNoReplace(claimed, order);
      continue;
    }
    // The first answer is the only one.
    if (wasHandled(id)) {
      // No result is written for a repeated id, because it would replace the first answer, which
      // may be the one that reports a trade.
      fs::remove(claimed, ignored);
      printed.push_back("Velmora Charts: order " + id + " was already handled, not placed again");
      continue;
    }
    fs::path resultPath = link_ / link::kResultsFolder / link::resultFileName(id);
    // The id must be noted before trading. If the run broke off between the two steps, the order
    // would be lost rather than placed twice. When noting fails, handleOrder isn't called at all.
    bool remembered = rememberHandled(id);
    fs::remove(claimed, ignored);
    writeText(resultPath, signedText(remembered ? handleOrder(id, text)
                                                : result(id, false, 0, 0, std::string(answer::kNotNoted))));
  }
}

// ---- Placing ---------------------------------------------------------------------------

std::string TerminalSim::handleOrder(const std::string& id, const std::string& text) {
  namespace key = link::orderKey;
  std::int64_t created = toInteger(orderValue(text, key::kCreated));
  // Tested before the login and the age, so a creation time too far ahead is answered as a clock
  // problem whatever account the order names.
  if (created > utcNow + link::kOrderMaxAheadSeconds)
    return result(id, false, 0, 0, std::string(answer::kClockBehind));
  std::string login = std::to_string(account.login);
  if (orderValue(text, key::kLogin) != login)
    return result(id, false, 0, 0,
                  std::string(answer::kWrongAccountStart) + login + std::string(answer::kWrongAccountEnd));
  // A missing or unreadable creation time is 0 and is refused here as too old.
  if (created <= 0 || created < utcNow - link::kOrderMaxAgeSeconds)
    return result(id, false, 0, 0, std::string(answer::kTooOld));
  if (!canTrade()) return result(id, false, 0, 0, std::string(answer::kNoTrading));

  std::string type = orderValue(text, key::kType);
  std::int64_t ticket = toInteger(orderValue(text, key::kTicket));
  // A close without a ticket isn't a change of one position: it goes on to closeSymbol below,
  // after the symbol is found. Modify and cancel need a ticket, and changeOrder refuses them
  // without one.
  if (type == link::kTypeModify || type == link::kTypeCancel || (type == link::kTypeClose && ticket > 0))
    return changeOrder(id, text, type);

  std::string name = orderValue(text, key::kSymbol);
  const SimSymbol* symbol = findSymbol(name);
  if (!symbol) return result(id, false, 0, 0, name + std::string(answer::kNoSymbolEnd));
  if (type == link::kTypeClose) return closeSymbol(id, name);
  if (type != link::kTypeMarket && type != link::kTypeLimit && type != link::kTypeStop)
    return result(id, false, 0, 0, std::string(answer::kUnknownType));
  std::string side = orderValue(text, key::kSide);
  if (side != link::kSideBuy && side != link::kSideSell)
    return result(id, false, 0, 0, std::string(answer::kBadSide));
  double volume = toDouble(orderValue(text, key::kVolume));
  if (!finite(volume) || volume <= 0) return result(id, false, 0, 0, std::string(answer::kBadVolume));
  // Rounds to the nearest step: 0.126 lots with step 0.01 becomes 13 steps, so 0.13. The outer
  // rounding to 8 places removes floating-point noise from the product. A volume under half a step
  // becomes 0 and is left to the limits check below.
  if (symbol->volumeStep > 0)
    volume = roundHalfAway(std::floor(volume / symbol->volumeStep + 0.5) * symbol->volumeStep, 8);
  // The small tolerance keeps a volume exactly at a limit from failing over a floating-point
  // difference.
  if (volume < symbol->volumeMin - 1e-9 || volume > symbol->volumeMax + 1e-9)
    return result(id, false, 0, 0,
                  std::string(answer::kLotsStart) + fixed(symbol->volumeMin, 2) + " and " +
                      fixed(symbol->volumeMax, 2) + " for " + name + ".");
  int digits = symbol->digits;
  double price = roundHalfAway(toDouble(orderValue(text, key::kPrice)), digits);
  double sl = roundHalfAway(toDouble(orderValue(text, key::kSl)), digits);
  double tp = roundHalfAway(toDouble(orderValue(text, key::kTp)), digits);
  bool buy = side == link::kSideBuy;
  std::string lots = fixed(volume, 2);

  std::string what;
  unsigned code = 0;
  std::uint64_t newTicket = 0;
  double dealPrice = 0;
  if (type == link::kTypeMarket) {
    // A buy is filled at the ask and a sell at the bid; the price field of a market order is not
    // used.
    dealPrice = buy ? symbol->ask : symbol->bid;
    code = send({buy ? "buy" : "sell", name, 0, volume, dealPrice, sl, tp, filling(symbol)}, kRetDone);
    what = (buy ? "Bought " : "Sold ") + lots + " " + name;
    if (newOrderDone(code)) {
      // The position's ticket is also its identifier, and the opening deal takes the next number
      // and refers back to it. On a new simulator the first market order makes position 500000 and
      // deal 500001.
      newTicket = nextTicket_++;
      positions.push_back({newTicket, static_cast<std::int64_t>(newTicket), name, buy ? "buy" : "sell",
                           serverTime(), volume, dealPrice, dealPrice, sl, tp, 0, 0, kMagic, kComment});
      deals.push_back({nextTicket_++, static_cast<std::int64_t>(newTicket), name, buy ? "buy" : "sell", "in",
                       "expert", serverTime(), volume, dealPrice, sl, tp, 0, 0, 0, 0, kMagic, kComment});
    }
  } else {
    code = send({std::string(buy ? "buy " : "sell ") + type, name, 0, volume, price, sl, tp, filling(symbol)},
                kRetDone);
    what =
        std::string(buy ? "Buy " : "Sell ") + type + " " + lots + " " + name + " at " + fixed(price, digits);
    // dealPrice stays 0 for a pending order, so the answer carries the new ticket but no price, as
    // nothing has been filled yet.
    if (newOrderDone(code)) {
      newTicket = nextTicket_++;
      pending.push_back(
          {newTicket, name, buy ? "buy" : "sell", type, volume, price, sl, tp, kMagic, kComment});
    }
  }
  bool done = newOrderDone(code);
  printed.push_back(done ? "Velmora Charts: " + what + " (" + lastDescription_ + ")"
                         : "Velmora Charts: order refused (" + lastDescription_ + ")");
  lastBook_.clear();
  if (!done) return result(id, false, 0, 0, lastDescription_);
  return result(id, true, newTicket, dealPrice, what);
}

// Sends one request per position, newest first, each using up one entry of retcodes. The caller
// must have found the symbol, as it is used here without a check. With three positions and the
// queue 10009, 10019, the last closes, the middle one is refused and the first closes by default:
// the answer is not ok and says "Closed 2 EURUSD position(s); 1 refused: no money".
std::string TerminalSim::closeSymbol(const std::string& id, const std::string& name) {
  int closed = 0, refused = 0;
  std::string description;
  const SimSymbol* symbol = findSymbol(name);
  // Counting down lets a closed position be erased without moving those still to be visited.
  for (std::size_t i = positions.size(); i-- > 0;) {
    if (positions[i].symbol != name) continue;
    // A copy, because the closing deal is written after the position has been erased.
    SimPosition p = positions[i];
    double price = p.side == "buy" ? symbol->bid : symbol->ask;
    unsigned code = send({"close", name, p.ticket, p.volume, price, 0, 0, filling(symbol)}, kRetDone);
    if (newOrderDone(code)) {
      ++closed;
      positions.erase(positions.begin() + static_cast<std::ptrdiff_t>(i));
      deals.push_back({nextTicket_++, p.identifier, name, p.side == "buy" ? "sell" : "buy", "out", "expert",
                       serverTime(), p.volume, price, 0, 0, p.profit, 0, 0, 0, kMagic, kComment});
    } else {
      ++refused;
      // Each refusal overwrites the one before, so the answer names only the last reason.
      description = lastDescription_;
    }
  }
  if (closed == 0 && refused == 0) return result(id, false, 0, 0, "No open " + name + " positions to close.");
  std::string line = "Velmora Charts: closed " + std::to_string(closed) + " " + name + " position(s)";
  if (refused > 0) line += ", " + std::to_string(refused) + " refused";
  printed.push_back(line);
  lastBook_.clear();
  std::string message = "Closed " + std::to_string(closed) + " " + name + " position(s)";
  if (refused > 0) message += "; " + std::to_string(refused) + " refused: " + description;
  return result(id, refused == 0, 0, 0, message);
}

std::string TerminalSim::changeOrder(const std::string& id, const std::string& text,
                                     const std::string& type) {
  namespace key = link::orderKey;
  std::int64_t ticketValue = toInteger(orderValue(text, key::kTicket));
  if (ticketValue <= 0) return result(id, false, 0, 0, std::string(answer::kNoTicket));
  auto ticket = static_cast<std::uint64_t>(ticketValue);
  auto position =
      std::find_if(positions.begin(), positions.end(), [&](auto& p) { return p.ticket == ticket; });
  auto order = std::find_if(pending.begin(), pending.end(), [&](auto& o) { return o.ticket == ticket; });
  bool isPosition = position != positions.end();
  // Positions are searched first, so a ticket found in both lists counts as the position.
  bool isOrder = !isPosition && order != pending.end();
  if (!isPosition && !isOrder)
    return result(id, false, 0, 0, "Ticket " + std::to_string(ticket) + std::string(answer::kTicketGoneEnd));
  std::string name = isPosition ? position->symbol : order->symbol;
  const SimSymbol* symbol = findSymbol(name);
  int digits = symbol ? symbol->digits : 0;
  double sl = roundHalfAway(toDouble(orderValue(text, key::kSl)), digits);
  double tp = roundHalfAway(toDouble(orderValue(text, key::kTp)), digits);
  double price = roundHalfAway(toDouble(orderValue(text, key::kPrice)), digits);
  auto level = [&](double value) { return value > 0 ? fixed(value, digits) : std::string("none"); };

  std::string what;
  unsigned code = 0;
  double dealPrice = 0;
  if (type == link::kTypeClose) {
    if (!isPosition) return result(id, false, 0, 0, std::string(answer::kNotPosition));
    // Copied because erasing the position ends the iterator's use, while the closing deal still
    // needs its identifier, side, volume and profit.
    SimPosition p = *position;
    dealPrice = symbol ? (p.side == "buy" ? symbol->bid : symbol->ask) : p.current;
    code = send({"close", name, ticket, p.volume, dealPrice, 0, 0, filling(symbol)}, kRetDone);
    what = "Closed position #" + std::to_string(ticket);
    if (newOrderDone(code)) {
      positions.erase(position);
      deals.push_back({nextTicket_++, p.identifier, name, p.side == "buy" ? "sell" : "buy", "out", "expert",
                       serverTime(), p.volume, dealPrice, 0, 0, p.profit, 0, 0, 0, kMagic, kComment});
    } else {
      // A refused close must not report a price, as no deal was made.
      dealPrice = 0;
    }
  } else if (type == link::kTypeCancel) {
    if (!isOrder) return result(id, false, 0, 0, std::string(answer::kNotOrder));
    code = send({"delete", name, ticket, order->volume, order->price, 0, 0, ""}, kRetDone);
    what = "Cancelled order #" + std::to_string(ticket);
    if (newOrderDone(code)) pending.erase(order);
  } else if (type == link::kTypeModify) {
    if (isPosition) {
      // Compared after rounding to the symbol's digits, so 1.100001 equals a stored 1.1 at 5
      // digits. A level missing from the order is 0 and therefore removes the stored one.
      bool same = position->sl == sl && position->tp == tp;
      code = send({"modify", name, ticket, position->volume, 0, sl, tp, ""}, same ? kRetNoChanges : kRetDone);
      what = name + " SL " + level(sl) + " " + kMiddleDot + " TP " + level(tp);
      if (newOrderDone(code)) position->sl = sl, position->tp = tp;
    } else {
      // An order file without a price changes only the levels and keeps the pending order where it
      // is.
      if (price <= 0) price = order->price;
      bool same = order->price == price && order->sl == sl && order->tp == tp;
      code =
          send({"modify", name, ticket, order->volume, price, sl, tp, ""}, same ? kRetNoChanges : kRetDone);
      what = "Order #" + std::to_string(ticket) + " at " + fixed(price, digits);
      if (newOrderDone(code)) order->price = price, order->sl = sl, order->tp = tp;
    }
  } else {
    return result(id, false, 0, 0, std::string(answer::kUnknownChange));
  }
  bool done = changeDone(code);
  printed.push_back(done ? "Velmora Charts: " + what + " (" + lastDescription_ + ")"
                         : "Velmora Charts: change refused (" + lastDescription_ + ")");
  lastBook_.clear();
  // Unlike a refused new order, a refused change still names its ticket, since that position or
  // order exists.
  return result(id, done, ticket, dealPrice, done ? what : lastDescription_);
}

}  // namespace vc::testing
