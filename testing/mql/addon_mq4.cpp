// The MetaTrader 4 add-on, VelmoraChartsLink.mq4 as the build translated it, on the runtime.
#include "VelmoraChartsLink.mq4.h"
#include "testing/mql/addon.h"
#include "testing/mql/runtime.h"

namespace vc::mqlrt {

namespace {

struct Mq4Program final : Addon::Loaded {
  explicit Mq4Program(mql_context& context) : program(context) {}
  int init() override { return program.OnInit(); }
  void deinit(int reason) override { program.OnDeinit(reason); }
  void timer() override { program.OnTimer(); }
  void tick() override { program.OnTick(); }

  mql_program program;
};

}  // namespace

std::unique_ptr<Addon::Loaded> Addon::load(mql_context& context) {
  return std::make_unique<Mq4Program>(context);
}

}  // namespace vc::mqlrt
