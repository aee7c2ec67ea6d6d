#include "platform/process.h"

#include <thread>

#include "platform/folders.h"

namespace vc {

Status startSelfDetached(const std::vector<std::string>& args) {
  auto self = executablePath();
  if (!self) return fail(self.error());
  ProcessSpec spec;
  spec.program = *self;
  spec.args = args;
  // Without a window it has no share of the console: neither its Ctrl+C nor its closing
  // reach it (on POSIX every child has a process group of its own for that).
  spec.hidden = true;
  spec.quiet = true;
  auto started = startProcess(spec);
  if (!started) return fail(started.error());
  std::shared_ptr<Process> child = std::move(*started);
  std::thread([child] { child->wait(); }).detach();
  return {};
}

Result<std::string> runAndCapture(const std::string& program, const std::vector<std::string>& args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  spec.pipeStdout = true;
  spec.hidden = true;
  auto started = startProcess(spec);
  if (!started) return fail(started.error());
  auto& child = **started;
  std::string output;
  while (true) {
    std::string piece = child.readStdout();
    if (piece.empty()) break;
    output += piece;
    if (output.size() > 1 << 20) break;
  }
  int status = child.wait();
  if (status != 0) return fail(program + ": exit status " + std::to_string(status));
  return output;
}

}  // namespace vc
