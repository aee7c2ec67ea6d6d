// A logoff or a shutdown reaches the program through its hidden window, and does what a
// closed console does: the close action runs, and the program stops as after Ctrl+C.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/windows/wide.h"

namespace vc {
namespace {

std::string closeMark;

void markClosed() {
  (void)writeFileAtomic(closeMark, "closed");
}

// Run by the test below as a program of its own: catches stop requests, says so, and waits
// for the stop.
TEST(SessionEndHelper, WaitsForTheEnd) {
  closeMark = envVar("VC_TEST_SESSION");
  if (closeMark.empty()) GTEST_SKIP() << "run by SessionEnd.StopsTheProgramAsAClosedConsoleDoes";
  catchStopRequests();
  onConsoleClose(markClosed);
  std::printf("ready\n");
  std::fflush(stdout);
  for (int second = 0; second < 30 && !sleepUnlessStopped(std::chrono::seconds(1)); ++second) {
  }
  std::printf("stopped close=%d\n", closeRequested() ? 1 : 0);
  std::fflush(stdout);
}

// The helper's hidden window, looked for a few seconds.
HWND windowOf(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  for (int attempt = 0; attempt < 40 && !search.found; ++attempt) {
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
          auto* search = reinterpret_cast<Search*>(context);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(window, &owner);
          wchar_t type[64] = {};
          ::GetClassNameW(window, type, 64);
          if (owner != search->pid || std::wstring(type) != L"VelmoraChartsSession") return TRUE;
          search->found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (!search.found) ::Sleep(50);
  }
  return search.found;
}

// Whether this system makes windows at all (Wine without a display makes none).
bool windowsCanBeMade() {
  HWND probe = ::CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
  if (!probe) return false;
  ::DestroyWindow(probe);
  return true;
}

TEST(SessionEnd, StopsTheProgramAsAClosedConsoleDoes) {
  if (!windowsCanBeMade()) GTEST_SKIP() << "this system makes no windows (Wine without a display)";
  fs::path mark = fs::temp_directory_path() / ("vc-session-" + std::to_string(::GetCurrentProcessId()));
  fs::remove(mark);
  std::vector<std::string> environment = environmentEntries();
  environment.push_back("VC_TEST_SESSION=" + mark.string());
  auto helper = startProcess({.program = *executablePath(),
                              .args = {"--gtest_filter=SessionEndHelper.WaitsForTheEnd"},
                              .environment = environment,
                              .hidden = true,
                              .pipeStdout = true});
  ASSERT_TRUE(helper) << helper.error().message;
  std::string said;
  while (said.find("ready") == std::string::npos) {
    std::string piece = (*helper)->readStdout();
    ASSERT_FALSE(piece.empty()) << said;
    said += piece;
  }
  HWND window = windowOf(static_cast<DWORD>((*helper)->pid()));
  if (!window) (*helper)->kill();
  ASSERT_TRUE(window) << "no window hears the session's end";
  DWORD_PTR agreed = 0;
  ASSERT_TRUE(::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000,
                                    &agreed));
  EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE));
  ASSERT_TRUE(::PostMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF));
  for (std::string piece; !(piece = (*helper)->readStdout()).empty();) said += piece;
  EXPECT_NE(said.find("stopped close=1"), std::string::npos) << said;
  EXPECT_EQ((*helper)->wait(), 0);
  EXPECT_TRUE(fileExists(mark));
  fs::remove(mark);
}

}  // namespace
}  // namespace vc
