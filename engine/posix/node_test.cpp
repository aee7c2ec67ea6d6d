/*
 * Exercises how the engine gets its Node.js runtime, against a fake download site on this machine.
 * First come the helpers that read a checksum list and a version string, then findNodeFrom, which
 * takes the user's choice, else an installed node that is recent enough, else the private copy,
 * downloading that when it is missing or doesn't match the checksum saved for it. The last tests
 * hand archives straight to extractNode. The fixture gives each download test its own home folder,
 * and the site's request counter shows whether a copy was reused or fetched again.
 */
#include "engine/node.h"

#include <gtest/gtest.h>

#include "engine/node_release.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "store/signin.h"
#include "testing/engine_test_env.h"
#include "testing/fake_node_dist.h"
#include "testing/run_program.h"

namespace vc {
namespace {

using testing::FakeNodeDist;

// listedHash returns the first field as it stands: the expected "second" is no SHA-256, so its
// form isn't judged there.
TEST(ChecksumList, FindsTheArchiveOnALineOfTwoFields) {
  const std::string hash = std::string(64, 'a');
  struct Case {
    std::string list;
    std::string expected;
  } cases[] = {
      {hash + "  node.tar.xz\n", hash},
      {"bbb  other.zip\n" + hash + "  node.tar.xz\nccc  more.txt\n", hash},
      {hash + "  node.tar.xz\r\n", hash},                       // Windows line ends
      {hash + "  node.tar.xz  extra\n", ""},                    // three fields
      {hash + "  node.tar.xz.sig\n", ""},                       // another file
      {"first  node.tar.xz\nsecond  node.tar.xz\n", "second"},  // the last line counts
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(listedHash(c.list, "node.tar.xz"), c.expected);
  }
}

TEST(NodeVersion, TakesTheMajorNumberAfterAV) {
  EXPECT_EQ(nodeMajorVersion("v16.20.2"), 16);
  EXPECT_EQ(nodeMajorVersion("v18.0.0"), 18);
  EXPECT_EQ(nodeMajorVersion("v22.1.0"), 22);
  EXPECT_EQ(nodeMajorVersion("18.0.0"), std::nullopt);
  EXPECT_EQ(nodeMajorVersion("v22"), std::nullopt);
  EXPECT_EQ(nodeMajorVersion(""), std::nullopt);
}

// The development build (scripts/build) points the download at the fake site and carries
// the checksum of its archive.
TEST(NodeChecksum, TheDevelopmentBuildCarriesTheFakeSitesChecksum) {
  EXPECT_EQ(Endpoints::fromBuild().nodeArchiveSha256, FakeNodeDist::defaultArchiveSha256())
      << "scripts/build's VC_NODE_SHA256_LINUX";
}

class NodeDownload : public ::testing::Test {
 protected:
  Env envFor(const FakeNodeDist& site) { return engineTestEnv(home_.path(), site.baseUrl()); }
  // This overload sets the expected checksum from the site itself, and takes the home folder as an
  // argument so that one test can use several.
  static Env envFor(const std::string& home, const FakeNodeDist& site) {
    Env env = engineTestEnv(home, site.baseUrl());
    env.endpoints.nodeArchiveSha256 = site.genuineSha256();
    return env;
  }
  testing::TempDir home_;
};

TEST_F(NodeDownload, DownloadsChecksAndKeepsTheRuntime) {
  FakeNodeDist site;
  Env env = envFor(site);
  // Two empty strings mean no user's choice and no installed node, which leaves the private copy
  // or a download.
  auto node = findNodeFrom(env, "", "");
  ASSERT_TRUE(node) << node.error().message;
  EXPECT_EQ(*node, (env.engineDir() / "node-v22.12.0" / "node").string());
  EXPECT_EQ(*readFile(*node), testing::fakeNodeScript());
  EXPECT_FALSE(fs::exists(*node + ".part"));
  auto used = testing::runProgram(*node, {"--version"});
  EXPECT_EQ(used.out, "v22.12.0\n");

  // Later starts use the kept copy without asking the site again.
  ASSERT_TRUE(findNodeFrom(env, "", ""));
  EXPECT_EQ(site.archiveRequests(), 1);
}

TEST_F(NodeDownload, RefusesWhatDoesNotCheckOut) {
  struct Case {
    FakeNodeDist::Fault fault;
    std::string message;
  } cases[] = {
      {FakeNodeDist::Fault::WrongChecksum,
       "the Node.js download didn't match 127.0.0.1's checksum, so it wasn't used"},
      {FakeNodeDist::Fault::Unlisted, "127.0.0.1 didn't list node-v22.12.0-linux-x64.tar.xz"},
      {FakeNodeDist::Fault::MissingEntry, "node wasn't in the Node.js download"},
      {FakeNodeDist::Fault::NoChecksumList, "couldn't reach 127.0.0.1: HTTP 404"},
      // The site's list agrees with its archive, but the build carries another checksum.
      {FakeNodeDist::Fault::Forged,
       "the Node.js download didn't match the checksum that this app carries for Node.js v22.12.0, so it "
       "wasn't used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    testing::TempDir home;
    FakeNodeDist site({c.fault});
    Env env = envFor(home.path(), site);
    auto node = findNodeFrom(env, "", "");
    ASSERT_FALSE(node);
    EXPECT_EQ(node.error().message, c.message);
    // A missing entry only shows up after the archive passed its checksum, when the engine folder
    // may already exist. The other faults must stop the work before anything is written there.
    if (c.fault != FakeNodeDist::Fault::MissingEntry) {
      EXPECT_FALSE(fs::exists(env.engineDir()));
    }
    EXPECT_FALSE(fs::exists(privateNodePath(env)));
  }
}

// The data folder may be synced from other PCs: a runtime changed there, or one this user
// on this PC never unpacked, is fetched again rather than run.
TEST_F(NodeDownload, ARuntimeThatIsNotTheOneUnpackedIsFetchedAgain) {
  FakeNodeDist site;
  Env env = envFor(site);
  ASSERT_TRUE(findNodeFrom(env, "", ""));
  fs::path own = privateNodePath(env);
  // The saved checksum is that of the unpacked program, not of the archive, so a later start can
  // check the file without the site.
  EXPECT_EQ(loadSaved(env).keys[kNodeChecksumKey], toHex(sha256(testing::fakeNodeScript())));

  // The planted script is executable and has the right name; only its checksum gives it away,
  // which costs the second download.
  ASSERT_TRUE(writeFileAtomic(own, "#!/bin/sh\necho planted\n", Access::Executable));
  auto node = findNodeFrom(env, "", "");
  ASSERT_TRUE(node) << node.error().message;
  EXPECT_EQ(readFile(own).value_or(""), testing::fakeNodeScript());
  EXPECT_EQ(site.archiveRequests(), 2);

  // Now the file is right but its record is gone. That alone forces a third download, which saves
  // the record again, so the last call finds both and the count stays at 3.
  ASSERT_TRUE(updateSaved(env, [](Saved& record) { record.keys.erase(kNodeChecksumKey); }));
  ASSERT_TRUE(findNodeFrom(env, "", ""));
  EXPECT_EQ(site.archiveRequests(), 3);
  ASSERT_TRUE(findNodeFrom(env, "", ""));
  EXPECT_EQ(site.archiveRequests(), 3);
}

TEST_F(NodeDownload, ACutDownloadIsNotUsed) {
  FakeNodeDist site({FakeNodeDist::Fault::CutDownload});
  Env env = envFor(site);
  auto node = findNodeFrom(env, "", "");
  ASSERT_FALSE(node);
  EXPECT_TRUE(node.error().message.starts_with("couldn't download Node.js: Get \"" + site.baseUrl() +
                                               "/v22.12.0/node-v22.12.0-linux-x64.tar.xz\": "))
      << node.error().message;
  EXPECT_FALSE(fs::exists(env.engineDir()));
}

TEST_F(NodeDownload, AnUnreachableSiteIsNamed) {
  // Nothing is expected to listen on port 1, so the connection itself fails, and the message names
  // the host without its port.
  Env env = engineTestEnv(home_.path(), "http://127.0.0.1:1/dist");
  auto node = findNodeFrom(env, "", "");
  ASSERT_FALSE(node);
  EXPECT_TRUE(node.error().message.starts_with("couldn't reach 127.0.0.1: ")) << node.error().message;
}

TEST_F(NodeDownload, TheUsersChoiceWinsUntested) {
  FakeNodeDist site;
  Env env = envFor(site);
  // The chosen path doesn't exist and still comes back unchanged, ahead of the installed node, so
  // a wrong choice only shows when the engine is started.
  auto node = findNodeFrom(env, "/nowhere/node", "/usr/bin/node");
  ASSERT_TRUE(node);
  EXPECT_EQ(*node, "/nowhere/node");
}

TEST_F(NodeDownload, AnInstalledNodeMustBeRecentEnough) {
  FakeNodeDist site;
  Env env = envFor(site);
  // Puts a private copy with its matching checksum in place, so that a refused version falls back
  // to it without a download. The content "kept" is no program: the copy is accepted by its
  // checksum, not by running it.
  fs::path own = privateNodePath(env);
  ASSERT_TRUE(makeDirs(own.parent_path()));
  ASSERT_TRUE(writeFileAtomic(own, "kept"));
  ASSERT_TRUE(updateSaved(env, [](Saved& record) { record.keys[kNodeChecksumKey] = toHex(sha256("kept")); }));
  struct Case {
    std::string version;
    bool used;
  } cases[] = {{"v16.20.2", false}, {"v18.0.0", true}, {"v22.1.0", true}, {"22.1.0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::string installed = home_ / ("node-" + c.version);
    // A script that prints the version stands in for an installed node: v16.20.2 is too old and
    // 22.1.0 lacks the "v", so both give way to the private copy.
    ASSERT_TRUE(writeFileAtomic(installed, "#!/bin/sh\necho " + c.version + "\n", Access::Executable));
    auto node = findNodeFrom(env, "", installed);
    ASSERT_TRUE(node);
    EXPECT_EQ(*node, c.used ? installed : own.string());
  }
  EXPECT_EQ(site.archiveRequests(), 0);
}

TEST(NodeArchive, TakesTheRuntimeOutOfAZipToo) {
  testing::TempDir dir;
  std::string zip = testing::makeArchive(
      testing::ArchiveKind::Zip,
      {{"node-v22.12.0-win-x64/README.md", "x"}, {"node-v22.12.0-win-x64/node.exe", "MZ runtime"}});
  fs::path destination = fs::path(dir.path()) / "node-v22.12.0" / "node.exe";
  ASSERT_TRUE(extractNode(zip, "node-v22.12.0-win-x64/node.exe", destination));
  EXPECT_EQ(*readFile(destination), "MZ runtime");
  // Entry names are matched by exact case, so "Node.exe" isn't found. The message names this
  // platform's program, not the entry that was asked for.
  auto missing = extractNode(zip, "node-v22.12.0-win-x64/Node.exe", destination);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, nodeRelease().programName + " wasn't in the Node.js download");
}

// Another program of the user put a link where the runtime is written before it takes its
// name: the link goes, and what it pointed to is never written.
TEST(NodeArchive, APlantedPartLinkIsNotWrittenThrough) {
  testing::TempDir dir;
  std::string zip =
      testing::makeArchive(testing::ArchiveKind::Zip, {{"node-v22.12.0-win-x64/node.exe", "MZ runtime"}});
  fs::path important = fs::path(dir.path()) / "important.txt";
  ASSERT_TRUE(writeFileAtomic(important, "my notes"));
  fs::path destination = fs::path(dir.path()) / "node-v22.12.0" / "node.exe";
  ASSERT_TRUE(makeDirs(destination.parent_path()));
  fs::create_symlink(important, fs::path(destination.string() + ".part"));
  ASSERT_TRUE(extractNode(zip, "node-v22.12.0-win-x64/node.exe", destination));
  EXPECT_EQ(*readFile(important), "my notes");
  EXPECT_EQ(*readFile(destination), "MZ runtime");
}

}  // namespace
}  // namespace vc
