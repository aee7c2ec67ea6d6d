/*
 * Serves a one-time MetaTrader sign-in form over HTTP on a loopback port and hands what is
 * submitted to an action supplied by the caller. A GET on /mt5 shows the form and a POST to the
 * same path carries it back; both must present the random token made for this form. A failed check
 * or action shows the form again with its error, while a success marks the form used and schedules
 * its stop. Handlers, timer and caller's handle meet in one shared state, whose stop may come from
 * success, expiry or the caller and takes effect once. The last two functions add the saving and
 * starting, the opening of the browser and, for the command line, the wait for the outcome.
 */
#include "metatrader/signin_form.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/program_name.h"
#include "core/text.h"
#include "core/window.h"
#include "metatrader/addon_install.h"
#include "metatrader/signin_form_server.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/signals.h"
#include "store/signin.h"

namespace vc {

namespace {

// Sent with 403 whenever the token is missing or doesn't match. A page left from an earlier run
// gets this too, as each form draws a new token.
constexpr const char* kExpired = "This sign-in link has expired. Start VelmoraCharts.exe again.";
constexpr const char* kUsed = "This sign-in link was already used.";
constexpr const char* kTooLarge = "The sign-in form sent more than it can hold.";
constexpr const char* kBroken = "The sign-in form arrived broken. Try again.";

// How long `mt5 login` stays after a sign-in, for the success page to reach the browser.
constexpr std::chrono::milliseconds kPageOnItsWay{500};

// The form's four fields take a few hundred bytes.
constexpr std::size_t kBodyLimit = 16 * 1024;

constexpr const char* kStyle =
    "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
    "background:#0b0b0c;color:#e8e8e8;font:15px system-ui,-apple-system,'Segoe UI',sans-serif}"
    ".card{background:#141416;border:1px solid #2a2a2e;border-radius:12px;padding:28px;"
    "width:min(420px,90%);box-sizing:border-box}"
    "h1{font-size:18px;color:#d4af37;margin:0 0 8px}"
    "p{color:#9a9aa0;font-size:13px;margin:0 0 18px}"
    "label{display:block;color:#c8c8cc;margin:12px 0 6px}"
    "input{width:100%;box-sizing:border-box;background:#0e0e10;border:1px solid #33333a;border-radius:8px;"
    "padding:10px;color:#e8e8e8;font:inherit}"
    "button{width:100%;margin-top:20px;background:#d4af37;color:#111;font-weight:600;border:0;"
    "border-radius:8px;padding:11px;font:inherit;font-weight:600;cursor:pointer}"
    ".err{color:#f85149;margin-top:14px}";

// Compares every byte, so that the time taken says nothing about where a guess went wrong.
bool sameToken(const std::string& given, const std::string& token) {
  // The early return tells only that the lengths differ, and the length is the same for each form:
  // 16 random bytes as 32 hex digits. An empty token is refused here.
  if (given.size() != token.size()) return false;
  unsigned char difference = 0;
  // Differences gather by OR, so a later match can't clear an earlier mismatch: 'a' against 'c'
  // leaves 2, and the result stays nonzero to the end.
  for (std::size_t i = 0; i < token.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ token[i]);
  return difference == 0;
}

// The state shared by the server's tasks: the server, its token, the once-only stop.
struct FormState {
  explicit FormState(FormServerLimits limits) : server(limits) {}

  FormServer server;
  std::string token;
  mt5Action action;
  FormTimes times;
  std::mutex actionMutex;         // one submission's action at a time
  // Written under actionMutex but read without it when the form is shown, hence atomic.
  std::atomic<bool> used{false};  // set by the one successful submission
  std::function<void()> visited;
  std::once_flag visitedOnce;
  std::once_flag stopOnce;
  std::mutex mutex;
  std::condition_variable stopped;
  bool isStopped = false;

  void wasVisited() {
    std::call_once(visitedOnce, [this] {
      if (visited) visited();
    });
  }

