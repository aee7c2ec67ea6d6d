// The program's text at a console window: written as whole characters. Run at a console
// (scripts/test-windows runs it under a pseudo-terminal); without one the console cases skip.
#include "platform/windows/console_stream.h"

#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <string>

#include "platform/console.h"
#include "platform/windows/wide.h"

namespace vc {
namespace {

TEST(ConsoleStream, KeepsAnUnfinishedCharacterForTheNextWrite) {
  struct Case {
    std::string text;
    std::size_t whole;
  } cases[] = {
      {"J\xC3\xBCrgen", 7},    {"J\xC3", 1},        {"\xE2\x9C\x93", 3}, {"ok \xE2\x9C", 3},
      {"\xF0\x9F\x98\x80", 4}, {"\xF0\x9F\x98", 0}, {"\xFF", 1},         {"", 0},
      {"\xD0\x94\xD0\xBC", 4}, {"a\x80", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(win::wholeCharacters(c.text), c.whole) << c.text;
}

// What the console shows on the cursor's line, from its first column.
std::wstring lineShown(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(console, &info)) return L"?";
  std::wstring shown(static_cast<std::size_t>(info.dwCursorPosition.X), L' ');
  DWORD read = 0;
  COORD start{0, info.dwCursorPosition.Y};
  ::ReadConsoleOutputCharacterW(console, shown.data(), static_cast<DWORD>(shown.size()), start, &read);
  shown.resize(read);
  return shown;
}

// The text of standard output as the user sees it: "Jürgen Дмитрий ✓ → …", each character whole,
// also when a write ends inside a character.
TEST(ConsoleStream, AConsoleShowsTheProgramsTextWhole) {
  HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(console, &mode)) GTEST_SKIP() << "standard output is no console here";
  useUtf8Console();
  std::cout << "\n" << std::flush;
  std::string text =
      "J\xC3\xBCrgen \xD0\x94\xD0\xBC\xD0\xB8\xD1\x82\xD1\x80\xD0\xB8\xD0\xB9 \xE2\x9C\x93 \xE2\x86\x92 "
      "\xE2\x80\xA6";
  std::cout << text.substr(0, 2) << std::flush << text.substr(2) << std::flush;
  EXPECT_EQ(lineShown(console),
            L"J\u00FCrgen \u0414\u043C\u0438\u0442\u0440\u0438\u0439 \u2713 \u2192 \u2026");
  std::cout << "\n" << std::flush;
}

}  // namespace
}  // namespace vc
