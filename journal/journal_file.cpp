/*
 * Turns the bytes of a journal file into an mtJournal and refuses what is damaged, of another kind
 * or filed under another account's login. readJournal reads the file up to a size limit, passes
 * the bytes to parseJournal and then compares the login with the file name. parseJournal lets
 * simdjson build the whole document, and readTop walks its outer keys, handing records to
 * readRecord with a table that pairs JSON keys with struct members. One Decoder goes through the
 * whole walk and holds the first type error. It is checked after the walk, so a partly filled
 * journal is not returned.
 */
#include "journal/journal_file.h"

#include <fmt/format.h>
#include <simdjson.h>

#include "core/text.h"
#include "link/file_limits.h"
#include "link/journal_format.h"
#include "platform/opened_folder.h"

namespace vc {

namespace {

namespace key = link::journal;
using simdjson::dom::element;
using simdjson::dom::element_type;

// The words fit the sentence built in wrongType. The default covers simdjson's number types,
// signed, unsigned and floating, so "login":42.5 reads: "login" is a number where a whole number
// belongs.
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

  // A null counts like a missing key: the field keeps the value it had. The same holds for integer
  // and real. The text is copied because the view points into the parser's memory, which
  // parseJournal gives up on return.
  void text(element value, std::string_view name, std::string& out) {
    if (value.is_null()) return;
    std::string_view text;
    if (value.get_string().get(text)) return wrongType(value, name, "a text");
    out.assign(text);
  }

  // simdjson gives an int64 only for a number written without fraction or exponent that fits the
  // range. 1.0 is refused here, as is a value above the int64 maximum.
  void integer(element value, std::string_view name, std::int64_t& out) {
    if (value.is_null()) return;
    if (value.get_int64().get(out)) return wrongType(value, name, "a whole number");
  }

  // Whole numbers are taken too, so "lots":1 reads as 1.0.
  void real(element value, std::string_view name, double& out) {
    if (value.is_null()) return;
    if (value.get_double().get(out)) return wrongType(value, name, "a number");
  }