  // Can be called from several threads and more than once; later callers wait for the first to
  // finish, then return. It counts as a visit too, so the visited callback runs even if no browser
  // ever came.
  void stop() {
    wasVisited();
    std::call_once(stopOnce, [this] {
      {
        // The flag changes under the mutex, so the timer can't test it, miss the notification and
        // then sleep out its whole lifetime.
        std::lock_guard lock(mutex);
        isStopped = true;
      }
      stopped.notify_all();
      server.stop();
    });
  }
};

void answerText(httplib::Response& res, int status, const char* text) {
  res.status = status;
  res.set_content(text, "text/plain; charset=utf-8");
}

void showForm(httplib::Response& res, const FormState& state, const mt5Sign& values,
              const std::string& error) {
  res.status = 200;
  // The page holds the token and the values typed so far, so the browser must not keep a copy, and
  // no other page may show it in a frame.
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Frame-Options", "DENY");
  res.set_content(formPage(state.token, values, error), "text/html; charset=utf-8");
}

void showEmptyForm(FormState& state, const httplib::Request& req, httplib::Response& res) {
  if (!sameToken(req.get_param_value("t"), state.token)) return answerText(res, 403, kExpired);
  // Comes after the token check, so a stray request without the token doesn't trigger the visited
  // callback while the real browser is still on its way.
  state.wasVisited();
  if (state.used) return answerText(res, 409, kUsed);
  showForm(res, state, {}, "");
}

// The submitted body, or nothing when it was refused (413 past the limit, 400 when broken).
std::optional<std::string> readBody(const httplib::ContentReader& reader, httplib::Response& res) {
  std::string body;
  bool tooLarge = false;
  // Past the limit the rest is still read (within the connection's own limits), so that the
  // client is there to receive the answer.
  bool whole = reader([&](const char* data, std::size_t size) {
    // Once set, tooLarge stays set. With 16000 bytes held, a chunk of 500 makes 16500, past 16384;
    // a following chunk of 10 would fit again but must not be appended after the gap.
    tooLarge = tooLarge || body.size() + size > kBodyLimit;
    if (!tooLarge) body.append(data, size);
    return true;
  });
  if (whole && !tooLarge) return body;
  // The server itself refuses a declared length past the limit with 413.
  if (tooLarge || res.status == 413)
    answerText(res, 413, kTooLarge);
  else
    answerText(res, 400, kBroken);
  return std::nullopt;
}

// Stops the form after a delay instead of at once, because the success page is sent only after the
// handler returns. The weak pointer lets the state go earlier if something else has already
// stopped the form.
void runAfterSuccess(const std::shared_ptr<FormState>& state) {
  std::weak_ptr<FormState> weak = state;
  std::thread([weak, delay = state->times.afterSuccess] {
    std::this_thread::sleep_for(delay);
    if (auto alive = weak.lock()) alive->stop();
  }).detach();
}

// A submission carries its token among the fields; the address's query doesn't count then.
void takeSubmission(const std::shared_ptr<FormState>& state, httplib::Response& res,
                    const httplib::ContentReader& reader) {
  auto body = readBody(reader, res);
  if (!body) return;
  httplib::Params fields;
  httplib::detail::parse_query_text(*body, fields);
  // A missing field reads as an empty string, so a missing token fails the comparison and the
  // other fields are left to validateMT5 to judge.
  auto field = [&](const char* name) {
    auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
  };
  if (!sameToken(field("t"), state->token)) return answerText(res, 403, kExpired);
  // Held through the action to the setting of used. Of two submissions sent together, the second
  // waits: it gets 409 if the first succeeded, or its own try if the first failed. The token is
  // checked before this, so a wrong one never waits for a running action.
  std::lock_guard one(state->actionMutex);
  if (state->used) return answerText(res, 409, kUsed);
  Mt5Checked checked = validateMT5(field("login"), field("server"), field("password"), field("symbol"));
  if (!checked.error.empty()) return showForm(res, *state, checked.values, checked.error);
  // A failed action leaves used unset, so the same page and token serve for another try.
  if (auto done = state->action(checked.values); !done)
    return showForm(res, *state, checked.values, done.error().message);
  state->used = true;
  res.status = 200;
  res.set_content(successPage(checked.values.login), "text/html; charset=utf-8");
  runAfterSuccess(state);
}

}  // namespace

// Builds the form with the earlier values filled in, except the password, which must be typed
// again after an error. Token, values and error all pass through htmlEscape, since they land
// inside attributes or markup.
std::string formPage(const std::string& token, const mt5Sign& values, const std::string& error) {
  std::string page =
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>Sign in to MetaTrader · Velmora Charts</title><style>" +
      std::string(kStyle) +
      "</style></head><body><div class=\"card\"><form method=\"post\" action=\"/mt5\">"
      "<h1>Sign in to MetaTrader 5</h1>"
      "<p>Any broker: Exness, IC Markets, XM, FOREX.com… Your password stays on this PC, encrypted for your "
      "Windows account. It is never sent to Velmora Charts.</p>"
      "<input type=\"hidden\" name=\"t\" value=\"" +
      htmlEscape(token) +
      "\">"
      "<label for=\"login\">Account number (login)</label>"
      "<input id=\"login\" name=\"login\" type=\"text\" inputmode=\"numeric\" autocomplete=\"username\" "
      "required "
      "value=\"" +
      htmlEscape(values.login) +
      "\">"
      "<label for=\"password\">Password</label>"
      "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\" required>"
      "<label for=\"server\">Server (as MetaTrader shows it)</label>"
      "<input id=\"server\" name=\"server\" type=\"text\" required placeholder=\"e.g. Exness-MT5Real8\" "
      "value=\"" +
      htmlEscape(values.server) +
      "\">"
      "<label for=\"symbol\">First chart symbol</label>"
      "<input id=\"symbol\" name=\"symbol\" type=\"text\" placeholder=\"EURUSD\" value=\"" +
      htmlEscape(values.symbol) +
      "\">"
      "<button type=\"submit\">Sign in and start MetaTrader</button>";
  if (!error.empty()) page += "<div class=\"err\">" + htmlEscape(error) + "</div>";
  page += "</form></div></body></html>";
  return page;
}

// The extra h1 rule follows kStyle and has the same specificity, so it wins and turns the heading
// green.
std::string successPage(const std::string& login) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<title>Sign in to MetaTrader · Velmora Charts</title><style>" +
         std::string(kStyle) +
         "h1{color:#3fb950}</style></head><body><div class=\"card\">"
         "<h1>✓ MetaTrader 5 is starting, signed in to " +
         htmlEscape(login) +
         "</h1>"
         "<p>VelmoraChartsLink runs with it. From now on VelmoraCharts.exe starts it for you. You can close "
         "this "
         "window.</p></div></body></html>";
}

