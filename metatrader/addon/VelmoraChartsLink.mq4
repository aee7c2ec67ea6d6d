//+------------------------------------------------------------------+
//| VelmoraChartsLink.mq4 - the MetaTrader 4 link of                  |
//| Velmora Charts for Windows.                                       |
//|                                                                   |
//| Sends this terminal's candles to your own Velmora Charts and this |
//| account's trades to your Velmora journal, while VelmoraCharts.exe |
//| runs on this PC. It only reads: it never trades, opens no network |
//| connection and loads no DLL. Everything goes through files.       |
//|                                                                   |
//| Files written under Terminal\Common\Files\VelmoraCharts:          |
//|   <SYMBOL>_<TF>.csv        history of each symbol, at start       |
//|   <SYMBOL>_<TF>.live.csv   the newest three bars, every tick      |
//|   journal_<LOGIN>.json     this account's orders and history      |
//| Every file is written as UTF-8 text.                              |
//| Choose "All History" in the Account History tab so that every     |
//| trade is shared.                                                  |
//+------------------------------------------------------------------+
#property copyright   "Velmora Charts"
#property version     "1.12"
#property strict
#property description "Sends this MetaTrader 4's candles to your own Velmora Charts and this account's trades to your Velmora journal (with VelmoraCharts.exe running). Reads only; never trades."

input string          Symbols     = "";        // Symbols, comma separated (empty = this chart's)
input ENUM_TIMEFRAMES Timeframe   = PERIOD_M1; // Timeframe to send (Velmora Charts builds the longer ones)
input int             HistoryBars = 100000;    // Bars of history to send at start
input int             LiveSeconds = 1;         // Send the newest bars every N seconds
input bool            SendJournal = true;      // Send this account's trades to your Velmora journal

#define LINK_DIR "VelmoraCharts"

string   gSymbols[];
bool     gSent[];
datetime gNextRetry = 0;
string   gLastSig = "";
datetime gLastJournal = 0;
datetime gNextJournal = 0;
long     gOffset = 0;
bool     gOffsetKnown = false;
long     gHistoryOffset = 0;   // the offset the history files were written with
ENUM_TIMEFRAMES gTf = PERIOD_M1;

//--- text helpers -------------------------------------------------

string Trim(string text)
  {
   return(StringTrimLeft(StringTrimRight(text)));
  }

string TfName()
  {
   string name = EnumToString(gTf);
   if(StringFind(name, "PERIOD_") == 0)
      name = StringSubstr(name, 7);
   return(name);
  }

// Whole seconds taken to the nearest multiple of 900, halves away from zero.
long RoundTo900(long seconds)
  {
   if(seconds >= 0)
      return(((seconds + 450) / 900) * 900);
   return(-(((-seconds) + 450) / 900) * 900);
  }

// MetaTrader 4 has no server clock between prices: the offset measured on the last price
// is kept. Before the first price the last known price time stands in while it is a time of
// today (an offset is never more than 14 hours); on a closed market it is the last session's,
// hours or days ago, and 0 stands in until a price comes and the history is written again.
long ServerOffset()
  {
   if(gOffsetKnown)
      return(gOffset);
   long guess = RoundTo900((long)TimeCurrent() - (long)TimeGMT());
   if(guess > 14 * 3600 || guess < -14 * 3600)
      return(0);
   return(guess);
  }

long Login()
  {
   return(AccountInfoInteger(ACCOUNT_LOGIN));
  }

// A JSON text: quote and backslash escaped, every control character as \u00XX.
string JStr(string text)
  {
   string out = "\"";
   int n = StringLen(text);
   for(int i = 0; i < n; i++)
     {
      ushort c = StringGetCharacter(text, i);
      if(c == '\\' || c == '"')
         out += "\\" + ShortToString(c);
      else if(c < 0x20)
         out += StringFormat("\\u%04X", c);
      else
         out += ShortToString(c);
     }
   return(out + "\"");
  }

