// Child processes through CreateProcessW. A child gets only the handles meant for it (an
// explicit inheritance list), so a pipe of one child never leaks into another started at
// the same time from another thread and every reader sees the end of its output.
#include "platform/process.h"

// clang-format off
#include <windows.h>  // before the headers that build on it
#include <tlhelp32.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>

#include "platform/desktop.h"
#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/windows/wide.h"

namespace vc {

using win::Handle;
using win::lastError;

namespace {

// A job; one that ends with this program ends all its processes when its last handle
// closes: when this program ends in any way.
HANDLE newJob(bool endsWithProgram) {
  HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
  if (!created || !endsWithProgram) return created;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return created;
}

// The one job of the children that must end with this program but not as a tree of their own.
HANDLE lifetimeJob() {
  static HANDLE job = newJob(true);
  return job;
}

std::wstring upper(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towupper(c); });
  return text;
}

// The environment block: names are unique without regard to case (a later entry wins) and
// sorted as Windows expects.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::map<std::wstring, std::wstring> byName;
  for (const std::string& entry : entries) {
    std::wstring text = win::wide(entry);
    // A name may begin with "=" (the per-drive folders such as "=C:=C:\x").
    std::size_t equals = text.find(L'=', 1);
    std::wstring name = text.substr(0, equals);
    byName[upper(name)] = text;
  }
  std::wstring block;
  for (const auto& [key, text] : byName) {
    block += text;
    block.push_back(L'\0');
  }
  if (byName.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// An inheritable copy of a handle, for the child's standard streams.
Handle inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!handle || handle == INVALID_HANDLE_VALUE) return Handle();
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
    return Handle();
  return Handle(copy);
}

// The exit code of a killed child: the one a program killed by SIGKILL reports elsewhere.
constexpr UINT kKilledCode = 128 + 9;

class WindowsProcess final : public Process {
 public:
  // `tree`: the child's own job, holding everything it starts (none when it has none).
  WindowsProcess(PROCESS_INFORMATION info, Handle stdinWrite, Handle stdoutRead, Handle stderrRead,
                 Handle tree, bool endWithParent)
      : process_(info.hProcess),
        pid_(static_cast<int>(info.dwProcessId)),
        stdin_(std::move(stdinWrite)),
        stdout_(std::move(stdoutRead)),
        stderr_(std::move(stderrRead)),
        tree_(std::move(tree)),
        endWithParent_(endWithParent) {
    ::CloseHandle(info.hThread);
  }
  ~WindowsProcess() override {
    // Closing the job of a child that ends with the program would end it now: the job stays
    // open until the program ends, unless the tree has ended already.
    std::lock_guard lock(mutex_);
    if (endWithParent_ && !treeEnded_) tree_.release();
  }

  int pid() const override { return pid_; }

  std::string readStdout() override { return readPipe(stdout_); }
  std::string readStderr() override { return readPipe(stderr_); }

  int wait() override {
    ::WaitForSingleObject(process_.get(), INFINITE);
    endTree();
    return exitCode();
  }

  bool running() override {
    if (::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) return true;
    endTree();
    return false;
  }

  // The process handle stays open until this object goes, so the id can't be reused meanwhile.
  void kill() override {
    std::lock_guard lock(mutex_);
    if (tree_.valid())
      ::TerminateJobObject(tree_.get(), kKilledCode);
    else if (::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
      ::TerminateProcess(process_.get(), kKilledCode);
  }

 private:
  // The child has ended: whatever it started ends too, so that nothing holds its output.
  void endTree() {
    std::lock_guard lock(mutex_);
    if (!tree_.valid() || treeEnded_) return;
    ::TerminateJobObject(tree_.get(), kKilledCode);
    treeEnded_ = true;
  }

  int exitCode() {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return -1;
    return static_cast<int>(code);
  }

  static std::string readPipe(const Handle& pipe) {
    if (!pipe.valid()) return {};
    char buffer[4096];
    DWORD got = 0;
    if (!::ReadFile(pipe.get(), buffer, sizeof buffer, &got, nullptr) || got == 0) return {};
    return std::string(buffer, got);
  }

  Handle process_;
  int pid_;
  Handle stdin_;
  Handle stdout_;
  Handle stderr_;
  std::mutex mutex_;  // guards tree_ and treeEnded_
  Handle tree_;
  bool endWithParent_;
  bool treeEnded_ = false;
};

std::string resolveProgram(const std::string& program) {
  if (program.find_first_of("\\/") != std::string::npos) return program;
  return findOnPath(program);
}

// Serializes starts that hand handles to a child, so that the inheritance list of one start
// is never widened by another.
std::mutex startMutex;

}  // namespace

