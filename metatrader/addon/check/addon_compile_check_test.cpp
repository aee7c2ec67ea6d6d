// The add-on's two sources, translated to C++, compile fully (a path without a return is
// caught) against the MQL declarations of include/: every function, constant, structure and
// trade method they call exists there with the argument lists of the MQL reference. A planted
// fault makes the check fail; what MQL accepts still compiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "link/addon_files.h"
#include "metatrader/addon/check/mql_translation.h"
#include "metatrader/addon_sources.h"
#include "platform/fs.h"
#include "testing/run_program.h"

namespace vc::mqlcheck {
namespace {

// Both string members are views, so the text behind them must outlive the Source. fileName is also
// what the translation's #line markers carry, and so what the compiler prints before an error.
struct Source {
  std::string_view text;
  std::string_view fileName;
  MqlLanguage language;
};

Source mq5() {
  return {carriedAddon().mq5, link::kAddonMq5File, MqlLanguage::Mql5};
}
Source mq4() {
  return {carriedAddon().mq4, link::kAddonMq4File, MqlLanguage::Mql4};
}

// The compiler's messages; empty when the source compiles without a warning.
std::string compile(const Source& source, std::string_view text) {
  // The unit, the object and the directory belong to one call, so each case can use the same two
  // file names.
  testing::TempDir dir;
  fs::path unit = fs::path(dir.path()) / "addon.cpp";
  // EXPECT, not ASSERT: the fatal macros need a function returning void, and this one returns the
  // messages. After a failed write the compiler still runs and its complaint comes back as well.
  EXPECT_TRUE(writeFileAtomic(unit, translateMql(text, source.fileName, source.language)));
  fs::path object = fs::path(dir.path()) / "addon.o";
  testing::ProgramOptions options;
  options.env = {{"LC_ALL", "C"}};  // plain quotes in the messages
  // -Wall with -Werror turns a missing return into an error. Unused parameters are let through
  // because an event handler must keep its full argument list even when it ignores some of it. The
  // -I path is needed because the unit lies in the temporary directory, away from the headers it
  // includes.
  auto run = testing::runProgram(VC_SYNTAX_COMPILER,
                                 {"-std=c++20", "-c", "-o", object.string(), "-Wall", "-Wextra",
                                  "-Wno-unused-parameter", "-Werror", "-I", VC_MQL_INCLUDE, unit.string()},
                                 options);
  // Success takes both a zero status and a silent error stream. A compiler that fails without a
  // word gives "exit status 1", so an empty result can't hide a failure.
  if (run.status == 0 && run.err.empty()) return "";
  return run.err.empty() ? "exit status " + std::to_string(run.status) : run.err;
}

// The number of the line of `text` where `piece` first occurs.
int lineOf(std::string_view text, std::string_view piece) {
  std::size_t at = text.find(piece);
  return at == std::string_view::npos
             ? 0
             : 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
}

TEST(AddonCompileCheck, BothSourcesCompile) {
  for (const Source& source : {mq5(), mq4()}) {
    SCOPED_TRACE(std::string(source.fileName));
    // Comparing with the empty string prints the compiler's messages on failure, and as the check
    // isn't fatal the second source is still compiled.
    EXPECT_EQ(compile(source, source.text), "");
  }
}

TEST(AddonCompileCheck, FailsOnAPlantedFault) {
  struct Case {
    const char* fault;
    Source source;
    // `good` must stand in the source character for character, spaces and line breaks included;
    // its first occurrence gives way to `bad`.
    std::string_view good, bad;
    std::string message;  // a piece of the compiler's error on the planted line
  };
  // The rows lean on different parts of the translation and the declarations: inputs become const
  // members, so assigning one fails; string's constructors from numbers are explicit, so `string
  // list = HistoryBars` fails; each kind of property has its own enumeration. The messages are
  // worded as GCC words them.
  const Case cases[] = {
      {"an argument too few", mq5(), "FileMove(tmp, FILE_COMMON, name, FILE_COMMON | FILE_REWRITE)",
       "FileMove(tmp, FILE_COMMON, name)", "error: too few arguments to function"},
      {"an argument too many", mq4(), "EventSetTimer(LiveSeconds < 1 ? 1 : LiveSeconds)",
       "EventSetTimer(LiveSeconds, 1)", "error: too many arguments to function"},
      {"a misspelled constant", mq5(), "FolderCreate(ORDERS_DIR, FILE_COMMON)",
       "FolderCreate(ORDERS_DIR, FILE_COMON)", "error: 'FILE_COMON' was not declared"},
      {"a misspelled constant", mq4(), "SymbolInfoInteger(symbol, SYMBOL_DIGITS)",
       "SymbolInfoInteger(symbol, SYMBOL_DIGIT)", "error: 'SYMBOL_DIGIT' was not declared"},
      {"text for a price", mq5(), "trade.PositionModify(ticket, sl, tp)",
       "trade.PositionModify(ticket, symbol, tp)",
       "error: no matching function for call to 'CTrade::PositionModify"},
      {"a property of another kind", mq5(), "AccountInfoInteger(ACCOUNT_LOGIN)",
       "AccountInfoInteger(ACCOUNT_SERVER)", "error: cannot convert 'ENUM_ACCOUNT_INFO_STRING'"},
      {"a call MQL4 lacks", mq4(), "OrdersHistoryTotal()", "HistoryDealsTotal()",
       "error: 'HistoryDealsTotal' was not declared"},
      {"MQL4's trim in MQL5", mq5(), "   StringTrimLeft(text);\n   StringTrimRight(text);\n   return(text);",
       "   return(StringTrimLeft(StringTrimRight(text)));",
       "error: invalid initialization of non-const reference"},
      {"an input changed", mq5(), "gTf = Timeframe;", "Timeframe = gTf;", "error: assignment of read-only"},
      {"a misspelled event", mq4(), "void OnTick()", "void OnTic()", "error: 'OnTick' is not a member"},
      {"an event's arguments", mq5(), "void OnDeinit(const int reason)", "void OnDeinit()",
       "error: cannot convert 'void (mql_program::*)()'"},
      {"a property of another kind", mq4(), "JInt(SymbolInfoInteger(symbols[i], SYMBOL_DIGITS))",
       "JInt(SymbolInfoInteger(symbols[i], SYMBOL_TRADE_CONTRACT_SIZE))",
       "error: cannot convert 'ENUM_SYMBOL_INFO_DOUBLE' to 'ENUM_SYMBOL_INFO_INTEGER'"},
      {"an array printed", mq5(), "   Print(line);", "   Print(gSymbols);",
       "error: no matching function for call to 'Print("},
      {"a structure in a comment", mq4(), "   Comment(\"\");", "   Comment(gSymbols, 1);",
       "error: no matching function for call to 'Comment("},
      {"a number's enumerator name", mq5(), "EnumToString(gTf)", "EnumToString(HistoryBars)",
       "error: no matching function for call to 'EnumToString("},
      {"a number for text", mq5(), "string list = Symbols;", "string list = HistoryBars;",
       "error: conversion from 'const int' to non-scalar type 'string' requested"},
      {"an array parameter without &", mq5(), "void AddSymbol(string &list[], string symbol)",
       "void AddSymbol(string list[], string symbol)", "arrays are passed by reference only"},
      {"a path without a return", mq5(),
       "      case DEAL_ENTRY_OUT_BY: return(\"outby\");\n     }\n   return(\"\");",
       "      case DEAL_ENTRY_OUT_BY: return(\"outby\");\n     }",
       "error: control reaches end of non-void function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + " in " + std::string(c.source.fileName));
    // A fresh copy for each case, so a message can't come from an earlier case's fault.
    std::string text(c.source.text);
    std::size_t at = text.find(c.good);
    // When the add-on's wording changes, the row's `good` has to follow. The check is fatal
    // because replace() at npos would throw; it ends the whole test, so later rows don't run.
    ASSERT_NE(at, std::string::npos) << c.good;
    text.replace(at, c.good.size(), c.bad);
    std::string messages = compile(c.source, text);
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
    // Events are checked after the source, so those errors point at the events' header; a
    // missing return at the function's end.
    if (std::string_view(c.fault).find("event") == std::string_view::npos &&
        std::string_view(c.fault).find("return") == std::string_view::npos) {
      std::string line = std::string(c.source.fileName) + ":" + std::to_string(lineOf(text, c.bad)) + ":";
      EXPECT_NE(messages.find(line), std::string::npos) << line << "\n" << messages;
    }
  }
}

// The counterpart of the planted faults: it keeps the declarations from being stricter than the
// language, which unchanged sources alone wouldn't show.
TEST(AddonCompileCheck, CompilesWhatMqlAccepts) {
  struct Case {
    const char* what;
    Source source;
    std::string_view good, other;
  };
  // NULL goes through string's std::nullptr_t constructor and `(string)Login()` through an
  // explicit one. The long sum compiles only if each field named exists in its structure and is
  // numeric.
  const Case cases[] = {
      {"a NULL string", mq5(), "string   gLastSig = \"\";", "string   gLastSig = NULL;"},
      {"a number cast to text", mq5(), "IntegerToString(Login())", "(string)Login()"},
      {"closing by symbol", mq5(), "trade.PositionClose(ticket);", "trade.PositionClose(symbol, DEVIATION);"},
      {"changing by symbol", mq5(), "trade.PositionModify(ticket, sl, tp);",
       "trade.PositionModify(symbol, sl, tp);"},
      {"the trade structures' fields", mq5(), "trans.type == TRADE_TRANSACTION_DEAL_ADD",
       "trans.type == TRADE_TRANSACTION_DEAL_ADD && trans.position + trans.price_sl + request.sl + "
       "request.position + result.volume + result.deal + result.bid > 0"},
      {"MQL4's symbol kinds", mq4(), "JInt(SymbolInfoInteger(symbols[i], SYMBOL_DIGITS))",
       "JInt(SymbolInfoInteger(symbols[i], (ENUM_SYMBOL_INFO_INTEGER)SYMBOL_DIGITS))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " in " + std::string(c.source.fileName));
    std::string text(c.source.text);
    std::size_t at = text.find(c.good);
    ASSERT_NE(at, std::string::npos) << c.good;
    text.replace(at, c.good.size(), c.other);
    // Warnings count too, as the compile runs with -Werror: a replacement must be accepted without
    // any.
    EXPECT_EQ(compile(c.source, text), "");
  }
}

}  // namespace
}  // namespace vc::mqlcheck
