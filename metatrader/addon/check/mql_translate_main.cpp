// The build's translator of an add-on source for the add-on runtime's test programs:
// mql_translate <mq5|mq4> <source> <output> [<link key>]; with a key, the source translated is
// the one the install writes, the key in it.
#include <cstdio>
#include <string>

#include "link/order_files.h"
#include "metatrader/addon/check/mql_translation.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: mql_translate <mq5|mq4> <source> <output> [<link key>]\n");
    return 2;
  }
  auto language =
      std::string(argv[1]) == "mq4" ? vc::mqlcheck::MqlLanguage::Mql4 : vc::mqlcheck::MqlLanguage::Mql5;
  vc::fs::path source = argv[2];
  auto text = vc::readFile(source);
  if (!text) {
    std::fprintf(stderr, "can't read %s\n", argv[2]);
    return 1;
  }
  std::string installed = argc == 5 ? vc::link::addonWithKey(*text, argv[4]) : *text;
  std::string code = vc::mqlcheck::translateMql(installed, source.filename().string(), language);
  if (!vc::writeFileAtomic(argv[3], code)) {
    std::fprintf(stderr, "can't write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
