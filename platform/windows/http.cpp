// The HTTP client over WinHTTP, the system's own transport: TLS with the system's trusted
// certificates, answers decompressed, connections pooled by the session. WinHTTP follows no
// redirect itself (it would carry every added header along to another host):
// followRedirects does, one exchange at a time. Proxies: the usual proxy variables when they
// are set, otherwise the system's proxy settings; this PC's own servers are always reached
// straight. WinHTTP knows only per-phase time-outs, so every phase gets the time left of
// the request's total.
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/fs.h"
#include "platform/known_folders.h"
#include "platform/url.h"
#include "platform/windows/wide.h"

namespace vc {

namespace {

// Closes a WinHTTP handle on every way out.
struct Internet {
  HINTERNET handle = nullptr;
  explicit Internet(HINTERNET h) : handle(h) {}
  ~Internet() {
    if (handle) ::WinHttpCloseHandle(handle);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
};

// WINHTTP_OPTION_IGNORE_CERT_REVOCATION_OFFLINE, which mingw-w64's headers don't name.
constexpr DWORD kIgnoreRevocationOffline = 155;

// A short cause without ": " in it, worded as on the other platforms.
std::string causeOf(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "no such host";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "connection refused";
    case ERROR_WINHTTP_TIMEOUT:
      return "the request timed out";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return "the server's certificate isn't trusted";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
      return "the server's certificate couldn't be checked for revocation";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return "the secure connection failed";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection broke";
    default:
      break;
  }
  std::string text;
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  ::GetModuleHandleW(L"winhttp.dll"), error, 0,
                                  reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length > 0 && buffer) text = win::utf8(std::wstring_view(buffer, length));
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '.' || text.back() == ' '))
    text.pop_back();
  if (text.empty()) text = "WinHTTP error " + std::to_string(error);
  std::replace(text.begin(), text.end(), ':', ',');
  return text;
}

std::string lowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string firstVariable(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = envVar(name);
    if (!value.empty()) return value;
  }
  return {};
}

bool bypassesProxy(const std::string& host) {
  if (host == "127.0.0.1" || host == "localhost" || host == "::1") return true;
  std::string list = lowerAscii(firstVariable({"no_proxy", "NO_PROXY"}));
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    std::string entry = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    entry.erase(0, entry.find_first_not_of(" \t"));
    entry.erase(entry.find_last_not_of(" \t") + 1);
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry == "*") return true;
    if (!entry.empty() && (host == entry || (host.size() > entry.size() && host.ends_with("." + entry))))
      return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

// How a request reaches its address: through the system's proxy settings, straight, or
// through a proxy that the environment names.
struct ProxyChoice {
  enum class Kind { System, None, Named } kind = Kind::System;
  std::string server;  // host:port of a named proxy
  std::string user, password;
};

ProxyChoice proxyFor(const Url& url, bool noProxy) {
  if (noProxy || bypassesProxy(lowerAscii(url.hostname()))) {
    ProxyChoice none;
    none.kind = ProxyChoice::Kind::None;
    return none;
  }
  std::string proxy = url.scheme == "https"
                          ? firstVariable({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
                          : firstVariable({"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"});
  if (proxy.empty()) return {};
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  auto parsed = parseUrl(proxy);
  if (!parsed || parsed->host.empty()) return {};
  ProxyChoice choice;
  choice.kind = ProxyChoice::Kind::Named;
  choice.server = parsed->host;
  choice.user = parsed->user;
  if (auto colon = choice.user.find(':'); colon != std::string::npos) {
    choice.password = choice.user.substr(colon + 1);
    choice.user.resize(colon);
  }
  return choice;
}

void applyProxyCredentials(HINTERNET request, const ProxyChoice& choice) {
  if (choice.user.empty()) return;
  std::wstring user = win::wide(choice.user), password = win::wide(choice.password);
  ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY_USERNAME, user.data(), static_cast<DWORD>(user.size()));
  ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY_PASSWORD, password.data(),
                     static_cast<DWORD>(password.size()));
}