// A JSON number; null for one that isn't finite.
string JNum(double value)
  {
   if(!MathIsValidNumber(value))
      return("null");
   return(DoubleToString(value, 8));
  }

string JInt(long value)
  {
   return(IntegerToString(value));
  }

void AddSymbol(string &list[], string symbol)
  {
   if(symbol == "")
      return;
   int n = ArraySize(list);
   for(int i = 0; i < n; i++)
      if(list[i] == symbol)
         return;
   ArrayResize(list, n + 1);
   list[n] = symbol;
  }

string LinkPath(string name)
  {
   return(LINK_DIR + "\\" + name);
  }

//--- candle files -------------------------------------------------

string Header(string symbol)
  {
   string server = AccountInfoString(ACCOUNT_SERVER);
   StringReplace(server, " ", "_");
   return("# VelmoraChartsLink 1 symbol=" + symbol + " timeframe=" + TfName() +
          " server=" + server + " offset=" + IntegerToString(ServerOffset()));
  }

string Line(const MqlRates &bar, int digits)
  {
   return(TimeToString(bar.time, TIME_DATE | TIME_MINUTES) + "," +
          DoubleToString(bar.open, digits) + "," + DoubleToString(bar.high, digits) + "," +
          DoubleToString(bar.low, digits) + "," + DoubleToString(bar.close, digits) + "," +
          IntegerToString(bar.tick_volume) + "," + IntegerToString(bar.real_volume) + "," +
          IntegerToString(bar.spread));
  }

bool WriteRates(string name, string symbol, const MqlRates &rates[], int count)
  {
   string target = LinkPath(name);
   string tmp = target + ".tmp";
   int h = FileOpen(tmp, FILE_WRITE | FILE_TXT | FILE_ANSI | FILE_COMMON, 0, CP_UTF8);
   if(h == INVALID_HANDLE)
     {
      Print("Velmora Charts: can't write " + tmp + " (error " + IntegerToString(GetLastError()) + ")");
      return(false);
     }
   int digits = (int)SymbolInfoInteger(symbol, SYMBOL_DIGITS);
   FileWriteString(h, Header(symbol) + "\r\n");
   FileWriteString(h, "time,open,high,low,close,tickvol,vol,spread\r\n");
   for(int i = 0; i < count; i++)
      FileWriteString(h, Line(rates[i], digits) + "\r\n");
   FileClose(h);
   return(FileMove(tmp, FILE_COMMON, target, FILE_COMMON | FILE_REWRITE));
  }

bool SendHistory(string symbol)
  {
   MqlRates rates[];
   ArraySetAsSeries(rates, false);
   int want = (HistoryBars > 10) ? HistoryBars : 10;
   int got = CopyRates(symbol, gTf, 0, want, rates);
   if(got <= 0)
     {
      Print("Velmora Charts: " + symbol + " history not ready yet (error " +
            IntegerToString(GetLastError()) + "), trying again shortly");
      return(false);
     }
   gHistoryOffset = ServerOffset();
   if(!WriteRates(symbol + "_" + TfName() + ".csv", symbol, rates, got))
      return(false);
   Print("Velmora Charts: sent " + IntegerToString(got) + " " + TfName() + " bars of " + symbol);
   return(true);
  }

void SendLive(string symbol)
  {
   MqlRates rates[];
   ArraySetAsSeries(rates, false);
   int got = CopyRates(symbol, gTf, 0, 3, rates);
   if(got > 0)
      WriteRates(symbol + "_" + TfName() + ".live.csv", symbol, rates, got);
  }

//--- journal ------------------------------------------------------

// The journal word of a MetaTrader 4 order kind; empty for pending kinds, which are not written.
string OrderKind(int type)
  {
   if(type == OP_BUY)
      return("buy");
   if(type == OP_SELL)
      return("sell");
   if(type == 6)
      return("balance");
   if(type == 7)
      return("credit");
   return("");
  }

