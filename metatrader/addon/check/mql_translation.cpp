/*
 * Turns MQL source into one C++ translation unit by text rules applied line by line, without
 * parsing it. Literals and comments are masked first, each line is then rewritten, the includes
 * are gathered at the head, and the rest becomes the body of the class mql_program. Literals
 * return last, since the rules must never see their contents. Rewriting keeps one output line for
 * each masked line, so a single #line marker before the body makes compiler messages point into
 * the MQL source.
 */
#include "metatrader/addon/check/mql_translation.h"

#include <regex>
#include <vector>

namespace vc::mqlcheck {

namespace {

// The source with every string literal replaced by "@<index>@" (never valid C++, so no rule
// below matches inside a literal) and every comment by blanks; line breaks stay.
struct Masked {
  std::string code;
  std::vector<std::string> literals;
};

Masked mask(std::string_view source) {
  Masked out;
  for (std::size_t i = 0; i < source.size(); ++i) {
    char c = source[i];
    if (c == '/' && i + 1 < source.size() && (source[i + 1] == '/' || source[i + 1] == '*')) {
      bool line = source[i + 1] == '/';
      std::size_t end = line ? source.find('\n', i) : source.find("*/", i + 2);
      // An unclosed comment runs to the end of the source. A line comment ends before its line
      // break, which the main loop then copies.
      end = end == std::string_view::npos ? source.size() : end + (line ? 0 : 2);
      for (; i < end; ++i) out.code += source[i] == '\n' ? '\n' : ' ';
      // The loop's own ++i follows, so step back to keep the character after the comment.
      --i;
    } else if (c == '"' || c == '\'') {
      std::size_t start = i;
      for (++i; i < source.size() && source[i] != c && source[i] != '\n'; ++i)
        if (source[i] == '\\') ++i;
      std::string_view literal = source.substr(start, i + 1 - start);
      if (c == '\'') {
        // A character constant is valid C++ as it stands; only text needs the string type.
        out.code += literal;
      } else {
        out.code += "@" + std::to_string(out.literals.size()) + "@";
        out.literals.emplace_back(literal);
      }
    } else {
      out.code += c;
    }
  }
  return out;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

// One line of MQL as C++; an `#include` is returned in `include` instead, for the head of the
// translation (a header can't be included inside the program's class).
std::string translateLine(const std::string& line, std::string& include) {
  static const std::regex property(R"(^\s*#property\b.*)");
  static const std::regex includeLine(R"(^(\s*#include\s*)<([^>]*)>)");
  static const std::regex input(R"(^(\s*)s?input\s+([A-Za-z_]\w*)\s+([A-Za-z_]\w*)\s*=\s*([^;]*);)");
  static const std::regex arrayParameter(R"(\b([A-Za-z_]\w*)\s*&\s*([A-Za-z_]\w*)\s*\[\s*\])");
  static const std::regex arrayByValue(R"(([(,]\s*(?:const\s+)?)([A-Za-z_]\w*)\s+([A-Za-z_]\w*)\s*\[\s*\])");
  static const std::regex arrayVariable(R"(\b([A-Za-z_]\w*)\s+([A-Za-z_]\w*)\s*\[\s*\])");
  // Such a line becomes empty but keeps its place, so the numbers of later lines hold.
  if (std::regex_match(line, property) || line.find_first_not_of(" \t") == std::string::npos) return "";
  std::smatch found;
  if (std::regex_search(line, found, includeLine)) {
    std::string path = found[2];
    for (char& c : path)
      if (c == '\\') c = '/';
    include = found[1].str() + "\"" + path + "\"";
    return "";
  }
  std::string out = line.substr(0, line.find_last_not_of(" \t") + 1);
  // `input int Bars = 5;` becomes `const int Bars = mql_input<int>("Bars", 5);`.
  out = std::regex_replace(out, input, "$1const $2 $3 = mql_input<$2>(\"$3\", $4);");
  out = std::regex_replace(out, arrayParameter, "mql_array<$1>& $2");
  // Must run before the last rule, which would otherwise turn a parameter without `&` into an
  // ordinary mql_array and lose the intended error.
  out = std::regex_replace(out, arrayByValue, "$1mql_array_by_value<$2> $3");
  return std::regex_replace(out, arrayVariable, "mql_array<$1> $2");
}

std::string unmask(const std::string& code, const std::vector<std::string>& literals) {
  static const std::regex placeholder(R"(@(\d+)@)");
  std::string out;
  auto last = code.cbegin();
  for (std::sregex_iterator it(code.begin(), code.end(), placeholder), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    // With "abc" as literal 0, `@0@` becomes `"abc"_s`, an MQL string rather than a char array.
    out += literals[std::stoul((*it)[1])] + "_s";
    last = (*it)[0].second;
  }
  return out.append(last, code.cend());
}

}  // namespace

std::string translateMql(std::string_view source, std::string_view fileName, MqlLanguage language) {
  std::string name = "mql" + std::string(language == MqlLanguage::Mql5 ? "5" : "4");
  // #line numbers the line after it, so the marker goes directly before the text it describes.
  auto at = [&](std::size_t line) {
    return "#line " + std::to_string(line) + " \"" + std::string(fileName) + "\"\n";
  };

  Masked masked = mask(source);
  std::vector<std::string> lines = splitLines(masked.code);
  std::string includes = "#include \"" + name + ".h\"\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string include;
    lines[i] = translateLine(lines[i], include);
    if (!include.empty()) includes += at(i + 1) + include + "\n";
  }

  // The language header comes first because the program's class and the gathered headers need its
  // types.
  std::string code = includes + "class mql_program : public mql_program_base {\n public:\n" +
                     "  using mql_program_base::mql_program_base;\n" + at(1);
  for (const std::string& line : lines) code += line + "\n";
  // The events header takes pointers to members of mql_program, so it must follow the finished
  // class.
  code += "};\n#include \"" + name + "_events.h\"\n";
  return unmask(code, masked.literals);
}

}  // namespace vc::mqlcheck
