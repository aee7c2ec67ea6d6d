#include "journal/journal_file.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <regex>

#include "journal/format.h"

namespace vc {

namespace {

namespace key = journalformat;
using simdjson::dom::element;
using simdjson::dom::element_type;

std::string_view typeName(element_type type) {
  switch (type) {
    case element_type::ARRAY:
      return "a list";
    case element_type::OBJECT:
      return "an object";
    case element_type::STRING:
      return "a text";
    case element_type::BOOL:
      return "true or false";
    case element_type::NULL_VALUE:
      return "null";
    default:
      return "a number";
  }
}

// Reads the values of one record into fields, keeping the first type error.
class Decoder {
 public:
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void text(element value, std::string_view name, std::string& out) {
    if (value.is_null()) return;
    std::string_view text;
    if (value.get_string().get(text)) return wrongType(value, name, "a text");
    out.assign(text);
  }

  void integer(element value, std::string_view name, std::int64_t& out) {
    if (value.is_null()) return;
    if (value.get_int64().get(out)) return wrongType(value, name, "a whole number");
  }

  void real(element value, std::string_view name, double& out) {
    if (value.is_null()) return;
    if (value.get_double().get(out)) return wrongType(value, name, "a number");
  }

  // Calls `each` with every object of a list.
  template <class Item, class Each>
  void list(element value, std::string_view name, std::vector<Item>& out, Each each) {
    out.clear();
    if (value.is_null()) return;
    simdjson::dom::array items;
    if (value.get_array().get(items)) return wrongType(value, name, "a list");
    out.reserve(items.size());
    for (element item : items) {
      if (failed()) return;
      simdjson::dom::object fields;
      if (item.get_object().get(fields)) return wrongType(item, name, "a list of objects");
      each(fields);
    }
  }

  void wrongType(element value, std::string_view name, std::string_view wanted) {
    if (failed()) return;
    error_ = fmt::format("\"{}\" is {} where {} belongs", name, typeName(value.type()), wanted);
  }

