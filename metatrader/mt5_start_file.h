// MetaTrader's start file holds the account's password in plain text, so it lives in the
// config folder only as long as MetaTrader needs to read it: its lifetime after MetaTrader's
// start, and never past it because the program ended, was killed or its window was closed.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "core/env.h"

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

// What the program's way out does with a start file whose time isn't up yet.
enum class StartFileEnd {
  // Hands its deletion to the program's own remover (runStartFileRemover), started on its
  // own, and ends at once; waits as below only when the remover can't be started.
  HandOver,
  // Says so on the console of the run that wrote it and waits; a further stop request
  // (Ctrl+C) or the console's closing deletes it at once.
  Wait,
};

// On the program's way out. A start file that this run couldn't delete is named in a ✗
// line, since it holds the password.
void finishStartFiles(StartFileEnd end);

// At every start of the program: deletes a start file older than its lifetime (left by a
// program that was killed) or dated more than a minute ahead of the clock, and leftover
// temporary files of one; a younger start file stays, since another window may be starting
// MetaTrader with it.
void removeStaleStartFiles(const Env& env);

// The hidden command word that starts the remover, and the remover itself: given the start
// file's path, the milliseconds left of its time and its modification time (nanoseconds),
// it waits out the time and deletes the file; it ends at once when the file is gone or
// replaced by a newer one, which has a remover of its own.
inline constexpr char kStartFileRemoverWord[] = "--remove-mt5-start-file";
int runStartFileRemover(const std::vector<std::string>& words);

// For tests: the lifetime of start files made from now on, and the deletion itself.
void setStartFileLifetimeForTests(std::chrono::milliseconds lifetime);
using FileRemover = std::function<Status(const fs::path&)>;
void setStartFileRemoverForTests(FileRemover remover);

}  // namespace vc
