// The MetaTrader 5 add-on, VelmoraChartsLink.mq5 as the build translated it, on the runtime.
#include "VelmoraChartsLink.mq5.h"
#include "testing/mql/addon.h"
#include "testing/mql/runtime.h"

namespace vc::mqlrt {

namespace {

struct Mq5Program final : Addon::Loaded {
  explicit Mq5Program(mql_context& context) : program(context) {}
  int init() override { return program.OnInit(); }
  void deinit(int reason) override { program.OnDeinit(reason); }
  void timer() override { program.OnTimer(); }
  void tradeTransaction() override {
    // Only the type is set; the other fields, the request and the result stay zero. An add-on that
    // reads more than the type here sees zeros.
    MqlTradeTransaction transaction{};
    transaction.type = TRADE_TRANSACTION_DEAL_ADD;
    program.OnTradeTransaction(transaction, MqlTradeRequest{}, MqlTradeResult{});
  }

  mql_program program;
};

}  // namespace

// Defines the loader for this language, so a program that links it gets MetaTrader 5's events,
// while tick() keeps the base version that aborts.
std::unique_ptr<Addon::Loaded> Addon::load(mql_context& context) {
  return std::make_unique<Mq5Program>(context);
}

}  // namespace vc::mqlrt
