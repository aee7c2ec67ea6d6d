// The page at "/": what the service has received, and a form to queue an order.
#include <fmt/format.h>

#include "devservice/context.h"
#include "devservice/page_parts.h"

namespace vc::dev {

namespace {

using Rows = std::vector<std::vector<std::string>>;

// A member as plain text: strings as they are, other values as JSON, absent as empty.
std::string cell(const nlohmann::json& object, const char* key) {
  // The contains check must precede the index: on a const object, reading an absent key with [] is
  // undefined.
  if (!object.is_object() || !object.contains(key) || object[key].is_null()) return {};
  const auto& value = object[key];
  // Text with broken UTF-8 inside a dumped value gets replacement characters; the default handler
  // would throw and cost the whole page.
  return value.is_string() ? value.get<std::string>()
                           : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A time as the page shows it, "2026-01-05 10:00:00Z": the blank lets a narrow column wrap it.
std::string shownTime(std::string rfc3339Text) {
  // Index 10 is the place right after "2026-01-05". Shorter texts, such as the empty cell of an
  // open trade, and texts of another shape pass unchanged.
  if (rfc3339Text.size() > 10 && rfc3339Text[10] == 'T') rfc3339Text[10] = ' ';
  return rfc3339Text;
}

// Gives an empty cell for a time that is absent, not an integer, zero or negative, so an unset
// time doesn't show as 1970.
std::string when(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_number_integer()) return {};
  std::int64_t t = object[key];
  return t > 0 ? shownTime(rfc3339(t)) : std::string();
}

std::string devices(Context& context) {
  Rows rows;
  // Cells are collected as plain text here and in the sections below, because htmlTable escapes
  // them; escaping twice would show the entities themselves.
  for (const auto& [code, device] : context.state.doc("devices").items())
    rows.push_back({code, cell(device, "state"), when(device, "created"), when(device, "approved")});
  return "<h2 id=devices>Devices</h2>" + htmlTable({"Code", "State", "Asked", "Approved"}, rows);
}

std::string imports(Context& context) {
  Rows rows;
  // This document is a list, so an empty array is passed. State::doc drops a file whose type
  // differs from that value and keeps the first result in memory, so every caller has to name the
  // same type.
  for (const auto& file : context.state.doc("imports", nlohmann::json::array()))
    rows.push_back({cell(file, "name"), cell(file, "bars"), cell(file, "tf"), when(file, "from"),
                    when(file, "to"), cell(file, "format"), cell(file, "zone"), cell(file, "session"),
                    cell(file, "shift")});
  const auto& plan = planOf(context);
  // This paragraph doesn't pass through htmlTable, so its values are escaped here. The default
  // plan reads "Plan Development: 20 files, up to 50 MB each."; a null or missing "files" reads
  // "any number of".
  std::string limits = fmt::format(
      "<p>Plan {}: {} files, up to {} MB each.</p>", htmlEscape(cell(plan, "label")),
      htmlEscape(plan.value("files", nlohmann::json()).is_null() ? "any number of" : cell(plan, "files")),
      htmlEscape(cell(plan, "mb")));
  return "<h2 id=imports>Imports</h2>" + limits +
         htmlTable({"Name", "Bars", "TF", "From", "To", "Format", "Zone", "Session", "Shift"}, rows);
}

std::string liveBars(Context& context) {
  Rows rows;
  for (const auto& [name, live] : context.state.doc("live").items()) {
    // Skips imports that have no live bars yet; back() below needs at least one.
    if (!live.contains("bars") || live["bars"].empty()) continue;
    const auto& last = live["bars"].back();
    rows.push_back({name, std::to_string(live["bars"].size()), last.dump(), when(live, "at")});
  }
  return "<h2 id=live>Live bars</h2>" +
         htmlTable({"Import", "Bars kept", "Newest [t,o,h,l,c,v]", "Received"}, rows);
}

std::string journal(Context& context) {
  Rows accounts, rows;
  for (const auto& [key, entry] : context.state.doc("journal").items()) {
    // The choice between a member and a temporary yields a copy, which the const reference keeps
    // alive for the rest of the loop body. `result` in metaTrader works the same way.
    const auto& account = entry.contains("account") ? entry["account"] : nlohmann::json::object();
    std::size_t count = entry.contains("trades") ? entry["trades"].size() : 0;
    // Cells are matched to headings by position alone, so a new column has to be added at the same
    // place in the row and in the header list.
    accounts.push_back({key, cell(account, "company"), cell(account, "mode"), cell(account, "currency"),
                        cell(account, "balance"), cell(account, "equity"), cell(account, "deposits"),
                        cell(account, "zone"), std::to_string(count), cell(entry, "uploads"),
                        when(entry, "at")});
    if (!entry.contains("trades")) continue;
    // All accounts share one trade table, so the account's key is repeated in front of each trade.
    for (const auto& [id, trade] : entry["trades"].items())
      rows.push_back({key, id, cell(trade, "symbol"), cell(trade, "asset_class"), cell(trade, "direction"),
                      cell(trade, "volume"), cell(trade, "entry_price"), cell(trade, "exit_price"),
                      cell(trade, "status"), shownTime(cell(trade, "opened_at")),
                      shownTime(cell(trade, "closed_at")), cell(trade, "net_pnl"),
                      cell(trade, "exit_reason")});
  }
  return "<h2 id=journal>Journal</h2><h3>Accounts</h3>" +
         htmlTable({"Account", "Company", "Mode", "Currency", "Balance", "Equity", "Deposits", "Zone",
                    "Trades", "Uploads", "Last upload"},
                   accounts) +
         "<h3>Trades</h3>" +
         htmlTable({"Account", "Trade", "Symbol", "Class", "Direction", "Volume", "Entry", "Exit", "Status",
                    "Opened", "Closed", "Net P&L", "Exit reason"},
                   rows);
}

std::string metaTrader(Context& context) {
  // Read directly, not through mt5State, hence the contains checks: showing the page adds no
  // "accounts" or "orders" to the document.
  auto& doc = context.state.doc("mt5");
  Rows accounts, orders;
  if (doc.contains("accounts"))
    for (const auto& [login, seen] : doc["accounts"].items())
      accounts.push_back(
          {login, cell(seen["account"], "server"), cell(seen["account"], "mode"), when(seen, "at")});
  if (doc.contains("orders"))
    for (const auto& order : doc["orders"]) {
      // Until a result is reported, the empty object leaves the last three cells blank.
      const auto& result = order.contains("result") ? order["result"] : nlohmann::json::object();
      orders.push_back({cell(order, "id"), cell(order, "login"), cell(order, "side"), cell(order, "volume"),
                        cell(order, "symbol"), cell(order, "type"), cell(order, "state"),
                        cell(result, "message"), cell(result, "price"), cell(result, "ticket")});
    }
  // The field names are those that orderFromForm reads, and the options, sent as their own text,
  // have to stay within the sides and types makeOrder accepts. The hidden page_token goes with the
  // post, where pageTokenOk decides whether the order is queued.
  std::string form = fmt::format(
      "<form method=post action=\"/dev/orders/form\"><input type=hidden name=page_token value=\"{}\">"
      "Login <input name=login size=10> Symbol <input name=symbol size=10> "
      "<select name=side><option>buy</option><option>sell</option></select> "
      "<select "
      "name=type><option>market</option><option>limit</option><option>stop</option><option>close</option>"
      "<option>modify</option><option>cancel</option></select> Volume <input name=volume size=5 "
      "value=\"0.01\"> "
      "Price <input name=price size=8> SL <input name=sl size=8> TP <input name=tp size=8> "
      "Ticket <input name=ticket size=10> <button>Queue order</button></form>",
      htmlEscape(context.pageToken));
  // The form is joined in beside the table because it is markup, which htmlTable would escape. The
  // heading ids are link targets: the form's redirect leads to "#orders", the journal's answer
  // names "#journal".
  return "<h2 id=mt5>MetaTrader accounts</h2>" +
         htmlTable({"Login", "Server", "Mode", "Last heartbeat"}, accounts) +
         "<h2 id=orders>Orders and results</h2>" + form +
         htmlTable(
             {"Order", "Login", "Side", "Volume", "Symbol", "Type", "State", "Result", "Price", "Ticket"},
             orders);
}

}  // namespace

void addPage(httplib::Server& server, Context& context) {
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    // One lock spans all five sections, so they show the same moment, and no handler changes a
    // document while references into it are in use.
    std::lock_guard lock(context.state.mutex);
    std::string body =
        devices(context) + imports(context) + liveBars(context) + journal(context) + metaTrader(context);
    // Without it the browser could show a stored copy after the form's redirect, without the order
    // just queued.
    res.set_header("Cache-Control", "no-store");
    res.set_content(pageDocument("Velmora Charts development service", body), "text/html; charset=utf-8");
  });
}

}  // namespace vc::dev
