// The MetaTrader 5 add-on's event handlers, each with the exact argument list MetaTrader calls
// it with: a handler missing, misspelled or with other arguments fails the compile check.
#pragma once

[[maybe_unused]] static int (*const mql_on_init)() = OnInit;
[[maybe_unused]] static void (*const mql_on_deinit)(const int) = OnDeinit;
[[maybe_unused]] static void (*const mql_on_timer)() = OnTimer;
[[maybe_unused]] static void (*const mql_on_trade_transaction)(const MqlTradeTransaction&,
                                                               const MqlTradeRequest&,
                                                               const MqlTradeResult&) = OnTradeTransaction;