 private:
  std::string error_;
};

mtPosition readPosition(Decoder& d, simdjson::dom::object fields) {
  mtPosition p;
  for (auto [name, value] : fields) {
    if (name == key::kId)
      d.integer(value, name, p.ID);
    else if (name == key::kSymbol)
      d.text(value, name, p.Symbol);
    else if (name == key::kSide)
      d.text(value, name, p.Side);
    else if (name == key::kTime)
      d.integer(value, name, p.Time);
    else if (name == key::kVolume)
      d.real(value, name, p.Volume);
    else if (name == key::kPrice)
      d.real(value, name, p.Price);
    else if (name == key::kCurrent)
      d.real(value, name, p.Current);
    else if (name == key::kSl)
      d.real(value, name, p.SL);
    else if (name == key::kTp)
      d.real(value, name, p.TP);
    else if (name == key::kProfit)
      d.real(value, name, p.Profit);
    else if (name == key::kSwap)
      d.real(value, name, p.Swap);
    else if (name == key::kMagic)
      d.integer(value, name, p.Magic);
    else if (name == key::kComment)
      d.text(value, name, p.Comment);
  }
  return p;
}

mtDeal readDeal(Decoder& d, simdjson::dom::object fields) {
  mtDeal x;
  for (auto [name, value] : fields) {
    if (name == key::kTicket)
      d.integer(value, name, x.Ticket);
    else if (name == key::kPosition)
      d.integer(value, name, x.Position);
    else if (name == key::kSymbol)
      d.text(value, name, x.Symbol);
    else if (name == key::kType)
      d.text(value, name, x.Type);
    else if (name == key::kEntry)
      d.text(value, name, x.Entry);
    else if (name == key::kReason)
      d.text(value, name, x.Reason);
    else if (name == key::kTime)
      d.integer(value, name, x.Time);
    else if (name == key::kVolume)
      d.real(value, name, x.Volume);
    else if (name == key::kPrice)
      d.real(value, name, x.Price);
    else if (name == key::kSl)
      d.real(value, name, x.SL);
    else if (name == key::kTp)
      d.real(value, name, x.TP);
    else if (name == key::kProfit)
      d.real(value, name, x.Profit);
    else if (name == key::kCommission)
      d.real(value, name, x.Commission);
    else if (name == key::kSwap)
      d.real(value, name, x.Swap);
    else if (name == key::kFee)
      d.real(value, name, x.Fee);
    else if (name == key::kMagic)
      d.integer(value, name, x.Magic);
    else if (name == key::kComment)
      d.text(value, name, x.Comment);
  }
  return x;
}

mtOrder readOrder(Decoder& d, simdjson::dom::object fields) {
  mtOrder o;
  for (auto [name, value] : fields) {
    if (name == key::kTicket)
      d.integer(value, name, o.Ticket);
    else if (name == key::kSymbol)
      d.text(value, name, o.Symbol);
    else if (name == key::kType)
      d.text(value, name, o.Type);
    else if (name == key::kOpenTime)
      d.integer(value, name, o.OpenTime);
    else if (name == key::kCloseTime)
      d.integer(value, name, o.CloseTime);
    else if (name == key::kLots)
      d.real(value, name, o.Lots);
    else if (name == key::kOpenPrice)
      d.real(value, name, o.OpenPrice);
    else if (name == key::kClosePrice)
      d.real(value, name, o.ClosePrice);
    else if (name == key::kSl)
      d.real(value, name, o.SL);
    else if (name == key::kTp)
      d.real(value, name, o.TP);
    else if (name == key::kProfit)
      d.real(value, name, o.Profit);
    else if (name == key::kCommission)
      d.real(value, name, o.Commission);
    else if (name == key::kSwap)
      d.real(value, name, o.Swap);
    else if (name == key::kMagic)
      d.integer(value, name, o.Magic);
    else if (name == key::kComment)
      d.text(value, name, o.Comment);
  }
  return o;
}

void readSymbols(Decoder& d, element value, std::map<std::string, mtSymbol, std::less<>>& out) {
  if (value.is_null()) return;
  simdjson::dom::object symbols;
  if (value.get_object().get(symbols)) return d.wrongType(value, key::kSymbols, "an object");
  for (auto [name, entry] : symbols) {
    simdjson::dom::object fields;
    if (entry.get_object().get(fields)) return d.wrongType(entry, name, "an object");
    mtSymbol s;
    for (auto [field, v] : fields) {
      if (field == key::kPath)
        d.text(v, field, s.Path);
      else if (field == key::kDigits)
        d.integer(v, field, s.Digits);
      else if (field == key::kContract)
        d.real(v, field, s.Contract);
    }
    out[std::string(name)] = std::move(s);
  }
}

void readTop(Decoder& d, simdjson::dom::object fields, mtJournal& j) {
  for (auto [name, value] : fields) {
    if (d.failed()) return;
    if (name == key::kVersionKey)
      d.integer(value, name, j.Version);
    else if (name == key::kPlatform)
      d.text(value, name, j.Platform);
    else if (name == key::kLogin)
      d.integer(value, name, j.Login);
    else if (name == key::kServer)
      d.text(value, name, j.Server);
    else if (name == key::kCompany)
      d.text(value, name, j.Company);
    else if (name == key::kCurrency)
      d.text(value, name, j.Currency);
    else if (name == key::kMode)
      d.text(value, name, j.Mode);
    else if (name == key::kLeverage)
      d.integer(value, name, j.Leverage);
    else if (name == key::kBalance)
      d.real(value, name, j.Balance);
    else if (name == key::kEquity)
      d.real(value, name, j.Equity);
    else if (name == key::kOffset)
      d.integer(value, name, j.Offset);
    else if (name == key::kWritten)
      d.integer(value, name, j.Written);
    else if (name == key::kPositions) {
      d.list(value, name, j.Positions, [&](auto f) { j.Positions.push_back(readPosition(d, f)); });
    } else if (name == key::kDeals) {
      d.list(value, name, j.Deals, [&](auto f) { j.Deals.push_back(readDeal(d, f)); });
    } else if (name == key::kOrders) {
      d.list(value, name, j.Orders, [&](auto f) { j.Orders.push_back(readOrder(d, f)); });
    } else if (name == key::kSymbols) {
      j.Symbols.clear();
      readSymbols(d, value, j.Symbols);
    }
  }
}

// Each byte that doesn't begin a valid UTF-8 sequence becomes U+FFFD, as the terminal's
// ANSI code page (Windows-1252 and the like) is not UTF-8.
std::string replaceBadUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (std::size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length > 1 && i + length <= bytes.size() && simdjson::validate_utf8(bytes.data() + i, length)) {
      out.append(bytes.substr(i, length));
      i += length;
    } else if (length == 1) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

Result<mtJournal> parseJournal(std::string_view bytes) {
  std::string repaired;
  if (!simdjson::validate_utf8(bytes.data(), bytes.size())) {
    repaired = replaceBadUtf8(bytes);
    bytes = repaired;
  }
  simdjson::dom::parser parser;
  element root;
  if (auto error = parser.parse(bytes.data(), bytes.size(), true).get(root))
    return fail(fmt::format("half-written or damaged: {}", simdjson::error_message(error)));
  simdjson::dom::object fields;
  if (root.get_object().get(fields))
    return fail(fmt::format("half-written or damaged: the file holds {} where an object belongs",
                            typeName(root.type())));
  mtJournal journal;
  Decoder decoder;
  readTop(decoder, fields, journal);
  if (decoder.failed()) return fail("half-written or damaged: " + decoder.error());
  if (journal.Version != journalformat::kVersion ||
      (journal.Platform != journalformat::kPlatformMt5 && journal.Platform != journalformat::kPlatformMt4) ||
      journal.Login <= 0)
    return fail("not a VelmoraChartsLink journal file");
  return journal;
}

Result<mtJournal> readJournal(const fs::path& path) {
  auto bytes = readFile(path);
  if (!bytes) return fail(bytes.error());
  auto journal = parseJournal(*bytes);
  if (!journal) return journal;
  // A copy renamed to another account's name would be sent twice under one account.
  std::string name = path.filename().string();
  static const std::regex pattern{std::string(journalformat::kFilePattern)};
  if (std::regex_match(name, pattern)) {
    std::string login =
        name.substr(journalformat::kFilePrefix.size(),
                    name.size() - journalformat::kFilePrefix.size() - journalformat::kFileSuffix.size());
    if (login != std::to_string(journal->Login))
      return fail(fmt::format("written for account {}, not for account {}", journal->Login, login));
  }
  return journal;
}

std::vector<fs::path> journalFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  if (folder.empty()) return files;
  auto entries = listDir(folder);
  if (!entries) return files;
  static const std::regex pattern{std::string(journalformat::kFilePattern)};
  for (const DirEntry& entry : *entries)
    if (!entry.status.isDir && std::regex_match(entry.name, pattern)) files.push_back(folder / entry.name);
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return files;
}

}  // namespace vc
