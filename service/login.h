// Device sign-in: the user approves this PC on a page of the service, and the program
// receives a token without ever seeing the password. And sign-out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/env.h"
#include "core/program_name.h"
#include "platform/error.h"

namespace vc {

// What the sign-in waits with and how it opens the approval page; tests replace them.
struct LoginHooks {
  std::function<void(std::chrono::seconds)> sleep;
  std::function<std::int64_t()> now;             // Unix seconds
  std::function<void(const std::string&)> open;  // shows the approval page
  static LoginHooks real(const Env& env);
};

// Runs the device flow and saves the token; returns the token.
[[nodiscard]] Result<std::string> login(const Env& env);
[[nodiscard]] Result<std::string> login(const Env& env, const LoginHooks& hooks);

// Revokes the token at the service (result ignored) and forgets it here, keeping the saved keys.
[[nodiscard]] Status logout(const Env& env);

// The polling rules: at least 3 seconds between polls, at least 60 seconds of polling.
std::chrono::seconds pollInterval(std::int64_t requested);
std::int64_t pollDeadline(std::int64_t now, std::int64_t expiresIn);

// The poll's answer 403: the user pressed "Don't allow" on the approval page.
inline constexpr std::string_view kSignInRefused =
    "the sign-in was refused on the Velmora Charts page. Run " VC_PROGRAM " login to try again";

// True when the approval address lies on the service under "/auth/device?".
bool approvalAddressOk(const std::string& address, const std::string& server);

}  // namespace vc
