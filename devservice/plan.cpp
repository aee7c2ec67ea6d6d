// The plan's limits, settable for tests: POST /dev/plan {"label", "files", "mb", "journal"}.
#include "devservice/context.h"

namespace vc::dev {

namespace {

// Stands in until a plan is stored, and its being an object decides which plan file is accepted.
const nlohmann::json kDefaultPlan = {{"label", "Development"}, {"files", 20}, {"mb", 50}, {"journal", true}};

}  // namespace

const nlohmann::json& planOf(Context& context) {
  return context.state.doc("plan", kDefaultPlan);
}

void addPlanRoutes(httplib::Server& server, Context& context) {
  server.Post("/dev/plan", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (!devCallOk(req, res)) return;
    auto body = jsonBody(req, res);
    if (!body) return;
    auto& plan = context.state.doc("plan", kDefaultPlan);
    // A member left out keeps its value: {"journal": false} closes the journal and leaves "files"
    // at 20. Other members are ignored, and values are stored as they come.
    for (const char* key : {"label", "files", "mb", "journal"})
      if (body->contains(key)) plan[key] = (*body)[key];
    context.state.save("plan");
    sendJson(res, 200, plan);
  });
}

}  // namespace vc::dev
