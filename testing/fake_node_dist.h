// A fake of the Node.js download site, a real HTTP server on 127.0.0.1: it serves
// /dist/v22.12.0/SHASUMS256.txt and a small generated Linux archive whose bin/node is a
// shell script. Also the archive maker that the engine's tests use.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vc::testing {

struct ArchiveFile {
  std::string name;
  std::string content;
  bool executable = false;
  bool folder = false;
  std::string linkTarget;  // a symbolic link when not empty
};

enum class ArchiveKind { TarGz, TarXz, Zip };

std::string makeArchive(ArchiveKind kind, const std::vector<ArchiveFile>& files);

// A node stand-in: answers --version with v22.12.0; run with server.js it hands over to the
// program that VC_FAKE_NODE_RUNS names when that is set (a real node), otherwise it prints
// the ready marker and then sleeps.
std::string fakeNodeScript();

class FakeNodeDist {
 public:
  // Forged: another archive, and the site's list gives that one's checksum.
  enum class Fault { None, WrongChecksum, Unlisted, CutDownload, MissingEntry, NoChecksumList, Forged };

  struct Options {
    Fault fault = Fault::None;
    int port = 0;  // a random one when 0
    std::string nodeScript = fakeNodeScript();
  };

  FakeNodeDist() : FakeNodeDist(Options{}) {}
  explicit FakeNodeDist(Options options);
  ~FakeNodeDist();
  FakeNodeDist(const FakeNodeDist&) = delete;
  FakeNodeDist& operator=(const FakeNodeDist&) = delete;

  int port() const { return port_; }
  // The download site's base address, as the build setting has it: http://127.0.0.1:PORT/dist
  std::string baseUrl() const;
  int archiveRequests() const { return archiveRequests_.load(); }
  // The SHA-256 of the genuine archive (the options' node script, or none for MissingEntry):
  // the checksum a build carries for this site. With the default script, the development
  // build's (scripts/build).
  const std::string& genuineSha256() const { return genuineSha256_; }
  static std::string defaultArchiveSha256();

  static constexpr const char* kArchiveName = "node-v22.12.0-linux-x64.tar.xz";

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string genuineSha256_;
  std::atomic<int> archiveRequests_{0};
};

}  // namespace vc::testing
