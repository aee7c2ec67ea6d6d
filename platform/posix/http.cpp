// The HTTP client over libcurl. libcurl takes proxies from http_proxy, https_proxy and
// no_proxy by itself. libcurl follows no redirect: followRedirects does, one exchange at a
// time, so that no header meant for one server reaches another. Easy handles are pooled so
// that connections are reused between requests (the sync loop calls the service every second).
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <mutex>

#include "platform/fs.h"

namespace vc {

namespace {

// libcurl's global setup has to come before any easy handle. The static in CurlClient's
// constructor runs it once, even when several threads create clients.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// What the callbacks of one exchange share. It lives on perform's stack and borrows the request
// and the answer, so it must not outlast that call.
struct Transfer {
  const HttpRequest* request;
  HttpAnswer* answer;
  std::shared_ptr<const ReadOnlyFile> upload = nullptr;
  std::uint64_t uploadOffset = 0;
  bool stoppedByCaller = false;
  int status = 0;
  bool skipBody = false;  // a redirect's body: not wanted
};

// Takes one piece of the body. Returning less than length makes libcurl end the transfer with
// CURLE_WRITE_ERROR; perform then uses cut and stoppedByCaller to tell a full answer buffer from a
// caller's refusal. With onBody set, nothing is collected and maxAnswerBytes isn't applied.
std::size_t onData(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  std::size_t length = size * count;
  if (transfer.skipBody) return length;
  if (transfer.request->onBody) {
    if (!transfer.request->onBody(std::string_view(data, length))) {
      transfer.stoppedByCaller = true;
      return 0;
    }
    return length;
  }
  auto& body = transfer.answer->body;
  // The min keeps this unsigned subtraction from wrapping. With a limit of 1000 and 900 bytes
  // held, room is 100: a piece of 300 adds 100 and sets cut, while a piece of exactly 100 fits
  // uncut.
  std::uint64_t room = transfer.request->maxAnswerBytes -
                       std::min<std::uint64_t>(body.size(), transfer.request->maxAnswerBytes);
  if (length > room) {
    body.append(data, static_cast<std::size_t>(room));
    transfer.answer->cut = true;
    return 0;  // stop reading: the rest is not wanted
  }
  body.append(data, length);
  return length;
}

// A result other than 0 aborts the transfer. perform installs this only when request.cancelled is
// set, so the call always has a target.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (!transfer.request->cancelled()) return 0;
  transfer.stoppedByCaller = true;
  return 1;
}

// libcurl passes one complete line per call, including the status line and the blank line that
// ends the headers.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    transfer.answer->headers.clear();  // a new answer after an interim one
    // "HTTP/1.1 302 Found": a status that isn't three digits is none (0), so no redirect.
    auto blank = line.find(' ');
    std::string_view code = blank == line.npos ? std::string_view() : line.substr(blank + 1, 3);
    int status = 0;
    auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), status);
    transfer.status =
        code.size() == 3 && error == std::errc() && end == code.data() + code.size() ? status : 0;
    return size * count;
  }
  if (line == "\r\n" || line == "\n") {
    // The blank line comes after all headers and before the body, so the decision is made in time
    // to keep a redirect's body from onBody. It is made anew for each answer, interim ones
    // included.
    transfer.skipBody = isRedirectStatus(transfer.status) && !transfer.answer->header("location").empty();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == line.npos) return size * count;
  std::string name(line.substr(0, colon));
  // Names are stored in lower case, as the lookup of "location" above expects. The unsigned char
  // matters because tolower is undefined for negative values.
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
    value.remove_suffix(1);
  transfer.answer->headers.emplace_back(std::move(name), std::string(value));
  return size * count;
}

// Fills libcurl's buffer from the file or the memory body, with uploadOffset as the position in
// either. Returning 0 marks the end: for a body of 3 bytes, the first call gives 3 and a further
// one 0.
std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (transfer.upload) {
    auto got = transfer.upload->readAt(transfer.uploadOffset, buffer, size * count);
    // A failed file read must abort, since returning 0 would pass a truncated upload off as
    // complete.
    if (!got) return CURL_READFUNC_ABORT;
    transfer.uploadOffset += *got;
    return *got;
  }
  const std::string& body = transfer.request->body;
  std::size_t length = std::min<std::size_t>(size * count, body.size() - transfer.uploadOffset);
  std::copy_n(body.data() + transfer.uploadOffset, length, buffer);
  transfer.uploadOffset += length;
  return length;
}

