// The trade journal: POST /api/journal/account {"account": …, "trades": […]}.
#include "devservice/context.h"

namespace vc::dev {

namespace {

std::string textMember(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

void receive(Context& context, const httplib::Request& req, httplib::Response& res) {
  if (!planOf(context).value("journal", true))
    return sendError(res, 403, "journal_unavailable", "the trade journal isn't part of your plan");
  auto body = jsonBody(req, res);
  if (!body) return;
  // A missing member reads as null here, so the is_object and is_array checks below refuse it like
  // one of the wrong type.
  const auto& account = (*body)["account"];
  const auto& trades = (*body)["trades"];
  if (!account.is_object() || textMember(account, "platform").empty() || textMember(account, "login").empty())
    return sendError(res, 400, "bad_request", "\"account\" needs a platform and a login");
  if (!trades.is_array()) return sendError(res, 400, "bad_request", "\"trades\" must be a list");

  // The server may be absent: "mt5", "51234567" and "ICMarketsSC-Demo" give
  // "mt5:51234567@ICMarketsSC-Demo", while without a server the key ends in "@". All three parts
  // count, so the same login on two servers is two journals.
  std::string key = textMember(account, "platform") + ":" + textMember(account, "login") + "@" +
                    textMember(account, "server");
  auto& entry = context.state.doc("journal")[key];
  entry["account"] = account;
  entry["at"] = nowSeconds();
  if (!entry.contains("trades")) entry["trades"] = nlohmann::json::object();
  int saved = 0;
  for (const auto& trade : trades) {
    std::string id = trade.is_object() ? textMember(trade, "id") : std::string();
    // A trade without a text id has no key to be stored under; it is skipped and the rest of the
    // upload still counts.
    if (id.empty()) continue;
    // Keyed by id, a trade sent again replaces its older form, and trades absent from this upload
    // stay. An id that comes twice in one upload counts twice in `saved` but leaves one entry.
    entry["trades"][id] = trade;
    ++saved;
  }
  // How many uploads came and what the last one saved, for tests and the page.
  entry["uploads"] = entry.value("uploads", 0) + 1;
  entry["last_saved"] = saved;
  context.state.save("journal");
  sendJson(res, 200, {{"saved", saved}, {"account", key}, {"journal_url", context.address + "/#journal"}});
}

}  // namespace

void addJournalRoutes(httplib::Server& server, Context& context) {
  server.Post("/api/journal/account", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (signedIn(context, req, res)) receive(context, req, res);
  });
}

}  // namespace vc::dev