  // Calls `each` with every object of a list.
  template <class Item, class Each>
  void list(element value, std::string_view name, std::vector<Item>& out, Each each) {
    // Clearing first means that a key given twice leaves the last list, not both joined, and that
    // a null leaves an empty one. The appending is up to `each`, which has to add to this same
    // vector.
    out.clear();
    if (value.is_null()) return;
    simdjson::dom::array items;
    if (value.get_array().get(items)) return wrongType(value, name, "a list");
    out.reserve(items.size());
    for (element item : items) {
      // An error inside the previous record ends the list, as later errors would be dropped
      // anyway.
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
  // Empty means no error so far. The message from wrongType is never empty, so failed() can go by
  // that.
  std::string error_;
};

// One key of a record and the field it fills: a text, a whole number or a real number.
template <class Record>
struct Field {
  // Just one of the three pointers below may be set. readRecord tries text, then integer, and
  // takes what is left as real, so table entries should come from the helper functions that
  // follow.
  std::string_view key;
  std::string Record::*text = nullptr;
  std::int64_t Record::*integer = nullptr;
  double Record::*real = nullptr;
};

// The helpers fix the kind of a field by the member's type: naming a member of another type
// doesn't compile.
template <class Record>
constexpr Field<Record> text(std::string_view key, std::string Record::*field) {
  return {key, field, nullptr, nullptr};
}
template <class Record>
constexpr Field<Record> integer(std::string_view key, std::int64_t Record::*field) {
  return {key, nullptr, field, nullptr};
}
template <class Record>
constexpr Field<Record> real(std::string_view key, double Record::*field) {
  return {key, nullptr, nullptr, field};
}

// In the order the add-on writes them.
const Field<mtPosition> kPositionFields[] = {
    integer(key::kId, &mtPosition::ID),        text(key::kSymbol, &mtPosition::Symbol),
    text(key::kSide, &mtPosition::Side),       integer(key::kTime, &mtPosition::Time),
    real(key::kVolume, &mtPosition::Volume),   real(key::kPrice, &mtPosition::Price),
    real(key::kCurrent, &mtPosition::Current), real(key::kSl, &mtPosition::SL),
    real(key::kTp, &mtPosition::TP),           real(key::kProfit, &mtPosition::Profit),
    real(key::kSwap, &mtPosition::Swap),       integer(key::kMagic, &mtPosition::Magic),
    text(key::kComment, &mtPosition::Comment),
};

// The order of the entries affects speed only. A key found out of turn costs a search through the
// table, and its value still lands in the right member.
const Field<mtDeal> kDealFields[] = {
    integer(key::kTicket, &mtDeal::Ticket),
    integer(key::kPosition, &mtDeal::Position),
    text(key::kSymbol, &mtDeal::Symbol),
    text(key::kType, &mtDeal::Type),
    text(key::kEntry, &mtDeal::Entry),
    text(key::kReason, &mtDeal::Reason),
    integer(key::kTime, &mtDeal::Time),
    real(key::kVolume, &mtDeal::Volume),
    real(key::kPrice, &mtDeal::Price),
    real(key::kSl, &mtDeal::SL),
    real(key::kTp, &mtDeal::TP),
    real(key::kProfit, &mtDeal::Profit),
    real(key::kCommission, &mtDeal::Commission),
    real(key::kSwap, &mtDeal::Swap),
    real(key::kFee, &mtDeal::Fee),
    integer(key::kMagic, &mtDeal::Magic),
    text(key::kComment, &mtDeal::Comment),
};

const Field<mtOrder> kOrderFields[] = {
    integer(key::kTicket, &mtOrder::Ticket),
    text(key::kSymbol, &mtOrder::Symbol),
    text(key::kType, &mtOrder::Type),
    integer(key::kOpenTime, &mtOrder::OpenTime),
    integer(key::kCloseTime, &mtOrder::CloseTime),
    real(key::kLots, &mtOrder::Lots),
    real(key::kOpenPrice, &mtOrder::OpenPrice),
    real(key::kClosePrice, &mtOrder::ClosePrice),
    real(key::kSl, &mtOrder::SL),
    real(key::kTp, &mtOrder::TP),
    real(key::kProfit, &mtOrder::Profit),
    real(key::kCommission, &mtOrder::Commission),
    real(key::kSwap, &mtOrder::Swap),
    integer(key::kMagic, &mtOrder::Magic),
    text(key::kComment, &mtOrder::Comment),
};

// The symbol's name is no field here: it is the key under which the record stands, and readSymbols
// takes it from there.
const Field<mtSymbol> kSymbolFields[] = {
    text(key::kPath, &mtSymbol::Path),
    integer(key::kDigits, &mtSymbol::Digits),
    real(key::kContract, &mtSymbol::Contract),
};

// Fills a record from an object's keys; unknown keys are skipped. Each key is first matched
// against the one after the previous key, which is where the add-on puts it.
template <class Record, std::size_t N>
Record readRecord(Decoder& d, simdjson::dom::object object, const Field<Record> (&fields)[N]) {
  // Members whose keys are missing keep the struct's defaults, zero or an empty text. A type error
  // doesn't end the loop below; the Decoder keeps it for the callers to check.
  Record record;
  std::size_t next = 0;
  for (auto [name, value] : object) {
    // Say a position lacks its price: after the volume at index 4, next is 5, but the key found is
    // the current price. The search finds it at 6 and next becomes 7, so the keys that follow
    // match at the first try again.
    std::size_t at = next < N && fields[next].key == name ? next : N;
    for (std::size_t i = 0; at == N && i < N; ++i)
      if (fields[i].key == name) at = i;
    // next stays as it was, so an unknown key between two known ones doesn't cost the second one a
    // search.
    if (at == N) continue;
    next = at + 1;
    const Field<Record>& field = fields[at];
    if (field.text)
      d.text(value, name, record.*field.text);
    else if (field.integer)
      d.integer(value, name, record.*field.integer);
    else
      d.real(value, name, record.*field.real);
  }
  return record;
}

void readSymbols(Decoder& d, element value, std::map<std::string, mtSymbol, std::less<>>& out) {
  if (value.is_null()) return;
  simdjson::dom::object symbols;
  if (value.get_object().get(symbols)) return d.wrongType(value, key::kSymbols, "an object");
  for (auto [name, entry] : symbols) {
    simdjson::dom::object fields;
    // The symbol's name stands in for the field name, as in: "EURUSD" is a list where an object
    // belongs.
    if (entry.get_object().get(fields)) return d.wrongType(entry, name, "an object");
    mtSymbol s = readRecord(d, fields, kSymbolFields);
    // A symbol that appears twice keeps its last record.
    out[std::string(name)] = std::move(s);
  }
}

// The keys may come in any order, so version, platform and login are only stored here and judged
// by parseJournal once the walk is over. A key that matches no branch is ignored.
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
      d.list(value, name, j.Positions,
             [&](auto f) { j.Positions.push_back(readRecord(d, f, kPositionFields)); });
    } else if (name == key::kDeals) {
      d.list(value, name, j.Deals, [&](auto f) { j.Deals.push_back(readRecord(d, f, kDealFields)); });
    } else if (name == key::kOrders) {
      d.list(value, name, j.Orders, [&](auto f) { j.Orders.push_back(readRecord(d, f, kOrderFields)); });
    } else if (name == key::kSymbols) {
      // As with the lists, a repeated key replaces the earlier symbols and a null leaves none.
      j.Symbols.clear();
      readSymbols(d, value, j.Symbols);
    }
  }
}

}  // namespace

