// The Linux build names itself as a Linux user types it.
#include <gtest/gtest.h>

#include "app/run.h"
#include "service/login.h"
#include "service/request.h"
#include "store/signin.h"

namespace vc {
namespace {

TEST(ProgramName, LinuxHintsSayVelmoraCharts) {
  // The line break and two spaces tie the match to the start of a help row; the space after "open"
  // comes from the padding before its description.
  EXPECT_NE(helpText().find("\n  velmora-charts open "), std::string::npos) << helpText();
  EXPECT_EQ(helpText().find("VelmoraCharts.exe"), std::string::npos);
  // The messages are compared whole, so a change of wording has to be made here and in the Windows
  // test alike.
  EXPECT_EQ(kNotSignedIn, "this PC isn't signed in to Velmora Charts yet. Run velmora-charts login");
  EXPECT_EQ(kSignInRunOut, "this PC's sign-in has run out (it lasts 30 days). Run velmora-charts login");
  EXPECT_EQ(answerError(401, "").message, "this PC's sign-in isn't valid any more. Run velmora-charts login");
  EXPECT_EQ(kSignInRefused,
            "the sign-in was refused on the Velmora Charts page. Run velmora-charts login to try again");
}

}  // namespace
}  // namespace vc
