/*
 * Runs tables of inputs through two functions: one cuts a server address down to scheme, host and
 * port or returns an error, the other turns a program path and a drive into a folder or an empty
 * text. SCOPED_TRACE adds the input to a failure message.
 */
#include "core/env.h"

#include <gtest/gtest.h>

namespace vc {
namespace {

TEST(ServerAddress, KeepsSchemeAndHostOnly) {
  const std::pair<const char*, const char*> accepted[] = {
      {"https://velmora.example/path?q=1", "https://velmora.example"},
      {"https://velmora.example/", "https://velmora.example"},
      {"HTTPS://velmora.example", "https://velmora.example"},
      {"https://user:pw@velmora.example:8443/x", "https://velmora.example:8443"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
  };
  for (const auto& [text, want] : accepted) {
    SCOPED_TRACE(text);
    auto got = serverAddress(text);
    // A failed result has no value for *got to read, so the test ends here.
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, want);
  }
}

TEST(ServerAddress, RefusesEverythingElse) {
  // LOCALHOST in capitals is refused although HTTPS in capitals is accepted above.
  for (const char* text : {"http://192.168.1.5", "http://LOCALHOST:8080", "ftp://velmora.example",
                           "velmora.example", "localhost:8080", "https://", "http://example.com"}) {
    SCOPED_TRACE(text);
    auto got = serverAddress(text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message,
              std::string("the server address \"") + text + "\" isn't an https:// address");
  }
}

TEST(PortableHome, OnlyForAnotherLocalDrive) {
  // An empty drive acts as C:, and drive letters compare without case.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"D:\\Tools\\VelmoraCharts.exe", "C:", "D:\\Tools\\Velmora Charts"},
      {"d:\\Tools\\VelmoraCharts.exe", "", "d:\\Tools\\Velmora Charts"},
      {"C:\\Tools\\VelmoraCharts.exe", "C:", ""},
      {"c:\\Tools\\VelmoraCharts.exe", "", ""},
      {"E:\\VelmoraCharts.exe", "e:", ""},
      {"\\\\server\\share\\VelmoraCharts.exe", "C:", ""},
      {"/usr/bin/velmora-charts", "", ""},
  };
  for (const auto& [exe, drive, want] : cases) {
    SCOPED_TRACE(exe);
    EXPECT_EQ(portableHomeFor(exe, drive), want);
  }
}

}  // namespace
}  // namespace vc
