// The add-on's MQL sources as C++, so that a C++ compiler can check them where no MetaEditor
// runs, and the add-on runtime (testing/mql/) can run them: a small mechanical translation of
// the syntax MQL has and C++ lacks, compiled against the declarations of the MQL functions,
// constants, structures and classes in include/ (mql5.h, mql4.h).
#pragma once

#include <string>
#include <string_view>

namespace vc::mqlcheck {

enum class MqlLanguage { Mql5, Mql4 };

// The C++ text of one MQL source: the program as the class `mql_program` (so that each run
// of it has its own global variables, and functions may call functions defined later, as in
// MQL), with the language's declarations first and a check of the event handlers' argument
// lists last; `#line` keeps the compiler's messages on the lines of `fileName`. What it
// translates:
//   `#property` lines        dropped
//   `#include <A\B.mqh>`     `#include "A/B.mqh"`, before the class (include/ holds the
//                            standard library's part)
//   `input T Name = v;`      `const T Name = mql_input<T>("Name", v);`: MQL refuses to assign
//                            an input too; the runtime sets it per run
//   `T name[]`, `T &name[]`  `mql_array<T> name`, `mql_array<T>& name` (MQL's dynamic arrays);
//                            an array parameter without `&` becomes a type that doesn't compile
//   "text"                   "text"_s, MQL's string (C++ can't add two literals)
std::string translateMql(std::string_view source, std::string_view fileName, MqlLanguage language);

}  // namespace vc::mqlcheck