// A short cause without ": " in it, so that callers can show only the innermost cause.
std::string causeOf(CURLcode code, const char* detail) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "no such host";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "no such proxy host";
    case CURLE_COULDNT_CONNECT:
      return "connection refused";
    case CURLE_OPERATION_TIMEDOUT:
      return "the request timed out";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "the server's certificate isn't trusted";
    case CURLE_SSL_CONNECT_ERROR:
      return "the secure connection failed";
    case CURLE_GOT_NOTHING:
      return "the server closed the connection without answering";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return "the connection broke";
    default:
      break;
  }
  // The error buffer stays empty when libcurl has no details; its general text for the code then
  // serves.
  std::string text = detail && *detail ? detail : curl_easy_strerror(code);
  std::replace(text.begin(), text.end(), ':', ',');
  return text;
}

// Several threads may send at once: each exchange has a handle to itself, the mutex guards just
// the pool, and timeout_ doesn't change after construction.
class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(std::chrono::seconds timeout) : timeout_(timeout) { static CurlGlobal global; }
  ~CurlClient() override {
    for (CURL* handle : pool_) curl_easy_cleanup(handle);
  }

  Result<HttpAnswer> send(const HttpRequest& request) override {
    // Runs once per hop, so each redirect step is a separate exchange with its own handle,
    // Transfer and timeout.
    return followRedirects(request, [this](const HttpRequest& hop) {
      CURL* handle = take();
      auto answer = perform(handle, hop);
      give(handle);
      return answer;
    });
  }

 private:
  CURL* take() {
    std::lock_guard lock(mutex_);
    if (pool_.empty()) return curl_easy_init();
    CURL* handle = pool_.back();
    pool_.pop_back();
    // Clears the options but keeps live connections. It also drops the pointers to the previous
    // perform's locals, which no longer exist.
    curl_easy_reset(handle);
    return handle;
  }

  void give(CURL* handle) {
    std::lock_guard lock(mutex_);
    // Limits idle handles, not parallel requests: with six in flight, four return to the pool and
    // two are closed along with their connections.
    if (pool_.size() < 4)
      pool_.push_back(handle);
    else
      curl_easy_cleanup(handle);
  }

  Result<HttpAnswer> perform(CURL* handle, const HttpRequest& request) {
    HttpAnswer answer;
    Transfer transfer{&request, &answer};
    std::string failure = httpFailurePrefix(request);
    auto upload = bodyFileOf(request);
    if (!upload) return fail(failure + upload.error().message);
    transfer.upload = std::move(*upload);
    char detail[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
      headers = curl_slist_append(headers, (name + ": " + value).c_str());
    bool hasBody = !request.body.empty() || transfer.upload;
    // A file's length isn't given to libcurl, so the body goes in chunks until onRead returns 0.
    if (transfer.upload) headers = curl_slist_append(headers, "Transfer-Encoding: chunked");
    // A name without a value removes libcurl's own Expect header, which could hold back a larger
    // body while waiting for an interim answer.
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which is unsuitable with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
    // A positive timeout of the request wins over the client's: 1 s against 30 s sets 1000 ms. It
    // covers the whole transfer, not just the connecting.
    std::chrono::milliseconds timeout = request.timeout.count() > 0 ? request.timeout : timeout_;
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // The star matches every host, so proxies from the environment are bypassed too.
    if (request.noProxy) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    if (request.cancelled) {
      // Progress calls are off by default; without this line onProgress would never run.
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    }
    if (hasBody) {
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      curl_easy_setopt(handle, CURLOPT_READFUNCTION, onRead);
      curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
      if (!transfer.upload)
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    // CUSTOMREQUEST changes just the method word. A POST without a body needs the explicit size 0,
    // or libcurl would try to read a body.
    if (request.method != "GET" && request.method != "POST")
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    else if (request.method == "POST" && !hasBody)
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L), curl_easy_setopt(handle, CURLOPT_POST, 1L);

    CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<int>(status);
    // libcurl doesn't copy the header list, so it can be freed only after the transfer has ended.
    curl_slist_free_all(headers);

    // Reaching maxAnswerBytes shows up as a write error but counts as success, with the shortened
    // body and cut set.
    bool cutByLimit = code == CURLE_WRITE_ERROR && answer.cut;
    if (code != CURLE_OK && !cutByLimit) {
      // Covers both ways to stop: onBody returning false and cancelled returning true.
      if (transfer.stoppedByCaller) return fail(failure + "stopped");
      return fail(failure + causeOf(code, detail));
    }
    return answer;
  }

  std::chrono::seconds timeout_;
  std::mutex mutex_;
  std::vector<CURL*> pool_;
};

}  // namespace

// The timeout applies to requests that set none. Sharing one client shares its pooled connections.
std::shared_ptr<HttpClient> newHttpClient(std::chrono::seconds totalTimeout) {
  return std::make_shared<CurlClient>(totalTimeout);
}

}  // namespace vc
