#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/desktop.h"
#include "platform/fs.h"
#include "platform/known_folders.h"

extern char** environ;

namespace vc {

namespace {

std::string systemMessage(int error) {
  return std::strerror(error);
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// The next piece of the pipe; the end of output at its end, or once `ended` (closed when
// the child has been waited for) shows that only what is already in the pipe still counts.
std::string readPiece(int fd, int ended) {
  if (fd < 0) return {};
  char buffer[4096];
  for (;;) {
    pollfd watch[2] = {{fd, POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(watch, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (watch[0].revents == 0) return {};  // the child is gone and the pipe is empty
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
  }
}

class PosixProcess final : public Process {
 public:
  PosixProcess(pid_t pid, int stdinFd, int stdoutFd, int stderrFd, bool wholeTree, int endedRead,
               int endedWrite)
      : pid_(pid),
        stdinFd_(stdinFd),
        stdoutFd_(stdoutFd),
        stderrFd_(stderrFd),
        wholeTree_(wholeTree),
        endedRead_(endedRead),
        endedWrite_(endedWrite) {}
  ~PosixProcess() override {
    for (int fd : {stdinFd_, stdoutFd_, stderrFd_, endedRead_, endedWrite_})
      if (fd >= 0) ::close(fd);
  }

  int pid() const override { return pid_; }

  std::string readStdout() override { return readPiece(stdoutFd_, endedRead_); }
  std::string readStderr() override { return readPiece(stderrFd_, endedRead_); }

  int wait() override {
    {
      std::lock_guard lock(mutex_);
      if (exited_) return status_;
    }
    // Wait without reaping, so that the id stays ours until kill() can no longer use it.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    if (!exited_) reap();
    return status_;
  }

  bool running() override {
    std::lock_guard lock(mutex_);
    if (exited_) return false;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0)
      return true;
    reap();
    return false;
  }

  void kill() override {
    std::lock_guard lock(mutex_);
    if (!exited_) ::kill(wholeTree_ ? -pid_ : pid_, SIGKILL);
  }

 private:
  // The child has ended. Its tree is ended while the unreaped child still holds the group's
  // id (so the signal can't reach a stranger), then the child is reaped and the readers are
  // told that only the pipe's content is left.
  void reap() {
    if (wholeTree_) ::kill(-pid_, SIGKILL);
    int raw = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
    }
    exited_ = true;
    status_ = done != pid_     ? -1
              : WIFEXITED(raw) ? WEXITSTATUS(raw)
                               : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    if (endedWrite_ >= 0) ::close(endedWrite_), endedWrite_ = -1;
  }

  pid_t pid_;
  int stdinFd_;
  int stdoutFd_;
  int stderrFd_;
  bool wholeTree_;
  int endedRead_;
  int endedWrite_;
  std::mutex mutex_;
  bool exited_ = false;
  int status_ = 0;
};

// Linux sends the parent-death signal when the thread that started the child ends, not when
// the program does. Children that must end with the program are therefore started from this
// one thread, which lives as long as the program.
Result<std::unique_ptr<Process>> startHere(const ProcessSpec& spec);

class StarterThread {
 public:
  StarterThread() {
    std::thread([this] {
      std::unique_lock lock(mutex_);
      for (;;) {
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
      }
    }).detach();
  }

  Result<std::unique_ptr<Process>> run(const ProcessSpec& spec) {
    std::optional<Result<std::unique_ptr<Process>>> result;
    std::unique_lock lock(mutex_);
    jobs_.push_back([&] {
      auto started = startHere(spec);
      std::lock_guard done(mutex_);
      result.emplace(std::move(started));
      finished_.notify_all();
    });
    wake_.notify_one();
    finished_.wait(lock, [&] { return result.has_value(); });
    return std::move(*result);
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::deque<std::function<void()>> jobs_;
};

std::string resolveProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  return findOnPath(program);
}

Result<std::unique_ptr<Process>> startHere(const ProcessSpec& spec) {
  std::string path = resolveProgram(spec.program);
  if (path.empty() || !fileExists(path)) return fail("exec: " + spec.program + ": executable file not found");

  // Everything the child needs is prepared before fork: after it, only system calls.
  std::vector<std::string> argv{spec.program};
  argv.insert(argv.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<std::string> environment;
  std::vector<char*> envPointers;
  if (spec.environment) {
    environment = *spec.environment;
    envPointers = pointers(environment);
  }
  char* const* envp = spec.environment ? envPointers.data() : environ;

  int outPipe[2] = {-1, -1};
  if (spec.pipeStdout && ::pipe2(outPipe, O_CLOEXEC) != 0) return fail("pipe: " + systemMessage(errno));
  int errPipe[2] = {-1, -1};
  if (spec.pipeStderr && ::pipe2(errPipe, O_CLOEXEC) != 0) {
    int error = errno;
    if (outPipe[0] >= 0) ::close(outPipe[0]), ::close(outPipe[1]);
    return fail("pipe: " + systemMessage(error));
  }
  // Close-on-exec on both ends: no other child started meanwhile inherits the end kept here.
  int inPipe[2] = {-1, -1};
  if (spec.pipeStdin && ::pipe2(inPipe, O_CLOEXEC) != 0) {
    int error = errno;
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
      if (fd >= 0) ::close(fd);
    return fail("pipe: " + systemMessage(error));
  }
  auto closePipes = [&] {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
      if (fd >= 0) ::close(fd);
  };
  int errFd = -1;
  if (spec.pipeStderr) {
    errFd = errPipe[1];
    errPipe[1] = -1;
  } else if (!spec.stderrFile.empty()) {
    errFd = ::open(spec.stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (errFd < 0) {
      int error = errno;
      closePipes();
      return fail("open " + spec.stderrFile + ": " + systemMessage(error));
    }
  }
  int execFailed[2];
  if (::pipe2(execFailed, O_CLOEXEC) != 0) {
    int error = errno;
    closePipes();
    if (errFd >= 0) ::close(errFd);
    return fail("pipe: " + systemMessage(error));
  }
  pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid == 0) {
    if (spec.endWithParent) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
    }
    ::setpgid(0, 0);
    int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(spec.pipeStdin ? inPipe[0] : devNull, STDIN_FILENO);
    if (spec.pipeStdout)
      ::dup2(outPipe[1], STDOUT_FILENO);
    else if (spec.quiet)
      ::dup2(devNull, STDOUT_FILENO);
    if (errFd >= 0)
      ::dup2(errFd, STDERR_FILENO);
    else if (spec.quiet)
      ::dup2(devNull, STDERR_FILENO);
    if (!spec.workingDir.empty() && ::chdir(spec.workingDir.c_str()) != 0) {
      int error = errno;
      [[maybe_unused]] auto n = ::write(execFailed[1], &error, sizeof error);
      ::_exit(127);
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(path.c_str(), argvPointers.data(), envp);
    int error = errno;
    [[maybe_unused]] auto n = ::write(execFailed[1], &error, sizeof error);
    ::_exit(127);
  }
  int forkError = errno;
  ::close(execFailed[1]);
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  if (errFd >= 0) ::close(errFd);
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  if (pid < 0) {
    ::close(execFailed[0]);
    if (outPipe[0] >= 0) ::close(outPipe[0]);
    if (errPipe[0] >= 0) ::close(errPipe[0]);
    if (inPipe[1] >= 0) ::close(inPipe[1]);
    return fail("fork: " + systemMessage(forkError));
  }
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(execFailed[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  ::close(execFailed[0]);
  if (got == sizeof childError) {
    ::waitpid(pid, nullptr, 0);
    if (outPipe[0] >= 0) ::close(outPipe[0]);
    if (errPipe[0] >= 0) ::close(errPipe[0]);
    if (inPipe[1] >= 0) ::close(inPipe[1]);
    return fail("fork/exec " + path + ": " + systemMessage(childError));
  }
  int ended[2] = {-1, -1};
  if (::pipe2(ended, O_CLOEXEC) != 0) ended[0] = ended[1] = -1;  // reads then wait for the pipe's end
  return std::unique_ptr<Process>(std::make_unique<PosixProcess>(pid, inPipe[1], outPipe[0], errPipe[0],
                                                                 spec.wholeTree, ended[0], ended[1]));
}

}  // namespace

Result<std::unique_ptr<Process>> startProcess(const ProcessSpec& spec) {
  if (!spec.endWithParent) return startHere(spec);
  static auto* starter = new StarterThread;  // never destroyed: its thread runs to the end
  return starter->run(spec);
}

Status startDetached(const std::string& program, const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.quiet = true;
  // Reap the child in the background so that it never lingers as a zombie.
  VC_TRY_ASSIGN(std::shared_ptr<Process> child, startProcess(spec));
  std::thread([child] { child->wait(); }).detach();
  return {};
}

// Its process group of its own keeps the terminal's Ctrl+C and hang-up from reaching it.
Status startSelfDetached(const std::vector<std::string>& args) {
  VC_TRY_ASSIGN(auto self, executablePath());
  return startDetached(self, args);
}

Status startWindowsProgram(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> wineArgs{exe};
  wineArgs.insert(wineArgs.end(), args.begin(), args.end());
  return startDetached("wine", wineArgs);
}

std::vector<std::string> runningProcessNames() {
  std::vector<std::string> names;
  DIR* proc = ::opendir("/proc");
  if (!proc) return names;
  while (dirent* entry = ::readdir(proc)) {
    std::string_view pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != pid.npos) continue;
    std::string base = std::string("/proc/") + entry->d_name;
    // A process's folder belongs to the user it runs as.
    struct stat owner {};
    if (::stat(base.c_str(), &owner) != 0 || owner.st_uid != ::getuid()) continue;
    if (auto comm = readFileRange(base + "/comm", 0, 256)) {
      std::string name = *comm;
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      if (!name.empty()) names.push_back(name);
    }
    // Programs under Wine show their Windows path as the first argument.
    if (auto cmdline = readFileRange(base + "/cmdline", 0, 4096)) {
      std::string first = cmdline->substr(0, cmdline->find('\0'));
      auto cut = first.find_last_of("/\\");
      if (cut != std::string::npos) first = first.substr(cut + 1);
      if (!first.empty()) names.push_back(first);
    }
  }
  ::closedir(proc);
  return names;
}

}  // namespace vc