// Needs the order selected.
string OrderRow(string kind, string &symbols[])
  {
   string symbol = "";
   if(kind == "buy" || kind == "sell")
      symbol = OrderSymbol();
   AddSymbol(symbols, symbol);
   return("{\"ticket\":" + JInt(OrderTicket()) +
          ",\"symbol\":" + JStr(symbol) +
          ",\"type\":" + JStr(kind) +
          ",\"open_time\":" + JInt((long)OrderOpenTime()) +
          ",\"close_time\":" + JInt((long)OrderCloseTime()) +
          ",\"lots\":" + JNum(OrderLots()) +
          ",\"open_price\":" + JNum(OrderOpenPrice()) +
          ",\"close_price\":" + JNum(OrderClosePrice()) +
          ",\"sl\":" + JNum(OrderStopLoss()) +
          ",\"tp\":" + JNum(OrderTakeProfit()) +
          ",\"profit\":" + JNum(OrderProfit()) +
          ",\"commission\":" + JNum(OrderCommission()) +
          ",\"swap\":" + JNum(OrderSwap()) +
          ",\"magic\":" + JInt(OrderMagicNumber()) +
          ",\"comment\":" + JStr(OrderComment()) + "}");
  }

string JournalSignature()
  {
   int openCount = OrdersTotal();
   string sig = IntegerToString(openCount) + "|" + IntegerToString(OrdersHistoryTotal());
   for(int i = 0; i < openCount; i++)
     {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES))
         continue;
      sig += "|" + IntegerToString(OrderTicket()) + ":" + JNum(OrderLots()) + ":" +
             JNum(OrderStopLoss()) + ":" + JNum(OrderTakeProfit());
     }
   return(sig);
  }

string SymbolsJson(const string &symbols[])
  {
   string out = "{";
   for(int i = 0; i < ArraySize(symbols); i++)
     {
      if(i > 0)
         out += ",";
      out += JStr(symbols[i]) + ":{\"path\":" + JStr(SymbolInfoString(symbols[i], SYMBOL_PATH)) +
             ",\"digits\":" + JInt(SymbolInfoInteger(symbols[i], SYMBOL_DIGITS)) +
             ",\"contract\":" + JNum(SymbolInfoDouble(symbols[i], SYMBOL_TRADE_CONTRACT_SIZE)) + "}";
     }
   return(out + "}");
  }

void WriteJournal()
  {
   long login = Login();
   if(login <= 0)
      return;
   string sig = JournalSignature();
   if(sig == gLastSig && (long)TimeLocal() - (long)gLastJournal < 300)
      return;

   string symbols[];
   ArrayResize(symbols, 0);
   int rows = 0;
   string ordersJson = "";
   for(int i = 0; i < OrdersTotal(); i++)
     {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_TRADES))
         continue;
      string kind = OrderKind(OrderType());
      if(kind != "buy" && kind != "sell")
         continue;
      if(rows > 0)
         ordersJson += ",";
      ordersJson += OrderRow(kind, symbols);
      rows++;
     }
   for(int i = 0; i < OrdersHistoryTotal(); i++)
     {
      if(!OrderSelect(i, SELECT_BY_POS, MODE_HISTORY))
         continue;
      string kind = OrderKind(OrderType());
      if(kind == "")
         continue;
      if(rows > 0)
         ordersJson += ",";
      ordersJson += OrderRow(kind, symbols);
      rows++;
     }
   long offset = ServerOffset();
   string json = "{\"velmoraJournal\":1" +
                 ",\"platform\":\"mt4\"" +
                 ",\"login\":" + JInt(login) +
                 ",\"server\":" + JStr(AccountInfoString(ACCOUNT_SERVER)) +
                 ",\"company\":" + JStr(AccountInfoString(ACCOUNT_COMPANY)) +
                 ",\"currency\":" + JStr(AccountInfoString(ACCOUNT_CURRENCY)) +
                 ",\"mode\":" + JStr(IsDemo() ? "demo" : "real") +
                 ",\"leverage\":" + JInt(AccountInfoInteger(ACCOUNT_LEVERAGE)) +
                 ",\"balance\":" + JNum(AccountInfoDouble(ACCOUNT_BALANCE)) +
                 ",\"equity\":" + JNum(AccountInfoDouble(ACCOUNT_EQUITY)) +
                 ",\"offset\":" + JInt(offset) +
                 ",\"written\":" + JInt((long)TimeGMT() + offset) +
                 ",\"orders\":[" + ordersJson + "]" +
                 ",\"symbols\":" + SymbolsJson(symbols) + "}";

   string target = LinkPath("journal_" + IntegerToString(login) + ".json");
   string tmp = target + ".tmp";
   int h = FileOpen(tmp, FILE_WRITE | FILE_TXT | FILE_ANSI | FILE_COMMON, 0, CP_UTF8);
   if(h == INVALID_HANDLE)
     {
      Print("Velmora Charts: can't write " + tmp + " (error " + IntegerToString(GetLastError()) + ")");
      return;
     }
   FileWriteString(h, json + "\r\n");
   FileClose(h);
   if(!FileMove(tmp, FILE_COMMON, target, FILE_COMMON | FILE_REWRITE))
      return;
   if(sig != gLastSig)
      Print("Velmora Charts: journal updated (" + IntegerToString(rows) + " trades)");
   gLastSig = sig;
   gLastJournal = TimeLocal();
  }

