/*
 * Checks how engine output is cut into lines, how a line is recognised as a marker, and how the
 * log file rolls over. The splitting cases share one helper that feeds the pieces in order and
 * then finishes, so they differ just in the text and where it is cut. The log cases work in a
 * temporary folder and let the log go out of scope before they read the files back.
 */
#include "engine/output.h"

#include <gtest/gtest.h>

#include "engine/engine_log.h"
#include "platform/fs.h"
#include "testing/run_program.h"

namespace vc {
namespace {

std::vector<std::string> split(std::initializer_list<std::string_view> pieces, std::size_t limit = 8) {
  std::vector<std::string> lines;
  LineSplitter splitter(limit);
  auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
  for (auto piece : pieces) splitter.feed(piece, onLine);
  // Hands over a last line that has no newline, such as the "next" that ends the last splitting
  // case.
  splitter.finish(onLine);
  return lines;
}

TEST(EngineOutput, SplitsPiecesIntoLines) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(split({"one\ntwo\n"}), (Lines{"one", "two"}));
  EXPECT_EQ(split({"o", "ne\r\nt", "wo"}), (Lines{"one", "two"}));
  EXPECT_EQ(split({"\n\n"}), (Lines{"", ""}));
  EXPECT_EQ(split({"12345678\nnext\n"}), (Lines{"12345678", "next"}));       // exactly the limit
  EXPECT_EQ(split({"1234567890abc\nnext\n"}), (Lines{"12345678", "next"}));  // cut, rest dropped
  // The limit counts the whole line, not each piece: "12345" and then "678" fill the 8, and "90"
  // and "abc" are dropped.
  EXPECT_EQ(split({"12345", "67890", "abc", "\nnext"}), (Lines{"12345678", "next"}));
}

TEST(EngineOutput, MarkersBeginTheLine) {
  EXPECT_EQ(markerOf("VELMORA_ENGINE_READY"), EngineMarker::Ready);
  EXPECT_EQ(markerOf("VELMORA_ENGINE_READY port=37077"), EngineMarker::Ready);
  EXPECT_EQ(markerOf("VELMORA_ENGINE_PORT_BUSY port=37077"), EngineMarker::PortBusy);
  EXPECT_EQ(markerOf(" VELMORA_ENGINE_READY"), EngineMarker::None);
  EXPECT_EQ(markerOf("ready"), EngineMarker::None);
}

TEST(EngineLogFile, StartsANewFilePastTheLimitKeepingOnePrevious) {
  testing::TempDir dir;
  fs::path path = fs::path(dir.path()) / "engine.log";
  fs::path previous = fs::path(dir.path()) / "engine.old.log";
  {
    EngineLog log(path, 100);
    ASSERT_TRUE(log.isOpen());
    log.append(std::string(60, 'a'));
    // The file holds 60 bytes here, still under 100, so this append goes into it whole and brings
    // it to 120.
    log.append(std::string(60, 'b'));  // past the limit: this file becomes the previous one
    log.append("new\n");
  }
  EXPECT_EQ(*readFile(previous), std::string(60, 'a') + std::string(60, 'b'));
  EXPECT_EQ(*readFile(path), "new\n");

  // A file already too large when opened is set aside at once; the one before it goes.
  ASSERT_TRUE(writeFileAtomic(path, std::string(150, 'c')));
  {
    EngineLog log(path, 100);
    log.append("fresh\n");
  }
  EXPECT_EQ(*readFile(previous), std::string(150, 'c'));
  EXPECT_EQ(*readFile(path), "fresh\n");
}

TEST(EngineLogFile, AppendsToWhatIsThere) {
  testing::TempDir dir;
  fs::path path = fs::path(dir.path()) / "engine.log";
  ASSERT_TRUE(writeFileAtomic(path, "before\n"));
  {
    EngineLog log(path);
    log.append("after\n");
  }
  EXPECT_EQ(*readFile(path), "before\nafter\n");
  EngineLog closed(fs::path(dir.path()) / "missing-folder" / "engine.log");
  EXPECT_FALSE(closed.isOpen());
  // The folder is missing, so the log couldn't open; an append must then simply return.
  closed.append("dropped");
}

}  // namespace
}  // namespace vc
