// What one MQL program running on the runtime has of its own: its chart, its inputs, its
// last error, timer and chart comment, its open files and searches, and what it has
// selected. The runtime's MQL functions work on the program whose event runs on this thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/mql/terminal.h"

class mql_context {
 public:
  mql_context(vc::mqlrt::Terminal& terminal, std::string chartSymbol)
      : terminal(terminal), chartSymbol(std::move(chartSymbol)) {}

  vc::mqlrt::Terminal& terminal;
  std::string chartSymbol;
  int chartPeriod = 1;                        // PERIOD_M1
  std::map<std::string, std::string> inputs;  // by name, as typed in the inputs dialog
  std::vector<std::string> inputNames;        // the program's inputs, as it declared them
  int lastError = 0;
  int timerSeconds = 0;  // 0: no timer
  std::string comment;   // the chart comment

  struct File {
    std::filesystem::path path;
    std::string name;  // as the program gave it
    bool write = false;
    unsigned codepage = 0;
    std::string bytes;     // read: the file's bytes; write: what is written so far
    std::size_t next = 0;  // read: where the next string starts
    bool open = false;
  };
  std::vector<File> files;  // a handle is an index
  struct Search {
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  std::vector<Search> searches;

  // MetaTrader 5's selections: the position and order whose properties PositionGet* and
  // OrderGet* give, and the deals HistorySelect chose.
  std::uint64_t selectedPosition = 0;
  std::uint64_t selectedOrder = 0;
  std::vector<std::uint64_t> historyDeals;
  // MetaTrader 4's selected order.
  const vc::mqlrt::Mt4Order* selectedMt4 = nullptr;
};

namespace vc::mqlrt {

// The program whose event runs on this thread; a test's call outside an event is a fault.
mql_context& current();

// While it lives, the program of `context` runs an event on this thread.
class EventScope {
 public:
  explicit EventScope(mql_context& context);
  ~EventScope();
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  mql_context* previous_;
};

// The current program's terminal, held for this program until the end of the statement, so
// that two programs running at once never see it half changed.
class TerminalAccess {
 public:
  TerminalAccess() : terminal_(current().terminal), lock_(terminal_.mutex) {}
  Terminal* operator->() const { return &terminal_; }
  Terminal& operator*() const { return terminal_; }

 private:
  Terminal& terminal_;
  std::unique_lock<std::recursive_mutex> lock_;
};
inline TerminalAccess terminal() {
  return {};
}

// An MQL error: the program's GetLastError() gives it until the next one.
void setError(int code);

}  // namespace vc::mqlrt
