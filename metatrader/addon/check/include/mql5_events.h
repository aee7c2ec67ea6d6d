// The MetaTrader 5 add-on's event handlers, each with the exact argument list MetaTrader calls
// it with: a handler missing, misspelled or with other arguments fails the compile check.
#pragma once

[[maybe_unused]] static int (mql_program::*const mql_on_init)() = &mql_program::OnInit;
[[maybe_unused]] static void (mql_program::*const mql_on_deinit)(const int) = &mql_program::OnDeinit;
[[maybe_unused]] static void (mql_program::*const mql_on_timer)() = &mql_program::OnTimer;
[[maybe_unused]] static void (mql_program::*const mql_on_trade_transaction)(
    const MqlTradeTransaction&, const MqlTradeRequest&,
    const MqlTradeResult&) = &mql_program::OnTradeTransaction;
