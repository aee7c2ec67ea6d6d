// A row of the command table: the words that run a command, its function and how the help
// shows it. The help is printed from the same rows, so a command can't be left out of it.
#pragma once

#include <string_view>
#include <vector>

#include "core/env.h"
#include "core/flags.h"

namespace vc {

// Every command runs on the run's environment and the command line after its word.
using Command = Status (*)(Env& env, const CommandLine& line);

// One form of a command in the help.
struct HelpLine {
  std::string_view form;                    // after the program's name; empty for no words
  std::string_view what = {};               // what it does; empty for none
  std::vector<std::string_view> more = {};  // lines that carry on `what`, under it
};

enum class InHelp {
  Shown,   // by its lines, or by its first word on the last line when it has none
  Hidden,  // not at all: it works all the same
};

struct CommandRow {
  std::vector<std::string_view> words;  // lower case; the first names the command
  Command run;
  std::vector<HelpLine> help = {};
  InHelp inHelp = InHelp::Shown;
};

}  // namespace vc
