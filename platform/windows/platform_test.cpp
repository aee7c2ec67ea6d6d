// The platform layer against the real Windows API (run under Wine in CI).
#include <gtest/gtest.h>

// clang-format off
#include <windows.h>  // before the headers that build on it
#include <wincrypt.h>
#include <dpapi.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/process.h"
#include "platform/protect.h"
#include "platform/signals.h"
#include "platform/windows/wide.h"

namespace vc {
namespace {

// The folder's name holds only the process id, so tests of one run share it: TearDown must empty
// it before the next SetUp.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vc-platform-" + std::to_string(::GetCurrentProcessId()));
    ASSERT_TRUE(makeDirs(dir_));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(WindowsFiles, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  fs::path file = dir_ / "a.txt";
  ASSERT_TRUE(writeFileAtomic(file, "old"));
  // Folders take every temporary name the next write would try.
  std::string probe = uniqueTempName(file, ".tmp").string();
  // The test relies on names that end in a dash, a counter and ".tmp". From "…-7.tmp" the stem
  // keeps all up to the last dash, and stoi reads 7 and stops at the dot.
  std::string stem = probe.substr(0, probe.rfind('-') + 1);
  int count = std::stoi(probe.substr(stem.size()));
  std::vector<fs::path> taken;
  // With a counter of 7 this takes 8 to 109, 102 names. The write fails only if it gives up within
  // them, so this range must cover its number of tries.
  for (int next = count + 1; next <= count + 102; ++next)
    taken.push_back(stem + std::to_string(next) + ".tmp");
  for (const fs::path& name : taken) ASSERT_TRUE(makeDirs(name));
  auto written = writeFileAtomic(file, "new");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().message.starts_with("write " + file.string() + ": "))
      << written.error().message;
  EXPECT_EQ(*readFile(file), "old");
  // Once these folders are gone a.txt must be the only entry; a temporary left by the failed write
  // would make it two.
  for (const fs::path& name : taken) fs::remove(name);
  EXPECT_EQ(listDir(dir_)->size(), 1u);
}

// A folder another program made at the lock file's name is moved aside, not failed on.
TEST_F(WindowsFiles, ALockFileThatIsAFolderIsReplaced) {
  fs::path lockFile = dir_ / "sent.json.lock";
  // The inner folder keeps the outer one from being empty, so a plain RemoveDirectory could not
  // clear the name.
  ASSERT_TRUE(makeDirs(lockFile / "inside"));
  auto lock = FileLock::take(lockFile, std::chrono::milliseconds(0));
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_TRUE(fileExists(lockFile));
  // The first lock is still in scope here. A lock that is taken is an answer and not an error: the
  // result is good, but the value in it is false.
  auto again = FileLock::tryTake(lockFile);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again) << "it is a lock";
}

// Texts are UTF-8 everywhere in the program; on disk the names must be the real ones.
TEST_F(WindowsFiles, NamesOutsideAsciiReachTheDiskIntact) {
  std::string folder = (dir_ / "Jos\xC3\xA9").string();
  // The literal is split because a hex escape takes in as many hex digits as follow: unsplit, the
  // "e" of "es" would become part of \xA9.
  fs::path file = fs::path(folder) /
                  "Donn\xC3\xA9"
                  "es \xE2\x9C\x93.csv";
  ASSERT_TRUE(makeDirs(folder));
  ASSERT_TRUE(writeFileAtomic(file, "x"));
  // The expected name is spelled out in UTF-16 and looked up by Windows itself, since a mistake
  // made alike in both directions of the conversion would cancel out in a round trip.
  std::wstring real = win::widePath(dir_) + L"\\Jos\u00E9\\Donn\u00E9es \u2713.csv";
  EXPECT_EQ(win::widePath(file), real);
  EXPECT_NE(::GetFileAttributesW(real.c_str()), INVALID_FILE_ATTRIBUTES);
  auto entries = listDir(folder);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name,
            "Donn\xC3\xA9"
            "es \xE2\x9C\x93.csv");
  EXPECT_TRUE(fileExists(fs::path(folder) / (*entries)[0].name));
  ASSERT_TRUE(renameFile(file, fs::path(folder) / "\xE2\x86\x92.csv"));
  EXPECT_EQ(*readFile(fs::path(folder) / "\xE2\x86\x92.csv"), "x");
}