//--- events -------------------------------------------------------

int OnInit()
  {
   gTf = Timeframe;
   if(gTf == PERIOD_CURRENT)
      gTf = (ENUM_TIMEFRAMES)Period();
   string list = Symbols;
   if(list == "")
      list = _Symbol;
   string parts[];
   int n = StringSplit(list, ',', parts);
   ArrayResize(gSymbols, 0);
   for(int i = 0; i < n; i++)
      AddSymbol(gSymbols, Trim(parts[i]));
   if(ArraySize(gSymbols) == 0)
      return(INIT_PARAMETERS_INCORRECT);

   FolderCreate(LINK_DIR, FILE_COMMON);
   ArrayResize(gSent, ArraySize(gSymbols));
   for(int i = 0; i < ArraySize(gSymbols); i++)
     {
      if(!SymbolSelect(gSymbols[i], true))
         Print("Velmora Charts: " + gSymbols[i] + " isn't a symbol on this account (check the spelling in Market Watch)");
      gSent[i] = SendHistory(gSymbols[i]);
     }
   gNextRetry = 0;
   gLastSig = "";
   gLastJournal = 0;
   gNextJournal = 0;
   if(SendJournal)
      WriteJournal();

   EventSetTimer(LiveSeconds < 1 ? 1 : LiveSeconds);
   string comment = "Velmora Charts: sending " + list + " " + TfName();
   if(SendJournal)
      comment += " and this account's trades";
   Comment(comment + " (keep VelmoraCharts.exe open)");
   return(INIT_SUCCEEDED);
  }

// The offset as measured on this price; a history and a journal written with another one
// are written again on the next timer tick.
void OnTick()
  {
   gOffset = RoundTo900((long)TimeCurrent() - (long)TimeGMT());
   gOffsetKnown = true;
   if(gOffset == gHistoryOffset)
      return;
   for(int i = 0; i < ArraySize(gSent); i++)
      gSent[i] = false;
   gNextRetry = 0;
   gLastSig = "";
   gNextJournal = 0;
  }

void OnTimer()
  {
   datetime now = TimeLocal();
   bool retry = (now >= gNextRetry);
   for(int i = 0; i < ArraySize(gSymbols); i++)
     {
      if(!gSent[i])
        {
         if(retry)
            gSent[i] = SendHistory(gSymbols[i]);
        }
      else
         SendLive(gSymbols[i]);
     }
   if(retry)
      gNextRetry = now + 10;
   if(SendJournal && now >= gNextJournal)
     {
      gNextJournal = now + 15;
      WriteJournal();
     }
  }

void OnDeinit(const int reason)
  {
   EventKillTimer();
   Comment("");
  }
//+------------------------------------------------------------------+
