//+------------------------------------------------------------------+
//| VelmoraChartsLink.mq5 - the MetaTrader 5 link of                  |
//| Velmora Charts for Windows.                                       |
//|                                                                   |
//| Sends this terminal's candles to your own Velmora Charts and this |
//| account's trades to your Velmora journal, and places the orders   |
//| you press Buy/Sell for in Velmora Charts, while VelmoraCharts.exe |
//| runs on this PC. It never trades by itself, opens no network      |
//| connection and loads no DLL: everything goes through files.       |
//|                                                                   |
//| Files written under Terminal\Common\Files\VelmoraCharts:          |
//|   <SYMBOL>_<TF>.csv        history of each symbol, at start       |
//|   <SYMBOL>_<TF>.live.csv   the newest three bars, every tick      |
//|   journal_<LOGIN>.json     this account's positions and deals     |
//|   account_<LOGIN>.txt      who is logged in, may it trade         |
//|   book_<LOGIN>.json        open positions and working orders      |
//|   results\<ID>.txt         the answer to each order handled       |
//|   handled\<ID>.txt         the order ids already handled          |
//| Orders come as orders\<ID>.txt, written by VelmoraCharts.exe.     |
//| Orders, results and the account file are signed with this PC's    |
//| key, so no other program can place an order through this add-on.  |
//| Every file is read and written as UTF-8 text.                     |
//+------------------------------------------------------------------+
#property copyright   "Velmora Charts"
#property version     "1.34"
#property description "Sends this MetaTrader 5's candles to your own Velmora Charts and this account's trades to your Velmora journal, and places the orders you press Buy/Sell for in Velmora Charts (with VelmoraCharts.exe running). Never trades by itself."

#include <Trade\Trade.mqh>

input string          Symbols         = "";        // Symbols, comma separated (empty = this chart's)
input ENUM_TIMEFRAMES Timeframe       = PERIOD_M1; // Timeframe to send (Velmora Charts builds the longer ones)
input int             HistoryBars     = 100000;    // Bars of history to send at start
input int             LiveSeconds     = 1;         // Send the newest bars every N seconds
input bool            SendJournal     = true;      // Send this account's trades to your Velmora journal
input int             JournalDays     = 90;        // Days of closed trades to send
input bool            TradeFromCharts = true;      // Place the orders you send from Velmora Charts (this account only)

#define LINK_DIR      "VelmoraCharts"
#define ORDERS_DIR    "VelmoraCharts\\orders"
#define RESULTS_DIR   "VelmoraCharts\\results"
#define HANDLED_DIR   "VelmoraCharts\\handled"
#define MAGIC_NUMBER  62062
#define DEVIATION     20
#define ORDER_MAX_AGE 60
// `created` is the service's clock: an order this far ahead of the PC's means the PC's is wrong.
#define ORDER_MAX_AHEAD 60
// An order file is a few hundred bytes; one larger than this isn't read.
#define ORDER_MAX_SIZE 65536
// Handled order ids are kept two days: far longer than an order stays valid.
#define HANDLED_KEEP  172800
// This PC's link key, put in by VelmoraCharts.exe when it installs this file. Only the
// program and this add-on know it: it signs the order files taken and the result and account
// files written. Empty in the copy the program carries, which takes no order.
#define LINK_KEY ""
#define HEX_DIGITS "0123456789abcdef"

string   gSymbols[];
bool     gSent[];
datetime gNextRetry = 0;
string   gLastSig = "";
datetime gLastJournal = 0;
datetime gNextJournal = 0;
datetime gNextSweep = 0;
string   gLastBook = "";
datetime gNextLive = 0;
string   gUnwritten[];   // ids of answers whose results file couldn't be written yet
string   gUnwrittenText[];
ENUM_TIMEFRAMES gTf = PERIOD_M1;

//--- text helpers -------------------------------------------------

string Trim(string text)
  {
   StringTrimLeft(text);
   StringTrimRight(text);
   return(text);
  }

