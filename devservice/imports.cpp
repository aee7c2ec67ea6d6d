// Imports: the list with the plan's limits, CSV uploads and live candles.
#include <fmt/format.h>

#include "core/numbers.h"
#include "devservice/context.h"
#include "devservice/csv_peek.h"

namespace vc::dev {

namespace {

// Live bars kept per name; the oldest go first.
constexpr std::size_t kLiveBarsKept = 20;

// Gives the stored list itself, not a copy, so changes reach the state directly. Callers hold the
// state's mutex.
nlohmann::json& importsOf(Context& context) {
  return context.state.doc("imports", nlohmann::json::array());
}

void list(Context& context, httplib::Response& res) {
  const auto& plan = planOf(context);
  sendJson(res, 200,
           {{"files", importsOf(context)},
            {"limits", {{"files", plan.value("files", nlohmann::json())}, {"mb", plan.value("mb", 0)}}}});
}

// Every check comes before the list is touched, so a refused upload leaves the earlier import of
// that name as it was.
void importBars(Context& context, const httplib::Request& req, httplib::Response& res) {
  std::string name = req.get_param_value("name");
  if (name.empty()) return sendError(res, 400, "bad_request", "the import needs a name");
  const auto& plan = planOf(context);
  std::int64_t limitMB = plan.value("mb", 0);
  // A limit of 0, or none, means any size. It is tested first, which spares reading an oversized
  // file.
  if (limitMB > 0 && req.body.size() > static_cast<std::size_t>(limitMB) * 1000000)
    return sendError(res, 413, "", fmt::format("files on this plan can be up to {} MB", limitMB));

  std::string zone = req.get_param_value("zone");
  auto summary = peekCsv(req.body, zone);
  if (!summary) return sendError(res, 422, "unreadable_csv", summary.error().message);

  auto& imports = importsOf(context);
  auto existing =
      std::find_if(imports.begin(), imports.end(), [&](const auto& i) { return i["name"] == name; });
  const auto& files = plan.value("files", nlohmann::json());
  // The count matters only for a new name. With a limit of 1 and one file stored, a second name is
  // refused, but uploading the first again replaces it. A limit that isn't an integer, such as
  // null, allows any number.
  if (existing == imports.end() && files.is_number_integer() && imports.size() >= files.get<std::size_t>())
    return sendError(
        res, 403, "plan_limit",
        fmt::format("your plan keeps up to {} files. Delete one on Velmora Charts first", files.dump()));

  double shift = 0;
  if (std::string text = req.get_param_value("shift"); !text.empty()) {
    auto given = parseDecimal(text);
    if (!given) return sendError(res, 400, "bad_request", "the shift isn't a number");
    shift = *given;
  }
  nlohmann::json file = {{"name", name},
                         {"symbol", name},
                         {"bars", summary->bars},
                         {"tf", summary->tf},
                         {"from", summary->from},
                         {"to", summary->to},
                         {"format", summary->format},
                         {"session", req.get_param_value("session")},
                         {"shift", shift},
                         {"zone", zone},
                         {"bytes", req.body.size()},
                         {"at", nowSeconds()}};
  if (existing != imports.end())
    *existing = file;
  else
    imports.push_back(file);
  context.state.save("imports");
  sendJson(res, 200, file);
}

bool validBar(const nlohmann::json& bar) {
  if (!bar.is_array() || bar.size() != 6) return false;
  return std::all_of(bar.begin(), bar.end(), [](const auto& n) { return n.is_number(); });
}

void importLive(Context& context, const httplib::Request& req, httplib::Response& res) {
  std::string name = req.get_param_value("name");
  if (name.empty()) return sendError(res, 400, "bad_request", "live candles need the import's name");
  auto body = jsonBody(req, res);
  if (!body) return;
  const auto& bars = (*body)["bars"];
  if (!bars.is_array() || bars.empty() || !std::all_of(bars.begin(), bars.end(), validBar))
    return sendError(res, 400, "bad_request",
                     "\"bars\" must be a list of [time, open, high, low, close, volume]");

  // Indexing creates the entry when it is missing, so this waits until the bars have been checked.
  auto& live = context.state.doc("live")[name];
  // The map sorts by time and keeps one bar per time, the newly sent one winning. With 20 stored
  // and 2 sent, one of them repeating the last time, 21 remain and the oldest is skipped.
  std::map<double, nlohmann::json> byTime;
  if (live.contains("bars"))
    for (const auto& bar : live["bars"]) byTime[bar[0].get<double>()] = bar;
  for (const auto& bar : bars) byTime[bar[0].get<double>()] = bar;
  nlohmann::json kept = nlohmann::json::array();
  // The comparison keeps the unsigned subtraction from wrapping when there are fewer bars than the
  // limit.
  std::size_t skip = byTime.size() > kLiveBarsKept ? byTime.size() - kLiveBarsKept : 0;
  for (const auto& [time, bar] : byTime)
    if (skip > 0)
      --skip;
    else
      kept.push_back(bar);
  live = {{"bars", kept}, {"at", nowSeconds()}};
  context.state.save("live");
  // Counts the bars sent, including those that replaced a stored bar or were dropped as too old.
  sendJson(res, 200, {{"received", bars.size()}});
}

}  // namespace

// The handlers keep a reference to the context, which must outlive the server. The server may run
// them in several threads at once, so each holds the mutex from the sign-in check until its reply
// is filled in.
void addImportRoutes(httplib::Server& server, Context& context) {
  server.Get("/api/imports/info", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (signedIn(context, req, res)) list(context, res);
  });
  server.Post("/api/import/bars", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (signedIn(context, req, res)) importBars(context, req, res);
  });
  server.Post("/api/import/live", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (signedIn(context, req, res)) importLive(context, req, res);
  });
}

}  // namespace vc::dev
