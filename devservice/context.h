// What every handler of the development service shares, and the small helpers of its answers.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/text.h"
#include "devservice/devservice.h"
#include "devservice/state.h"

namespace vc::dev {

struct Context {
  DevServiceOptions options;
  State state;
  std::string address;    // "http://127.0.0.1:<port>"
  std::string pageToken;  // proves that a form was sent from the service's own page
};

void sendJson(httplib::Response& res, int status, const nlohmann::json& body);
void sendError(httplib::Response& res, int status, const std::string& code, const std::string& message);

// The signed-in user's session for the request's bearer token, or a 401 answer already set.
// Call with the state's mutex held.
std::optional<nlohmann::json> signedIn(Context& context, const httplib::Request& req, httplib::Response& res);

// The request's JSON body, or a 400 answer already set.
std::optional<nlohmann::json> jsonBody(const httplib::Request& req, httplib::Response& res);

// True for a form sent from the service's own page (its page token); otherwise a 403 answer is set.
bool pageTokenOk(Context& context, const httplib::Request& req, httplib::Response& res);

// Control calls of scripts and tests must send JSON: a web page elsewhere can't send that
// to this address without the browser asking first, which this service never allows.
bool devCallOk(const httplib::Request& req, httplib::Response& res);

// The plan: {"label", "files" (null = no limit), "mb", "journal"}. Call with the mutex held.
const nlohmann::json& planOf(Context& context);

// Text safe to put between HTML tags and inside quoted attributes.

std::int64_t nowSeconds();
std::string rfc3339(std::int64_t unixSeconds);
// Lower-case hexadecimal of `count` random bytes.
std::string randomHex(std::size_t count);
// The hash under which a secret (token, device code) is kept.
std::string secretHash(const std::string& secret);

// The routes of each concern.
void addAuthRoutes(httplib::Server& server, Context& context);
void addImportRoutes(httplib::Server& server, Context& context);
void addJournalRoutes(httplib::Server& server, Context& context);
void addMt5Routes(httplib::Server& server, Context& context);
void addPlanRoutes(httplib::Server& server, Context& context);
void addPage(httplib::Server& server, Context& context);
// Binance's public candles, served on a server of their own (DevServiceOptions::binancePort).
void addBinanceRoutes(httplib::Server& server);

}  // namespace vc::dev
