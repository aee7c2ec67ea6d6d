/*
 * Signs this PC in with a device code and signs it out again. login starts the flow at the
 * service, prints the instructions, opens the approval page, polls until a token arrives and then
 * saves it with its server, name and expiry. Waiting, time and page opening go through LoginHooks,
 * so the same flow runs with real or replaced ones. startSignIn checks the approval address before
 * it is printed or opened.
 */
#include "service/login.h"

#include <fmt/format.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/program_name.h"
#include "core/text.h"
#include "core/window.h"
#include "platform/url.h"
#include "service/json_read.h"
#include "service/request.h"
#include "store/signin.h"
#include "time/clock.h"

namespace vc {

namespace {

// Slept after a 429 on top of the normal interval: with 5-second polls the next one comes 15
// seconds later.
constexpr std::chrono::seconds kTooFastPause{10};

// What the service answers to the start request. deviceCode goes back to it with each poll, while
// userCode is for the user to compare with the page.
struct DeviceStart {
  std::string deviceCode;
  std::string userCode;
  std::string address;
  std::int64_t interval = 0;
  std::int64_t expiresIn = 0;
};

Result<DeviceStart> startSignIn(const Env& env) {
  nlohmann::json answer;
  VC_TRY_ASSIGN(int status, post(env, "/auth/device/start", nlohmann::json::object(), &answer));
  DeviceStart start{textOf(answer, "device_code"), textOf(answer, "user_code"),
                    textOf(answer, "verification_uri"), intOf(answer, "interval"),
                    intOf(answer, "expires_in")};
  // The polls need the device code, so a 200 without one is a failure too.
  if (status != 200 || start.deviceCode.empty())
    return fail(
        fmt::format("Velmora Charts didn't start a sign-in (HTTP {}). Try again in a minute", status));
  if (!approvalAddressOk(start.address, env.server))
    return fail("Velmora Charts sent an unexpected sign-in address");
  return start;
}

void printInstructions(const Env& env, const DeviceStart& start) {
  env.out() << "Sign in this PC\n"
            << "  1. A page opens. Sign in with your Ostrala account if it asks.\n"
            << "  2. Check it shows this code:  " << printable(start.userCode) << "\n"
            << "  3. Press \"Allow this PC\".\n"
            << "  (If nothing opens, go to " << start.address << ")\n"
            << std::flush;
}

struct Approval {
  std::string token;
  std::string name;
  std::int64_t expiresIn = 0;
};

// Polls until the user approves, the code runs out or the service ends the flow.
Result<Approval> waitForApproval(const Env& env, const DeviceStart& start, const LoginHooks& hooks) {
  std::int64_t deadline = pollDeadline(hooks.now(), start.expiresIn);
  auto interval = pollInterval(start.interval);
  const nlohmann::json body = {{"device_code", start.deviceCode}};
  for (;;) {
    // Checked before the sleep, so the last poll can fall after the deadline: polling every 7
    // seconds for 60, it comes at 63.
    if (hooks.now() >= deadline)
      return fail("the sign-in code ran out (10 minutes). Run " VC_PROGRAM " again to get a new one");
    hooks.sleep(interval);
    nlohmann::json answer;
    auto status = post(env, "/auth/device/token", body, &answer);
    // A poll that brings no answer doesn't end the flow; the loop tries again until the deadline.
    if (!status) continue;
    if (*status == 428) continue;
    if (*status == 429) {
      hooks.sleep(kTooFastPause);
      continue;
    }
    Approval approval{textOf(answer, "token"), textOf(answer, "name"), intOf(answer, "expires_in")};
    // A 200 with an empty token is no approval and falls through to the last failure below.
    if (*status == 200 && !approval.token.empty()) return approval;
    if (*status == 403) return fail(std::string(kSignInRefused));
    return fail("the sign-in code ran out. Run " VC_PROGRAM " again to get a new one");
  }
}

}  // namespace

LoginHooks LoginHooks::real(const Env& env) {
  // The hooks capture the profile and the console by value, so they hold no reference to env
  // itself.
  std::string profile = env.browserProfile().string();
  return {
      [](std::chrono::seconds wait) { std::this_thread::sleep_for(wait); },
      [console = env.console] { return unixSeconds(console->now()); },
      [profile](const std::string& address) {
        // The printed address is the fallback, so failures here are not reported.
        if (!openWindow(address, profile)) (void)openURL(address);
      },
  };
}

std::chrono::seconds pollInterval(std::int64_t requested) {
  // A missing, zero or negative request becomes 3 seconds, while 5 stays 5.
  return std::chrono::seconds(requested > 3 ? requested : 3);
}

std::int64_t pollDeadline(std::int64_t now, std::int64_t expiresIn) {
  return now + (expiresIn > 60 ? expiresIn : 60);
}

bool approvalAddressOk(const std::string& address, const std::string& server) {
  auto url = parseUrl(address);
  if (!url || url->host.empty()) return false;
  // The slash after the server shuts out longer host names that begin with it, and the question
  // mark shuts out longer paths such as /auth/devices. The comparison is case-sensitive.
  return address.starts_with(server + "/auth/device?");
}

Result<std::string> login(const Env& env) {
  return login(env, LoginHooks::real(env));
}

Result<std::string> login(const Env& env, const LoginHooks& hooks) {
  VC_TRY_ASSIGN(auto start, startSignIn(env));
  printInstructions(env, start);
  // Opened after the instructions are printed, so the user has the address even when no page
  // appears.
  hooks.open(start.address);

  VC_TRY_ASSIGN(auto approval, waitForApproval(env, start, hooks));

  // A lifetime the service didn't state means no known expiry, not one that is over already.
  std::int64_t expires = approval.expiresIn > 0 ? hooks.now() + approval.expiresIn : 0;
  // Only the sign-in fields are set; the other keys kept in the record stay as they are.
  auto saved = updateSaved(env, [&](Saved& record) {
    record.token = approval.token;
    record.server = env.server;
    record.name = approval.name;
    record.expires = expires;
  });
  if (!saved)
    return fail(fmt::format("signed in, but couldn't save it on this PC: {}", saved.error().message));

  env.out() << "\nSigned in" << (approval.name.empty() ? "" : " as " + printable(approval.name)) << ".\n"
            << std::flush;
  return approval.token;
}

Status logout(const Env& env) {
  // Runs before the record is cleared, while the saved token is still there to revoke. A failure
  // doesn't stop the local sign-out.
  if (token(env)) (void)request(env, "POST", "/auth/device/revoke");
  auto signedOut = updateSaved(env, [](Saved& record) {
    record.token.clear();
    record.name.clear();
    record.expires = 0;
  });
  // When the record can't be updated, the fallback is to remove the secret file as a whole instead
  // of clearing single fields.
  if (!signedOut) {
    std::error_code ignored;
    fs::remove(env.secretFile(), ignored);
  }
  env.out() << "Signed out on this PC.\n" << std::flush;
  return {};
}

}  // namespace vc