// The sign-in record's protection is CryptProtectData for the current user with flags 1
// and no entropy, so any program of that user can read it back the same way.
TEST(Protect, IsTheUsersDataProtection) {
  std::string plain = "{\"token\":\"secret\"}";
  auto sealed = protect(plain);
  ASSERT_TRUE(sealed) << sealed.error().message;
  EXPECT_EQ(sealed->find("secret"), std::string::npos);
  EXPECT_EQ(*unprotect(*sealed), plain);

  // Windows opens the sealed bytes directly here, which shows that protect() adds no header or
  // encoding of its own around them.
  DATA_BLOB in{static_cast<DWORD>(sealed->size()), reinterpret_cast<BYTE*>(sealed->data())};
  DATA_BLOB out{};
  ASSERT_TRUE(::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.pbData), out.cbData), plain);
  ::LocalFree(out.pbData);

  std::string tampered = *sealed;
  // One flipped bit in the middle is enough: the data protection checks integrity and refuses the
  // whole blob instead of returning altered text.
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_FALSE(unprotect(tampered));
  EXPECT_EQ(protect("").error().message, "nothing to encrypt");
  EXPECT_EQ(unprotect("").error().message, "nothing to encrypt");
}

TEST(Folders, FromTheWindowsVariables) {
  const std::pair<UserFolder, const char*> table[] = {
      {UserFolder::AppData, "APPDATA"},
      {UserFolder::LocalAppData, "LOCALAPPDATA"},
      {UserFolder::Profile, "USERPROFILE"},
      {UserFolder::ProgramFiles, "ProgramFiles"},
      {UserFolder::ProgramFilesX86, "ProgramFiles(x86)"},
  };
  for (const auto& [folder, variable] : table) {
    SCOPED_TRACE(variable);
    EXPECT_EQ(userFolder(folder), envVar(variable));
    EXPECT_EQ(windowsProgramFolder(folder), userFolder(folder));
    // Without this the two comparisons above would also hold for a variable that is unset, as
    // empty equals empty.
    EXPECT_FALSE(userFolder(folder).empty());
  }
  // Setting a variable to an empty value removes it from the process. The old value is kept to be
  // put back, because later tests and the children they start use the same environment.
  std::string appData = envVar("APPDATA");
  ::_wputenv_s(L"APPDATA", L"");
  EXPECT_EQ(userConfigDir().error().message, "%AppData% is not defined");
  ::_wputenv_s(L"APPDATA", win::wide(appData).c_str());
  EXPECT_EQ(*userConfigDir(), appData);
  // This ties the test to the name of its executable, as Process.RunningNamesIncludeThisProgram
  // does.
  EXPECT_TRUE(executablePath()->ends_with("\\platform_tests.exe")) << *executablePath();
  EXPECT_EQ(systemDrive(), "C:");
}

TEST(Folders, VariablesAndArgumentsAreUtf8) {
  ::_wputenv_s(L"VC_TEST_NAME", L"Jos\u00E9 \u2713");
  EXPECT_EQ(envVar("VC_TEST_NAME"), "Jos\xC3\xA9 \xE2\x9C\x93");
  ::_wputenv_s(L"VC_TEST_NAME", L"");
  EXPECT_EQ(envVar("VC_TEST_NAME"), "");
  EXPECT_FALSE(programArguments(0, nullptr).size() > 100);
}

// CommandLineToArgvW serves as the independent judge. Backslashes matter only before a quote: the
// two in back\\"quote must become four, plus one to escape the quote, and one at the end of a
// quoted argument must be doubled or it would escape the closing quote.
TEST(Arguments, QuotedForTheCommandLineParser) {
  for (const wchar_t* argument : {L"plain", L"", L"with blank", L"C:\\Program Files\\x\\", L"say \"hi\"",
                                  L"back\\\\\"quote", L"--user-data-dir=C:\\Users\\A B\\window", L"tail\\"}) {
    SCOPED_TRACE(win::utf8(argument));
    // A program name has to come first, since the parser reads the first word by other rules,
    // without backslash escapes.
    std::wstring line = L"program.exe " + win::quoteArgument(argument);
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::wstring(words[1]), argument);
    ::LocalFree(words);
  }
}