HINTERNET openSession(const ProxyChoice& choice) {
  HINTERNET session = nullptr;
  if (choice.kind == ProxyChoice::Kind::Named) {
    std::wstring server = win::wide(choice.server);
    session = ::WinHttpOpen(L"VelmoraCharts", WINHTTP_ACCESS_TYPE_NAMED_PROXY, server.c_str(),
                            WINHTTP_NO_PROXY_BYPASS, 0);
  } else if (choice.kind == ProxyChoice::Kind::None) {
    session = ::WinHttpOpen(L"VelmoraCharts", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  } else {
    session = ::WinHttpOpen(L"VelmoraCharts", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)  // before Windows 8.1
      session = ::WinHttpOpen(L"VelmoraCharts", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (!session) return nullptr;
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    ::WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
  ::WinHttpSetOption(session, WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof decompression);
  return session;
}

// Asks the caller about once a second whether to stop, and stops a blocked call by closing
// the request's handle, which WinHTTP allows from another thread while a call waits on it.
// Every call of the owner on the handle goes through run(): the handle is closed here only
// while the owner is inside such a call, and once it is closed the owner makes no further
// call on it (nor closes it again); between calls a stop is seen by the owner's next run().
class Canceller {
 public:
  Canceller(const std::function<bool()>& cancelled, HINTERNET handle) : handle_(handle) {
    if (!cancelled) return;
    watcher_ = std::thread([this, cancelled] {
      std::unique_lock lock(mutex_);
      while (!done_) {
        if (wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) return;
        if (!cancelled()) continue;
        fired_ = true;
        if (inCall_) {
          ::WinHttpCloseHandle(handle_);
          closed_ = true;
        }
        return;
      }
    });
  }
  ~Canceller() {
    if (!watcher_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }
  Canceller(const Canceller&) = delete;
  Canceller& operator=(const Canceller&) = delete;

  // One WinHTTP call on the handle; fails without calling once a stop was asked for.
  template <class Call>
  bool run(Call call) {
    {
      std::lock_guard lock(mutex_);
      if (fired_) {
        ::SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
        return false;
      }
      inCall_ = true;
    }
    bool done = call(handle_);
    DWORD error = ::GetLastError();
    {
      std::lock_guard lock(mutex_);
      inCall_ = false;
    }
    ::SetLastError(error);
    return done;
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }
  // The handle was closed here: its owner must not close it.
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  HINTERNET handle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false, fired_ = false, inCall_ = false, closed_ = false;
  std::thread watcher_;
};

// A proxy's 407, answered once through WinHTTP's own authentication: the scheme the proxy
// prefers among those it offers, with the user and password that the proxy variable names,
// or for Negotiate and NTLM without them the logged-on user's own credentials.
bool answerProxyChallenge(Canceller& canceller, const ProxyChoice& proxy) {
  DWORD supported = 0, first = 0, target = 0;
  if (!canceller.run(
          [&](HINTERNET h) { return ::WinHttpQueryAuthSchemes(h, &supported, &first, &target) != 0; }))
    return false;
  bool named = !proxy.user.empty();
  DWORD scheme = 0;
  for (DWORD candidate : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM, WINHTTP_AUTH_SCHEME_DIGEST,
                          WINHTTP_AUTH_SCHEME_BASIC}) {
    bool usable =
        named || candidate == WINHTTP_AUTH_SCHEME_NEGOTIATE || candidate == WINHTTP_AUTH_SCHEME_NTLM;
    if ((supported & candidate) && usable && (scheme == 0 || candidate == first)) scheme = candidate;
  }
  if (scheme == 0) return false;
  std::wstring user = win::wide(proxy.user), password = win::wide(proxy.password);
  return canceller.run([&](HINTERNET h) {
    return ::WinHttpSetCredentials(h, WINHTTP_AUTH_TARGET_PROXY, scheme, named ? user.c_str() : nullptr,
                                   named ? password.c_str() : nullptr, nullptr) != 0;
  });
}

HttpHeaders parseHeaders(const std::string& raw) {
  HttpHeaders headers;
  std::size_t start = raw.find("\r\n");  // after the status line
  while (start != std::string::npos && start + 2 < raw.size()) {
    start += 2;
    std::size_t end = raw.find("\r\n", start);
    std::string line = raw.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    headers.emplace_back(lowerAscii(line.substr(0, colon)), value);
  }
  return headers;
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(std::chrono::seconds timeout) : timeout_(timeout) {}
  ~WinHttpClient() override {
    for (auto& [key, session] : sessions_) ::WinHttpCloseHandle(session);
  }

  Result<HttpAnswer> send(const HttpRequest& request) override {
    return followRedirects(request, [this](const HttpRequest& hop) { return exchange(hop); });
  }

 private:
  Result<HttpAnswer> exchange(const HttpRequest& request) {
    std::string failure = httpFailurePrefix(request);
    auto url = parseUrl(request.url);
    if (!url || url->host.empty() || (url->scheme != "http" && url->scheme != "https"))
      return fail(failure + "unsupported protocol scheme " + quoteScheme(url ? url->scheme : ""));
    ProxyChoice proxy = proxyFor(*url, request.noProxy);
    HINTERNET session = sessionFor(proxy);
    if (!session) return fail(failure + causeOf(::GetLastError()));

    auto upload = bodyFileOf(request);
    if (!upload) return fail(failure + upload.error().message);
    return perform(session, proxy, request, *url, upload->get(), failure);
  }

  static std::string quoteScheme(const std::string& scheme) { return "\"" + scheme + "\""; }

  // Sessions hold the pooled connections; there is one for each way to the addresses.
  HINTERNET sessionFor(const ProxyChoice& proxy) {
    std::string key = proxy.kind == ProxyChoice::Kind::Named  ? "proxy " + proxy.server
                      : proxy.kind == ProxyChoice::Kind::None ? "direct"
                                                              : "system";
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(key);
    if (found != sessions_.end()) return found->second;
    HINTERNET session = openSession(proxy);
    if (session) sessions_[key] = session;
    return session;
  }

  Result<HttpAnswer> perform(HINTERNET session, const ProxyChoice& proxy, const HttpRequest& request,
                             const Url& url, const ReadOnlyFile* upload, const std::string& failure) {
    auto deadline =
        std::chrono::steady_clock::now() + (request.timeout.count() > 0 ? request.timeout : timeout_);
    auto remaining = [&]() -> int {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      return static_cast<int>(std::clamp<long long>(left, 0, 0x7FFFFFFF));
    };
    bool cancelled = false;
    auto failed = [&](DWORD error) { return fail(failure + (cancelled ? "stopped" : causeOf(error))); };

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    std::wstring address = win::wide(request.url);
    if (!::WinHttpCrackUrl(address.c_str(), static_cast<DWORD>(address.size()), 0, &parts))
      return failed(::GetLastError());
    std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                          std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";
    if (auto hash = target.find(L'#'); hash != std::wstring::npos) target.resize(hash);

    Internet connection(::WinHttpConnect(session, host.c_str(), parts.nPort, 0));
    if (!connection.handle) return failed(::GetLastError());
    std::wstring method = win::wide(request.method.empty() ? "GET" : request.method);
    Internet handle(::WinHttpOpenRequest(connection.handle, method.c_str(), target.c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
    if (!handle.handle) return failed(::GetLastError());
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!::WinHttpSetOption(handle.handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never))
      return failed(::GetLastError());
    // A revoked certificate is refused. A revocation list out of reach (an office firewall)
    // doesn't stop the request where Windows can tell the two apart (Windows 10 2004 on).
    if (url.scheme == "https") {
      DWORD revocation = WINHTTP_ENABLE_SSL_REVOCATION;
      ::WinHttpSetOption(handle.handle, WINHTTP_OPTION_ENABLE_FEATURE, &revocation, sizeof revocation);
      BOOL offlineIsFine = TRUE;
      ::WinHttpSetOption(handle.handle, kIgnoreRevocationOffline, &offlineIsFine, sizeof offlineIsFine);
    }
    // The logged-on user's credentials may go to the proxy (only there: they are given
    // only in answer to a proxy's 407 below).
    DWORD autologon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    ::WinHttpSetOption(handle.handle, WINHTTP_OPTION_AUTOLOGON_POLICY, &autologon, sizeof autologon);
    applyProxyCredentials(handle.handle, proxy);
    Canceller canceller(request.cancelled, handle.handle);
    struct Forget {  // a handle that the canceller closed is not closed again
      Canceller& canceller;
      Internet& handle;
      ~Forget() {
        if (canceller.closed()) handle.handle = nullptr;
      }
    } forget{canceller, handle};
    auto failedNow = [&] {
      DWORD error = ::GetLastError();
      cancelled = canceller.fired();
      return failed(error);
    };

    std::wstring headers;
    for (const auto& [name, value] : request.headers) headers += win::wide(name + ": " + value + "\r\n");
    int left = remaining();
    canceller.run([&](HINTERNET h) { return ::WinHttpSetTimeouts(h, left, left, left, left) != 0; });

    // A file goes with the length it has when the request starts: WinHTTP leaves chunked
    // coding to the caller, and not every WinHTTP sends it cleanly.
    std::uint64_t length = request.body.size();
    if (upload) length = upload->status().size;
    if (length > MAXDWORD) return fail(failure + "the body is too large");
    const std::string& body = request.body;
    // A proxy that asks who we are is answered once, and the request sent again.
    DWORD status = 0;
    for (bool challenged = false;;) {
      bool sent = canceller.run([&](HINTERNET h) {
        return ::WinHttpSendRequest(
                   h, headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                   headers.empty() ? 0 : static_cast<DWORD>(headers.size()),
                   upload || body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                   upload ? 0 : static_cast<DWORD>(body.size()), static_cast<DWORD>(length), 0) != 0;
      });
      if (!sent) return failedNow();
      if (upload) {
        if (auto streamed = sendFile(canceller, *upload, length); !streamed) {
          if (canceller.fired()) return fail(failure + "stopped");
          return fail(failure + streamed.error().message);
        }
      }
      if (!canceller.run([](HINTERNET h) { return ::WinHttpReceiveResponse(h, nullptr) != 0; }))
        return failedNow();
      DWORD size = sizeof status;
      canceller.run([&](HINTERNET h) {
        return ::WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                     WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                     WINHTTP_NO_HEADER_INDEX) != 0;
      });
      if (status != HTTP_STATUS_PROXY_AUTH_REQ || challenged || proxy.kind == ProxyChoice::Kind::None) break;
      challenged = true;
      if (!answerProxyChallenge(canceller, proxy)) break;
    }

    HttpAnswer answer;
    answer.status = static_cast<int>(status);
    answer.headers = parseHeaders(rawHeaders(canceller));
    if (isRedirectStatus(answer.status) && !answer.header("location").empty()) return answer;

    std::vector<char> buffer(64 * 1024);
    for (;;) {
      DWORD timeLeft = static_cast<DWORD>(remaining());
      if (timeLeft == 0) return failed(ERROR_WINHTTP_TIMEOUT);
      canceller.run([&](HINTERNET h) {
        return ::WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &timeLeft, sizeof timeLeft) != 0;
      });
      DWORD got = 0;
      if (!canceller.run([&](HINTERNET h) {
            return ::WinHttpReadData(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got) != 0;
          }))
        return failedNow();
      if (got == 0) break;
      std::string_view piece(buffer.data(), got);
      if (request.cancelled && request.cancelled()) return fail(failure + "stopped");
      if (request.onBody) {
        if (!request.onBody(piece)) return fail(failure + "stopped");
        continue;
      }
      std::uint64_t room =
          request.maxAnswerBytes - std::min<std::uint64_t>(answer.body.size(), request.maxAnswerBytes);
      if (piece.size() > room) {
        answer.body.append(piece.substr(0, static_cast<std::size_t>(room)));
        answer.cut = true;
        break;  // the rest is not wanted
      }
      answer.body.append(piece);
    }
    return answer;
  }

  // Exactly `length` bytes of the file, from its start (a request sent again sends it again).
  static Status sendFile(Canceller& canceller, const ReadOnlyFile& file, std::uint64_t length) {
    std::vector<char> buffer(64 * 1024);
    for (std::uint64_t offset = 0; offset < length;) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - offset));
      auto got = file.readAt(offset, buffer.data(), want);
      if (!got) return vc::fail("can't read " + file.path().string());
      if (*got == 0) return vc::fail("the file got shorter while it was sent");
      DWORD written = 0;
      if (!canceller.run([&](HINTERNET h) {
            return ::WinHttpWriteData(h, buffer.data(), static_cast<DWORD>(*got), &written) != 0;
          }))
        return vc::fail(causeOf(::GetLastError()));
      offset += *got;
    }
    return {};
  }

  static std::string rawHeaders(Canceller& canceller) {
    DWORD size = 0;
    canceller.run([&](HINTERNET h) {
      return ::WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                                   &size, WINHTTP_NO_HEADER_INDEX) != 0;
    });
    if (size == 0) return {};
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!canceller.run([&](HINTERNET h) {
          return ::WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                       raw.data(), &size, WINHTTP_NO_HEADER_INDEX) != 0;
        }))
      return {};
    raw.resize(size / sizeof(wchar_t));
    return win::utf8(raw);
  }

  std::chrono::seconds timeout_;
  std::mutex mutex_;
  std::map<std::string, HINTERNET> sessions_;
};

}  // namespace

std::shared_ptr<HttpClient> newHttpClient(std::chrono::seconds totalTimeout) {
  return std::make_shared<WinHttpClient>(totalTimeout);
}

}  // namespace vc
