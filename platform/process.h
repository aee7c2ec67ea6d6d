// Starting other programs.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vc {

struct ProcessSpec {
  std::string program;  // a path, or a bare name looked up on the search path
  std::vector<std::string> args;
  // The whole environment of the child as NAME=value entries; the parent's when absent.
  std::optional<std::vector<std::string>> environment;
  std::string workingDir;      // the parent's when empty
  bool hidden = false;         // no console window of its own (Windows)
  bool pipeStdout = false;     // the child's standard output readable through Process
  bool pipeStderr = false;     // the same for standard error (then stderrFile is not used)
  std::string stderrFile;      // appended to when not empty; otherwise inherited
  bool quiet = false;          // standard output and error go to the null device
  bool endWithParent = false;  // the child is ended when this program ends, even killed
  // The child's standard input is a pipe whose other end only the Process holds: the child
  // reads its end when the Process goes or this program ends, however it ends, and so can
  // end by itself even where it left the tree that kill() ends. Otherwise input is empty.
  bool pipeStdin = false;
  // The child and every process it starts are one tree (a process group, a job object):
  // kill() ends all of them, and so does the child's own end, so that nothing it left
  // behind keeps running or holds its output.
  bool wholeTree = false;
};

// A started child process. Destroying it neither waits for nor stops the child.
// kill() and running() may be called from another thread while wait() or a read blocks;
// kill() never reaches another process that took over the id of an ended child. Once the
// child has ended and been waited for, reads give what is left in the pipe and then the end
// of output: on Windows because nothing of a whole tree outlives it, elsewhere even when a
// process it started left its group and still holds the pipe.
class Process {
 public:
  virtual ~Process() = default;
  virtual int pid() const = 0;
  // Reads the next piece of piped standard output; empty at end of output.
  virtual std::string readStdout() = 0;
  // The same for piped standard error.
  virtual std::string readStderr() = 0;
  // Waits for the child to end and returns its exit status (128 + signal when killed).
  virtual int wait() = 0;
  // True while the child runs.
  virtual bool running() = 0;
  // Ends the child at once.
  virtual void kill() = 0;
};

[[nodiscard]] Result<std::unique_ptr<Process>> startProcess(const ProcessSpec& spec);

// Starts a program and lets it run on its own: never waited for or stopped, and its output
// (a browser's warnings, say) kept out of the console.
[[nodiscard]] Status startDetached(const std::string& program, const std::vector<std::string>& args);

// Starts this program's own executable with `args` on its own, as startDetached does, and
// out of reach of the console: it outlives the program and its window.
[[nodiscard]] Status startSelfDetached(const std::vector<std::string>& args);

// Starts a Windows program (MetaTrader) on its own as startDetached does: directly on
// Windows, through `wine` elsewhere. `exe` is a path of this system.
[[nodiscard]] Status startWindowsProgram(const std::string& exe, const std::vector<std::string>& args);

// Runs a program to its end and returns its standard output (for short queries such as
// "node --version").
[[nodiscard]] Result<std::string> runAndCapture(const std::string& program,
                                                const std::vector<std::string>& args);

// The image names of the running processes of this user (not those of other users of the
// PC), as the system's process list shows them.
std::vector<std::string> runningProcessNames();

}  // namespace vc