// This test program again, in one of the helper modes of ProcessHelper.HoldAGrandchild.
ProcessSpec helper(const std::string& mode) {
  std::vector<std::string> environment;
  wchar_t* block = ::GetEnvironmentStringsW();
  // The block is a run of zero-terminated strings closed by an empty one, so each step skips the
  // text and its terminator.
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1)
    environment.push_back(win::utf8(entry));
  ::FreeEnvironmentStringsW(block);
  // It goes last because the later entry wins: a helper in "hold" mode that calls sleeper()
  // already has VC_TEST_HELPER=hold in its environment, and "sleep" must override it.
  environment.push_back("VC_TEST_HELPER=" + mode);
  return {.program = *executablePath(),
          .args = {"--gtest_filter=ProcessHelper.HoldAGrandchild"},
          .environment = environment,
          .hidden = true,
          .pipeStdout = true};
}

ProcessSpec sleeper() {
  return helper("sleep");
}

TEST(Process, PipesOutputAndReportsStatus) {
  ProcessSpec spec;
  spec.program = "cmd";
  // There is no blank before && because echo would print it.
  spec.args = {"/c", "echo hello&& exit 3"};
  spec.pipeStdout = true;
  spec.hidden = true;
  auto child = startProcess(spec);
  ASSERT_TRUE(child) << child.error().message;
  std::string out;
  // An empty piece means the end of the output, which comes once every holder of the pipe's write
  // end has closed it.
  for (std::string piece; !(piece = (*child)->readStdout()).empty();) out += piece;
  EXPECT_EQ(out, "hello\r\n");
  EXPECT_EQ((*child)->wait(), 3);
  EXPECT_FALSE((*child)->running());
  auto missing = startProcess({.program = "no-such-program-here"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "exec: no-such-program-here: executable file not found");
}

TEST(Process, ChosenEnvironmentWithTheLaterEntryWinning) {
  // The child gets this list in place of the parent's environment, so SystemRoot has to be passed
  // on. PORT and port are one name to Windows, hence the 2 expected below.
  std::vector<std::string> environment{"SystemRoot=" + envVar("SystemRoot"), "ONLY=1", "PORT=1", "port=2"};
  ProcessSpec spec{.program = "cmd",
                   .args = {"/c", "echo [%ONLY%][%PORT%][%HOME_X%]"},
                   .environment = environment,
                   .hidden = true,
                   .pipeStdout = true};
  auto child = startProcess(spec);
  ASSERT_TRUE(child) << child.error().message;
  std::string out;
  for (std::string piece; !(piece = (*child)->readStdout()).empty();) out += piece;
  // On a command line cmd leaves an undefined variable as written, so the literal %HOME_X% shows
  // that it had no value.
  EXPECT_EQ(out, "[1][2][%HOME_X%]\r\n");
  (*child)->wait();
}

TEST(Process, ErrorsGoToTheFileAndKillEndsTheChild) {
  fs::path log =
      fs::temp_directory_path() / ("vc-stderr-" + std::to_string(::GetCurrentProcessId()) + ".log");
  ASSERT_TRUE(writeFileAtomic(log, "before\r\n"));
  ProcessSpec spec{
      .program = "cmd", .args = {"/c", "echo oops 1>&2"}, .hidden = true, .stderrFile = log.string()};
  auto child = startProcess(spec);
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_EQ((*child)->wait(), 0);
  // The earlier line must survive, as the file is opened for appending. The blank after "oops" is
  // the one before 1>&2, which echo prints.
  EXPECT_EQ(*readFile(log), "before\r\noops \r\n");
  fs::remove(log);

  auto held = startProcess(sleeper());
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_TRUE((*held)->running());
  (*held)->kill();
  EXPECT_EQ((*held)->wait(), 137);
}

// Run by the next tests as a child of their own: starts a grandchild that must end with this
// process ("hold") or that holds this process's output ("tree", "tree-exit"), tells its id,
// then waits to be killed or ("tree-exit") ends.
TEST(ProcessHelper, HoldAGrandchild) {
  std::string mode = envVar("VC_TEST_HELPER");
  // After its minute a sleeper goes on to the skip below and ends, so one left behind doesn't stay
  // for good.
  if (mode == "sleep") ::Sleep(60000);
  if (mode != "hold" && !mode.starts_with("tree")) GTEST_SKIP() << "run by the Process tests";
  ProcessSpec spec = sleeper();
  if (mode == "hold")
    spec.endWithParent = true;
  else
    spec.pipeStdout = false;  // the grandchild's output is this process's: the test's pipe
  auto grandchild = startProcess(spec);
  ASSERT_TRUE(grandchild) << grandchild.error().message;
  std::printf("grandchild %d\n", (*grandchild)->pid());
  // Output to a pipe is buffered, and neither the long sleep nor _Exit flushes it: without this
  // the test would wait in vain for the id.
  std::fflush(stdout);
  if (mode == "tree-exit") std::_Exit(0);
  ::Sleep(60000);
}

// The id the helper told on its output.
DWORD grandchildOf(Process& child) {
  std::string out;
  // A read may end in the middle of the line: "grandchild 12" and then "34\n" must give 1234, so
  // the newline is awaited too. The test framework's own lines have "Grandchild" with a capital
  // and don't match.
  while (out.find("grandchild ") == std::string::npos ||
         out.find('\n', out.find("grandchild ")) == std::string::npos) {
    std::string piece = child.readStdout();
    if (piece.empty()) return 0;
    out += piece;
  }
  // 11 is the length of "grandchild " with its blank; stoul stops at the newline.
  return static_cast<DWORD>(std::stoul(out.substr(out.find("grandchild ") + 11)));
}

// A whole tree ends at kill() and at the child's own end, and with it whatever held the
// child's output, so that reading it comes to its end.
TEST(Process, AWholeTreeEndsWithItsChild) {
  for (const char* mode : {"tree", "tree-exit"}) {
    SCOPED_TRACE(mode);
    ProcessSpec spec = helper(mode);
    spec.wholeTree = true;
    spec.endWithParent = true;
    auto child = startProcess(spec);
    ASSERT_TRUE(child) << child.error().message;
    DWORD pid = grandchildOf(**child);
    ASSERT_NE(pid, 0u);
    // Opened while the grandchild still runs: the handle keeps the id from being reused, so the
    // waits below are surely about this process.
    HANDLE grandchild = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_TRUE(grandchild);
    // The short wait shows that the grandchild was alive until kill(). In the other mode the child
    // has ended by itself with 0, and it is wait() that ends the rest of the tree, so it must come
    // before the check below.
    if (std::string(mode) == "tree") {
      EXPECT_EQ(::WaitForSingleObject(grandchild, 300), static_cast<DWORD>(WAIT_TIMEOUT));
      (*child)->kill();
      EXPECT_EQ((*child)->wait(), 137);
    } else {
      EXPECT_EQ((*child)->wait(), 0);
    }
    EXPECT_EQ(::WaitForSingleObject(grandchild, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::CloseHandle(grandchild);
    // Drains what was written before the end. A survivor holding the write end would leave the
    // read blocked instead of giving an empty piece.
    for (int piece = 0; piece < 100 && !(*child)->readStdout().empty(); ++piece) {
    }
    EXPECT_EQ((*child)->readStdout(), "");
  }
}

// The helper is started without a job of its own, so kill() ends it alone. The grandchild is in
// the helper's lifetime job, whose last handle closes with the helper, and that ends it.
TEST(Process, EndsWithTheProgramEvenWhenKilled) {
  auto child = startProcess(helper("hold"));
  ASSERT_TRUE(child) << child.error().message;
  std::string out;
  while (out.find("grandchild ") == std::string::npos ||
         out.find('\n', out.find("grandchild ")) == std::string::npos) {
    std::string piece = (*child)->readStdout();
    ASSERT_FALSE(piece.empty()) << out;
    out += piece;
  }
  DWORD pid = static_cast<DWORD>(std::stoul(out.substr(out.find("grandchild ") + 11)));
  HANDLE grandchild = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  ASSERT_TRUE(grandchild);
  EXPECT_EQ(::WaitForSingleObject(grandchild, 500), static_cast<DWORD>(WAIT_TIMEOUT));
  (*child)->kill();
  (*child)->wait();
  EXPECT_EQ(::WaitForSingleObject(grandchild, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  ::CloseHandle(grandchild);
}

TEST(Process, RunningNamesIncludeThisProgram) {
  auto names = runningProcessNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "platform_tests.exe"), names.end());
}

TEST(Signals, AStopWakesTheSleeper) {
  // The stop request is shared by the whole process, so it is cleared before the test and again at
  // its end.
  clearStopRequest();
  EXPECT_FALSE(sleepUnlessStopped(std::chrono::milliseconds(10)));
  requestStop();
  EXPECT_TRUE(stopRequested());
  // The request came before the sleep, so the hour must be cut short at once; true means stopped,
  // false above meant the time ran out.
  EXPECT_TRUE(sleepUnlessStopped(std::chrono::hours(1)));
  clearStopRequest();
  EXPECT_FALSE(stopRequested());
}

}  // namespace
}  // namespace vc
