/*
 * Runs a program with its three standard streams redirected and collects what it writes until both
 * output streams end or the time runs out. One poll loop feeds the input and drains both outputs
 * together, because a program blocked on a full pipe would otherwise never finish. The rest gives
 * tests temporary folders and an environment of their own; runProgram merges such an environment
 * over the process's own before it forks.
 */
#include "testing/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace vc::testing {

namespace {

// Going through a map leaves one entry per name, so an override replaces the inherited value
// instead of standing beside it.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    // Only the first equals sign separates: "A=b=c" is the name A with the value "b=c".
    auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra) {
    if (value.empty())
      merged.erase(name);
    else
      merged[name] = value;
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

// A pseudo-terminal as a pipe would be: [0] the side we read, [1] the program's side. Raw
// mode keeps line ends as the program wrote them.
bool openTerminal(int ends[2]) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int reading = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (reading < 0 || ::grantpt(reading) || ::unlockpt(reading)) return false;
  int writing = ::open(::ptsname(reading), O_RDWR | O_NOCTTY);
  if (writing < 0) return false;
  termios mode;
  ::tcgetattr(writing, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(writing, TCSANOW, &mode);
  ends[0] = reading;
  ends[1] = writing;
  return true;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // The pointers refer to the strings in `argv`, which must stay unchanged until execve; the null
  // pointer marks the end of the list.
  std::vector<char*> argvPointers;
  for (auto& a : argv) argvPointers.push_back(a.data());
  argvPointers.push_back(nullptr);
  std::vector<std::string> environment = mergedEnvironment(options.env);
  std::vector<char*> envPointers;
  for (auto& e : environment) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  int in[2], out[2], err[2];
  bool outOpened = options.outputOnTerminal ? openTerminal(out) : ::pipe(out) == 0;
  if (::pipe(in) || !outOpened || ::pipe(err)) throw std::runtime_error("pipe");
  // All that execve needs is built before this, because the child of a process with several
  // threads may make only async-signal-safe calls.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // If the child kept its copy of in[1], its standard input would never reach the end, even
    // after the parent closes its own copy.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    // The folder changes before execve, so a relative program path is looked up from workingDir.
    // Status 126 means that the folder couldn't be entered, 127 that the program couldn't be
    // started.
    if (!options.workingDir.empty() && ::chdir(options.workingDir.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argvPointers.data(), envPointers.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);

  ProgramRun run;
  std::size_t written = 0;
  // With nothing to send, closing at once lets the program read end of file instead of waiting.
  // Otherwise the pipe is non-blocking, so a large input can't hold up the reading of the outputs.
  if (options.input.empty())
    ::close(in[1]), in[1] = -1;
  else
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool outOpen = true, errOpen = true;
  // The loop waits for the streams, not for the exit: a child process that inherited them keeps it
  // going until the deadline.
  while (outOpen || errOpen) {
    pollfd fds[3];
    int count = 0;
    if (outOpen) fds[count++] = {out[0], POLLIN, 0};
    if (errOpen) fds[count++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[count++] = {in[1], POLLOUT, 0};
    ::poll(fds, count, 200);
    // poll returns after at most 200 ms, so the deadline is checked even when the program is
    // silent. Output read before the kill is kept.
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t n = ::write(in[1], options.input.data() + written, options.input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // A failed write, such as to a program that closed its input, ends the sending; with
        // SIGPIPE ignored it doesn't kill the test. Closing after the last byte gives the program
        // its end of file.
        if (n < 0 || written == options.input.size()) ::close(in[1]), in[1] = -1;
        continue;
      }
      char buffer[65536];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      bool isOut = fds[i].fd == out[0];
      // A pipe ends with 0, but on Linux a pseudo-terminal whose other side has closed gives an
      // error, so both count as the end.
      if (n <= 0) {
        (isOut ? outOpen : errOpen) = false;
        continue;
      }
      (isOut ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  ::close(out[0]);
  ::close(err[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  // An exit with 3 gives 3; the SIGKILL of a timeout, signal 9, gives 137.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return run;
}

std::string executable() {
  return std::string(VC_BINARY_DIR) + "/velmora-charts";
}

std::string sourceDir() {
  return VC_SOURCE_DIR;
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so afterwards `pattern` is the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "vc-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> isolatedEnv(const std::string& home) {
  return {
      {"HOME", home},
      {"VELMORA_CHARTS_HOME", home + "/velmora"},
      {"VELMORA_MT5_DIR", home + "/link"},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"WINEPREFIX", home + "/.wine"},
      {"VELMORA_CHARTS_TOKEN", ""},
      {"VELMORA_CHARTS_URL", ""},
      {"VELMORA_CHARTS_SYNC_ONCE", ""},
      {"http_proxy", ""},
      {"https_proxy", ""},
      {"HTTP_PROXY", ""},
      {"HTTPS_PROXY", ""},
      {"all_proxy", ""},
  };
}

}  // namespace vc::testing
