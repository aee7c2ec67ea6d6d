/*
 * Packs files into archives in memory and imitates the Node.js download site on a local HTTP
 * server. The constructor builds the archive and its checksum list, bends one of them if a fault
 * is chosen, registers both routes and then starts the server thread; the destructor ends it. The
 * genuine hash is computed apart from the served archive, so a test can tell a forged download
 * from a real one.
 */
#include "testing/fake_node_dist.h"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "platform/crypto.h"
#include "testing/fixed_port.h"

namespace vc::testing {

namespace {

// Write callback for libarchive. Returning the full size tells the library that the whole block
// was taken.
la_ssize_t appendBytes(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

}  // namespace

// Entries are written in the order given. For an entry marked as a folder, a link target or
// content is ignored; a link target in turn takes precedence over content.
std::string makeArchive(ArchiveKind kind, const std::vector<ArchiveFile>& files) {
  std::string out;
  struct archive* writer = archive_write_new();
  if (kind == ArchiveKind::Zip) {
    archive_write_set_format_zip(writer);
  } else {
    archive_write_set_format_pax_restricted(writer);
    if (kind == ArchiveKind::TarGz)
      archive_write_add_filter_gzip(writer);
    else
      archive_write_add_filter_xz(writer);
  }
  // A last block size of 1 turns off the padding of the final block, so the string ends where the
  // archive does.
  archive_write_set_bytes_in_last_block(writer, 1);
  if (archive_write_open(writer, &out, nullptr, appendBytes, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(writer));
  for (const auto& file : files) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, file.name.c_str());
    if (file.folder) {
      archive_entry_set_filetype(entry, AE_IFDIR);
      archive_entry_set_perm(entry, 0755);
    } else if (!file.linkTarget.empty()) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, file.linkTarget.c_str());
      archive_entry_set_perm(entry, 0777);
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, file.executable ? 0755 : 0644);
      // The size goes into the header, so it must be set before archive_write_header().
      archive_entry_set_size(entry, static_cast<la_int64_t>(file.content.size()));
    }
    // A fixed time keeps builds of the same files alike. defaultArchiveSha256() and the
    // constructor build the archive separately, and the current time would make their hashes
    // differ.
    archive_entry_set_mtime(entry, 1700000000, 0);
    if (archive_write_header(writer, entry) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(writer));
    if (!file.folder && file.linkTarget.empty() && !file.content.empty())
      archive_write_data(writer, file.content.data(), file.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and what the compressor still holds into out, so it must
  // come before the return.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

// Answers --version, hands over to the program named in the environment variable if there is one,
// or prints its ready line and stays alive for ten minutes. exec replaces the shell, so a signal
// to the process reaches the program itself and leaves no child behind.
std::string fakeNodeScript() {
  return "#!/bin/sh\n"
         "if [ \"$1\" = \"--version\" ]; then echo v22.12.0; exit 0; fi\n"
         "if [ -n \"$VC_FAKE_NODE_RUNS\" ]; then exec \"$VC_FAKE_NODE_RUNS\" \"$@\"; fi\n"
         "echo VELMORA_ENGINE_READY\n"
         "exec /bin/sleep 600\n";
}

namespace {

std::string nodeArchive(const std::string& nodeScript, bool withNode) {
  const std::string root = "node-v22.12.0-linux-x64/";
  std::vector<ArchiveFile> files = {
      {root, "", false, true, ""},
      {root + "README.md", "Node.js\n", false, false, ""},
  };
  if (withNode) files.push_back({root + "bin/node", nodeScript, true, false, ""});
  return makeArchive(ArchiveKind::TarXz, files);
}

}  // namespace

// Needs no server. It matches an instance that serves the default script and includes bin/node.
std::string FakeNodeDist::defaultArchiveSha256() {
  return toHex(sha256(nodeArchive(fakeNodeScript(), true)));
}

FakeNodeDist::FakeNodeDist(Options options) : server_(std::make_unique<httplib::Server>()) {
  bool withNode = options.fault != Fault::MissingEntry;
  // Hashed before the script is forged. With MissingEntry it covers the archive without bin/node,
  // so the checksum agrees and the missing file itself is what the client has to notice.
  genuineSha256_ = toHex(sha256(nodeArchive(options.nodeScript, withNode)));
  std::string script = options.nodeScript;
  if (options.fault == Fault::Forged) script += "echo forged\n";
  auto archive = std::make_shared<std::string>(nodeArchive(script, withNode));

  // Taken from the served bytes, so a forged archive agrees with the list and differs from
  // genuineSha256_ alone.
  std::string hash = toHex(sha256(*archive));
  if (options.fault == Fault::WrongChecksum) hash = toHex(sha256("something else"));
  // Unlisted puts the hash under another platform's name, so a search for kArchiveName finds no
  // line.
  std::string listed = options.fault == Fault::Unlisted ? "node-v22.12.0-darwin-arm64.tar.gz" : kArchiveName;
  std::string list = toHex(sha256("a")) + "  node-v22.12.0-headers.tar.gz\n" + hash + "  " + listed + "\n" +
                     toHex(sha256("b")) + "  node-v22.12.0-win-x64.zip\n";

  server_->Get("/dist/v22.12.0/SHASUMS256.txt",
               [list, fault = options.fault](const httplib::Request&, httplib::Response& res) {
                 if (fault == Fault::NoChecksumList) {
                   res.status = 404;
                   res.set_content("not found", "text/plain");
                   return;
                 }
                 res.set_content(list, "text/plain");
               });
  server_->Get(std::string("/dist/v22.12.0/") + kArchiveName,
               [this, archive, fault = options.fault](const httplib::Request&, httplib::Response& res) {
                 ++archiveRequests_;
                 if (fault != Fault::CutDownload) {
                   res.set_content(*archive, "application/x-xz");
                   return;
                 }
                 // Announce the whole archive, send half of it and hang up.
                 res.set_content_provider(archive->size(), "application/x-xz",
                                          [archive](size_t offset, size_t, httplib::DataSink& sink) {
                                            // The first call sends half of the announced length.
                                            // The next one has a positive offset, and returning
                                            // false ends the connection, so the client sees a
                                            // short body. The captured pointer keeps the archive
                                            // alive after the handler returns.
                                            if (offset > 0) return false;
                                            sink.write(archive->data(), archive->size() / 2);
                                            return true;
                                          });
               });
  port_ = bindTestPort(*server_, options.port);
  if (options.port != 0 && port_ < 0) throw std::runtime_error("port taken");
  if (port_ <= 0) throw std::runtime_error("can't listen");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() before the server runs would leave it running for ever.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeNodeDist::~FakeNodeDist() {
  // The join must finish before the members go, because the archive handler counts requests
  // through this object.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeNodeDist::baseUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/dist";
}

}  // namespace vc::testing
