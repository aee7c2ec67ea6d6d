/*
 * Checks the validation of the sign-in form and the text of MetaTrader's start file, by comparing
 * strings only. Each row of the table gives one set of form values and the error text expected for
 * it, where an empty text means that the values are accepted. The cleaned values are compared
 * after the table, since the rows hold only errors.
 */
#include "metatrader/mt5_start.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(ValidateMT5, CleansAndChecksInOrder) {
  struct Case {
    const char* login;
    const char* server;
    // A std::string, unlike its neighbours, because one row has a zero byte inside the password,
    // where a C string would end.
    std::string password;
    const char* symbol;
    const char* error;
  };
  // One value at the longest server name accepted and one just past it. They are named variables
  // because the rows keep only pointers into them.
  const std::string server100(100, 's'), server101(101, 's');
  const char* kControl =
      "The server, password and symbol can't hold line breaks or other control characters.";
  // The account number of twenty nines is all digits but larger than a 64-bit integer can hold,
  // and gets the same text as letters do. The row with "abc" and a control byte has two faults,
  // and shows that the control character is reported first.
  const Case cases[] = {
      {" 51234567 ", " ICMarketsSC-Demo ", " pw ", " eurusd ", ""},
      {"abc", "x", "pw", "", "The account number is digits only, for example 51234567."},
      {"-5", "x", "pw", "", "The account number is digits only, for example 51234567."},
      {"", "x", "pw", "", "The account number is digits only, for example 51234567."},
      {"99999999999999999999", "x", "pw", "", "The account number is digits only, for example 51234567."},
      {"1", "", "pw", "",
       "Enter the server exactly as MetaTrader shows it, for example ICMarketsSC-Demo or Exness-MT5Real8."},
      {"1", server101.c_str(), "pw", "",
       "Enter the server exactly as MetaTrader shows it, for example ICMarketsSC-Demo or Exness-MT5Real8."},
      {"1", server100.c_str(), std::string(200, 'p'), "", ""},
      {"1", "x", std::string(201, 'p'), "", "Enter the password."},
      {"1", "x", "", "", "Enter the password."},
      // A line break would give the start file lines of its own; checked before anything else.
      {"51234567", "Demo\r\nAllowDllImport=1", "pw", "", kControl},
      {"51234567", "Demo", "pw\nLogin=1", "", kControl},
      {"51234567", "Demo", "pw", "EURUSD\r\n[StartUp]", kControl},
      {"51234567\n", "Demo", "pw", "", kControl},
      {"abc\x01", "Demo", "pw", "", kControl},
      {"1", "De\tmo", "pw", "", kControl},
      {"1", "Demo", "p\x7fw", "", kControl},
      {"1", "Demo", std::string("p\0w", 3), "", kControl},
      {"1", "Demo\xc2\x85Login=1", "pw", "", kControl},  // NEL, a C1 line break
      {"1", "Demo", "p\xc2\x9bw", "", kControl},         // CSI
      {"1", "Demo\u2028Login=1", "pw", "", kControl},
      {"1", "Demo", "pw", "EURUSD\u2029", kControl},
      {"1", "Demo", "p\x85w", "", kControl},  // a lone byte, no character of UTF-8
      {"1", "Brökér Live 7", "pässwörd €", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    auto checked = validateMT5(c.login, c.server, c.password, c.symbol);
    EXPECT_EQ(checked.error, c.error);
  }
  auto good = validateMT5(" 51234567 ", " ICMarketsSC-Demo ", " pw ", " eurusd ");
  EXPECT_EQ(good.values.login, "51234567");
  EXPECT_EQ(good.values.server, "ICMarketsSC-Demo");
  // The password keeps its outer spaces, while the other three values are trimmed.
  EXPECT_EQ(good.values.password, " pw ");
  EXPECT_EQ(good.values.symbol, "EURUSD");
  EXPECT_EQ(validateMT5("1", "x", "p", "").values.symbol, "EURUSD");
  // The values come back cleaned even when the sign-in is refused, here for its account number.
  EXPECT_EQ(validateMT5("abc", "x", "p", " gbpusd").values.symbol, "GBPUSD");
}

TEST(StartFile, ThirteenLinesWithEURUSDForAnEmptySymbol) {
  // The empty symbol is filled in here as well, without validateMT5 having run. Spaces and "@" go
  // into the file as they are, with no quoting.
  EXPECT_EQ(startFileText({"51234567", "FOREX.com-Live 7", "p@ss word", ""}),
            "[Common]\r\nLogin=51234567\r\nPassword=p@ss word\r\nServer=FOREX.com-Live 7\r\nKeepPrivate=1\r\n"
            "[Experts]\r\nAllowLiveTrading=1\r\nAllowDllImport=0\r\nEnabled=1\r\n"
            "[StartUp]\r\nExpert=VelmoraChartsLink\r\nSymbol=EURUSD\r\nPeriod=M1\r\n");
}

}  // namespace
}  // namespace vc
