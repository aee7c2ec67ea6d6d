// The MetaTrader 5 sign-in kept with the program, and starting MetaTrader 5 signed in.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/env.h"
#include "metatrader/mt5_start_file.h"
#include "metatrader/terminals.h"

namespace vc {

struct mt5Sign {
  std::string login;
  std::string server;
  std::string password;
  std::string symbol;
};

// The checked form values: the cleaned values, and an error text that is empty when all is well.
struct Mt5Checked {
  mt5Sign values;
  std::string error;
};

// Each value becomes one line of MetaTrader's start file, where a line break would add lines
// of its own (another account, another add-on, DLL imports allowed): a value holding a byte
// below 0x20, DEL, a C1 control, a byte of no UTF-8 character or a Unicode line or paragraph
// separator is refused with this text.
inline constexpr const char* kControlCharacters =
    "The server, password and symbol can't hold line breaks or other control characters.";
bool holdsControlCharacter(std::string_view text);

Mt5Checked validateMT5(std::string_view login, std::string_view server, std::string_view password,
                       std::string_view symbol);

// The thirteen CR LF lines of MetaTrader's start file.
std::string startFileText(const mt5Sign& sign);

[[nodiscard]] Status startMT5(const Env& env, const mt5Sign& sign);

// Keeps the sign-in in the protected record.
[[nodiscard]] Status saveMT5Sign(const Env& env, const mt5Sign& sign);

// `mt5 login --console` and `mt5 logout` (words from "logout" on).
[[nodiscard]] Status mt5Login(const Env& env, const std::vector<std::string>& words);

// Starts MetaTrader 5 with the saved sign-in when it isn't running; prints its outcome.
void autoStartMT5(const Env& env);

}  // namespace vc
