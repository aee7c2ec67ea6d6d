// The MetaTrader 5 sign-in kept with the program, and starting MetaTrader 5 signed in.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "build_settings.h"
#include "cmd/env.h"
#include "metatrader/terminals.h"

namespace vc {

struct mt5Sign {
  std::string login;
  std::string server;
  std::string password;
  std::string symbol;
};

// The checked form values: the cleaned values, and an error text that is empty when all is well.
struct mt5Checked {
  mt5Sign values;
  std::string error;
};

mt5Checked validateMT5(std::string_view login, std::string_view server, std::string_view password,
                       std::string_view symbol);

// The thirteen CR LF lines of MetaTrader's start file.
std::string startFileText(const mt5Sign& sign);

// How long the start file, which holds the password, may stay after MetaTrader's start.
inline constexpr std::chrono::seconds kStartFileLifetime{VC_BUILD_MT5_START_FILE_SECONDS};

[[nodiscard]] Status startMT5(const Env& env, const mt5Sign& sign);

// Keeps the sign-in in the protected record.
[[nodiscard]] Status saveMT5Sign(const Env& env, const mt5Sign& sign);

// `mt5 login --console` and `mt5 logout` (words from "logout" on).
[[nodiscard]] Status mt5Login(const Env& env, const std::vector<std::string>& words);

// Starts MetaTrader 5 with the saved sign-in when it isn't running; prints its outcome.
void autoStartMT5(const Env& env);

// Deletes start files still waiting for their time; the program calls it on its way out,
// after waiting for MetaTrader to have read them (at most the lifetime).
void finishStartFiles();

// For tests: the lifetime of start files made from now on.
void setStartFileLifetimeForTests(std::chrono::milliseconds lifetime);

}  // namespace vc