// Removes trailing spaces, tabs, CR and LF.
string TrimEnd(string text)
  {
   int n = StringLen(text);
   while(n > 0)
     {
      ushort c = StringGetCharacter(text, n - 1);
      if(c != ' ' && c != '\t' && c != '\r' && c != '\n')
         break;
      n--;
     }
   return(StringSubstr(text, 0, n));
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

long ServerOffset()
  {
   return(RoundTo900((long)TimeTradeServer() - (long)TimeGMT()));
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

// A JSON number in `digits` decimals; null for one that isn't finite.
string JFixed(double value, int digits)
  {
   if(!MathIsValidNumber(value))
      return("null");
   return(DoubleToString(value, digits));
  }

string JNum(double value)
  {
   return(JFixed(value, 8));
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

//--- files --------------------------------------------------------

string LinkPath(string name)
  {
   return(LINK_DIR + "\\" + name);
  }

string OrdersPath(string name)
  {
   return(ORDERS_DIR + "\\" + name);
  }

string ResultsPath(string name)
  {
   return(RESULTS_DIR + "\\" + name);
  }

string HandledPath(string name)
  {
   return(HANDLED_DIR + "\\" + name);
  }

// Writes the text to <name>.tmp and moves it over <name>; silent on failure.
bool WriteText(string name, string text)
  {
   string tmp = name + ".tmp";
   int h = FileOpen(tmp, FILE_WRITE | FILE_TXT | FILE_ANSI | FILE_COMMON, 0, CP_UTF8);
   if(h == INVALID_HANDLE)
      return(false);
   FileWriteString(h, text);
   FileClose(h);
   return(FileMove(tmp, FILE_COMMON, name, FILE_COMMON | FILE_REWRITE));
  }

// The whole text of a small file, LF after each line. False, with nothing read, when it
// can't be opened or holds more than ORDER_MAX_SIZE bytes.
bool ReadText(string name, string &text)
  {
   text = "";
   int h = FileOpen(name, FILE_READ | FILE_TXT | FILE_ANSI | FILE_COMMON | FILE_SHARE_READ, 0, CP_UTF8);
   if(h == INVALID_HANDLE)
      return(false);
   bool small = (FileSize(h) <= ORDER_MAX_SIZE);
   while(small && !FileIsEnding(h))
      text += FileReadString(h) + "\n";
   FileClose(h);
   return(small);
  }

//--- signatures ---------------------------------------------------
// Order, result and account files end with a line auth=<signature>: HMAC-SHA256 under
// LINK_KEY of the file's other lines, each ended by LF, in lower-case hexadecimal.

bool HasKey()
  {
   return(StringLen(LINK_KEY) == 64);
  }

// The lines of a text but its auth lines, each without a CR and ended by LF; `auth` gets the
// value of the auth line and `count` the number of them.
string SignedPart(string text, string &auth, int &count)
  {
   string lines[];
   int n = StringSplit(text, '\n', lines);
   string part = "";
   auth = "";
   count = 0;
   for(int i = 0; i < n; i++)
     {
      // The piece after the last LF is no line.
      if(i == n - 1 && lines[i] == "")
         break;
      string line = lines[i];
      int length = StringLen(line);
      if(length > 0 && StringGetCharacter(line, length - 1) == '\r')
         line = StringSubstr(line, 0, length - 1);
      if(StringFind(line, "auth=") == 0)
        {
         auth = StringSubstr(line, 5);
         count++;
         continue;
        }
      part += line + "\n";
     }
   return(part);
  }

bool Sha256(const uchar &data[], uchar &hash[])
  {
   uchar none[];
   return(CryptEncode(CRYPT_HASH_SHA256, data, none, hash) == 32);
  }

// HMAC-SHA256 of the text's UTF-8 bytes under LINK_KEY, whose 64 characters are one block of
// SHA-256; empty when MetaTrader can't hash.
string Signature(string text)
  {
   uchar key[];
   uchar message[];
   uchar inner[];
   uchar outer[];
   uchar hash[];
   StringToCharArray(LINK_KEY, key, 0, 64);
   int length = StringToCharArray(text, message, 0, -1, CP_UTF8) - 1;  // without the ending zero
   if(length < 0)
      length = 0;
   ArrayResize(inner, 64 + length);
   for(int i = 0; i < 64; i++)
      inner[i] = (uchar)(key[i] ^ 0x36);
   for(int i = 0; i < length; i++)
      inner[64 + i] = message[i];
   if(!Sha256(inner, hash))
      return("");
   ArrayResize(outer, 64 + 32);
   for(int i = 0; i < 64; i++)
      outer[i] = (uchar)(key[i] ^ 0x5c);
   for(int i = 0; i < 32; i++)
      outer[64 + i] = hash[i];
   if(!Sha256(outer, hash))
      return("");
   string hex = "";
   for(int i = 0; i < 32; i++)
      hex += StringSubstr(HEX_DIGITS, hash[i] >> 4, 1) + StringSubstr(HEX_DIGITS, hash[i] & 15, 1);
   return(hex);
  }

// The text with its auth line; without one when this copy carries no key (the program then
// tells the user to install the add-on again).
string Signed(string text)
  {
   if(!HasKey())
      return(text);
   string auth;
   int count;
   return(text + "auth=" + Signature(SignedPart(text, auth, count)) + "\n");
  }

// True when the text has exactly one auth line and it holds the text's signature.
bool SignedByProgram(string text)
  {
   if(!HasKey())
      return(false);
   string auth;
   int count;
   string part = SignedPart(text, auth, count);
   string expected = Signature(part);
   return(count == 1 && expected != "" && auth == expected);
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

string DealType(long type)
  {
   switch((int)type)
     {
      case DEAL_TYPE_BUY:                return("buy");
      case DEAL_TYPE_SELL:               return("sell");
      case DEAL_TYPE_BALANCE:            return("balance");
      case DEAL_TYPE_CREDIT:             return("credit");
      case DEAL_TYPE_BONUS:              return("bonus");
      case DEAL_TYPE_COMMISSION:         return("commission");
      case DEAL_TYPE_COMMISSION_DAILY:   return("commission");
      case DEAL_TYPE_COMMISSION_MONTHLY: return("commission");
      case DEAL_TYPE_COMMISSION_AGENT_DAILY:   return("commission");
      case DEAL_TYPE_COMMISSION_AGENT_MONTHLY: return("commission");
      case DEAL_TYPE_CHARGE:             return("charge");
      case DEAL_TYPE_CORRECTION:         return("correction");
     }
   return("other");
  }

string DealEntry(long entry)
  {
   switch((int)entry)
     {
      case DEAL_ENTRY_IN:    return("in");
      case DEAL_ENTRY_OUT:   return("out");
      case DEAL_ENTRY_INOUT: return("inout");
      case DEAL_ENTRY_OUT_BY: return("outby");
     }
   return("");
  }

string DealReason(long reason)
  {
   switch((int)reason)
     {
      case DEAL_REASON_SL:     return("sl");
      case DEAL_REASON_TP:     return("tp");
      case DEAL_REASON_SO:     return("stopout");
      case DEAL_REASON_EXPERT: return("expert");
      case DEAL_REASON_MOBILE: return("mobile");
      case DEAL_REASON_WEB:    return("web");
     }
   return("client");
  }

string AccountMode()
  {
   long mode = AccountInfoInteger(ACCOUNT_TRADE_MODE);
   if(mode == ACCOUNT_TRADE_MODE_DEMO)
      return("demo");
   if(mode == ACCOUNT_TRADE_MODE_CONTEST)
      return("contest");
   return("real");
  }

// Needs the deal window selected in the history.
string JournalSignature()
  {
   int positions = PositionsTotal();
   int deals = HistoryDealsTotal();
   string sig = IntegerToString(positions) + "|" + IntegerToString(deals);
   if(deals > 0)
      sig += "|" + IntegerToString((long)HistoryDealGetTicket(deals - 1));
   for(int i = 0; i < positions; i++)
     {
      ulong ticket = PositionGetTicket(i);
      if(ticket == 0)
         continue;
      sig += "|" + IntegerToString((long)ticket) + ":" + JNum(PositionGetDouble(POSITION_VOLUME)) + ":" +
             JNum(PositionGetDouble(POSITION_SL)) + ":" + JNum(PositionGetDouble(POSITION_TP));
     }
   return(sig);
  }

// Needs the position selected.
string PositionJson(string &symbols[])
  {
   string symbol = PositionGetString(POSITION_SYMBOL);
   AddSymbol(symbols, symbol);
   string side = (PositionGetInteger(POSITION_TYPE) == POSITION_TYPE_BUY) ? "buy" : "sell";
   return("{\"id\":" + JInt(PositionGetInteger(POSITION_IDENTIFIER)) +
          ",\"symbol\":" + JStr(symbol) +
          ",\"side\":" + JStr(side) +
          ",\"time\":" + JInt((long)PositionGetInteger(POSITION_TIME)) +
          ",\"volume\":" + JNum(PositionGetDouble(POSITION_VOLUME)) +
          ",\"price\":" + JNum(PositionGetDouble(POSITION_PRICE_OPEN)) +
          ",\"current\":" + JNum(PositionGetDouble(POSITION_PRICE_CURRENT)) +
          ",\"sl\":" + JNum(PositionGetDouble(POSITION_SL)) +
          ",\"tp\":" + JNum(PositionGetDouble(POSITION_TP)) +
          ",\"profit\":" + JNum(PositionGetDouble(POSITION_PROFIT)) +
          ",\"swap\":" + JNum(PositionGetDouble(POSITION_SWAP)) +
          ",\"magic\":" + JInt(PositionGetInteger(POSITION_MAGIC)) +
          ",\"comment\":" + JStr(PositionGetString(POSITION_COMMENT)) + "}");
  }

string DealJson(ulong deal, string &symbols[])
  {
   string symbol = HistoryDealGetString(deal, DEAL_SYMBOL);
   AddSymbol(symbols, symbol);
   return("{\"ticket\":" + JInt((long)deal) +
          ",\"position\":" + JInt(HistoryDealGetInteger(deal, DEAL_POSITION_ID)) +
          ",\"symbol\":" + JStr(symbol) +
          ",\"type\":" + JStr(DealType(HistoryDealGetInteger(deal, DEAL_TYPE))) +
          ",\"entry\":" + JStr(DealEntry(HistoryDealGetInteger(deal, DEAL_ENTRY))) +
          ",\"reason\":" + JStr(DealReason(HistoryDealGetInteger(deal, DEAL_REASON))) +
          ",\"time\":" + JInt(HistoryDealGetInteger(deal, DEAL_TIME)) +
          ",\"volume\":" + JNum(HistoryDealGetDouble(deal, DEAL_VOLUME)) +
          ",\"price\":" + JNum(HistoryDealGetDouble(deal, DEAL_PRICE)) +
          ",\"sl\":" + JNum(HistoryDealGetDouble(deal, DEAL_SL)) +
          ",\"tp\":" + JNum(HistoryDealGetDouble(deal, DEAL_TP)) +
          ",\"profit\":" + JNum(HistoryDealGetDouble(deal, DEAL_PROFIT)) +
          ",\"commission\":" + JNum(HistoryDealGetDouble(deal, DEAL_COMMISSION)) +
          ",\"swap\":" + JNum(HistoryDealGetDouble(deal, DEAL_SWAP)) +
          ",\"fee\":" + JNum(HistoryDealGetDouble(deal, DEAL_FEE)) +
          ",\"magic\":" + JInt(HistoryDealGetInteger(deal, DEAL_MAGIC)) +
          ",\"comment\":" + JStr(HistoryDealGetString(deal, DEAL_COMMENT)) + "}");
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
   int days = JournalDays;
   if(days < 1)
      days = 1;
   if(days > 3650)
      days = 3650;
   long serverNow = (long)TimeCurrent();
   if(!HistorySelect((datetime)(serverNow - (long)days * 86400), (datetime)(serverNow + 86400)))
      return;
   string sig = JournalSignature();
   if(sig == gLastSig && (long)TimeLocal() - (long)gLastJournal < 300)
      return;

   string symbols[];
   ArrayResize(symbols, 0);
   int positions = 0;
   string positionsJson = "";
   for(int i = 0; i < PositionsTotal(); i++)
     {
      ulong ticket = PositionGetTicket(i);
      if(ticket == 0)
         continue;
      if(positions > 0)
         positionsJson += ",";
      positionsJson += PositionJson(symbols);
      positions++;
     }
   int deals = 0;
   string dealsJson = "";
   for(int i = 0; i < HistoryDealsTotal(); i++)
     {
      ulong deal = HistoryDealGetTicket(i);
      if(deal == 0)
         continue;
      if(deals > 0)
         dealsJson += ",";
      dealsJson += DealJson(deal, symbols);
      deals++;
     }
   long offset = ServerOffset();
   string json = "{\"velmoraJournal\":1" +
                 ",\"platform\":\"mt5\"" +
                 ",\"login\":" + JInt(login) +
                 ",\"server\":" + JStr(AccountInfoString(ACCOUNT_SERVER)) +
                 ",\"company\":" + JStr(AccountInfoString(ACCOUNT_COMPANY)) +
                 ",\"currency\":" + JStr(AccountInfoString(ACCOUNT_CURRENCY)) +
                 ",\"mode\":" + JStr(AccountMode()) +
                 ",\"leverage\":" + JInt(AccountInfoInteger(ACCOUNT_LEVERAGE)) +
                 ",\"balance\":" + JNum(AccountInfoDouble(ACCOUNT_BALANCE)) +
                 ",\"equity\":" + JNum(AccountInfoDouble(ACCOUNT_EQUITY)) +
                 ",\"offset\":" + JInt(offset) +
                 ",\"written\":" + JInt((long)TimeGMT() + offset) +
                 ",\"days\":" + IntegerToString(JournalDays) +
                 ",\"positions\":[" + positionsJson + "]" +
                 ",\"deals\":[" + dealsJson + "]" +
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
      Print("Velmora Charts: journal updated (" + IntegerToString(deals) + " deals, " +
            IntegerToString(positions) + " open positions)");
   gLastSig = sig;
   gLastJournal = TimeLocal();
  }

//--- account and book files ---------------------------------------

bool CanTrade()
  {
   return(TradeFromCharts &&
          TerminalInfoInteger(TERMINAL_TRADE_ALLOWED) != 0 &&
          MQLInfoInteger(MQL_TRADE_ALLOWED) != 0 &&
          AccountInfoInteger(ACCOUNT_TRADE_ALLOWED) != 0 &&
          AccountInfoInteger(ACCOUNT_TRADE_EXPERT) != 0);
  }

void WriteAccountStatus()
  {
   long login = Login();
   if(login <= 0)
      return;
   string text = "login=" + IntegerToString(login) + "\n" +
                 "server=" + AccountInfoString(ACCOUNT_SERVER) + "\n" +
                 "company=" + AccountInfoString(ACCOUNT_COMPANY) + "\n" +
                 "name=" + AccountInfoString(ACCOUNT_NAME) + "\n" +
                 "currency=" + AccountInfoString(ACCOUNT_CURRENCY) + "\n" +
                 "mode=" + AccountMode() + "\n" +
                 "leverage=" + IntegerToString(AccountInfoInteger(ACCOUNT_LEVERAGE)) + "\n" +
                 "balance=" + DoubleToString(AccountInfoDouble(ACCOUNT_BALANCE), 2) + "\n" +
                 "equity=" + DoubleToString(AccountInfoDouble(ACCOUNT_EQUITY), 2) + "\n" +
                 "trading=" + (CanTrade() ? "1" : "0") + "\n" +
                 "at=" + IntegerToString((long)TimeGMT()) + "\n";
   WriteText(LinkPath("account_" + IntegerToString(login) + ".txt"), Signed(text));
  }

string BookPositions()
  {
   string out = "";
   for(int i = 0; i < PositionsTotal(); i++)
     {
      ulong ticket = PositionGetTicket(i);
      if(ticket == 0)
         continue;
      string symbol = PositionGetString(POSITION_SYMBOL);
      int digits = (int)SymbolInfoInteger(symbol, SYMBOL_DIGITS);
      string side = (PositionGetInteger(POSITION_TYPE) == POSITION_TYPE_BUY) ? "buy" : "sell";
      if(out != "")
         out += ",";
      out += "{\"ticket\":" + JInt((long)ticket) +
             ",\"symbol\":" + JStr(symbol) +
             ",\"side\":" + JStr(side) +
             ",\"volume\":" + JNum(PositionGetDouble(POSITION_VOLUME)) +
             ",\"price\":" + JFixed(PositionGetDouble(POSITION_PRICE_OPEN), digits) +
             ",\"sl\":" + JFixed(PositionGetDouble(POSITION_SL), digits) +
             ",\"tp\":" + JFixed(PositionGetDouble(POSITION_TP), digits) +
             ",\"profit\":" + JNum(PositionGetDouble(POSITION_PROFIT) + PositionGetDouble(POSITION_SWAP)) +
             ",\"tick_value\":" + JNum(SymbolInfoDouble(symbol, SYMBOL_TRADE_TICK_VALUE)) +
             ",\"tick_size\":" + JNum(SymbolInfoDouble(symbol, SYMBOL_TRADE_TICK_SIZE)) + "}";
     }
   return(out);
  }

string BookOrders()
  {
   string out = "";
   for(int i = 0; i < OrdersTotal(); i++)
     {
      ulong ticket = OrderGetTicket(i);
      if(ticket == 0)
         continue;
      string symbol = OrderGetString(ORDER_SYMBOL);
      int digits = (int)SymbolInfoInteger(symbol, SYMBOL_DIGITS);
      long type = OrderGetInteger(ORDER_TYPE);
      bool buy = (type == ORDER_TYPE_BUY_LIMIT || type == ORDER_TYPE_BUY_STOP || type == ORDER_TYPE_BUY_STOP_LIMIT);
      bool limit = (type == ORDER_TYPE_BUY_LIMIT || type == ORDER_TYPE_SELL_LIMIT);
      if(out != "")
         out += ",";
      out += "{\"ticket\":" + JInt((long)ticket) +
             ",\"symbol\":" + JStr(symbol) +
             ",\"side\":" + JStr(buy ? "buy" : "sell") +
             ",\"type\":" + JStr(limit ? "limit" : "stop") +
             ",\"volume\":" + JNum(OrderGetDouble(ORDER_VOLUME_CURRENT)) +
             ",\"price\":" + JFixed(OrderGetDouble(ORDER_PRICE_OPEN), digits) +
             ",\"sl\":" + JFixed(OrderGetDouble(ORDER_SL), digits) +
             ",\"tp\":" + JFixed(OrderGetDouble(ORDER_TP), digits) + "}";
     }
   return(out);
  }

void WriteBook()
  {
   long login = Login();
   if(login <= 0)
      return;
   long now = (long)TimeGMT();
   string head = "{\"login\":" + IntegerToString(login) +
                 ",\"positions\":[" + BookPositions() + "]" +
                 ",\"orders\":[" + BookOrders() + "]";
   if(head == gLastBook && now % 5 != 0)
      return;
   gLastBook = head;
   WriteText(LinkPath("book_" + IntegerToString(login) + ".json"), head + ",\"at\":" + IntegerToString(now) + "}");
  }

//--- orders -------------------------------------------------------

string KV(string text, string key)
  {
   string lines[];
   int n = StringSplit(text, '\n', lines);
   string prefix = key + "=";
   for(int i = 0; i < n; i++)
     {
      string line = TrimEnd(lines[i]);
      if(StringFind(line, prefix) == 0)
         return(StringSubstr(line, StringLen(prefix)));
     }
   return("");
  }

string Result(string id, bool done, ulong ticket, double price, string message)
  {
   return("id=" + id + "\n" +
          "ok=" + (done ? "1" : "0") + "\n" +
          "ticket=" + IntegerToString((long)ticket) + "\n" +
          "price=" + DoubleToString(price, 8) + "\n" +
          "message=" + message + "\n");
  }

bool NewOrderDone(uint code)
  {
   return(code == TRADE_RETCODE_DONE || code == TRADE_RETCODE_PLACED || code == TRADE_RETCODE_DONE_PARTIAL);
  }

bool ChangeDone(uint code)
  {
   return(NewOrderDone(code) || code == TRADE_RETCODE_NO_CHANGES);
  }

// Each request has a trade class of its own, so that its result is this request's alone: a
// call that gives up before reaching the trade server (the position was closed a moment ago)
// leaves the return code 0 of a new trade class. Many brokers refuse the trade class's
// default fill-or-kill; take what the symbol allows.
void Prepare(CTrade &trade, string symbol)
  {
   trade.SetExpertMagicNumber(MAGIC_NUMBER);
   trade.SetDeviationInPoints(DEVIATION);
   if(!trade.SetTypeFillingBySymbol(symbol))
      trade.SetTypeFilling(ORDER_FILLING_RETURN);
  }

// A price of the order taken to the symbol's tick, then to its digits: many symbols (indices,
// metals, CFDs) move in ticks larger than a point and refuse any other price. 0 stays 0.
double ToTick(string symbol, double value, int digits)
  {
   double tick = SymbolInfoDouble(symbol, SYMBOL_TRADE_TICK_SIZE);
   if(tick > 0 && value > 0)
      value = MathRound(value / tick) * tick;
   return(NormalizeDouble(value, digits));
  }

// A price line as the program writes it: empty for none, else a plain decimal ("-", digits,
// one point). MQL reads any other text as 0, which for a stop loss would mean none at all.
bool IsPlainDecimal(string value)
  {
   int n = StringLen(value);
   int at = (n > 0 && StringGetCharacter(value, 0) == '-') ? 1 : 0;
   int digits = 0;
   bool point = false;
   for(; at < n; at++)
     {
      ushort c = StringGetCharacter(value, at);
      if(c == '.' && !point)
         point = true;
      else if(c >= '0' && c <= '9')
         digits++;
      else
         return(false);
     }
   return(digits > 0);
  }

// One price line of the order on the symbol's tick (0: none); false when it is there but no
// number, so that the order is refused rather than placed without it.
bool OrderLevel(string text, string key, string symbol, int digits, double &value)
  {
   string raw = KV(text, key);
   if(raw != "" && !IsPlainDecimal(raw))
      return(false);
   value = ToTick(symbol, StringToDouble(raw), digits);
   return(true);
  }

bool OrderPrices(string text, string symbol, int digits, double &price, double &sl, double &tp)
  {
   return(OrderLevel(text, "price", symbol, digits, price) && OrderLevel(text, "sl", symbol, digits, sl) &&
          OrderLevel(text, "tp", symbol, digits, tp));
  }

string Level(double value, int digits)
  {
   if(value > 0)
      return(DoubleToString(value, digits));
   return("none");
  }

string ChangeOrder(string id, string text, string type)
  {
   ulong ticket = (ulong)StringToInteger(KV(text, "ticket"));
   if(ticket == 0)
      return(Result(id, false, 0, 0, "No ticket."));
   bool isPosition = PositionSelectByTicket(ticket);
   bool isOrder = false;
   if(!isPosition)
      isOrder = OrderSelect(ticket);
   string gone = "Ticket " + IntegerToString((long)ticket) + " is no longer open.";
   if(!isPosition && !isOrder)
      return(Result(id, false, 0, 0, gone));
   string symbol = isPosition ? PositionGetString(POSITION_SYMBOL) : OrderGetString(ORDER_SYMBOL);
   int digits = (int)SymbolInfoInteger(symbol, SYMBOL_DIGITS);
   double price = 0, sl = 0, tp = 0;
   if(!OrderPrices(text, symbol, digits, price, sl, tp))
      return(Result(id, false, 0, 0, "The order's price, stop loss or take profit isn't a number. Nothing was placed."));

   CTrade trade;
   Prepare(trade, symbol);
   string what = "";
   if(type == "close")
     {
      if(!isPosition)
         return(Result(id, false, 0, 0, "That ticket is an order, not a position."));
      trade.PositionClose(ticket);
      what = "Closed position #" + IntegerToString((long)ticket);
     }
   else if(type == "cancel")
     {
      if(!isOrder)
         return(Result(id, false, 0, 0, "That ticket is a position, not an order."));
      trade.OrderDelete(ticket);
      what = "Cancelled order #" + IntegerToString((long)ticket);
     }
   else if(type == "modify")
     {
      if(isPosition)
        {
         trade.PositionModify(ticket, sl, tp);
         what = symbol + " SL " + Level(sl, digits) + " " + ShortToString(0xB7) + " TP " + Level(tp, digits);
        }
      else
        {
         if(price <= 0)
            price = OrderGetDouble(ORDER_PRICE_OPEN);
         double stopLimit = OrderGetDouble(ORDER_PRICE_STOPLIMIT);
         trade.OrderModify(ticket, price, sl, tp, ORDER_TIME_GTC, 0, stopLimit);
         what = "Order #" + IntegerToString((long)ticket) + " at " + DoubleToString(price, digits);
        }
     }
   else
      return(Result(id, false, 0, 0, "Unknown change."));

   // A change is judged by the return code of this request alone: "no changes" comes back as a
   // refused request, yet counts as done; a request that never reached the server has none.
   uint code = trade.ResultRetcode();
   string description = (code == 0) ? gone : trade.ResultRetcodeDescription();
   bool done = (code != 0 && ChangeDone(code));
   if(done)
      Print("Velmora Charts: " + what + " (" + description + ")");
   else
      Print("Velmora Charts: change refused (" + description + ")");
   gLastBook = "";
   return(Result(id, done, ticket, trade.ResultPrice(), done ? what : description));
  }

string CloseSymbol(string id, string symbol)
  {
   int closed = 0;
   int refused = 0;
   string description = "";
   for(int i = PositionsTotal() - 1; i >= 0; i--)
     {
      ulong ticket = PositionGetTicket(i);
      if(ticket == 0 || PositionGetString(POSITION_SYMBOL) != symbol)
         continue;
      CTrade trade;
      Prepare(trade, symbol);
      bool sent = trade.PositionClose(ticket);
      uint code = trade.ResultRetcode();
      if(sent && NewOrderDone(code))
         closed++;
      else
        {
         refused++;
         description = (code == 0) ? "position #" + IntegerToString((long)ticket) + " is no longer open"
                                   : trade.ResultRetcodeDescription();
        }
     }
   if(closed == 0 && refused == 0)
      return(Result(id, false, 0, 0, "No open " + symbol + " positions to close."));
   string line = "Velmora Charts: closed " + IntegerToString(closed) + " " + symbol + " position(s)";
   if(refused > 0)
      line += ", " + IntegerToString(refused) + " refused";
   Print(line);
   gLastBook = "";
   string message = "Closed " + IntegerToString(closed) + " " + symbol + " position(s)";
   if(refused > 0)
      message += "; " + IntegerToString(refused) + " refused: " + description;
   return(Result(id, refused == 0, 0, 0, message));
  }

string PlaceOrder(string id, string text)
  {
   // Before the account: no copy on this PC could place such an order, so any copy says why.
   long created = StringToInteger(KV(text, "created"));
   long now = (long)TimeGMT();
   if(created > now + ORDER_MAX_AHEAD)
      return(Result(id, false, 0, 0, "This PC's clock is more than a minute behind the time the order was made. Set the clock and place the order again. Nothing was placed."));
   string login = IntegerToString(Login());
   if(KV(text, "login") != login)
      return(Result(id, false, 0, 0, "MetaTrader is on account " + login + ", not the one you traded from. Nothing was placed."));
   if(created <= 0 || created < now - ORDER_MAX_AGE)
      return(Result(id, false, 0, 0, "The order was more than 60 seconds old. Nothing was placed."));
   if(!CanTrade())
      return(Result(id, false, 0, 0, "Turn on Algo Trading in MetaTrader 5 and allow trading for VelmoraChartsLink."));

   string type = KV(text, "type");
   long ticket = StringToInteger(KV(text, "ticket"));
   if(type == "modify" || type == "cancel" || (type == "close" && ticket > 0))
      return(ChangeOrder(id, text, type));

   string symbol = KV(text, "symbol");
   if(!SymbolSelect(symbol, true))
      return(Result(id, false, 0, 0, symbol + " isn't a symbol on this account."));
   if(type == "close")
      return(CloseSymbol(id, symbol));
   if(type != "market" && type != "limit" && type != "stop")
      return(Result(id, false, 0, 0, "Unknown order type."));
   // Nothing is guessed: "Buy" or an empty side is no side, and a volume that is no number no deal.
   string side = KV(text, "side");
   if(side != "buy" && side != "sell")
      return(Result(id, false, 0, 0, "The order's side must be buy or sell. Nothing was placed."));
   double volume = StringToDouble(KV(text, "volume"));
   if(!MathIsValidNumber(volume) || volume <= 0)
      return(Result(id, false, 0, 0, "The order's volume isn't a number above 0. Nothing was placed."));
   double step = SymbolInfoDouble(symbol, SYMBOL_VOLUME_STEP);
   if(step > 0)
      volume = NormalizeDouble(MathFloor(volume / step + 0.5) * step, 8);
   double minimum = SymbolInfoDouble(symbol, SYMBOL_VOLUME_MIN);
   double maximum = SymbolInfoDouble(symbol, SYMBOL_VOLUME_MAX);
   if(volume < minimum - 1e-9 || volume > maximum + 1e-9)
      return(Result(id, false, 0, 0, "Lots must be between " + DoubleToString(minimum, 2) + " and " +
                    DoubleToString(maximum, 2) + " for " + symbol + "."));

   int digits = (int)SymbolInfoInteger(symbol, SYMBOL_DIGITS);
   double price = 0, sl = 0, tp = 0;
   if(!OrderPrices(text, symbol, digits, price, sl, tp))
      return(Result(id, false, 0, 0, "The order's price, stop loss or take profit isn't a number. Nothing was placed."));
   bool buy = (side == "buy");
   string comment = "Velmora Charts";
   string lots = DoubleToString(volume, 2);

   CTrade trade;
   Prepare(trade, symbol);
   bool sent = false;
   string what = "";
   if(type == "market")
     {
      if(buy)
         sent = trade.Buy(volume, symbol, 0.0, sl, tp, comment);
      else
         sent = trade.Sell(volume, symbol, 0.0, sl, tp, comment);
      // A partial fill says what was filled, and of how much.
      double filled = trade.ResultVolume();
      string amount = lots;
      if(filled > 0 && filled < volume - 1e-9)
         amount = DoubleToString(filled, 2) + " of " + lots;
      what = (buy ? "Bought " : "Sold ") + amount + " " + symbol;
     }
   else if(type == "limit")
     {
      if(buy)
         sent = trade.BuyLimit(volume, price, symbol, sl, tp, ORDER_TIME_GTC, 0, comment);
      else
         sent = trade.SellLimit(volume, price, symbol, sl, tp, ORDER_TIME_GTC, 0, comment);
      what = (buy ? "Buy " : "Sell ") + type + " " + lots + " " + symbol + " at " + DoubleToString(price, digits);
     }
   else
     {
      if(buy)
         sent = trade.BuyStop(volume, price, symbol, sl, tp, ORDER_TIME_GTC, 0, comment);
      else
         sent = trade.SellStop(volume, price, symbol, sl, tp, ORDER_TIME_GTC, 0, comment);
      what = (buy ? "Buy " : "Sell ") + type + " " + lots + " " + symbol + " at " + DoubleToString(price, digits);
     }

   uint code = trade.ResultRetcode();
   string description = (code == 0) ? "The order didn't reach the trade server. Nothing was placed."
                                    : trade.ResultRetcodeDescription();
   bool done = sent && NewOrderDone(code);
   if(done)
      Print("Velmora Charts: " + what + " (" + description + ")");
   else
      Print("Velmora Charts: order refused (" + description + ")");
   gLastBook = "";
   if(!done)
      return(Result(id, false, 0, 0, description));
   return(Result(id, true, trade.ResultOrder(), trade.ResultPrice(), what));
  }

//--- handled order ids --------------------------------------------
// The service may hand out an order again; an id is traded at most once, also across
// restarts of this add-on or the terminal and across the copies on other charts. Each
// handled id is a small file of its own, so that two copies noting ids at the same moment
// never undo each other: the time it was handled on the first line, then the answer given.
// An id that comes again gets that same answer again.

bool WasHandled(string id)
  {
   return(FileIsExist(HandledPath(id + ".txt"), FILE_COMMON));
  }

bool RememberHandled(string id, string result)
  {
   return(WriteText(HandledPath(id + ".txt"), IntegerToString((long)TimeGMT()) + "\n" + result));
  }

// The answer given to a handled id. One noted without an answer was being placed when
// MetaTrader stopped: whether it was placed isn't known here, and the answer says so.
string RememberedResult(string id)
  {
   string text;
   ReadText(HandledPath(id + ".txt"), text);
   int line = StringFind(text, "\n");
   string result = (line < 0) ? "" : StringSubstr(text, line + 1);
   if(KV(result, "id") != id)
      result = Result(id, false, 0, 0, "MetaTrader stopped while this order was being handled, so it may have been placed. Look at your positions before you place it again.");
   return(result);
  }

// Writes the answer to an order; one that can't be written now is tried again on every
// timer tick until it is.
void Answer(string id, string result)
  {
   string text = Signed(result);
   if(WriteText(ResultsPath(id + ".txt"), text))
      return;
   Print("Velmora Charts: the answer to order " + id + " couldn't be written yet, trying again");
   int n = ArraySize(gUnwritten);
   ArrayResize(gUnwritten, n + 1);
   ArrayResize(gUnwrittenText, n + 1);
   gUnwritten[n] = id;
   gUnwrittenText[n] = text;
  }

void AnswerAgain()
  {
   int kept = 0;
   for(int i = 0; i < ArraySize(gUnwritten); i++)
     {
      if(WriteText(ResultsPath(gUnwritten[i] + ".txt"), gUnwrittenText[i]))
         continue;
      gUnwritten[kept] = gUnwritten[i];
      gUnwrittenText[kept] = gUnwrittenText[i];
      kept++;
     }
   ArrayResize(gUnwritten, kept);
   ArrayResize(gUnwrittenText, kept);
  }

// Forgets ids handled more than two days ago; runs at most once an hour.
void SweepHandled()
  {
   datetime now = TimeGMT();
   if(now < gNextSweep)
      return;
   gNextSweep = now + 3600;
   string names[];
   string name;
   long search = FileFindFirst(HandledPath("*.txt"), name, FILE_COMMON);
   if(search == INVALID_HANDLE)
      return;
   do
     {
      int n = ArraySize(names);
      ArrayResize(names, n + 1);
      names[n] = name;
     }
   while(FileFindNext(search, name));
   FileFindClose(search);
   for(int i = 0; i < ArraySize(names); i++)
     {
      string text;
      ReadText(HandledPath(names[i]), text);
      long at = StringToInteger(text);
      if(at > 0 && at < (long)now - HANDLED_KEEP)
         FileDelete(HandledPath(names[i]), FILE_COMMON);
     }
  }

// Another account's order is given back while it could still be placed: made under a minute
// ago by this PC's clock, and not from a time the clock hasn't reached.
bool Fresh(long created)
  {
   long now = (long)TimeGMT();
   return(created > now - ORDER_MAX_AGE && created <= now + ORDER_MAX_AHEAD);
  }

void ProcessOrders()
  {
   AnswerAgain();
   SweepHandled();
   string names[];
   string name;
   long search = FileFindFirst(OrdersPath("*.txt"), name, FILE_COMMON);
   if(search == INVALID_HANDLE)
      return;
   do
     {
      int n = ArraySize(names);
      ArrayResize(names, n + 1);
      names[n] = name;
     }
   while(FileFindNext(search, name));
   FileFindClose(search);

   string login = IntegerToString(Login());
   for(int i = 0; i < ArraySize(names); i++)
     {
      name = names[i];
      if(StringFind(name, ".tmp") >= 0 || StringLen(name) <= 4)
         continue;
      string id = StringSubstr(name, 0, StringLen(name) - 4);
      string order = OrdersPath(name);
      string claimed = OrdersPath(id + ".taken");
      if(!FileMove(order, FILE_COMMON, claimed, FILE_COMMON))
         continue;
      string text;
      if(!ReadText(claimed, text))
        {
         FileDelete(claimed, FILE_COMMON);
         Print("Velmora Charts: order " + id + " couldn't be read, not placed");
         continue;
        }
      // Any program of this PC can write a file here: only VelmoraCharts.exe's orders count.
      if(!SignedByProgram(text))
        {
         FileDelete(claimed, FILE_COMMON);
         if(HasKey())
            Print("Velmora Charts: order " + id + " isn't signed by VelmoraCharts.exe on this PC, deleted and not placed");
         else
            Print("Velmora Charts: order " + id + " not placed: install this add-on again with VelmoraCharts.exe mt5 setup, then compile it in MetaEditor");
         continue;
        }
      if(KV(text, "login") != login && Fresh(StringToInteger(KV(text, "created"))))
        {
         FileMove(claimed, FILE_COMMON, order, FILE_COMMON);
         continue;
        }
      // The first answer is the only one: a repeat gets it again, never a second one.
      if(WasHandled(id))
        {
         FileDelete(claimed, FILE_COMMON);
         Print("Velmora Charts: order " + id + " was already handled, not placed again");
         Answer(id, RememberedResult(id));
         continue;
        }
      bool remembered = RememberHandled(id, "");
      FileDelete(claimed, FILE_COMMON);
      string result;
      if(remembered)
        {
         result = PlaceOrder(id, text);
         RememberHandled(id, result);
        }
      else
         result = Result(id, false, 0, 0, "Velmora Charts couldn't note this order in its folder. Nothing was placed.");
      Answer(id, result);
     }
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
   gLastBook = "";
   if(SendJournal)
      WriteJournal();
   FolderCreate(ORDERS_DIR, FILE_COMMON);
   FolderCreate(RESULTS_DIR, FILE_COMMON);
   FolderCreate(HANDLED_DIR, FILE_COMMON);
   WriteAccountStatus();

   // Orders, the account and the book go every second, whatever LiveSeconds says.
   gNextLive = 0;
   EventSetTimer(1);
   string comment = "Velmora Charts: sending " + list + " " + TfName();
   if(SendJournal)
      comment += " and this account's trades";
   Comment(comment + " (keep VelmoraCharts.exe open)");
   return(INIT_SUCCEEDED);
  }

void OnTimer()
  {
   datetime now = TimeLocal();
   bool retry = (now >= gNextRetry);
   bool live = (now >= gNextLive);
   for(int i = 0; i < ArraySize(gSymbols); i++)
     {
      if(!gSent[i])
        {
         if(retry)
            gSent[i] = SendHistory(gSymbols[i]);
        }
      else if(live)
         SendLive(gSymbols[i]);
     }
   if(retry)
      gNextRetry = now + 10;
   if(live)
      gNextLive = now + (LiveSeconds < 1 ? 1 : LiveSeconds);
   if(SendJournal && now >= gNextJournal)
     {
      gNextJournal = now + 30;
      WriteJournal();
     }
   WriteAccountStatus();
   if(TradeFromCharts)
      ProcessOrders();
   WriteBook();
  }

void OnTradeTransaction(const MqlTradeTransaction &trans, const MqlTradeRequest &request, const MqlTradeResult &result)
  {
   if(SendJournal && trans.type == TRADE_TRANSACTION_DEAL_ADD)
      gNextJournal = 0;
  }

void OnDeinit(const int reason)
  {
   EventKillTimer();
   Comment("");
  }
//+------------------------------------------------------------------+