Result<mtJournal> parseJournal(std::string_view bytes) {
  bytes = withoutByteOrderMark(bytes);
  // The parser owns the document: root, its elements and the text views point into it. It has to
  // live until readTop is done, and it may be reused below only because the first parse failed.
  simdjson::dom::parser parser;
  element root;
  // The last argument lets simdjson copy the bytes into a padded buffer of its own. Its parser
  // reads some bytes past the end, and a string_view promises no room there.
  auto error = parser.parse(bytes.data(), bytes.size(), true).get(root);
  std::string repaired;
  // Text in a code page fails with this error alone, and only then is the input repaired and
  // parsed again. Other errors go straight to the refusal below.
  if (error == simdjson::UTF8_ERROR) {
    repaired = replaceBadUtf8(bytes);
    error = parser.parse(repaired.data(), repaired.size(), true).get(root);
  }
  if (error) return fail(fmt::format("half-written or damaged: {}", simdjson::error_message(error)));
  simdjson::dom::object fields;
  if (root.get_object().get(fields))
    return fail(fmt::format("half-written or damaged: the file holds {} where an object belongs",
                            typeName(root.type())));
  mtJournal journal;
  Decoder decoder;
  readTop(decoder, fields, journal);
  if (decoder.failed()) return fail("half-written or damaged: " + decoder.error());
  // Missing keys fail here too, as they leave a login of 0 or an empty platform. Type errors were
  // reported before, so a login written as "42" counts as damaged and not as another kind of file.
  if (journal.Version != link::journal::kVersion ||
      (journal.Platform != link::journal::kPlatformMt5 && journal.Platform != link::journal::kPlatformMt4) ||
      journal.Login <= 0)
    return fail("not a VelmoraChartsLink journal file");
  return journal;
}

Result<mtJournal> readJournal(const fs::path& path) {
  BoundedRead file = readBounded(path, link::kJournalFileLimit);
  if (!file.read()) return fail(file.problem);
  VC_TRY_ASSIGN(auto journal, parseJournal(file.bytes));
  // A copy renamed to another account's name would be sent twice under one account.
  std::string name = path.filename().string();
  // A file whose name has another form is accepted without this check. The form also guarantees
  // that prefix and suffix are there to cut off: journal_43.json has 15 characters, less 8 and 5
  // leaves the 2 of "43".
  if (link::journal::isJournalFileName(name)) {
    std::string login =
        name.substr(link::journal::kFilePrefix.size(),
                    name.size() - link::journal::kFilePrefix.size() - link::journal::kFileSuffix.size());
    // Compared as text, so a number too long for an integer can't overflow, and a name with
    // leading zeros doesn't match.
    if (login != std::to_string(journal.Login))
      return fail(fmt::format("written for account {}, not for account {}", journal.Login, login));
  }
  return journal;
}

std::vector<fs::path> journalFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  if (folder.empty()) return files;
  // Only names of the form are looked at: the folder may hold many other files.
  (void)forEachEntry(folder, link::journal::isJournalFileName,
                     [&](std::string_view name, const FileStatus& status) {
                       // A folder may bear a journal's name as well; only regular files are kept.
                       if (status.isRegular) files.push_back(folder / name);
                     });
  // Fixes the order whatever order the folder is listed in. Bytes decide, not numbers:
  // journal_10.json comes before journal_9.json.
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  return files;
}

}  // namespace vc
