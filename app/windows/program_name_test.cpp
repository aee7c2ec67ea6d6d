// The Windows build names itself as the user double-clicks or types it.
#include <gtest/gtest.h>

#include "app/run.h"
#include "service/login.h"
#include "service/request.h"
#include "store/signin.h"

namespace vc {
namespace {

TEST(ProgramName, WindowsHintsSayVelmoraChartsExe) {
  // The leading line break and spaces make this match a row of the help, not a mention of the
  // program inside a description.
  EXPECT_NE(helpText().find("\n  VelmoraCharts.exe open "), std::string::npos) << helpText();
  EXPECT_EQ(kNotSignedIn, "this PC isn't signed in to Velmora Charts yet. Run VelmoraCharts.exe login");
  EXPECT_EQ(kSignInRunOut, "this PC's sign-in has run out (it lasts 30 days). Run VelmoraCharts.exe login");
  // The second argument is empty, so the message checked here can't have taken any of its words
  // from it.
  EXPECT_EQ(answerError(401, "").message,
            "this PC's sign-in isn't valid any more. Run VelmoraCharts.exe login");
  EXPECT_EQ(kSignInRefused,
            "the sign-in was refused on the Velmora Charts page. Run VelmoraCharts.exe login to try again");
}

}  // namespace
}  // namespace vc
