/*
 * Starts a child with fork and execve, points its output and errors at two temporary files, and
 * follows it by rereading those files and polling waitpid. Plain files instead of pipes mean that
 * a slow reader can't fill a buffer and stall the child. A positive pid_ stands for a child not
 * yet reaped; wait() sets it back to -1, after which the signal calls and the destructor leave
 * that process id alone.
 */
#include "testing/sync_background.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vc::testing {

namespace {

std::string readAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// mkstemp fills in the X's in place and creates the file, so the returned name already exists and
// the caller has to remove it.
std::string tempPath(const char* kind) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vc-bg-XXXXXX").string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error(std::string("mkstemp for ") + kind);
  ::close(fd);
  return pattern;
}

}  // namespace

int occurrences(const std::string& text, const std::string& needle) {
  int count = 0;
  // The search resumes after the whole match, so matches don't overlap: "aa" occurs once in "aaa".
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

BackgroundProgram::BackgroundProgram(const std::string& program, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& env)
    : outPath_(tempPath("stdout")), errPath_(tempPath("stderr")) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    // An inherited variable that env names is dropped here, and the next loop adds it back unless
    // its value is empty; that is how an empty value unsets it.
    if (!env.contains(text.substr(0, text.find('=')))) environment.push_back(text);
  }
  for (const auto& [name, value] : env)
    if (!value.empty()) environment.push_back(name + "=" + value);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());

  pid_ = ::fork();
  if (pid_ == 0) {
    std::vector<char*> argvPointers, envPointers;
    for (auto& a : argv) argvPointers.push_back(a.data());
    argvPointers.push_back(nullptr);
    for (auto& e : environment) envPointers.push_back(e.data());
    envPointers.push_back(nullptr);
    int in = ::open("/dev/null", O_RDONLY);
    // O_CREAT isn't needed, as tempPath() made both files before the fork.
    int out = ::open(outPath_.c_str(), O_WRONLY | O_TRUNC);
    int err = ::open(errPath_.c_str(), O_WRONLY | O_TRUNC);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(program.c_str(), argvPointers.data(), envPointers.data());
    ::_exit(127);
  }
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::filesystem::remove(outPath_);
  std::filesystem::remove(errPath_);
}

std::string BackgroundProgram::out() const {
  return readAll(outPath_);
}
std::string BackgroundProgram::err() const {
  return readAll(errPath_);
}

bool BackgroundProgram::waitForOutput(const std::string& text, int timeoutSeconds, int count) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // The output is checked before the clock, so a time-out of 0 still gets one look.
  while (occurrences(out(), text) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void BackgroundProgram::interrupt() {
  if (pid_ > 0) ::kill(pid_, SIGINT);
}

void BackgroundProgram::hangUp() {
  if (pid_ > 0) ::kill(pid_, SIGHUP);
}

int BackgroundProgram::wait(int timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (pid_ > 0) {
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      // A child ended by SIGINT (signal 2) gives 130.
      return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace vc::testing
