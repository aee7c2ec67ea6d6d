// The add-on's sources are compiled by MetaTrader on the user's PC, never here: these tests
// hold them to the names the program reads, and catch what a compiler would.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "link/addon_files.h"
#include "link/candle_files.h"
#include "link/journal_format.h"
#include "link/order_files.h"
#include "metatrader/addon_sources.h"
#include "platform/fs.h"

namespace vc {
namespace {

// How `text` is spelled as an MQL string literal, quotes included.
std::string mqlLiteral(std::string_view text) {
  // The result is looked for in the source text as it stands, so it must carry MQL's escapes: a\b
  // becomes "a\\b" with its quotes, and a line feed becomes a backslash and an n.
  std::string out = "\"";
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

// The text of an MQL function's definition, from its head to its closing brace.
std::string_view functionBody(std::string_view source, std::string_view name) {
  // The leading space keeps a longer name that ends the same way from matching, and fits a
  // definition, where the return type stands before the name.
  std::string head = " " + std::string(name) + "(";
  for (std::size_t at = source.find(head); at != std::string_view::npos; at = source.find(head, at + 1)) {
    // On the first line rfind finds no newline and returns npos; adding 1 wraps it to 0, the start
    // of the text.
    std::size_t lineStart = source.rfind('\n', at) + 1;
    std::size_t lineEnd = source.find('\n', at);
    std::string_view line = source.substr(lineStart, lineEnd - lineStart);
    // A definition starts at the line's first column and is not a call inside a body.
    if (line.empty() || line[0] == ' ' || line.back() == ';') continue;
    // Relies on the add-on's layout: a function's closing brace stands alone, indented by two
    // spaces, and inner braces are indented deeper. The 4 added below takes in the newline, the
    // two spaces and the brace.
    std::size_t end = source.find("\n  }\n", lineEnd);
    if (end == std::string_view::npos) return {};
    return source.substr(lineStart, end + 4 - lineStart);
  }
  // An empty text for an unknown function makes a later search for any piece fail, so a renamed
  // function shows up as missing pieces.
  return {};
}

// Fails unless every piece occurs in `text`, each after the one before.
void expectInOrder(std::string_view text, std::string_view what, const auto& pieces) {
  std::size_t from = 0;
  for (const std::string& piece : pieces) {
    std::size_t at = text.find(piece, from);
    EXPECT_NE(at, std::string_view::npos) << what << " lacks " << piece << " (in this place)";
    // After a miss the search stays at the last piece found, so one missing piece doesn't make all
    // the later ones fail as well.
    if (at != std::string_view::npos) from = at + piece.size();
  }
}

template <std::size_t N>
std::vector<std::string> kvLines(const std::array<std::string_view, N>& keys) {
  // The closing quote follows the equals sign, so the add-on has to write the key as a literal of
  // its own, such as "k=", and join the value to it.
  std::vector<std::string> out;
  for (auto key : keys) out.push_back(mqlLiteral(std::string(key) + "="));
  return out;
}

// JSON members as the add-on writes them: "key": inside an MQL literal.
template <class Keys>
std::vector<std::string> jsonMembers(const Keys& keys) {
  // In MQL source the member k reads \"k\": with its backslashes. The quotes on both sides keep a
  // key from matching as the end of a longer one.
  std::vector<std::string> out;
  for (auto key : keys) out.push_back("\\\"" + std::string(key) + "\\\":");
  return out;
}

using Keys = std::vector<std::string_view>;

std::string_view mq5() {
  return carriedAddon().mq5;
}
std::string_view mq4() {
  return carriedAddon().mq4;
}

TEST(AddonSources, AreTheFilesOfTheAddonFolder) {
  auto fromDisk = [](std::string_view name) {
    auto text = readFile(fs::path(VC_SOURCE_DIR) / "metatrader" / "addon" / name);
    // A file that can't be read gives an empty text, so the comparison below fails instead of
    // reading a missing value.
    return text ? *text : std::string();
  };
  // The text carried in the program must equal the file byte for byte, line ends included.
  EXPECT_EQ(mq5(), fromDisk(link::kAddonMq5File));
  EXPECT_EQ(mq4(), fromDisk(link::kAddonMq4File));
  // Raised with every change of what the add-on writes or reads (1.31 and 1.11: UTF-8 text;
  // 1.32 and 1.12: JSON escapes and nulls, answers kept with the handled ids, the MetaTrader 4
  // offset measured on a price; 1.33: signed order, result and account files; 1.34: a price line that is no
  // number refuses the order).
  EXPECT_NE(mq5().find("#property version     \"1.34\""), std::string_view::npos);
  // The spaces before the number are part of the search, so realigning the property line fails
  // here just as a new version number does.
  EXPECT_NE(mq4().find("#property version     \"1.12\""), std::string_view::npos);
  EXPECT_NE(mq4().find("#property strict"), std::string_view::npos);
  for (auto source : {mq5(), mq4()}) {
    EXPECT_NE(source.find("Velmora Charts for Windows"), std::string_view::npos);
    EXPECT_EQ(source.find('\0'), std::string_view::npos);
  }
}

// What MetaTrader shows the user: the description and the label of every input.
TEST(AddonSources, ShowTheProductsTexts) {
  // The searched text ends with the closing quote and a line feed, so words added to the
  // description fail, and so would a carriage return at the line's end.
  EXPECT_NE(
      mq5().find("#property description \"Sends this MetaTrader 5's candles to your own Velmora Charts and "
                 "this account's trades to your Velmora journal, and places the orders you press Buy/Sell "
                 "for in Velmora Charts (with VelmoraCharts.exe running). Never trades by itself.\"\n"),
      std::string_view::npos);
  EXPECT_NE(
      mq4().find("#property description \"Sends this MetaTrader 4's candles to your own Velmora Charts and "
                 "this account's trades to your Velmora journal (with VelmoraCharts.exe running). Reads "
                 "only; never trades.\"\n"),
      std::string_view::npos);
  struct Input {
    const char* head;
    const char* label;
    // False for the inputs that only the MetaTrader 5 add-on has; the test then demands that the
    // MetaTrader 4 source lacks them.
    bool mql4;
  };
  const Input inputs[] = {
      {"input string          Symbols ", "Symbols, comma separated (empty = this chart's)", true},
      {"input ENUM_TIMEFRAMES Timeframe ", "Timeframe to send (Velmora Charts builds the longer ones)", true},
      {"input int             HistoryBars ", "Bars of history to send at start", true},
      {"input int             LiveSeconds ", "Send the newest bars every N seconds", true},
      {"input bool            SendJournal ", "Send this account's trades to your Velmora journal", true},
      {"input int             JournalDays ", "Days of closed trades to send", false},
      {"input bool            TradeFromCharts ",
       "Place the orders you send from Velmora Charts (this account only)", false},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.head);
    for (auto source : {mq5(), mq4()}) {
      std::size_t at = source.find(input.head);
      bool wanted = source == mq5() || input.mql4;
      ASSERT_EQ(at != std::string_view::npos, wanted);
      // An input that is rightly absent has no position, and substr would throw on npos.
      if (!wanted) continue;
      std::string_view line = source.substr(at, source.find('\n', at) - at);
      // MetaTrader shows the comment after an input as its label, so the label must be the last
      // thing on the line.
      EXPECT_TRUE(line.ends_with(std::string("// ") + input.label)) << line;
    }
  }
}

TEST(AddonContract, NamesTheOrderFolders) {
  EXPECT_EQ(link::kOrderExtension.size(), 4u) << "the add-on cuts four characters off an order file's name";
  std::string folder(link::kFolder);
  // Both add-ons must name the shared folder; the order folders and files below concern only
  // MetaTrader 5, which takes orders.
  for (auto source : {mq5(), mq4()}) EXPECT_NE(source.find(mqlLiteral(folder)), std::string_view::npos);
  for (const std::string& piece :
       {mqlLiteral(folder + "\\" + std::string(link::kOrdersFolder)),
        mqlLiteral(folder + "\\" + std::string(link::kResultsFolder)),
        mqlLiteral(folder + "\\" + std::string(link::kHandledFolder)),
        "HandledPath(id + " + mqlLiteral(link::kHandledExtension) + ")",
        mqlLiteral("*" + std::string(link::kOrderExtension)), mqlLiteral(link::kClaimedExtension),
        mqlLiteral(link::kResultExtension), mqlLiteral(link::kTempSuffix), mqlLiteral(link::kAccountPrefix),
        mqlLiteral(link::kAccountExtension), mqlLiteral(link::kBookPrefix), mqlLiteral(link::kBookExtension),
        "ORDER_MAX_AGE " + std::to_string(link::kOrderMaxAgeSeconds),
        "ORDER_MAX_AHEAD " + std::to_string(link::kOrderMaxAheadSeconds),
        "ORDER_MAX_SIZE " + std::to_string(link::kOrderFileMaxBytes),
        "HANDLED_KEEP  " + std::to_string(link::kHandledKeepSeconds)}) {
    // The limits are spelled from the program's own constants, together with the spacing of the
    // add-on's defines. Changing a limit on one side only therefore fails here.
    EXPECT_NE(mq5().find(piece), std::string_view::npos) << piece;
  }
  // The MetaTrader 4 add-on writes files too, so it must use the same suffix for unfinished ones.
  EXPECT_NE(mq4().find(mqlLiteral(link::kTempSuffix)), std::string_view::npos);
}

TEST(AddonContract, ReadsEveryOrderKey) {
  for (auto key : link::kOrderKeys) {
    if (key == link::orderKey::kId) continue;  // the id comes from the file's name
    // A price line is read through OrderLevel, which refuses one that is no number.
    std::string call = "KV(text, " + mqlLiteral(key) + ")";
    // Ends with a comma because OrderLevel takes more arguments after the key; either form of
    // reading counts as reading the key.
    std::string level = "OrderLevel(text, " + mqlLiteral(key) + ",";
    EXPECT_TRUE(mq5().find(call) != std::string_view::npos || mq5().find(level) != std::string_view::npos)
        << call;
  }
  for (auto word : {link::kSideBuy, link::kSideSell, link::kTypeMarket, link::kTypeLimit, link::kTypeStop,
                    link::kTypeClose, link::kTypeModify, link::kTypeCancel}) {
    // Side and type words are compared as whole literals, so a word inside a longer string doesn't
    // count.
    EXPECT_NE(mq5().find(mqlLiteral(word)), std::string_view::npos) << word;
  }
}

TEST(AddonContract, WritesResultAccountAndBookKeysInOrder) {
  // The keys must appear in the function in the order of the program's list. Moving a key on one
  // side means moving it on the other.
  expectInOrder(functionBody(mq5(), "Result"), "Result", kvLines(link::kResultKeys));
  expectInOrder(functionBody(mq5(), "WriteAccountStatus"), "WriteAccountStatus", kvLines(link::kAccountKeys));
  expectInOrder(functionBody(mq5(), "AccountMode"), "AccountMode",
                std::vector<std::string>{mqlLiteral(link::kModeDemo), mqlLiteral(link::kModeContest),
                                         mqlLiteral(link::kModeReal)});
  // The book is JSON, so its keys are searched as quoted members and not as key= lines like those
  // of the result and account files.
  expectInOrder(functionBody(mq5(), "WriteBook"), "WriteBook", jsonMembers(link::kBookKeys));
  expectInOrder(functionBody(mq5(), "BookPositions"), "BookPositions", jsonMembers(link::kBookPositionKeys));
  expectInOrder(functionBody(mq5(), "BookOrders"), "BookOrders", jsonMembers(link::kBookOrderKeys));
}

TEST(AddonContract, GivesTheProgramsAnswers) {
  namespace a = link::answer;
  for (auto text :
       {a::kTooOld, a::kClockBehind, a::kBadSide, a::kBadVolume, a::kBadPrice, a::kNoTrading, a::kNoTicket,
        a::kNotPosition, a::kNotOrder, a::kUnknownChange, a::kUnknownType, a::kNotNoted,
        a::kWrongAccountStart, a::kWrongAccountEnd, a::kNoSymbolEnd, a::kLotsStart, a::kTicketGoneEnd}) {
    // Each text must stand in the source as one whole literal. A sentence cut at another place
    // fails, even if the user would read the same words.
    EXPECT_NE(mq5().find(mqlLiteral(text)), std::string_view::npos) << text;
  }
}

// The auth line as link/order_files.h gives it: the key line the install fills, the line's
// name, HMAC-SHA256 with the key as one block, and where the add-on checks and signs.
TEST(AddonContract, SignsAndChecksTheAuthLine) {
  std::string_view source = mq5();
  // The newline is part of the search, so nothing may follow the key line on its line. The check
  // after it allows no second copy, which would leave it open which line gets the key.
  std::size_t line = source.find(std::string(link::kAddonKeyLine) + "\n");
  ASSERT_NE(line, std::string_view::npos);
  EXPECT_EQ(source.find(link::kAddonKeyLine, line + 1), std::string_view::npos) << "one key line";
  EXPECT_EQ(mq4().find("LINK_KEY"), std::string_view::npos) << "MetaTrader 4 takes no orders";
  std::string auth = mqlLiteral(std::string(link::kAuthKey) + "=");
  // The comparison with 0 accepts the name only at the start of a line, so the same text inside a
  // value isn't taken for the auth line.
  EXPECT_NE(functionBody(source, "SignedPart").find("StringFind(line, " + auth + ") == 0"),
            std::string_view::npos);
  EXPECT_NE(functionBody(source, "Signed").find(auth), std::string_view::npos);
  // The key must have exactly the program's length; a line not yet filled in must not pass for a
  // key.
  EXPECT_NE(functionBody(source, "HasKey").find("== " + std::to_string(link::kLinkKeyLength)),
            std::string_view::npos);
  // HMAC in its standard steps: the key fills one 64-byte block, is combined with 0x36 for the
  // inner hash and with 0x5c for the outer one, which takes in the inner result. The digits come
  // last, when the outer hash is written as hex.
  expectInOrder(functionBody(source, "Signature"), "Signature",
                std::vector<std::string>{"StringToCharArray(LINK_KEY, key, 0, 64)", "CP_UTF8", "0x36",
                                         "Sha256(inner", "0x5c", "Sha256(outer", "HEX_DIGITS"});
  EXPECT_NE(source.find("#define HEX_DIGITS \"0123456789abcdef\""), std::string_view::npos) << "lower case";
  EXPECT_NE(functionBody(source, "Sha256").find("CRYPT_HASH_SHA256"), std::string_view::npos);
  // The order of the pieces is the rule: the text is read, its signature checked and a refused
  // file deleted and skipped before the login is looked at or PlaceOrder is called. Moving
  // PlaceOrder above the check would fail here.
  expectInOrder(
      functionBody(source, "ProcessOrders"), "ProcessOrders",
      std::vector<std::string>{"if(!ReadText(claimed, text))", "if(!SignedByProgram(text))",
                               "FileDelete(claimed, FILE_COMMON);", "continue;", "KV(text, \"login\")",
                               "PlaceOrder(id, text)", "Answer(id, result)"});
  // What the add-on sends back is signed as well, both the answer to an order and the account
  // status.
  EXPECT_NE(functionBody(source, "Answer").find("Signed(result)"), std::string_view::npos);
  EXPECT_NE(functionBody(source, "WriteAccountStatus").find("Signed(text)"), std::string_view::npos);
}

// Every file is opened as UTF-8 text, so that names and the modify answer's middle dot arrive
// as written, whatever the PC's code page.
TEST(AddonSources, ReadAndWriteUtf8Text) {
  for (auto source : {mq5(), mq4()}) {
    int opened = 0;
    for (std::size_t at = source.find("FileOpen("); at != std::string_view::npos;
         at = source.find("FileOpen(", at + 1), ++opened) {
      // Taken up to the semicolon and not to the line's end, because a call may run over several
      // lines.
      std::string_view call = source.substr(at, source.find(';', at) - at);
      // Both endings pass 0 as the delimiter and name CP_UTF8 as the code page. Leaving out the
      // last argument would read and write in the PC's own code page.
      EXPECT_TRUE(call.ends_with("FILE_TXT | FILE_ANSI | FILE_COMMON, 0, CP_UTF8)") ||
                  call.ends_with("FILE_SHARE_READ, 0, CP_UTF8)"))
          << call;
    }
    // Without this, a source in which no call is found would pass the loop unchecked.
    EXPECT_GT(opened, 0);
  }
}

// An order file's size is known before a byte of it is read.
TEST(AddonContract, ReadsNoOrderFileAboveItsLimit) {
  // The comparison has to come before the first read in the function's text.
  expectInOrder(functionBody(mq5(), "ReadText"), "ReadText",
                std::vector<std::string>{"FileSize(h) <= ORDER_MAX_SIZE", "FileReadString(h)"});
  // A file that ReadText refuses is deleted and skipped, so it neither reaches PlaceOrder nor
  // comes up again in the next round.
  expectInOrder(functionBody(mq5(), "ProcessOrders"), "ProcessOrders",
                std::vector<std::string>{"if(!ReadText(claimed, text))", "FileDelete(claimed, FILE_COMMON);",
                                         "continue;", "PlaceOrder(id, text)"});
}

// The journal file as the journal step reads it (its names live in link/journal_format.h); the
// candle files are held to link/candle_files.h by sync/addon_candles_contract_test.cpp.
TEST(AddonContract, WritesTheJournalTheProgramReads) {
  namespace j = link::journal;
  std::string name = mqlLiteral(j::kFilePrefix);
  for (auto source : {mq5(), mq4()}) {
    std::string_view body = functionBody(source, "WriteJournal");
    expectInOrder(body, "WriteJournal", std::vector<std::string>{name, mqlLiteral(j::kFileSuffix)});
    // The version directly follows the opening brace and is a bare number, so it is the first
    // member; that is why it is absent from the list of head keys below.
    EXPECT_NE(body.find("{\\\"" + std::string(j::kVersionKey) + "\\\":" + std::to_string(j::kVersion)),
              std::string_view::npos);
  }
  Keys head = {j::kPlatform, j::kLogin,   j::kServer, j::kCompany, j::kCurrency, j::kMode,
               j::kLeverage, j::kBalance, j::kEquity, j::kOffset,  j::kWritten};
  Keys mt5 = head, mt4 = head;
  // The two journals share their head and then part: MetaTrader 5 lists open positions and deals,
  // while MetaTrader 4 has a single list of orders.
  mt5.insert(mt5.end(), {j::kDays, j::kPositions, j::kDeals, j::kSymbols});
  mt4.insert(mt4.end(), {j::kOrders, j::kSymbols});
  expectInOrder(functionBody(mq5(), "WriteJournal"), "WriteJournal", jsonMembers(mt5));
  expectInOrder(functionBody(mq4(), "WriteJournal"), "WriteJournal", jsonMembers(mt4));
  EXPECT_NE(mq5().find("\\\"" + std::string(j::kPlatform) + "\\\":\\\"" + std::string(j::kPlatformMt5)),
            std::string_view::npos);
  // trades() compares this word to choose the builder, and anything else is treated as MetaTrader
  // 5. A different spelling here would send MetaTrader 4 orders down the wrong way.
  EXPECT_NE(mq4().find("\\\"" + std::string(j::kPlatform) + "\\\":\\\"" + std::string(j::kPlatformMt4)),
            std::string_view::npos);

  // An open position has one time and a current price, but no ticket, entry kind or reason; those
  // belong to the deals below.
  expectInOrder(functionBody(mq5(), "PositionJson"), "PositionJson",
                jsonMembers(Keys{j::kId, j::kSymbol, j::kSide, j::kTime, j::kVolume, j::kPrice, j::kCurrent,
                                 j::kSl, j::kTp, j::kProfit, j::kSwap, j::kMagic, j::kComment}));
  // Ticket and position are separate keys: the position ties an entry to its exits, which is how
  // several deals become one trade.
  expectInOrder(functionBody(mq5(), "DealJson"), "DealJson",
                jsonMembers(Keys{j::kTicket, j::kPosition, j::kSymbol, j::kType, j::kEntry, j::kReason,
                                 j::kTime, j::kVolume, j::kPrice, j::kSl, j::kTp, j::kProfit, j::kCommission,
                                 j::kSwap, j::kFee, j::kMagic, j::kComment}));
  // A MetaTrader 4 row holds both opening and closing time and price, so a single row is enough
  // for a whole trade.
  expectInOrder(functionBody(mq4(), "OrderRow"), "OrderRow",
                jsonMembers(Keys{j::kTicket, j::kSymbol, j::kType, j::kOpenTime, j::kCloseTime, j::kLots,
                                 j::kOpenPrice, j::kClosePrice, j::kSl, j::kTp, j::kProfit, j::kCommission,
                                 j::kSwap, j::kMagic, j::kComment}));
  for (auto source : {mq5(), mq4()})
    expectInOrder(functionBody(source, "SymbolsJson"), "SymbolsJson",
                  jsonMembers(Keys{j::kPath, j::kDigits, j::kContract}));

  // For values rather than member names: each word is a literal of its own, and its quotes keep
  // "in" from matching inside "inout".
  auto words = [](Keys keys) {
    std::vector<std::string> out;
    for (auto key : keys) out.push_back(mqlLiteral(key));
    return out;
  };
  // The balance and credit words must be right as well, since they mark deals that move money
  // without being a trade.
  expectInOrder(functionBody(mq5(), "DealType"), "DealType",
                words({j::kBuy, j::kSell, j::kBalanceType, j::kCreditType}));
  // The word for a reversal matters most here: such a deal ends one trade and may open the next in
  // the other direction.
  expectInOrder(functionBody(mq5(), "DealEntry"), "DealEntry",
                words({j::kEntryIn, j::kEntryOut, j::kEntryInOut, j::kEntryOutBy}));
  expectInOrder(functionBody(mq4(), "OrderKind"), "OrderKind",
                words({j::kBuy, j::kSell, j::kBalanceType, j::kCreditType}));
}

// Calls that exist in one language only, or that the read-only variant must never make.
// The candle files are written the way the loop reads them: the same folder, names, header
// fields and column line as link/candle_files.h.
TEST(AddOnCandleFiles, BothSourcesSpellWhatTheLoopReads) {
  // Marker, version and the first field share one literal, with a single space between them; each
  // later field brings its own leading space.
  const std::string key = std::string(link::kHeaderMarker) + " " + std::string(link::kFormatVersion) + " ";
  const std::string expected[] = {
      mqlLiteral(link::kFolder),
      mqlLiteral(key + std::string(link::kSymbolKey) + "="),
      mqlLiteral(" " + std::string(link::kTimeframeKey) + "="),
      mqlLiteral(" " + std::string(link::kServerKey) + "="),
      mqlLiteral(" " + std::string(link::kOffsetKey) + "="),
      mqlLiteral(std::string(link::kColumnLine) + "\r\n"),
      mqlLiteral(link::kHistorySuffix),
      mqlLiteral(link::kLiveSuffix),
      mqlLiteral(link::kTempSuffix),
  };
  // Only the presence of each piece is checked here, not its order, and the trace names the source
  // and the piece that is missing.
  for (auto [variant, text] : {std::pair{"mq5", mq5()}, std::pair{"mq4", mq4()}}) {
    for (const std::string& piece : expected) {
      SCOPED_TRACE(std::string(variant) + " " + piece);
      EXPECT_NE(text.find(piece), std::string_view::npos);
    }
  }
}

TEST(AddonSources, UseOnlyTheirOwnLanguagesCalls) {
  // A plain text search over the whole source, comments included, so even a remark that names one
  // of these calls fails. Some entries are only the start of a name and so cover a family of
  // calls, as HistoryDeal does.
  for (std::string_view mql5Only : {"Trade.mqh", "CTrade", "PositionGetTicket", "PositionSelectByTicket",
                                    "HistorySelect", "HistoryDeal", "TimeTradeServer", "OnTradeTransaction",
                                    "OrderGetTicket", "OrderGetDouble", "MQLInfoInteger", "ORDER_TIME_GTC"}) {
    EXPECT_EQ(mq4().find(mql5Only), std::string_view::npos) << mql5Only;
  }
  // The same in the other direction: the older language's order calls and constants must not slip
  // into the MetaTrader 5 source when code is copied across.
  for (std::string_view mql4Only : {"#property strict", "SELECT_BY_POS", "MODE_HISTORY", "OrdersHistoryTotal",
                                    "OrderLots", "OrderTicket", "IsDemo", "MarketInfo", "OP_BUY", "OnTick"}) {
    EXPECT_EQ(mq5().find(mql4Only), std::string_view::npos) << mql4Only;
  }
  // MQL5 trims in place, MQL4 returns the trimmed copy.
  EXPECT_NE(mq5().find("   StringTrimLeft(text);"), std::string_view::npos);
  // The trimmed copy has to be used as a value here; a bare call as in the MetaTrader 5 source
  // would leave the text untrimmed.
  EXPECT_NE(mq4().find("StringTrimLeft(StringTrimRight(text))"), std::string_view::npos);
  for (std::string_view call :
       {"#import", ".dll", "WebRequest", "Socket", "SendFTP", "SendMail", "OrderSend("})
    EXPECT_EQ(mq4().find(call), std::string_view::npos) << call;
  // The same list without OrderSend, because this add-on does place orders.
  for (std::string_view call : {"#import", ".dll", "WebRequest", "Socket", "SendFTP", "SendMail"})
    EXPECT_EQ(mq5().find(call), std::string_view::npos) << call;
}

// Brackets balance outside strings, character literals and comments, and the text is
// ASCII, so that MetaEditor reads it the same in every code page.
TEST(AddonSources, AreBalancedAscii) {
  for (auto source : {mq5(), mq4()}) {
    // Counts of brackets that are open at the current position; each must be back at 0 at the end
    // of the source.
    int round = 0, square = 0, curly = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      char c = source[i];
      // char may be signed, and a byte such as 0xE2 would then be negative and pass the
      // comparison, hence the cast.
      ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "non-ASCII byte at " << i;
      if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
        // Jumps to the line's end, so that brackets and apostrophes in a comment, as in "don't",
        // aren't read as code. A comment on the last line may have no newline, which ends the
        // scan.
        i = source.find('\n', i);
        if (i == std::string_view::npos) break;
        continue;
      }
      if (c == '"' || c == '\'') {
        // Runs to the matching quote and steps over the character after a backslash, so \" doesn't
        // end a string. `i` then stands on the closing quote and the outer loop moves past it.
        for (++i; i < source.size() && source[i] != c; ++i)
          if (source[i] == '\\') ++i;
        continue;
      }
      // Each comparison counts as 1 or 0, so an opening bracket adds one, a closing one takes one
      // away and other characters change nothing.
      round += (c == '(') - (c == ')');
      square += (c == '[') - (c == ']');
      curly += (c == '{') - (c == '}');
      // Catches a closing bracket that comes too early: )( adds up to 0 at the end but falls to -1
      // at its first character.
      ASSERT_GE(round, 0) << "at " << i;
      ASSERT_GE(curly, 0) << "at " << i;
    }
    EXPECT_EQ(round, 0);
    EXPECT_EQ(square, 0);
    EXPECT_EQ(curly, 0);
  }
}

}  // namespace
}  // namespace vc
