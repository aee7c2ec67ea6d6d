/*
 * Builds the JSON of trades and accounts by hand, so that equal values give equal bytes.
 * uploadBody and tradeHash both go through appendTrade, so the fingerprint covers just what is
 * sent for a trade. A change to key order, number format or escaping therefore changes the hash of
 * trades that are themselves unchanged. ObjectWriter appends to a string owned by the caller, and
 * jsonText makes its text values valid JSON.
 */
#include "journal/journal_json.h"

#include <fmt/format.h>

#include <cmath>

#include "core/text.h"
#include "platform/crypto.h"

namespace vc {

namespace {

// Writes one JSON object, key by key, in the order of the calls.
class ObjectWriter {
 public:
  // The destructor writes the closing brace, so the object is complete only when the writer has
  // gone out of scope. Until then nothing else should append to the same string.
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }
  ~ObjectWriter() { out_.push_back('}'); }

  void text(std::string_view key, std::string_view value) { raw(key, jsonText(value)); }
  void textIfAny(std::string_view key, std::string_view value) {
    if (!value.empty()) text(key, value);
  }
  // No number can stand for NaN or infinity, and none is built.
  void number(std::string_view key, double value) {
    raw(key, std::isfinite(value) ? shortestDecimal(value) : "0");
  }
  // An unset value leaves the key out, while a set 0 is written as 0. That differs from
  // integerIfAny, where 0 itself means nothing to write.
  void number(std::string_view key, const std::optional<double>& value) {
    if (value) number(key, *value);
  }
  void integer(std::string_view key, std::int64_t value) { raw(key, std::to_string(value)); }
  void integerIfAny(std::string_view key, std::int64_t value) {
    if (value != 0) integer(key, value);
  }
  // The key is copied without escaping, so it has to be plain text, and json has to be a finished
  // JSON value.
  void raw(std::string_view key, std::string_view json) {
    if (!first_) out_.push_back(',');
    first_ = false;
    out_.push_back('"');
    out_.append(key);
    out_ += "\":";
    out_.append(json);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// The order of these calls is the order of the keys, and so part of the fingerprint.
void appendTrade(std::string& out, const journalTrade& t) {
  ObjectWriter o(out);
  o.text("id", t.ID);
  o.text("symbol", t.Symbol);
  o.text("broker_symbol", t.Broker);
  o.text("asset_class", t.Asset);
  o.text("direction", t.Direction);
  o.text("status", t.Status);
  o.text("opened_at", t.OpenedAt);
  o.textIfAny("closed_at", t.ClosedAt);
  o.number("volume", t.Volume);
  o.number("entry_price", t.Entry);
  o.number("exit_price", t.Exit);
  o.number("stop_loss", t.SL);
  o.number("take_profit", t.TP);
  o.number("gross_pnl", t.Gross);
  o.number("fees", t.Fees);
  o.number("net_pnl", t.Net);
  o.textIfAny("exit_reason", t.ExitReason);
  o.integerIfAny("magic", t.Magic);
  o.integer("fills", t.Fills);
}

void appendAccount(std::string& out, const journalAccount& a) {
  ObjectWriter o(out);
  o.text("platform", a.Platform);
  o.text("login", a.Login);
  o.text("server", a.Server);
  o.textIfAny("company", a.Company);
  o.text("currency", a.Currency);
  o.text("mode", a.Mode);
  o.integerIfAny("leverage", a.Leverage);
  o.number("balance", a.Balance);
  o.number("equity", a.Equity);
  o.text("zone", a.Zone);
  o.number("deposits", a.Deposits);
  o.textIfAny("first_deposit_at", a.FirstCash);
  o.text("at", a.At);
}

}  // namespace

std::string toJson(const journalTrade& trade) {
  std::string out;
  appendTrade(out, trade);
  return out;
}

std::string toJson(const journalAccount& account) {
  std::string out;
  appendAccount(out, account);
  return out;
}

// The pointers must not be null and have to stay valid during the call. Without trades the body
// still carries the account, with "trades":[].
std::string uploadBody(const journalAccount& account, const std::vector<const journalTrade*>& trades) {
  std::string out = "{\"account\":";
  appendAccount(out, account);
  out += ",\"trades\":[";
  for (std::size_t i = 0; i < trades.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendTrade(out, *trades[i]);
  }
  out += "]}";
  return out;
}

std::string jsonText(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Each `continue` goes on to the next byte of the loop; only the default leaves the switch for
    // the range checks below.
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '<':
        out += "\\u003c";
        continue;
      case '>':
        out += "\\u003e";
        continue;
      case '&':
        out += "\\u0026";
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      std::size_t length = utf8SequenceLength(text.substr(i));
      if (length == 0) {
        out += "\\ufffd";
        continue;
      }
      std::string_view sequence = text.substr(i, length);
      // JSON allows these two separators as they are, but JavaScript before ES2019 took them as
      // line ends inside a text literal.
      if (sequence == "\xE2\x80\xA8")
        out += "\\u2028";
      else if (sequence == "\xE2\x80\xA9")
        out += "\\u2029";
      else
        out.append(sequence);
      // The loop's own ++i steps over the last byte: for a sequence of three, i grows by 2 here
      // and by 1 there.
      i += length - 1;
    }
  }
  out.push_back('"');
  return out;
}

std::string tradeHash(const journalTrade& trade) {
  // The cut comes before toHex, while 8 still counts bytes; after it, 8 would count hex digits and
  // keep half as much.
  return toHex(sha256(toJson(trade)).substr(0, 8));
}

}  // namespace vc