// A local page that sends the browser on to the address at once, with a link in case the refresh
// is not followed. The address is escaped because it is placed in two attributes.
std::string openerPage(const std::string& address) {
  std::string escaped = htmlEscape(address);
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"refresh\" content=\"0;url=" +
         escaped + "\"><title>Sign in to MetaTrader · Velmora Charts</title></head><body><a href=\"" +
         escaped + "\">Open the MetaTrader sign-in</a></body></html>";
}

// Returns as soon as the form is listening; the action runs later, on a server thread. The caller
// learns of a success only through that action.
Result<FormHandle> mt5Form(mt5Action action, FormTimes times, std::function<void()> visited) {
  VC_TRY_ASSIGN(auto random, randomBytes(16));
  auto state = std::make_shared<FormState>(FormServerLimits{.requestTime = times.requestTime});
  state->token = toHex(random);
  state->action = std::move(action);
  state->visited = std::move(visited);
  state->times = times;
  // Covers bodies that declare their length; readBody counts the bytes itself for those that
  // don't.
  state->server.set_payload_max_length(kBodyLimit);
  // The state owns the server and the server owns its handlers, so a strong pointer in a handler
  // would form a cycle and the state would never be freed.
  std::weak_ptr<FormState> weak = state;
  state->server.Get("/mt5", [weak](const httplib::Request& req, httplib::Response& res) {
    if (auto alive = weak.lock()) showEmptyForm(*alive, req, res);
  });
  state->server.Post("/mt5", [weak](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& reader) {
    // The form posts its fields URL-encoded; a multipart body is none of its own.
    if (req.is_multipart_form_data()) return answerText(res, 400, kBroken);
    if (auto alive = weak.lock()) takeSubmission(alive, res, reader);
  });
  // The library's own answer to a failure would name it in a header of its own.
  state->server.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                         std::exception_ptr) { answerText(res, 400, kBroken); });
  // Bound before any thread starts: the address needs the port, and a failure here returns with
  // nothing left running.
  int port = state->server.bindToAnyLoopbackPort();
  if (port <= 0) return fail("couldn't listen on 127.0.0.1 for the sign-in window");

  // The server task keeps the state alive until the server stops; the timer stops it at the latest.
  std::thread([state] { state->server.listen_after_bind(); }).detach();
  std::thread([weak, lifetime = times.lifetime] {
    auto alive = weak.lock();
    if (!alive) return;
    std::unique_lock lock(alive->mutex);
    // Ends early when another caller stops the form. The predicate is tested before sleeping, so a
    // stop that came first is noticed as well.
    alive->stopped.wait_for(lock, lifetime, [&] { return alive->isStopped; });
    // stop() takes this same mutex, which is not recursive, so calling it with the lock held would
    // deadlock.
    lock.unlock();
    alive->stop();
  }).detach();

  FormHandle handle;
  handle.address = "http://127.0.0.1:" + std::to_string(port) + "/mt5?t=" + state->token;
  // Stops on a thread of its own, so the caller doesn't wait for the server. The handle doesn't
  // keep the form alive, and once the state is gone the call does nothing.
  handle.stop = [weak] {
    if (auto alive = weak.lock()) std::thread([alive] { alive->stop(); }).detach();
  };
  return handle;
}