Result<std::unique_ptr<Process>> startProcess(const ProcessSpec& spec) {
  std::string path = resolveProgram(spec.program);
  if (path.empty() || !fileExists(path)) return fail("exec: " + spec.program + ": executable file not found");

  std::wstring commandLine = win::quoteArgument(fs::path(path).native());
  for (const std::string& argument : spec.args) commandLine += L" " + win::quoteArgument(win::wide(argument));
  std::wstring environment;
  if (spec.environment) environment = environmentBlock(*spec.environment);
  std::wstring workingDir = spec.workingDir.empty() ? std::wstring() : fs::path(spec.workingDir).native();

  // The child's standard streams: input from NUL or the pipe, output to the pipe or ours, errors to
  // the file or ours.
  Handle stdinWrite, stdoutRead, stderrRead, stdinHandle, stdoutHandle, stderrHandle;
  bool redirect = spec.pipeStdin || spec.pipeStdout || spec.pipeStderr || !spec.stderrFile.empty() ||
                  spec.hidden || spec.quiet;
  if (redirect) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto nul = [&](DWORD access) {
      return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                  0, nullptr));
    };
    // A pipe whose one end the child inherits and whose other end stays here.
    auto makePipe = [&](Handle& read, Handle& write, bool childReads = false) {
      HANDLE readEnd = nullptr, writeEnd = nullptr;
      if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
      read.reset(readEnd);
      write.reset(writeEnd);
      ::SetHandleInformation(childReads ? writeEnd : readEnd, HANDLE_FLAG_INHERIT, 0);
      return true;
    };
    if (spec.pipeStdin) {
      if (!makePipe(stdinHandle, stdinWrite, true)) return fail("pipe: " + lastError());
    } else {
      stdinHandle = nul(GENERIC_READ);
    }
    if (spec.pipeStdout) {
      if (!makePipe(stdoutRead, stdoutHandle)) return fail("pipe: " + lastError());
    } else if (spec.quiet) {
      stdoutHandle = nul(GENERIC_WRITE);
    } else {
      stdoutHandle = inheritable(::GetStdHandle(STD_OUTPUT_HANDLE));
    }
    if (spec.pipeStderr) {
      if (!makePipe(stderrRead, stderrHandle)) return fail("pipe: " + lastError());
    } else if (!spec.stderrFile.empty()) {
      stderrHandle.reset(::CreateFileW(win::widePath(fs::path(spec.stderrFile)).c_str(), FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!stderrHandle.valid()) return fail("open " + spec.stderrFile + ": " + lastError());
    } else if (spec.quiet) {
      stderrHandle = nul(GENERIC_WRITE);
    } else {
      stderrHandle = inheritable(::GetStdHandle(STD_ERROR_HANDLE));
    }
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std::vector<HANDLE> handed;
  for (Handle* handle : {&stdinHandle, &stdoutHandle, &stderrHandle})
    if (handle->valid()) handed.push_back(handle->get());
  if (redirect) {
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = stdinHandle.get();
    startup.StartupInfo.hStdOutput = stdoutHandle.get();
    startup.StartupInfo.hStdError = stderrHandle.get();
  }
  if (spec.hidden) {
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
  }
  std::vector<char> attributeBuffer;
  if (!handed.empty()) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributeBuffer.resize(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (!::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                     handed.data(), handed.size() * sizeof(HANDLE), nullptr, nullptr))
      return fail("start " + path + ": " + lastError());
  }

  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (startup.lpAttributeList) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (spec.hidden) flags |= CREATE_NO_WINDOW;
  if (spec.endWithParent || spec.wholeTree) flags |= CREATE_SUSPENDED;
  PROCESS_INFORMATION info{};
  BOOL started;
  {
    std::lock_guard lock(startMutex);
    started =
        ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, handed.empty() ? FALSE : TRUE, flags,
                         spec.environment ? environment.data() : nullptr,
                         workingDir.empty() ? nullptr : workingDir.c_str(), &startup.StartupInfo, &info);
  }
  DWORD startError = ::GetLastError();
  if (startup.lpAttributeList) ::DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!started) return fail("start " + path + ": " + win::systemMessage(startError));
  Handle tree;
  if (spec.endWithParent || spec.wholeTree) {
    // Before it runs a single instruction, so that nothing it starts escapes the job.
    if (spec.wholeTree) tree.reset(newJob(spec.endWithParent));
    HANDLE job = spec.wholeTree ? tree.get() : lifetimeJob();
    if (!job || !::AssignProcessToJobObject(job, info.hProcess)) {
      std::string cause = lastError();
      ::TerminateProcess(info.hProcess, 1);
      ::CloseHandle(info.hThread);
      ::CloseHandle(info.hProcess);
      return fail("start " + path + ": can't tie it to this program: " + cause);
    }
    ::ResumeThread(info.hThread);
  }
  return std::unique_ptr<Process>(
      std::make_unique<WindowsProcess>(info, std::move(stdinWrite), std::move(stdoutRead),
                                       std::move(stderrRead), std::move(tree), spec.endWithParent));
}

namespace {

Status startOnItsOwn(const std::string& program, const std::vector<std::string>& args, bool hidden) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.hidden = hidden;
  spec.quiet = true;
  VC_TRY(startProcess(spec));
  return {};
}

}  // namespace

Status startDetached(const std::string& program, const std::vector<std::string>& args) {
  return startOnItsOwn(program, args, false);
}

// Without a window of its own it has no share of this console: neither its Ctrl+C nor its
// closing reach it.
Status startSelfDetached(const std::vector<std::string>& args) {
  VC_TRY_ASSIGN(auto self, executablePath());
  return startOnItsOwn(self, args, true);
}

Status startWindowsProgram(const std::string& exe, const std::vector<std::string>& args) {
  return startDetached(exe, args);
}

namespace {

// The user a process runs as, as a SID in text form; empty when it can't be asked (another
// user's process refuses its token).
std::wstring processUser(HANDLE process) {
  HANDLE tokenHandle = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &tokenHandle)) return {};
  Handle token(tokenHandle);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
  std::wstring sid(text);
  ::LocalFree(text);
  return sid;
}

bool ofUser(DWORD pid, const std::wstring& user) {
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  return process.valid() && processUser(process.get()) == user;
}

}  // namespace

// The system's process list through a ToolHelp snapshot: the same image names as
// tasklist shows, without starting a program and parsing its translated output.
std::vector<std::string> runningProcessNames() {
  std::vector<std::string> names;
  std::wstring me = processUser(::GetCurrentProcess());
  if (me.empty()) return names;
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return names;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry))
    if (ofUser(entry.th32ProcessID, me)) names.push_back(win::utf8(entry.szExeFile));
  return names;
}

}  // namespace vc
