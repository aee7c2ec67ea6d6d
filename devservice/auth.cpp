// The device sign-in: start, the approval page, polling for the token, sign-out, session.
#include <fmt/format.h>

#include "devservice/context.h"
#include "devservice/page_parts.h"

namespace vc::dev {

namespace {

// Seconds: a sign-in code runs out after ten minutes, a token (below) after thirty days.
constexpr std::int64_t kCodeLifetime = 600;
constexpr std::int64_t kTokenLifetime = 30 * 24 * 3600;
// The wait in seconds that start() tells the program to keep. poll() is more lenient and turns
// away only calls less than one second apart.
constexpr int kPollInterval = 3;
const char* const kUserName = "Dev Trader";
const char* const kUserEmail = "dev@localhost";

// Makes a code for people to compare by eye, in the form "BCDF-GHJK". It is also the key of the
// device's entry in the "devices" document.
std::string newUserCode() {
  // Twenty consonants; without vowels a code hardly ever reads as a word.
  static const char letters[] = "BCDFGHJKLMNPQRSTVWXZ";
  std::string hex = randomHex(8);
  std::string code;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == 4) code.push_back('-');
    // Two hexadecimal digits, one random byte, choose each letter: "1f" is 31, 31 % 20 is 11, and
    // letters[11] is 'P'.
    code.push_back(letters[std::stoi(hex.substr(2 * i, 2), nullptr, 16) % 20]);
  }
  return code;
}

// The device entry for a device code, or null.
nlohmann::json* deviceByCode(Context& context, const std::string& deviceCode) {
  // Entries are keyed by user code and hold only the hash of the device code, so the search goes
  // through them all. The pointer leads into the document itself: writing through it changes the
  // state, and it must not be kept once entries are added or removed.
  auto& devices = context.state.doc("devices");
  std::string hash = secretHash(deviceCode);
  for (auto& [userCode, device] : devices.items())
    if (device.value("code_hash", "") == hash) return &device;
  return nullptr;
}

enum class Answer { Allow, Refuse };

// Allows or refuses a waiting, unexpired device; false when there is none under that code.
bool decide(Context& context, const std::string& userCode, Answer answer) {
  auto& devices = context.state.doc("devices");
  // A missing "expires" counts as 0 and so as run out. Because the state must still be "waiting",
  // the first decision stands: a refused device can't be allowed later, nor an approved one
  // refused.
  auto found = devices.find(userCode);
  if (found == devices.end() || found->value("state", "") != "waiting" ||
      found->value("expires", std::int64_t{0}) <= nowSeconds())
    return false;
  (*found)["state"] = answer == Answer::Allow ? "approved" : "refused";
  (*found)[answer == Answer::Allow ? "approved" : "refused"] = nowSeconds();
  context.state.save("devices");
  return true;
}

// The approval page is named under the address the program used (127.0.0.1 or localhost,
// as checked before routing), so that it lies on the program's own server address.
void start(Context& context, const httplib::Request& req, httplib::Response& res) {
  // The device code goes out in this answer alone; the state keeps its hash. The program holds on
  // to it for polling, while the short user code is the one shown to people.
  std::string deviceCode = randomHex(32);
  std::string userCode = newUserCode();
  std::int64_t now = nowSeconds();
  auto& devices = context.state.doc("devices");
  // With autoApprove the entry skips the page, and the first poll gets a token. A "last_poll" of 0
  // lies so far back that the first poll is never too fast.
  devices[userCode] = {{"code_hash", secretHash(deviceCode)},
                       {"state", context.options.autoApprove ? "approved" : "waiting"},
                       {"created", now},
                       {"expires", now + kCodeLifetime},
                       {"last_poll", 0}};
  context.state.save("devices");
  sendJson(res, 200,
           {{"device_code", deviceCode},
            {"user_code", userCode},
            {"verification_uri", "http://" + req.get_header_value("Host") + "/auth/device?code=" + userCode},
            {"interval", kPollInterval},
            {"expires_in", kCodeLifetime}});
}

// Trades an approved device code for a token, once. The checks run from final answers (unknown,
// run out, used, refused) to passing ones (too fast, still waiting), so a program can tell when to
// give up and when to ask again.
void poll(Context& context, const httplib::Request& req, httplib::Response& res) {
  auto body = jsonBody(req, res);
  if (!body) return;
  nlohmann::json* device = deviceByCode(context, body->value("device_code", ""));
  if (!device) return sendError(res, 400, "invalid_grant", "unknown sign-in code");
  std::int64_t now = nowSeconds();
  // Expiry is checked before the state, so even an approved code yields no token once its ten
  // minutes are over.
  if ((*device)["expires"].get<std::int64_t>() <= now) return sendError(res, 400, "expired_token", "");
  std::string state = (*device)["state"];
  if (state == "used") return sendError(res, 400, "invalid_grant", "that sign-in code was used already");
  if (state == "refused") return sendError(res, 403, "access_denied", "the sign-in was refused on the page");
  // Times are whole seconds: a second poll within the same clock second gives 0 and is too fast,
  // one in the next second gives 1 and passes. The time is stored in both cases, so a refused poll
  // counts as the latest one too.
  bool tooFast = now - (*device)["last_poll"].get<std::int64_t>() < 1;
  (*device)["last_poll"] = now;
  context.state.save("devices");
  if (tooFast) return sendError(res, 429, "slow_down", "");
  if (state != "approved") return sendError(res, 428, "authorization_pending", "");

  std::string token = randomHex(32);
  auto& sessions = context.state.doc("sessions");
  // The session is kept under the token's hash, the same key signedIn() works out from the
  // request's header. The token itself appears only in the answer below.
  sessions[secretHash(token)] = {
      {"name", kUserName}, {"email", kUserEmail}, {"created", now}, {"expires", now + kTokenLifetime}};
  // Saved before the code is marked as used. In the reverse order, a stop between the two saves
  // would leave a spent code without a session.
  context.state.save("sessions");
  (*device)["state"] = "used";
  context.state.save("devices");
  sendJson(res, 200, {{"token", token}, {"expires_in", kTokenLifetime}, {"name", kUserName}});
}

