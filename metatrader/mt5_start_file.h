// MetaTrader's start file holds the account's password in plain text, so it lives in the
// config folder only as long as MetaTrader needs to read it: its lifetime after MetaTrader's
// start, and never past it because the program ended, was killed or its window was closed.
#pragma once

#include <chrono>
#include <string_view>

#include "build_settings.h"
#include "cmd/env.h"

namespace vc {

// How long the start file may stay after MetaTrader's start.
inline constexpr std::chrono::seconds kStartFileLifetime{VC_BUILD_MT5_START_FILE_SECONDS};

fs::path startFilePath(const Env& env);

// Writes the start file, readable by its owner only, replacing any earlier one.
[[nodiscard]] Status writeStartFile(const Env& env, std::string_view text);

// Counts the start file's lifetime from now and deletes it when the lifetime is over.
void deleteStartFileLater(const Env& env);

// Deletes the start file at once (a failed start).
void deleteStartFile(const Env& env);

// On the program's way out: when a start file's time isn't up yet, says so on the console of
// the run that wrote it and waits; a further stop request (Ctrl+C) or the console's closing
// deletes it at once.
void finishStartFiles();

// At every start of the program: deletes a start file older than its lifetime (left by a
// program that was killed) and leftover temporary files of one; a younger start file stays,
// since another window may be starting MetaTrader with it.
void removeStaleStartFiles(const Env& env);

// For tests: the lifetime of start files made from now on.
void setStartFileLifetimeForTests(std::chrono::milliseconds lifetime);

}  // namespace vc
