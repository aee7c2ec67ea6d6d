// The MetaTrader relay: the heartbeat hands out the orders queued for its account once,
// results come back; orders are queued from the page or with POST /dev/orders.
#include "core/numbers.h"
#include "devservice/context.h"
#include "devservice/orders.h"

namespace vc::dev {

namespace {

// Adds both members in memory if they are missing, so that callers can index them at once. The
// reference points into the shared document: use it under the state's mutex, and save "mt5" after
// a change.
nlohmann::json& mt5State(Context& context) {
  auto& doc = context.state.doc("mt5");
  if (!doc.contains("accounts")) doc["accounts"] = nlohmann::json::object();
  if (!doc.contains("orders")) doc["orders"] = nlohmann::json::array();
  return doc;
}

void heartbeat(Context& context, const httplib::Request& req, httplib::Response& res) {
  auto body = jsonBody(req, res);
  if (!body) return;
  const auto& account = (*body)["account"];
  // The null default makes a missing login fail the integer test, as do "51234567" sent as text
  // and 51234567.0. The test must come before get, which throws on a value that isn't a number.
  if (!account.is_object() || !account.value("login", nlohmann::json()).is_number_integer() ||
      account["login"].get<std::int64_t>() < 1)
    return sendError(res, 400, "bad_request", "\"account\" needs a login");
  std::int64_t login = account["login"];
  auto& state = mt5State(context);
  // JSON object keys are texts, hence to_string. The first heartbeat of a login creates its entry,
  // later ones overwrite it.
  auto& seen = state["accounts"][std::to_string(login)];
  seen["account"] = account;
  seen["at"] = nowSeconds();
  // A heartbeat without a book keeps the one stored before.
  if (body->contains("book")) seen["book"] = (*body)["book"];

  // Each order goes out once, so that MetaTrader never receives it twice from here.
  nlohmann::json orders = nlohmann::json::array();
  for (auto& order : state["orders"]) {
    if (order.value("state", "") != "queued" || order.value("login", std::int64_t{0}) != login) continue;
    orders.push_back(orderForHeartbeat(order));
    // The state changes before the answer leaves, so the next heartbeat passes this order over
    // even if the answer got lost; it then stays "sent" until a result comes.
    order["state"] = "sent";
    order["sent_at"] = nowSeconds();
  }
  context.state.save("mt5");
  sendJson(res, 200, {{"orders", orders}});
}

void result(Context& context, const httplib::Request& req, httplib::Response& res) {
  auto body = jsonBody(req, res);
  if (!body) return;
  // An id that is missing or isn't a text becomes empty and ends in the 404 below.
  std::string id = body->value("id", nlohmann::json()).is_string() ? (*body)["id"].get<std::string>() : "";
  auto& orders = mt5State(context)["orders"];
  auto order =
      std::find_if(orders.begin(), orders.end(), [&](const auto& o) { return o.value("id", "") == id; });
  if (id.empty() || order == orders.end()) return sendError(res, 404, "not_found", "no such order");
  // Only a JSON true means done; a missing "ok", 1 or "true" as text marks the order failed. A
  // later result for the same id replaces this one.
  bool ok = body->value("ok", nlohmann::json()).is_boolean() && (*body)["ok"].get<bool>();
  (*order)["state"] = ok ? "done" : "failed";
  (*order)["result"] = *body;
  (*order)["result_at"] = nowSeconds();
  context.state.save("mt5");
  sendJson(res, 200, nlohmann::json::object());
}

// A refused input returns from the first line with makeOrder's message, before anything is stored.
// On success `made` gets a copy of the stored order, its id and "queued" state included.
Status queue(Context& context, const nlohmann::json& input, nlohmann::json* made = nullptr) {
  VC_TRY_ASSIGN(auto order, makeOrder(input));
  order["state"] = "queued";
  mt5State(context)["orders"].push_back(order);
  context.state.save("mt5");
  if (made) *made = order;
  return {};
}

// The page's form sends texts; numbers are read here, empty ones left out.
nlohmann::json orderFromForm(const httplib::Request& req) {
  nlohmann::json input = {{"symbol", req.get_param_value("symbol")},
                          {"side", req.get_param_value("side")},
                          {"type", req.get_param_value("type")}};
  // Text that doesn't parse goes on as text: "abc" as volume makes makeOrder answer that the
  // volume is a number of lots, where leaving it out would hide a mistyped price. An empty ticket
  // becomes makeOrder's 0, an empty price, sl or tp its null.
  auto number = [&](const char* key, bool whole) {
    std::string text = req.get_param_value(key);
    if (text.empty()) return;
    if (whole) {
      if (auto value = parseInteger(text)) input[key] = *value;
    } else if (auto value = parseDecimal(text)) {
      input[key] = *value;
    }
    if (!input.contains(key)) input[key] = text;  // refused by makeOrder
  };
  // Login and ticket are read whole because makeOrder takes only JSON integers for them.
  number("login", true);
  number("ticket", true);
  number("volume", false);
  number("price", false);
  number("sl", false);
  number("tp", false);
  return input;
}

}  // namespace

// Each handler takes the state's mutex first and holds it to the end, since the helpers above
// don't lock. The handlers keep references to `context`, which must outlive the server.
void addMt5Routes(httplib::Server& server, Context& context) {
  server.Post("/api/mt5/heartbeat", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (signedIn(context, req, res)) heartbeat(context, req, res);
  });
  server.Post("/api/mt5/result", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (signedIn(context, req, res)) result(context, req, res);
  });
  server.Post("/dev/orders", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (!devCallOk(req, res)) return;
    auto body = jsonBody(req, res);
    if (!body) return;
    nlohmann::json order;
    if (auto queued = queue(context, *body, &order); !queued)
      return sendError(res, 400, "bad_order", queued.error().message);
    sendJson(res, 200, order);
  });
  server.Post("/dev/orders/form", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (!pageTokenOk(context, req, res)) return;
    if (auto queued = queue(context, orderFromForm(req)); !queued) {
      res.status = 400;
      res.set_content(queued.error().message, "text/plain; charset=utf-8");
      return;
    }
    // After a 303 the browser fetches the page with GET, so a reload doesn't queue the order
    // again; "#orders" is the heading above the form.
    res.set_redirect("/#orders", 303);
  });
}

}  // namespace vc::dev
