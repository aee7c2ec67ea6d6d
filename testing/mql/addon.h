// The link add-on's real source, translated (metatrader/addon/check) and run on the add-on
// runtime: one copy of it on a chart of a model terminal. A test program links the add-on
// of one language (vc_addon_mq5 or vc_addon_mq4) and drives its events and the clock.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "testing/mql/terminal.h"

class mql_context;

namespace vc::mqlrt {

// The link key this runtime's add-on carries, as the install puts it into the source.
inline constexpr const char* kLinkKey = VC_RUNTIME_LINK_KEY;

class Addon {
 public:
  // The translated program, one fresh copy for each start (its global variables as declared).
  struct Loaded {
    virtual ~Loaded() = default;
    virtual int init() = 0;
    virtual void deinit(int reason) = 0;
    virtual void timer() = 0;
    virtual void tradeTransaction();  // MetaTrader 5
    virtual void tick();              // MetaTrader 4
  };

  explicit Addon(Terminal& terminal, std::string chartSymbol = "EURUSD");
  ~Addon();
  Addon(const Addon&) = delete;
  Addon& operator=(const Addon&) = delete;

  // The inputs for the next start, by name, as typed in the inputs dialog ("PERIOD_M5",
  // "true", "60"); the others keep their defaults. A name the add-on lacks stops the test.
  std::map<std::string, std::string> inputs;

  // Loads the add-on onto the chart and runs OnInit: false when it refuses to start.
  bool start();
  void timer();             // one timer event, as MetaTrader's timer raises it
  void tradeTransaction();  // MetaTrader 5: a deal reached the history
  void tick();              // MetaTrader 4: a price arrives (TimeCurrent() is now), then OnTick
  void stop(int reason = 0);

  int timerSeconds() const;            // what the add-on set with EventSetTimer, 0 for none
  const std::string& comment() const;  // the chart comment

 private:
  static std::unique_ptr<Loaded> load(mql_context& context);  // each language's add-on
  template <class Event>
  void run(Event event);

  std::unique_ptr<mql_context> context_;
  std::unique_ptr<Loaded> program_;
};

}  // namespace vc::mqlrt