// Shows the state of a code and changes nothing; the decision comes with the form's POST. Expiry
// isn't looked at here, so a code that has run out can still show the buttons, and decide() then
// turns the press away.
void approvalPage(Context& context, const httplib::Request& req, httplib::Response& res) {
  std::string code = req.get_param_value("code");
  auto& devices = context.state.doc("devices");
  auto found = devices.find(code);
  std::string body;
  std::string state = found == devices.end() ? "" : found->value("state", "");
  if (found == devices.end()) {
    body = "<p>There is no sign-in waiting under that code.</p>";
  } else if (state == "refused") {
    // "approved" and "used" share the text of the next branch, since for the person at the page
    // both mean that the PC is allowed.
    body = "<p>This PC was not allowed. You can close this page.</p>";
  } else if (state != "waiting") {
    body = "<p>This PC is allowed already. You can close this page.</p>";
  } else {
    // The page token travels as a hidden field and comes back with either button, where
    // pageTokenOk() compares it.
    std::string fields = fmt::format(
        "<input type=hidden name=code value=\"{}\"><input type=hidden name=page_token value=\"{}\">",
        htmlEscape(code), htmlEscape(context.pageToken));
    // One form serves both buttons: the first posts to the form's own action, the second replaces
    // it through formaction.
    body = fmt::format(
        "<p>A PC asks to sign in to Velmora Charts. Check it shows this code:</p><p class=code>{}</p>"
        "<form method=post action=\"/auth/device/approve\">{}<button>Allow this PC</button> "
        "<button formaction=\"/auth/device/refuse\">Don't allow</button></form>",
        htmlEscape(code), fields);
  }
  res.set_content(pageDocument("Sign in this PC", body), "text/html; charset=utf-8");
}

// The approval page's two buttons.
void decideFromPage(Context& context, const httplib::Request& req, httplib::Response& res, Answer answer) {
  // Comes before decide(), so a form without the page token leaves the device as it was.
  if (!pageTokenOk(context, req, res)) return;
  std::string said = answer == Answer::Allow ? "This PC is allowed." : "This PC was not allowed.";
  bool decided = decide(context, req.get_param_value("code"), answer);
  res.set_content(
      pageDocument("Sign in this PC", decided ? "<p>" + said + " You can close this page.</p>"
                                              : "<p>That sign-in code isn't waiting any more.</p>"),
      "text/html; charset=utf-8");
}

}  // namespace

// Each handler takes the state's mutex before anything else and holds it to the end, because the
// helpers above read and change the shared documents without locking. The handlers keep a
// reference to the context, which must therefore outlive the server.
void addAuthRoutes(httplib::Server& server, Context& context) {
  server.Post("/auth/device/start", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    start(context, req, res);
  });
  server.Post("/auth/device/token", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    poll(context, req, res);
  });
  server.Get("/auth/device", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    approvalPage(context, req, res);
  });
  server.Post("/auth/device/approve", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    decideFromPage(context, req, res, Answer::Allow);
  });
  server.Post("/auth/device/refuse", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    decideFromPage(context, req, res, Answer::Refuse);
  });
  // For scripts and tests: {"user_code": "…"}.
  server.Post("/dev/approve", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (!devCallOk(req, res)) return;
    auto body = jsonBody(req, res);
    if (!body) return;
    if (!decide(context, body->value("user_code", ""), Answer::Allow))
      return sendError(res, 404, "not_found", "no such sign-in");
    sendJson(res, 200, nlohmann::json::object());
  });
  server.Post("/auth/device/revoke", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    if (!signedIn(context, req, res)) return;
    std::string header = req.get_header_value("Authorization");
    // signedIn() has already found the "Bearer " prefix, seven characters long, so the rest of the
    // header is the token. Erasing its hash ends this session only; other sessions stay signed in.
    context.state.doc("sessions").erase(secretHash(header.substr(7)));
    context.state.save("sessions");
    sendJson(res, 200, nlohmann::json::object());
  });
  server.Get("/auth/session", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(context.state.mutex);
    auto session = signedIn(context, req, res);
    if (!session) return;
    const auto& plan = planOf(context);
    // A plan without "files" gives null for "imports", the same as a plan without a limit.
    sendJson(res, 200,
             {{"user", {{"name", session->value("name", "")}, {"email", session->value("email", "")}}},
              {"plan",
               {{"label", plan.value("label", "")},
                {"limits",
                 {{"imports", plan.value("files", nlohmann::json())}, {"importMB", plan.value("mb", 0)}}}}},
              {"expires_at", rfc3339(session->value("expires", std::int64_t{0}))}});
  });
}

}  // namespace vc::dev
