// The one-time MetaTrader sign-in form on 127.0.0.1.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "core/env.h"
#include "metatrader/mt5_start.h"

namespace vc {

// What a valid submission runs with the cleaned values; its error shows on the form.
using mt5Action = std::function<Status(const mt5Sign&)>;

struct FormTimes {
  std::chrono::milliseconds lifetime = std::chrono::minutes(15);  // the form stops by itself
  std::chrono::milliseconds afterSuccess = std::chrono::seconds(2);
  std::chrono::milliseconds requestTime = std::chrono::seconds(10);  // for a whole request
};

struct FormHandle {
  std::string address;         // http://127.0.0.1:<port>/mt5?t=<token>
  std::function<void()> stop;  // runs once however often it is called
};

// `visited` runs once: at the first request that carries the token, or at the stop.
[[nodiscard]] Result<FormHandle> mt5Form(mt5Action action, FormTimes times = {},
                                         std::function<void()> visited = {});

// The pages, every value HTML-escaped.
std::string formPage(const std::string& token, const mt5Sign& values, const std::string& error);
std::string successPage(const std::string& login);
// The page that sends the browser on to the address.
std::string openerPage(const std::string& address);

using SignedInFollowUp = std::function<void(const mt5Sign&)>;

// Opens the form in a window, printing its address for a PC where no browser opens (and
// saying when the opener failed); a successful submission saves the sign-in, installs the
// add-on, starts MetaTrader 5 and then runs `followUp` (when given). The window opens a page
// of the user's own in the settings folder that sends it on to the form, so that the form's
// token never travels in a command line, which other users of the PC can read; the page is
// deleted once the form was reached (or has stopped).
[[nodiscard]] Status mt5LoginWindowThen(const Env& env, SignedInFollowUp followUp, FormTimes times = {});

// `mt5 login`: opens the form and waits for a submission or its expiry.
[[nodiscard]] Status mt5LoginWait(const Env& env, FormTimes times = {});

}  // namespace vc
