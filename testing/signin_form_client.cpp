/*
 * Plays the user's side of the sign-in form. A fake opener script saves the page it is given,
 * formAddressOpened takes the form's address from that copy, and FormClient splits the address
 * into the port and token for its requests. SlowConnection works on a bare socket instead, to hold
 * a request unfinished and see when the server hangs up.
 */
#include "testing/signin_form_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "platform/fs.h"
#include "platform/url.h"

namespace vc::testing {

namespace {

httplib::Client clientFor(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(std::chrono::seconds(5));
  client.set_read_timeout(std::chrono::seconds(5));
  return client;
}

}  // namespace

std::string fakeOpenerScript(const std::string& dir) {
  // opened.txt is written last, so once its line is there the other two files have been written.
  return "#!/bin/sh\n/usr/bin/stat -c %a \"$1\" > \"" + dir + "/opened-mode.txt\"\n/bin/cat \"$1\" > \"" +
         dir + "/opened-page.html\"\necho \"$1\" > \"" + dir + "/opened.txt\"\n";
}

std::string formAddressOpened(const std::string& dir) {
  auto page = readFile(fs::path(dir) / "opened-page.html");
  if (!page) return {};
  std::smatch found;
  // The address runs from "url=" up to the next double quote; the capture leaves both out.
  if (!std::regex_search(*page, found, std::regex("url=(http://[^\"]+)\""))) return {};
  return found[1].str();
}

FormClient::FormClient(const std::string& address) {
  auto url = parseUrl(address);
  port = std::stoi(url->host.substr(url->host.find(':') + 1));
  // Drops the query's first two characters and takes all the rest as the token.
  token = url->query.substr(2);
}

httplib::Result FormClient::get(const std::string& path) const {
  return clientFor(port).Get(path);
}

httplib::Result FormClient::post(const std::string& path, const httplib::Params& fields) const {
  return clientFor(port).Post(path, fields);
}

httplib::Result FormClient::postBody(const std::string& body, const std::string& contentType) const {
  return clientFor(port).Post("/mt5", body, contentType);
}

SlowConnection::SlowConnection(int port, const std::string& start) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the test.
  [[maybe_unused]] auto sent = ::send(fd_, start.data(), start.size(), MSG_NOSIGNAL);
}

SlowConnection::~SlowConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool SlowConnection::trickle() {
  // A send can still succeed just after the server has closed, so a check with zero timeout
  // follows it.
  return ::send(fd_, "x", 1, MSG_NOSIGNAL) == 1 && !closedWithin({});
}

bool SlowConnection::closedWithin(std::chrono::milliseconds timeout) {
  pollfd wait{fd_, POLLIN, 0};
  if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  // Peeking leaves the byte unread: 0 is an orderly close, a negative result a reset, and a
  // waiting byte counts as open.
  return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
}

}  // namespace vc::testing
