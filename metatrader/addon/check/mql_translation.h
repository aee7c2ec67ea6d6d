// The add-on's MQL sources as C++, so that a C++ compiler can check them where no MetaEditor
// runs: a small mechanical translation of the syntax MQL has and C++ lacks, to be compiled
// with g++ -fsyntax-only against the declarations of the MQL functions, constants, structures
// and classes in include/ (mql5.h, mql4.h).
#pragma once

#include <string>
#include <string_view>

namespace vc::mqlcheck {

enum class MqlLanguage { Mql5, Mql4 };

// The C++ text of one MQL source. It includes the language's declarations first and checks
// the event handlers' argument lists last; `#line` keeps the compiler's messages on the lines
// of `fileName`. What it translates:
//   `#property` lines        dropped
//   `#include <A\B.mqh>`     `#include "A/B.mqh"` (include/ holds the standard library's part)
//   `input T Name = v;`      `const T Name = v;` (MQL refuses to assign an input too)
//   `T name[]`, `T &name[]`  `mql_array<T> name`, `mql_array<T>& name` (MQL's dynamic arrays)
//   "text"                   "text"_s, MQL's string (C++ can't add two literals)
//   every function           declared before the first one (MQL calls functions defined later)
std::string translateMql(std::string_view source, std::string_view fileName, MqlLanguage language);

}  // namespace vc::mqlcheck