Status mt5LoginWindowThen(const Env& env, SignedInFollowUp followUp, FormTimes times) {
  // Runs on a server thread after this function has returned, so env must outlive the form. The
  // sign-in is saved before MetaTrader is started; if the start fails, the saved keys remain and
  // the form shows the error. followUp runs only when both succeeded, and the browser gets its
  // answer only after it returns.
  mt5Action action = [&env, followUp](const mt5Sign& sign) -> Status {
    VC_TRY(saveMT5Sign(env, sign));
    // Installs the add-on too, and shows how to use it when it is new or changed.
    VC_TRY(startMT5(env, sign));
    if (followUp) followUp(sign);
    return {};
  };
  // openURL is given this file's path, not the address with the token in it. The file holds that
  // address, hence the owner-only access, and it is removed at the first valid visit or when the
  // form stops.
  fs::path opener = uniqueTempName(env.configDir / "mt5-signin", ".html");
  VC_TRY_ASSIGN(auto form, mt5Form(std::move(action), times, [opener] {
                  std::error_code ignored;
                  fs::remove(opener, ignored);
                }));
  if (auto written = writeFileAtomic(opener, openerPage(form.address), Access::OwnerOnly); !written) {
    // Without this the form would go on listening until its lifetime ran out, though nobody had
    // been given its address.
    form.stop();
    return fail(written.error());
  }
  env.out() << "Opening the MetaTrader sign-in window…\n"
            << "  (If nothing opens, go to " << form.address << ")\n"
            << std::flush;
  // The form waits all the same: the address above takes the user there.
  if (auto opened = openURL(opener.string()); !opened)
    env.out() << "Couldn't open the sign-in window (" << opened.error().message
              << "). Open the address above in your browser.\n"
              << std::flush;
  return {};
}

Status mt5LoginWait(const Env& env, FormTimes times) {
  // Shared, not local, because a submission may still be running when the wait below gives up; its
  // raise must then find a live mutex and value.
  auto signal = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto login = std::make_shared<std::optional<std::string>>();
  auto raise = [signal, login](const mt5Sign& sign) {
    {
      std::lock_guard lock(signal->first);
      *login = sign.login;
    }
    signal->second.notify_all();
  };
  VC_TRY(mt5LoginWindowThen(env, raise, times));
  std::unique_lock lock(signal->first);
  // A sign-in finished before this line is not lost: the predicate sees the stored login and the
  // wait returns at once.
  if (signal->second.wait_for(lock, times.lifetime, [&] { return login->has_value(); })) {
    std::string account = **login;
    lock.unlock();
    env.out() << "✓ MetaTrader 5 is starting, signed in to " << account
              << " with VelmoraChartsLink running.\n"
              << std::flush;
    // The success page is on its way (it leaves as soon as the action is done); a Ctrl+C
    // ends this sooner, MetaTrader being started by then.
    sleepUnlessStopped(kPageOnItsWay);
    return {};
  }
  // Expiry is reported in the output but returned as success, so a caller can't tell it from a
  // sign-in by the Status.
  env.out() << "The sign-in window expired. Run " VC_PROGRAM " mt5 login again.\n" << std::flush;
  return {};
}

}  // namespace vc
