/*
 * Drives one translated add-on through its life on a model terminal. A start builds a fresh
 * context, loads the program into it and runs OnInit; later events go through run, which enters an
 * EventScope and aborts the test when nothing is started. Stopping runs OnDeinit and then destroys
 * the program.
 */
#include "testing/mql/addon.h"

#include <algorithm>

#include "testing/mql/context.h"

namespace vc::mqlrt {

namespace {
[[noreturn]] void stopTest(const std::string& why) {
  std::fprintf(stderr, "add-on runtime: %s\n", why.c_str());
  std::abort();
}
}  // namespace

void Addon::Loaded::tradeTransaction() {
  stopTest("the add-on has no OnTradeTransaction (MetaTrader 5's event)");
}

void Addon::Loaded::tick() {
  stopTest("the add-on has no OnTick (MetaTrader 4's event)");
}

Addon::Addon(Terminal& terminal, std::string chartSymbol)
    : context_(std::make_unique<mql_context>(terminal, std::move(chartSymbol))) {}

Addon::~Addon() {
  if (program_) stop();
}

template <class Event>
void Addon::run(Event event) {
  if (!program_) stopTest("an event of an add-on that isn't started");
  EventScope scope(*context_);
  event(*program_);
}

bool Addon::start() {
  if (program_) stop();
  // The program refers to its context, so the old one had to be stopped before its context is
  // replaced here.
  context_ = std::make_unique<mql_context>(context_->terminal, context_->chartSymbol);
  mql_context& c = *context_;
  c.inputs = inputs;
  {
    EventScope scope(c);
    program_ = load(c);
  }
  // Checked after load, on the names that the new context then holds.
  for (const auto& [name, value] : inputs)
    if (std::find(c.inputNames.begin(), c.inputNames.end(), name) == c.inputNames.end())
      stopTest("the add-on has no input " + name);
  int result = 0;
  run([&](Loaded& p) { result = p.init(); });
  if (result == 0) return true;
  // MetaTrader removes a program whose OnInit fails, after its OnDeinit.
  stop();
  return false;
}

void Addon::timer() {
  run([](Loaded& p) { p.timer(); });
}

void Addon::tradeTransaction() {
  run([](Loaded& p) { p.tradeTransaction(); });
}

void Addon::tick() {
  {
    std::lock_guard lock(context_->terminal.mutex);
    if (context_->terminal.lastPrice) context_->terminal.lastPrice = context_->terminal.brokerNow();
  }
  run([](Loaded& p) { p.tick(); });
}

void Addon::stop(int reason) {
  run([&](Loaded& p) { p.deinit(reason); });
  // The program is destroyed inside an event scope, just as it was loaded in one.
  EventScope scope(*context_);
  program_.reset();
}

int Addon::timerSeconds() const {
  return context_->timerSeconds;
}

const std::string& Addon::comment() const {
  return context_->comment;
}

}  // namespace vc::mqlrt
